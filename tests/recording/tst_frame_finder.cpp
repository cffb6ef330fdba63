// Frame and page boundaries of real encoder output (tests/fixtures/frames, made with ffmpeg:
// libmp3lame at 44.1, 22.05 and 8 kHz, its AAC encoder in ADTS, libvorbis and libopus in Ogg),
// checked against what ffprobe reads from the same files.
#include "recording/frame_finder.h"
#include "support/harness.h"
#include "support/test_main.h"

#include <QProcess>
#include <QTemporaryDir>

#include <optional>

using nuvelta::FrameFormat;
using nuvelta::OggCodec;

Q_DECLARE_METATYPE(nuvelta::FrameFormat)
Q_DECLARE_METATYPE(nuvelta::OggCodec)

namespace {

QByteArray read_fixture(const QString& name) {
    QFile file(nuvelta::test::fixture(QStringLiteral("frames/") + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where ffprobe's demuxer finds each frame of the file: MP3 and ADTS frames by their header.
QList<qsizetype> probed_frames(const QString& path) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-show_entries", "packet=pos", "-of", "csv=p=0", path});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        return {};
    QList<qsizetype> positions;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            positions.append(line.trimmed().toLongLong());
    return positions;
}

// Every place an Ogg capture pattern stands: in these small files, exactly the pages.
QList<qsizetype> capture_patterns(const QByteArray& data) {
    QList<qsizetype> positions;
    for (qsizetype at = data.indexOf("OggS"); at >= 0; at = data.indexOf("OggS", at + 1))
        positions.append(at);
    return positions;
}

// What ffmpeg says when decoding the bytes to the end: empty when they decode cleanly.
QString decode_errors(const QByteArray& bytes, const QString& suffix) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("cut.") + suffix));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QStringLiteral("cannot write the file");
    file.close();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-v", "error", "-xerror", "-i",
                                            file.fileName(), "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(60000))
        return QStringLiteral("ffmpeg did not finish");
    const QString said = QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed();
    return ffmpeg.exitCode() == 0 && said.isEmpty()
               ? QString()
               : QStringLiteral("status %1: %2").arg(ffmpeg.exitCode()).arg(said);
}

} // namespace

class FrameFinderTest : public QObject {
    Q_OBJECT

private slots:
    void finds_each_boundary_data();
    void finds_each_boundary();
    void header_lengths_data();
    void header_lengths();
    void chained_ogg_streams_data();
    void chained_ogg_streams();
    void damaged_and_incomplete_pages();
};

void FrameFinderTest::finds_each_boundary_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<FrameFormat>("format");
    // Junk before the stream, as a listener joins mid-frame: it holds a header-like pattern
    // whose frame would end inside the junk, which the next frame's sync must unmask.
    QTest::addColumn<QByteArray>("junk");

    const QByteArray mp3_junk = QByteArray::fromHex("00ff"
                                                    "fb9064"
                                                    "00112233ff") +
                                QByteArray(40, '\x55');
    QTest::newRow("MPEG-1 layer III, 44.1 kHz") << "mpeg1.mp3" << FrameFormat::Mp3 << mp3_junk;
    QTest::newRow("MPEG-2 layer III, 22.05 kHz") << "mpeg2.mp3" << FrameFormat::Mp3 << mp3_junk;
    QTest::newRow("MPEG-2.5 layer III, 8 kHz") << "mpeg25.mp3" << FrameFormat::Mp3 << mp3_junk;
    QTest::newRow("AAC in ADTS") << "tone.aac" << FrameFormat::Adts
                                 << QByteArray::fromHex("fff15080100000aa") + QByteArray(30, 'a');
    QTest::newRow("Ogg Vorbis") << "vorbis.ogg" << FrameFormat::Ogg
                                << QByteArray("xxOggS\0\x02") + QByteArray(40, '\0');
    QTest::newRow("Ogg Opus") << "opus.ogg" << FrameFormat::Ogg << QByteArray("OggS");
}

// From every offset of the file, the boundary found is the first one at or after it, as the
// demuxer of ffprobe (or, for Ogg, the capture patterns) places them; junk in front shifts them
// and yields none of its own.
void FrameFinderTest::finds_each_boundary() {
    QFETCH(QString, name);
    QFETCH(FrameFormat, format);
    QFETCH(QByteArray, junk);
    const QByteArray data = read_fixture(name);
    QVERIFY(!data.isEmpty());
    const QList<qsizetype> boundaries =
        format == FrameFormat::Ogg
            ? capture_patterns(data)
            : probed_frames(nuvelta::test::fixture(QStringLiteral("frames/") + name));
    QVERIFY2(boundaries.size() > 5, "ffprobe read no frames (is ffmpeg installed?)");

    for (const QByteArray& front : {QByteArray(), junk}) {
        const QByteArray stream = front + data;
        qsizetype next = 0;
        for (qsizetype from = 0; from <= stream.size(); ++from) {
            while (next < boundaries.size() && boundaries[next] + front.size() < from)
                ++next;
            // -1: none
            const qsizetype expected =
                next < boundaries.size() ? boundaries[next] + front.size() : -1;
            const qsizetype found = nuvelta::find_frame(format, stream, from).value_or(-1);
            if (found != expected)
                QFAIL(qPrintable(QStringLiteral("from %1: found %2, expected %3")
                                     .arg(from)
                                     .arg(found)
                                     .arg(expected)));
        }
    }
}

void FrameFinderTest::header_lengths_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<FrameFormat>("format");
    QTest::addColumn<qsizetype>("length"); // 0: no valid header

    QTest::newRow("MPEG-1, 128 kbit/s, 44.1 kHz")
        << QByteArray::fromHex("fffb9064") << FrameFormat::Mp3 << qsizetype(417);
    QTest::newRow("the same, padded")
        << QByteArray::fromHex("fffb9264") << FrameFormat::Mp3 << qsizetype(418);
    QTest::newRow("MPEG-1, 320 kbit/s, 32 kHz, with CRC")
        << QByteArray::fromHex("fffae844") << FrameFormat::Mp3 << qsizetype(1440);
    QTest::newRow("MPEG-2, 64 kbit/s, 22.05 kHz")
        << QByteArray::fromHex("fff38044") << FrameFormat::Mp3 << qsizetype(208);
    QTest::newRow("MPEG-2.5, 8 kbit/s, 8 kHz")
        << QByteArray::fromHex("ffe31844") << FrameFormat::Mp3 << qsizetype(72);
    QTest::newRow("free bit rate")
        << QByteArray::fromHex("fffb0064") << FrameFormat::Mp3 << qsizetype(0);
    QTest::newRow("bit rate index 15")
        << QByteArray::fromHex("fffbf064") << FrameFormat::Mp3 << qsizetype(0);
    QTest::newRow("sample rate index 3")
        << QByteArray::fromHex("fffb9c64") << FrameFormat::Mp3 << qsizetype(0);
    QTest::newRow("layer II") << QByteArray::fromHex("fffd9064") << FrameFormat::Mp3
                              << qsizetype(0);
    QTest::newRow("reserved version")
        << QByteArray::fromHex("ffeb9064") << FrameFormat::Mp3 << qsizetype(0);
    QTest::newRow("reserved emphasis")
        << QByteArray::fromHex("fffb9066") << FrameFormat::Mp3 << qsizetype(0);
    QTest::newRow("a header cut short")
        << QByteArray::fromHex("fffb90") << FrameFormat::Mp3 << qsizetype(0);
    QTest::newRow("ADTS, 371 bytes") << QByteArray::fromHex("fff15080"
                                                            "2e7ffc")
                                     << FrameFormat::Adts << qsizetype(371);
    QTest::newRow("ADTS with CRC, 9 bytes is only its header") << QByteArray::fromHex("fff05080"
                                                                                      "0120fc")
                                                               << FrameFormat::Adts << qsizetype(0);
    QTest::newRow("ADTS, a reserved sample rate") << QByteArray::fromHex("fff17480"
                                                                         "2e7ffc")
                                                  << FrameFormat::Adts << qsizetype(0);
    QTest::newRow("ADTS, a layer other than 0") << QByteArray::fromHex("fff35080"
                                                                       "2e7ffc")
                                                << FrameFormat::Adts << qsizetype(0);
}

void FrameFinderTest::header_lengths() {
    QFETCH(QByteArray, header);
    QFETCH(FrameFormat, format);
    QFETCH(qsizetype, length);
    const std::optional<qsizetype> read = format == FrameFormat::Mp3
                                              ? nuvelta::mp3_frame_length(header)
                                              : nuvelta::adts_frame_length(header);
    QCOMPARE(read.value_or(0), length);
}

void FrameFinderTest::chained_ogg_streams_data() {
    QTest::addColumn<QStringList>("chain"); // the files played one after the other
    QTest::addColumn<QList<OggCodec>>("codecs");
    // The third page of each: libogg puts the identification header on a page of its own, the
    // others on the next, and audio begins on a fresh page.
    QTest::addColumn<QList<qsizetype>>("header_ends");

    QTest::newRow("Vorbis, then Opus, then Vorbis again")
        << QStringList{"vorbis.ogg", "opus.ogg", "vorbis.ogg"}
        << QList<OggCodec>{OggCodec::Vorbis, OggCodec::Opus, OggCodec::Vorbis}
        << QList<qsizetype>{3361, 121, 3361};
    QTest::newRow("Opus twice") << QStringList{"opus.ogg", "opus.ogg"}
                                << QList<OggCodec>{OggCodec::Opus, OggCodec::Opus}
                                << QList<qsizetype>{121, 121};
}

// A chained stream, as a server sends Ogg when the title changes: every page is found in turn,
// each new logical stream's first page is marked, its header pages end where the table says,
// and those headers followed by the stream's audio from a later page decode without an error.
void FrameFinderTest::chained_ogg_streams() {
    QFETCH(QStringList, chain);
    QFETCH(QList<OggCodec>, codecs);
    QFETCH(QList<qsizetype>, header_ends);
    QByteArray stream;
    QList<qsizetype> starts;
    for (const QString& name : chain) {
        starts.append(stream.size());
        stream += read_fixture(name);
    }
    starts.append(stream.size());

    QList<qsizetype> begins;
    for (std::optional<qsizetype> at = nuvelta::find_frame(FrameFormat::Ogg, stream, 0); at;) {
        const std::optional<nuvelta::OggPage> page =
            nuvelta::ogg_page(QByteArrayView(stream).sliced(*at));
        QVERIFY(page.has_value());
        if (page->begins_stream)
            begins.append(*at);
        const qsizetype next = *at + page->length;
        at = nuvelta::find_frame(FrameFormat::Ogg, stream, *at + 1);
        QCOMPARE(at.value_or(stream.size()), next); // pages follow each other without a gap
    }
    QCOMPARE(begins, starts.first(chain.size()));

    for (qsizetype i = 0; i < chain.size(); ++i) {
        const std::optional<nuvelta::OggHeaders> headers = nuvelta::ogg_headers(stream, starts[i]);
        QVERIFY(headers.has_value());
        QCOMPARE(headers->codec, codecs[i]);
        QCOMPARE(headers->end - starts[i], header_ends[i]);
        // The headers, then the audio from the stream's fifth page on, as a recording cut there.
        std::optional<qsizetype> cut = headers->end;
        for (int page = 0; page < 2 && cut; ++page)
            cut = nuvelta::find_frame(FrameFormat::Ogg, stream, *cut + 1);
        QVERIFY(cut.has_value() && *cut < starts[i + 1]);
        const QByteArray file = stream.mid(starts[i], headers->end - starts[i]) +
                                stream.mid(*cut, starts[i + 1] - *cut);
        const QString errors = decode_errors(file, QStringLiteral("ogg"));
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    }
}

// A page whose checksum fails is passed over for the next one; a page not yet complete is no
// boundary yet; a stream's headers are known only once all of their pages have come.
void FrameFinderTest::damaged_and_incomplete_pages() {
    const QByteArray vorbis = read_fixture(QStringLiteral("vorbis.ogg"));
    const QList<qsizetype> pages = capture_patterns(vorbis);
    QVERIFY(pages.size() > 4);

    QByteArray damaged = vorbis;
    damaged[pages[3] + 40] = char(damaged[pages[3] + 40] ^ 0x10);
    QCOMPARE(nuvelta::find_frame(FrameFormat::Ogg, damaged, pages[3]).value_or(-1), pages[4]);
    QCOMPARE(nuvelta::find_frame(FrameFormat::Ogg, vorbis, pages[3]).value_or(-1), pages[3]);

    const QByteArray cut = vorbis.first(pages.last() + 30);
    QVERIFY(!nuvelta::find_frame(FrameFormat::Ogg, cut, pages.last()).has_value());

    QVERIFY(!nuvelta::ogg_headers(vorbis.first(pages[2] - 1), 0).has_value());
    QVERIFY(nuvelta::ogg_headers(vorbis.first(pages[2]), 0).has_value());
    QVERIFY(!nuvelta::ogg_headers(vorbis, pages[3]).has_value()); // no stream's first page
    QVERIFY(!nuvelta::ogg_headers(vorbis, 1).has_value());

    // An MP3 frame whose successor has not fully come is no boundary yet.
    const QByteArray mp3 = read_fixture(QStringLiteral("mpeg1.mp3"));
    const qsizetype second = *nuvelta::mp3_frame_length(mp3);
    QVERIFY(!nuvelta::find_frame(FrameFormat::Mp3, mp3.first(second + 2), 0).has_value());
    QCOMPARE(nuvelta::find_frame(FrameFormat::Mp3, mp3.first(second + 4), 0).value_or(-1),
             qsizetype(0));
    QCOMPARE(nuvelta::find_frame(FrameFormat::Mp3, mp3.first(second), 0).value_or(-1),
             qsizetype(0));
}

NUVELTA_TEST_MAIN(FrameFinderTest)
#include "tst_frame_finder.moc"
