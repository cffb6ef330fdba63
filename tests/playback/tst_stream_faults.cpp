#include "support/harness.h"
#include "support/stream_server.h"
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
    void orders_while_a_stream_opens_data();
    void orders_while_a_stream_opens();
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
    StreamServer server;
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

void StreamFaultsTest::orders_while_a_stream_opens_data() {
    QTest::addColumn<QString>("first_path"); // what station 0 streams
    QTest::addColumn<QString>("order");      // given at once, before the stream can open
    QTest::addColumn<int>("source");         // the station the media player ends on, -1 none
    QTest::addColumn<QMediaPlayer::PlaybackState>("state");
    QTest::newRow("next after a good stream") << "/tone.mp3"
                                              << "next" << 1 << QMediaPlayer::PlayingState;
    QTest::newRow("next after one that never answers") << "/hang"
                                                       << "next" << 1 << QMediaPlayer::PlayingState;
    QTest::newRow("next after a missing one") << "/404"
                                              << "next" << 1 << QMediaPlayer::PlayingState;
    QTest::newRow("pause") << "/tone.mp3"
                           << "pause" << 0 << QMediaPlayer::PausedState;
    QTest::newRow("stop") << "/tone.mp3"
                          << "stop" << -1 << QMediaPlayer::StoppedState;
}

// An order that comes while the media player is still opening the last stream waits until that
// stream has opened or failed (or, for one that never answers, a little while); the page is
// told at once, and the player ends where the orders lead.
void StreamFaultsTest::orders_while_a_stream_opens() {
    QFETCH(QString, first_path);
    QFETCH(QString, order);
    QFETCH(int, source);
    QFETCH(QMediaPlayer::PlaybackState, state);
    StreamServer server;
    WorkDir dir;
    const QList<QUrl> urls = {server.url(first_path), server.url(QStringLiteral("/ikinci.mp3"))};
    dir.write(QStringLiteral("stations.json"),
              QStringLiteral(R"([{"name": "Bir", "url": "%1"}, {"name": "İki", "url": "%2"}])")
                  .arg(urls[0].toString(), urls[1].toString())
                  .toUtf8());
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& player = fixture.player();

    fixture.calls().clear();
    player.handle_web_command(QStringLiteral("play_station"), QStringLiteral("0"));
    player.handle_web_command(order, {});
    const QStringList told = fixture.calls().names();
    QCOMPARE(told.first(2), QStringList({"setStationInfo", "setPlayState"}));
    QCOMPARE(told.size() > 2, true);
    // Held: the media player has not been stopped while it opens the first stream.
    QCOMPARE(player.media.player().source(), urls[0]);

    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(player.media.player().source(),
                                     source < 0 ? QUrl() : urls[source], 20000);
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(player.media.player().playbackState(), state, 20000);
    if (order == u"next")
        NUVELTA_TRY_VERIFY_WITH_TIMEOUT(server.requests().contains(QStringLiteral("/ikinci.mp3")),
                                        20000);
    // And the page still answers.
    QVERIFY(fixture.eval(QStringLiteral("true")).toBool());
}

NUVELTA_TEST_MAIN(StreamFaultsTest)
#include "tst_stream_faults.moc"
