/*
 * Drives the player's volume and mute handling end to end. Each row feeds steps to
 * RadioPlayer::handle_web_command or reloads the page. It then checks every updateVolumeUI call
 * the fixture recorded, the media output's volume and mute, the player's _is_muted and
 * _cached_vol, and the number the page finally shows. A second test works the page's own volume
 * control by keyboard and checks that the volume reaches the player with no call going back to the
 * page.
 */
#include "support/harness.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QWebEngineView>

using namespace nuvelta::test;

class VolumeTest : public QObject {
    Q_OBJECT

private slots:
    void volume_and_mute_data();
    void volume_and_mute();
    void page_volume_control_sets_volume();
};

// The rows encode the expected rules. Mute shows 0 and unmute shows the cached number again (40,
// 150 or -20). A volume while muted ends the mute unless it is 0. Out-of-range values clamp on the
// output (150 to 1.0, -20 to 0.0) but stay cached. A volume command alone triggers no
// updateVolumeUI.
void VolumeTest::volume_and_mute_data() {
    // Steps are "command/argument" as the page bridge hands them over, or "reload" for a reload
    // of the page, after which its page-ready sequence reads the volume out.
    QTest::addColumn<QStringList>("steps");
    // Every updateVolumeUI of the run, the first page load's read-out included.
    QTest::addColumn<QList<qint64>>("shown");
    QTest::addColumn<float>("volume");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<qint64>("cached");

    using L = QList<qint64>;
    QTest::newRow("start") << QStringList{} << L{75} << 0.75f << false << qint64(75);
    QTest::newRow("75 0 75") << QStringList{"mute", "mute"} << L{75, 0, 75} << 0.75f << false
                             << qint64(75);
    QTest::newRow("40") << QStringList{"volume/40"} << L{75} << 0.4f << false << qint64(40);
    QTest::newRow("40, mute twice")
        << QStringList{"volume/40", "mute", "mute"} << L{75, 0, 40} << 0.4f << false << qint64(40);
    QTest::newRow("muted then 30")
        << QStringList{"mute", "volume/30"} << L{75, 0} << 0.3f << false << qint64(30);
    QTest::newRow("muted then 30, mute")
        << QStringList{"mute", "volume/30", "mute"} << L{75, 0, 0} << 0.3f << true << qint64(30);
    QTest::newRow("muted then 0") << QStringList{"mute", "volume/0"} << L{75, 0} << 0.0f << true
                                  << qint64(0);
    QTest::newRow("muted then 0, mute")
        << QStringList{"mute", "volume/0", "mute"} << L{75, 0, 0} << 0.0f << false << qint64(0);
    QTest::newRow("150") << QStringList{"volume/150"} << L{75} << 1.0f << false << qint64(150);
    QTest::newRow("150, mute twice") << QStringList{"volume/150", "mute", "mute"} << L{75, 0, 150}
                                     << 1.0f << false << qint64(150);
    // After a reload the page is given the output's level, not the cached number, so 150 reads
    // back as 100 while 150 stays cached.
    QTest::newRow("150, reload") << QStringList{"volume/150", "reload"} << L{75, 100} << 1.0f
                                 << false << qint64(150);
    QTest::newRow("-20") << QStringList{"volume/-20"} << L{75} << 0.0f << false << qint64(-20);
    QTest::newRow("muted then -20")
        << QStringList{"mute", "volume/-20"} << L{75, 0} << 0.0f << true << qint64(-20);
    QTest::newRow("muted then -20, mute") << QStringList{"mute", "volume/-20", "mute"}
                                          << L{75, 0, -20} << 0.0f << false << qint64(-20);
    // An argument that does not parse changes nothing: volume and cache stay at 75, and an earlier
    // mute stays on.
    for (const char* bad : {"abc", "40.5", "", "40/", "4 0"}) {
        QTest::addRow("bad '%s'", bad) << QStringList{QStringLiteral("volume/") + bad} << L{75}
                                       << 0.75f << false << qint64(75);
        QTest::addRow("muted, bad '%s'", bad)
            << QStringList{"mute", QStringLiteral("volume/") + bad} << L{75, 0} << 0.75f << true
            << qint64(75);
    }
    QTest::newRow("+40") << QStringList{"volume/+40"} << L{75} << 0.4f << false << qint64(40);
    // A reload reads out 75 even while muted and leaves the mute on; the mute that follows then
    // unmutes and shows 75 again.
    QTest::newRow("reload while muted")
        << QStringList{"mute", "reload"} << L{75, 0, 75} << 0.75f << true << qint64(75);
    QTest::newRow("reload while muted, mute") << QStringList{"mute", "reload", "mute"}
                                              << L{75, 0, 75, 75} << 0.75f << false << qint64(75);
    QTest::newRow("40, reload while muted, mute")
        << QStringList{"volume/40", "mute", "reload", "mute"} << L{75, 0, 40, 40} << 0.4f << false
        << qint64(40);
    // A read-out taken from the output level can lose a point (0.29 shows as 28, 0.01 as 0),
    // whereas unmute hands back the cached whole number, 29.
    QTest::newRow("29 reads back as 28")
        << QStringList{"volume/29", "reload"} << L{75, 28} << 0.29f << false << qint64(29);
    QTest::newRow("29 is given back whole by mute")
        << QStringList{"volume/29", "mute", "mute"} << L{75, 0, 29} << 0.29f << false << qint64(29);
    QTest::newRow("1 reads back as 0")
        << QStringList{"volume/1", "reload"} << L{75, 0} << 0.01f << false << qint64(1);
    QTest::newRow("playback leaves volume and mute")
        << QStringList{"volume/40", "mute", "play", "next", "pause", "stop", "play_station/1"}
        << L{75, 0} << 0.4f << true << qint64(40);
}

void VolumeTest::volume_and_mute() {
    QFETCH(QStringList, steps);
    QFETCH(QList<qint64>, shown);
    QFETCH(float, volume);
    QFETCH(bool, muted);
    QFETCH(qint64, cached);

    WorkDir dir;
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& player = fixture.player();
    for (const QString& step : steps) {
        if (step == u"reload") {
            const int loads = fixture.loads_finished();
            fixture.view().reload();
            // Waits up to 20 s for exactly one more finished load, so the page-ready read-out is
            // recorded before the next step runs.
            NUVELTA_TRY_COMPARE_WITH_TIMEOUT(fixture.loads_finished(), loads + 1, 20000);
            continue;
        }
        // Splits at the first slash only, so "volume/40/" passes "40/"; a step without a slash
        // goes whole with an empty argument, since QString::left with -1 returns the entire
        // string.
        const qsizetype slash = step.indexOf(u'/');
        player.handle_web_command(step.left(slash), slash < 0 ? QString() : step.mid(slash + 1));
    }
    QStringList expected;
    for (qint64 percent : shown)
        expected.append(QStringLiteral("updateVolumeUI(%1);").arg(percent));
    QCOMPARE(fixture.calls().of(u"updateVolumeUI"), expected);
    QCOMPARE(player.media.output().volume(), volume);
    QCOMPARE(player.media.output().isMuted(), muted);
    QCOMPARE(player._is_muted, muted);
    QCOMPARE(player._cached_vol, cached);
    // What the page shows is the last number it was given, as a percentage.
    QVERIFY(fixture.wait_for(
        QStringLiteral("document.getElementById('volume-value').textContent === '%%1'")
            .arg(shown.last())));
}

// Keys on the page's own volume control: each step sends `volume` and only that.
void VolumeTest::page_volume_control_sets_volume() {
    WorkDir dir;
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& player = fixture.player();
    // The trailing true gives the evaluated script a value toBool can check, and the focus sends
    // the key presses to the volume element.
    QVERIFY(fixture.eval("document.getElementById('volume').focus(); true").toBool());
    // Clearing here leaves only calls caused by the key presses for the final check.
    fixture.calls().clear();
    fixture.key(Qt::Key_End);
    NUVELTA_TRY_COMPARE(player._cached_vol, 100);
    // Six PageDown presses from 100 land on 40, so each press lowers the value by 10.
    for (int i = 0; i < 6; ++i)
        fixture.key(Qt::Key_PageDown);
    NUVELTA_TRY_COMPARE(player._cached_vol, 40);
    QCOMPARE(player.media.output().volume(), 0.4f);
    fixture.key(Qt::Key_Home);
    NUVELTA_TRY_COMPARE(player._cached_vol, 0);
    QCOMPARE(player.media.output().volume(), 0.0f);
    // A volume set from the page itself produces no call back to the page, not even
    // updateVolumeUI.
    QCOMPARE(fixture.calls().all, QStringList());
}

NUVELTA_TEST_MAIN(VolumeTest)
#include "tst_volume.moc"
