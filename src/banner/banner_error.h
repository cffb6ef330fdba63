#pragma once

#include <QByteArray>
#include <QStringView>

namespace nuvelta {

// The line reporting a failed banner download: "Banner Error: ", the network layer's error
// text and a line feed, in UTF-8. Control characters in the text (a server's reason phrase can
// carry them) become U+FFFD, so the report stays one line and cannot steer a terminal.
[[nodiscard]] QByteArray banner_error_line(QStringView error_text);

} // namespace nuvelta
