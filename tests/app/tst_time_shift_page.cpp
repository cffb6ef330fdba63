// The time-shift's row in the real page: what setTimeShift makes it show, and the commands its
// buttons send when pressed with real input.
#include "bridge/page_functions.h"
#include "support/harness.h"
#include "support/modal_driver.h"
#include "support/sent_commands.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

using namespace nuvelta::test;

namespace {

// What the row shows: whether it, its two buttons and the oldest-point line are hidden, the
// state line's text and the oldest line's, and how many elements the row holds (markup in what
// the page is told would add some).
const char* const ROW_VIEW = R"JS(JSON.stringify((() => {
  const $ = (id) => document.getElementById(id);
  const shown = (id) => !$(id).hidden && $(id).getClientRects().length > 0;
  return {row: shown('shift'), live: shown('shift-live'), back: shown('shift-back'),
          oldest: shown('shift-oldest'), state: $('shift-state').textContent,
          oldestText: $('shift-oldest').textContent,
          elements: $('shift').querySelectorAll('*').length};
})()))JS";

// The row's elements: its inner row, the state line, two buttons and the oldest line.
constexpr int ROW_ELEMENTS = 5;

// Expected text of the oldest line. It applies only when that line shows; otherwise the text must
// be empty.
const QString OLDEST_TEXT =
    QStringLiteral("Duraklatma, saklanabilenden uzun sürdü; saklanan en eski andan devam ediliyor.");

// Defaults to a hidden row with empty state text. Which of the oldest texts applies follows from
// the oldest flag.
struct RowView {
    bool row = false;
    bool live = false;
    bool back = false;
    bool oldest = false;
    QString state = {};
};

// A state that shows all of the row, so that every case is a change from it.
const QString EVERYTHING =
    QStringLiteral(R"({"available": true, "behind": 75, "back": 600, "oldest": true})");

} // namespace

Q_DECLARE_METATYPE(RowView)

class TimeShiftPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void row_shows_what_it_is_told_data();
    void row_shows_what_it_is_told();
    void each_button_sends_its_command_once_data();
    void each_button_sends_its_command_once();
    void a_button_that_goes_hands_the_focus_on();
    void screenshots();

private:
    // Tells the page through the program's own page call, as the program does.
    [[nodiscard]] bool tell(const QString& json);
    // ROW_VIEW returns a JSON string, which is parsed here. An unparsable result gives an empty
    // object, whose fields read as false and empty.
    [[nodiscard]] QJsonObject row_view();

    // One loaded page serves every test function, so each one starts from whatever state the
    // previous one left.
    std::unique_ptr<WorkDir> dir;
    std::unique_ptr<PlayerFixture> fixture;
};

void TimeShiftPageTest::initTestCase() {
    dir = std::make_unique<WorkDir>();
    fixture = std::make_unique<PlayerFixture>();
    QVERIFY(fixture->wait_loaded());
    // setTimeShift must be defined before tell can succeed on the page.
    QVERIFY(fixture->wait_for("typeof window.setTimeShift === 'function'"));
}

void TimeShiftPageTest::cleanupTestCase() {
    // The fixture is destroyed before its WorkDir, the reverse of creation order.
    fixture.reset();
    dir.reset();
}

bool TimeShiftPageTest::tell(const QString& json) {
    // " true" is appended so that eval yields true once the script has run. A script that throws
    // does not yield true.
    return fixture->eval(nuvelta::page::setTimeShift(json) + QStringLiteral(" true")).toBool();
}

QJsonObject TimeShiftPageTest::row_view() {
    return QJsonDocument::fromJson(fixture->eval(QString::fromLatin1(ROW_VIEW)).toString().toUtf8())
        .object();
}

void TimeShiftPageTest::row_shows_what_it_is_told_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<RowView>("view");
    const RowView hidden{};
    QTest::newRow("nothing to shift")
        << R"({"available": false, "behind": 0, "back": 0, "oldest": false})" << hidden;
    // Available but with nothing behind and nothing kept: the row stays hidden.
    QTest::newRow("at the live point, nothing kept yet")
        << R"({"available": true, "behind": 0, "back": 0, "oldest": false})" << hidden;
    QTest::newRow("at the live point, some kept")
        << R"({"available": true, "behind": 0, "back": 45, "oldest": false})"
        << RowView{.row = true, .back = true};
    // One second kept is enough to show "30 sn geri".
    QTest::newRow("one second kept")
        << R"({"available": true, "behind": 0, "back": 1, "oldest": false})"
        << RowView{.row = true, .back = true};
    QTest::newRow("behind, nothing further back")
        << R"({"available": true, "behind": 5, "back": 0, "oldest": false})"
        << RowView{.row = true, .live = true, .state = "Canlı yayının 0:05 gerisinde"};
    QTest::newRow("minutes behind")
        << R"({"available": true, "behind": 192, "back": 300, "oldest": false})"
        << RowView{
               .row = true, .live = true, .back = true, .state = "Canlı yayının 3:12 gerisinde"};
    // Below an hour the state reads minutes:seconds. At 3725 s in the next row it becomes 1:02:05
    // (3600 + 120 + 5).
    QTest::newRow("just under an hour")
        << R"({"available": true, "behind": 3599, "back": 10, "oldest": false})"
        << RowView{
               .row = true, .live = true, .back = true, .state = "Canlı yayının 59:59 gerisinde"};
    QTest::newRow("an hour and more")
        << R"({"available": true, "behind": 3725, "back": 1800, "oldest": false})"
        << RowView{
               .row = true, .live = true, .back = true, .state = "Canlı yayının 1:02:05 gerisinde"};
    // 12.7 s reads 0:12, cut rather than rounded. 0.4 s kept is too little for the back button,
    // while 1 s is enough.
    QTest::newRow("a fraction of a second counts whole")
        << R"({"available": true, "behind": 12.7, "back": 0.4, "oldest": false})"
        << RowView{.row = true, .live = true, .state = "Canlı yayının 0:12 gerisinde"};
    QTest::newRow("resumed at the oldest kept")
        << R"({"available": true, "behind": 1800, "back": 0, "oldest": true})"
        << RowView{
               .row = true, .live = true, .oldest = true, .state = "Canlı yayının 30:00 gerisinde"};
    // available false hides everything, whatever the other keys say.
    QTest::newRow("not available, whatever else it says")
        << R"({"available": false, "behind": 60, "back": 60, "oldest": true})" << hidden;
    // Anything else reads as no time-shift.
    QTest::newRow("not JSON") << R"({"available": true, "behind": 60)" << hidden;
    QTest::newRow("empty") << "" << hidden;
    QTest::newRow("null") << "null" << hidden;
    QTest::newRow("an array") << R"([true, 60, 60, false])" << hidden;
    QTest::newRow("available as text")
        << R"({"available": "true", "behind": 60, "back": 60, "oldest": false})" << hidden;
    QTest::newRow("behind as text")
        << R"({"available": true, "behind": "60", "back": 60, "oldest": false})" << hidden;
    QTest::newRow("back missing") << R"({"available": true, "behind": 60, "oldest": false})"
                                  << hidden;
    QTest::newRow("back null")
        << R"({"available": true, "behind": 60, "back": null, "oldest": false})" << hidden;
    QTest::newRow("oldest as a number")
        << R"({"available": true, "behind": 60, "back": 60, "oldest": 1})" << hidden;
    // A negative behind rejects the whole state, not just the state line.
    QTest::newRow("behind below zero")
        << R"({"available": true, "behind": -5, "back": 60, "oldest": false})" << hidden;
    // If the onerror handler ran, the title would change, which the test checks.
    QTest::newRow("markup instead of JSON")
        << R"(<img src=x onerror="document.title='x'">)" << hidden;
    // Markup beside valid values is not the page's to show; the row holds only its own.
    QTest::newRow("markup in another key")
        << R"({"available": true, "behind": 60, "back": 60, "oldest": false,)"
           R"( "state": "<b>canlı</b>"})"
        << RowView{
               .row = true, .live = true, .back = true, .state = "Canlı yayının 1:00 gerisinde"};
}

void TimeShiftPageTest::row_shows_what_it_is_told() {
    QFETCH(QString, json);
    QFETCH(RowView, view);
    // Starts from a fully shown row, so every case must hide or change something.
    QVERIFY(tell(EVERYTHING));
    // The oldest line showing proves that the reset state has been applied.
    QVERIFY(fixture->wait_for("!document.getElementById('shift-oldest').hidden"));
    QVERIFY(tell(json));
    const QJsonObject shown = row_view();
    QCOMPARE(shown.value(u"row").toBool(), view.row);
    QCOMPARE(shown.value(u"live").toBool(), view.live);
    QCOMPARE(shown.value(u"back").toBool(), view.back);
    QCOMPARE(shown.value(u"oldest").toBool(), view.oldest);
    QCOMPARE(shown.value(u"state").toString(), view.state);
    QCOMPARE(shown.value(u"oldestText").toString(), view.oldest ? OLDEST_TEXT : QString());
    // Five elements means nothing the page was told was added as markup.
    QCOMPARE(shown.value(u"elements").toInt(), ROW_ELEMENTS);
    // An unchanged title proves that no handler in the input ran.
    QCOMPARE(fixture->eval("document.title").toString(), QStringLiteral("Nuvelta"));
}

void TimeShiftPageTest::each_button_sends_its_command_once_data() {
    QTest::addColumn<QString>("button");
    // 0: a click; else the key pressed on the focused button.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("command");
    const QString live = QStringLiteral("py://live/");
    const QString back = QStringLiteral("py://rewind/30");
    QTest::newRow("Canlıya dön, clicked") << "#shift-live" << 0 << live;
    QTest::newRow("Canlıya dön, Space") << "#shift-live" << int(Qt::Key_Space) << live;
    QTest::newRow("Canlıya dön, Enter") << "#shift-live" << int(Qt::Key_Return) << live;
    QTest::newRow("30 sn geri, clicked") << "#shift-back" << 0 << back;
    QTest::newRow("30 sn geri, Space") << "#shift-back" << int(Qt::Key_Space) << back;
    QTest::newRow("30 sn geri, Enter") << "#shift-back" << int(Qt::Key_Return) << back;
}

void TimeShiftPageTest::each_button_sends_its_command_once() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(QString, command);
    QVERIFY(
        tell(QStringLiteral(R"({"available": true, "behind": 75, "back": 600, "oldest": false})")));
    QVERIFY(fixture->wait_for(QStringLiteral("document.querySelector('%1').getClientRects()"
                                             ".length > 0")
                                  .arg(button)));
    // Records only the URLs the page sends from now on.
    SentCommands sent(fixture->page());
    if (key == 0) {
        QVERIFY(fixture->click(button));
    } else {
        // The key goes to whatever has focus, so the focus is checked before pressing.
        QVERIFY(fixture
                    ->eval(QStringLiteral("document.querySelector('%1').focus();"
                                          " document.activeElement === "
                                          "document.querySelector('%1')")
                               .arg(button))
                    .toBool());
        fixture->key(Qt::Key(key));
    }
    // Waits for the first command before sending the marker.
    NUVELTA_TRY_VERIFY(!sent.urls.isEmpty());
    // A second command from the same press would follow at once; a marker command sent with a
    // press of its own after it shows that everything before it has arrived.
    QVERIFY(fixture->eval("document.getElementById('mute').focus(); true").toBool());
    fixture->key(Qt::Key_M);
    NUVELTA_TRY_COMPARE(sent.urls.size(), 2);
    // Exactly the button's command, then the marker. A duplicate from the press would sit between
    // them.
    QCOMPARE(sent.urls, QStringList({command, QStringLiteral("py://mute/")}));
    fixture->key(Qt::Key_M);
    // A second M adds exactly one URL, so a marker press itself sends only one command.
    NUVELTA_TRY_COMPARE(sent.urls.size(), 3);
}

void TimeShiftPageTest::a_button_that_goes_hands_the_focus_on() {
    QVERIFY(tell(EVERYTHING));
    // The row is reached with Tab, after the play controls.
    QVERIFY(fixture->eval("document.getElementById('mute').focus(); true").toBool());
    // Tab order is mute, then "30 sn geri", then "Canlıya dön".
    fixture->key(Qt::Key_Tab);
    QVERIFY(fixture->wait_for("document.activeElement === document.getElementById('shift-back')"));
    fixture->key(Qt::Key_Tab);
    QVERIFY(fixture->wait_for("document.activeElement === document.getElementById('shift-live')"));
    // Back at the live point, "Canlıya dön" goes: the focus moves to the button still there.
    QVERIFY(
        tell(QStringLiteral(R"({"available": true, "behind": 0, "back": 600, "oldest": false})")));
    // Behind 0 hides "Canlıya dön" while it has focus, and the focus moves to the button that is
    // still shown.
    QVERIFY(fixture->wait_for("document.activeElement === document.getElementById('shift-back')"));
    // The whole row goes: the focus moves to the play controls.
    QVERIFY(
        tell(QStringLiteral(R"({"available": false, "behind": 0, "back": 0, "oldest": false})")));
    // With the whole row hidden, the focus lands inside #controls.
    QVERIFY(fixture->wait_for("document.activeElement.closest('#controls') !== null"));
}

void TimeShiftPageTest::screenshots() {
    // Runs only when NUVELTA_SCREENSHOTS is set, and skips otherwise.
    if (qEnvironmentVariableIsEmpty("NUVELTA_SCREENSHOTS"))
        QSKIP("set NUVELTA_SCREENSHOTS to a directory to take screenshots");
    QVERIFY(tell(
        QStringLiteral(R"({"available": true, "behind": 3725, "back": 1800, "oldest": true})")));
    QVERIFY(fixture->wait_for("!document.getElementById('shift-oldest').hidden"));
    // Half a second of event processing before each capture.
    spin(500);
    screenshot(QStringLiteral("shift-behind"), fixture->player().size());
    // 340x550 is the window's minimum size.
    fixture->player().resize(340, 550);
    // innerWidth changing proves the page has taken the new size before the capture.
    QVERIFY(fixture->wait_for("innerWidth === 340"));
    spin(500);
    screenshot(QStringLiteral("shift-behind-340"), fixture->player().size());
    // Back to the default 380x640 before the live-point shot.
    fixture->player().resize(380, 640);
    QVERIFY(fixture->wait_for("innerWidth === 380"));
    QVERIFY(
        tell(QStringLiteral(R"({"available": true, "behind": 0, "back": 600, "oldest": false})")));
    // The live button hidden shows that the new state has taken effect.
    QVERIFY(fixture->wait_for("document.getElementById('shift-live').hidden"));
    spin(500);
    screenshot(QStringLiteral("shift-live-point"), fixture->player().size());
}

NUVELTA_TEST_MAIN(TimeShiftPageTest)
#include "tst_time_shift_page.moc"
