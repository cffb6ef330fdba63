#include "support/fault_stream_server.h"
#include "support/harness.h"
#include "support/test_main.h"
#include "support/wait.h"

using namespace nuvelta::test;

namespace {

const QStringList STOP_CALLS = {"setPlayState(false);", "setTimeInfo(\"00:00:00\");",
                                "setStationInfo(\"RADYO BEKLENİYOR\");"};

// The last page calls made, as many as `expected` holds, equal `expected`.
bool ends_with(const QStringList& calls, const QStringList& expected) {
    return calls.size() >= expected.size() && calls.mid(calls.size() - expected.size()) == expected;
}

} // namespace

class StreamFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void playback_stays_open_loop_data();
    void playback_stays_open_loop();
};

void StreamFaultsTest::playback_stays_open_loop_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("lasting"); // the connection stays open while the fault goes on
    QTest::newRow("garbage bytes") << "/garbage" << true;
    QTest::newRow("one byte a second") << "/drip" << true;
    QTest::newRow("closes mid-stream") << "/close/1" << false;
    QTest::newRow("accepts, never answers") << "/hang" << true;
}

// Whatever the stream does, the page is told what the play command implies, the clock counts,
// and the page goes on answering real clicks while the fault lasts.
void StreamFaultsTest::playback_stays_open_loop() {
    QFETCH(QString, path);
    QFETCH(bool, lasting);
    FaultStreamServer server;
    WorkDir dir;
    dir.write(QStringLiteral("stations.json"),
              QStringLiteral(R"([{"name": "Arıza FM", "url": "%1"}])")
                  .arg(server.url(path).toString())
                  .toUtf8());
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));

    fixture.calls().clear();
    QVERIFY(fixture.click(".row"));
    NUVELTA_TRY_VERIFY(fixture.calls().all.size() >= 2);
    QCOMPARE(fixture.calls().all.mid(0, 2),
             QStringList({"setStationInfo(\"ARIZA FM\");", "setPlayState(true);"}));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(!server.requests().isEmpty(), 20000);

    // The clock runs through the fault, one tick after another.
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(
        fixture.calls().of(u"setTimeInfo").contains(QStringLiteral("setTimeInfo(\"00:00:03\");")),
        20000);
    QCOMPARE(fixture.calls().of(u"setTimeInfo").mid(0, 3),
             QStringList({"setTimeInfo(\"00:00:01\");", "setTimeInfo(\"00:00:02\");",
                          "setTimeInfo(\"00:00:03\");"}));
    if (lasting)
        QVERIFY(server.open_connections() > 0);

    // A real click on the page while the fault lasts comes back as the stop's page calls.
    QVERIFY(fixture.click("#stop"));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(ends_with(fixture.calls().all, STOP_CALLS), 20000);
    QVERIFY(!fixture.player().timer.isActive());
    QCOMPARE(fixture.player().play_time, std::int64_t{0});

    // And playing again goes the same way.
    fixture.calls().clear();
    QVERIFY(fixture.click(".row"));
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(
        fixture.calls().all.mid(0, 2),
        QStringList({"setStationInfo(\"ARIZA FM\");", "setPlayState(true);"}), 20000);
}

NUVELTA_TEST_MAIN(StreamFaultsTest)
#include "tst_stream_faults.moc"
