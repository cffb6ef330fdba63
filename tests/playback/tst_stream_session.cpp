// A station heard once, followed through its play: a stream that drops comes back by itself,
// one that keeps dropping or going quiet is given up with the reason, and the title on the air
// reaches the page. Real servers on 127.0.0.1, the real page, heard at the null sink.
#include "bridge/page_functions.h"
#include "playback/playback_rules.h"
#include "player/stream_failure.h"
#include "player/stream_health.h"
#include "player/stream_resolver.h"
#include "player/stream_rules.h"
#include "player/stream_session.h"
#include "stream_plays.h"
#include "support/harness.h"
#include "support/icecast.h"
#include "support/sound_sink.h"
#include "support/stream_server.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace nuvelta::test;

Q_DECLARE_METATYPE(nuvelta::StreamFailure)

class StreamSessionTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void dropped_stream_comes_back();
    void pause_during_backoff_ends_the_tries_data();
    void pause_during_backoff_ends_the_tries();
    void heard_station_gives_up_data();
    void heard_station_gives_up();
    void title_on_the_air_data();
    void title_on_the_air();
};

void StreamSessionTest::init() {
    QVERIFY2(silent(wait_for_level(silent, 10000)), "the null sink is not silent to begin with");
}

// A server that closes the stream every three seconds: each time the page hears that the
// program reconnects, then that it plays, and the sound is back at the sink; what the six
// core page functions are told is the play's two calls and the clock, no more.
void StreamSessionTest::dropped_stream_comes_back() {
    StreamServer stream;
    WorkDir dir;
    write_station(dir, "Kopan FM", stream.url("/close/3"));
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    fixture.calls().clear();
    QVERIFY(fixture.click(".row"));
    QVERIFY(present(wait_present("first connection")));
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(fixture.calls().added.value(1), PLAYING, 20000);
    QCOMPARE(fixture.calls().added.value(0), CONNECTING);

    for (int attempt = 1; attempt <= 2; ++attempt) {
        NUVELTA_TRY_COMPARE_WITH_TIMEOUT(stream.requests().size(), attempt + 1, 30000);
        QVERIFY(present(wait_present("reconnected")));
        NUVELTA_TRY_VERIFY_WITH_TIMEOUT(
            fixture.calls().of(u"setStreamState").count(PLAYING) == attempt + 1, 20000);
    }
    const QStringList states = fixture.calls().of(u"setStreamState");
    QCOMPARE(states.mid(0, 6), QStringList({CONNECTING, PLAYING, reconnecting(1), PLAYING,
                                            reconnecting(2), PLAYING}));
    QVERIFY(fixture.wait_for("document.getElementById('stream-state').textContent === 'Bağlı'"));
    QCOMPARE(stream.requests(), QStringList({"/close/3", "/close/3", "/close/3"}));

    QCOMPARE(core_calls_without_ticks(fixture.calls()),
             QStringList({"setStationInfo(\"KOPAN FM\");", "setPlayState(true);"}));
    // The clock ran on through the drops, one second after another.
    const QStringList ticks = fixture.calls().of(u"setTimeInfo");
    for (qsizetype i = 0; i < ticks.size(); ++i)
        QCOMPARE(ticks[i], nuvelta::page::setTimeInfo(nuvelta::elapsed_text(i + 1)));
    QVERIFY(fixture.wait_for("document.getElementById('station').textContent === 'KOPAN FM'"));

    QVERIFY(fixture.click("#stop"));
    QVERIFY(silent(wait_silent("stopped")));
    NUVELTA_TRY_COMPARE(fixture.calls().added.last(), STATE_CLEARED);
    QVERIFY(fixture.wait_for("document.getElementById('stream-state').textContent === ''"));
}

void StreamSessionTest::pause_during_backoff_ends_the_tries_data() {
    QTest::addColumn<QString>("control");
    QTest::newRow("pause") << "#pause";
    QTest::newRow("stop") << "#stop";
}

// A pause (or a stop) while the program waits to reconnect: no try follows, the server never
// hears from it again, and the page's state line is empty.
void StreamSessionTest::pause_during_backoff_ends_the_tries() {
    QFETCH(QString, control);
    StreamServer stream;
    WorkDir dir;
    write_station(dir, "Kopan FM", stream.url("/close/2"));
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    QVERIFY(fixture.click(".row"));
    QVERIFY(present(wait_present("playing")));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(fixture.calls().added.contains(reconnecting(1)), 30000);
    QVERIFY(fixture.click(control));
    NUVELTA_TRY_COMPARE(fixture.calls().added.last(), STATE_CLEARED);
    // Longer than the first waits of the schedule together.
    spin(5000);
    QCOMPARE(stream.requests(), QStringList({"/close/2"}));
    QCOMPARE(fixture.calls().added.last(), STATE_CLEARED);
    QCOMPARE(shown_state(fixture), QString());
    QVERIFY(silent(wait_silent("after the pause")));
}

void StreamSessionTest::heard_station_gives_up_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("longest_wait");       // ms between tries at most
    QTest::addColumn<int>("reconnecting_limit"); // ms
    QTest::addColumn<nuvelta::StreamFailure>("reason");
    QTest::addColumn<int>("fewest"); // requests the server sees
    QTest::addColumn<int>("most");
    const int ten_minutes = int(nuvelta::RECONNECTING_LIMIT.count());
    // One second between tries: the count of tries runs out long before the time.
    QTest::newRow("drops every time, out of tries")
        << "/close/1" << 1000 << ten_minutes << nuvelta::StreamFailure::Other << 21 << 21;
    QTest::newRow("drops every time, out of time")
        << "/close/1" << 30000 << 12000 << nuvelta::StreamFailure::Other << 3 << 6;
    QTest::newRow("goes quiet every time, out of time")
        << "/stalls/0.3/600" << 30000 << 12000 << nuvelta::StreamFailure::TimedOut << 2 << 6;
}

// A station heard once that drops or goes quiet on every connection is not tried for hours: once
// its reconnecting is spent it is given up, with the reason, and nothing more is asked. The real
// player into the null sink, with shortened waits and limits.
void StreamSessionTest::heard_station_gives_up() {
    QFETCH(QString, path);
    QFETCH(int, longest_wait);
    QFETCH(int, reconnecting_limit);
    QFETCH(nuvelta::StreamFailure, reason);
    QFETCH(int, fewest);
    QFETCH(int, most);
    StreamServer stream;
    StreamResolver resolver;
    using std::chrono::milliseconds;
    StreamSession::Timing timing;
    timing.reconnecting_limit = milliseconds(reconnecting_limit);
    timing.longest_wait = milliseconds(longest_wait);
    StreamSession session(resolver, timing, nullptr);
    QMediaPlayer player;
    QAudioOutput output;
    player.setAudioOutput(&output);
    StreamHealth health(player);
    connect(&health, &StreamHealth::reported, &session, &StreamSession::on_player,
            Qt::QueuedConnection);
    // Each stream the session wants opened is opened anew, after the back end's notification.
    connect(
        &session, &StreamSession::open_stream, &player,
        [&player](const QUrl& address) {
            player.setSource(QUrl());
            player.setSource(address);
            player.play();
        },
        Qt::QueuedConnection);
    QStringList states;
    connect(&session, &StreamSession::state_changed, this,
            [&states](const QString& text) { states << text; });

    const QUrl address = stream.url(path);
    player.setSource(address);
    player.play();
    session.start(address);
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(session.phase(), nuvelta::StreamPhase::Unreachable, 240000);

    const QString unreachable =
        QStringLiteral("İstasyona ulaşılamıyor: ") + nuvelta::failure_reason_text(reason);
    QCOMPARE(states.last(), unreachable);
    QCOMPARE(states.value(0), QStringLiteral("Bağlanıyor…"));
    QCOMPARE(states.value(1), QStringLiteral("Bağlı"));
    QCOMPARE(states.filter("ulaşılamıyor").size(), 1);
    const qsizetype asked = stream.requests().size();
    qInfo() << asked << "requests" << states;
    QVERIFY2(asked >= fewest && asked <= most, qPrintable(stream.requests().join(u' ')));
    QCOMPARE(stream.requests(), QStringList(asked, path));
    // Every try but the first is one reconnect, each told to the page.
    QCOMPARE(states.filter("Yeniden bağlanıyor").size(), asked - 1);

    spin(3000);
    QCOMPARE(stream.requests().size(), asked);
    QCOMPARE(states.last(), unreachable);
    player.stop();
    QVERIFY(silent(wait_silent("given up")));
}

void StreamSessionTest::title_on_the_air_data() {
    QTest::addColumn<QByteArray>("song"); // as the station's playout sends it, percent-encoded
    QTest::addColumn<QString>("title");
    QTest::newRow("Windows-1254 bytes")
        << QByteArray("Bar%FD%FE%20Man%E7o%20-%20%DE%D0%DD%FD%FE%F0") << "Barış Manço - ŞĞİışğ";
    QTest::newRow("UTF-8") << QByteArray("Bar%C4%B1%C5%9F%20Man%C3%A7o%20-%20%C5%9E%C4%9E%C4%B0"
                                         "%C4%B1%C5%9F%C4%9F")
                           << "Barış Manço - ŞĞİışğ";
    QTest::newRow("plain letters")
        << QByteArray("Sezen%20Aksu%20-%20Gidiyorum") << "Sezen Aksu - Gidiyorum";
}

// The mount's title, changed through icecast2's admin interface while the station plays,
// reaches the page's line under the station's name, Turkish letters right; a pause clears it.
void StreamSessionTest::title_on_the_air() {
    QFETCH(QByteArray, song);
    QFETCH(QString, title);
    Icecast icecast;
    const QString failure = icecast.start("mp3");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    WorkDir dir;
    write_station(dir, "Icecast", icecast.mount());
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    QSignalSpy titles(&fixture.player(), &RadioPlayer::now_playing_changed);
    QVERIFY(fixture.click(".row"));
    QVERIFY2(present(wait_present("icecast2 mount")), qPrintable(icecast.log()));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(fixture.calls().added.contains(PLAYING), 20000);

    const QString set = icecast.set_title(song);
    QVERIFY2(set.isEmpty(), qPrintable(set));
    const QString told = nuvelta::page::setNowPlaying(title);
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(fixture.calls().added.contains(told), 30000);
    QCOMPARE(fixture.calls()
                 .of(u"setNowPlaying")
                 .filter(QRegularExpression("^(?!setNowPlaying\\(\"\"\\))")),
             QStringList({told}));
    QVERIFY(fixture.wait_for(
        QStringLiteral("document.getElementById('on-air-title').textContent === %1 && "
                       "!document.getElementById('on-air').hidden")
            .arg(nuvelta::script_string(title))));
    QCOMPARE(titles.last().value(0).toString(), title);

    QVERIFY(fixture.click("#pause"));
    NUVELTA_TRY_COMPARE(fixture.calls().of(u"setNowPlaying").last(),
                        nuvelta::page::setNowPlaying(u""));
    QCOMPARE(titles.last().value(0).toString(), QString());
    QVERIFY(fixture.wait_for("document.getElementById('on-air').hidden"));
}

NUVELTA_TEST_MAIN(StreamSessionTest)
#include "tst_stream_session.moc"
