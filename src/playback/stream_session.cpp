/*
 * Runs one station's play as a state machine over StreamPhase. start resolves the address into
 * candidate streams, each candidate goes to the player through open_stream, and the player's
 * reports come back through on_player. A stream that fails unheard is probed, and a probe that
 * finds a playlist puts its entries in the stream's place. When every candidate has failed, the
 * address is tried again after a growing wait, or given up. Three single-shot timers drive the
 * wait, the reset of reconnects after steady play, and the limit on a silent opening. Page text
 * goes out through state_changed.
 */
#include "playback/stream_session.h"

#include "playback/playlist.h"
#include "playback/stream_resolver.h"

#include <algorithm>

using nuvelta::PlayerEvent;
using nuvelta::StreamAction;
using nuvelta::StreamFailure;
using nuvelta::StreamPhase;
using nuvelta::StreamState;
using Kind = nuvelta::StreamState::Kind;

namespace {

// The most streams one play tries, whatever its playlists name.
constexpr qsizetype MAX_CANDIDATES = 64;

} // namespace

StreamSession::StreamSession(StreamResolver& resolver, QObject* parent)
    : QObject(parent)
    , resolver(resolver) {
    wait.setSingleShot(true);
    connect(&wait, &QTimer::timeout, this, &StreamSession::begin_try);
    steady.setSingleShot(true);
    steady.setInterval(nuvelta::STEADY_PLAY);
    // After STEADY_PLAY of sound, reconnects goes back to 0, so the next drop waits
    // reconnect_delay(1), 1 s, again.
    connect(&steady, &QTimer::timeout, this, [this] { reconnects = 0; });
    opening_limit.setSingleShot(true);
    opening_limit.setInterval(nuvelta::OPENING_LIMIT);
    connect(&opening_limit, &QTimer::timeout, this, [this] {
        // A silent opening counts as a failure of the current candidate with TimedOut as its
        // reason. The bounds check guards against a timer that outlives its candidate list.
        if (candidate < candidates.size())
            on_player(PlayerEvent::Failed, candidates[candidate], StreamFailure::TimedOut);
    });
    connect(&resolver, &StreamResolver::resolved, this, &StreamSession::on_resolved);
    connect(&resolver, &StreamResolver::failed, this, &StreamSession::on_resolve_failed);
}

StreamSession::~StreamSession() = default;

void StreamSession::start(const QUrl& stream_address) {
    // Stopping first drops any pending resolver answer and timers left from the previous play.
    stop();
    address = stream_address;
    heard = false;
    tries = 1;
    reconnects = 0;
    last_reason = StreamFailure::Other;
    candidates = {address};
    candidate = 0;
    tried = {address};
    probed.clear();
    direct_failed = false;
    if (address.isEmpty() || !address.isValid() || address.isRelative()) {
        // A record without a usable address: no try could ever reach anything.
        current = StreamPhase::Unreachable;
        tell({Kind::Unreachable, 1, StreamFailure::NotFound});
        return;
    }
    tell({Kind::Connecting, 1});
    // Otherwise the phase is Opening at once, with the address as the sole candidate, while the
    // resolver is still asked about it. opened_directly marks that both answers are awaited.
    if (nuvelta::names_playlist(address)) {
        // The player has not been given it: its entries come first.
        current = StreamPhase::Resolving;
    } else {
        opened_directly = true;
        current = StreamPhase::Opening;
        opening_limit.start();
    }
    resolver.resolve(address, StreamResolver::Mode::Address);
}

void StreamSession::stop() {
    resolver.cancel();
    wait.stop();
    steady.stop();
    opening_limit.stop();
    opened_directly = false;
    current = StreamPhase::Idle;
}

void StreamSession::on_player(PlayerEvent event, const QUrl& source, StreamFailure reason) {
    // A report about any source but the current candidate is a late one and is ignored; the check
    // also covers a list that has run out.
    if (candidate >= candidates.size() || source != candidates[candidate])
        return;
    // Any report about the current candidate ends the silent-opening wait.
    opening_limit.stop();
    if (opened_directly) {
        // The resolver has not yet said whether the address names a playlist.
        if (event == PlayerEvent::SoundFlows) {
            // Sound settles it: the resolver's answer is no longer wanted.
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
        steady.start();
        tell({Kind::Playing});
        return;
    case StreamAction::Probe:
        player_reason = reason;
        // A candidate already probed in this play is not probed again. Its stored reason is reused
        // and the next candidate opened.
        if (const auto known = probed.constFind(candidates[candidate]); known != probed.cend()) {
            last_reason = *known;
            next_candidate();
            return;
        }
        current = StreamPhase::Probing;
        resolver.resolve(candidates[candidate], StreamResolver::Mode::Probe);
        return;
    case StreamAction::Reconnect:
        // After sound, the steady-play count is dropped and reconnects grows, so successive waits
        // follow reconnect_delay(1), (2), (3), that is 1, 2, 4 s.
        steady.stop();
        ++reconnects;
        wait_then_try({Kind::Reconnecting, reconnects});
        return;
    }
}

void StreamSession::on_resolved(const QList<QUrl>& streams) {
    if (opened_directly) {
        opened_directly = false;
        // The resolver named just the address itself, so nothing needs replacing.
        if (streams == QList<QUrl>{address}) {
            // Already with the player, as it stands.
            if (direct_failed) {
                current = StreamPhase::Probing;
                resolver.resolve(address, StreamResolver::Mode::Probe);
            }
            return;
        }
        // A playlist: its entries, at most 64, replace the address. tried is reset so that the
        // entries count afresh.
        candidates = streams.first(std::min(streams.size(), MAX_CANDIDATES));
        candidate = 0;
        tried.clear();
        open_candidate();
        return;
    }
    if (current == StreamPhase::Resolving) {
        candidates = streams.first(std::min(streams.size(), MAX_CANDIDATES));
        candidate = 0;
        tried.clear();
        open_candidate();
    } else if (current == StreamPhase::Probing) {
        // The stream was a playlist by its content: its entries take its place.
        QList<QUrl> entries;
        // Entries already tried in this play, or named twice, are left out, so a playlist that
        // names itself cannot loop.
        for (const QUrl& entry : streams) {
            if (!tried.contains(entry) && !entries.contains(entry))
                entries.append(entry);
        }
        // The probed stream is replaced in place by its entries, within the cap of 64. With
        // candidates [a, p, b] and p giving [x, y], the list becomes [a, x, y, b] and x opens
        // next.
        candidates.remove(candidate);
        for (qsizetype i = 0; i < entries.size() && candidates.size() < MAX_CANDIDATES; ++i)
            candidates.insert(candidate + i, entries[i]);
        // With no new entries, the player's reason stands, and the candidate now at this index,
        // the next one, opens.
        if (entries.isEmpty())
            last_reason = player_reason;
        open_candidate();
    }
}

void StreamSession::on_resolve_failed(StreamFailure reason) {
    if (opened_directly) {
        // The player may yet play the address it has; only its failure ends the try.
        opened_directly = false;
        last_reason = reason;
        // If the player has already failed, the whole pass fails now. Otherwise the player's later
        // report takes the ordinary path.
        if (direct_failed)
            pass_failed();
        return;
    }
    if (current == StreamPhase::Resolving) {
        last_reason = reason;
        pass_failed();
    } else if (current == StreamPhase::Probing) {
        // The probe knows why better than the player, unless it could not tell either.
        last_reason = reason == StreamFailure::Other ? player_reason : reason;
        // Remembered so that a later pass in this play skips probing this stream.
        probed.insert(candidates[candidate], last_reason);
        next_candidate();
    }
}

void StreamSession::begin_try() {
    // Each new try starts again from the address itself, through the resolver.
    current = StreamPhase::Resolving;
    resolver.resolve(address, StreamResolver::Mode::Address);
}

void StreamSession::open_candidate() {
    // Past the last candidate, the pass has failed.
    if (candidate >= candidates.size()) {
        pass_failed();
        return;
    }
    current = StreamPhase::Opening;
    opening_limit.start();
    // Marked tried so that a probed playlist cannot bring it back.
    tried.insert(candidates[candidate]);
    emit open_stream(candidates[candidate]);
}

void StreamSession::next_candidate() {
    ++candidate;
    open_candidate();
}

void StreamSession::pass_failed() {
    // Out of tries: the page shows Unreachable with the try count and the last reason known.
    if (!nuvelta::try_again(heard, tries)) {
        current = StreamPhase::Unreachable;
        tell({Kind::Unreachable, tries, last_reason});
        return;
    }
    // A station heard in this play counts reconnects; one never heard counts tries.
    if (heard) {
        ++reconnects;
        wait_then_try({Kind::Reconnecting, reconnects});
    } else {
        ++tries;
        wait_then_try({Kind::Connecting, tries});
    }
}

void StreamSession::wait_then_try(StreamState shown) {
    current = StreamPhase::Waiting;
    tell(shown);
    // The delay uses reconnects when heard, and tries - 1 otherwise. After the first unheard pass,
    // tries is 2, so the wait is reconnect_delay(1), 1 s.
    wait.start(nuvelta::reconnect_delay(heard ? reconnects : tries - 1));
}

void StreamSession::tell(StreamState state) {
    emit state_changed(nuvelta::stream_state_text(state));
}
