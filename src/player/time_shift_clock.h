#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// How far behind the live point the listener is: the time a pause lasted and the steps back,
// less what a jump forward caught up, never more than the buffer holds. Read on a monotonic
// clock given in milliseconds; it keeps no clock of its own.
class TimeShiftClock {
public:
    // A new stream, or the live point: nothing behind.
    void live();
    void pause(qint64 now_ms);
    // `most_ms`: what the buffer holds; a pause cannot have left the listener further behind.
    void resume(qint64 now_ms, qint64 most_ms);
    // After a jump: `behind_ms` behind, and whether the jump went to the oldest sound kept
    // because a pause outlasted the buffer.
    void jumped(qint64 now_ms, qint64 behind_ms, bool to_oldest);

    [[nodiscard]] qint64 behind_ms(qint64 now_ms, qint64 most_ms) const;
    [[nodiscard]] bool at_oldest() const { return oldest; }
    [[nodiscard]] bool paused() const { return paused_at.has_value(); }

private:
    qint64 behind = 0;
    std::optional<qint64> paused_at;
    bool oldest = false;
};

// What the page is told of the time-shift, as JSON text: {"available", "behind", "back",
// "oldest"}, seconds in whole numbers.
[[nodiscard]] QString time_shift_json(bool available, qint64 behind_s, qint64 back_s, bool oldest);
