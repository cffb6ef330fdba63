/*
 * Stateless rules that the stream session consults. They cover how long to wait before a retry,
 * what a player report calls for in each phase, how much of a try's and a play's request budgets
 * remain, which failure reason to keep, and whether to try again. Each function reads only its
 * arguments and the header's constants, so the session keeps all the counting and passes it in.
 */
#include "player/stream_rules.h"

#include <algorithm>
#include <array>

namespace nuvelta {

std::chrono::milliseconds reconnect_delay(int attempt) {
    using std::chrono::seconds;
    constexpr std::array<seconds, 6> schedule{seconds(1), seconds(2),  seconds(4),
                                              seconds(8), seconds(15), seconds(30)};
    // Attempts past the sixth stay at 30 s: attempt 9 gives min(9, 6) - 1 = 5, the last entry.
    // Zero or a negative attempt gets the first entry, 1 s.
    if (attempt < 1)
        return schedule.front();
    return schedule[std::size_t(std::min<int>(attempt, int(schedule.size())) - 1)];
}

StreamAction action_for(StreamPhase phase, PlayerEvent event) {
    // Only Opening and Playing react. In Opening, every report but sound leads to a probe, an end
    // or a stall included. In Playing, every report but sound is a drop.
    switch (phase) {
    case StreamPhase::Opening:
        return event == PlayerEvent::SoundFlows ? StreamAction::MarkPlaying : StreamAction::Probe;
    case StreamPhase::Playing:
        return event == PlayerEvent::SoundFlows ? StreamAction::Nothing : StreamAction::Reconnect;
    case StreamPhase::Idle:
    case StreamPhase::Resolving:
    case StreamPhase::Probing:
    case StreamPhase::Waiting:
    case StreamPhase::Unreachable:
        break;
    }
    return StreamAction::Nothing;
}

bool may_open_stream(const Spent& in_try, const Spent& in_play, bool heard) {
    if (in_try.streams >= STREAMS_PER_TRY || in_try.requests >= REQUESTS_PER_TRY)
        return false;
    return heard || (in_play.streams < STREAMS_PER_PLAY && in_play.requests < REQUESTS_PER_PLAY);
}

int downloads_allowed(const Spent& in_try, const Spent& in_play, bool heard) {
    // What is left of the try's requests, capped at 16: with 30 spent, 2. Unheard, the play's
    // remainder caps it too, so 63 spent leaves 1. Spending past a budget gives a negative
    // remainder, which is clamped to 0.
    int allowed = std::min(DOWNLOADS_PER_RESOLVE, REQUESTS_PER_TRY - in_try.requests);
    if (!heard)
        allowed = std::min(allowed, REQUESTS_PER_PLAY - in_play.requests);
    return std::max(0, allowed);
}

StreamFailure reason_after_probe(StreamFailure player, StreamFailure probe) {
    if (is_definite(probe) || player == StreamFailure::Other)
        return probe;
    return player;
}

bool try_again(bool heard_in_this_play, int tries_so_far) {
    return heard_in_this_play || tries_so_far < TRIES_BEFORE_GIVING_UP;
}

bool reconnect_again(int reconnects_so_far, std::chrono::milliseconds since_first_drop,
                     std::chrono::milliseconds limit) {
    return reconnects_so_far < RECONNECTS_BEFORE_GIVING_UP && since_first_drop < limit;
}

QString stream_state_text(const StreamState& state) {
    using Kind = StreamState::Kind;
    switch (state.kind) {
    case Kind::None:
        return {};
    case Kind::Connecting:
        // Attempt 1 or below shows no count here, while Reconnecting leaves out the count only for
        // 0.
        if (state.attempt <= 1)
            return QStringLiteral("Bağlanıyor…");
        return QStringLiteral("Bağlanıyor (deneme %1)…").arg(state.attempt);
    case Kind::Playing:
        return QStringLiteral("Bağlı");
    case Kind::Reconnecting:
        if (state.attempt <= 0)
            return QStringLiteral("Yeniden bağlanıyor…");
        return QStringLiteral("Yeniden bağlanıyor (deneme %1)…").arg(state.attempt);
    case Kind::Unreachable:
        return QStringLiteral("İstasyona ulaşılamıyor: ") + failure_reason_text(state.reason);
    }
    return {};
}

} // namespace nuvelta
