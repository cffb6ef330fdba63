/*
 * Clears only the minimised bit and adds the active one, then shows, raises and activates the
 * window.
 */
#include "window_raise.h"

#include <QWidget>

namespace nuvelta {

void raise_window(QWidget& window) {
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace nuvelta
