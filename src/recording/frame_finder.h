#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

namespace nuvelta {

// How a stream's audio is cut into units that each decode on their own: MPEG audio layer III
// frames, AAC frames with ADTS headers, Ogg pages.
enum class FrameFormat { Mp3, Adts, Ogg };

// The length of the MP3 frame (MPEG-1, 2 or 2.5, layer III) whose header begins `data`, from its
// header alone; nullopt when `data` does not begin with a valid one.
[[nodiscard]] std::optional<qsizetype> mp3_frame_length(QByteArrayView data);
// The bit rate, in bits a second, that the MP3 frame header beginning `data` names; nullopt when
// `data` does not begin with a valid one.
[[nodiscard]] std::optional<qint64> mp3_bit_rate(QByteArrayView data);
// The same for an AAC frame with an ADTS header.
[[nodiscard]] std::optional<qsizetype> adts_frame_length(QByteArrayView data);

// One Ogg page, its checksum verified.
struct OggPage {
    qsizetype length = 0; // header, segment table and body
    quint32 serial = 0;
    qint64 granule = 0;
    bool begins_stream = false; // BOS: the first page of a logical stream
    bool continues_packet = false;
    bool ends_stream = false;
};
// The Ogg page that begins `data`, complete and with a matching checksum; else nullopt.
[[nodiscard]] std::optional<OggPage> ogg_page(QByteArrayView data);

// The offset of the first frame or page that begins at or after `from`. An MP3 or ADTS frame
// counts when the next one follows at the length its header gives (or the frame ends where
// `data` ends) with the same fixed header fields, so bytes of audio that happen to look like a
// header are passed over; an Ogg page counts when it is complete and its checksum matches.
// nullopt when no such boundary lies in `data` yet.
[[nodiscard]] std::optional<qsizetype> find_frame(FrameFormat format, QByteArrayView data,
                                                  qsizetype from);

// What begins a chained Ogg stream.
enum class OggCodec { Unknown, Vorbis, Opus, Flac };
struct OggHeaders {
    OggCodec codec = OggCodec::Unknown;
    quint32 serial = 0;
    qsizetype end = 0; // the offset after the last page that carries header packets
};
// For the BOS page at `at`: its codec and where the pages holding its header packets end (the
// identification, comment and setup headers of Vorbis; OpusHead and OpusTags; the FLAC mapping's
// headers as its first packet counts them). A file that holds the bytes from `at` to `end`
// before the stream's audio pages decodes from its first byte. nullopt when `at` is no BOS page
// of a known codec or its headers do not all lie in `data` yet.
[[nodiscard]] std::optional<OggHeaders> ogg_headers(QByteArrayView data, qsizetype at);

} // namespace nuvelta
