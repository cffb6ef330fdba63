#pragma once

#include <QtGlobal>

#include <array>

namespace nuvelta {

// How far back time-shift reaches, and the most disk it takes whatever the stream's bit rate
// (30 minutes of up to 596 kbit/s; a faster stream gets less time).
inline constexpr qint64 SHIFT_SECONDS = 30 * 60;
inline constexpr qint64 SHIFT_MAX_BYTES = qint64(128) << 20;
// The rate assumed when the stream names none (320 kbit/s, the most MP3 has).
inline constexpr qint64 SHIFT_DEFAULT_BYTES_PER_SECOND = 320000 / 8;

// The arithmetic of the time-shift buffer: a file of capacity() bytes that holds the newest
// bytes of the stream, each stream offset (counted from the connection's first audio byte) at
// offset % capacity in the file. It keeps no bytes and does no I/O.
class ShiftRing {
public:
    // A stretch of the file.
    struct Span {
        qint64 file_position = 0;
        qint64 length = 0;
    };
    using Spans = std::array<Span, 2>; // a range that wraps past the file's end has two

    // Where a reader stands once the ring has had its say.
    struct ReaderPosition {
        qint64 offset = 0;
        bool clamped = false; // the offset it asked for was overwritten: it was moved to oldest()
    };

    // `bytes_per_second` of the stream's audio (0 or less: not known).
    explicit ShiftRing(qint64 bytes_per_second);

    [[nodiscard]] qint64 capacity() const { return size; }
    [[nodiscard]] qint64 bytes_per_second() const { return rate; }
    // The stream offsets kept, oldest() inclusive to newest() exclusive.
    [[nodiscard]] qint64 oldest() const { return newest_offset > size ? newest_offset - size : 0; }
    [[nodiscard]] qint64 newest() const { return newest_offset; }

    // Where in the file the stream's bytes [offset, offset + length) are or go; length is cut to
    // capacity(). For writing the next bytes ask at newest(), then call written().
    [[nodiscard]] Spans spans(qint64 offset, qint64 length) const;
    // `length` more bytes were written at newest(); the oldest ones beyond capacity() are gone.
    void written(qint64 length);

    // A reader that wants `offset`: at oldest() when that was overwritten (clamped), at newest()
    // when it lies ahead of what came.
    [[nodiscard]] ReaderPosition reader_at(qint64 offset) const;
    // A reader at `offset` stepped back by `seconds`, no further than oldest().
    [[nodiscard]] ReaderPosition rewound(qint64 offset, qint64 seconds) const;
    // How far a reader at `offset` is behind the live point.
    [[nodiscard]] qint64 behind_bytes(qint64 offset) const;
    [[nodiscard]] qint64 behind_ms(qint64 offset) const;

private:
    qint64 rate;
    qint64 size;
    qint64 newest_offset = 0;
};

} // namespace nuvelta
