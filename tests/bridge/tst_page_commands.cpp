#include "bridge/page_functions.h"
#include "support/command_cases.h"
#include "support/harness.h"
#include "support/probes.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <memory>

using namespace nuvelta::test;

namespace {

// The fixture page has the six page functions, which keep the last argument each received,
// and a button that navigates to whatever `window.target` holds; its frame has a button of its
// own.
void copy_fixture(const QString& name, const QString& to) {
    QDir().mkpath(QFileInfo(to).path());
    if (!QFile::copy(fixture("command_page/" + name), to))
        qFatal("cannot copy %s to %s", qPrintable(name), qPrintable(to));
}

} // namespace

class PageCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void command_data();
    void command();
    void command_from_a_frame();
    void other_document_is_refused_data();
    void other_document_is_refused();
    void script_string_round_trip_data();
    void script_string_round_trip();

private:
    // Clicks `selector` and waits for the refusal of the navigation it starts.
    [[nodiscard]] bool click_and_wait_refused(const QString& selector);
    [[nodiscard]] bool load(const QUrl& url);
    [[nodiscard]] RadioPlayer& player() { return fixture->player(); }

    // A space and Turkish letters in the path: the page's address must still be recognised.
    QTemporaryDir bundle{QDir::tempPath() + QStringLiteral("/sayfa ğüş XXXXXX")};
    std::unique_ptr<WorkDir> dir;
    std::unique_ptr<PlayerFixture> fixture;
    QUrl home;
};

void PageCommandsTest::initTestCase() {
    QVERIFY(bundle.isValid());
    copy_fixture("ui.html", bundle.filePath("ui.html"));
    copy_fixture("frame.html", bundle.filePath("frame.html"));
    copy_fixture("ui.html", bundle.filePath("other.html"));
    copy_fixture("ui.html", bundle.filePath("elsewhere/ui.html"));
    home = QUrl::fromLocalFile(bundle.filePath("ui.html"));

    dir = std::make_unique<WorkDir>();
    dir->write("stations.json", three_stations());
    fixture = std::make_unique<PlayerFixture>(bundle.path());
    QVERIFY(fixture->wait_loaded());
    QVERIFY(fixture->wait_for("typeof window.setTimeInfo === 'function'"));
}

void PageCommandsTest::cleanupTestCase() {
    fixture.reset();
    dir.reset();
}

void PageCommandsTest::init() {
    set_baseline(player());
    fixture->calls().clear();
}

bool PageCommandsTest::click_and_wait_refused(const QString& selector) {
    QSignalSpy finished(&fixture->view(), &QWebEngineView::loadFinished);
    if (!fixture->click(selector))
        return false;
    return nuvelta::test::wait_until(
        [&] { return !finished.isEmpty() && !finished.last().at(0).toBool(); }, 60000);
}

bool PageCommandsTest::load(const QUrl& url) {
    QSignalSpy finished(&fixture->view(), &QWebEngineView::loadFinished);
    fixture->view().setUrl(url);
    return nuvelta::test::wait_until(
               [&] { return !finished.isEmpty() && finished.last().at(0).toBool(); }, 60000) &&
           fixture->wait_for("typeof window.setTimeInfo === 'function'");
}

void PageCommandsTest::command_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<CommandEffect>("effect");
    for (const CommandCase& c : command_cases()) {
        if (c.through_page)
            QTest::newRow(c.name) << c.url << c.effect;
    }
}

void PageCommandsTest::command() {
    QFETCH(QString, url);
    QFETCH(CommandEffect, effect);
    QVERIFY(fixture->eval("window.marker = 1; window.target = " + nuvelta::script_string(url))
                .isValid());

    OpenedUrls opened;
    PopupWatcher popups;
    QVERIFY(click_and_wait_refused("#go"));
    compare(without_clock_ticks(observe(player(), fixture->calls(), popups, opened)), effect);
    if (QTest::currentTestFailed())
        return;
    // The page stayed on its document.
    QCOMPARE(fixture->page().url(), home);
    QCOMPARE(fixture->eval("window.marker").toInt(), 1);
}

void PageCommandsTest::command_from_a_frame() {
    // A frame's refused navigation reports no failed load of the page: wait for the effect.
    QVERIFY(fixture->click("#frame"));
    NUVELTA_TRY_COMPARE(player()._cached_vol, 40);
    QCOMPARE(fixture->page().url(), home);
}

void PageCommandsTest::other_document_is_refused_data() {
    QTest::addColumn<QString>("document");
    QTest::newRow("another page beside ui.html") << "other.html";
    QTest::newRow("a ui.html in another directory") << "elsewhere/ui.html";
}

void PageCommandsTest::other_document_is_refused() {
    QFETCH(QString, document);
    const QUrl other = QUrl::fromLocalFile(bundle.filePath(document));
    QVERIFY(load(other));
    fixture->calls().clear();

    QVERIFY(fixture->eval("window.target = 'py://volume/40'").isValid());
    QVERIFY(click_and_wait_refused("#go"));
    QCOMPARE(player()._cached_vol, 75);
    QCOMPARE(fixture->calls().all, QStringList());
    QCOMPARE(fixture->page().url(), other);

    // Back on the program's own page, the same click is a command again.
    QVERIFY(load(home));
    QVERIFY(fixture->eval("window.target = 'py://volume/40'").isValid());
    QVERIFY(click_and_wait_refused("#go"));
    QCOMPARE(player()._cached_vol, 40);
}

void PageCommandsTest::script_string_round_trip_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("double quotes") << QStringLiteral(R"(say "merhaba" "")");
    QTest::newRow("single quote and backtick") << QStringLiteral("it's `${x}`");
    QTest::newRow("backslashes") << QStringLiteral(R"(C:\yol\ \" \\ \n \u2028 \)");
    QTest::newRow("line feed") << QStringLiteral("bir\niki\n");
    QTest::newRow("carriage return") << QStringLiteral("bir\riki\r\nüç");
    QTest::newRow("line separator") << QStringLiteral("a\u2028b");
    QTest::newRow("paragraph separator") << QStringLiteral("a\u2029b");
    QTest::newRow("tab and other controls") << QStringLiteral("a\tb\u0001c\u007f\u0085d");
    QTest::newRow("Turkish letters") << QStringLiteral("ığüşöç İĞÜŞÖÇ Süper FM");
    QTest::newRow("emoji") << QStringLiteral("📻 🎵 👍🏽 🇹🇷");
    QTest::newRow("end of script") << QStringLiteral("</script><script>alert(1)</script><!-- -->");
    QTest::newRow("byte-order mark") << QStringLiteral("\ufeffa");
    QTest::newRow("byte-order mark inside") << QStringLiteral("a\ufeffb");
}

void PageCommandsTest::script_string_round_trip() {
    QFETCH(QString, text);
    QVERIFY(fixture->eval("window.last = {}").isValid());
    // As the program's page call does it: the statement alone, run in the page. Scripts run in
    // the order given, so the read below sees its outcome.
    const QString statement = nuvelta::page::setStationInfo(text);
    fixture->page().runJavaScript(statement);
    // As UTF-16 code units: the way back from the page drops a leading U+FEFF of a text.
    const QVariantList received =
        fixture
            ->eval("(s => typeof s !== 'string' ? ['no call']"
                   " : Array.from({length: s.length}, (_, i) => s.charCodeAt(i)))"
                   "(window.last.setStationInfo)")
            .toList();
    QVariantList expected;
    for (const QChar c : text)
        expected.append(int(c.unicode()));
    QVERIFY2(received == expected, qPrintable(statement));
}

NUVELTA_TEST_MAIN(PageCommandsTest)
#include "tst_page_commands.moc"
