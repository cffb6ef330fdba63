// The time-shift buffer with real encoder output (ffmpeg: MP3, AAC in ADTS, chained Ogg Vorbis
// and Opus) and a real file: a jump lands where the player can decode from, the oldest bytes
// make way for the newest, and the buffer's files do not outlive their process.
#include "recording/time_shift.h"
#include "support/media_files.h"
#include "support/test_main.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <utility>

using nuvelta::TimeShift;
using nuvelta::test::decode_errors;
using nuvelta::test::decoded_seconds;
using nuvelta::test::encode_tone;

namespace {

void append_in_chunks(TimeShift& shift, const QByteArray& stream, qsizetype chunk) {
    for (qsizetype at = 0; at < stream.size(); at += chunk)
        QVERIFY(
            shift.append(QByteArrayView(stream).sliced(at, std::min(chunk, stream.size() - at))));
}

bool set_age(const QString& path, int seconds) {
    QFile file(path);
    return file.open(QIODevice::ReadWrite) &&
           file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-seconds),
                            QFileDevice::FileModificationTime);
}

} // namespace

class TimeShiftTest : public QObject {
    Q_OBJECT

private slots:
    void a_jump_lands_where_the_sound_decodes_data();
    void a_jump_lands_where_the_sound_decodes();
    void the_newest_bytes_push_out_the_oldest();
    void files_go_with_their_process();
    void no_buffer_where_no_file_can_be_made();
    void the_rate_is_named_or_read_from_the_stream_data();
    void the_rate_is_named_or_read_from_the_stream();
};

void TimeShiftTest::a_jump_lands_where_the_sound_decodes_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("content_type");
    QTest::addColumn<int>("parts");
    // Where the jump asks to land, as a fraction of the stream, and the chunks it came in.
    QTest::addColumn<double>("at");
    QTest::addColumn<qsizetype>("chunk");
    // Whether the player is to be given a chained stream's headers first.
    QTest::addColumn<bool>("prefixed");
    QTest::newRow("mp3, middle") << "mp3_cbr"
                                 << "audio/mpeg" << 1 << 0.43 << qsizetype(4096) << false;
    QTest::newRow("mp3 of a variable rate, sniffed")
        << "mp3_vbr"
        << "application/octet-stream" << 1 << 0.61 << qsizetype(1000) << false;
    QTest::newRow("adts, middle") << "adts"
                                  << "audio/aac" << 1 << 0.5 << qsizetype(777) << false;
    QTest::newRow("adts, sniffed") << "adts"
                                   << "" << 1 << 0.25 << qsizetype(4096) << false;
    QTest::newRow("vorbis, first stream's middle")
        << "vorbis"
        << "application/ogg" << 2 << 0.3 << qsizetype(4096) << true;
    QTest::newRow("vorbis, second stream's middle")
        << "vorbis"
        << "audio/ogg" << 2 << 0.8 << qsizetype(333) << true;
    QTest::newRow("vorbis, the very start") << "vorbis"
                                            << "audio/ogg" << 2 << 0.0 << qsizetype(4096) << false;
    QTest::newRow("vorbis, sniffed") << "vorbis"
                                     << "" << 2 << 0.7 << qsizetype(4096) << true;
    QTest::newRow("opus, second stream's middle")
        << "opus"
        << "audio/ogg" << 2 << 0.75 << qsizetype(2000) << true;
}

// The bytes from a jump on, the headers it asks for first, decode without an error to the
// sound that lies after the offset asked for.
void TimeShiftTest::a_jump_lands_where_the_sound_decodes() {
    QFETCH(QString, kind);
    QFETCH(QString, content_type);
    QFETCH(int, parts);
    QFETCH(double, at);
    QFETCH(qsizetype, chunk);
    QFETCH(bool, prefixed);
    QTemporaryDir dir;
    QByteArray stream;
    // Where each part's audio begins (past an Ogg stream's headers) and ends.
    QList<std::pair<qsizetype, qsizetype>> part_audio;
    constexpr double SECONDS = 8;
    for (int part = 0; part < parts; ++part) {
        const QByteArray song = encode_tone(kind, SECONDS, part, dir.path());
        QVERIFY(!song.isEmpty());
        const auto headers = nuvelta::ogg_headers(song, 0);
        part_audio.append(
            {stream.size() + (headers ? headers->end : 0), stream.size() + song.size()});
        stream += song;
    }
    auto shift = TimeShift::create(dir.filePath(QStringLiteral("shift")), content_type, 0);
    QVERIFY(shift);
    append_in_chunks(*shift, stream, chunk);
    QCOMPARE(shift->newest(), stream.size());
    QVERIFY(shift->can_jump());

    const qint64 asked = qint64(double(stream.size()) * at);
    const auto jump = shift->jump(asked);
    QVERIFY(jump);
    QVERIFY2(jump->offset >= asked && jump->offset - asked < 16 * 1024,
             qPrintable(QStringLiteral("asked %1, landed %2").arg(asked).arg(jump->offset)));
    QCOMPARE(shift->reading(), jump->offset);
    QCOMPARE(!jump->prefix.isEmpty(), prefixed);
    const QByteArray taken = shift->take(stream.size());
    QCOMPARE(taken, stream.sliced(jump->offset));
    QVERIFY(shift->take(1).isEmpty());

    const QString path = dir.filePath(QStringLiteral("from-the-jump.") + kind);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(jump->prefix + taken) > 0);
    file.close();
    QCOMPARE(decode_errors(path), QByteArray());
    QByteArray errors;
    const double heard = decoded_seconds(path, &errors);
    // Each part's tone is of one pitch: its bytes come at a steady rate, the parts' rates differ.
    double left = 0;
    for (const auto& [begin, end] : part_audio)
        left +=
            SECONDS * double(end - std::clamp<qsizetype>(asked, begin, end)) / double(end - begin);
    QVERIFY2(heard > left - 1.5 && heard < left + 1.0,
             qPrintable(QStringLiteral("%1 s decoded, %2 s left").arg(heard).arg(left)));
}

// A reading point whose bytes were overwritten while it stood (a pause longer than the buffer)
// goes on from the oldest kept, with the bytes that stand there.
void TimeShiftTest::the_newest_bytes_push_out_the_oldest() {
    QTemporaryDir dir;
    // Sized for a byte a second: the buffer holds the stream's last 1,800 bytes.
    auto shift = TimeShift::create(dir.path(), QStringLiteral("audio/mpeg"), 0, 1);
    QVERIFY(shift);
    QCOMPARE(shift->capacity(), qint64(nuvelta::SHIFT_SECONDS));
    QByteArray stream(5000, Qt::Uninitialized);
    for (qsizetype i = 0; i < stream.size(); ++i)
        stream[i] = char((i * 7 + i / 256) & 0xFF);
    QCOMPARE(shift->take(10), stream.first(0));
    append_in_chunks(*shift, stream.first(100), 100);
    QCOMPARE(shift->take(10), stream.first(10));
    QVERIFY(!shift->overrun());
    append_in_chunks(*shift, stream.sliced(100), 999);
    QVERIFY(shift->overrun());
    QCOMPARE(shift->oldest(), stream.size() - nuvelta::SHIFT_SECONDS);
    QCOMPARE(shift->take(300), stream.sliced(shift->oldest(), 300));
    QVERIFY(!shift->overrun());
    QCOMPARE(shift->take(stream.size()), stream.sliced(shift->oldest() + 300));
    // A chunk longer than the whole buffer keeps its newest bytes.
    const QByteArray burst = stream.repeated(2);
    QVERIFY(shift->append(burst));
    QCOMPARE(shift->take(burst.size()), burst.last(nuvelta::SHIFT_SECONDS));
}

// A buffer's file is its user's alone and goes with it; one left by a process that ended
// without removing it goes at the next start; one that a living buffer holds stays.
void TimeShiftTest::files_go_with_their_process() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("time-shift"));
    auto living = TimeShift::create(folder, QStringLiteral("audio/mpeg"), 128000);
    QVERIFY(living);
    const QString living_path = living->file_path();
    QVERIFY(QFile::exists(living_path));
    QCOMPARE(QFile::permissions(living_path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
    QVERIFY(set_age(living_path, 3600));
    const QString left_over = QDir(folder).filePath(QStringLiteral("abcdefgh.shift"));
    const QString fresh = QDir(folder).filePath(QStringLiteral("ijklmnop.shift"));
    const QString other = QDir(folder).filePath(QStringLiteral("notes.txt"));
    for (const QString& path : {left_over, fresh, other}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("x") == 1);
    }
    QVERIFY(set_age(left_over, 3600));
    QVERIFY(set_age(other, 3600));

    auto next = TimeShift::create(folder, QStringLiteral("audio/mpeg"), 128000);
    QVERIFY(next);
    QVERIFY(!QFile::exists(left_over));
    // Just written: perhaps a buffer of another process that has not yet locked it.
    QVERIFY(QFile::exists(fresh));
    QVERIFY(QFile::exists(other));
    QVERIFY(QFile::exists(living_path));
    const QString next_path = next->file_path();
    living.reset();
    next.reset();
    QVERIFY(!QFile::exists(living_path));
    QVERIFY(!QFile::exists(next_path));
}

void TimeShiftTest::no_buffer_where_no_file_can_be_made() {
    QTemporaryDir dir;
    const QString blocked = dir.filePath(QStringLiteral("a-file"));
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(!TimeShift::create(blocked + QStringLiteral("/time-shift"), u"audio/mpeg"_qs, 0));
}

void TimeShiftTest::the_rate_is_named_or_read_from_the_stream_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("content_type");
    QTest::addColumn<qint64>("named");
    QTest::addColumn<qint64>("bytes_per_second");
    // A rate named too low never shortens what is kept: the ring is sized for the most MP3
    // takes, or for more when the server names more.
    QTest::addColumn<qint64>("capacity");
    const qint64 at_most_mp3 = nuvelta::SHIFT_DEFAULT_BYTES_PER_SECOND * nuvelta::SHIFT_SECONDS;
    QTest::newRow("named by the server")
        << "adts"
        << "audio/aac" << qint64(64000) << qint64(8000) << at_most_mp3;
    QTest::newRow("by the first mp3 frame")
        << "mp3_cbr"
        << "audio/mpeg" << qint64(0) << qint64(16000) << at_most_mp3;
    QTest::newRow("the server's name before a frame's")
        << "mp3_cbr"
        << "audio/mpeg" << qint64(96000) << qint64(12000) << at_most_mp3;
    QTest::newRow("named more than mp3 takes")
        << "adts"
        << "audio/aac" << qint64(1411000) << qint64(176375) << nuvelta::SHIFT_MAX_BYTES;
    // Not known before it has been measured: the most an MP3 stream takes.
    QTest::newRow("not named, no mp3")
        << "adts"
        << "audio/aac" << qint64(0) << nuvelta::SHIFT_DEFAULT_BYTES_PER_SECOND << at_most_mp3;
}

void TimeShiftTest::the_rate_is_named_or_read_from_the_stream() {
    QFETCH(QString, kind);
    QFETCH(QString, content_type);
    QFETCH(qint64, named);
    QFETCH(qint64, bytes_per_second);
    QFETCH(qint64, capacity);
    QTemporaryDir dir;
    const QByteArray song = encode_tone(kind, 2, 0, dir.path());
    QVERIFY(!song.isEmpty());
    auto shift = TimeShift::create(dir.path(), content_type, named);
    QVERIFY(shift);
    append_in_chunks(*shift, song, 4096);
    QCOMPARE(shift->bytes_per_second(), bytes_per_second);
    QCOMPARE(shift->capacity(), capacity);
}

NUVELTA_TEST_MAIN(TimeShiftTest)
#include "tst_time_shift.moc"
