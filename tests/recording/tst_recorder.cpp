// The recorder fed real encoder output (made with ffmpeg here: MP3 at a constant and a variable
// rate, AAC in ADTS, chained Ogg Vorbis and Opus), in chunks of every size, with titles placed in
// byte order as the stream's reader places them. Each file it leaves is read back with ffprobe,
// ffmpeg and TagLib.
#include "recording/frame_finder.h"
#include "recording/recorder.h"
#include "recording/recording_names.h"
#include "support/media_files.h"
#include "support/test_main.h"

#include <QDateTime>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

using nuvelta::FrameFormat;
using nuvelta::Recorder;
using nuvelta::test::decode_errors;
using nuvelta::test::decoded_seconds;
using nuvelta::test::encode_tone;
using nuvelta::test::files_under;
using nuvelta::test::run;

namespace {

// A folder on a file system of a few hundred kilobytes, mounted for this process alone (a
// private mount namespace) before Qt starts its threads; empty when that was refused.
QString full_disk;
QByteArray full_disk_refusal;
constexpr const char* FULL_DISK_SIZE = "size=256k";

bool write_text(const char* path, const QByteArray& text) {
    FILE* file = std::fopen(path, "w");
    if (!file)
        return false;
    const bool ok = std::fwrite(text.data(), 1, size_t(text.size()), file) == size_t(text.size());
    return std::fclose(file) == 0 && ok;
}

void mount_full_disk() {
    char folder[] = "/tmp/nuvelta-full-disk-XXXXXX";
    if (!::mkdtemp(folder)) {
        full_disk_refusal = "mkdtemp failed";
        return;
    }
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS) != 0) {
        // Without the right to mount, a user namespace of our own gives it.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            !write_text("/proc/self/setgroups", "deny") ||
            !write_text("/proc/self/uid_map",
                        QByteArray::number(0) + ' ' + QByteArray::number(uid) + " 1") ||
            !write_text("/proc/self/gid_map",
                        QByteArray::number(0) + ' ' + QByteArray::number(gid) + " 1")) {
            full_disk_refusal = QByteArray("unshare: ") + std::strerror(errno);
            ::rmdir(folder);
            return;
        }
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("nuvelta-full", folder, "tmpfs", 0, FULL_DISK_SIZE) != 0) {
        full_disk_refusal = QByteArray("mount: ") + std::strerror(errno);
        ::rmdir(folder);
        return;
    }
    full_disk = QString::fromLocal8Bit(folder);
}

double probed_duration(const QString& path, QByteArray* errors) {
    const QByteArray out =
        run(QStringLiteral("ffprobe"),
            {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path}, errors)
            .value_or(QByteArray());
    bool ok = false;
    const double seconds = out.trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

// Past an ID3v2 tag, where the station's bytes begin.
qsizetype audio_start(const QByteArray& data) {
    if (!data.startsWith("ID3") || data.size() < 10)
        return 0;
    qsizetype size = 0;
    for (int i = 6; i < 10; ++i)
        size = size << 7 | (data[i] & 0x7F);
    return 10 + size + ((data[5] & 0x10) ? 10 : 0);
}

bool starts_at_boundary(FrameFormat format, const QByteArray& data) {
    const QByteArrayView audio = QByteArrayView(data).sliced(audio_start(data));
    switch (format) {
    case FrameFormat::Mp3:
        return nuvelta::find_frame(format, audio, 0) == 0;
    case FrameFormat::Adts:
        return nuvelta::find_frame(format, audio, 0) == 0;
    case FrameFormat::Ogg:
        return nuvelta::ogg_headers(audio, 0).has_value();
    }
    return false;
}

struct Stream {
    QByteArray bytes;
    QList<qsizetype> title_at; // where each part's title stands
};

Stream make_stream(const QString& kind, const QList<double>& parts, const QString& folder) {
    Stream stream;
    for (int i = 0; i < parts.size(); ++i) {
        stream.title_at << stream.bytes.size();
        const QByteArray part = encode_tone(kind, parts[i], i, folder);
        if (part.isEmpty())
            return {};
        stream.bytes += part;
    }
    return stream;
}

// Feeds `stream` in chunks of `chunk` bytes, each title at its offset moved on by `title_shift`
// (into a frame), the recording started once `start_after` bytes have gone.
void feed(Recorder& recorder, const QString& content_type, const Stream& stream,
          const QStringList& titles, qsizetype chunk, qsizetype title_shift, qsizetype start_after,
          const QString& station) {
    recorder.stream_began(content_type);
    QList<qsizetype> marks; // where something happens: a title or the start
    for (qsizetype at : stream.title_at)
        marks << (at == 0 ? 0 : at + title_shift);
    qsizetype fed = 0;
    int next_title = 0;
    bool started = false;
    while (fed < stream.bytes.size()) {
        if (!started && fed >= start_after) {
            recorder.start(station);
            started = true;
        }
        while (next_title < titles.size() && next_title < marks.size() && marks[next_title] <= fed)
            recorder.stream_title(titles[next_title++]);
        qsizetype end = std::min(stream.bytes.size(), fed + chunk);
        for (qsizetype mark : marks)
            if (mark > fed && mark < end)
                end = mark;
        if (!started && start_after > fed && start_after < end)
            end = start_after;
        recorder.stream_bytes(stream.bytes.sliced(fed, end - fed));
        fed = end;
    }
    recorder.stop();
    recorder.stream_ended(false);
}

} // namespace

class RecorderTest : public QObject {
    Q_OBJECT

private slots:
    void files_per_title_data();
    void files_per_title();
    void format_from_content_type_data();
    void format_from_content_type();
    void never_overwrites();
    void full_disk_leaves_a_playable_file();
    void cleanupTestCase();
};

void RecorderTest::files_per_title_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("content_type");
    QTest::addColumn<qsizetype>("chunk");
    // Each title's seconds, and the title.
    QTest::addColumn<QList<double>>("parts");
    QTest::addColumn<QStringList>("titles");
    // How far into the next part each title after the first comes, in bytes.
    QTest::addColumn<qsizetype>("title_shift");
    QTest::addColumn<qsizetype>("start_after");
    // Each file: its title and its seconds (0: not checked).
    QTest::addColumn<QStringList>("file_titles");
    QTest::addColumn<QList<double>>("file_seconds");

    // A song, a station's call of 10 s (short: it stays in the song's file) and a song.
    const QStringList titles{QStringLiteral("Barış Manço - Dağlar Dağlar"),
                             QStringLiteral("Radyo Şen Çağrı"),
                             QStringLiteral("Sezen Aksu - Gülümse")};
    const QList<double> with_call{35, 10, 35};
    const QStringList songs{titles[0], titles[2]};
    const QList<double> seconds{45, 35};
    QTest::newRow("mp3 constant rate, byte by byte, title mid-frame")
        << "mp3_cbr"
        << "audio/mpeg" << qsizetype(1) << with_call << titles << qsizetype(211) << qsizetype(0)
        << songs << seconds;
    QTest::newRow("mp3 constant rate, started mid-frame")
        << "mp3_cbr"
        << "audio/mpeg" << qsizetype(4096) << with_call << titles << qsizetype(0)
        << qsizetype(12345) << songs << QList<double>{44.2, 35};
    QTest::newRow("mp3 variable rate, content type unsaid")
        << "mp3_vbr"
        << "" << qsizetype(1500) << with_call << titles << qsizetype(77) << qsizetype(0) << songs
        << seconds;
    QTest::newRow("aac adts, odd chunks") << "adts"
                                          << "audio/aacp" << qsizetype(333) << with_call << titles
                                          << qsizetype(5) << qsizetype(0) << songs << seconds;
    QTest::newRow("ogg vorbis chained")
        << "vorbis"
        << "application/ogg" << qsizetype(4096) << with_call << titles << qsizetype(0)
        << qsizetype(0) << songs << seconds;
    QTest::newRow("ogg vorbis, started mid-stream, byte by byte")
        << "vorbis"
        << "audio/ogg" << qsizetype(1) << with_call << titles << qsizetype(0) << qsizetype(8000)
        << songs << QList<double>{0, 35};
    // ffmpeg's Ogg reader, which the checks use, cannot probe a file of chained Opus streams
    // ("failed to create or replace stream"): these songs each last past SHORT_SONG.
    QTest::newRow("ogg opus chained")
        << "opus"
        << "audio/ogg" << qsizetype(2000) << QList<double>{35, 35} << songs << qsizetype(0)
        << qsizetype(0) << songs << QList<double>{35, 35};
    QTest::newRow("ogg opus, started mid-stream")
        << "opus"
        << "audio/ogg" << qsizetype(3000) << QList<double>{35, 35} << songs << qsizetype(0)
        << qsizetype(20000) << songs << QList<double>{0, 35};
    QTest::newRow("no titles: one file")
        << "mp3_cbr"
        << "audio/mpeg" << qsizetype(8192) << QList<double>{80} << QStringList{} << qsizetype(0)
        << qsizetype(0) << QStringList{QString()} << QList<double>{80};
    QTest::newRow("a short first stretch joins the next song")
        << "mp3_cbr"
        << "audio/mpeg" << qsizetype(4096) << QList<double>{10, 35}
        << QStringList{titles[1], titles[2]} << qsizetype(0) << qsizetype(0)
        << QStringList{titles[2]} << QList<double>{45};
}

void RecorderTest::files_per_title() {
    QFETCH(QString, kind);
    QFETCH(QString, content_type);
    QFETCH(qsizetype, chunk);
    QFETCH(QList<double>, parts);
    QFETCH(QStringList, titles);
    QFETCH(qsizetype, title_shift);
    QFETCH(qsizetype, start_after);
    QFETCH(QStringList, file_titles);
    QFETCH(QList<double>, file_seconds);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const Stream stream = make_stream(kind, parts, work.path());
    QVERIFY(!stream.bytes.isEmpty());

    const QString root = work.filePath(QStringLiteral("Music/Nuvelta"));
    const QString station = QStringLiteral("Radyo Şen: İstanbul");
    Recorder recorder(root);
    feed(recorder, content_type, stream, titles, chunk, title_shift, start_after, station);
    QVERIFY(!recorder.on());
    QCOMPARE(recorder.stopped_reason(), QString());

    const QStringList files = files_under(root);
    QCOMPARE(files, recorder.files());
    QCOMPARE(files.size(), file_titles.size());
    const FrameFormat format = kind.startsWith(u"mp3") ? FrameFormat::Mp3
                               : kind == u"adts"       ? FrameFormat::Adts
                                                       : FrameFormat::Ogg;
    // Past their tags, the files hold the station's bytes as they came, from the first frame on.
    if (format != FrameFormat::Ogg) {
        QByteArray joined;
        for (const QString& path : files) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray data = file.readAll();
            joined += data.sliced(audio_start(data));
        }
        // The frame under way when the recording started is the first.
        QVERIFY(stream.bytes.endsWith(joined));
        const qsizetype first = stream.bytes.size() - joined.size();
        QCOMPARE(nuvelta::find_frame(format, stream.bytes, first), std::optional(first));
        QVERIFY(first <= start_after &&
                nuvelta::find_frame(format, stream.bytes, first + 1) > std::optional(start_after));
    }
    for (int i = 0; i < files.size(); ++i) {
        const QFileInfo info(files[i]);
        QCOMPARE(info.dir().dirName(), QStringLiteral("Radyo Şen_ İstanbul"));
        const QString named = file_titles[i].isEmpty() ? station : file_titles[i];
        QVERIFY2(info.fileName().contains(nuvelta::file_name_part(named)),
                 qPrintable(info.fileName()));
        QFile file(files[i]);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        QVERIFY2(starts_at_boundary(format, data), qPrintable(files[i]));

        QByteArray probe_errors;
        QVERIFY(probed_duration(files[i], &probe_errors) > 0);
        QVERIFY2(probe_errors.isEmpty(), probe_errors.constData());
        // Decoded whole, since the probe's duration of chained Ogg streams is the last one's.
        QByteArray errors;
        const double seconds = decoded_seconds(files[i], &errors);
        QVERIFY2(errors.isEmpty(), errors.constData());
        if (file_seconds[i] > 0)
            QVERIFY2(qAbs(seconds - file_seconds[i]) < 1.5,
                     qPrintable(QStringLiteral("%1: %2 s").arg(files[i]).arg(seconds)));

        if (format == FrameFormat::Adts)
            continue;
        const TagLib::FileRef tagged(QFile::encodeName(files[i]).constData());
        QVERIFY(!tagged.isNull() && tagged.tag());
        const nuvelta::TitleParts parts_of = nuvelta::title_parts(file_titles[i]);
        QCOMPARE(QString::fromStdString(tagged.tag()->title().to8Bit(true)), parts_of.title);
        QCOMPARE(QString::fromStdString(tagged.tag()->artist().to8Bit(true)), parts_of.artist);
        QCOMPARE(QString::fromStdString(tagged.tag()->album().to8Bit(true)), station);
    }
}

void RecorderTest::format_from_content_type_data() {
    QTest::addColumn<QString>("content_type");
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<bool>("sniffed");
    QTest::newRow("mp3") << "audio/mpeg" << true << false;
    QTest::newRow("with a parameter") << "Audio/MPEG; charset=utf-8" << true << false;
    QTest::newRow("aac+") << "audio/aacp" << true << false;
    QTest::newRow("ogg") << "application/ogg" << true << false;
    QTest::newRow("unsaid") << "" << false << true;
    QTest::newRow("octet stream") << "application/octet-stream" << false << true;
    QTest::newRow("flac") << "audio/flac" << false << false;
    QTest::newRow("a page") << "text/html" << false << false;
}

void RecorderTest::format_from_content_type() {
    QFETCH(QString, content_type);
    QFETCH(bool, recorded);
    QFETCH(bool, sniffed);
    const nuvelta::ContentFormat format = nuvelta::recording_format(content_type);
    QCOMPARE(format.format.has_value(), recorded);
    QCOMPARE(format.sniff, sniffed);

    // A stream that is not recorded leaves the recorder unavailable and a start does nothing;
    // one whose bytes are to tell may be started, and ends when they tell no recorded format.
    QTemporaryDir work;
    Recorder recorder(work.path());
    recorder.stream_began(content_type);
    QCOMPARE(recorder.available(), recorded || sniffed);
    recorder.start(QStringLiteral("Radyo"));
    QCOMPARE(recorder.on(), recorded || sniffed);
    if (sniffed) {
        recorder.stream_bytes(QByteArray(nuvelta::RECORD_SNIFF_MAX, 'x'));
        QVERIFY(!recorder.on());
        QVERIFY(!recorder.available());
        QCOMPARE(recorder.stopped_reason(), QStringLiteral("Bu yayın biçimi kaydedilemiyor."));
        QVERIFY(files_under(work.path()).isEmpty());
    }
}

void RecorderTest::never_overwrites() {
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const Stream stream = make_stream(QStringLiteral("mp3_cbr"), {5}, work.path());
    QVERIFY(!stream.bytes.isEmpty());
    const QString root = work.filePath(QStringLiteral("Music"));
    const QString station = QStringLiteral("Radyo Ağ");
    QDir folder(QDir(root).filePath(station));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    // Files of the same names as the recordings of the next seconds are there already.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    for (int second = 0; second < 60; ++second) {
        const QString name = nuvelta::recording_file_name(now.addSecs(second),
                                                          QStringLiteral("Şarkı"), station, u"mp3");
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("taken");
        taken << file.fileName();
    }
    Recorder recorder(root);
    for (int run = 0; run < 2; ++run)
        feed(recorder, QStringLiteral("audio/mpeg"), stream, {QStringLiteral("Şarkı")}, 4096, 0, 0,
             station);
    QCOMPARE(recorder.files().size(), 2);
    QVERIFY(recorder.files()[0] != recorder.files()[1]);
    for (const QString& path : taken) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("taken"));
    }
    for (const QString& path : recorder.files()) {
        QVERIFY2(!taken.contains(path), qPrintable(path));
        QCOMPARE(decode_errors(path), QByteArray());
    }
}

void RecorderTest::full_disk_leaves_a_playable_file() {
    if (full_disk.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no tmpfs of our own: ") +
                         QString::fromLocal8Bit(full_disk_refusal)));
    QTemporaryDir work;
    QVERIFY(work.isValid());
    // Some 960 kB of audio for a disk of 256 kB.
    const Stream stream = make_stream(QStringLiteral("mp3_cbr"), {60}, work.path());
    QVERIFY(!stream.bytes.isEmpty());
    Recorder recorder(full_disk);
    QStringList reasons;
    connect(&recorder, &Recorder::changed, this, [&] {
        if (!recorder.stopped_reason().isEmpty() && !reasons.contains(recorder.stopped_reason()))
            reasons << recorder.stopped_reason();
    });
    recorder.stream_began(QStringLiteral("audio/mpeg"));
    recorder.start(QStringLiteral("Dolu Radyo"));
    recorder.stream_title(QStringLiteral("Uzun Şarkı"));
    for (qsizetype at = 0; at < stream.bytes.size() && recorder.on(); at += 4000)
        recorder.stream_bytes(
            stream.bytes.sliced(at, std::min<qsizetype>(4000, stream.bytes.size() - at)));
    QVERIFY(!recorder.on());
    QCOMPARE(reasons, QStringList{QStringLiteral("Disk dolu, kayıt durdu.")});
    QCOMPARE(recorder.files().size(), 1);
    const QString path = recorder.files().front();
    QVERIFY(QFileInfo(path).size() > 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    QVERIFY(starts_at_boundary(FrameFormat::Mp3, data));
    // Past its tag it ends with a whole frame: the stream's own bytes up to there, as they came.
    const QByteArray audio = data.sliced(audio_start(data));
    QVERIFY(audio.size() > 0);
    QVERIFY(stream.bytes.startsWith(audio));
    QCOMPARE(nuvelta::find_frame(FrameFormat::Mp3, stream.bytes, audio.size()),
             std::optional(audio.size()));
    const TagLib::FileRef tagged(QFile::encodeName(path).constData());
    QVERIFY(!tagged.isNull() && tagged.tag());
    QCOMPARE(QString::fromStdString(tagged.tag()->title().to8Bit(true)),
             QStringLiteral("Uzun Şarkı"));
    QCOMPARE(decode_errors(path), QByteArray());
    // Later bytes write nothing more.
    recorder.stream_bytes(stream.bytes.sliced(0, 4000));
    QCOMPARE(QFileInfo(path).size(), data.size());
}

void RecorderTest::cleanupTestCase() {
    if (!full_disk.isEmpty()) {
        ::umount2(QFile::encodeName(full_disk).constData(), MNT_DETACH);
        QDir().rmdir(full_disk);
    }
}

NUVELTA_TEST_MAIN_WITH_SETUP(RecorderTest, mount_full_disk)
#include "tst_recorder.moc"
