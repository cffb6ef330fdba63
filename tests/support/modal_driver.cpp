/*
 * Runs queued steps from a 20 ms timer that keeps firing inside the nested event loops of modal
 * commands, and supplies the helpers those steps use to find entries and send input through the
 * native window. Each tick takes the front step only when a shown widget of the kind it expects
 * exists, so steps run in queue order. Once the queue is empty, a menu or dialog still open after
 * 150 ticks (about 3 s) is closed and flagged as leftover. wait_done polls the same open_menu and
 * open_dialog checks.
 */
#include "modal_driver.h"
#include "wait.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QWindow>

namespace nuvelta::test {

namespace {

// After the last step, how long a menu or dialog may stay open before the driver closes it.
constexpr int LEFTOVER_TICKS = 150;
constexpr int TICK_MS = 20;

// Visible is not enough: the widget needs a native window the window system has exposed, so no
// step acts before it can receive input events.
bool shown(const QWidget* widget) {
    return widget && widget->isVisible() && widget->windowHandle() &&
           widget->windowHandle()->isExposed();
}

QWindow& window_of(QWidget& widget) {
    return *widget.window()->windowHandle();
}

// Events are addressed in top-level window coordinates: (5,5) in a button placed at (100,40) in
// its window becomes (105,45).
QPoint in_window(QWidget& widget, QPoint at) {
    return widget.mapTo(widget.window(), at);
}

} // namespace

ModalDriver::ModalDriver() {
    timer.setInterval(TICK_MS);
    connect(&timer, &QTimer::timeout, this, &ModalDriver::tick);
    timer.start();
}

ModalDriver::~ModalDriver() = default;

ModalDriver& ModalDriver::on_menu(std::function<void(QMenu&)> step) {
    // The flag picks which widget tick hands over, so the cast back to QMenu matches what
    // open_menu returned.
    steps.push_back({true, [step = std::move(step)](QWidget& w) { step(static_cast<QMenu&>(w)); }});
    return *this;
}

ModalDriver& ModalDriver::on_dialog(std::function<void(QDialog&)> step) {
    steps.push_back(
        {false, [step = std::move(step)](QWidget& w) { step(static_cast<QDialog&>(w)); }});
    return *this;
}

bool ModalDriver::wait_done(int timeout_ms) {
    return nuvelta::test::wait_until(
        [this] { return steps.empty() && !open_menu() && !open_dialog(); }, timeout_ms);
}

void ModalDriver::tick() {
    // A step may wait itself, which runs this timer again.
    if (running)
        return;
    running = true;
    if (!steps.empty()) {
        QWidget* target = steps.front().menu ? static_cast<QWidget*>(open_menu())
                                             : static_cast<QWidget*>(open_dialog());
        if (target) {
            // Popped before act runs, so the queue has already advanced when the step opens the
            // next menu or dialog.
            const Step step = std::move(steps.front());
            steps.pop_front();
            idle_ticks = 0;
            step.act(*target);
        }
    } else if (QMenu* menu = open_menu(); menu || open_dialog()) {
        // The count only runs while nothing is queued. A menu is checked first, and a dialog is
        // rejected as if cancelled.
        if (++idle_ticks > LEFTOVER_TICKS) {
            leftover = true;
            idle_ticks = 0;
            if (menu)
                menu->close();
            else
                open_dialog()->reject();
        }
    } else {
        idle_ticks = 0;
    }
    running = false;
}

QMenu* open_menu() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return shown(menu) ? menu : nullptr;
}

QDialog* open_dialog() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    return shown(dialog) ? dialog : nullptr;
}

// Compares the whole text exactly, mnemonic ampersands included; the first match wins, null when
// none.
QAction* find_action(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

void mouse_click(QWidget& widget, QPoint at, Qt::MouseButton button) {
    QWindow& window = window_of(widget);
    const QPoint point = in_window(widget, at);
    QTest::mouseMove(&window, point);
    QTest::mousePress(&window, button, {}, point);
    QTest::mouseRelease(&window, button, {}, point);
}

void mouse_click(QWidget& widget, Qt::MouseButton button) {
    mouse_click(widget, widget.rect().center(), button);
}

void key_click(QWidget& widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(&window_of(widget), key, modifiers);
}

void type_text(QWidget& widget, const QString& text) {
    for (const QChar c : text) {
        // Non-ASCII characters go as Key_unknown with their text, so widgets reading the event's
        // text still get them.
        const Qt::Key key =
            c.unicode() < 0x80 ? QTest::asciiToKey(char(c.unicode())) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, &window_of(widget), key, QString(c), {});
    }
}

void choose(QMenu& menu, const QString& text) {
    QAction* action = find_action(menu, text);
    // On failure QVERIFY2 marks the test failed and returns from here, so no click is sent.
    QVERIFY2(action, qPrintable(QStringLiteral("no entry \"%1\"").arg(text)));
    mouse_click(menu, menu.actionGeometry(action).center());
}

void screenshot(const QString& name, QSize area) {
    const QString dir = qEnvironmentVariable("NUVELTA_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    nuvelta::test::spin(500); // let the compositor-less X server receive the painted frames
    QStringList arguments{QStringLiteral("-window"), QStringLiteral("root")};
    if (area.isValid())
        arguments << QStringLiteral("-crop")
                  << QStringLiteral("%1x%2+0+0").arg(area.width()).arg(area.height());
    arguments << QDir(dir).filePath(name + QStringLiteral(".png"));
    // Runs synchronously and ignores the exit status.
    QProcess::execute(QStringLiteral("import"), arguments);
}

} // namespace nuvelta::test
