/*
 * Builds the report line for a failed banner download, putting U+FFFD in place of each
 * Other_Control character, line feeds and escapes among them.
 */
#include "banner_error.h"

#include <QString>

namespace nuvelta {

QByteArray banner_error_line(QStringView error_text) {
    QString text = error_text.toString();
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = QChar::ReplacementCharacter;
    }
    return "Banner Error: " + text.toUtf8() + '\n';
}

} // namespace nuvelta
