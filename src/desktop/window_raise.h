#pragma once

class QWidget;

namespace nuvelta {

// Brings a top-level window to the front as a second start asks: shown, restored if minimised,
// raised and activated. The window manager has the last word on activation (focus-stealing
// prevention); without one, X refuses the focus while another program took it more recently
// than this window saw input.
void raise_window(QWidget& window);

} // namespace nuvelta
