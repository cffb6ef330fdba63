#pragma once

#include "recording/frame_finder.h"
#include "recording/shift_ring.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTemporaryFile>

#include <memory>
#include <optional>

namespace nuvelta {

// The most of one chained Ogg stream's header pages kept to begin a jump with, and how many
// chained streams' headers are kept (a title each, on the stations that chain them).
inline constexpr qsizetype SHIFT_OGG_HEADERS_MAX = qsizetype(1) << 20;
inline constexpr qsizetype SHIFT_OGG_STREAMS_MAX = 64;
// The most bytes looked at after a jump's offset for the next frame or page boundary.
inline constexpr qsizetype SHIFT_SEEK_LOOK = 128 * 1024;
// A stream's rate is measured over what came after this long, once this much more came: a
// server sends a burst at first.
inline constexpr qint64 SHIFT_RATE_SETTLE_MS = 10000;
inline constexpr qint64 SHIFT_RATE_MEASURE_MS = 10000;

// The last minutes of one connection's audio, as the server sent it, in a file of its own in
// the user's cache; and where the player reads it. Bytes go in at the live point (append) and
// out at the reading point (take), which a pause lets fall behind and a jump moves. It does
// file I/O only: no network, no player.
class TimeShift {
public:
    struct Jump {
        // What the player is given first: a chained Ogg stream's header pages, when the jump
        // lands in its middle; empty otherwise.
        QByteArray prefix;
        // Where the reading point now is: a frame or page boundary.
        qint64 offset = 0;
    };

    // A buffer in `folder`, for a stream of `content_type`, whose server named `named_rate`
    // bits a second (0: not named), sized for SHIFT_SECONDS at `ring_rate` bytes a second (0:
    // the named rate or the most an MP3 stream takes, whichever is more). nullptr when its file
    // cannot be made. Files left by a process that is gone are removed first.
    [[nodiscard]] static std::unique_ptr<TimeShift> create(const QString& folder,
                                                           const QString& content_type,
                                                           qint64 named_rate, qint64 ring_rate = 0);
    // <the user's cache>/nuvelta/time-shift
    [[nodiscard]] static QString default_folder();
    ~TimeShift();
    TimeShift(const TimeShift&) = delete;
    TimeShift& operator=(const TimeShift&) = delete;

    // The next audio bytes at the live point. False once the file refused bytes: nothing more
    // is kept from then on (failed()).
    bool append(QByteArrayView bytes);
    // At most `max` bytes from the reading point on, which moves past them. A reading point
    // whose bytes were overwritten (overrun()) goes on from the oldest kept.
    [[nodiscard]] QByteArray take(qint64 max);
    // Moves the reading point to the first boundary at or after `offset` (held to what is
    // kept), and says what the player is to be given first. nullopt when no boundary is found
    // there or the stream's format does not allow one to be told: the point stays.
    [[nodiscard]] std::optional<Jump> jump(qint64 offset);
    // Where a jump to `offset` would land, the reading point left where it is.
    [[nodiscard]] std::optional<Jump> landing(qint64 offset) const;

    [[nodiscard]] qint64 reading() const { return at; }
    [[nodiscard]] qint64 newest() const { return ring.newest(); }
    [[nodiscard]] qint64 oldest() const { return ring.oldest(); }
    [[nodiscard]] qint64 capacity() const { return ring.capacity(); }
    // The bytes at the reading point were overwritten while it stood.
    [[nodiscard]] bool overrun() const { return at < ring.oldest(); }
    // The file refused bytes: nothing more is kept.
    [[nodiscard]] bool failed() const { return broken; }
    // What is kept can still be read back.
    [[nodiscard]] bool readable() const { return !unreadable; }
    // Jumps can be made: the format is one whose boundaries are known.
    [[nodiscard]] bool can_jump() const;
    // Audio bytes a second: as measured once the first burst has passed (over what came until
    // the last bytes came: a connection gone quiet does not lower it), until then as the server
    // named it or the first MP3 frame names it, else the ring's assumed rate.
    [[nodiscard]] qint64 bytes_per_second() const;
    [[nodiscard]] QString file_path() const { return file.fileName(); }

private:
    TimeShift(qint64 named_rate, qint64 ring_rate, std::optional<FrameFormat> format, bool sniff);
    [[nodiscard]] bool open_in(const QString& folder);
    [[nodiscard]] QByteArray read(qint64 offset, qint64 length) const;
    void follow_ogg(QByteArrayView bytes);
    [[nodiscard]] std::optional<Jump> landing_ogg(qint64 offset) const;

    // A chained Ogg stream's header pages, at the offset of its first page.
    struct OggStart {
        qint64 offset = 0;
        QByteArray headers;
    };

    mutable QTemporaryFile file;
    ShiftRing ring;
    qint64 at = 0;
    bool broken = false;
    bool unreadable = false;
    // Told by the first bytes or the first landing when the content type did not name it.
    mutable std::optional<FrameFormat> format;
    // The content type did not name the format: the first bytes tell Ogg, a jump MP3 or ADTS.
    mutable bool sniffing = false;
    qint64 named_rate;
    std::optional<qint64> header_rate;
    QElapsedTimer since_first;
    qint64 settled_bytes = -1;
    qint64 settled_ms = 0;
    // When the last bytes came, on since_first's clock, and how many had come by then.
    qint64 last_ms = 0;
    qint64 last_bytes = 0;
    // Ogg: pages not yet whole, at `scan_offset`; the header pages gathered of the chained
    // stream that began last; and the chained streams' starts kept.
    QByteArray scan;
    qint64 scan_offset = 0;
    std::optional<OggStart> gathering;
    QList<OggStart> ogg_starts;
};

} // namespace nuvelta
