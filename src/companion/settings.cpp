#include "companion/settings.h"

#include <QDir>
#include <QStandardPaths>

namespace {
const auto KEEP_PLAYING_ON_CLOSE = QStringLiteral("playback/keep_playing_on_close");
const auto NOTIFY_TITLES = QStringLiteral("notifications/title_changes");

// Qt writes a choice as "true" or "false". Anything else (a hand-edited or damaged file) reads as
// off: QVariant would take any text but "", "0" and "false" for on.
bool is_on(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return value.typeId() == QMetaType::QString &&
           value.toString().compare(u"true", Qt::CaseInsensitive) == 0;
}
} // namespace

// Named in full: Qt's own name for an INI file of the user's scope would end in ".ini".
UserSettings::UserSettings(QObject* parent)
    : QObject(parent)
    , file(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
               .filePath(QStringLiteral("nuvelta/nuvelta.conf")),
           QSettings::IniFormat) {}

bool UserSettings::keep_playing_on_close() const {
    return is_on(file.value(KEEP_PLAYING_ON_CLOSE));
}

void UserSettings::set_keep_playing_on_close(bool on) {
    store(KEEP_PLAYING_ON_CLOSE, on);
}

bool UserSettings::notify_titles() const {
    return is_on(file.value(NOTIFY_TITLES));
}

void UserSettings::set_notify_titles(bool on) {
    store(NOTIFY_TITLES, on);
}

void UserSettings::store(const QString& key, bool on) {
    if (is_on(file.value(key)) == on)
        return;
    file.setValue(key, on);
    file.sync();
    emit changed();
}
