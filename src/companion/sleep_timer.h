#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>

// The sleep timer ("Uyku zamanlayıcısı"): counts down a number of minutes, fades the sound out
// over the last FADE_LENGTH and then says the time is up, for the player to stop as a user's
// Stop does. It keeps no copy of what plays: it only hands out a gain for the output and the
// moment to stop. Its times are in minutes of a length of its own, 60 s unless told otherwise
// (tests shorten it); its seconds and its fade scale with that minute.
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

    explicit SleepTimer(std::chrono::milliseconds minute = MINUTE, QObject* parent = nullptr);

    // The length of a minute for the timers armed from now on.
    void set_minute(std::chrono::milliseconds length);

    // A choice of the user's: 1 to MAX_MINUTES arms the timer for that long from now, replacing
    // one that runs; 0 cancels it; any other number changes nothing.
    void choose(std::int64_t minutes);
    // Off at once; a faded output gets its full gain back.
    void cancel();

    [[nodiscard]] bool running() const { return on; }
    // The timer's own seconds still to run, rounded up; 0 while it is off.
    [[nodiscard]] std::int64_t seconds_left() const;
    [[nodiscard]] double gain() const { return current_gain; }

signals:
    // At arming, at each second of the countdown, and with 0 at a cancel and at the end.
    void seconds_left_changed(std::int64_t seconds);
    // The factor for the output's volume: below 1 only during the fade, 1 again after it.
    void gain_changed(double gain);
    // The time is up: whatever plays is to be stopped. The gain comes back to 1 right after.
    void time_up();

private:
    void step();
    [[nodiscard]] std::chrono::milliseconds time_left() const;
    void set_gain(double gain);
    void tell(std::int64_t seconds);

    std::chrono::milliseconds minute;
    // The minute of the timer that runs, kept apart so that a new length does not move it.
    std::chrono::milliseconds armed_minute;
    QDeadlineTimer deadline;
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
