#pragma once

#include <QString>

#include <functional>

namespace nuvelta::test {

// What the test bed's null sink plays, recorded from its monitor with parec (16-bit stereo,
// 44.1 kHz). Levels are RMS as a fraction of full scale: 0 is silence, a full-scale sine is
// about 0.707. A recording that fails gives NaN, which passes no comparison.
inline constexpr const char* SINK_MONITOR = "null.monitor";

// Records for `ms` milliseconds, keeping the event loop running meanwhile (the stream servers
// of the test live in it), and returns the RMS level of what was recorded.
[[nodiscard]] double record_rms(int ms, const QString& source = QString::fromLatin1(SINK_MONITOR));

// Records windows of `window_ms` until one's level satisfies `accept` or `timeout_ms` has
// passed; returns the level of the last window. Sound takes a moment to start and to drain,
// so tests wait for a level instead of sampling at a fixed time.
[[nodiscard]] double wait_for_level(const std::function<bool(double)>& accept,
                                    int timeout_ms = 20000, int window_ms = 500);

} // namespace nuvelta::test
