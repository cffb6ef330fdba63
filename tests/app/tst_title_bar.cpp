/*
 * Tests the player's own title bar: its layout and painted colours, the hover colours of its two
 * buttons, dragging the window by the bar, minimising, and closing a separately started program
 * with a real click. One player is built in initTestCase and serves every case. init() brings it
 * back to a normal window at HOME before each case, so each expected position is HOME plus an
 * offset. Simulated input goes to the QWindow rather than to widgets, so it takes the window
 * system's path. The close case starts its own process, because that click ends the program.
 */
#include "app/title_bar.h"
#include "support/harness.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QWindow>

#include <map>
#include <memory>
#include <optional>

using namespace nuvelta::test;

namespace {

// Start position for every case; the drag rows give their results as offsets from it.
const QPoint HOME(200, 150);

// Renders the widget and reads one pixel as "#rrggbb", so stylesheet colours are checked as
// painted, not as declared.
QString colour_at(QWidget& widget, QPoint point) {
    return widget.grab().toImage().pixelColor(point).name();
}

// Output of one xdotool call in the test bed's display, trimmed; nothing when it failed.
std::optional<QString> xdotool(const QStringList& arguments) {
    // Waits up to ten seconds. A timeout, a crash or a nonzero exit all give nullopt, so callers
    // can QVERIFY the result directly.
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

class TitleBarTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void look();
    void hover_colours_data();
    void hover_colours();
    void drag_data();
    void drag();
    void minimise_button_minimises();
    void close_button_ends_program();

private:
    RadioPlayer& player() { return fixture->player(); }
    TitleBar& bar() { return *player().title_bar; }
    QWindow& window() { return *player().windowHandle(); }
    // Real input through the window system's path, at a global cursor position.
    void mouse(QEvent::Type type, Qt::MouseButton button, QPoint global);

    // Created before the fixture; cleanupTestCase releases them in the reverse order.
    std::unique_ptr<WorkDir> dir;
    std::unique_ptr<PlayerFixture> fixture;
};

void TitleBarTest::initTestCase() {
    dir = std::make_unique<WorkDir>();
    fixture = std::make_unique<PlayerFixture>();
}

// showNormal undoes the minimise left by minimise_button_minimises. Both the widget and the native
// window position are awaited, so each drag starts from a settled window.
void TitleBarTest::init() {
    player().showNormal();
    player().move(HOME);
    NUVELTA_TRY_COMPARE(player().pos(), HOME);
    NUVELTA_TRY_COMPARE(window().position(), HOME);
}

void TitleBarTest::cleanupTestCase() {
    fixture.reset();
    dir.reset();
}

void TitleBarTest::mouse(QEvent::Type type, Qt::MouseButton button, QPoint global) {
    // QTest's window overloads take window-local points. Any type other than press or release is
    // sent as a move.
    const QPoint local = window().mapFromGlobal(global);
    if (type == QEvent::MouseButtonPress)
        QTest::mousePress(&window(), button, {}, local);
    else if (type == QEvent::MouseButtonRelease)
        QTest::mouseRelease(&window(), button, {}, local);
    else
        QTest::mouseMove(&window(), local);
}

void TitleBarTest::look() {
    TitleBar& title_bar = bar();
    QCOMPARE(title_bar.parent, &player());
    QCOMPARE(title_bar.minimumHeight(), 30);
    QCOMPARE(title_bar.maximumHeight(), 30);
    // The bar spans the full width at the top of the player and is exactly 30 pixels high.
    QCOMPARE(title_bar.geometry(), QRect(0, 0, player().width(), 30));
    QCOMPARE(title_bar.styleSheet(),
             QStringLiteral(
                 "background-color: #11171d; color: #a9b7c6; border-bottom: 1px solid #1e2633;"));

    auto* layout = qobject_cast<QHBoxLayout*>(title_bar.layout());
    QVERIFY(layout);
    QCOMPARE(layout->contentsMargins(), QMargins(10, 0, 0, 0));
    QCOMPARE(layout->spacing(), 0);
    QCOMPARE(layout->count(), 4);
    auto* label = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
    QVERIFY(label);
    QVERIFY(layout->itemAt(1)->spacerItem());
    QCOMPARE(layout->itemAt(2)->widget(), title_bar.btn_min);
    QCOMPARE(layout->itemAt(3)->widget(), title_bar.btn_close);

    QCOMPARE(label->text(), QStringLiteral("Nuvelta - Profesyonel"));
    QCOMPARE(label->styleSheet(),
             QStringLiteral("font-weight: bold; font-size: 12px; border: none;"));
    QCOMPARE(title_bar.btn_min->text(), QStringLiteral("\u2014"));
    QCOMPARE(title_bar.btn_close->text(), QStringLiteral("\u2715"));
    QCOMPARE(title_bar.btn_min->size(), QSize(40, 30));
    QCOMPARE(title_bar.btn_close->size(), QSize(40, 30));
    // QRect::right() is inclusive, so width() - 1 means the close button touches the bar's right
    // edge.
    QCOMPARE(title_bar.btn_close->geometry().right(), title_bar.width() - 1);
    QCOMPARE(title_bar.btn_min->styleSheet(),
             QStringLiteral("QPushButton { border: none; background: transparent; } "
                            "QPushButton:hover { background-color: #27323d; }"));
    QCOMPARE(title_bar.btn_close->styleSheet(),
             QStringLiteral("QPushButton { border: none; background: transparent; } "
                            "QPushButton:hover { background-color: #e81123; color: white; }"));

    // The strip and its bottom line as painted, in the free space and behind the buttons.
    const int free_x = (label->geometry().right() + title_bar.btn_min->x()) / 2;
    // free_x lies halfway between the end of the label and the minimise button, inside the spacer.
    // Row 29 is the last row of the 30-pixel bar, where the 1px bottom border is painted.
    QCOMPARE(colour_at(title_bar, {free_x, 10}), QStringLiteral("#11171d"));
    QCOMPARE(colour_at(title_bar, {free_x, 29}), QStringLiteral("#1e2633"));
    // The transparent button shows the bar's own background when it is not hovered.
    QCOMPARE(colour_at(title_bar, title_bar.btn_close->geometry().topLeft() + QPoint(2, 2)),
             QStringLiteral("#11171d"));

    // The title is fixed, whatever the window's title.
    player().setWindowTitle(QStringLiteral("başka"));
    QCOMPARE(label->text(), QStringLiteral("Nuvelta - Profesyonel"));
    // Restores the title that the window had before.
    player().setWindowTitle(QStringLiteral("Nuvelta - Profesyonel"));
}

void TitleBarTest::hover_colours_data() {
    QTest::addColumn<bool>("close");
    QTest::addColumn<QString>("colour");
    QTest::newRow("minimise") << false << "#27323d";
    QTest::newRow("close") << true << "#e81123";
}

void TitleBarTest::hover_colours() {
    QFETCH(bool, close);
    QFETCH(QString, colour);
    TitleBar& title_bar = bar();
    QPushButton& button = close ? *title_bar.btn_close : *title_bar.btn_min;
    const QPoint corner = button.geometry().topLeft() + QPoint(2, 2);

    // From the free space of the bar onto the button.
    mouse(QEvent::MouseMove, Qt::NoButton, title_bar.mapToGlobal(QPoint(150, 15)));
    mouse(QEvent::MouseMove, Qt::NoButton, button.mapToGlobal(button.rect().center()));
    // Hover state follows the move asynchronously, so it is polled before the pixel is read.
    NUVELTA_TRY_VERIFY(button.underMouse());
    QCOMPARE(colour_at(title_bar, corner), colour);
    mouse(QEvent::MouseMove, Qt::NoButton, title_bar.mapToGlobal(QPoint(150, 15)));
    NUVELTA_TRY_VERIFY(!button.underMouse());
    QCOMPARE(colour_at(title_bar, corner), QStringLiteral("#11171d"));
}

void TitleBarTest::drag_data() {
    // Where the first press lands, then the steps: "L+"/"L-" press or release the left button
    // ("R" right, "M" middle), "dx,dy" moves the cursor by that much.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QPoint>("moved");

    // Only moves made while the left button is held count: (15,-4) + (5,6) = (20,2).
    QTest::newRow("left drag") << "free"
                               << "L+ 15,-4 5,6 L-" << QPoint(20, 2);
    QTest::newRow("left drag on the title text") << "title"
                                                 << "L+ 15,-4 5,6 L-" << QPoint(20, 2);
    QTest::newRow("right drag") << "free"
                                << "R+ 15,-4 5,6 R-" << QPoint();
    QTest::newRow("middle drag") << "free"
                                 << "M+ 15,-4 5,6 M-" << QPoint();
    // The right press ends the left drag after the first move, so only (15,-4) is kept.
    QTest::newRow("right press and release end a left drag")
        << "free"
        << "L+ 15,-4 R+ R- 5,6 8,8 L-" << QPoint(15, -4);
    QTest::newRow("right release alone ends a left drag") << "title"
                                                          << "L+ 15,-4 R- 5,6 L-" << QPoint(15, -4);
    // The moves come after the release, so the window stays where it was.
    QTest::newRow("no move without a button") << "free"
                                              << "L+ L- 15,-4 5,6" << QPoint();
    // The 10,0 and 5,5 moves are made with the left button held, and the 7,7 move is not: (10+5,
    // 0+5) = (15,5).
    QTest::newRow("the next left press starts afresh")
        << "free"
        << "L+ 10,0 L- 7,7 L+ 5,5 L-" << QPoint(15, 5);
    // A press on a button never starts a drag, even when the cursor then leaves the button.
    QTest::newRow("press on minimise dragged off") << "minimise"
                                                   << "L+ -60,5 -30,0 L-" << QPoint();
    QTest::newRow("press on close dragged off") << "close"
                                                << "L+ -60,5 -30,0 L-" << QPoint();
    QTest::newRow("right press on close") << "close"
                                          << "R+ -60,5 R-" << QPoint();
}

void TitleBarTest::drag() {
    QFETCH(QString, start);
    QFETCH(QString, steps);
    QFETCH(QPoint, moved);

    TitleBar& title_bar = bar();
    QWidget* target = &title_bar;
    // Default "free" start: 30 pixels left of the minimise button, at the bar's vertical middle.
    QPoint at(title_bar.btn_min->x() - 30, 15);
    if (start == u"title") {
        target = title_bar.findChild<QLabel*>();
        at = QPoint(20, target->height() / 2);
    } else if (start != u"free") {
        target = start == u"minimise" ? title_bar.btn_min : title_bar.btn_close;
        at = target->rect().center();
    }
    QPoint cursor = target->mapToGlobal(at);
    // Proves the start point hits the intended child. The bar's free space has no child there, so
    // childAt gives nullptr.
    QCOMPARE(title_bar.childAt(title_bar.mapFromGlobal(cursor)),
             target == &title_bar ? nullptr : target);

    const std::map<QChar, Qt::MouseButton> buttons{
        {u'L', Qt::LeftButton}, {u'R', Qt::RightButton}, {u'M', Qt::MiddleButton}};
    // A step whose first letter is in the map presses ("+") or releases the button at the current
    // cursor. Anything else, including "-60,5", is a relative move, added to the cursor.
    for (const QString& step : steps.split(u' ')) {
        if (buttons.contains(step[0])) {
            mouse(step[1] == u'+' ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease,
                  buttons.at(step[0]), cursor);
        } else {
            const QStringList xy = step.split(u',');
            cursor += QPoint(xy[0].toInt(), xy[1].toInt());
            mouse(QEvent::MouseMove, Qt::NoButton, cursor);
        }
        // The window system confirms each move before the next event comes.
        NUVELTA_TRY_COMPARE(window().position(), player().pos());
    }
    // The window must end at HOME plus the total of the drag moves only; rows with QPoint() expect
    // no move at all.
    NUVELTA_TRY_COMPARE(player().pos(), HOME + moved);
    QVERIFY(player().isVisible());
    // A stray button press must not have minimised or hidden the window.
    QVERIFY(!player().isMinimized());
}

void TitleBarTest::minimise_button_minimises() {
    QPushButton& button = *bar().btn_min;
    const QPoint at = button.mapToGlobal(button.rect().center());
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, at);
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, at);
    NUVELTA_TRY_VERIFY(player().isMinimized());
    // Minimising leaves the stored position unchanged.
    QCOMPARE(player().pos(), HOME);
}

void TitleBarTest::close_button_ends_program() {
    // A separate process, because the close button ends the program. Its working directory is a
    // fresh run_dir, checked afterwards for stations.json.
    WorkDir run_dir;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program is started from page_dir(), with NUVELTA_BUNDLE_DIR set to that same directory.
    environment.insert(QStringLiteral("NUVELTA_BUNDLE_DIR"), page_dir());
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(run_dir.path());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QDir(page_dir()).filePath(QStringLiteral("nuvelta")), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));

    QString window_id;
    // Polls for up to 30 s for a visible window of this process whose name is exactly the title.
    // If several match, the first line of the output is used.
    QVERIFY(nuvelta::test::wait_until(
        [&] {
            window_id =
                xdotool({"search", "--all", "--onlyvisible", "--pid",
                         QString::number(program.processId()), "--name", "^Nuvelta - Profesyonel$"})
                    .value_or(QString())
                    .section(u'\n', 0, 0);
            return !window_id.isEmpty();
        },
        30000));
    // The "--shell" output has lines such as "X=100". A failed call gives no lines, so WIDTH reads
    // as 0 and the next comparison fails.
    QMap<QString, int> geometry;
    for (const QString& line :
         xdotool({"getwindowgeometry", "--shell", window_id}).value_or(QString()).split(u'\n')) {
        geometry[line.section(u'=', 0, 0)] = line.section(u'=', 1).toInt();
    }
    QCOMPARE(geometry.value("WIDTH"), 380);
    // The middle of the close button, the last 40 pixels of the 30-pixel bar.
    const int x = geometry.value("X") + geometry.value("WIDTH") - 20;
    // Row 15 is the middle of the 30-pixel bar. With X=100 and WIDTH=380, x is 460: 20 pixels in
    // from the right edge, the centre of the 40-pixel close button.
    const int y = geometry.value("Y") + 15;
    // "--sync" waits until the pointer has arrived before the click is sent.
    QVERIFY(xdotool({"mousemove", "--sync", QString::number(x), QString::number(y)}));
    QVERIFY(xdotool({"click", "1"}));

    // Ending with a normal exit and code 0 is the only result that passes.
    QVERIFY2(program.waitForFinished(30000), "the program did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // Closing saves nothing.
    QVERIFY(!run_dir.exists(QStringLiteral("stations.json")));
}

NUVELTA_TEST_MAIN(TitleBarTest)
#include "tst_title_bar.moc"
