#pragma once

#include "playback/stream_failure.h"

#include <QString>

#include <chrono>

namespace nuvelta {

// The wait before reconnect try `attempt` (1 for the first): 1, 2, 4, 8, 15, then 30 s.
[[nodiscard]] std::chrono::milliseconds reconnect_delay(int attempt);

// After this much sound without a drop, the next drop counts from the first try again.
inline constexpr std::chrono::milliseconds STEADY_PLAY{60000};

// A stream that has not sounded this long after it was opened counts as failed: a server that
// accepts and never sends, or sends a trickle, leaves the player waiting without an error.
inline constexpr std::chrono::milliseconds OPENING_LIMIT{20000};

// A station that has not yet been heard in this play is given up after this many tries.
inline constexpr int TRIES_BEFORE_GIVING_UP = 3;

// Where one station's stream stands.
enum class StreamPhase {
    Idle,       // no play ordered: paused, stopped, or not yet played
    Resolving,  // asking the resolver for the streams to try
    Opening,    // a stream is with the player, no sound yet
    Probing,    // a stream failed unheard; asking the resolver what it is
    Playing,    // sound flows
    Waiting,    // the wait before the next try
    Unreachable // given up until the next play
};

// What the player reported about the stream it has.
enum class PlayerEvent {
    SoundFlows, // decoded audio plays
    Ended,      // end of media
    Failed,     // an error, or media it cannot play
};

// What the session does about it.
enum class StreamAction {
    Nothing,     // not for this phase: a late report of a stream already left behind
    MarkPlaying, // sound: tell the page, start counting steady play
    Probe,       // failed unheard: find out why, or what it holds, then try the next stream
    Reconnect,   // dropped after sound: wait, then resolve the address again
};

[[nodiscard]] StreamAction action_for(StreamPhase phase, PlayerEvent event);

// Every stream of a try failed unheard: whether to try the address again. A station heard once
// in this play is tried for as long as the play lasts; one never heard, `tries` times in all.
[[nodiscard]] bool try_again(bool heard_in_this_play, int tries_so_far);

// The page's stream-state line.
struct StreamState {
    enum class Kind { None, Connecting, Playing, Reconnecting, Unreachable };
    Kind kind = Kind::None;
    int attempt = 1;                             // Connecting and Reconnecting
    StreamFailure reason = StreamFailure::Other; // Unreachable
    friend bool operator==(const StreamState&, const StreamState&) = default;
};

[[nodiscard]] QString stream_state_text(const StreamState& state);

} // namespace nuvelta
