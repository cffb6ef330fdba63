/*
 * Turns the service's player state into the values the bus carries: status text, Metadata, volume
 * on 0..1 and back again. It also builds the property map whose differences the service sends in
 * PropertiesChanged.
 */
#include "mpris_properties.h"

#include <QDBusObjectPath>

#include <algorithm>
#include <cmath>

namespace nuvelta::mpris {

// Stopped breaks to the final return, so any value not listed in the switch also reads "Stopped".
QString status_text(Status status) {
    switch (status) {
    case Status::Playing:
        return QStringLiteral("Playing");
    case Status::Paused:
        return QStringLiteral("Paused");
    case Status::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

// Stopped and Unreachable both fall through to Stopped, so a station that could not be reached
// shows as stopped.
Status status_of(PlayState play) {
    switch (play) {
    case PlayState::Playing:
        return Status::Playing;
    case PlayState::Paused:
        return Status::Paused;
    case PlayState::Stopped:
    case PlayState::Unreachable:
        break;
    }
    return Status::Stopped;
}

QVariantMap metadata(const std::optional<Track>& track) {
    if (!track)
        return {{QStringLiteral("mpris:trackid"),
                 QVariant::fromValue(QDBusObjectPath(
                     QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack")))}};
    // For example, track number 3 gives the path "/nuvelta/track/3". The title falls back to the
    // station's name while the stream names no title.
    return {
        {QStringLiteral("mpris:trackid"),
         QVariant::fromValue(
             QDBusObjectPath(QStringLiteral("/nuvelta/track/%1").arg(track->number)))},
        {QStringLiteral("xesam:title"),
         track->title_on_air.isEmpty() ? track->station_name : track->title_on_air},
        {QStringLiteral("xesam:album"), track->station_name},
        {QStringLiteral("xesam:url"), track->address.toString()},
    };
}

double volume_scale(std::int64_t percent, bool muted) {
    if (muted)
        return 0.0;
    // Muting wins over the level. Otherwise the percent is clamped before scaling, so 150 gives
    // 1.0 and 37 gives 0.37.
    return double(std::clamp<std::int64_t>(percent, 0, 100)) / 100.0;
}

std::optional<std::int64_t> volume_percent(double value) {
    if (std::isnan(value))
        return std::nullopt;
    // For example, 0.375 gives 37.5, which lround rounds away from zero to 38. A value of -0.2
    // clamps to 0, and +infinity clamps to 100.
    return std::int64_t(std::lround(std::clamp(value, 0.0, 1.0) * 100.0));
}

// Only these six change while the player runs; the other properties are read from the adaptors.
QVariantMap player_properties(const PlayerState& state) {
    return {
        {QStringLiteral("PlaybackStatus"), status_text(state.status)},
        {QStringLiteral("Metadata"), metadata(state.track)},
        {QStringLiteral("Volume"), volume_scale(state.volume_percent, state.muted)},
        {QStringLiteral("CanGoNext"), state.has_stations},
        {QStringLiteral("CanGoPrevious"), state.has_stations},
        {QStringLiteral("CanPlay"), state.has_stations},
    };
}

QVariantMap changed_properties(const QVariantMap& before, const QVariantMap& after) {
    QVariantMap changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto old = before.constFind(it.key());
        // A key missing from before counts as changed. Keys found only in before are not reported
        // at all.
        if (old == before.cend() || old.value() != it.value())
            changed.insert(it.key(), it.value());
    }
    return changed;
}

QStringList supported_mime_types() {
    return {QStringLiteral("audio/mpeg"),      QStringLiteral("audio/aac"),
            QStringLiteral("audio/aacp"),      QStringLiteral("audio/ogg"),
            QStringLiteral("audio/opus"),      QStringLiteral("audio/flac"),
            QStringLiteral("application/ogg"), QStringLiteral("application/vnd.apple.mpegurl"),
            QStringLiteral("audio/x-mpegurl")};
}

} // namespace nuvelta::mpris
