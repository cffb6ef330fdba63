#include "bridge/page_functions.h"
#include "support/harness.h"
#include "support/icecast.h"
#include "support/playlist_server.h"
#include "support/sound_sink.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include <memory>

using namespace nuvelta::test;

namespace {

// An HLS stream as broadcasters publish it, made from the tone by ffmpeg: AAC in MPEG-TS
// segments of two seconds under an .m3u8, long enough to be heard for a while. Empty on
// success, else why it failed.
QString make_hls(const QTemporaryDir& dir, PlaylistServer& server, const QString& prefix) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        return QStringLiteral("ffmpeg is not installed (scripts/install-deps.sh test)");
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner",
                                            "-loglevel",
                                            "error",
                                            "-stream_loop",
                                            "14",
                                            "-i",
                                            fixture("tone.mp3"),
                                            "-c:a",
                                            "aac",
                                            "-b:a",
                                            "128k",
                                            "-f",
                                            "hls",
                                            "-hls_time",
                                            "2",
                                            "-hls_list_size",
                                            "0",
                                            "-hls_playlist_type",
                                            "vod",
                                            "-hls_segment_type",
                                            "mpegts",
                                            "-hls_segment_filename",
                                            dir.filePath("seg%03d.ts"),
                                            dir.filePath("index.m3u8")});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return QStringLiteral("ffmpeg could not make the HLS stream: ") +
               QString::fromUtf8(ffmpeg.readAll());
    for (const QFileInfo& file : QDir(dir.path()).entryInfoList(QDir::Files)) {
        QFile content(file.filePath());
        if (!content.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read ") + file.filePath();
        const QByteArray type =
            file.suffix() == u"m3u8" ? "application/vnd.apple.mpegurl" : "video/mp2t";
        server.serve(prefix + u'/' + file.fileName(), type, content.readAll());
    }
    return {};
}

} // namespace

class StationAddressesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void heard_data();
    void heard();
    void hls_naming_local_files_is_not_heard_data();
    void hls_naming_local_files_is_not_heard();
};

void StationAddressesTest::init() {
    QVERIFY2(silent(wait_for_level(silent, 10000)), "the null sink is not silent to begin with");
}

void StationAddressesTest::heard_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("path");      // the station's address on the loopback server
    QTest::addColumn<QString>("requested"); // a request that shows the way the sound came

    QTest::newRow("icecast2 mount behind a PLS") << "pls"
                                                 << "/radyo.pls"
                                                 << "/radyo.pls";
    QTest::newRow("icecast2 mount behind an M3U") << "m3u"
                                                  << "/radyo.m3u"
                                                  << "/radyo.m3u";
    QTest::newRow("first entry dead, second plays") << "fallback"
                                                    << "/yedekli.pls"
                                                    << "/yedekli.pls";
    QTest::newRow("HLS from ffmpeg") << "hls"
                                     << "/canli/index.m3u8"
                                     << "/canli/seg000.ts";
    QTest::newRow("Shoutcast answering ICY 200 OK at /;") << "icy"
                                                          << "/;"
                                                          << "/;";
}

// A station's address in the form its web site gives it, put in the station list and played
// with a real click on its row: the tone is heard at the sink, and stops with the stop button.
void StationAddressesTest::heard() {
    QFETCH(QString, form);
    QFETCH(QString, path);
    QFETCH(QString, requested);

    PlaylistServer server;
    Icecast icecast;
    QTemporaryDir hls_dir;
    if (form == u"pls" || form == u"m3u" || form == u"fallback") {
        const QString failure = icecast.start(QStringLiteral("mp3"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QByteArray mount = icecast.mount().toString().toLatin1();
        const QByteArray dead =
            QStringLiteral("http://127.0.0.1:%1/canli").arg(free_port()).toLatin1();
        server.serve("/radyo.pls", "audio/x-scpls",
                     "[playlist]\r\nNumberOfEntries=1\r\nFile1=" + mount +
                         "\r\nTitle1=Icecast\r\nLength1=-1\r\nVersion=2\r\n");
        server.serve("/radyo.m3u", "audio/x-mpegurl",
                     "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,Icecast\r\n" + mount + "\r\n");
        server.serve("/yedekli.pls", "audio/x-scpls",
                     "[playlist]\nFile1=" + dead + "\nFile2=" + mount + "\nNumberOfEntries=2\n");
    } else if (form == u"hls") {
        const QString failure = make_hls(hls_dir, server, QStringLiteral("/canli"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    } else {
        server.serve_audio(QStringLiteral("/;"), true);
    }

    WorkDir dir;
    write_stations(dir, {{"İstasyon", server.url(path)}});
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    QVERIFY(fixture.click(R"(.row[data-idx="0"])"));
    QVERIFY2(present(wait_present(qPrintable(form))),
             qPrintable(server.requests().join(u' ') + u'\n' + icecast.log()));
    QVERIFY2(server.requests().contains(requested), qPrintable(server.requests().join(u' ')));
    // The station keeps the address it was given.
    QVERIFY(dir.read(QStringLiteral("stations.json")).contains(server.url(path).toEncoded()));

    QVERIFY(fixture.click("#stop"));
    QVERIFY(silent(wait_silent("stopped")));
}

void StationAddressesTest::hls_naming_local_files_is_not_heard_data() {
    QTest::addColumn<QString>("segment"); // what each segment line becomes; %1 the local file
    QTest::newRow("local files") << "%1";
    QTest::newRow("the program's own device source") << "appsrc://%1";
    QTest::newRow("standard input") << "fd://0";
}

// An HLS list from the network whose segment lines name sources on this machine: the media back
// end opens only the network, so nothing of them is heard, sound never flows, and none of the
// local segment files, real audio, is ever opened.
void StationAddressesTest::hls_naming_local_files_is_not_heard() {
    QFETCH(QString, segment);
    PlaylistServer server;
    QTemporaryDir hls_dir;
    const QString failure = make_hls(hls_dir, server, QStringLiteral("/canli"));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QFile list(hls_dir.filePath(QStringLiteral("index.m3u8")));
    QVERIFY(list.open(QIODevice::ReadOnly));
    QByteArray local;
    for (const QByteArray& line : list.readAll().split('\n')) {
        local += line.endsWith(".ts")
                     ? segment
                           .arg(QString::fromLatin1(
                               QUrl::fromLocalFile(hls_dir.filePath(QString::fromUtf8(line)))
                                   .toEncoded()))
                           .toUtf8()
                     : line;
        local += '\n';
    }
    QVERIFY(!local.split('\n').contains("seg000.ts"));
    server.serve(QStringLiteral("/yerel/index.m3u8"), "application/vnd.apple.mpegurl", local);
    list.close();

    // Every opening of a file in the segments' folder from here on shows.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    const auto closed = qScopeGuard([watch] { ::close(watch); });
    QVERIFY(inotify_add_watch(watch, QFile::encodeName(hls_dir.path()).constData(),
                              IN_OPEN | IN_ACCESS) >= 0);

    WorkDir dir;
    write_stations(dir, {{"Yerel", server.url(QStringLiteral("/yerel/index.m3u8"))}});
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    QVERIFY(fixture.click(R"(.row[data-idx="0"])"));
    NUVELTA_TRY_VERIFY(server.requests().contains(QStringLiteral("/yerel/index.m3u8")));
    // One recording, long enough for the list's first segments, in which any sound would show.
    QVERIFY(silent(record_rms(8000)));
    QVERIFY(!fixture.calls().added.contains(nuvelta::page::setStreamState(u"Bağlı")));
    alignas(inotify_event) char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    QVERIFY2(got < 0 && errno == EAGAIN, "a local segment file was opened");
}

NUVELTA_TEST_MAIN(StationAddressesTest)
#include "tst_station_addresses.moc"
