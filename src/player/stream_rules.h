#pragma once

#include "player/stream_failure.h"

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

// A station heard in this play that keeps dropping, or has gone down, is given up after this
// many reconnect tries with no steady play between them, or once this long has passed since the
// first drop after its last steady play, whichever comes first. With the waits above, twenty
// tries take about nine minutes: a listener's own outage of several minutes is ridden out.
inline constexpr int RECONNECTS_BEFORE_GIVING_UP = 20;
inline constexpr std::chrono::milliseconds RECONNECTING_LIMIT{600000};

// Budgets of one play. A server can answer every request with a playlist naming yet another
// address (a session id, a cache-buster), so nothing a server sends may make the program ask
// again without end. A request is a stream handed to the player or a download of the program's
// own (a playlist, a probe).
//
// Downloads of one resolve, playlists within playlists included.
inline constexpr int DOWNLOADS_PER_RESOLVE = 16;
// One try: streams handed to the player, those a probe's playlists yield included, and requests.
inline constexpr int STREAMS_PER_TRY = 8;
inline constexpr int REQUESTS_PER_TRY = 32;
// A station not yet heard in this play, over all its tries: streams, requests and wall time,
// counted from the play. Past any of them the play ends unreachable; once heard, each drop's try
// keeps the budgets of a try, and the drops those of reconnecting above.
inline constexpr int STREAMS_PER_PLAY = 16;
inline constexpr int REQUESTS_PER_PLAY = 64;
inline constexpr std::chrono::milliseconds UNHEARD_PLAY_LIMIT{90000};

// A stream whose decoded position falls this far behind the clock within the window below,
// while the player says it plays, has stalled: after an underflow of about a second the back end
// stays silent for good, even once data flows again and its position moves on, so it counts as
// a drop. The window keeps a sound card's clock, a little off the system's, from adding up over
// hours into a stall. Looked at this often, only while sound flows, from this long after the
// sound began on, by the clock (the position's first reports come in fits and starts, and a
// stream may stall before its position ever gets this far).
inline constexpr std::chrono::milliseconds STALL_LIMIT{1500};
inline constexpr std::chrono::milliseconds STALL_WINDOW{10000};
inline constexpr std::chrono::milliseconds STALL_POLL{500};
inline constexpr std::chrono::milliseconds STALL_WATCH_FROM{3000};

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
    Stalled,    // it sounded, then its position stood still while the player said it played
};

// What the session does about it.
enum class StreamAction {
    Nothing,     // not for this phase: a late report of a stream already left behind
    MarkPlaying, // sound: tell the page, start counting steady play
    Probe,       // failed unheard: find out why, or what it holds, then try the next stream
    Reconnect,   // dropped after sound: wait, then resolve the address again
};

[[nodiscard]] StreamAction action_for(StreamPhase phase, PlayerEvent event);

// Every stream of a try failed unheard: whether to try the address again. A station never heard
// in this play is tried `TRIES_BEFORE_GIVING_UP` times in all.
[[nodiscard]] bool try_again(bool heard_in_this_play, int tries_so_far);

// A station heard in this play has dropped, or a reconnect try failed: whether to try once more,
// after `reconnects_so_far` tries since its last steady play, begun `since_first_drop` ago.
[[nodiscard]] bool reconnect_again(int reconnects_so_far,
                                   std::chrono::milliseconds since_first_drop,
                                   std::chrono::milliseconds limit = RECONNECTING_LIMIT);

// What a play has spent of its budgets, in one try or since the play began.
struct Spent {
    int streams = 0;
    int requests = 0;
};

// Whether one more stream may be handed to the player. The play's spending counts only while
// the station has not been heard in it.
[[nodiscard]] bool may_open_stream(const Spent& in_try, const Spent& in_play, bool heard);

// How many downloads the next resolve may make (0: none may be made).
[[nodiscard]] int downloads_allowed(const Spent& in_try, const Spent& in_play, bool heard);

// Why a stream failed, from the player's reason and the probe's. The probe's wins where it found
// something for certain; otherwise the player's, unless the player could not tell either.
[[nodiscard]] StreamFailure reason_after_probe(StreamFailure player, StreamFailure probe);

// The page's stream-state line.
struct StreamState {
    enum class Kind { None, Connecting, Playing, Reconnecting, Unreachable };
    Kind kind = Kind::None;
    // Connecting and Reconnecting; 0 for a reopening that is no retry (after the machine slept).
    int attempt = 1;
    StreamFailure reason = StreamFailure::Other; // Unreachable
    friend bool operator==(const StreamState&, const StreamState&) = default;
};

[[nodiscard]] QString stream_state_text(const StreamState& state);

} // namespace nuvelta
