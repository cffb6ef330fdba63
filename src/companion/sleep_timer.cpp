#include "companion/sleep_timer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <time.h>

namespace nuvelta {

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr double SECONDS_PER_MINUTE = 60.0;

// One step of the countdown in real time, in a minute as long as `minute`.
Milliseconds step_of(std::chrono::milliseconds minute) {
    return Milliseconds(minute) * double(SleepTimer::COUNTDOWN_STEP.count()) / SECONDS_PER_MINUTE;
}

Milliseconds fade_of(std::chrono::milliseconds minute) {
    return Milliseconds(minute) * double(SleepTimer::FADE_LENGTH.count()) / SECONDS_PER_MINUTE;
}

} // namespace

std::int64_t sleep_seconds_left(std::chrono::milliseconds left, std::chrono::milliseconds minute) {
    if (left <= std::chrono::milliseconds::zero() || minute <= std::chrono::milliseconds::zero())
        return 0;
    return std::int64_t(std::ceil(Milliseconds(left) / step_of(minute))) *
           SleepTimer::COUNTDOWN_STEP.count();
}

double sleep_fade_gain(std::chrono::milliseconds left, std::chrono::milliseconds minute) {
    if (left <= std::chrono::milliseconds::zero())
        return 0.0;
    const double share = Milliseconds(left) / fade_of(minute);
    if (!(share < 1.0))
        return 1.0;
    return std::sin(std::numbers::pi / 2.0 * share);
}

std::chrono::milliseconds sleep_next_step(std::chrono::milliseconds left,
                                          std::chrono::milliseconds minute) {
    constexpr std::chrono::milliseconds least{1};
    if (left <= least)
        return least;
    const Milliseconds step = step_of(minute);
    // Until the count shown drops by one step.
    const double steps = std::ceil(Milliseconds(left) / step);
    Milliseconds wait = Milliseconds(left) - (steps - 1.0) * step;
    if (Milliseconds(left) <= fade_of(minute))
        wait = std::min(wait, Milliseconds(SleepTimer::FADE_STEP));
    return std::max(least, std::chrono::ceil<std::chrono::milliseconds>(wait));
}

} // namespace nuvelta

std::chrono::nanoseconds SleepTimer::boot_time() {
    timespec now{};
    // CLOCK_MONOTONIC, and so QDeadlineTimer, stands still while the machine is suspended.
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

SleepTimer::SleepTimer(std::chrono::milliseconds minute, QObject* parent)
    : QObject(parent)
    , minute(minute)
    , armed_minute(minute)
    , clock(&SleepTimer::boot_time) {
    waker.setSingleShot(true);
    // The seconds are told as they turn: a coarse timer could let one be shown late or skipped.
    waker.setTimerType(Qt::PreciseTimer);
    connect(&waker, &QTimer::timeout, this, &SleepTimer::step);
}

void SleepTimer::set_clock(Clock given) {
    if (given)
        clock = std::move(given);
}

void SleepTimer::set_minute(std::chrono::milliseconds length) {
    if (length > std::chrono::milliseconds::zero())
        minute = length;
}

void SleepTimer::choose(std::int64_t minutes) {
    if (minutes == 0) {
        cancel();
        return;
    }
    if (minutes < 1 || minutes > MAX_MINUTES)
        return;
    armed_minute = minute;
    deadline = clock() + armed_minute * minutes;
    on = true;
    // A new choice during the fade brings the sound back at once.
    set_gain(1.0);
    told = -1;
    step();
}

void SleepTimer::cancel() {
    if (!on)
        return;
    on = false;
    waker.stop();
    set_gain(1.0);
    tell(0);
}

void SleepTimer::end_with_play(bool stream_held) {
    if (on) {
        on = false;
        waker.stop();
    }
    if (!stream_held)
        set_gain(1.0);
    tell(0);
}

void SleepTimer::release_gain() {
    if (!on)
        set_gain(1.0);
}

void SleepTimer::check_now() {
    if (!on)
        return;
    waker.stop();
    step();
}

std::int64_t SleepTimer::seconds_left() const {
    if (!on)
        return 0;
    // Never 0 while it runs: the last moment before the end still shows one second.
    return std::max<std::int64_t>(1, nuvelta::sleep_seconds_left(time_left(), armed_minute));
}

std::chrono::milliseconds SleepTimer::time_left() const {
    // Rounded up: nothing is left only once the deadline has passed.
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - clock());
}

void SleepTimer::step() {
    if (!on)
        return;
    const std::chrono::milliseconds left = time_left();
    if (left <= std::chrono::milliseconds::zero()) {
        on = false;
        waker.stop();
        // Stopped silent; the gain comes back with release_gain once the stream is let go.
        set_gain(0.0);
        emit time_up();
        tell(0);
        return;
    }
    set_gain(nuvelta::sleep_fade_gain(left, armed_minute));
    tell(seconds_left());
    waker.start(nuvelta::sleep_next_step(left, armed_minute));
}

void SleepTimer::set_gain(double gain) {
    if (gain == current_gain)
        return;
    current_gain = gain;
    emit gain_changed(gain);
}

void SleepTimer::tell(std::int64_t seconds) {
    if (seconds == told)
        return;
    told = seconds;
    emit seconds_left_changed(seconds);
}
