#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A stream whose sound tells the time: second k of it is a sine at time_tone_frequency(k), so
// what the null sink plays says which second of the stream is heard.
namespace nuvelta::test {

// The tone's cycle: the seconds after which the frequencies repeat. Positions a test compares
// lie well within half of it.
inline constexpr int TIME_TONE_CYCLE = 120;

// 400 Hz for second 0 and 20 Hz more for each second after it, in the cycle.
[[nodiscard]] int time_tone_frequency(qint64 second);

// One cycle of the tone as MP3 at a constant 128 kbit/s (no tag, no Xing frame), made with
// ffmpeg in `folder`; empty when ffmpeg fails.
[[nodiscard]] QByteArray time_tone_mp3(const QString& folder);

// The second of the cycle whose tone is heard last in `pcm` (16-bit, two channels, 44.1 kHz, as
// record_pcm gives it): the strongest of the cycle's frequencies over the last quarter second,
// when it clearly stands out of everything else there; none for silence or noise.
[[nodiscard]] std::optional<int> time_tone_second(const QByteArray& pcm);

// Records `window_ms` from the null sink's monitor and decodes it.
[[nodiscard]] std::optional<int> heard_time_tone_second(int window_ms = 1000);

// The second of the stream that is `second` in the cycle and lies nearest to `near`.
[[nodiscard]] qint64 unwrap_time_tone_second(int second, qint64 near);

} // namespace nuvelta::test
