/*
 * Helpers that the playback tests share. They write a one-station stations.json, filter the page
 * calls a fixture records, play the single station by clicking its row, and run the whole check
 * that a station which cannot be reached is given up. expect_unreachable runs in a fixed order: it
 * starts its servers, then writes the station, then starts the player, so the list the player
 * loads already holds the failing address. It clears the recorded calls before the click, so every
 * later comparison sees only what the play caused.
 */
#include "stream_plays.h"

#include "bridge/page_functions.h"
#include "support/https_server.h"
#include "support/stream_server.h"
#include "support/wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

namespace nuvelta::test {

// The attempt number is put into the program's own Turkish text, ellipsis included, so that a
// comparison with a recorded call can match it exactly.
QString reconnecting(int attempt) {
    return QStringLiteral("setStreamState(\"Yeniden bağlanıyor (deneme %1)…\");").arg(attempt);
}

void write_station(const WorkDir& dir, const QString& name, const QUrl& url) {
    dir.write(
        "stations.json",
        QJsonDocument(QJsonArray{QJsonObject{{"name", name}, {"url", url.toString()}}}).toJson());
}

// The negative lookahead keeps every call that does not begin with "setTimeInfo(". The clock's
// ticks drop out because their count depends on how long a wait took.
QStringList core_calls_without_ticks(const PageCalls& calls) {
    return calls.all.filter(QRegularExpression("^(?!setTimeInfo\\()"));
}

// The steps short-circuit in order. The result is true once PLAYING shows up among the fixture's
// added calls, and false after 20 seconds or at the first step that fails.
bool play_the_station(PlayerFixture& fixture) {
    return fixture.wait_loaded() &&
           fixture.wait_for("document.querySelectorAll('.row').length === 1") &&
           fixture.click(".row") &&
           wait_until([&] { return fixture.calls().added.contains(PLAYING); }, 20000);
}

QString shown_state(PlayerFixture& fixture) {
    return fixture.eval("document.getElementById('stream-state').textContent").toString();
}

void expect_unreachable(const QString& kind, nuvelta::StreamFailure reason) {
    StreamServer stream;
    LoopbackServer html(LoopbackServer::Tls::None);
    html.set_fallback(Response::ok("<!DOCTYPE html><html><body>Yayın yok</body></html>",
                                   "text/html; charset=utf-8"));
    LoopbackServer tls(LoopbackServer::Tls::SelfSigned);
    tls.set_fallback(Response::ok("x", "audio/mpeg"));
    QUrl url;
    // These kinds are paths the stream server answers in its own way. Any kind not listed falls
    // through to the self-signed TLS server, and "tls" is one of those.
    if (kind == u"404" || kind == u"drip" || kind == u"hang" || kind == u"mute" || kind == u"few")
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

    // The expected text is built from `reason`, so the check also proves how the failure was
    // classified, not just that one happened.
    const QString unreachable =
        QStringLiteral("İstasyona ulaşılamıyor: ") + nuvelta::failure_reason_text(reason);
    const QString told = nuvelta::page::setStreamState(unreachable);
    // The wait is up to two minutes, because with "hang" each try runs until the opening limit.
    // The comparison after it then requires exactly one failure call.
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(fixture.calls().added.filter("ulaşılamıyor").size() > 0,
                                    120000);
    QCOMPARE(fixture.calls().added.filter("ulaşılamıyor"), QStringList({told}));
    // A failed station shows "Bağlanıyor…", then tries 2 and 3 under the same wording, then the
    // failure: three tries in all, and no reconnecting text.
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
    // A refused handshake never produces a request, so the TLS server is watched through its
    // connection count instead.
    const int handshakes = tls.connections();
    spin(4000);
    QCOMPARE(stream.requests().size() + html.requests().size(), requests);
    QCOMPARE(tls.connections(), handshakes);
    // The failure must still be the last call the page was given; any later state-line call would
    // break this.
    QCOMPARE(fixture.calls().added.last(), told);

    // The core page calls are the play's, and the clock's; the page still answers a click.
    QCOMPARE(core_calls_without_ticks(fixture.calls()),
             QStringList({"setStationInfo(\"ULAŞILMAZ FM\");", "setPlayState(true);"}));
    // A stop must put the waiting text back in the station line and empty the state line, which
    // shows the page still answers after a failure.
    QVERIFY(fixture.click("#stop"));
    NUVELTA_TRY_COMPARE(fixture.calls().all.last(),
                        QStringLiteral("setStationInfo(\"RADYO BEKLENİYOR\");"));
    NUVELTA_TRY_COMPARE(shown_state(fixture), QString());
}

} // namespace nuvelta::test
