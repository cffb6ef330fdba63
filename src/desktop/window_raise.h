#pragma once

class QWidget;

namespace nuvelta {

// Brings a top-level window to the front as a second start asks: shown, restored if minimised,
// raised and given the input focus. Without a window manager the focus is set directly.
void raise_window(QWidget& window);

} // namespace nuvelta
