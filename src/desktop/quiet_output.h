#pragma once

#include <QByteArray>
#include <QString>

// A terminal shows only what the program itself prints: the web engine's start-up report and
// Chromium's and the media back end's own logging are off unless the user asks for logging.
namespace nuvelta {

// Qt logging rules for the web engine's and the media back end's informational messages.
[[nodiscard]] QString quiet_logging_rules();

// Chromium's flags with its own stderr logging limited to fatal errors, placed before the
// user's flags, which keep the last word; the user's flags as they are when they set a level.
[[nodiscard]] QByteArray quiet_chromium_flags(const QByteArray& user_flags);

// Applies both before the application object exists, unless the user set QT_LOGGING_RULES or
// QT_LOGGING_CONF: then logging is as Qt and Chromium have it.
void quiet_output();

} // namespace nuvelta
