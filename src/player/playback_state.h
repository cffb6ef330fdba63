#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <string>

namespace nuvelta {

// Where the player stands as every view shows it.
enum class PlayState {
    Stopped,    // nothing ordered, or stopped
    Playing,    // a play is on: connecting, sounding or reconnecting
    Paused,     // paused; a play resumes the same source
    Unreachable // the station was given up; a play tries it again
};

// What plays, or played last: a station of the user's list or a result of the directory.
struct PlaybackSource {
    enum class Kind { None, ListStation, DirectoryResult };
    Kind kind = Kind::None;
    QString name;
    QUrl address;
    // A directory result's stationuuid, so that a play of it can be told to the directory.
    std::string directory_id;
    friend bool operator==(const PlaybackSource&, const PlaybackSource&) = default;
};

// The one value that says what plays; its owner publishes it whole at every change.
struct PlaybackState {
    PlaybackSource source;
    // The chosen position in the user's list, which Next and Previous step from; a directory
    // result leaves it where it was.
    std::int64_t list_index = -1;
    PlayState play = PlayState::Stopped;
    // The stream's state in plain Turkish, as the page's state line shows it.
    QString stream_text;
    // The title on the air as the stream names it.
    QString title;
    std::int64_t volume = 75;
    bool muted = false;
    // Seconds of the elapsed clock.
    std::int64_t elapsed = 0;
    // Counts every play, so that each one can be told from the last.
    std::uint64_t plays = 0;
    friend bool operator==(const PlaybackState&, const PlaybackState&) = default;
};

struct PlaybackEvent {
    enum class Kind {
        PlayListStation, // number: the index; name, address
        PlayResult,      // name, address, directory_id
        ChooseIndex,     // number: the index, nothing played (no such station)
        Pause,
        Stop,
        Tick,
        StreamText, // text
        GaveUp,
        Title,  // text
        Volume, // number: percent
        ToggleMute,
    };
    Kind kind;
    std::int64_t number = 0;
    QString name;
    QUrl address;
    std::string directory_id;
    QString text;
};

// The play state as the page is told it: "playing", "paused", "stopped" or "unreachable".
[[nodiscard]] QString play_state_name(PlayState play);

// The state after one event: every change of what plays goes through here.
[[nodiscard]] PlaybackState reduce(PlaybackState state, const PlaybackEvent& event);

} // namespace nuvelta
