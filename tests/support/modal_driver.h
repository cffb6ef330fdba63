#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>

class QAction;
class QDialog;
class QMenu;
class QWidget;

namespace nuvelta::test {

// Drives the popup menus and modal dialogs that a command opens inside its own nested event
// loop, where the test's code cannot run. Steps are queued before the command starts; a timer,
// which keeps firing inside nested loops, runs each step as soon as the application's active
// popup menu or active modal dialog is shown, and the step acts on it with real input events.
class ModalDriver : public QObject {
public:
    ModalDriver();
    ~ModalDriver() override;

    ModalDriver& on_menu(std::function<void(QMenu&)> step);
    ModalDriver& on_dialog(std::function<void(QDialog&)> step);

    [[nodiscard]] int pending() const { return int(steps.size()); }
    // Waits until every queued step has run and no menu or dialog is left open.
    [[nodiscard]] bool wait_done(int timeout_ms = 20000);
    // True when a menu or dialog was still open after the last step and the driver closed it,
    // so that a failed step never leaves a test hanging in a nested loop.
    [[nodiscard]] bool closed_leftover() const { return leftover; }

private:
    struct Step {
        bool menu;
        std::function<void(QWidget&)> act;
    };
    void tick();

    QTimer timer;
    std::deque<Step> steps;
    bool running = false;
    bool leftover = false;
    int idle_ticks = 0;
};

// The shown popup menu or modal dialog, or null.
[[nodiscard]] QMenu* open_menu();
[[nodiscard]] QDialog* open_dialog();

[[nodiscard]] QAction* find_action(const QMenu& menu, const QString& text);

// Real input through the window system's path of the widget's window, as a user's would come.
void mouse_click(QWidget& widget, QPoint at, Qt::MouseButton button = Qt::LeftButton);
void mouse_click(QWidget& widget, Qt::MouseButton button = Qt::LeftButton);
void key_click(QWidget& widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {});
void type_text(QWidget& widget, const QString& text);
// Moves the mouse over the entry and clicks it.
void choose(QMenu& menu, const QString& text);

// With NUVELTA_SCREENSHOTS set to a directory, saves the display there as <name>.png with
// ImageMagick's `import` (only its top-left `area` when one is given); otherwise does nothing.
void screenshot(const QString& name, QSize area = {});

} // namespace nuvelta::test
