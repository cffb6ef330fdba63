/*
 * Checks how the player window is built and what it does before its page has loaded. Each test
 * creates a WorkDir first. It then builds a RadioPlayer directly with an unreachable banner
 * origin, or builds one through PlayerFixture. construction_state reads members straight after the
 * constructor, before any event is processed. commands_before_the_load sends one web command
 * before the first load finishes. resource_path sets the bundle variable and the working
 * directory, then compares the path it resolves with the expected one.
 */
#include "app/resource_path.h"
#include "app/title_bar.h"
#include "bridge/custom_web_page.h"
#include "support/harness.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QDir>
#include <QLayout>
#include <QWebEngineView>

using namespace nuvelta::test;

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void window();
    void construction_state();
    void commands_before_the_load_data();
    void commands_before_the_load();
    void resource_path_data();
    void resource_path();
};

void MainWindowTest::window() {
    WorkDir dir;
    PlayerFixture fixture;
    RadioPlayer& player = fixture.player();

    QCOMPARE(player.windowTitle(), QStringLiteral("Nuvelta - Profesyonel"));
    QCOMPARE(player.size(), QSize(380, 640));
    QCOMPARE(player.minimumSize(), QSize(340, 550));
    QCOMPARE(player.windowType(), Qt::Window);
    // Masking out the window-type bits leaves only the hint flags, so this also proves that no
    // hint besides FramelessWindowHint is set.
    QCOMPARE(player.windowFlags() & ~Qt::WindowType_Mask, Qt::FramelessWindowHint);
    QCOMPARE(player.styleSheet(), QStringLiteral("background-color: #0b0f13;"));

    // A size below the minimum is clamped to it: 100x100 becomes 340x550.
    player.resize(100, 100);
    QCOMPARE(player.size(), QSize(340, 550));
}

void MainWindowTest::construction_state() {
    WorkDir dir;
    RadioPlayer player(PlayerFixture::unreachable_banner());

    // 11 is the size of the built-in list, which serves because the WorkDir holds no
    // stations.json.
    QCOMPARE(player.stations.size(), std::size_t(11));
    QCOMPARE(player.current_station_idx, -1);
    QCOMPARE(player.play_time, 0);
    QCOMPARE(player._is_muted, false);
    // The cached volume is on a 0 to 100 scale: 75 becomes the 0.75 that the media wrapper reports
    // before any player exists.
    QCOMPARE(player._cached_vol, 75);
    // The media player comes once the page has drawn the list; its volume is known before.
    QVERIFY(!player.media.exists());
    QCOMPARE(player.media.volume(), 0.75f);
    QCOMPARE(player.timer.isActive(), false);
    QCOMPARE(player.timer.isSingleShot(), false);
    QVERIFY(!player.isVisible());

    // Title bar above the view, nothing between them.
    QLayout* layout = player.centralWidget()->layout();
    QCOMPARE(layout->contentsMargins(), QMargins());
    QCOMPARE(layout->spacing(), 0);
    QCOMPARE(layout->count(), 2);
    // Order matters: the title bar is item 0, above the browser at item 1.
    QCOMPARE(layout->itemAt(0)->widget(), player.title_bar);
    QCOMPARE(layout->itemAt(1)->widget(), player.browser);

    QCOMPARE(player.browser->page(), player.web_page);
    // The page has the window as its Qt parent, so it is deleted together with the window.
    QCOMPARE(player.web_page->parent(), &player);
    QCOMPARE(player.browser->contextMenuPolicy(), Qt::NoContextMenu);
    // The page is looked up in the working directory, as resource_path does when no bundle
    // variable is set.
    QCOMPARE(player.browser->url(), QUrl::fromLocalFile(QDir::current().filePath("ui.html")));
}

void MainWindowTest::commands_before_the_load_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<float>("volume");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<bool>("playing");
    // Only "volume" changes the level (40 becomes 0.4). Only "mute" sets muted. Only
    // "play_station" with index 0 gives the player a source. The rest keep the 0.75 default.
    QTest::newRow("volume") << "volume"
                            << "40" << 0.4f << false << false;
    QTest::newRow("mute") << "mute"
                          << "" << 0.75f << true << false;
    QTest::newRow("play") << "play_station"
                          << "0" << 0.75f << false << true;
    QTest::newRow("stop") << "stop"
                          << "" << 0.75f << false << false;
}

// A command that arrives before the first load has finished (the desktop's controls can send
// one then) has the media player made and acts on it as on any other.
void MainWindowTest::commands_before_the_load() {
    QFETCH(QString, command);
    QFETCH(QString, argument);
    QFETCH(float, volume);
    QFETCH(bool, muted);
    QFETCH(bool, playing);
    WorkDir dir;
    RadioPlayer player(PlayerFixture::unreachable_banner());
    QVERIFY(!player.media.exists());

    // The command is handled while media does not exist, so handling it must create the player and
    // attach the output.
    player.handle_web_command(command, argument);
    QVERIFY(player.media.exists());
    QCOMPARE(player.media.player().audioOutput(), &player.media.output());
    QCOMPARE(player.media.output().volume(), volume);
    QCOMPARE(player.media.output().isMuted(), muted);
    // The expected source is the "url" field of station 0, read from the JSON object. The wait
    // that follows gives the load up to 3 s to leave LoadingMedia before the player goes out of
    // scope, and its result is not checked.
    QCOMPARE(player.media.player().source(),
             playing ? QUrl(QString::fromStdString(player.stations[0]["url"].get<std::string>()))
                     : QUrl());
    (void)wait_until(
        [&] { return player.media.player().mediaStatus() != QMediaPlayer::LoadingMedia; }, 3000);
}

void MainWindowTest::resource_path_data() {
    QTest::addColumn<QByteArray>("bundle"); // the launcher's variable; empty: not set
    QTest::addColumn<QString>("expected");  // relative to the test's directory
    // A null array means the variable is unset. An empty but set value falls back to the working
    // directory, just like unset.
    QTest::newRow("outside the bundle") << QByteArray() << "work/ui.html";
    QTest::newRow("variable set but empty") << QByteArray("") << "work/ui.html";
    QTest::newRow("inside the bundle") << QByteArray("bundle") << "bundle/ui.html";
    // From work/, "../bundle" names the sibling bundle directory. The trailing slash in the next
    // row disappears once the path is cleaned.
    QTest::newRow("bundle named by a relative path") << QByteArray("../bundle") << "bundle/ui.html";
    QTest::newRow("bundle with a trailing slash") << QByteArray("bundle/") << "bundle/ui.html";
}

void MainWindowTest::resource_path() {
    QFETCH(QByteArray, bundle);
    QFETCH(QString, expected);
    WorkDir dir;
    // Both work/bundle and a sibling bundle exist, so the expected path tells which base a name
    // was resolved against, not merely whether a directory exists.
    QVERIFY(QDir(dir.path()).mkpath("work/bundle"));
    QVERIFY(QDir(dir.path()).mkpath("bundle"));
    QDir::setCurrent(dir.path(QStringLiteral("work")));

    if (bundle.isNull()) {
        qunsetenv(nuvelta::BUNDLE_DIR_VARIABLE);
    } else {
        // Relative names are taken from the working directory, as a launcher's would be.
        const QByteArray value = bundle.isEmpty() || bundle.startsWith("..")
                                     ? bundle
                                     : dir.path().toUtf8() + "/" + bundle;
        // Empty values and values starting with ".." are passed as given. Any other value becomes
        // absolute under the test directory, for example "bundle/" becomes <dir>/bundle/.
        qputenv(nuvelta::BUNDLE_DIR_VARIABLE, value);
    }
    const QString path = ::resource_path(QStringLiteral("ui.html"));
    // The variable is unset before any comparison, because a failing QCOMPARE returns at once and
    // would otherwise leave it set for the next row.
    qunsetenv(nuvelta::BUNDLE_DIR_VARIABLE);

    // Both sides are cleaned, so "bundle/" + "/ui.html" must come back without a double slash.
    QCOMPARE(path, QDir::cleanPath(dir.path() + "/" + expected));
    QVERIFY(QDir::isAbsolutePath(path));
    // Decided afresh on each call: with the variable gone, the working directory serves.
    QCOMPARE(::resource_path(QStringLiteral("ui.html")),
             QDir::cleanPath(dir.path() + "/work/ui.html"));
}

NUVELTA_TEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
