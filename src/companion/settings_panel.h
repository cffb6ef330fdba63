#pragma once

#include <QString>
#include <QStringView>

#include <optional>

class UserSettings;

namespace nuvelta {

// One switch of the page's settings panel, as its command names it.
enum class Setting {
    KeepPlaying,  // "keep_playing": ✕ hides the window while the sound goes on
    NotifyTitles, // "notify_titles": a new title on the air is shown as a notification
};

struct SettingChange {
    Setting setting;
    bool on;
};

// The argument of `setting/<name>/<0|1>`: a known name, one slash, "0" or "1", nothing else.
[[nodiscard]] std::optional<SettingChange> parse_setting_argument(QStringView argument);

// The panel's state for the page: {"keep_playing": bool, "notify_titles": bool}.
[[nodiscard]] QString settings_json(const UserSettings& settings);

} // namespace nuvelta
