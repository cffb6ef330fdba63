// The one-file package, started as a user starts a downloaded file: from a directory of their
// own that holds no ui.html, seen only from outside.

#include "outside_player.h"
#include "stations/default_stations.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QUrl>

#include <nlohmann/json.hpp>

using namespace nuvelta::test;

namespace {

// This selector counts the page's station rows by their data-idx attribute. Adding ".length === N"
// to it gives a condition that wait_for polls.
const QString ROWS = QStringLiteral("document.querySelectorAll('[data-idx]')");

// A user's directory with a space and Turkish letters in its name, and a temporary directory
// of the package's own, so that what it unpacks can be seen.
struct Start {
    // root has to be declared first, because work and temporary are built from root.filePath in
    // declaration order. Both directories go away with root.
    QTemporaryDir root;
    QString work = root.filePath(QStringLiteral("Müzik Klasörüm"));
    QString temporary = root.filePath(QStringLiteral("tmp"));

    Start() {
        QDir().mkpath(work);
        QDir().mkpath(temporary);
    }
    // TMPDIR points at the test's own directory, so whatever the package unpacks lands where
    // unpacked() can list it.
    [[nodiscard]] QProcessEnvironment environment() const {
        QProcessEnvironment environment = user_environment();
        environment.insert(QStringLiteral("TMPDIR"), temporary);
        return environment;
    }
    // Hidden entries are listed too, so a dot-named directory is still seen. An empty list means
    // nothing was left behind.
    [[nodiscard]] QStringList unpacked() const {
        return QDir(temporary).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // The path is returned only when exactly one directory exists. Zero or several give an empty
    // string.
    [[nodiscard]] QString unpacked_dir() const {
        const QStringList dirs = unpacked();
        return dirs.size() == 1 ? QDir(temporary).filePath(dirs.first()) : QString();
    }
    [[nodiscard]] QString in_work(const QString& name) const { return QDir(work).filePath(name); }
};

// A single script in the page maps each row to its textContent. If the result is not an array,
// toArray gives an empty one.
QStringList row_texts(OutsidePlayer& player) {
    QStringList texts;
    const QJsonArray rows =
        player.evaluate(QStringLiteral("Array.from(%1, row => row.textContent)").arg(ROWS))
            .toArray();
    for (const auto& row : rows)
        texts << row.toString();
    return texts;
}

// If the open fails, QVERIFY records the failure and leaves this helper without writing anything.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing file gives a null value. Because parse is called with exceptions off, malformed or
// half-written text gives a discarded value instead of throwing, so polling while the program
// writes cannot abort.
nlohmann::ordered_json read_json(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
}

// This is true only for an array with more than `index` entries whose entry at `index` is an
// object with "favorite" true. Every other shape reads as not saved yet, so a poll on it simply
// keeps waiting.
bool saved_favorite(const QString& path, std::size_t index) {
    const auto list = read_json(path);
    return list.is_array() && list.size() > index && list[index].is_object() &&
           list[index].value("favorite", false);
}

} // namespace

class OneFilePackageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void shows_built_in_stations_from_unpacked_page();
    void uses_and_writes_stations_file_of_working_dir();
    void removes_unpacked_dir_after_interrupt();
};

// Each test runs the package named by NUVELTA_ONE_FILE. Checking it once here fails with its path,
// instead of failing later on a process that cannot start.
void OneFilePackageTest::initTestCase() {
    const QFileInfo package(QStringLiteral(NUVELTA_ONE_FILE));
    QVERIFY2(package.isFile() && package.isExecutable(), qPrintable(package.filePath()));
}

void OneFilePackageTest::shows_built_in_stations_from_unpacked_page() {
    Start start;
    OutsidePlayer player(QStringLiteral(NUVELTA_ONE_FILE), start.work, start.environment());
    QVERIFY2(player.wait_window(), player.output());
    // Eleven rows is the built-in list. Its size is checked against DEFAULT_STATIONS below.
    QVERIFY2(player.wait_for(ROWS + QStringLiteral(".length === 11")), player.output());

    const QString unpacked = start.unpacked_dir();
    QVERIFY2(!unpacked.isEmpty(), qPrintable(start.unpacked().join(u' ')));
    // Masking out the owner and user bits leaves only group and other permissions. Requiring none
    // of those means only the owner can reach the unpacked page.
    QCOMPARE(QFileInfo(unpacked).permissions() &
                 ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                   QFile::WriteUser | QFile::ExeUser),
             QFile::Permissions());
    QVERIFY(QFileInfo::exists(QDir(unpacked).filePath(QStringLiteral("ui.html"))));
    QCOMPARE(player.page_url(),
             QUrl::fromLocalFile(QDir(unpacked).filePath(QStringLiteral("ui.html"))).toString());

    const QStringList rows = row_texts(player);
    QCOMPARE(rows.size(), int(nuvelta::DEFAULT_STATIONS.size()));
    // Row i must contain the i-th built-in name, so the order of the list is checked as well as
    // its contents.
    for (std::size_t i = 0; i < nuvelta::DEFAULT_STATIONS.size(); ++i) {
        const auto name = QString::fromUtf8(nuvelta::DEFAULT_STATIONS[i].name.data(),
                                            qsizetype(nuvelta::DEFAULT_STATIONS[i].name.size()));
        QVERIFY2(rows[int(i)].contains(name), qPrintable(rows[int(i)]));
    }

    QVERIFY(player.click_close());
    QVERIFY2(player.wait_finished(), player.output());
    QVERIFY(player.exited_normally());
    QCOMPARE(player.exit_code(), 0);
    QCOMPARE(start.unpacked(), QStringList());
    // Nothing changed, so nothing was saved, and the page was never copied out.
    QCOMPARE(QDir(start.work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

// The first record has a key the program does not know, and the second has no genre. After saving,
// "not" must survive and the missing genre must be filled with "Genel".
void OneFilePackageTest::uses_and_writes_stations_file_of_working_dir() {
    Start start;
    write_file(start.in_work(QStringLiteral("stations.json")),
               R"([{"name": "Deneme Radyo", "url": "http://127.0.0.1:9/a", "genre": "Pop",
                    "favorite": false, "not": "korunur"},
                   {"name": "İkinci Kanal", "url": "http://127.0.0.1:9/b", "favorite": false}])");

    OutsidePlayer player(QStringLiteral(NUVELTA_ONE_FILE), start.work, start.environment());
    QVERIFY2(player.wait_window(), player.output());
    QVERIFY2(player.wait_for(ROWS + QStringLiteral(".length === 2")), player.output());
    const QStringList rows = row_texts(player);
    QVERIFY2(rows[0].contains(u"Deneme Radyo") && rows[1].contains(u"İkinci Kanal"),
             qPrintable(rows.join(u'|')));

    // Toggling a favorite makes the program save. The file is polled for up to 20 seconds until
    // entry 1 reads as a favorite.
    QVERIFY(player.toggle_favorite(1));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(
        saved_favorite(start.in_work(QStringLiteral("stations.json")), 1), 20000);
    const auto saved = read_json(start.in_work(QStringLiteral("stations.json")));
    QCOMPARE(saved.size(), std::size_t(2));
    QCOMPARE(saved[0].value("not", std::string()), std::string("korunur"));
    QCOMPARE(saved[1].value("genre", std::string()), std::string("Genel"));
    // The save goes to the working directory's file, not to one beside the unpacked page.
    QVERIFY(
        !QFileInfo::exists(QDir(start.unpacked_dir()).filePath(QStringLiteral("stations.json"))));

    QVERIFY(player.click_close());
    QVERIFY2(player.wait_finished(), player.output());
    QCOMPARE(player.exit_code(), 0);
    QCOMPARE(start.unpacked(), QStringList());
}

void OneFilePackageTest::removes_unpacked_dir_after_interrupt() {
    Start start;
    OutsidePlayer player(QStringLiteral(NUVELTA_ONE_FILE), start.work, start.environment());
    QVERIFY2(player.wait_window(), player.output());
    QVERIFY2(player.wait_for(ROWS + QStringLiteral(".length === 11")), player.output());
    // Exactly one directory must exist before the interrupt, so that an empty list afterwards
    // shows it was removed rather than never made.
    QCOMPARE(start.unpacked().size(), 1);

    QVERIFY(player.interrupt());
    QVERIFY2(player.wait_finished(), player.output());
    QCOMPARE(start.unpacked(), QStringList());
}

NUVELTA_TEST_MAIN(OneFilePackageTest)
#include "tst_one_file_package.moc"
