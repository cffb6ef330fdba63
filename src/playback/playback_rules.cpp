/*
 * Holds small pure rules for the playback display: wrapping list indices, the elapsed clock text,
 * the playing caption and the volume figure.
 */
#include "playback_rules.h"

#include <QTime>

namespace nuvelta {

std::int64_t floor_mod(std::int64_t value, std::int64_t n) {
    const std::int64_t r = value % n;
    // C++ % keeps the dividend's sign: -1 % 5 is -1, so 5 is added to give 4.
    return r < 0 ? r + n : r;
}

std::int64_t next_index(std::int64_t index, std::int64_t n) {
    // Reducing first keeps the +1 from overflowing at the 64-bit maximum.
    return floor_mod(floor_mod(index, n) + 1, n);
}

std::int64_t prev_index(std::int64_t index, std::int64_t n) {
    return floor_mod(floor_mod(index, n) - 1, n);
}

QString elapsed_text(std::int64_t seconds) {
    constexpr std::int64_t DAY = 24 * 60 * 60;
    // The clock wraps at a day: 90061 seconds reads 01:01:01.
    return QTime(0, 0).addSecs(int(floor_mod(seconds, DAY))).toString(u"hh:mm:ss");
}

QString station_caption(QStringView name) {
    return name.toString().toUpper();
}

std::int64_t volume_readout(float volume) {
    return static_cast<std::int64_t>(double(volume) * 100.0);
}

} // namespace nuvelta
