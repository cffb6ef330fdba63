/*
 * Sets GStreamer's ICY tag encoding to the Turkish code page only when the environment does not
 * already name one.
 */
#include "player/media_environment.h"

#include <QByteArray>
#include <QtGlobal>

namespace nuvelta {

void prepare_media_environment() {
    if (!qEnvironmentVariableIsSet(ICY_TAG_ENCODING_VARIABLE))
        qputenv(ICY_TAG_ENCODING_VARIABLE, QByteArray(TURKISH_TAG_ENCODING));
}

} // namespace nuvelta
