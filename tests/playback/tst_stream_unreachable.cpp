// A station not yet heard that cannot be reached: its tries end, within the program's budgets,
// in the page being told so with the reason, and nothing more is asked. Real servers on
// 127.0.0.1, the real page.
#include "bridge/page_functions.h"
#include "player/stream_failure.h"
#include "player/stream_rules.h"
#include "stream_plays.h"
#include "support/harness.h"
#include "support/playlist_server.h"
#include "support/sound_sink.h"
#include "support/test_main.h"
#include "support/wait.h"

using namespace nuvelta::test;

Q_DECLARE_METATYPE(nuvelta::StreamFailure)

class StreamUnreachableTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void unreachable_station_data();
    void unreachable_station();
    void self_naming_playlist_data();
    void self_naming_playlist();
    void unusable_address_data();
    void unusable_address();
};

void StreamUnreachableTest::init() {
    QVERIFY2(silent(wait_for_level(silent, 10000)), "the null sink is not silent to begin with");
}

void StreamUnreachableTest::unreachable_station_data() {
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
void StreamUnreachableTest::unreachable_station() {
    QFETCH(QString, kind);
    QFETCH(nuvelta::StreamFailure, reason);
    expect_unreachable(kind, reason);
}

void StreamUnreachableTest::self_naming_playlist_data() {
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
void StreamUnreachableTest::self_naming_playlist() {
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

void StreamUnreachableTest::unusable_address_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::newRow("url missing") << QByteArray(R"({"name":"Adsız"})");
    QTest::newRow("url empty") << QByteArray(R"({"name":"Adsız","url":""})");
    QTest::newRow("url a number") << QByteArray(R"({"name":"Adsız","url":7})");
    QTest::newRow("url not an address") << QByteArray(R"({"name":"Adsız","url":"::: yok :::"})");
}

// A record whose address could never reach a server is named unreachable at once, untried.
void StreamUnreachableTest::unusable_address() {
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

NUVELTA_TEST_MAIN(StreamUnreachableTest)
#include "tst_stream_unreachable.moc"
