#include "recording/time_shift.h"

#include "recording/recorder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/file.h>

#include <algorithm>

namespace nuvelta {

namespace {

constexpr const char* FILE_SUFFIX = ".shift";
// A file that nobody holds and nobody wrote for this long is left over from a process gone.
constexpr qint64 LEFT_OVER_SECONDS = 60;
// An Ogg page is at most this long: a scan that holds more without one has lost the stream.
constexpr qsizetype OGG_PAGE_MAX = 27 + 255 + 255 * 255;

// The files of processes that ended without removing theirs (killed, crashed). Each living
// buffer holds a lock on its file for as long as it is open.
void remove_left_over(const QDir& folder) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QStringList names =
        folder.entryList({QStringLiteral("*") + QLatin1String(FILE_SUFFIX)}, QDir::Files);
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        if (QFileInfo(path).lastModified().secsTo(now) < LEFT_OVER_SECONDS)
            continue;
        QFile other(path);
        if (!other.open(QIODevice::ReadOnly))
            continue;
        if (::flock(other.handle(), LOCK_EX | LOCK_NB) == 0)
            other.remove();
    }
}

} // namespace

std::unique_ptr<TimeShift> TimeShift::create(const QString& folder, const QString& content_type,
                                             qint64 named_rate, qint64 ring_rate) {
    const ContentFormat named = recording_format(content_type);
    std::unique_ptr<TimeShift> shift(
        new TimeShift(named_rate, ring_rate, named.format, named.sniff));
    if (!shift->open_in(folder))
        return nullptr;
    return shift;
}

QString TimeShift::default_folder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("nuvelta/time-shift"));
}

TimeShift::TimeShift(qint64 named_rate, qint64 ring_rate, std::optional<FrameFormat> format,
                     bool sniff)
    // Sized for the most an MP3 stream takes, or more when the server names more: a rate it
    // names too low must not shorten what is kept.
    : ring(ring_rate > 0 ? ring_rate : std::max(named_rate / 8, SHIFT_DEFAULT_BYTES_PER_SECOND))
    , format(format)
    , sniffing(sniff)
    , named_rate(named_rate > 0 ? named_rate / 8 : 0) {}

TimeShift::~TimeShift() {
    // QTemporaryFile removes it; closing lets its lock go.
    file.close();
}

bool TimeShift::open_in(const QString& folder) {
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral(".")))
        return false;
    remove_left_over(dir);
    file.setFileTemplate(dir.filePath(QStringLiteral("XXXXXXXX") + QLatin1String(FILE_SUFFIX)));
    file.setAutoRemove(true);
    // Made for the user alone (0600), and unnamed where the file system allows: it goes with
    // the process however that ends.
    if (!file.open())
        return false;
    return ::flock(file.handle(), LOCK_EX | LOCK_NB) == 0;
}

bool TimeShift::append(QByteArrayView bytes) {
    if (broken)
        return false;
    if (bytes.isEmpty())
        return true;
    if (!since_first.isValid())
        since_first.start();
    if (sniffing && !format && ring.newest() == 0) {
        // An Ogg stream begins with its first page; MP3 and ADTS are told at a jump.
        if (bytes.startsWith("OggS")) {
            format = FrameFormat::Ogg;
            sniffing = false;
        }
    }
    if (!header_rate && format == FrameFormat::Mp3) {
        if (const auto frame = find_frame(FrameFormat::Mp3, bytes, 0))
            header_rate = mp3_bit_rate(bytes.sliced(*frame)).value_or(0) / 8;
    }
    const qint64 now = since_first.elapsed();
    if (settled_bytes < 0 && now >= SHIFT_RATE_SETTLE_MS) {
        settled_bytes = ring.newest();
        settled_ms = now;
    }
    // A chunk longer than the ring keeps only its newest bytes.
    qint64 from = std::max<qint64>(0, bytes.size() - ring.capacity());
    if (from > 0)
        ring.written(from);
    qint64 written = from;
    for (const ShiftRing::Span& span : ring.spans(ring.newest(), bytes.size() - from)) {
        if (span.length == 0)
            continue;
        if (!file.seek(span.file_position) ||
            file.write(bytes.data() + written, span.length) != span.length) {
            broken = true;
            return false;
        }
        written += span.length;
    }
    if (format == FrameFormat::Ogg)
        follow_ogg(bytes);
    ring.written(bytes.size() - from);
    last_ms = now;
    last_bytes = ring.newest();
    return true;
}

QByteArray TimeShift::read(qint64 offset, qint64 length) const {
    QByteArray bytes;
    for (const ShiftRing::Span& span : ring.spans(offset, length)) {
        if (span.length == 0)
            continue;
        if (!file.seek(span.file_position))
            return {};
        const QByteArray part = file.read(span.length);
        bytes += part;
        if (part.size() != span.length)
            break;
    }
    return bytes;
}

QByteArray TimeShift::take(qint64 max) {
    if (unreadable)
        return {};
    at = std::max(at, ring.oldest());
    const qint64 length = std::min(max, ring.newest() - at);
    if (length <= 0)
        return {};
    QByteArray bytes = read(at, length);
    if (bytes.size() != length)
        unreadable = true;
    at += bytes.size();
    return bytes;
}

bool TimeShift::can_jump() const {
    return !broken && !unreadable && (format.has_value() || sniffing);
}

std::optional<TimeShift::Jump> TimeShift::jump(qint64 offset) {
    auto landed = landing(offset);
    if (landed)
        at = landed->offset;
    return landed;
}

std::optional<TimeShift::Jump> TimeShift::landing(qint64 offset) const {
    if (!can_jump())
        return std::nullopt;
    offset = std::clamp(offset, ring.oldest(), ring.newest());
    if (format == FrameFormat::Ogg)
        return landing_ogg(offset);
    const QByteArray look = read(offset, std::min(SHIFT_SEEK_LOOK, ring.newest() - offset));
    for (const FrameFormat tried : {FrameFormat::Mp3, FrameFormat::Adts}) {
        if (format && *format != tried)
            continue;
        if (const auto boundary = find_frame(tried, look, 0)) {
            format = tried;
            sniffing = false;
            return Jump{{}, offset + *boundary};
        }
    }
    return std::nullopt;
}

std::optional<TimeShift::Jump> TimeShift::landing_ogg(qint64 offset) const {
    // The chained stream the offset lies in.
    const auto in =
        std::find_if(ogg_starts.rbegin(), ogg_starts.rend(),
                     [offset](const OggStart& start) { return start.offset <= offset; });
    if (in == ogg_starts.rend()) {
        // Before every start kept: the first one kept is the nearest that can be played.
        if (ogg_starts.isEmpty() || ogg_starts.front().offset < ring.oldest())
            return std::nullopt;
        return Jump{{}, ogg_starts.front().offset};
    }
    // A chained stream whose headers were too long to keep cannot be joined in its middle.
    if (in->headers.isEmpty())
        return std::nullopt;
    if (offset < in->offset + in->headers.size()) {
        // Among its headers: from its start while that is kept, else from its first audio page.
        if (in->offset >= ring.oldest())
            return Jump{{}, in->offset};
        offset = in->offset + in->headers.size();
    }
    const QByteArray look = read(offset, std::min(SHIFT_SEEK_LOOK, ring.newest() - offset));
    const auto boundary = find_frame(FrameFormat::Ogg, look, 0);
    if (!boundary)
        return std::nullopt;
    const auto page = ogg_page(QByteArrayView(look).sliced(*boundary));
    // A chained stream that begins right there brings its own headers.
    if (page && page->begins_stream)
        return Jump{{}, offset + *boundary};
    return Jump{in->headers, offset + *boundary};
}

void TimeShift::follow_ogg(QByteArrayView bytes) {
    scan.append(bytes);
    qsizetype used = 0;
    while (used < scan.size()) {
        const QByteArrayView rest = QByteArrayView(scan).sliced(used);
        const auto page = ogg_page(rest);
        if (!page) {
            if (rest.size() < OGG_PAGE_MAX && rest.startsWith("OggS"))
                break; // the rest of it is still to come
            // Lost: on at the next capture pattern.
            const qsizetype next = rest.size() > 1 ? rest.sliced(1).indexOf("OggS") : -1;
            if (next < 0) {
                used = std::max<qsizetype>(used, scan.size() - 3);
                break;
            }
            used += 1 + next;
            continue;
        }
        const QByteArrayView bytes_of_page = rest.first(page->length);
        const qint64 page_offset = scan_offset + used;
        if (page->begins_stream)
            gathering = OggStart{page_offset, {}};
        if (gathering) {
            gathering->headers.append(bytes_of_page);
            if (const auto headers = ogg_headers(gathering->headers, 0)) {
                gathering->headers.truncate(headers->end);
                ogg_starts.append(*gathering);
                gathering.reset();
                if (ogg_starts.size() > SHIFT_OGG_STREAMS_MAX)
                    ogg_starts.removeFirst();
            } else if (gathering->headers.size() > SHIFT_OGG_HEADERS_MAX) {
                // Kept without headers: no jump lands in it.
                gathering->headers.clear();
                ogg_starts.append(*gathering);
                gathering.reset();
                if (ogg_starts.size() > SHIFT_OGG_STREAMS_MAX)
                    ogg_starts.removeFirst();
            }
        }
        used += page->length;
    }
    scan.remove(0, used);
    scan_offset += used;
    // Starts whose whole chained stream is gone, except the last one before the oldest byte.
    while (ogg_starts.size() > 1 && ogg_starts[1].offset <= ring.oldest())
        ogg_starts.removeFirst();
}

qint64 TimeShift::bytes_per_second() const {
    // What came is what plays: a rate the server names, or a variable rate's first frame, can
    // be wrong; a measure cannot, once the first burst is behind it.
    const qint64 measured_ms = last_ms - settled_ms;
    if (settled_bytes >= 0 && measured_ms >= SHIFT_RATE_MEASURE_MS)
        return std::max<qint64>(1, (last_bytes - settled_bytes) * 1000 / measured_ms);
    if (named_rate > 0)
        return named_rate;
    if (header_rate && *header_rate > 0)
        return *header_rate;
    return ring.bytes_per_second();
}

} // namespace nuvelta
