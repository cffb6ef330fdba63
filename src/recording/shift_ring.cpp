/*
 * Maps stream offsets onto positions in a fixed-size file and keeps only the count of bytes
 * written; reader queries are held between oldest() and newest(). Example: at the default 40000
 * bytes a second the size is 40000 × 1800 = 72,000,000 bytes, under the 128 MiB cap.
 */
#include "recording/shift_ring.h"

#include <algorithm>

namespace nuvelta {

ShiftRing::ShiftRing(qint64 bytes_per_second)
    : rate(bytes_per_second > 0 ? bytes_per_second : SHIFT_DEFAULT_BYTES_PER_SECOND)
    , size(rate <= SHIFT_MAX_BYTES / SHIFT_SECONDS ? rate * SHIFT_SECONDS : SHIFT_MAX_BYTES) {}

ShiftRing::Spans ShiftRing::spans(qint64 offset, qint64 length) const {
    length = std::clamp<qint64>(length, 0, size);
    offset = std::max<qint64>(offset, 0);
    // Example: size 100, offset 250, length 80 gives position 50, then the spans {50,50} and
    // {0,30}.
    const qint64 position = offset % size;
    const qint64 first = std::min(length, size - position);
    return {Span{position, first}, Span{0, length - first}};
}

void ShiftRing::written(qint64 length) {
    newest_offset += std::max<qint64>(length, 0);
}

ShiftRing::ReaderPosition ShiftRing::reader_at(qint64 offset) const {
    if (offset < oldest())
        return {oldest(), true};
    return {std::min(offset, newest_offset), false};
}

ShiftRing::ReaderPosition ShiftRing::rewound(qint64 offset, qint64 seconds) const {
    const qint64 from = std::min(offset, newest_offset);
    // Asking further back than has come (plus one second) gives back = from + 1. That lands at -1,
    // which reader_at reports as oldest(), clamped. This also avoids multiplying a huge `seconds`
    // value. Example: rate 40000, from 80000, 5 seconds: 5 > 3, so the result is clamped.
    const qint64 back = std::max<qint64>(seconds, 0) > (from / rate) + 1
                            ? from + 1
                            : std::max<qint64>(seconds, 0) * rate;
    return reader_at(from - back);
}

qint64 ShiftRing::behind_bytes(qint64 offset) const {
    return newest_offset - reader_at(offset).offset;
}

qint64 ShiftRing::behind_ms(qint64 offset) const {
    // Bytes are turned into milliseconds at the ring's rate: 120000 bytes behind at 40000 a second
    // gives 3000 ms.
    return behind_bytes(offset) * 1000 / rate;
}

} // namespace nuvelta
