// A direct stream read by the program itself, played through the page: the audio passed on is
// exactly what the server sent with its ICY metadata taken out, each title is placed where the
// server put it and reaches the page, and the connection is one per play.
#include "bridge/page_functions.h"
#include "stream_plays.h"
#include "support/harness.h"
#include "support/icecast.h"
#include "support/sound_sink.h"
#include "support/stream_server.h"
#include "support/test_main.h"
#include "support/wait.h"

#include "app/radio_player.h"
#include "player/stream_reader.h"

#include <QFile>
#include <QSignalSpy>

using namespace nuvelta::test;

class StreamReaderTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void reads_the_stream_data();
    void reads_the_stream();
    void ogg_title_reaches_the_page();
    void titles_are_shown_at_the_clock();
    void a_pause_keeps_the_connection();
};

void StreamReaderTest::init() {
    QVERIFY2(silent(wait_for_level(silent, 10000)), "the null sink is not silent to begin with");
}

void StreamReaderTest::reads_the_stream_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("metaint");
    QTest::newRow("no metadata") << "/tone.mp3" << qint64(0);
    QTest::newRow("a block every 8192 bytes") << "/icy/8192" << qint64(8192);
    QTest::newRow("a block every 1000 bytes") << "/icy/1000" << qint64(1000);
}

void StreamReaderTest::reads_the_stream() {
    QFETCH(QString, path);
    QFETCH(qint64, metaint);
    QFile tone_file(fixture(QStringLiteral("tone.mp3")));
    QVERIFY(tone_file.open(QIODevice::ReadOnly));
    const QByteArray tone = tone_file.readAll();

    StreamServer server;
    WorkDir dir;
    write_station(dir, "Okuyan FM", server.url(path));
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    PlaybackCore& core = fixture.player().playback();
    QSignalSpy began(&core, &PlaybackCore::stream_began);
    QSignalSpy ended(&core, &PlaybackCore::stream_ended);
    QByteArray passed;
    QList<std::pair<qint64, QString>> titles;
    connect(&core, &PlaybackCore::stream_bytes, this,
            [&passed](const QByteArray& bytes) { passed += bytes; });
    connect(&core, &PlaybackCore::stream_title, this, [&](const QString& title) {
        titles.append({passed.size(), title});
    });

    QVERIFY(fixture.click(".row"));
    QVERIFY(present(wait_present("read by the program")));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(fixture.calls().added.contains(PLAYING), 20000);
    QCOMPARE(began.size(), 1);
    QCOMPARE(began.first().value(0).toString(), QStringLiteral("audio/mpeg"));
    // Well into the stream: a few titles on, when it has any.
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(
        passed.size() > 3 * tone.size() / 2 && (metaint == 0 || titles.size() >= 3), 60000);

    QByteArray sent;
    while (sent.size() < passed.size())
        sent += tone;
    QVERIFY2(passed == sent.first(passed.size()), "the audio passed on is not what was sent");
    if (metaint == 0) {
        QVERIFY(titles.isEmpty());
    } else {
        // Each title comes after the stretch whose block first names it, and once.
        for (qsizetype i = 0; i < titles.size(); ++i) {
            const qint64 block = qint64(i) * StreamServer::ICY_TITLE_BLOCKS;
            QCOMPARE(titles[i].first, (block + 1) * metaint);
            QCOMPARE(titles[i].second, StreamServer::icy_title(block));
        }
        // The page hears the titles on the air, from the reader.
        const auto told_a_title = [&] {
            for (const QString& call : fixture.calls().of(u"setNowPlaying"))
                if (call.contains(u"Parça"))
                    return true;
            return false;
        };
        NUVELTA_TRY_VERIFY_WITH_TIMEOUT(told_a_title(), 20000);
    }
    // One connection for the play, the stream's own.
    QCOMPARE(server.requests(), QStringList({path}));
    QCOMPARE(server.open_connections(), 1);
    QCOMPARE(ended.size(), 0);

    QVERIFY(fixture.click("#stop"));
    NUVELTA_TRY_COMPARE(ended.size(), 1);
    NUVELTA_TRY_COMPARE(server.open_connections(), 0);
    QVERIFY(silent(wait_silent("stopped")));
}

// A server that names a new title every few bytes: the page, the desktop and the history hear at
// most one a tick of the clock, not one a block.
void StreamReaderTest::titles_are_shown_at_the_clock() {
    StreamServer server;
    WorkDir dir;
    write_station(dir, "Sel FM", server.url(u"/icy/4"_qs));
    PlayerFixture fixture;
    PlaybackCore& core = fixture.player().playback();
    QSignalSpy live_titles(&core, &PlaybackCore::stream_title);
    QVERIFY(play_the_station(fixture));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(
        live_titles.size() > 200 && !fixture.calls().of(u"setNowPlaying").isEmpty(), 60000);
    QVERIFY(fixture.click("#stop"));
    const qsizetype shown = fixture.calls().of(u"setNowPlaying").size();
    const qsizetype ticks = fixture.calls().of(u"setTimeInfo").size();
    // One title a tick at most, and the one cleared at the stop.
    QVERIFY2(shown <= ticks + 1, qPrintable(QStringLiteral("%1 titles shown in %2 ticks, %3 read")
                                                .arg(shown)
                                                .arg(ticks)
                                                .arg(live_titles.size())));
}

// While paused the player reads no more and the reader asks for nothing: the station's connection
// stays, past the reader's own limit for a silent connection.
void StreamReaderTest::a_pause_keeps_the_connection() {
    StreamServer server;
    WorkDir dir;
    write_station(dir, "Bekleyen FM", server.url(u"/icy/8192"_qs));
    PlayerFixture fixture;
    PlaybackCore& core = fixture.player().playback();
    QSignalSpy ended(&core, &PlaybackCore::stream_ended);
    QVERIFY(play_the_station(fixture));
    QVERIFY(fixture.click("#pause"));
    NUVELTA_TRY_VERIFY(fixture.calls().all.contains(u"setPlayState(false);"_qs));
    // Nothing is to happen: only a wait past the limit can show it.
    spin(int(StreamReader::SILENCE_LIMIT.count()) + 10000);
    QCOMPARE(ended.size(), 0);
    QCOMPARE(server.open_connections(), 1);
    QCOMPARE(server.requests(), QStringList({u"/icy/8192"_qs}));
}

// An Ogg Vorbis mount of icecast2: heard through the program's own device, its title read from
// the stream's comment header.
void StreamReaderTest::ogg_title_reaches_the_page() {
    Icecast icecast;
    const QString failure = icecast.start(QStringLiteral("ogg"));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    WorkDir dir;
    write_station(dir, "Ogg FM", icecast.mount());
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    PlaybackCore& core = fixture.player().playback();
    QSignalSpy began(&core, &PlaybackCore::stream_began);
    QSignalSpy titles(&core, &PlaybackCore::stream_title);
    QVERIFY(fixture.click(".row"));
    QVERIFY2(present(wait_present("Ogg Vorbis")), qPrintable(icecast.log()));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(fixture.calls().added.contains(PLAYING), 20000);
    QCOMPARE(began.size(), 1);
    QCOMPARE(began.first().value(0).toString(), QStringLiteral("application/ogg"));
    const QString title = QStringLiteral("Barış Manço - Gülpembe");
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(
        fixture.calls().added.contains(nuvelta::page::setNowPlaying(title)), 20000);
    QCOMPARE(titles.first().value(0).toString(), title);
    QVERIFY(fixture.click("#stop"));
    QVERIFY(silent(wait_silent("stopped")));
}

NUVELTA_TEST_MAIN(StreamReaderTest)
#include "tst_stream_reader.moc"
