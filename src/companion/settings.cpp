#include "companion/settings.h"

namespace {
const auto KEEP_PLAYING_ON_CLOSE = QStringLiteral("playback/keep_playing_on_close");
const auto NOTIFY_TITLES = QStringLiteral("notifications/title_changes");
} // namespace

UserSettings::UserSettings(QObject* parent)
    : QObject(parent)
    , file(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("nuvelta"),
           QStringLiteral("nuvelta")) {}

bool UserSettings::keep_playing_on_close() const {
    return file.value(KEEP_PLAYING_ON_CLOSE, false).toBool();
}

void UserSettings::set_keep_playing_on_close(bool on) {
    store(KEEP_PLAYING_ON_CLOSE, on);
}

bool UserSettings::notify_titles() const {
    return file.value(NOTIFY_TITLES, false).toBool();
}

void UserSettings::set_notify_titles(bool on) {
    store(NOTIFY_TITLES, on);
}

void UserSettings::store(const QString& key, bool on) {
    if (file.value(key, false).toBool() == on)
        return;
    file.setValue(key, on);
    file.sync();
    emit changed();
}
