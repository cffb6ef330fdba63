#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>

// The sleep timer ("Uyku zamanlayıcısı"): counts down a number of minutes, fades the sound out
// over the last FADE_LENGTH and then says the time is up, for the player to stop as a user's
// Stop does. It keeps no copy of what plays: it only hands out a gain for the output and the
// moment to stop. Its times are in minutes of a length of its own, 60 s unless told otherwise
// (tests shorten it); its seconds and its fade scale with that minute. Its deadline is kept on
// a clock that goes on while the machine is suspended, so that a sleep of the machine counts.
class SleepTimer : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds MINUTE{60000};
    static constexpr std::int64_t MAX_MINUTES = 720;
    // The last stretch of the timer, in its own seconds, over which the sound fades out.
    static constexpr std::chrono::seconds FADE_LENGTH{30};
    // The countdown is told once per second of the timer's own; only the fade, which must
    // sound smooth, wakes more often, every FADE_STEP of real time.
    static constexpr std::chrono::seconds COUNTDOWN_STEP{1};
    static constexpr std::chrono::milliseconds FADE_STEP{100};

    // The time since boot, suspended time included.
    using Clock = std::function<std::chrono::nanoseconds()>;
    [[nodiscard]] static std::chrono::nanoseconds boot_time();

    explicit SleepTimer(std::chrono::milliseconds minute = MINUTE, QObject* parent = nullptr);

    // The clock the deadline is kept on, boot_time unless told otherwise (tests move it on).
    void set_clock(Clock clock);

    // The length of a minute for the timers armed from now on.
    void set_minute(std::chrono::milliseconds length);

    // A choice of the user's: 1 to MAX_MINUTES arms the timer for that long from now, replacing
    // one that runs; 0 cancels it; any other number changes nothing.
    void choose(std::int64_t minutes);
    // Off at once; a faded output gets its full gain back.
    void cancel();
    // The play ended under the timer (a stop, a give-up): off at once. A faded output keeps its
    // gain while the player still holds the stream, until release_gain.
    void end_with_play(bool stream_held);
    // The stream was let go, or a new play starts: a gain the timer kept low after it went off
    // comes back to 1. Nothing while the timer runs.
    void release_gain();
    // Looks at the clock at once, as after the machine woke: past the deadline the time is up,
    // within the fade the gain goes to where it is by now.
    void check_now();

    [[nodiscard]] bool running() const { return on; }
    // The timer's own seconds still to run, rounded up; 0 while it is off.
    [[nodiscard]] std::int64_t seconds_left() const;
    [[nodiscard]] double gain() const { return current_gain; }

signals:
    // At arming, at each second of the countdown, and with 0 at a cancel and at the end.
    void seconds_left_changed(std::int64_t seconds);
    // The factor for the output's volume: below 1 only during the fade, 1 again after it.
    void gain_changed(double gain);
    // The time is up: whatever plays is to be stopped. The gain stays where the fade left it
    // until release_gain, so that nothing sounds at full level before the stream is let go.
    void time_up();

private:
    void step();
    [[nodiscard]] std::chrono::milliseconds time_left() const;
    void set_gain(double gain);
    void tell(std::int64_t seconds);

    std::chrono::milliseconds minute;
    // The minute of the timer that runs, kept apart so that a new length does not move it.
    std::chrono::milliseconds armed_minute;
    Clock clock;
    // On `clock`.
    std::chrono::nanoseconds deadline{0};
    QTimer waker;
    bool on = false;
    std::int64_t told = 0;
    double current_gain = 1.0;
};

namespace nuvelta {

// The sleep timer's plain arithmetic, for `left` of real time still to run and a minute of
// `minute` real time.

// The timer's own seconds still to run, rounded up: 0 only once nothing is left.
[[nodiscard]] std::int64_t sleep_seconds_left(std::chrono::milliseconds left,
                                              std::chrono::milliseconds minute);

// The gain on the output: 1 until the fade begins, then along a quarter sine (an equal-power
// fade, which keeps the loudness at first and lets it go towards the end) down to 0.
[[nodiscard]] double sleep_fade_gain(std::chrono::milliseconds left,
                                     std::chrono::milliseconds minute);

// How long until the timer has something to do: the next second to show, the next step of the
// fade, or the end, whichever comes first; at least 1 ms.
[[nodiscard]] std::chrono::milliseconds sleep_next_step(std::chrono::milliseconds left,
                                                        std::chrono::milliseconds minute);

} // namespace nuvelta
