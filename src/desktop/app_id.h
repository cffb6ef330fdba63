#pragma once

#include <QString>

namespace nuvelta {

// The application's id in reverse-DNS form, the same wherever the desktop meets the program: the
// desktop entry's file name, the AppStream component and its launchable, the icon's name, the
// window's class and app id, the media controls' DesktopEntry and the notifications'
// desktop-entry hint. The executable and the media controls' bus name stay "nuvelta".
[[nodiscard]] inline QString app_id() {
    return QStringLiteral("io.github.nuvelta.Nuvelta");
}

} // namespace nuvelta
