/*
 * Drives one station's play as a state machine held in `current`. It asks the shared resolver for
 * streams, emits open_stream for one candidate at a time, and takes the player's reports through
 * on_player. A candidate that fails unheard is probed, then the next is opened. A try that runs
 * out of candidates waits and tries the address again, or reconnects once the station has been
 * heard, until the budgets in `in_try` and `in_play` or the retry rules give up. Each step is
 * shown as text through state_changed. A play begins with start, or with resume for a stream
 * already sounding; stop, suspend and reopen_now may follow.
 */
#include "player/stream_session.h"

#include "player/playlist.h"
#include "player/stream_resolver.h"

#include <algorithm>
#include <utility>

using nuvelta::PlayerEvent;
using nuvelta::StreamAction;
using nuvelta::StreamFailure;
using nuvelta::StreamPhase;
using nuvelta::StreamState;
using Kind = nuvelta::StreamState::Kind;

StreamSession::StreamSession(StreamResolver& resolver, QObject* parent)
    : StreamSession(resolver, Timing{}, parent) {}

// The session keeps a reference to the resolver, so the resolver must outlive it. Both of the
// resolver's signals land in this session, so any other user of the same resolver would feed them
// too.
StreamSession::StreamSession(StreamResolver& resolver, Timing timing, QObject* parent)
    : QObject(parent)
    , resolver(resolver)
    , reconnecting_limit(timing.reconnecting_limit)
    , longest_wait(timing.longest_wait)
    , shortest_wait(timing.shortest_wait) {
    wait.setSingleShot(true);
    connect(&wait, &QTimer::timeout, this, &StreamSession::begin_try);
    steady.setSingleShot(true);
    steady.setInterval(nuvelta::STEADY_PLAY);
    // Sixty seconds of uninterrupted sound reset the reconnect count, so the next drop starts
    // again from the 1 s wait and a fresh reconnecting clock.
    connect(&steady, &QTimer::timeout, this, [this] { reconnects = 0; });
    opening_limit.setSingleShot(true);
    opening_limit.setInterval(timing.opening_limit);
    // A silent candidate fails through the same path as a player report, with TimedOut as its
    // reason; the bound check keeps an emptied list from being indexed.
    connect(&opening_limit, &QTimer::timeout, this, [this] {
        if (candidate < candidates.size())
            on_player(PlayerEvent::Failed, candidates[candidate], StreamFailure::TimedOut);
    });
    play_limit.setSingleShot(true);
    play_limit.setInterval(timing.unheard_play_limit);
    connect(&play_limit, &QTimer::timeout, this, [this] {
        if (heard)
            return;
        out_of_time = true;
        // A stream with the player is left its own limit: giving up under it would leave the
        // player opening a stream that may yet sound.
        if (current == StreamPhase::Resolving || current == StreamPhase::Probing ||
            current == StreamPhase::Waiting)
            give_up();
    });
    connect(&resolver, &StreamResolver::resolved, this, &StreamSession::on_resolved);
    connect(&resolver, &StreamResolver::failed, this, &StreamSession::on_resolve_failed);
}

StreamSession::~StreamSession() = default;

// The waits and the reconnecting limit are read at their next use, so a change does not shorten a
// wait already running.
void StreamSession::set_timing(const Timing& timing) {
    opening_limit.setInterval(timing.opening_limit);
    play_limit.setInterval(timing.unheard_play_limit);
    reconnecting_limit = timing.reconnecting_limit;
    longest_wait = timing.longest_wait;
    shortest_wait = timing.shortest_wait;
}

// stop comes first so that nothing of the previous play, neither a resolve nor a timer, can report
// into the fresh state set below.
void StreamSession::begin_play(const QUrl& stream_address, const QUrl& stream, bool was_heard) {
    stop();
    address = stream_address;
    heard = was_heard;
    tries = 1;
    reconnects = 0;
    last_reason = StreamFailure::Other;
    player_reason = StreamFailure::Other;
    candidates = {stream};
    candidate = 0;
    tried = {stream};
    probed.clear();
    direct_failed = false;
    in_try = {};
    in_play = {};
    out_of_time = false;
}

void StreamSession::start(const QUrl& stream_address) {
    begin_play(stream_address, stream_address, false);
    if (address.isEmpty() || !address.isValid() || address.isRelative()) {
        // A record without a usable address: no try could ever reach anything.
        current = StreamPhase::Unreachable;
        tell({Kind::Unreachable, 1, StreamFailure::NotFound});
        return;
    }
    tell({Kind::Connecting, 1});
    play_limit.start();
    // A playlist address is only resolved. Any other address is counted as one stream and one
    // request up front, since the player is given it alongside the resolve.
    if (nuvelta::names_playlist(address)) {
        // The player has not been given it: its entries come first.
        current = StreamPhase::Resolving;
    } else {
        // The player has it already, as it stands.
        opened_directly = true;
        current = StreamPhase::Opening;
        ++in_try.streams;
        ++in_try.requests;
        ++in_play.streams;
        ++in_play.requests;
        opening_limit.start();
    }
    // For a direct address the resolver answers with that same address on a later turn of the
    // event loop, and on_resolved then leaves the player alone. With one request spent, the budget
    // is min(16, 31, 63) = 16.
    resolver.resolve(address, StreamResolver::Mode::Address,
                     nuvelta::downloads_allowed(in_try, in_play, heard));
}

// The stream is already sounding, so no resolve, opening limit or unheard-play limit is started:
// only the steady timer runs.
void StreamSession::resume(const QUrl& stream_address, const QUrl& stream) {
    begin_play(stream_address, stream, true);
    current = StreamPhase::Playing;
    steady.start();
    tell({Kind::Playing});
}

void StreamSession::stop() {
    resolver.cancel();
    wait.stop();
    steady.stop();
    opening_limit.stop();
    play_limit.stop();
    opened_directly = false;
    asleep = false;
    current = StreamPhase::Idle;
}

bool StreamSession::suspend() {
    if (current == StreamPhase::Idle || current == StreamPhase::Unreachable)
        return false;
    stop();
    // Waiting, with no wait running: whatever the player still reports is of a stream let go.
    current = StreamPhase::Waiting;
    // reopen_now looks at this flag to tell a wake-up from a reconnect wait.
    asleep = true;
    return true;
}

// Works either after suspend or during a heard station's wait before a reconnect, cutting that
// wait short. Only a wake-up shows the attempt-0 line and restarts an unheard station's clock.
bool StreamSession::reopen_now() {
    const bool waiting_to_reconnect = current == StreamPhase::Waiting && heard && wait.isActive();
    if (!asleep && !waiting_to_reconnect)
        return false;
    wait.stop();
    if (std::exchange(asleep, false)) {
        tell({Kind::Reconnecting, 0});
        // The time asleep is not the servers': an unheard station's time starts again.
        if (!heard)
            play_limit.start();
    }
    begin_try();
    return true;
}

void StreamSession::note_request() {
    ++in_try.requests;
    ++in_play.requests;
}

void StreamSession::on_player(PlayerEvent event, const QUrl& source, StreamFailure reason) {
    // Reports about any stream other than the current candidate are left over from streams let go
    // and are ignored.
    if (candidate >= candidates.size() || source != candidates[candidate])
        return;
    if (current == StreamPhase::Idle || current == StreamPhase::Unreachable)
        return;
    opening_limit.stop();
    // A direct open whose resolve has not answered. On sound the resolve is dropped and the event
    // goes on to MarkPlaying. On failure the phase becomes Resolving, so that the resolver's
    // answer decides: the address itself leads to a probe, and playlist entries replace it.
    if (opened_directly) {
        // The resolver has not yet said whether the address names a playlist.
        if (event == PlayerEvent::SoundFlows) {
            opened_directly = false;
            resolver.cancel();
        } else if (current == StreamPhase::Opening) {
            direct_failed = true;
            player_reason = reason;
            current = StreamPhase::Resolving;
            return;
        }
    }
    switch (nuvelta::action_for(current, event)) {
    case StreamAction::Nothing:
        return;
    case StreamAction::MarkPlaying:
        current = StreamPhase::Playing;
        heard = true;
        play_limit.stop();
        steady.start();
        tell({Kind::Playing});
        return;
    case StreamAction::Probe:
        player_reason = reason;
        probe_candidate();
        return;
    case StreamAction::Reconnect:
        steady.stop();
        // If it is given up, the drop is the last word: a stall is a server gone quiet.
        last_reason = event == PlayerEvent::Stalled ? StreamFailure::TimedOut : reason;
        reconnect();
        return;
    }
}

// The resolver answers each resolve with exactly one signal, so every resolve's downloads are
// added once, to both the try and the play.
void StreamSession::count_downloads() {
    in_try.requests += resolver.downloads();
    in_play.requests += resolver.downloads();
}

void StreamSession::on_resolved(const QList<QUrl>& streams) {
    count_downloads();
    if (opened_directly) {
        opened_directly = false;
        // The resolver returned the address unchanged: it names no playlist.
        if (streams == QList<QUrl>{address}) {
            // Already with the player, as it stands.
            if (direct_failed)
                probe_candidate();
            return;
        }
        // At most STREAMS_PER_TRY are kept: a playlist of 12 entries yields its first 8.
        candidates = streams.first(std::min<qsizetype>(streams.size(), nuvelta::STREAMS_PER_TRY));
        candidate = 0;
        tried.clear();
        open_candidate();
        return;
    }
    if (current == StreamPhase::Resolving) {
        candidates = streams.first(std::min<qsizetype>(streams.size(), nuvelta::STREAMS_PER_TRY));
        candidate = 0;
        tried.clear();
        open_candidate();
    } else if (current == StreamPhase::Probing) {
        // The stream was a playlist by its content: its entries take its place, as many as the
        // try may still open.
        const qsizetype room = std::max(0, nuvelta::STREAMS_PER_TRY - in_try.streams);
        QList<QUrl> entries;
        for (const QUrl& entry : streams) {
            if (entries.size() >= room)
                break;
            if (!tried.contains(entry) && !entries.contains(entry))
                entries.append(entry);
        }
        candidates.remove(candidate);
        for (qsizetype i = 0; i < entries.size(); ++i)
            candidates.insert(candidate + i, entries[i]);
        open_candidate();
    }
}

void StreamSession::on_resolve_failed(StreamFailure reason) {
    count_downloads();
    // Here direct_failed being false means the player has not failed yet. The reason is kept in
    // case it does fail, and on_player's Resolving branch then reaches pass_failed through
    // action_for's Nothing? No: the failed direct open already set direct_failed, so this branch
    // is reached only with the player still silent or sounding.
    if (opened_directly) {
        // The player may yet play the address it has; only its failure ends the try.
        opened_directly = false;
        last_reason = reason;
        if (direct_failed)
            pass_failed();
        return;
    }
    if (current == StreamPhase::Resolving) {
        last_reason = reason;
        pass_failed();
    } else if (current == StreamPhase::Probing) {
        last_reason = nuvelta::reason_after_probe(player_reason, reason);
        // Cached for the rest of the play, so that probe_candidate skips this stream at later
        // tries and reuses the reason.
        probed.insert(candidates[candidate], last_reason);
        next_candidate();
    }
}

// Only the try's spending is reset here; the play's spending carries over across tries.
void StreamSession::begin_try() {
    in_try = {};
    if (play_spent()) {
        give_up();
        return;
    }
    current = StreamPhase::Resolving;
    resolver.resolve(address, StreamResolver::Mode::Address,
                     nuvelta::downloads_allowed(in_try, in_play, heard));
}

// Order matters here. An exhausted play gives up at once, while a try out of candidates or out of
// its own budget only fails this try.
void StreamSession::open_candidate() {
    if (play_spent()) {
        give_up();
        return;
    }
    if (candidate >= candidates.size() || !nuvelta::may_open_stream(in_try, in_play, heard)) {
        pass_failed();
        return;
    }
    current = StreamPhase::Opening;
    ++in_try.streams;
    ++in_try.requests;
    ++in_play.streams;
    ++in_play.requests;
    opening_limit.start();
    // Opened streams are remembered so that a later probe's playlist entries do not reopen them
    // within this try.
    tried.insert(candidates[candidate]);
    emit open_stream(candidates[candidate]);
}

void StreamSession::next_candidate() {
    ++candidate;
    open_candidate();
}

// The stream with the player failed unheard: what it is, or why, before the next one.
void StreamSession::probe_candidate() {
    const QUrl stream = candidates[candidate];
    last_reason = player_reason;
    if (const auto known = probed.constFind(stream); known != probed.cend()) {
        // A server is asked once in a play, not at every try.
        last_reason = *known;
        next_candidate();
        return;
    }
    if (play_spent()) {
        give_up();
        return;
    }
    const int allowed = nuvelta::downloads_allowed(in_try, in_play, heard);
    // No download is left for a probe, so the player's reason stands and the next candidate is
    // opened.
    if (allowed < 1) {
        next_candidate();
        return;
    }
    current = StreamPhase::Probing;
    resolver.resolve(stream, StreamResolver::Mode::Probe, allowed);
}

// Tries start at 1 and try_again needs fewer than 3. A failure at try 1 moves to try 2, and at try
// 2 to try 3. A failure at try 3 gives up.
void StreamSession::pass_failed() {
    if (play_spent() || !nuvelta::try_again(heard, tries)) {
        give_up();
        return;
    }
    if (heard) {
        reconnect();
    } else {
        ++tries;
        wait_then_try({Kind::Connecting, tries});
    }
}

// The reconnecting clock starts at the first drop since the count was last reset, whether by a new
// play or by steady sound.
void StreamSession::reconnect() {
    if (reconnects == 0)
        reconnecting.start();
    const std::chrono::milliseconds since_first_drop(reconnecting.elapsed());
    if (!nuvelta::reconnect_again(reconnects, since_first_drop, reconnecting_limit)) {
        give_up();
        return;
    }
    ++reconnects;
    wait_then_try({Kind::Reconnecting, reconnects});
}

// A heard station never exhausts its play, only its tries' budgets and its reconnect limits.
bool StreamSession::play_spent() const {
    if (heard)
        return false;
    return out_of_time || in_play.streams >= nuvelta::STREAMS_PER_PLAY ||
           in_play.requests >= nuvelta::REQUESTS_PER_PLAY;
}

// stop leaves the phase Idle, so Unreachable has to be set after it.
void StreamSession::give_up() {
    stop();
    current = StreamPhase::Unreachable;
    // Out of time with nothing else known: the servers kept the program waiting.
    if (out_of_time && last_reason == StreamFailure::Other)
        last_reason = StreamFailure::TimedOut;
    tell({Kind::Unreachable, tries, last_reason});
}

void StreamSession::wait_then_try(StreamState shown) {
    current = StreamPhase::Waiting;
    tell(shown);
    // The count has already been raised, so a heard station's first reconnect waits
    // reconnect_delay(1) = 1 s. An unheard station at try 3 waits reconnect_delay(2) = 2 s. The
    // result is clamped to [shortest_wait, longest_wait], and if shortest exceeds longest,
    // shortest wins.
    wait.start(
        std::max(shortest_wait,
                 std::min(nuvelta::reconnect_delay(heard ? reconnects : tries - 1), longest_wait)));
}

void StreamSession::tell(StreamState state) {
    emit state_changed(nuvelta::stream_state_text(state));
}
