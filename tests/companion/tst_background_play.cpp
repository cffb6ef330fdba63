// Playing on with the window closed: the built program as a user runs it (its window, its sound
// at the sink, its processes), and the page made anew when the window shows again.

#include "app/radio_player.h"
#include "app/title_bar.h"
#include "bridge/custom_web_page.h"
#include "companion/background_play.h"
#include "companion/companion.h"
#include "companion/settings.h"
#include "desktop/mpris_service.h"
#include "outside_player.h"
#include "playback/playback_rules.h"
#include "support/harness.h"
#include "support/https_server.h"
#include "support/process_memory.h"
#include "support/sound_sink.h"
#include "support/stream_server.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QWebEngineView>

#include <unistd.h>

using namespace nuvelta::test;

namespace {

// Bus name that name_owned checks and call_mpris addresses.
const QString SERVICE = QStringLiteral("org.mpris.MediaPlayer2.nuvelta");
// The page is expected to show this station name in the capitals of CAPTION.
const QString STATION = QStringLiteral("Deniz Fm");
const QString CAPTION = QStringLiteral("DENIZ FM");

// One-station list pointing at the given stream; the name is inserted into the JSON as is, so
// STATION must contain no characters that need escaping.
QByteArray stations_for(const QUrl& stream) {
    return QStringLiteral(R"([{"name":"%1","url":"%2","genre":"Pop","favorite":false}])")
        .arg(STATION, stream.toString())
        .toUtf8();
}

// The web engine's renderers among the processes below `root`.
int renderers_below(pid_t root) {
    // Reads each descendant's /proc command line; a process that has already exited cannot be
    // opened and is simply not counted.
    int found = 0;
    for (const pid_t pid : descendants_of(root)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--type=renderer"))
            ++found;
    }
    return found;
}

// A call of the media controls ("Raise", "Player.Play"), from the desktop's own client, answered
// while this process's event loop runs (the player under test may be this process).
bool call_mpris(const QString& method) {
    // The wait polls instead of blocking, and succeeds only if gdbus exits normally with code 0
    // within 30 s.
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                 SERVICE, QStringLiteral("--object-path"),
                 QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("--method"),
                 QStringLiteral("org.mpris.MediaPlayer2.") + method});
    return wait_until([&] { return gdbus.state() == QProcess::NotRunning; }, 30000) &&
           gdbus.exitStatus() == QProcess::NormalExit && gdbus.exitCode() == 0;
}

bool name_owned() {
    // Asks the session bus daemon whether any connection currently owns SERVICE; value() waits for
    // that reply.
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(SERVICE).value();
}

bool window_on_screen() {
    const CommandResult found =
        run_command(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), QStringLiteral("^Nuvelta - Profesyonel$")},
                    {}, 10000);
    // xdotool prints one window id per match, so any non-blank output means a visible window with
    // that exact title exists.
    return found.ok() && !found.output.trimmed().isEmpty();
}

// The choice as the user left it, for the program started next.
void keep_playing_on_close(bool on) {
    // Stored in the user settings, so the choice outlives this process and is read by the program
    // started next.
    UserSettings().set_keep_playing_on_close(on);
}

// True only when the page shows both the station caption and the state text of the playing rows.
const QString PAGE_SHOWS_STATION =
    QStringLiteral("document.getElementById('station').textContent === '%1' && "
                   "document.getElementById('state').textContent === 'Çalıyor'")
        .arg(CAPTION);

// Answers the directory's search with three stations, and its click endpoint as it does.
class DirectoryServer {
public:
    // Queues one answer per incoming request, picked by its path: the click endpoint gets
    // {"ok":true} and every other path gets the two-station ANSWER.
    DirectoryServer() {
        QObject::connect(&server, &LoopbackServer::request_received, &server, [this](int index) {
            if (server.requests().at(index).url().path().startsWith(u"/json/url/"))
                server.enqueue(Response::ok(R"({"ok":true})", "application/json"));
            else
                server.enqueue(Response::ok(ANSWER, "application/json"));
        });
    }
    [[nodiscard]] DirectoryEndpoints endpoints() const { return {{server.origin()}, 15000}; }
    // Counts only exact search requests; the view test uses this to prove results are not fetched
    // again.
    [[nodiscard]] qsizetype searches() const {
        qsizetype found = 0;
        for (const RecordedRequest& request : server.requests())
            found += request.url().path() == u"/json/stations/search" ? 1 : 0;
        return found;
    }

    LoopbackServer server;

private:
    // Two stations whose stream addresses point at loopback port 9; their names are the ones
    // RESULT_NAMES is expected to join.
    static constexpr const char* ANSWER =
        R"([{"stationuuid":"9617a958-0601-11e8-ae97-52543be04c81","name":"Kral Pop",)"
        R"("url":"http://127.0.0.1:9/a","url_resolved":"http://127.0.0.1:9/a","tags":"pop",)"
        R"("countrycode":"TR","codec":"MP3","bitrate":128,"lastcheckok":1},)"
        R"({"stationuuid":"96202f73-0601-11e8-ae97-52543be04c81","name":"Radyo Türkü",)"
        R"("url":"http://127.0.0.1:9/b","url_resolved":"http://127.0.0.1:9/b","tags":"türkü",)"
        R"("countrycode":"TR","codec":"MP3","bitrate":128,"lastcheckok":1}])";
};

// `tab` is an element id without '#'; the script is true while that tab is marked selected.
QString selected(const QString& tab) {
    return QStringLiteral("document.querySelector('#%1[aria-selected=\"true\"]') !== null")
        .arg(tab);
}

// Result names in document order, joined with '|', so the order of results is checked too.
const QString RESULT_NAMES =
    QStringLiteral("Array.from(document.querySelectorAll('#dir-results .dir-name'))"
                   ".map((e) => e.textContent).join('|')");

} // namespace

class BackgroundPlayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void close_plays_on_data();
    void close_plays_on();
    void close_ends_program_by_default();
    void page_comes_back_in_its_state_data();
    void page_comes_back_in_its_state();
    void page_comes_back_in_its_view_data();
    void page_comes_back_in_its_view();
};

void BackgroundPlayTest::initTestCase() {
    trust_test_authority();
}

// Resets the stored choice after every test, so a failing test cannot leave the next program run
// playing on after close.
void BackgroundPlayTest::cleanup() {
    keep_playing_on_close(false);
}

void BackgroundPlayTest::close_plays_on_data() {
    // How the window is brought back, if it is before Quit.
    QTest::addColumn<QString>("back");
    QTest::newRow("second start, then Quit") << "second start";
    QTest::newRow("media controls' Raise, then Quit") << "Raise";
    QTest::newRow("Quit while hidden") << "";
}

void BackgroundPlayTest::close_plays_on() {
    QFETCH(QString, back);
    keep_playing_on_close(true);
    StreamServer server;
    WorkDir dir;
    dir.write(QStringLiteral("stations.json"), stations_for(server.url()));
    // Starts from the user's environment and adds the bundle directory, so the program finds its
    // page.
    QProcessEnvironment environment = user_environment();
    environment.insert(QStringLiteral("NUVELTA_BUNDLE_DIR"), page_dir());
    OutsidePlayer player(QStringLiteral(NUVELTA_PROGRAM), dir.path(), environment);
    QVERIFY(player.wait_window());
    QVERIFY(
        player.wait_for(QStringLiteral("document.querySelectorAll('[data-idx]').length === 1")));
    // Play is only sent once the program owns its bus name, otherwise gdbus would fail to reach
    // it.
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(name_owned(), 30000);
    QVERIFY(call_mpris(QStringLiteral("Player.Play")));
    QVERIFY(present(wait_present("playing, the window open")));
    QVERIFY(player.wait_for(PAGE_SHOWS_STATION));

    QVERIFY(player.click_close());
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(!window_on_screen(), 30000);
    // The page is let go: no page in the engine, no renderer process.
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(player.page_url().isEmpty(), 30000);
    // The test cannot see into the other process, so the renderers are counted among its child
    // processes.
    const auto pid = pid_t(player.process_id());
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(renderers_below(pid) == 0, 30000);
    QVERIFY(player.running());
    QVERIFY(present(wait_present("playing, the window closed")));

    if (back == u"second start") {
        // Started as a user starts it again; this event loop keeps serving the stream meanwhile.
        QProcess second;
        second.setProcessEnvironment(environment);
        second.setWorkingDirectory(dir.path());
        second.start(QStringLiteral(NUVELTA_PROGRAM), {});
        // The second start must end by itself with code 0 within 60 s; the first instance's window
        // is then expected to appear.
        QVERIFY(wait_until([&] { return second.state() == QProcess::NotRunning; }, 60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.exitCode() == 0, second.readAllStandardError().constData());
    } else if (back == u"Raise") {
        QVERIFY(call_mpris(QStringLiteral("Raise")));
    }
    // The empty row skips bringing the window back and sends Quit to the hidden program.
    if (!back.isEmpty()) {
        QVERIFY(player.wait_window());
        // Drawn anew in the state it plays in, the sound never gone.
        QVERIFY(player.wait_for(PAGE_SHOWS_STATION));
        QVERIFY(present(wait_present("playing, the window back")));
    }

    // Quit must end the program normally with exit code 0, whether its window is shown or hidden.
    QVERIFY(call_mpris(QStringLiteral("Quit")));
    QVERIFY(player.wait_finished(60000));
    QVERIFY(player.exited_normally());
    QCOMPARE(player.exit_code(), 0);
}

void BackgroundPlayTest::close_ends_program_by_default() {
    // Set explicitly so this test holds even if the stored choice was left on.
    keep_playing_on_close(false);
    StreamServer server;
    WorkDir dir;
    dir.write(QStringLiteral("stations.json"), stations_for(server.url()));
    QProcessEnvironment environment = user_environment();
    environment.insert(QStringLiteral("NUVELTA_BUNDLE_DIR"), page_dir());
    OutsidePlayer player(QStringLiteral(NUVELTA_PROGRAM), dir.path(), environment);
    QVERIFY(player.wait_window());
    QVERIFY(
        player.wait_for(QStringLiteral("document.querySelectorAll('[data-idx]').length === 1")));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(name_owned(), 30000);
    QVERIFY(call_mpris(QStringLiteral("Player.Play")));
    QVERIFY(present(wait_present("playing, the window open")));

    QVERIFY(player.click_close());
    QVERIFY(player.wait_finished(60000));
    QVERIFY(player.exited_normally());
    QCOMPARE(player.exit_code(), 0);
    // Closing the window with the default choice ends the process and its sound at the sink.
    QVERIFY(silent(wait_silent("the program ended")));
}

void BackgroundPlayTest::page_comes_back_in_its_state_data() {
    // What the user did before ✕, with the page's own operations; what the page shows after.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<bool>("row_marked");
    // Columns: steps taken, then expected station text, state text, mute button state, and whether
    // the row is marked current.
    QTest::newRow("playing") << QStringList{"play"} << CAPTION << "Çalıyor" << false << true;
    QTest::newRow("paused") << QStringList{"play", "pause"} << CAPTION << "Duraklatıldı" << false
                            << true;
    QTest::newRow("playing, muted")
        << QStringList{"play", "mute"} << CAPTION << "Çalıyor" << true << true;
    QTest::newRow("stopped") << QStringList{"play", "stop"} << nuvelta::IDLE_STATION_TEXT.toString()
                             << "Durduruldu" << false << false;
    QTest::newRow("never played") << QStringList{} << "RADYO SEÇİN"
                                  << "Hazır" << false << false;
}

void BackgroundPlayTest::page_comes_back_in_its_state() {
    QFETCH(QStringList, steps);
    QFETCH(QString, station);
    QFETCH(QString, state);
    QFETCH(bool, muted);
    QFETCH(bool, row_marked);
    keep_playing_on_close(true);
    StreamServer server;
    WorkDir dir;
    dir.write(QStringLiteral("stations.json"), stations_for(server.url()));
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& window = fixture.player();
    // Both sides are checked: the player's own service reports registration, and the bus daemon
    // reports the name as owned.
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(window.mpris->registered() && name_owned(), 30000);
    // Steps call the player's methods directly, in the order given; an unknown step is ignored.
    for (const QString& step : steps) {
        if (step == u"play")
            window.play_station(0);
        else if (step == u"pause")
            window.pause_radio();
        else if (step == u"mute")
            window.toggle_mute();
        else if (step == u"stop")
            window.stop_radio();
    }
    // Heard before ✕, where there is anything to hear.
    if (window.playback().state().play == nuvelta::PlayState::Playing && !muted)
        QVERIFY(present(wait_present("playing, the window open")));

    // QPointer turns null when its object is deleted, which lets the wait below see the old view
    // and page go.
    const QPointer<QWebEngineView> old_view = window.browser;
    const QPointer<QWebEnginePage> old_page = window.browser->page();
    QTest::mouseClick(window.title_bar->btn_close, Qt::LeftButton);
    QVERIFY(!window.isVisible());
    // Hiding alone is not enough; the background-play state must have been entered.
    QVERIFY(window.companion->background_play->in_background());
    // Until it goes, the view let go keeps its own page: a look at it makes no other.
    if (old_view)
        QCOMPARE(old_view->page(), old_page.data());
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(old_view.isNull() && old_page.isNull(), 30000);
    // Renderers are looked for below this test process, since here the player runs in-process.
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(renderers_below(::getpid()) == 0, 30000);
    QVERIFY(window.browser == nullptr);
    // The clock's calls find no page and are dropped.
    spin(1500);
    // Taken after the spin, so it holds the clock value the page should show once it is rebuilt.
    const QString elapsed = nuvelta::elapsed_text(window.playback().state().elapsed);

    QVERIFY(call_mpris(QStringLiteral("Raise")));
    QVERIFY(window.isVisible());
    QVERIFY(window.browser != nullptr);
    // The new view must show the player's current web_page, not some other page.
    QCOMPARE(window.browser->page(), window.web_page);
    // The `|| {}` keeps the script from throwing while the new page has not yet built the element.
    QVERIFY(fixture.wait_for(
        QStringLiteral("(document.getElementById('state') || {}).textContent === '%1'").arg(state),
        30000));
    QCOMPARE(fixture.eval(QStringLiteral("document.getElementById('station').textContent")),
             QVariant(station));
    QCOMPARE(fixture.eval(
                 QStringLiteral("document.getElementById('mute').getAttribute('aria-pressed')")),
             QVariant(muted ? QStringLiteral("true") : QStringLiteral("false")));
    // The level to come back to after a mute is the one the user had.
    QCOMPARE(fixture.eval(QStringLiteral("document.getElementById('volume-value').textContent")),
             QVariant(muted ? QStringLiteral("Sessiz") : QStringLiteral("%75")));
    QCOMPARE(
        fixture.eval(QStringLiteral("document.querySelectorAll('.row.current').length")).toInt(),
        row_marked ? 1 : 0);
    // A clock that stands shows where it stood.
    if (window.playback().state().play != nuvelta::PlayState::Playing)
        QCOMPARE(fixture.eval(QStringLiteral("document.getElementById('time').textContent")),
                 QVariant(elapsed));
    QCOMPARE(fixture.eval(QStringLiteral("document.querySelectorAll('[data-idx]').length")).toInt(),
             1);
    // The page made anew commands the player as the first did: a step up goes from the level the
    // user had, muted or not, and ends a mute.
    fixture.key(Qt::Key_Plus);
    NUVELTA_TRY_COMPARE(window.playback().state().volume, std::int64_t{80});
    QVERIFY(!window.playback().state().muted);
}

void BackgroundPlayTest::page_comes_back_in_its_view_data() {
    // The tabs pressed after Keşfet's first results, before ✕; the tab open after.
    QTest::addColumn<QStringList>("presses");
    QTest::addColumn<QString>("open_tab");
    QTest::newRow("Keşfet") << QStringList{} << "tab-discover";
    QTest::newRow("Radyolarım after Keşfet") << QStringList{"#tab-list"} << "tab-list";
    QTest::newRow("Son çalınanlar after Keşfet") << QStringList{"#tab-history"} << "tab-history";
    QTest::newRow("back to Keşfet") << QStringList{"#tab-list", "#tab-discover"} << "tab-discover";
}

void BackgroundPlayTest::page_comes_back_in_its_view() {
    QFETCH(QStringList, presses);
    QFETCH(QString, open_tab);
    keep_playing_on_close(true);
    WorkDir dir;
    DirectoryServer directory;
    // Banner downloads go to an unreachable address, and directory requests go to the local
    // server.
    PlayerFixture fixture(page_dir(), PlayerFixture::unreachable_banner(), directory.endpoints());
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& window = fixture.player();
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(window.mpris->registered() && name_owned(), 30000);
    QVERIFY(fixture.click(QStringLiteral("#tab-discover")));
    // The first visit to the discover tab triggers the single search; the wait ensures its two
    // results are drawn.
    QVERIFY(fixture.wait_for(RESULT_NAMES + QStringLiteral(" === 'Kral Pop|Radyo Türkü'"), 20000));
    for (const QString& press : presses) {
        QVERIFY(fixture.click(press));
        // mid(1) drops the leading '#', turning the selector into the id that selected() expects.
        QVERIFY(fixture.wait_for(selected(press.mid(1))));
    }
    // The press's command reaches the program after the page has changed its tab.
    const nuvelta::PageView noted = open_tab == u"tab-list"      ? nuvelta::PageView::List
                                    : open_tab == u"tab-history" ? nuvelta::PageView::History
                                                                 : nuvelta::PageView::Discover;
    // Checked before closing, so the view the player remembers is the one left open.
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(window.companion->background_play->noted_view() == noted,
                                    30000);
    // Exactly one search so far, the baseline for the checks after the page is rebuilt.
    QCOMPARE(directory.searches(), qsizetype(1));

    QTest::mouseClick(window.title_bar->btn_close, Qt::LeftButton);
    QVERIFY(window.companion->background_play->in_background());
    // The old page is gone only once its renderer process has ended.
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(renderers_below(::getpid()) == 0, 60000);
    QVERIFY(call_mpris(QStringLiteral("Raise")));
    QVERIFY(window.browser != nullptr);

    // The tab that was open, with the results it had, none asked for again.
    QVERIFY(fixture.wait_for(selected(open_tab), 30000));
    // The discover section is hidden exactly when another tab was open.
    QCOMPARE(fixture.eval(QStringLiteral("document.getElementById('discover').hidden")),
             QVariant(open_tab != u"tab-discover"));
    QCOMPARE(fixture.eval(RESULT_NAMES), QVariant(QStringLiteral("Kral Pop|Radyo Türkü")));
    QVERIFY(fixture.click(QStringLiteral("#tab-discover")));
    QVERIFY(fixture.wait_for(selected(QStringLiteral("tab-discover"))));
    // One second is given for any new search to be sent; the count must still be one, so the kept
    // results were shown without asking again.
    spin(1000);
    QCOMPARE(directory.searches(), qsizetype(1));
    QCOMPARE(fixture.eval(RESULT_NAMES), QVariant(QStringLiteral("Kral Pop|Radyo Türkü")));
}

NUVELTA_TEST_MAIN(BackgroundPlayTest)
#include "tst_background_play.moc"
