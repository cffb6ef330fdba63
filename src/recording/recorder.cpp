/*
 * Records a live audio stream into files, one per title, cut only where a player could start.
 * stream_began picks the format from the content type, or leaves it for stream_bytes to sniff from
 * the first bytes. stream_bytes appends to pending, and walk cuts pending into units with next_cut
 * and hands each to take. take applies a pending title at a cut point, waits for the first frame
 * after start, and passes audio to add, which either holds it for a title not yet SHORT_SONG long
 * or writes it through write_units. received, pending_at and title_ahead tie each title to the
 * byte offset where it begins.
 */
#include "recording/recorder.h"

#include "recording/recording_names.h"
#include "recording/recording_tags.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

#include <unistd.h>

namespace nuvelta {

namespace {

// The longest possible Ogg page, 65307 bytes. It is used for every format, as the tail kept back
// when no boundary is found.
constexpr qsizetype OGG_PAGE_MAX = 27 + 255 + 255 * 255;
// Indexed by the 4-bit sampling frequency index of an ADTS header.
constexpr std::array<int, 13> ADTS_RATES = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                            22050, 16000, 12000, 11025, 8000,  7350};
// MPEG-1 sample rates by the 2-bit rate index; MPEG-2 halves them and MPEG-2.5 quarters them.
constexpr std::array<int, 3> MP3_RATES = {44100, 48000, 32000};

[[nodiscard]] std::uint8_t byte_at(QByteArrayView data, qsizetype at) {
    return static_cast<std::uint8_t>(data[at]);
}

// MPEG-1 frames hold 1152 samples and later versions hold 576. For example, MPEG-1 at index 0
// gives 1152/44100 ≈ 0.0261 s, and MPEG-2 at index 1 gives 576/(48000>>1) = 0.024 s.
[[nodiscard]] double mp3_frame_seconds(QByteArrayView frame) {
    const int version = (byte_at(frame, 1) >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int rate = MP3_RATES[(byte_at(frame, 2) >> 2) & 3] >> (version == 3   ? 0
                                                                 : version == 2 ? 1
                                                                                : 2);
    return (version == 3 ? 1152.0 : 576.0) / rate;
}

// Bits 2 to 5 of byte 2 give the rate index, and the low two bits of byte 6 give the raw data
// blocks minus one. Index 4 with one block gives 1024/44100 ≈ 0.0232 s.
[[nodiscard]] double adts_frame_seconds(QByteArrayView frame) {
    const int rate = ADTS_RATES[(byte_at(frame, 2) >> 2) & 0x0F];
    const int blocks = (byte_at(frame, 6) & 0x03) + 1;
    return 1024.0 * blocks / rate;
}

// A stretch cut from pending: `frame` marks a whole frame or page; otherwise it is the bytes
// before the next boundary.
struct Cut {
    qsizetype length = 0;
    bool frame = false;
};

// The next stretch of `data`: a whole frame or page, or the bytes before the next one; nullopt
// while more bytes are needed to tell.
[[nodiscard]] std::optional<Cut> next_cut(FrameFormat format, QByteArrayView data) {
    if (data.isEmpty())
        return std::nullopt;
    if (format == FrameFormat::Ogg) {
        if (const std::optional<OggPage> page = ogg_page(data))
            return Cut{page->length, true};
        // The bytes so far are "OggS" or a prefix of it, so a page may still be arriving. Only
        // once all of its lacing-table length is present does a page that ogg_page rejected fall
        // through to the search below.
        if (QByteArrayView("OggS").startsWith(data.first(std::min<qsizetype>(4, data.size())))) {
            // A page still arriving, unless its bytes are all there and it is none.
            if (data.size() < 27 || data.size() < 27 + byte_at(data, 26))
                return std::nullopt;
            // The page length is the header plus the lacing values plus their sum. Two segments of
            // 255 and 10 give 27 + 2 + 265 = 294.
            qsizetype length = 27 + byte_at(data, 26);
            for (qsizetype i = 0; i < byte_at(data, 26); ++i)
                length += byte_at(data, 27 + i);
            if (data.size() < length)
                return std::nullopt;
        }
        // The search starts at 1 so the rejected start is skipped, and the bytes before the next
        // page go out as a non-frame cut.
        if (const std::optional<qsizetype> at = find_frame(format, data, 1))
            return Cut{*at, false};
    } else {
        // A header at the start whose frame runs past the data means waiting for the rest. A
        // boundary found at 0 is cut as one frame of that header's length.
        const auto length =
            format == FrameFormat::Mp3 ? mp3_frame_length(data) : adts_frame_length(data);
        if (length && *length > data.size())
            return std::nullopt;
        if (const std::optional<qsizetype> at = find_frame(format, data, 0))
            return *at == 0 ? Cut{*length, true} : Cut{*at, false};
    }
    // No boundary in sight: what cannot hold the start of one goes as it is.
    if (data.size() > RECORD_PENDING_MAX)
        return Cut{data.size() - OGG_PAGE_MAX, false};
    return std::nullopt;
}

// Both no space and quota exceeded map to the disk-full message; any other error gets the generic
// write message.
[[nodiscard]] QString write_failure(int error) {
    if (error == ENOSPC || error == EDQUOT)
        return QStringLiteral("Disk dolu, kayıt durdu.");
    return QStringLiteral("Kayıt dosyasına yazılamadı, kayıt durdu.");
}

} // namespace

// Parameters after ';' are dropped, and the type is trimmed and lowercased, so "Audio/MPEG; x=y"
// gives Mp3. An unknown type returns neither a format nor sniffing, which leaves the stream
// unrecordable.
ContentFormat recording_format(QStringView content_type) {
    const QString type = content_type.split(u';').front().trimmed().toString().toLower();
    if (type.isEmpty() || type == u"application/octet-stream")
        return {std::nullopt, true};
    if (type == u"audio/mpeg" || type == u"audio/mp3" || type == u"audio/x-mpeg" ||
        type == u"audio/mpeg3" || type == u"audio/x-mp3")
        return {FrameFormat::Mp3, false};
    if (type == u"audio/aac" || type == u"audio/aacp" || type == u"audio/x-aac" ||
        type == u"audio/x-aacp")
        return {FrameFormat::Adts, false};
    if (type == u"application/ogg" || type == u"audio/ogg" || type == u"audio/x-ogg" ||
        type == u"audio/opus" || type == u"audio/vorbis")
        return {FrameFormat::Ogg, false};
    return {};
}

// A separator at index 0 or absent, or an empty side after trimming, leaves the whole trimmed
// title with no artist. " - Song" has at = 0, so it stays whole.
TitleParts title_parts(const QString& title) {
    const qsizetype at = title.indexOf(QStringLiteral(" - "));
    if (at <= 0)
        return {QString(), title.trimmed()};
    const QString artist = title.first(at).trimmed();
    const QString song = title.sliced(at + 3).trimmed();
    if (artist.isEmpty() || song.isEmpty())
        return {QString(), title.trimmed()};
    return {artist, song};
}

Recorder::Recorder(QString root, QObject* parent)
    : QObject(parent)
    , root(std::move(root)) {}

// A running recording ends as not failed, so its held audio is still written and its file closed
// and tagged.
Recorder::~Recorder() {
    if (recording)
        finish({}, false);
}

QString Recorder::default_root() {
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // When the music location is empty or the home folder itself, ~/Music is used instead.
    if (music.isEmpty() || music == QDir::homePath())
        music = QDir::home().filePath(QStringLiteral("Music"));
    return QDir(music).filePath(QStringLiteral("Nuvelta"));
}

bool Recorder::available() const {
    // While the bytes are still to tell the format, a start waits for them.
    return streaming && (format.has_value() || sniffing);
}

// Held audio counts too. The sum is truncated to whole seconds.
qint64 Recorder::seconds() const {
    return qint64(file_seconds + (held ? held->seconds : 0.0));
}

QString Recorder::file_name() const {
    return file ? QFileInfo(file->fileName()).fileName() : QString();
}

// A new stream while one is on ends the old one as dropped, so a running recording stops with the
// stream-closed reason.
void Recorder::stream_began(const QString& content_type) {
    if (streaming)
        end_stream(true);
    streaming = true;
    const ContentFormat named = recording_format(content_type);
    format = named.format;
    sniffing = named.sniff;
    emit changed();
}

// received counts every byte accepted, and it is the offset that stream_title stamps titles with.
void Recorder::stream_bytes(const QByteArray& bytes) {
    if (!streaming || (!format && !sniffing))
        return;
    received += bytes.size();
    pending.append(bytes);
    // The earliest boundary wins; on a tie the earlier candidate (Ogg, then MP3, then ADTS) is
    // kept, since the comparison is strict. A format found before 64 KiB is committed at once.
    // Otherwise sniffing waits for 64 KiB, then gives up and stops any recording.
    if (sniffing) {
        // The format whose boundary comes first.
        std::optional<qsizetype> first;
        for (const FrameFormat candidate :
             {FrameFormat::Ogg, FrameFormat::Mp3, FrameFormat::Adts}) {
            const std::optional<qsizetype> at =
                find_frame(candidate, pending.first(std::min(pending.size(), RECORD_SNIFF_MAX)), 0);
            if (at && (!first || *at < *first)) {
                first = at;
                format = candidate;
            }
        }
        if (!format && pending.size() < RECORD_SNIFF_MAX)
            return;
        sniffing = false;
        if (!format) {
            pending.clear();
            if (recording)
                finish(QStringLiteral("Bu yayın biçimi kaydedilemiyor."), false);
            emit changed();
            return;
        }
        emit changed();
    }
    walk();
}

// A second title before the first took effect replaces it.
void Recorder::stream_title(const QString& title) {
    if (!streaming)
        return;
    // The bytes from here on are the new title's; a title that was still ahead lasted less than
    // the frame it came in.
    title_ahead = std::make_pair(received, title);
}

void Recorder::stream_ended(bool dropped) {
    if (!streaming)
        return;
    end_stream(dropped);
    emit changed();
}

// Resets all stream state. A recording is given a reason only when the stream was dropped.
void Recorder::end_stream(bool dropped) {
    if (recording)
        finish(dropped ? QStringLiteral("Yayın kapandı, kayıt durdu.") : QString(), false);
    streaming = false;
    format.reset();
    sniffing = false;
    pending.clear();
    pending_at = 0;
    received = 0;
    air_title.clear();
    title_ahead.reset();
    headers.clear();
    headers_complete = false;
    ogg_codec = OggCodec::Unknown;
    ogg_rate = 0;
    last_granule = -1;
}

// The file is not opened here: begun stays false until take sees the first unit a file may start
// at.
void Recorder::start(const QString& station_name) {
    if (recording || !available())
        return;
    recording = true;
    begun = false;
    station = station_name;
    folder = QDir(QDir(root).filePath(recording_folder_name(station_name)));
    reason.clear();
    told_seconds = 0;
    emit changed();
}

void Recorder::stop() {
    if (recording)
        finish({}, false);
}

// take is called before pending_at advances, so during take pending_at is the offset of the unit's
// first byte. The loop stops when next_cut needs more bytes, and the taken bytes are removed in
// one step.
void Recorder::walk() {
    qsizetype at = 0;
    while (format) {
        const QByteArrayView rest = QByteArrayView(pending).sliced(at);
        const std::optional<Cut> cut = next_cut(*format, rest);
        if (!cut)
            break;
        Unit unit;
        unit.length = cut->length;
        unit.frame = cut->frame;
        const QByteArrayView bytes = rest.first(cut->length);
        // Only MP3 and ADTS frames are timed here. Ogg pages get their seconds from granules in
        // keep_headers, and gaps count zero.
        if (cut->frame && *format == FrameFormat::Mp3)
            unit.seconds = mp3_frame_seconds(bytes);
        else if (cut->frame && *format == FrameFormat::Adts)
            unit.seconds = adts_frame_seconds(bytes);
        take(unit, bytes);
        at += cut->length;
        pending_at += cut->length;
    }
    pending.remove(0, at);
}

// audio_page is computed before a BOS page resets the serial: it is a page of a stream whose
// headers were already complete.
void Recorder::keep_headers(Unit& unit, QByteArrayView bytes) {
    const std::optional<OggPage> page = ogg_page(bytes);
    if (!page)
        return;
    const bool audio_page = headers_complete && page->serial == headers_serial;
    if (page->begins_stream) {
        headers = bytes.toByteArray();
        headers_serial = page->serial;
        headers_complete = false;
        last_granule = -1;
        // The body begins after the 27-byte header and the lacing table, at the page's first
        // packet.
        const QByteArrayView body = bytes.sliced(27 + byte_at(bytes, 26));
        ogg_rate = 0;
        if (body.startsWith("\x01vorbis") && body.size() >= 16)
            ogg_rate = double(quint32(byte_at(body, 12)) | quint32(byte_at(body, 13)) << 8 |
                              quint32(byte_at(body, 14)) << 16 | quint32(byte_at(body, 15)) << 24);
        else if (body.startsWith("OpusHead"))
            ogg_rate = 48000; // Opus counts its granules at 48 kHz whatever it was made from
    } else if (!headers_complete && page->serial == headers_serial && !headers.isEmpty()) {
        // Once the buffer is cleared, later pages of the stream are not appended because headers
        // is empty. headers_complete stays false, so recording cannot begin in this stream's
        // middle.
        if (headers.size() + bytes.size() > RECORD_HEADERS_MAX)
            headers.clear();
        else
            headers.append(bytes);
    }
    if (!headers_complete && !headers.isEmpty()) {
        const std::optional<OggHeaders> found = ogg_headers(headers, 0);
        // Headers count as complete only when the header packets end exactly at the end of the
        // buffered pages.
        if (found && found->end == headers.size()) {
            headers_complete = true;
            ogg_codec = found->codec;
        }
    }
    // A unit's duration is the granule step over the rate: Opus granules 96000 then 144000 give 1
    // s. The first timed page only sets last_granule, and a granule that falls gives zero.
    if (page->serial == headers_serial && ogg_rate > 0 && page->granule >= 0) {
        if (last_granule >= 0 && page->granule >= last_granule)
            unit.seconds = double(page->granule - last_granule) / ogg_rate;
        last_granule = page->granule;
    }
    unit.begins_stream = page->begins_stream;
    // Past its headers a file may begin at a page that begins a packet, the headers put first.
    unit.frame = page->begins_stream || (audio_page && !page->continues_packet);
}

// For Ogg a title switches only at a BOS page, and for other formats at any frame. It applies once
// the unit starts at or past the title's offset.
void Recorder::take(Unit unit, QByteArrayView bytes) {
    if (*format == FrameFormat::Ogg)
        keep_headers(unit, bytes);
    const bool cuts_here = *format == FrameFormat::Ogg ? unit.begins_stream : unit.frame;
    if (title_ahead && pending_at >= title_ahead->first && cuts_here) {
        const QString title = std::exchange(title_ahead, std::nullopt)->second;
        if (title != air_title) {
            air_title = title;
            if (recording && begun)
                new_title(title);
        }
    }
    if (!recording)
        return;
    // The first stretch is held under the current title. An Ogg start in a stream's middle writes
    // the complete headers first, or waits for a later frame if they are incomplete. add can fail
    // and end the recording, hence the check.
    if (!begun) {
        if (!unit.frame)
            return;
        begun = true;
        held = Held{air_title, {}, {}, 0, 0};
        if (*format == FrameFormat::Ogg && !unit.begins_stream) {
            if (!headers_complete) {
                begun = false;
                held.reset();
                return;
            }
            add(headers, 0);
            if (!recording)
                return;
        }
    }
    add(bytes, unit.seconds);
}

// ends records each unit's end so a failed write can be cut back to a whole unit. When the held
// title reaches SHORT_SONG or RECORD_HELD_MAX (4 MiB), the current file is closed with tags and a
// new one opened for the held title.
void Recorder::add(QByteArrayView bytes, double seconds) {
    if (held) {
        held->bytes.append(bytes);
        held->ends.append(held->bytes.size());
        held->seconds += seconds;
        held->title_seconds += seconds;
        if (held->title_seconds >= SHORT_SONG || held->bytes.size() >= RECORD_HELD_MAX) {
            Held song = std::move(*held);
            held.reset();
            close_file(true);
            if (!open_file(song.title) || !write_units(song.bytes, song.ends))
                return finish(failure, true);
            file_seconds = song.seconds;
            emit changed();
        }
    } else {
        if (!write_units(bytes, {bytes.size()}))
            return finish(failure, true);
        file_seconds += seconds;
    }
    tell_seconds();
}

// When a file is open, the held short title goes into it. With no file yet, the held first stretch
// keeps its bytes and seconds, takes the new title, and restarts only its title timer.
void Recorder::new_title(const QString& title) {
    if (held && file) {
        // The title before lasted less than SHORT_SONG: it stays in the file being written.
        Held short_song = std::move(*held);
        held.reset();
        if (!write_units(short_song.bytes, short_song.ends))
            return finish(failure, true);
        file_seconds += short_song.seconds;
    }
    if (held) {
        // The recording's first stretch was short: it goes into the new title's file.
        held->title = title;
        held->title_seconds = 0;
    } else {
        held = Held{title, {}, {}, 0, 0};
    }
}

// errno is cleared before each call so that a stale value is not read as a full disk.
bool Recorder::open_file(const QString& title) {
    errno = 0;
    if (!folder.mkpath(QStringLiteral("."))) {
        failure = errno == ENOSPC ? write_failure(ENOSPC)
                                  : QStringLiteral("Kayıt klasörü oluşturulamadı, kayıt durdu.");
        return false;
    }
    QString extension = QStringLiteral("mp3");
    if (*format == FrameFormat::Adts)
        extension = QStringLiteral("aac");
    else if (*format == FrameFormat::Ogg)
        extension = ogg_codec == OggCodec::Opus ? QStringLiteral("opus") : QStringLiteral("ogg");
    errno = 0;
    file = create_unique_file(folder, recording_stem(QDateTime::currentDateTime(), title, station),
                              extension);
    if (!file) {
        failure = errno == ENOSPC ? write_failure(ENOSPC)
                                  : QStringLiteral("Kayıt dosyası oluşturulamadı, kayıt durdu.");
        return false;
    }
    file_title = title;
    file_size = 0;
    file_seconds = 0;
    file_format = *format;
    tag_size = 0;
    // Only an MP3 file gets a leading tag. tag_size is the size after it (0 for other formats),
    // which close_file uses to spot a file without audio.
    if (file_format == FrameFormat::Mp3) {
        const QByteArray tag = id3v2_tag(title, station);
        if (!write_units(tag, {tag.size()}))
            return false;
    }
    tag_size = file_size;
    return true;
}

// With no file open nothing is written, and that counts as success.
bool Recorder::write_units(QByteArrayView bytes, const QList<qsizetype>& ends) {
    if (!file)
        return true;
    // Written past QFile's buffer, so that a failed write is known at once and what went out
    // can be cut back to the last whole frame.
    const int fd = file->handle();
    qsizetype done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        // An interrupted write is retried. A write of zero bytes is treated as no space.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    if (done == bytes.size()) {
        file_size += done;
        return true;
    }
    // A partial write is cut back to the last unit end within what went out. With ends {400, 800,
    // 1200} and 950 bytes written, the file is truncated to file_size + 800.
    qsizetype whole = 0;
    for (const qsizetype end : ends)
        if (end <= done)
            whole = end;
    if (::ftruncate(fd, file_size + whole) == 0)
        file_size += whole;
    failure = write_failure(error);
    return false;
}

// The tag flag is false after a failed write. Every file kept is listed in closed_files.
void Recorder::close_file(bool tag) {
    if (!file)
        return;
    const QString path = file->fileName();
    file->close();
    file.reset();
    // A file that holds no audio is none.
    if (file_size <= tag_size) {
        QFile::remove(path);
        return;
    }
    // A tag of Ogg is written at the close, once the file's comment header is all there. After a
    // failed write the disk may be full: a tag, which moves the audio along, could leave the file
    // broken, so such a file stays untagged.
    if (tag && file_format == FrameFormat::Ogg)
        (void)write_vorbis_comments(path, file_title, station);
    closed_files.append(path);
}

// Unless a write failed, held audio is written into the open file, or into a new file opened for
// its title. Empty held audio opens nothing, and a failure there replaces the reason.
void Recorder::finish(const QString& why, bool failed) {
    QString told = why;
    if (held && !failed) {
        // What was held for a file goes out with the recording's end.
        Held last = std::move(*held);
        held.reset();
        const bool opened = file || last.bytes.isEmpty() || open_file(last.title);
        if (!opened || !write_units(last.bytes, last.ends)) {
            failed = true;
            told = failure;
        }
    }
    held.reset();
    close_file(!failed);
    recording = false;
    begun = false;
    file_seconds = 0;
    // Set to -1 so the next tell_seconds emits changed.
    told_seconds = -1;
    reason = told;
    emit changed();
}

// changed is emitted only when the whole seconds change, not for each frame.
void Recorder::tell_seconds() {
    if (seconds() != told_seconds) {
        told_seconds = seconds();
        emit changed();
    }
}

} // namespace nuvelta
