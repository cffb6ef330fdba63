#include "companion/settings_panel.h"

#include "app/radio_player.h"
#include "bridge/page_functions.h"
#include "companion/settings.h"

namespace nuvelta {

std::optional<SettingChange> parse_setting_argument(QStringView argument) {
    const qsizetype slash = argument.indexOf(u'/');
    if (slash < 0)
        return std::nullopt;
    const QStringView name = argument.left(slash);
    const QStringView value = argument.mid(slash + 1);
    if (value != u"0" && value != u"1")
        return std::nullopt;
    const bool on = value == u"1";
    if (name == u"keep_playing")
        return SettingChange{Setting::KeepPlaying, on};
    if (name == u"notify_titles")
        return SettingChange{Setting::NotifyTitles, on};
    return std::nullopt;
}

QString settings_json(const UserSettings& settings) {
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral(R"({"keep_playing": %1, "notify_titles": %2})")
        .arg(flag(settings.keep_playing_on_close()), flag(settings.notify_titles()));
}

} // namespace nuvelta

void RadioPlayer::change_setting(const QString& argument) {
    const auto change = nuvelta::parse_setting_argument(argument);
    if (!change)
        return;
    // The page hears the new state from the settings' own change signal.
    switch (change->setting) {
    case nuvelta::Setting::KeepPlaying:
        user_settings->set_keep_playing_on_close(change->on);
        break;
    case nuvelta::Setting::NotifyTitles:
        user_settings->set_notify_titles(change->on);
        break;
    }
}

void RadioPlayer::show_settings() {
    call_page(nuvelta::page::setSettings(nuvelta::settings_json(*user_settings)));
}
