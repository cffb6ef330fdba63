// The user's lasting choices and the page's settings panel, and the line over the built-in list.

#include "bridge/page_functions.h"
#include "companion/settings.h"
#include "directory/directory_answer.h"
#include "stations/station_editing.h"
#include "support/harness.h"
#include "support/modal_driver.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QWebEngineView>

#include <memory>

using namespace nuvelta::test;

namespace {

// Where Qt keeps the choices under the test bed's home (no XDG_CONFIG_HOME there).
QString settings_path() {
    // init deletes this file before every test, so each test begins with no stored choices.
    return QDir::home().filePath(QStringLiteral(".config/nuvelta/nuvelta.conf"));
}

// QVERIFY and QCOMPARE here record a failure and return from this helper, which is why it returns
// void.
void write_settings_file(const QByteArray& bytes) {
    // The directory may not exist in a fresh home, since init removes only the file.
    QDir().mkpath(QFileInfo(settings_path()).path());
    QFile file(settings_path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A short write would leave a different file than the test data describes.
    QCOMPARE(file.write(bytes), bytes.size());
}

// The file as another program would read it, not through a QSettings of this process.
QByteArray settings_file() {
    QFile file(settings_path());
    // A missing file reads as empty, which tests use to show that nothing was written.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A user's own list with one station on loopback port 9, where nothing listens. Writing it means
// the built-in list and its note are not in use.
const QByteArray OWN_STATIONS = R"([
    {
        "name": "Benim Radyom",
        "url": "http://127.0.0.1:9/benim",
        "genre": "Genel",
        "favorite": false
    }
])";

// Expressions for wait_for; NOTE_SHOWN is wrapped as "!(...)" when the note must be hidden.
const QString NOTE_SHOWN = QStringLiteral("!document.getElementById('sample-note').hidden");
const QString PANEL_SHOWN = QStringLiteral("!document.getElementById('settings-panel').hidden");

// Evaluates to the aria-checked string, "true" or "false", of the switch with that data-setting.
QString checked_of(const QString& name) {
    return QStringLiteral("document.querySelector('[data-setting=\"%1\"]')"
                          ".getAttribute('aria-checked')")
        .arg(name);
}

// No directory is asked beyond loopback: a port where nothing listens.
DirectoryEndpoints no_directory() {
    // Every directory request goes to a loopback port where nothing listens, so Discover fails
    // locally.
    return {{QUrl(QStringLiteral("https://127.0.0.1:9"))}, 15000};
}

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void choices_survive_a_new_instance_data();
    void choices_survive_a_new_instance();
    void odd_file_reads_as_off_data();
    void odd_file_reads_as_off();
    void switches_change_the_file_data();
    void switches_change_the_file();
    void escape_closes_the_panel_and_focus_returns();
    void odd_setting_commands_change_nothing_data();
    void odd_setting_commands_change_nothing();
    void note_shows_over_the_built_in_list_only_data();
    void note_shows_over_the_built_in_list_only();
    void note_goes_for_good_after_an_edit_data();
    void note_goes_for_good_after_an_edit();
    void note_button_opens_discover();
};

// Runs before each test function and before each data row.
void SettingsTest::init() {
    QFile::remove(settings_path());
}

void SettingsTest::choices_survive_a_new_instance_data() {
    QTest::addColumn<bool>("keep_playing");
    QTest::addColumn<bool>("notify_titles");
    QTest::newRow("both off") << false << false;
    QTest::newRow("keep playing") << true << false;
    QTest::newRow("notify") << false << true;
    QTest::newRow("both on") << true << true;
}

// The first instance lives in its own block so it is gone before the second reads the file; with
// no file, both choices must start off.
void SettingsTest::choices_survive_a_new_instance() {
    QFETCH(bool, keep_playing);
    QFETCH(bool, notify_titles);
    {
        UserSettings fresh;
        QCOMPARE(fresh.keep_playing_on_close(), false);
        QCOMPARE(fresh.notify_titles(), false);
        fresh.set_keep_playing_on_close(keep_playing);
        fresh.set_notify_titles(notify_titles);
    }
    UserSettings again;
    QCOMPARE(again.keep_playing_on_close(), keep_playing);
    QCOMPARE(again.notify_titles(), notify_titles);
    // Turned off again, each reads off in the next instance too.
    again.set_keep_playing_on_close(false);
    again.set_notify_titles(false);
    UserSettings third;
    QCOMPARE(third.keep_playing_on_close(), false);
    QCOMPARE(third.notify_titles(), false);
}

// Only the exact "true" Qt writes reads as on; "yes", numbers, lists, other Qt value types, empty
// values and binary damage all read as off.
void SettingsTest::odd_file_reads_as_off_data() {
    // The file's bytes, and whether each choice then reads as on.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("on");
    QTest::newRow("as Qt writes it")
        << QByteArray("[playback]\nkeep_playing_on_close=true\n\n[notifications]\n"
                      "title_changes=true\n")
        << true;
    QTest::newRow("yes") << QByteArray("[playback]\nkeep_playing_on_close=yes\n\n"
                                       "[notifications]\ntitle_changes=yes\n")
                         << false;
    QTest::newRow("number") << QByteArray("[playback]\nkeep_playing_on_close=2\n\n"
                                          "[notifications]\ntitle_changes=1\n")
                            << false;
    QTest::newRow("list") << QByteArray("[playback]\nkeep_playing_on_close=true, true\n\n"
                                        "[notifications]\ntitle_changes=\"true\", x\n")
                          << false;
    QTest::newRow("other types of Qt's")
        << QByteArray("[playback]\nkeep_playing_on_close=@Invalid()\n\n"
                      "[notifications]\ntitle_changes=@Rect(1 2 3 4)\n")
        << false;
    QTest::newRow("empty") << QByteArray("[playback]\nkeep_playing_on_close=\n\n"
                                         "[notifications]\ntitle_changes=\n")
                           << false;
    // The length is given explicitly so the embedded NUL bytes stay in the data instead of ending
    // the string at the first one.
    QTest::newRow("binary damage")
        << QByteArray("\xff\xfe\0[playback\x01\nkeep_pla\0=\xc3", 19) << false;
}

// The same bytes are used for both keys, so one flag checks both choices.
void SettingsTest::odd_file_reads_as_off() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, on);
    write_settings_file(bytes);
    UserSettings settings;
    QCOMPARE(settings.keep_playing_on_close(), on);
    QCOMPARE(settings.notify_titles(), on);
}

// press 0 means mouse clicks; any other value is the key that both opens the panel and flips the
// switch.
void SettingsTest::switches_change_the_file_data() {
    // The switch, the key it writes in the file, and how it is pressed.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("press");
    const QByteArray keep = "keep_playing_on_close=";
    const QByteArray notify = "title_changes=";
    QTest::newRow("keep playing, click") << "keep_playing" << keep << 0;
    QTest::newRow("keep playing, Space") << "keep_playing" << keep << int(Qt::Key_Space);
    QTest::newRow("notify, click") << "notify_titles" << notify << 0;
    QTest::newRow("notify, Enter") << "notify_titles" << notify << int(Qt::Key_Return);
}

void SettingsTest::switches_change_the_file() {
    QFETCH(QString, name);
    QFETCH(QByteArray, line);
    QFETCH(int, press);
    // The switch not under test must stay off the whole time.
    const QString other =
        name == u"keep_playing" ? QStringLiteral("notify_titles") : QStringLiteral("keep_playing");
    const QString selector = QStringLiteral("[data-setting=\"%1\"]").arg(name);
    // For keys, focus must be on a switch before pressing, and one Tab moves it from the first
    // switch to the second.
    const auto press_switch = [&](PlayerFixture& fixture) {
        if (press == 0)
            return fixture.click(selector);
        // The panel opened by keyboard puts its first switch under focus; Tab goes on to the
        // second.
        if (!fixture.wait_for(QStringLiteral("document.activeElement.matches('.setting')")))
            return false;
        if (!fixture
                 .eval(QStringLiteral("document.activeElement.matches(%1)")
                           .arg(nuvelta::script_string(selector)))
                 .toBool())
            fixture.key(Qt::Key_Tab);
        if (!fixture.wait_for(QStringLiteral("document.activeElement.matches(%1)")
                                  .arg(nuvelta::script_string(selector))))
            return false;
        fixture.key(Qt::Key(press));
        return true;
    };
    // For keys, one Tab from a focused page lands on the gear, and the same key that flips the
    // switch opens the panel.
    const auto open_panel = [&](PlayerFixture& fixture) {
        if (press == 0)
            return fixture.click(QStringLiteral("#settings-toggle")) &&
                   fixture.wait_for(PANEL_SHOWN);
        // The gear is the page's first stop for Tab.
        fixture.key(Qt::Key_Tab);
        if (!fixture.wait_for(QStringLiteral("document.activeElement.id === 'settings-toggle'")))
            return false;
        fixture.key(Qt::Key(press));
        return fixture.wait_for(PANEL_SHOWN);
    };

    WorkDir dir;
    // An own station list, so the built-in list's note is not on the page.
    dir.write(QStringLiteral("stations.json"), OWN_STATIONS);
    {
        PlayerFixture fixture(page_dir(), PlayerFixture::unreachable_banner(), no_directory());
        QVERIFY(fixture.wait_loaded());
        // Window activation and view focus are needed before keys reach the page; waiting for
        // document.hasFocus confirms it.
        fixture.player().activateWindow();
        fixture.view().setFocus();
        QVERIFY(fixture.wait_for(QStringLiteral("document.hasFocus()")));
        // With no file, the switch starts off.
        QCOMPARE(fixture.eval(checked_of(name)).toString(), QStringLiteral("false"));
        QVERIFY(open_panel(fixture));
        QVERIFY(press_switch(fixture));
        // The file says so, the page shows what the program holds, the other stays off.
        NUVELTA_TRY_VERIFY(settings_file().contains(line + "true"));
        // The page shows what the program holds: the switch turns on only once the setting is
        // stored.
        QVERIFY(fixture.wait_for(checked_of(name) + QStringLiteral(" === 'true'")));
        QCOMPARE(fixture.eval(checked_of(other)).toString(), QStringLiteral("false"));
        // Exactly one "=true" in the file shows the other key was not written as on.
        QCOMPARE(settings_file().count("=true"), 1);
    }
    {
        // A new player reads the choice back and tells its page at load.
        PlayerFixture fixture(page_dir(), PlayerFixture::unreachable_banner(), no_directory());
        QVERIFY(fixture.wait_loaded());
        // Read back at load, before any interaction.
        QVERIFY(fixture.wait_for(checked_of(name) + QStringLiteral(" === 'true'")));
        QCOMPARE(fixture.eval(checked_of(other)).toString(), QStringLiteral("false"));
        fixture.player().activateWindow();
        fixture.view().setFocus();
        QVERIFY(fixture.wait_for(QStringLiteral("document.hasFocus()")));
        // Pressed again, it goes off, in the file and in the page.
        QVERIFY(open_panel(fixture));
        QVERIFY(press_switch(fixture));
        // The same key line now holds false.
        NUVELTA_TRY_VERIFY(settings_file().contains(line + "false"));
        QVERIFY(fixture.wait_for(checked_of(name) + QStringLiteral(" === 'false'")));
    }
    // After both players are gone, a fresh reader sees both choices off.
    UserSettings read_back;
    QCOMPARE(read_back.keep_playing_on_close(), false);
    QCOMPARE(read_back.notify_titles(), false);
}

void SettingsTest::escape_closes_the_panel_and_focus_returns() {
    WorkDir dir;
    dir.write(QStringLiteral("stations.json"), OWN_STATIONS);
    // An own station list, as in the switch test.
    PlayerFixture fixture(page_dir(), PlayerFixture::unreachable_banner(), no_directory());
    QVERIFY(fixture.wait_loaded());
    fixture.player().activateWindow();
    fixture.view().setFocus();
    QVERIFY(fixture.wait_for(QStringLiteral("document.hasFocus()")));
    QVERIFY(fixture.click(QStringLiteral("#settings-toggle")));
    QVERIFY(fixture.wait_for(PANEL_SHOWN));
    // aria-expanded tracks the panel: true while it is open, false after Escape.
    QCOMPARE(fixture
                 .eval(QStringLiteral("document.getElementById('settings-toggle')"
                                      ".getAttribute('aria-expanded')"))
                 .toString(),
             QStringLiteral("true"));
    // A dialog: what lies beneath is out of reach while it is open, and the page's shortcuts wait.
    QVERIFY(fixture
                .eval(QStringLiteral("document.getElementById('main').inert && "
                                     "document.getElementById('sponsor').inert"))
                .toBool());
    fixture.key(Qt::Key_M);
    // From the second switch too: Escape anywhere in the panel puts it away.
    fixture.key(Qt::Key_Tab);
    // Escape is pressed from the second switch, not the first.
    QVERIFY(fixture.wait_for(
        QStringLiteral("document.activeElement.dataset.setting === 'notify_titles'")));
    fixture.key(Qt::Key_Escape);
    QVERIFY(fixture.wait_for(QStringLiteral("document.getElementById('settings-panel').hidden")));
    // Closing returns focus to the gear that opened the panel.
    QVERIFY(fixture.wait_for(QStringLiteral("document.activeElement.id === 'settings-toggle'")));
    QCOMPARE(fixture
                 .eval(QStringLiteral("document.getElementById('settings-toggle')"
                                      ".getAttribute('aria-expanded')"))
                 .toString(),
             QStringLiteral("false"));
    // Closing lifts inert from both regions beneath the panel.
    QVERIFY(fixture
                .eval(QStringLiteral("!document.getElementById('main').inert && "
                                     "!document.getElementById('sponsor').inert"))
                .toBool());
    // The mute key pressed while it was open did nothing.
    QCOMPARE(fixture.player()._is_muted, false);
    // Nothing was changed on the way.
    UserSettings settings;
    QCOMPARE(settings.keep_playing_on_close(), false);
    QCOMPARE(settings.notify_titles(), false);
    // Opening and closing the panel writes no file.
    QVERIFY(!QFileInfo::exists(settings_path()));
}

void SettingsTest::odd_setting_commands_change_nothing_data() {
    QTest::addColumn<QString>("argument");
    // Each argument differs from the accepted form "notify_titles/1": an empty or missing part,
    // extra parts, spaces, a leading zero, wrong case, an unknown name, or a value other than 0 or
    // 1. Each becomes a row named after the argument.
    for (const char* argument :
         {"", "keep_playing", "keep_playing/", "keep_playing/2", "keep_playing/true",
          "keep_playing/1/1", "keep_playing/ 1", "keep_playing/01", "KEEP_PLAYING/1",
          "keep_playing_on_close/1", "volume/1", "/1", "notify_titles/-1", "notify_titles/1 "})
        QTest::newRow(argument) << QString::fromLatin1(argument);
}

void SettingsTest::odd_setting_commands_change_nothing() {
    QFETCH(QString, argument);
    WorkDir dir;
    dir.write(QStringLiteral("stations.json"), OWN_STATIONS);
    PlayerFixture fixture(page_dir(), PlayerFixture::unreachable_banner(), no_directory());
    QVERIFY(fixture.wait_loaded());
    // Clearing removes the calls made at load, so only calls caused here remain.
    fixture.calls().clear();
    // Calls the command handler directly, with the arguments a page command would carry.
    fixture.player().handle_web_command(QStringLiteral("setting"), argument);
    // A well-formed one afterwards is carried out: the odd one was not merely late.
    fixture.player().handle_web_command(QStringLiteral("setting"),
                                        QStringLiteral("notify_titles/1"));
    // Exactly one setSettings call, from the well-formed command, showing the odd one sent nothing
    // to the page.
    QCOMPARE(fixture.calls().of(u"setSettings"),
             QStringList{
                 nuvelta::page::setSettings(uR"({"keep_playing": false, "notify_titles": true})")});
    // The file agrees with the page: only notify_titles was turned on.
    UserSettings settings;
    QCOMPARE(settings.keep_playing_on_close(), false);
    QCOMPARE(settings.notify_titles(), true);
}

// The built-in list has 11 rows and is also used when the file cannot be parsed. An own list, even
// an empty one, hides the note.
void SettingsTest::note_shows_over_the_built_in_list_only_data() {
    // What stations.json holds (nothing: no file), and whether the line shows.
    QTest::addColumn<QByteArray>("stations");
    QTest::addColumn<bool>("shows");
    QTest::addColumn<int>("rows");
    QTest::newRow("no file: built-in list") << QByteArray() << true << 11;
    QTest::newRow("unusable file: built-in list") << QByteArray("[{\"name\": ") << true << 11;
    QTest::newRow("own list") << OWN_STATIONS << false << 1;
    QTest::newRow("own empty list") << QByteArray("[]") << false << 0;
}

void SettingsTest::note_shows_over_the_built_in_list_only() {
    QFETCH(QByteArray, stations);
    QFETCH(bool, shows);
    QFETCH(int, rows);
    WorkDir dir;
    // An empty value means no stations file is written.
    if (!stations.isEmpty())
        dir.write(QStringLiteral("stations.json"), stations);
    PlayerFixture fixture(page_dir(), PlayerFixture::unreachable_banner(), no_directory());
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for(
        QStringLiteral("document.querySelectorAll('#list .row').length === %1").arg(rows)));
    QVERIFY(fixture.wait_for(shows ? NOTE_SHOWN : QStringLiteral("!(%1)").arg(NOTE_SHOWN)));
    // Exactly one setListHint call, carrying the same flag.
    QCOMPARE(fixture.calls().of(u"setListHint"), QStringList{nuvelta::page::setListHint(shows)});
    if (shows) {
        // Above the list, on screen, with the way to Keşfet.
        QVERIFY(fixture
                    .eval(QStringLiteral(
                        "(() => { const n = document.getElementById('sample-note')"
                        ".getBoundingClientRect(); const l = document.getElementById('list')"
                        ".getBoundingClientRect(); return n.height > 0 && n.bottom <= l.top"
                        " && n.right <= innerWidth; })()"))
                    .toBool());
        // The note's text contains "örnek".
        QVERIFY(fixture.eval(QStringLiteral("document.getElementById('sample-note').textContent"))
                    .toString()
                    .contains(QStringLiteral("örnek")));
    }
    // Reading the list changes nothing of the user's.
    if (stations.isEmpty())
        QVERIFY(!dir.exists(QStringLiteral("stations.json")));
    else
        QCOMPARE(dir.read(QStringLiteral("stations.json")), stations);
}

// The chosen entry is applied to the row with data-idx 3. Deleting leaves 10 of the 11 built-in
// rows, and adding a favourite keeps all 11.
void SettingsTest::note_goes_for_good_after_an_edit_data() {
    // The entry of the list's menu chosen on the fourth station.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("rows");
    QTest::newRow("delete") << nuvelta::DELETE_ENTRY_TEXT << 10;
    QTest::newRow("favourite") << nuvelta::ADD_FAVORITE_TEXT << 11;
}

void SettingsTest::note_goes_for_good_after_an_edit() {
    QFETCH(QString, entry);
    QFETCH(int, rows);
    WorkDir dir;
    {
        PlayerFixture fixture(page_dir(), PlayerFixture::unreachable_banner(), no_directory());
        QVERIFY(fixture.wait_loaded());
        QVERIFY(fixture.wait_for(NOTE_SHOWN));
        fixture.calls().clear();
        // ModalDriver answers the native menu the right-click opens; choose picks the entry by its
        // text.
        ModalDriver driver;
        driver.on_menu([&](QMenu& menu) { choose(menu, entry); });
        QVERIFY(fixture.click(QStringLiteral("#list .row[data-idx=\"3\"]"), Qt::RightButton));
        QVERIFY(driver.wait_done());
        // closed_leftover being false means no other dialog was left open after the choice.
        QVERIFY(!driver.closed_leftover());
        // The edit writes stations.json, turning the built-in list into the user's own.
        NUVELTA_TRY_VERIFY(dir.exists(QStringLiteral("stations.json")));
        QVERIFY(fixture.wait_for(QStringLiteral("document.getElementById('sample-note').hidden")));
        // The page is told once, with false.
        QCOMPARE(fixture.calls().of(u"setListHint"),
                 QStringList{nuvelta::page::setListHint(false)});
        // A reload of the page keeps it away.
        const int loads = fixture.loads_finished();
        fixture.view().reload();
        // A rise in the count of finished loads shows the reload completed.
        NUVELTA_TRY_VERIFY_WITH_TIMEOUT(fixture.loads_finished() > loads, 20000);
        QVERIFY(fixture.wait_for(
            QStringLiteral("document.querySelectorAll('#list .row').length === %1").arg(rows)));
        QVERIFY(
            fixture.eval(QStringLiteral("document.getElementById('sample-note').hidden")).toBool());
    }
    // So does the next start, which reads the user's own file.
    PlayerFixture again(page_dir(), PlayerFixture::unreachable_banner(), no_directory());
    QVERIFY(again.wait_loaded());
    QVERIFY(again.wait_for(
        QStringLiteral("document.querySelectorAll('#list .row').length === %1").arg(rows)));
    // Reading the user's own file at start sends only the hidden hint.
    QCOMPARE(again.calls().of(u"setListHint"), QStringList{nuvelta::page::setListHint(false)});
    QVERIFY(again.eval(QStringLiteral("document.getElementById('sample-note').hidden")).toBool());
}

void SettingsTest::note_button_opens_discover() {
    // No stations file, so the built-in list and its note show.
    WorkDir dir;
    PlayerFixture fixture(page_dir(), PlayerFixture::unreachable_banner(), no_directory());
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for(NOTE_SHOWN));
    // Clearing leaves only the calls caused by the note's button.
    fixture.calls().clear();
    QVERIFY(fixture.click(QStringLiteral("#sample-discover")));
    QVERIFY(fixture.wait_for(QStringLiteral("!document.getElementById('discover').hidden")));
    // Discover replaces the list view.
    QCOMPARE(fixture.eval(QStringLiteral("document.getElementById('list-view').hidden")).toBool(),
             true);
    QCOMPARE(fixture
                 .eval(QStringLiteral("document.getElementById('tab-discover')"
                                      ".getAttribute('aria-selected')"))
                 .toString(),
             QStringLiteral("true"));
    // Focus moves to the Discover tab, as it would if the tab itself were used.
    QVERIFY(fixture.wait_for(QStringLiteral("document.activeElement.id === 'tab-discover'")));
    // Opened as the tab opens it: the first search is asked for.
    NUVELTA_TRY_VERIFY(fixture.calls()
                           .of(u"setDirectoryResults")
                           .contains(nuvelta::page::setDirectoryResults(
                               nuvelta::directory_view_json(nuvelta::DirectoryState::Loading))));
}

// SettingsTest declares Q_OBJECT in this source file, so its moc file is included below the test's
// entry point.
NUVELTA_TEST_MAIN(SettingsTest)
#include "tst_settings.moc"
