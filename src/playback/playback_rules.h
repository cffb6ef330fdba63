#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

namespace nuvelta {

// The non-negative remainder of `value` by `n` (n > 0), also for a negative `value`.
[[nodiscard]] std::int64_t floor_mod(std::int64_t value, std::int64_t n);

// The index one station forward or back from `index` in a list of `n` (n > 0), wrapping; safe
// for any 64-bit index.
[[nodiscard]] std::int64_t next_index(std::int64_t index, std::int64_t n);
[[nodiscard]] std::int64_t prev_index(std::int64_t index, std::int64_t n);

// The elapsed clock's read-out: the time of day `seconds` after midnight, as "hh:mm:ss".
[[nodiscard]] QString elapsed_text(std::int64_t seconds);

// A station name as the page shows it while it plays: Unicode's default full upper-case
// mapping, the same in every locale (i becomes I, ß becomes SS).
[[nodiscard]] QString station_caption(QStringView name);

// The output's volume as the page is told it: the single-precision value times 100 in double
// precision, truncated toward zero, so a stored 0.29 reads back as 28.
[[nodiscard]] std::int64_t volume_readout(float volume);

inline constexpr QStringView IDLE_STATION_TEXT = u"RADYO BEKLENİYOR";
inline constexpr QStringView ZERO_TIME_TEXT = u"00:00:00";

} // namespace nuvelta
