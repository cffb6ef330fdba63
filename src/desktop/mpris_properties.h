#pragma once

#include "player/playback_state.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// What the desktop's media controls are told about the player, as plain values: the service
// builds them from the player's state and sends what changed.
namespace nuvelta::mpris {

inline constexpr auto SERVICE_NAME = "org.mpris.MediaPlayer2.nuvelta";
inline constexpr auto OBJECT_PATH = "/org/mpris/MediaPlayer2";
inline constexpr auto ROOT_INTERFACE = "org.mpris.MediaPlayer2";
inline constexpr auto PLAYER_INTERFACE = "org.mpris.MediaPlayer2.Player";

enum class Status { Stopped, Playing, Paused };

// The D-Bus text of a status: "Stopped", "Playing" or "Paused".
[[nodiscard]] QString status_text(Status status);

// The desktop's status for the core's play state: a station given up counts as stopped.
[[nodiscard]] Status status_of(PlayState play);

// What plays, or played before a pause; `number` tells one play of a station from the next.
struct Track {
    std::uint64_t number = 0;
    QString station_name;
    QUrl address;
    // The title on the air as the stream names it; empty while it names none.
    QString title_on_air;
};

// The Metadata map of a track: `mpris:trackid` an object path of type `o` outside
// /org/mpris, `xesam:title` the title on the air or else the station's name, the station's
// name as `xesam:album`, and `xesam:url`. Without a track, only the "no track" id.
[[nodiscard]] QVariantMap metadata(const std::optional<Track>& track);

// The program's volume in percent (0..100 as the page shows it, 0 while muted) on the desktop's
// scale 0.0..1.0.
[[nodiscard]] double volume_scale(std::int64_t percent, bool muted);

// The percent a desktop's Volume value asks for: clamped to 0..1 first, rounded to the nearest
// percent; nothing for NaN, which asks for no level at all.
[[nodiscard]] std::optional<std::int64_t> volume_percent(double value);

// The Player interface's properties that change while it runs, by their D-Bus names.
struct PlayerState {
    Status status = Status::Stopped;
    std::optional<Track> track;
    std::int64_t volume_percent = 0;
    bool muted = false;
    bool has_stations = false;
};
[[nodiscard]] QVariantMap player_properties(const PlayerState& state);

// The entries of `after` whose value is new or differs from the one in `before`.
[[nodiscard]] QVariantMap changed_properties(const QVariantMap& before, const QVariantMap& after);

// The stream types the media back end plays from a station's address.
[[nodiscard]] QStringList supported_mime_types();

} // namespace nuvelta::mpris
