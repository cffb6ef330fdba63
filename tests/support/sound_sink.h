#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace nuvelta::test {

// What the test bed's null sink plays, recorded from its monitor with parec (16-bit stereo,
// 44.1 kHz). Levels are RMS as a fraction of full scale: 0 is silence, a full-scale sine is
// about 0.707. A recording that fails gives NaN, which passes no comparison.
inline constexpr const char* SINK_MONITOR = "null.monitor";

// Records `ms` milliseconds, keeping the event loop running meanwhile, and returns the samples
// (16-bit stereo, 44.1 kHz); empty when parec cannot be started.
[[nodiscard]] QByteArray record_pcm(int ms,
                                    const QString& source = QString::fromLatin1(SINK_MONITOR));

// Records for `ms` milliseconds, keeping the event loop running meanwhile (the stream servers
// of the test live in it), and returns the RMS level of what was recorded.
[[nodiscard]] double record_rms(int ms, const QString& source = QString::fromLatin1(SINK_MONITOR));

// Records windows of `window_ms` until one's level satisfies `accept` or `timeout_ms` has
// passed; returns the level of the last window. Sound takes a moment to start and to drain,
// so tests wait for a level instead of sampling at a fixed time.
[[nodiscard]] double wait_for_level(const std::function<bool(double)>& accept,
                                    int timeout_ms = 20000, int window_ms = 500);

// The test tone is about -25 dBFS; at the default volume 0.75 it records near 0.045. An empty
// null sink records exact zeros.
inline constexpr double PRESENT = 0.01;
inline constexpr double SILENT = 0.001;
[[nodiscard]] inline bool present(double level) {
    return level > PRESENT;
}
[[nodiscard]] inline bool silent(double level) {
    return level < SILENT;
}
[[nodiscard]] double dbfs(double level);

// Waits for sound (or silence) from the sink and logs the level reached, under `what`.
double wait_present(const char* what);
double wait_silent(const char* what);

} // namespace nuvelta::test
