// The program installed with `cmake --install` into a prefix of its own: the desktop entry and
// its launcher, and the program started from a shell without its page.

#include "desktop/app_id.h"
#include "outside_player.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <nlohmann/json.hpp>

using namespace nuvelta::test;

namespace {

// The station rows, selected by their data-idx attribute, which toggle_favorite also uses.
const QString ROWS = QStringLiteral("document.querySelectorAll('[data-idx]')");

// The installed files the desktop finds by the application's id.
QString entry_path() {
    return QStringLiteral("share/applications/%1.desktop").arg(nuvelta::app_id());
}
QString metainfo_path() {
    return QStringLiteral("share/metainfo/%1.metainfo.xml").arg(nuvelta::app_id());
}

// Hidden files are listed too, so a stray dot file breaks the empty-directory checks.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The keys of the [Desktop Entry] group, as they stand in the file.
QHash<QString, QString> desktop_entry(const QString& path) {
    QFile file(path);
    QHash<QString, QString> keys;
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    // Every line with '=' after its first character is taken, without tracking groups; a later
    // duplicate key overwrites an earlier one, and keys such as Comment[tr] stay as written.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            keys.insert(QString::fromUtf8(line.left(equals)),
                        QString::fromUtf8(line.mid(equals + 1)));
    }
    return keys;
}

// The parse has exceptions off, so bad JSON becomes a discarded value and fails is_array. The &&
// chain reaches list[index] only after the size equals count, and a missing favorite key counts as
// false.
bool saved_favorite(const QString& path, std::size_t index, std::size_t count) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const auto list = nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
    return list.is_array() && list.size() == count && list[index].is_object() &&
           list[index].value("favorite", false);
}

} // namespace

// Installs the build once into a temporary prefix, then checks the files there and runs the
// installed launcher and program as a user would.
class InstalledTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void desktop_entry_is_valid();
    void metainfo_is_valid_data();
    void metainfo_is_valid();
    void metainfo_describes_player_data();
    void metainfo_describes_player();
    void icon_comes_in_every_size_data();
    void icon_comes_in_every_size();
    void launcher_keeps_stations_in_user_data_dir_data();
    void launcher_keeps_stations_in_user_data_dir();
    void program_without_page_stays_up_data();
    void program_without_page_stays_up();

private:
    [[nodiscard]] QString installed(const QString& path) const { return prefix.filePath(path); }
    // The launcher is whatever Exec names, so the tests run what the desktop would run.
    [[nodiscard]] QString launcher() const {
        return desktop_entry(installed(entry_path())).value(QStringLiteral("Exec"));
    }

    // Removed with the test object, so each run installs afresh.
    QTemporaryDir prefix;
};

// Every later test reads this prefix, so a failed install stops here with cmake's output.
void InstalledTest::initTestCase() {
    QVERIFY(prefix.isValid());
    const CommandResult install =
        run_command(QStringLiteral(NUVELTA_CMAKE),
                    {QStringLiteral("--install"), QStringLiteral(NUVELTA_BUILD_DIR),
                     QStringLiteral("--prefix"), prefix.path()});
    QVERIFY2(install.ok(), install.output + install.errors);
}

void InstalledTest::desktop_entry_is_valid() {
    const QString path = installed(entry_path());
    // Nothing may be installed under the old entry name.
    QVERIFY(!QFileInfo::exists(installed(QStringLiteral("share/applications/nuvelta.desktop"))));
    const CommandResult validate = run_command(QStringLiteral("desktop-file-validate"), {path});
    QVERIFY2(validate.ok(), validate.output + validate.errors);
    // Any output at all, even a warning, fails.
    QCOMPARE(validate.output + validate.errors, QByteArray());

    const auto keys = desktop_entry(path);
    QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("Nuvelta"));
    QVERIFY(!keys.value(QStringLiteral("Comment")).isEmpty());
    QVERIFY(!keys.value(QStringLiteral("Comment[tr]")).isEmpty());
    QCOMPARE(keys.value(QStringLiteral("Categories")), QStringLiteral("AudioVideo;Audio;Player;"));
    QCOMPARE(keys.value(QStringLiteral("Icon")), nuvelta::app_id());
    QCOMPARE(keys.value(QStringLiteral("StartupWMClass")), QStringLiteral("nuvelta"));
    // The whole Exec value is compared, so it must be the absolute launcher path in this prefix
    // with no arguments.
    QCOMPARE(launcher(), installed(QStringLiteral("libexec/nuvelta/nuvelta-desktop")));
    QVERIFY(QFileInfo(launcher()).isExecutable());
}

void InstalledTest::metainfo_describes_player_data() {
    // An element of the installed file, as it stands there.
    QTest::addColumn<QString>("element");
    QTest::newRow("id") << "<id>io.github.nuvelta.Nuvelta</id>";
    QTest::newRow("launchable")
        << "<launchable type=\"desktop-id\">io.github.nuvelta.Nuvelta.desktop</launchable>";
    QTest::newRow("old desktop entry carried over") << "<id>nuvelta.desktop</id>";
    // The row is a plain substring, so the newlines and indentation must match the file byte for
    // byte.
    QTest::newRow("old id replaced") << "<replaces>\n    <id>nuvelta</id>\n  </replaces>";
    QTest::newRow("binary") << "<binary>nuvelta</binary>";
    QTest::newRow("metadata licence") << "<metadata_license>CC0-1.0</metadata_license>";
    QTest::newRow("name") << "<name>Nuvelta</name>";
    QTest::newRow("summary") << "<summary>Listen to internet radio stations</summary>";
    QTest::newRow("Turkish summary")
        << "<summary xml:lang=\"tr\">İnternet radyo istasyonlarını dinleyin</summary>";
    QTest::newRow("Turkish description") << "<p xml:lang=\"tr\">";
    QTest::newRow("screenshot") << "<screenshot type=\"default\">";
    QTest::newRow("category") << "<category>Player</category>";
    QTest::newRow("content rating") << "<content_rating type=\"oars-1.1\"/>";
}

void InstalledTest::metainfo_is_valid_data() {
    // appstreamcli's options, and the hints it may give.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("no hint") << QStringList{"--no-net"} << QStringList();
    // Pedantic: only that the id has capitals, which reverse-DNS ids of applications keep by
    // custom (the desktop entry's file name is the same).
    QTest::newRow("pedantic") << QStringList{"--no-net", "--pedantic"}
                              << QStringList{
                                     "P: io.github.nuvelta.Nuvelta:3: "
                                     "cid-contains-uppercase-letter io.github.nuvelta.Nuvelta"};
}

// appstreamcli checks the file and its desktop entry together.
void InstalledTest::metainfo_is_valid() {
    QFETCH(QStringList, options);
    QFETCH(QStringList, expected);
    const CommandResult validate = run_command(
        QStringLiteral("appstreamcli"), QStringList{"validate-tree"} + options << prefix.path());
    QVERIFY2(validate.ok(), validate.output + validate.errors);
    QStringList hints;
    for (const QByteArray& line : validate.output.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (QRegularExpression(QStringLiteral("^[EWIP]: ")).match(text).hasMatch())
            hints << text;
    }
    QCOMPARE(hints, expected);
    // The output must name the metainfo file, showing that it was among the files checked.
    QVERIFY2(validate.output.contains(QFileInfo(metainfo_path()).fileName().toUtf8()),
             validate.output);
}

void InstalledTest::metainfo_describes_player() {
    QFETCH(QString, element);
    QFile file(installed(metainfo_path()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(file.readAll()).contains(element));
}

// One row per size, named like 48x48.
void InstalledTest::icon_comes_in_every_size_data() {
    QTest::addColumn<int>("size");
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%dx%d", size, size) << size;
}

void InstalledTest::icon_comes_in_every_size() {
    QFETCH(int, size);
    // A missing file gives a null image of size 0x0, so it fails the size compare.
    const QImage png(installed(
        QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(nuvelta::app_id())));
    QCOMPARE(png.size(), QSize(size, size));
    QVERIFY(png.hasAlphaChannel());
    QFile svg(installed(
        QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(nuvelta::app_id())));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    QVERIFY(svg.readAll().contains("<svg"));
}

void InstalledTest::launcher_keeps_stations_in_user_data_dir_data() {
    // The XDG_DATA_HOME value, and where the stations belong below the test's home directory.
    QTest::addColumn<QString>("data_home");
    QTest::addColumn<QString>("data_dir");
    QTest::newRow("XDG_DATA_HOME") << "xdg data"
                                   << "xdg data/nuvelta";
    QTest::newRow("default") << QString() << "home/.local/share/nuvelta";
    // A relative value must be ignored, with the stations going to the default place.
    QTest::newRow("relative XDG_DATA_HOME ignored") << "relative"
                                                    << "home/.local/share/nuvelta";
}

// The player runs with a temporary HOME from an unrelated working directory, which must stay
// empty; the stations file may land only in the data directory under test.
void InstalledTest::launcher_keeps_stations_in_user_data_dir() {
    QFETCH(QString, data_home);
    QFETCH(QString, data_dir);
    QTemporaryDir root;
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("home"))));

    QProcessEnvironment environment = user_environment();
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    // The inherited XDG_DATA_HOME is dropped first so that only the row's value applies.
    // "relative" is passed as is, and any other name becomes absolute under root.
    if (data_home == u"relative")
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data_home);
    else if (!data_home.isEmpty())
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(data_home));
    const QString stations = root.filePath(data_dir + QStringLiteral("/stations.json"));

    OutsidePlayer player(launcher(), elsewhere, environment);
    QVERIFY2(player.wait_window(), player.output());
    // The page must show 11 rows; saved_favorite later expects the same 11 entries in the file.
    QVERIFY2(player.wait_for(ROWS + QStringLiteral(".length === 11")), player.output());
    QCOMPARE(player.page_url(),
             QUrl::fromLocalFile(installed(QStringLiteral("share/nuvelta/ui.html"))).toString());
    // The data directory exists once the window is up, but stations.json must not exist before any
    // change.
    QVERIFY(QFileInfo(root.filePath(data_dir)).isDir());
    QVERIFY(!QFileInfo::exists(stations));

    QVERIFY(player.toggle_favorite(3));
    // Saving may lag the menu choice, so the file is polled for up to 20 s until entry 3 of 11 is
    // marked favourite.
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(saved_favorite(stations, 3, 11), 20000);
    QCOMPARE(entries(elsewhere), QStringList());

    QVERIFY(player.click_close());
    QVERIFY2(player.wait_finished(), player.output());
    QCOMPARE(player.exit_code(), 0);
}

// The same check for the installed binary and for the one in the build tree.
void InstalledTest::program_without_page_stays_up_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("installed") << installed(QStringLiteral("bin/nuvelta"));
    QTest::newRow("build tree") << QStringLiteral(NUVELTA_PROGRAM);
}

// Started directly rather than through the launcher, so no bundle directory is set; the window
// must still come up and stay up.
void InstalledTest::program_without_page_stays_up() {
    QFETCH(QString, program);
    QTemporaryDir work;
    OutsidePlayer player(program, work.path());
    QVERIFY2(player.wait_window(), player.output());
    // The first document is the empty one every view starts with; the error page follows it.
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(
        player.evaluate(QStringLiteral("document.readyState + ' ' + location.protocol")).toString(),
        QStringLiteral("complete chrome-error:"), 30000);
    // The web engine's error page, untouched: no station list reached it.
    QCOMPARE(player.evaluate(ROWS + QStringLiteral(".length")).toInt(-1), 0);
    QCOMPARE(player.evaluate(QStringLiteral("typeof loadStations")).toString(),
             QStringLiteral("undefined"));

    // After 2 s the process must still run and must have left the work directory empty.
    nuvelta::test::spin(2000);
    QVERIFY2(player.running(), player.output());
    QCOMPARE(entries(work.path()), QStringList());
    // The window's class, by which shells on X11 find its desktop entry: Qt takes it from the
    // program's name, and the entry's StartupWMClass names it.
    const CommandResult wm_class = run_command(
        QStringLiteral("xprop"), {QStringLiteral("-name"), QStringLiteral("Nuvelta - Profesyonel"),
                                  QStringLiteral("WM_CLASS")});
    // xprop prints instance and class, and both must be the program's name.
    QCOMPARE(wm_class.output, QByteArray("WM_CLASS(STRING) = \"nuvelta\", \"nuvelta\"\n"));
    QCOMPARE(desktop_entry(installed(entry_path())).value(QStringLiteral("StartupWMClass")),
             QStringLiteral("nuvelta"));
    QVERIFY(player.click_close());
    QVERIFY2(player.wait_finished(), player.output());
    QCOMPARE(player.exit_code(), 0);
}

NUVELTA_TEST_MAIN(InstalledTest)
#include "tst_installed.moc"
