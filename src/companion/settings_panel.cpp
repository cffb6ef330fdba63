/*
 * Turns the page's setting commands into typed changes, and the user's settings into the panel's
 * JSON.
 */
#include "companion/settings_panel.h"

#include "companion/settings.h"

namespace nuvelta {

std::optional<SettingChange> parse_setting_argument(QStringView argument) {
    // Splits at the first slash: "keep_playing/1" gives KeepPlaying on, while "keep_playing/1/x"
    // fails because its value would be "1/x".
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
