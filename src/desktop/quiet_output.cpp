/*
 * Turns off Qt's and Chromium's chatty logging, unless the user has already chosen logging
 * settings.
 */
#include "quiet_output.h"

#include <QLoggingCategory>

namespace nuvelta {

QString quiet_logging_rules() {
    return QStringLiteral("qt.webenginecontext.debug=false\n"
                          "qt.webenginecontext.info=false\n"
                          "qt.multimedia.*.debug=false\n"
                          "qt.multimedia.*.info=false\n");
}

QByteArray quiet_chromium_flags(const QByteArray& user_flags) {
    // If the user gave either logging flag, their flags are returned unchanged.
    for (const QByteArray& flag : user_flags.split(' '))
        if (flag.startsWith("--log-level") || flag.startsWith("--enable-logging"))
            return user_flags;
    const QByteArray quiet = "--log-level=3";
    // For example, "--foo" becomes "--log-level=3 --foo"; empty or blank flags become just
    // "--log-level=3".
    return user_flags.trimmed().isEmpty() ? quiet : quiet + ' ' + user_flags;
}

void quiet_output() {
    // If either variable is set, neither the Qt rules nor the Chromium flags are touched.
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES") ||
        qEnvironmentVariableIsSet("QT_LOGGING_CONF"))
        return;
    QLoggingCategory::setFilterRules(quiet_logging_rules());
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            quiet_chromium_flags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
}

} // namespace nuvelta
