// Titles of Ogg streams, read from each chained stream's comment header as the stream comes.
#include "recording/ogg_comments.h"
#include "support/harness.h"
#include "support/test_main.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Writes the value least significant byte first, as the comment list's lengths and counts are
// stored: 5 gives the bytes 05 00 00 00.
QByteArray le32(quint32 value) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A comment list: the vendor, then each field.
QByteArray comment_list(const QList<QByteArray>& fields) {
    // The vendor length 5 covers "Lavf" and the NUL byte after it, so the field count that follows
    // starts right where a reader expects it.
    QByteArray list = le32(5) + "Lavf" + char(0) + le32(quint32(fields.size()));
    for (const QByteArray& field : fields)
        list += le32(quint32(field.size())) + field;
    return list;
}

// Wraps a comment list as a FLAC metadata block: 0x84 is the last-block flag 0x80 with block type
// 4, the Vorbis comment, and a 24-bit big-endian length follows, so a 300-byte list gets 00 01 2C.
QByteArray flac_block(const QByteArray& list) {
    const auto length = quint32(list.size());
    return QByteArray(1, char(0x84)) + char((length >> 16) & 0xFF) + char((length >> 8) & 0xFF) +
           char(length & 0xFF) + list;
}

// An Ogg stream that ffmpeg encodes from a second of tone, with these comments; empty when
// ffmpeg fails.
QByteArray encoded(const QTemporaryDir& dir, const QString& codec, const QStringList& metadata) {
    // Each call gets its own file name in the shared folder, so the three encodings of one test
    // land in separate files.
    const QString file = dir.filePath(QString::number(QRandomGenerator::global()->generate()) +
                                      QStringLiteral(".ogg"));
    QStringList arguments = {
        "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
        "-c:a",         codec};
    if (codec == u"libopus")
        arguments << "-b:a"
                  << "32k";
    for (const QString& field : metadata)
        arguments << "-metadata" << field;
    arguments << "-f"
              << "ogg" << file;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    // A timeout after 60 seconds or a nonzero exit gives an empty array, which chained_titles
    // refuses with QVERIFY.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    QFile out(file);
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}

} // namespace

class OggCommentsTest : public QObject {
    Q_OBJECT

private slots:
    void comment_title_data();
    void comment_title();
    void chained_titles_data();
    void chained_titles();
};

// `header` says whether a title is returned at all; `title` is the text expected then, empty when
// the header names neither artist nor title.
void OggCommentsTest::comment_title_data() {
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("header");
    QTest::addColumn<QString>("title");
    const QByteArray both = comment_list({"ARTIST=Barış Manço", "TITLE=Gülpembe"});
    QTest::newRow("Vorbis, artist and title")
        << "\x03vorbis" + both + '\x01' << true << "Barış Manço - Gülpembe";
    QTest::newRow("Opus, keys in any case")
        << "OpusTags" + comment_list({"title=Dönence", "Artist=Barış Manço"}) << true
        << "Barış Manço - Dönence";
    QTest::newRow("FLAC's comment block") << flac_block(both) << true << "Barış Manço - Gülpembe";
    QTest::newRow("a title alone")
        << "OpusTags" + comment_list({"TITLE=Haber bülteni"}) << true << "Haber bülteni";
    QTest::newRow("an artist alone")
        << "OpusTags" + comment_list({"ARTIST=Sezen Aksu"}) << true << "Sezen Aksu";
    QTest::newRow("neither") << "\x03vorbis" + comment_list({"ENCODER=Lavc", "GENRE=Pop"}) << true
                             << "";
    QTest::newRow("no fields at all") << "\x03vorbis" + comment_list({}) << true << "";
    QTest::newRow("the first of a repeated field")
        << "OpusTags" + comment_list({"TITLE=Birinci", "TITLE=İkinci"}) << true << "Birinci";
    QTest::newRow("a field without =")
        << "OpusTags" + comment_list({"TITLE", "TITLE=Asıl"}) << true << "Asıl";
    // Dropping three bytes leaves the last field shorter than its stated length, so the header is
    // refused rather than read in part.
    QTest::newRow("cut short") << ("OpusTags" + both).chopped(3) << false << "";
    QTest::newRow("a count past the end")
        << "OpusTags" + le32(0) + le32(1000) + le32(7) + "TITLE=x" << false << "";
    QTest::newRow("a vendor longer than the packet")
        << "OpusTags" + le32(0xFFFFFFFF) << false << "";
    // Type byte 1 marks the identification header, not the comment header, so it yields no value
    // even though "vorbis" follows.
    QTest::newRow("Vorbis' identification header")
        << QByteArray("\x01vorbis\0\0\0\0", 11) << false << "";
    // Block type 0 with length 0x22 is FLAC's stream info, so the comment list after it is not
    // read as comments.
    QTest::newRow("FLAC's stream info block")
        << QByteArray("\x00\x00\x00\x22", 4) + both << false << "";
    QTest::newRow("nothing") << QByteArray() << false << "";
}

// The title is compared only when a header is expected, since `read` is empty otherwise.
void OggCommentsTest::comment_title() {
    QFETCH(QByteArray, packet);
    QFETCH(bool, header);
    QFETCH(QString, title);
    const std::optional<QString> read = nuvelta::ogg_comment_title(packet);
    QCOMPARE(read.has_value(), header);
    if (header)
        QCOMPARE(*read, title);
}

void OggCommentsTest::chained_titles_data() {
    QTest::addColumn<QString>("codec");
    QTest::addColumn<int>("chunk"); // the most bytes one read brings; 0: all at once
    QTest::newRow("Vorbis, as it comes") << "libvorbis" << 0;
    QTest::newRow("Vorbis, a byte at a time") << "libvorbis" << 1;
    QTest::newRow("Opus, in reads of up to 700 bytes") << "libopus" << 700;
    QTest::newRow("FLAC in Ogg, in reads of up to 4096 bytes") << "flac" << 4096;
}

// Three chained streams (the second names nothing): every byte passes on once and in order,
// and each stream's title comes just before its first page.
void OggCommentsTest::chained_titles() {
    QFETCH(QString, codec);
    QFETCH(int, chunk);
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QSKIP("ffmpeg is not installed (scripts/install-deps.sh test)");
    QTemporaryDir dir;
    const QByteArray first = encoded(dir, codec, {"artist=Barış Manço", "title=Gülpembe"});
    const QByteArray second = encoded(dir, codec, {});
    const QByteArray third = encoded(dir, codec, {"title=Şarkı Söyleyelim"});
    QVERIFY(!first.isEmpty() && !second.isEmpty() && !third.isEmpty());
    const QByteArray stream = first + second + third;

    nuvelta::OggTitles titles;
    QByteArray passed;
    QList<std::pair<qsizetype, QString>> named;
    const auto pass_on = [&passed](QByteArrayView pages) { passed.append(pages); };
    // Each title is recorded with the count of bytes passed on so far, which places it just before
    // the first page of its stream.
    const auto title = [&](const QString& text) { named.append({passed.size(), text}); };
    // A fixed seed gives the same chunk sizes on every run; bounded(chunk) + 1 lies in 1 to chunk
    // and is never 0, so the loop always moves on.
    QRandomGenerator random(7);
    for (qsizetype at = 0; at < stream.size();) {
        // With chunk 0 the whole stream is one read; `at` may then pass the end, which ends the
        // loop, while the slice itself is cut at the end by std::min.
        const qsizetype length = chunk == 0 ? stream.size() : qsizetype(random.bounded(chunk) + 1);
        titles.feed(QByteArrayView(stream).sliced(at, std::min(length, stream.size() - at)),
                    pass_on, title);
        at += length;
    }
    QCOMPARE(passed, stream);
    using Named = QList<std::pair<qsizetype, QString>>;
    // The second stream carries no comments, so it is named with an empty string at its start,
    // first.size().
    QCOMPARE(named, Named({{0, QStringLiteral("Barış Manço - Gülpembe")},
                           {first.size(), QString()},
                           {first.size() + second.size(), QStringLiteral("Şarkı Söyleyelim")}}));
}

NUVELTA_TEST_MAIN(OggCommentsTest)
#include "tst_ogg_comments.moc"
