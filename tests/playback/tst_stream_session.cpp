// A play followed to its end: a stream that drops comes back by itself, a station that cannot
// be reached is named as such with the reason, and the title on the air reaches the page.
// Real servers on 127.0.0.1, the real page, heard at the null sink.
#include "bridge/page_functions.h"
#include "playback/playback_rules.h"
#include "player/stream_failure.h"
#include "player/stream_health.h"
#include "player/stream_resolver.h"
#include "player/stream_rules.h"
#include "player/stream_session.h"
#include "support/harness.h"
#include "support/https_server.h"
#include "support/icecast.h"
#include "support/playlist_server.h"
#include "support/sound_sink.h"
#include "support/stream_server.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QAudioOutput>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaPlayer>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace nuvelta::test;

Q_DECLARE_METATYPE(nuvelta::StreamFailure)

namespace {

const QString CONNECTING = QStringLiteral("setStreamState(\"Bağlanıyor…\");");
const QString PLAYING = QStringLiteral("setStreamState(\"Bağlı\");");
const QString STATE_CLEARED = QStringLiteral("setStreamState(\"\");");

QString reconnecting(int attempt) {
    return QStringLiteral("setStreamState(\"Yeniden bağlanıyor (deneme %1)…\");").arg(attempt);
}

void write_station(const WorkDir& dir, const QString& name, const QUrl& url) {
    dir.write(
        "stations.json",
        QJsonDocument(QJsonArray{QJsonObject{{"name", name}, {"url", url.toString()}}}).toJson());
}

// The calls of the page's six core functions other than the clock's, in order.
QStringList core_calls_without_ticks(const PageCalls& calls) {
    return calls.all.filter(QRegularExpression("^(?!setTimeInfo\\()"));
}

QString shown_state(PlayerFixture& fixture) {
    return fixture.eval("document.getElementById('stream-state').textContent").toString();
}

} // namespace

class StreamSessionTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void dropped_stream_comes_back();
    void pause_during_backoff_ends_the_tries_data();
    void pause_during_backoff_ends_the_tries();
    void unreachable_station_data();
    void unreachable_station();
    void silent_station_data();
    void silent_station();
    void stalled_stream_comes_back_data();
    void stalled_stream_comes_back();
    void heard_station_gives_up_data();
    void heard_station_gives_up();
    void self_naming_playlist_data();
    void self_naming_playlist();
    void unheard_play_ends_in_time();
    void unusable_address_data();
    void unusable_address();
    void title_on_the_air_data();
    void title_on_the_air();

private:
    void expect_unreachable(const QString& kind, nuvelta::StreamFailure reason);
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

void StreamSessionTest::unreachable_station_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<nuvelta::StreamFailure>("reason");
    QTest::newRow("404") << "404" << nuvelta::StreamFailure::NotFound;
    QTest::newRow("refused port") << "refused" << nuvelta::StreamFailure::Refused;
    QTest::newRow("unknown host") << "host" << nuvelta::StreamFailure::NoSuchHost;
    QTest::newRow("an HTML page") << "html" << nuvelta::StreamFailure::Unplayable;
    QTest::newRow("self-signed certificate") << "tls" << nuvelta::StreamFailure::Certificate;
    // Sound never starts and no error comes: each try ends at the program's own limit.
    QTest::newRow("one byte a second") << "drip" << nuvelta::StreamFailure::TimedOut;
}

// Each fault is tried three times, then the page is told that the station cannot be reached
// and why; no more tries follow, and the program goes on answering the page.
void StreamSessionTest::unreachable_station() {
    QFETCH(QString, kind);
    QFETCH(nuvelta::StreamFailure, reason);
    expect_unreachable(kind, reason);
}

void StreamSessionTest::silent_station_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<nuvelta::StreamFailure>("reason");
    // Nor does a look of the program's own find anything for certain: the player's reason holds.
    QTest::newRow("accepts, never answers") << "hang" << nuvelta::StreamFailure::TimedOut;
    QTest::newRow("answers, never sends") << "mute" << nuvelta::StreamFailure::TimedOut;
}

// A server that keeps the player waiting is named as one that does not answer, three tries on,
// however its address looks when the program looks at it itself.
void StreamSessionTest::silent_station() {
    QFETCH(QString, kind);
    QFETCH(nuvelta::StreamFailure, reason);
    expect_unreachable(kind, reason);
}

void StreamSessionTest::expect_unreachable(const QString& kind, nuvelta::StreamFailure reason) {
    StreamServer stream;
    LoopbackServer html(LoopbackServer::Tls::None);
    html.set_fallback(Response::ok("<!DOCTYPE html><html><body>Yayın yok</body></html>",
                                   "text/html; charset=utf-8"));
    LoopbackServer tls(LoopbackServer::Tls::SelfSigned);
    tls.set_fallback(Response::ok("x", "audio/mpeg"));
    QUrl url;
    if (kind == u"404" || kind == u"drip" || kind == u"hang" || kind == u"mute")
        url = stream.url(u'/' + kind);
    else if (kind == u"refused")
        url =
            QUrl(QStringLiteral("http://127.0.0.1:%1/canli").arg(LoopbackServer::refusing_port()));
    else if (kind == u"host")
        url = QUrl("http://radyo.nuvelta-yok.invalid:8000/canli");
    else if (kind == u"html")
        url = html.url("/canli");
    else
        url = tls.url("/canli");
    WorkDir dir;
    write_station(dir, "Ulaşılmaz FM", url);
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    fixture.calls().clear();
    QVERIFY(fixture.click(".row"));

    const QString unreachable =
        QStringLiteral("İstasyona ulaşılamıyor: ") + nuvelta::failure_reason_text(reason);
    const QString told = nuvelta::page::setStreamState(unreachable);
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(fixture.calls().added.filter("ulaşılamıyor").size() > 0,
                                    120000);
    QCOMPARE(fixture.calls().added.filter("ulaşılamıyor"), QStringList({told}));
    QCOMPARE(fixture.calls().of(u"setStreamState"),
             QStringList({CONNECTING, nuvelta::page::setStreamState(u"Bağlanıyor (deneme 2)…"),
                          nuvelta::page::setStreamState(u"Bağlanıyor (deneme 3)…"), told}));
    QVERIFY(fixture.wait_for(
        QStringLiteral("document.getElementById('stream-state').textContent === %1 && "
                       "document.getElementById('stream-state').dataset.kind === 'error'")
            .arg(nuvelta::script_string(unreachable))));
    // Three tries by the player, and one look of the program's own at what the address serves.
    if (kind == u"404" || kind == u"drip")
        QCOMPARE(stream.requests(), QStringList(4, u'/' + kind));
    // Trying has stopped: nothing new reaches the servers or the state line.
    const qsizetype requests = stream.requests().size() + html.requests().size();
    const int handshakes = tls.connections();
    spin(4000);
    QCOMPARE(stream.requests().size() + html.requests().size(), requests);
    QCOMPARE(tls.connections(), handshakes);
    QCOMPARE(fixture.calls().added.last(), told);

    // The core page calls are the play's, and the clock's; the page still answers a click.
    QCOMPARE(core_calls_without_ticks(fixture.calls()),
             QStringList({"setStationInfo(\"ULAŞILMAZ FM\");", "setPlayState(true);"}));
    QVERIFY(fixture.click("#stop"));
    NUVELTA_TRY_COMPARE(fixture.calls().all.last(),
                        QStringLiteral("setStationInfo(\"RADYO BEKLENİYOR\");"));
    NUVELTA_TRY_COMPARE(shown_state(fixture), QString());
}

// A hiccup that leaves the connection open and sends nothing for longer than the player holds:
// the page hears that the program reconnects, then that it plays, and the sound is back.
void StreamSessionTest::stalled_stream_comes_back_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("well into the stream") << "/stall/4/5";
    // Quiet before its position has got far: 2.3 s of sound in all.
    QTest::newRow("soon after the start") << "/stall/0.3/5";
}

void StreamSessionTest::stalled_stream_comes_back() {
    QFETCH(QString, path);
    StreamServer stream;
    WorkDir dir;
    write_station(dir, "Takılan FM", stream.url(path));
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    fixture.calls().clear();
    QVERIFY(fixture.click(".row"));
    QVERIFY(present(wait_present("before the stall")));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(fixture.calls().added.contains(PLAYING), 20000);

    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(fixture.calls().added.contains(reconnecting(1)), 30000);
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(fixture.calls().of(u"setStreamState").count(PLAYING) == 2,
                                    30000);
    QCOMPARE(fixture.calls().of(u"setStreamState"),
             QStringList({CONNECTING, PLAYING, reconnecting(1), PLAYING}));
    QVERIFY(fixture.wait_for("document.getElementById('stream-state').textContent === 'Bağlı'"));
    QCOMPARE(stream.requests(), QStringList({path, path}));
    QVERIFY(present(wait_present("after the stall")));
    QCOMPARE(core_calls_without_ticks(fixture.calls()),
             QStringList({"setStationInfo(\"TAKILAN FM\");", "setPlayState(true);"}));

    QVERIFY(fixture.click("#stop"));
    QVERIFY(silent(wait_silent("stopped")));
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

void StreamSessionTest::self_naming_playlist_data() {
    QTest::addColumn<QString>("path");            // the station's address, token 1
    QTest::addColumn<QByteArray>("content_type"); // what the script sends its playlist as
    QTest::addColumn<nuvelta::StreamFailure>("reason");
    QTest::newRow("a .m3u naming itself")
        << "/s.m3u" << QByteArray("audio/x-mpegurl") << nuvelta::StreamFailure::Unplayable;
    QTest::newRow("a script's playlist, typed as one")
        << "/s" << QByteArray("audio/x-mpegurl") << nuvelta::StreamFailure::Unplayable;
    QTest::newRow("a script's playlist, sent as a web page")
        << "/s" << QByteArray("text/html; charset=UTF-8") << nuvelta::StreamFailure::Unplayable;
}

// A station whose every answer names a new address of itself: the program asks a bounded
// number of times, then the page is told the station cannot be reached, and nothing more is
// asked. The program's own budgets, through the real page.
void StreamSessionTest::self_naming_playlist() {
    QFETCH(QString, path);
    QFETCH(QByteArray, content_type);
    QFETCH(nuvelta::StreamFailure, reason);
    PlaylistServer server;
    server.serve_self_naming(path, content_type);
    WorkDir dir;
    write_station(dir, "Sonsuz FM", QUrl(server.url(path).toString() + "?t=1"));
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    fixture.calls().clear();
    QVERIFY(fixture.click(".row"));

    const QString told = nuvelta::page::setStreamState(QStringLiteral("İstasyona ulaşılamıyor: ") +
                                                       nuvelta::failure_reason_text(reason));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(fixture.calls().added.filter("ulaşılamıyor").size() > 0,
                                    120000);
    QCOMPARE(fixture.calls().added.filter("ulaşılamıyor"), QStringList({told}));
    const QStringList asked = server.requests();
    qInfo() << asked.size() << "requests";
    QVERIFY2(asked.size() <= nuvelta::REQUESTS_PER_PLAY, qPrintable(asked.join(u' ')));
    for (const QString& request : asked)
        QVERIFY2(request.startsWith(path + "?t="), qPrintable(request));

    // Nothing more is asked, and the line stands.
    spin(4000);
    QCOMPARE(server.requests().size(), asked.size());
    QCOMPARE(fixture.calls().added.last(), told);
    QCOMPARE(core_calls_without_ticks(fixture.calls()),
             QStringList({"setStationInfo(\"SONSUZ FM\");", "setPlayState(true);"}));
}

// A station never heard is given up once a play's time is spent, whatever try it is at, with
// the reason that kept it waiting. Shortened limits, against a server that never answers.
void StreamSessionTest::unheard_play_ends_in_time() {
    PlaylistServer server;
    QByteArray entries = "#EXTM3U\n";
    for (int i = 0; i < nuvelta::STREAMS_PER_TRY; ++i) {
        server.hang(QStringLiteral("/asili/%1").arg(i));
        entries += "asili/" + QByteArray::number(i) + '\n';
    }
    server.serve("/liste.m3u", "audio/x-mpegurl", entries);
    StreamResolver resolver(StreamResolver::Limits{256 * 1024, 1000, 3}, nullptr);
    using std::chrono::milliseconds;
    StreamSession session(resolver, StreamSession::Timing{milliseconds(1000), milliseconds(3000)},
                          nullptr);
    QStringList states;
    QList<QUrl> opened;
    connect(&session, &StreamSession::state_changed, this,
            [&states](const QString& text) { states << text; });
    // No player: a stream handed over never sounds, as with a server that never answers.
    connect(&session, &StreamSession::open_stream, this,
            [&opened](const QUrl& stream) { opened << stream; });

    session.start(server.url("/liste.m3u"));
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(session.phase(), nuvelta::StreamPhase::Unreachable, 30000);
    const QString unreachable = QStringLiteral("İstasyona ulaşılamıyor: ") +
                                nuvelta::failure_reason_text(nuvelta::StreamFailure::TimedOut);
    // Cut short within the first try, which would have gone on through every entry.
    QCOMPARE(states, QStringList({QStringLiteral("Bağlanıyor…"), unreachable}));

    const qsizetype asked = server.requests().size();
    const qsizetype handed = opened.size();
    spin(3000);
    QCOMPARE(server.requests().size(), asked);
    QCOMPARE(opened.size(), handed);
    QCOMPARE(states.last(), unreachable);
}

void StreamSessionTest::unusable_address_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::newRow("url missing") << QByteArray(R"({"name":"Adsız"})");
    QTest::newRow("url empty") << QByteArray(R"({"name":"Adsız","url":""})");
    QTest::newRow("url a number") << QByteArray(R"({"name":"Adsız","url":7})");
    QTest::newRow("url not an address") << QByteArray(R"({"name":"Adsız","url":"::: yok :::"})");
}

// A record whose address could never reach a server is named unreachable at once, untried.
void StreamSessionTest::unusable_address() {
    QFETCH(QByteArray, record);
    WorkDir dir;
    dir.write("stations.json", "[" + record + "]");
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    fixture.calls().clear();
    fixture.player().handle_web_command("play", {});
    QCOMPARE(fixture.calls().all,
             QStringList({"setStationInfo(\"ADSIZ\");", "setPlayState(true);"}));
    QCOMPARE(fixture.calls().of(u"setStreamState"),
             QStringList({nuvelta::page::setStreamState(
                 QStringLiteral("İstasyona ulaşılamıyor: ") +
                 nuvelta::failure_reason_text(nuvelta::StreamFailure::NotFound))}));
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
