#include "bridge/script_string.h"
#include "support/harness.h"
#include "support/stream_server.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaPlayer>
#include <QScopeGuard>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace nuvelta::test;

namespace {

// Nothing listens on port 9: every play fails in the media back end, which the program never
// learns of.
QUrl station_url(qint64 i) {
    return QUrl(QStringLiteral("http://127.0.0.1:9/radyo-%1").arg(i));
}

void write_stations(const WorkDir& dir, int n) {
    QJsonArray stations;
    for (int i = 0; i < n; ++i)
        stations.append(QJsonObject{{"name", QStringLiteral("Radyo %1").arg(i)},
                                    {"url", station_url(i).toString()},
                                    {"genre", "Pop"},
                                    {"favorite", false}});
    dir.write("stations.json", QJsonDocument(stations).toJson());
}

QStringList playing(int i) {
    return {QStringLiteral(R"(setStationInfo("RADYO %1");)").arg(i),
            QStringLiteral("setPlayState(true);")};
}

const QStringList PAUSED{"setPlayState(false);"};
const QStringList STOPPED{"setPlayState(false);", R"(setTimeInfo("00:00:00");)",
                          R"(setStationInfo("RADYO BEKLENİYOR");)"};

QStringList tick(const char* shown) {
    return {QStringLiteral(R"(setTimeInfo("%1");)").arg(QLatin1String(shown))};
}

// "command/argument" as the page bridge hands it over, or "tick/N" for N timer ticks.
void run(RadioPlayer& player, const QString& step) {
    const qsizetype slash = step.indexOf(u'/');
    const QString host = slash < 0 ? step : step.left(slash);
    const QString argument = slash < 0 ? QString() : step.mid(slash + 1);
    if (host == u"tick") {
        for (int i = argument.toInt(); i > 0; --i)
            player.update_time();
    } else {
        player.handle_web_command(host, argument);
    }
}

} // namespace

class PlaybackCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void first_tick_follows_play();
    void addresses_reach_player_unchanged_data();
    void addresses_reach_player_unchanged();
    void station_text_data();
    void station_text();
    void clock();
    void server_is_let_go_data();
    void server_is_let_go();
    void pause_while_the_next_station_opens();
};

void PlaybackCommandsTest::commands_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<QStringList>("steps");
    // The page calls of the last step alone, in order.
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<qint64>("index");
    // The station whose address is the player's source, -1 for none.
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("running");
    QTest::addColumn<qint64>("play_time");

    const QStringList none;
    QTest::newRow("empty: play") << 0 << QStringList{"play"} << none << qint64(-1) << -1 << false
                                 << qint64(0);
    QTest::newRow("empty: next") << 0 << QStringList{"next"} << none << qint64(-1) << -1 << false
                                 << qint64(0);
    QTest::newRow("empty: prev") << 0 << QStringList{"prev"} << none << qint64(-1) << -1 << false
                                 << qint64(0);
    QTest::newRow("empty: play_station 0")
        << 0 << QStringList{"play_station/0"} << none << qint64(0) << -1 << false << qint64(0);
    QTest::newRow("empty: pause") << 0 << QStringList{"pause"} << PAUSED << qint64(-1) << -1
                                  << false << qint64(0);

    QTest::newRow("one: play") << 1 << QStringList{"play"} << playing(0) << qint64(0) << 0 << true
                               << qint64(0);
    QTest::newRow("one: next") << 1 << QStringList{"next"} << playing(0) << qint64(0) << 0 << true
                               << qint64(0);
    QTest::newRow("one: prev") << 1 << QStringList{"prev"} << playing(0) << qint64(0) << 0 << true
                               << qint64(0);
    QTest::newRow("one: next replays") << 1 << QStringList{"next", "tick/7", "next"} << playing(0)
                                       << qint64(0) << 0 << true << qint64(0);
    QTest::newRow("one: prev replays") << 1 << QStringList{"prev", "tick/7", "prev"} << playing(0)
                                       << qint64(0) << 0 << true << qint64(0);

    QTest::newRow("five: play") << 5 << QStringList{"play"} << playing(0) << qint64(0) << 0 << true
                                << qint64(0);
    QTest::newRow("five: next") << 5 << QStringList{"next"} << playing(0) << qint64(0) << 0 << true
                                << qint64(0);
    QTest::newRow("five: prev is n-2")
        << 5 << QStringList{"prev"} << playing(3) << qint64(3) << 3 << true << qint64(0);
    QTest::newRow("five: next after last") << 5 << QStringList{"play_station/4", "next"}
                                           << playing(0) << qint64(0) << 0 << true << qint64(0);
    QTest::newRow("five: prev before first") << 5 << QStringList{"play_station/0", "prev"}
                                             << playing(4) << qint64(4) << 4 << true << qint64(0);
    QTest::newRow("five: play while playing restarts")
        << 5 << QStringList{"play_station/1", "tick/5", "play"} << playing(1) << qint64(1) << 1
        << true << qint64(0);
    QTest::newRow("five: play_station 2")
        << 5 << QStringList{"play_station/2"} << playing(2) << qint64(2) << 2 << true << qint64(0);
    QTest::newRow("five: play_station +3 with spaces")
        << 5 << QStringList{"play_station/ +3 "} << playing(3) << qint64(3) << 3 << true
        << qint64(0);
    QTest::newRow("five: play_station 9")
        << 5 << QStringList{"play_station/9"} << none << qint64(9) << -1 << false << qint64(0);
    QTest::newRow("five: play_station 9 leaves what plays")
        << 5 << QStringList{"play_station/1", "tick/5", "play_station/9"} << none << qint64(9) << 1
        << true << qint64(5);
    QTest::newRow("five: 9 then next") << 5 << QStringList{"play_station/9", "next"} << playing(0)
                                       << qint64(0) << 0 << true << qint64(0);
    QTest::newRow("five: 9 then prev") << 5 << QStringList{"play_station/9", "prev"} << playing(3)
                                       << qint64(3) << 3 << true << qint64(0);
    QTest::newRow("five: 9 then play") << 5 << QStringList{"play_station/9", "play"} << none
                                       << qint64(9) << -1 << false << qint64(0);
    for (const char* bad : {"abc", "1.5", "", "2x", "99999999999999999999"}) {
        QTest::addRow("five: play_station '%s' after 1", bad)
            << 5 << QStringList{"play_station/1", "tick/5", QStringLiteral("play_station/") + bad}
            << none << qint64(1) << 1 << true << qint64(5);
    }
    QTest::newRow("five: largest index then next")
        << 5 << QStringList{"play_station/9223372036854775807", "next"} << playing(3) << qint64(3)
        << 3 << true << qint64(0);
    // Our choice for negative numbers: like one that designates no station.
    QTest::newRow("five: play_station -1")
        << 5 << QStringList{"play_station/-1"} << none << qint64(-1) << -1 << false << qint64(0);
    QTest::newRow("five: play_station -1 then play, reads as none chosen")
        << 5 << QStringList{"play_station/-1", "play"} << playing(0) << qint64(0) << 0 << true
        << qint64(0);
    QTest::newRow("five: play_station -2 then play")
        << 5 << QStringList{"play_station/-2", "play"} << none << qint64(-2) << -1 << false
        << qint64(0);
    QTest::newRow("five: play_station -5 then next")
        << 5 << QStringList{"play_station/-5", "next"} << playing(1) << qint64(1) << 1 << true
        << qint64(0);

    QTest::newRow("five: pause with nothing playing")
        << 5 << QStringList{"pause"} << PAUSED << qint64(-1) << -1 << false << qint64(0);
    QTest::newRow("five: stop with nothing playing")
        << 5 << QStringList{"stop"} << STOPPED << qint64(-1) << -1 << false << qint64(0);
    QTest::newRow("five: pause holds the clock") << 5 << QStringList{"play", "tick/42", "pause"}
                                                 << PAUSED << qint64(0) << 0 << false << qint64(42);
    QTest::newRow("five: pause twice") << 5 << QStringList{"play", "tick/42", "pause", "pause"}
                                       << PAUSED << qint64(0) << 0 << false << qint64(42);
    QTest::newRow("five: play after pause starts anew")
        << 5 << QStringList{"play_station/2", "tick/42", "pause", "play"} << playing(2) << qint64(2)
        << 2 << true << qint64(0);
    QTest::newRow("five: first tick after pause and play")
        << 5 << QStringList{"play", "tick/42", "pause", "play", "tick/1"} << tick("00:00:01")
        << qint64(0) << 0 << true << qint64(1);
    QTest::newRow("five: stop resets the clock")
        << 5 << QStringList{"play_station/3", "tick/9", "stop"} << STOPPED << qint64(3) << -1
        << false << qint64(0);
    QTest::newRow("five: stop then play replays the same")
        << 5 << QStringList{"play_station/3", "stop", "play"} << playing(3) << qint64(3) << 3
        << true << qint64(0);
    QTest::newRow("five: station change after five minutes")
        << 5 << QStringList{"play", "tick/300", "next"} << playing(1) << qint64(1) << 1 << true
        << qint64(0);
    QTest::newRow("five: and its first tick")
        << 5 << QStringList{"play", "tick/300", "next", "tick/1"} << tick("00:00:01") << qint64(1)
        << 1 << true << qint64(1);
    QTest::newRow("five: next from 2") << 5 << QStringList{"play_station/2", "next"} << playing(3)
                                       << qint64(3) << 3 << true << qint64(0);
    QTest::newRow("five: prev from 2") << 5 << QStringList{"play_station/2", "prev"} << playing(1)
                                       << qint64(1) << 1 << true << qint64(0);
}

void PlaybackCommandsTest::commands() {
    QFETCH(int, n);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, calls);
    QFETCH(qint64, index);
    QFETCH(int, source);
    QFETCH(bool, running);
    QFETCH(qint64, play_time);

    WorkDir dir;
    write_stations(dir, n);
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& player = fixture.player();
    QCOMPARE(player.stations.size(), std::size_t(n));
    QCOMPARE(player.current_station_idx, -1);

    for (qsizetype i = 0; i < steps.size(); ++i) {
        fixture.calls().clear();
        run(player, steps[i]);
    }
    QCOMPARE(fixture.calls().all, calls);
    QCOMPARE(player.current_station_idx, index);
    QCOMPARE(player.timer.isActive(), running);
    if (running)
        QCOMPARE(player.timer.interval(), 1000);
    QCOMPARE(player.play_time, play_time);
    // The media player is given each order once it has opened the stream before; the last
    // one given is the last one ordered. A stop takes the source away.
    NUVELTA_TRY_COMPARE(player.media.player().source(), source < 0 ? QUrl() : station_url(source));
}

void PlaybackCommandsTest::station_text_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("source");

    QTest::newRow("quotes and backslashes")
        << QByteArray(R"({"name":"Say \"hi\" \\ C:\\radyo\\\\ \\n","url":"http://127.0.0.1:9/a"})")
        << QStringLiteral(R"(SAY "HI" \ C:\RADYO\\ \N)") << "http://127.0.0.1:9/a";
    QTest::newRow("Turkish and German letters")
        << QByteArray(R"({"name":"Süper FM ığdır istanbul Straße","url":"http://127.0.0.1:9/a"})")
        << "SÜPER FM IĞDIR ISTANBUL STRASSE"
        << "http://127.0.0.1:9/a";
    QTest::newRow("line feed and separators")
        << QByteArray(R"({"name":"a\nb\r\u2028c","url":"http://127.0.0.1:9/a"})")
        << QStringLiteral("A\nB\r\u2028C") << "http://127.0.0.1:9/a";
    // Only a hand-edited file holds these: the value's JSON text stands in for the text.
    QTest::newRow("name a number")
        << QByteArray(R"({"name":42,"url":"http://127.0.0.1:9/a"})") << "42"
        << "http://127.0.0.1:9/a";
    QTest::newRow("name a boolean")
        << QByteArray(R"({"name":true,"url":"http://127.0.0.1:9/a"})") << "TRUE"
        << "http://127.0.0.1:9/a";
    QTest::newRow("name missing") << QByteArray(R"({"url":"http://127.0.0.1:9/a"})") << ""
                                  << "http://127.0.0.1:9/a";
    QTest::newRow("url missing") << QByteArray(R"({"name":"Adsız"})") << "ADSIZ"
                                 << "";
    QTest::newRow("url a number") << QByteArray(R"({"name":"Sayı","url":7})") << "SAYI"
                                  << "7";
    QTest::newRow("url not an address")
        << QByteArray(R"({"name":"Boş","url":"::: yok :::"})") << "BOŞ"
        << "::: yok :::";
}

// What the page shows for the playing station, and what the player is given, whatever the
// record holds: the name's capitals reach the page exactly.
void PlaybackCommandsTest::station_text() {
    QFETCH(QByteArray, record);
    QFETCH(QString, shown);
    QFETCH(QString, source);
    WorkDir dir;
    dir.write("stations.json", "[" + record + "]");
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& player = fixture.player();
    fixture.calls().clear();
    player.handle_web_command("play", {});
    QCOMPARE(fixture.calls().names(), QStringList({"setStationInfo", "setPlayState"}));
    QCOMPARE(player.media.player().source(), QUrl(source));
    QVERIFY(player.timer.isActive());
    QVERIFY(fixture.wait_for(QStringLiteral("document.getElementById('station').textContent === %1")
                                 .arg(nuvelta::script_string(shown))));
}

// Timer ticks driven one by one on one player, with the page shown at checkpoints along the
// way; each tick sends the time, and the page ends on the last one.
void PlaybackCommandsTest::clock() {
    const QList<std::pair<int, QString>> checkpoints{{1, "00:00:01"},
                                                     {3661, "01:01:01"},
                                                     {86399, "23:59:59"},
                                                     {86400, "00:00:00"},
                                                     {90061, "01:01:01"}};
    WorkDir dir;
    write_stations(dir, 1);
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& player = fixture.player();
    player.handle_web_command("play", {});
    player.timer.stop(); // the ticks are driven by hand here
    // A renderer needs minutes for ninety thousand calls; the page is not what is under test
    // here, so it is discarded and the calls go nowhere.
    player.hide();
    fixture.page().setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
    NUVELTA_TRY_COMPARE(fixture.page().lifecycleState(), QWebEnginePage::LifecycleState::Discarded);
    int ticks = 0;
    // The discarded page warns once per call; the warnings would drown the test's output.
    static QtMessageHandler previous_handler = nullptr;
    previous_handler = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (!message.startsWith(u"runJavaScript: disabled in Discarded state"))
                previous_handler(type, context, message);
        });
    const auto restore = qScopeGuard([] { qInstallMessageHandler(previous_handler); });
    for (const auto& [upto, shown] : checkpoints) {
        fixture.calls().clear();
        const int from = ticks;
        for (; ticks < upto; ++ticks)
            player.update_time();
        QCOMPARE(player.play_time, qint64(upto));
        const QStringList& calls = fixture.calls().all;
        QCOMPARE(calls.size(), qsizetype(upto - from));
        QCOMPARE(fixture.calls().of(u"setTimeInfo").size(), calls.size());
        QCOMPARE(calls.last(), QStringLiteral(R"(setTimeInfo("%1");)").arg(shown));
    }
}

// The real timer after a real click on a row: the play's two calls, then the first tick with
// 00:00:01, and nothing in between.
void PlaybackCommandsTest::first_tick_follows_play() {
    WorkDir dir;
    write_stations(dir, 5);
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 5"));
    fixture.calls().clear();
    QVERIFY(fixture.click(R"(.row[data-idx="2"])"));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(!fixture.calls().of(u"setTimeInfo").isEmpty(), 20000);
    QStringList upto_first_tick = fixture.calls().all;
    upto_first_tick = upto_first_tick.mid(
        0, upto_first_tick.indexOf(QStringLiteral(R"(setTimeInfo("00:00:01");)")) + 1);
    QCOMPARE(upto_first_tick, playing(2) + tick("00:00:01"));
    QVERIFY(fixture.wait_for("document.getElementById('station').textContent === 'RADYO 2'"));
}

void PlaybackCommandsTest::addresses_reach_player_unchanged_data() {
    QTest::addColumn<QString>("url");

    QTest::newRow("Shoutcast path") << "http://192.0.2.10:8000/;";
    QTest::newRow("Shoutcast path with stream") << "http://192.0.2.10:8000/;stream.mp3";
    QTest::newRow("Icecast mount") << "https://canli.yayin.example/powerfm/mpeg/icecast.audio";
    QTest::newRow("HTTPS with query") << "https://radyo.stream.example:8443/live?type=.aac&x=1";
}

void PlaybackCommandsTest::addresses_reach_player_unchanged() {
    QFETCH(QString, url);
    WorkDir dir;
    dir.write("stations.json",
              QJsonDocument(QJsonArray{QJsonObject{{"name", "Radyo"}, {"url", url}}}).toJson());
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    fixture.player().handle_web_command("play_station", "0");
    QCOMPARE(fixture.player().media.player().source().toString(), url);
}

void PlaybackCommandsTest::server_is_let_go_data() {
    QTest::addColumn<QString>("path");   // what the first station's server sends
    QTest::addColumn<QString>("action"); // a command, or "give_up" to wait until it is given up
    QTest::newRow("stop") << "/tone.mp3"
                          << "stop";
    QTest::newRow("station change") << "/tone.mp3"
                                    << "next";
    QTest::newRow("pause, then stop") << "/tone.mp3"
                                      << "pause,stop";
    // The first station keeps the player opening, so the play of the next one is held; the
    // stop overtakes it, and the next station's server is never asked.
    QTest::newRow("stop while the next station opens") << "/hang"
                                                       << "next,stop";
    // Accepted, never answered: each try ends at the opening limit, and after the last the
    // station is given up.
    QTest::newRow("giving up") << "/hang"
                               << "give_up";
}

// What the player had open is closed once it is not to play: at a stop, at another station and
// when a station is given up. The back end would keep a stopped stream's connection open.
void PlaybackCommandsTest::server_is_let_go() {
    QFETCH(QString, path);
    QFETCH(QString, action);
    StreamServer first;
    StreamServer second;
    WorkDir dir;
    dir.write(
        "stations.json",
        QJsonDocument(QJsonArray{QJsonObject{{"name", "Bir"}, {"url", first.url(path).toString()}},
                                 QJsonObject{{"name", "İki"}, {"url", second.url().toString()}}})
            .toJson());
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& player = fixture.player();
    player.handle_web_command("play_station", "0");
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(first.open_connections() > 0, 20000);

    if (action == u"give_up") {
        NUVELTA_TRY_VERIFY_WITH_TIMEOUT(
            !fixture.calls().added.filter(QStringLiteral("İstasyona ulaşılamıyor")).isEmpty(),
            240000);
    } else {
        for (const QString& command : action.split(u','))
            player.handle_web_command(command, {});
    }
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(first.open_connections(), 0, 20000);
    if (action == u"next") {
        NUVELTA_TRY_VERIFY_WITH_TIMEOUT(second.open_connections() > 0, 20000);
    } else {
        // Nothing sounds late either: the player is stopped and holds no stream.
        NUVELTA_TRY_COMPARE(player.media.player().playbackState(), QMediaPlayer::StoppedState);
        QCOMPARE(player.media.player().source(), QUrl());
        QCOMPARE(second.requests(), QStringList());
    }
}

// A pause that overtakes the held play of the next station opens nothing: the next station's
// server is not asked until a play, which then plays that station.
void PlaybackCommandsTest::pause_while_the_next_station_opens() {
    StreamServer first;
    StreamServer second;
    WorkDir dir;
    dir.write("stations.json",
              QJsonDocument(
                  QJsonArray{QJsonObject{{"name", "Bir"}, {"url", first.url("/hang").toString()}},
                             QJsonObject{{"name", "İki"}, {"url", second.url().toString()}}})
                  .toJson());
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& player = fixture.player();
    player.handle_web_command("play_station", "0");
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(first.open_connections() > 0, 20000);
    QCOMPARE(player.media.player().mediaStatus(), QMediaPlayer::LoadingMedia);

    player.handle_web_command("next", {});
    player.handle_web_command("pause", {});
    // The held order is carried out at the latest when the hold runs out.
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(player.media.player().playbackState(),
                                     QMediaPlayer::PausedState, 20000);
    QCOMPARE(second.requests(), QStringList());
    QCOMPARE(player.playback().state().source.address, second.url());

    player.handle_web_command("play", {});
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(second.open_connections() > 0, 20000);
    QCOMPARE(player.media.player().source(), second.url());
}

NUVELTA_TEST_MAIN(PlaybackCommandsTest)
#include "tst_playback_commands.moc"
