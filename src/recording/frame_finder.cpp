/*
 * Finds where audio units that decode on their own begin in a byte buffer, and reads their
 * headers. The length functions parse one MP3, ADTS or Ogg header at the start of a view.
 * find_confirmed scans for a 0xFF byte whose header parses and, to pass over look-alike audio
 * bytes, wants a same-stream header at the stated length. Ogg pages are taken on their checksum.
 * ogg_headers walks pages from a stream's first page until its header packets are complete.
 */
#include "recording/frame_finder.h"

#include <array>
#include <cstdint>

namespace nuvelta {

namespace {

// Cast to unsigned so that bytes above 0x7F compare as 0x80 to 0xFF rather than as negative chars.
[[nodiscard]] std::uint8_t byte_at(QByteArrayView data, qsizetype at) {
    return static_cast<std::uint8_t>(data[at]);
}

// Layer III bit rates in kbit/s by index, for MPEG-1 and for MPEG-2 and 2.5; 0 and 15 are none.
constexpr std::array<int, 16> MPEG1_KBITS = {0,   32,  40,  48,  56,  64,  80,  96,
                                             112, 128, 160, 192, 224, 256, 320, 0};
constexpr std::array<int, 16> MPEG2_KBITS = {0,  8,  16, 24,  32,  40,  48,  56,
                                             64, 80, 96, 112, 128, 144, 160, 0};
constexpr std::array<int, 3> MPEG1_RATES = {44100, 48000, 32000};
constexpr qsizetype MP3_HEADER = 4;
constexpr qsizetype ADTS_HEADER = 7;
constexpr qsizetype OGG_HEADER = 27;

// The header fields that stay the same from frame to frame of one stream.
[[nodiscard]] bool same_mp3_stream(QByteArrayView a, QByteArrayView b) {
    // Byte 1 whole, and the two sample-rate-index bits of byte 2; the bit rate and padding bits
    // may change from frame to frame.
    return byte_at(a, 1) == byte_at(b, 1) && (byte_at(a, 2) & 0x0C) == (byte_at(b, 2) & 0x0C);
}

[[nodiscard]] bool same_adts_stream(QByteArrayView a, QByteArrayView b) {
    return byte_at(a, 1) == byte_at(b, 1) && (byte_at(a, 2) & 0xFD) == (byte_at(b, 2) & 0xFD) &&
           (byte_at(a, 3) & 0xC0) == (byte_at(b, 3) & 0xC0);
}

// CRC-32 of Ogg: polynomial 0x04C11DB7, not reflected, starting at 0.
constexpr std::array<quint32, 256> OGG_CRC_TABLE = [] {
    // Built at compile time: each entry is its index shifted into the top byte and put through
    // eight steps of most-significant-bit-first division, as the byte-wise loop in ogg_page
    // expects.
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 crc = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        table[i] = crc;
    }
    return table;
}();

[[nodiscard]] quint32 little_endian_32(QByteArrayView data, qsizetype at) {
    return quint32(byte_at(data, at)) | quint32(byte_at(data, at + 1)) << 8 |
           quint32(byte_at(data, at + 2)) << 16 | quint32(byte_at(data, at + 3)) << 24;
}

[[nodiscard]] std::optional<qsizetype>
find_confirmed(QByteArrayView data, qsizetype from, qsizetype header,
               std::optional<qsizetype> (*length_of)(QByteArrayView),
               bool (*same_stream)(QByteArrayView, QByteArrayView)) {
    // A negative from starts at 0; the loop stops once fewer than header bytes remain, as
    // length_of would reject them anyway.
    for (qsizetype at = std::max<qsizetype>(from, 0); at + header <= data.size(); ++at) {
        if (byte_at(data, at) != 0xFF)
            continue;
        const QByteArrayView here = data.sliced(at);
        const std::optional<qsizetype> length = length_of(here);
        if (!length)
            continue;
        const qsizetype next = at + *length;
        // A frame that ends exactly where the buffer ends has no follower to check and is taken as
        // it is.
        if (next == data.size())
            return at;
        // Not to be confirmed yet. If it is a frame, the next lies past the end and nothing later
        // is found; if it only looks like one, the frame it hides may follow: look on.
        if (next + header > data.size())
            continue;
        const QByteArrayView there = data.sliced(next);
        // Example: an MP3 header at 100 giving 417 is kept only if a header of the same stream
        // parses at 517.
        if (length_of(there) && same_stream(here, there))
            return at;
    }
    return std::nullopt;
}

} // namespace

std::optional<qsizetype> mp3_frame_length(QByteArrayView data) {
    if (data.size() < MP3_HEADER || byte_at(data, 0) != 0xFF || (byte_at(data, 1) & 0xE0) != 0xE0)
        return std::nullopt;
    const int version = (byte_at(data, 1) >> 3) & 3; // 0: MPEG-2.5, 1: reserved, 2: 2, 3: 1
    const int layer = (byte_at(data, 1) >> 1) & 3;   // 1: layer III
    const int bitrate_index = byte_at(data, 2) >> 4;
    const int rate_index = (byte_at(data, 2) >> 2) & 3;
    const int padding = (byte_at(data, 2) >> 1) & 1;
    const int emphasis = byte_at(data, 3) & 3;
    if (version == 1 || layer != 1 || rate_index == 3 || emphasis == 2)
        return std::nullopt;
    const bool mpeg1 = version == 3;
    const int kbits = (mpeg1 ? MPEG1_KBITS : MPEG2_KBITS)[bitrate_index];
    if (kbits == 0)
        return std::nullopt;
    // The MPEG-1 rate halves for MPEG-2 (version 2) and quarters for 2.5 (version 0): index 0
    // gives 44,100, 22,050 or 11,025. Example: MPEG-1, 128 kbit/s, 44,100, no padding: 144000 *
    // 128 / 44100 = 417 bytes.
    const int rate = MPEG1_RATES[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    // Layer III frames hold 1,152 samples in MPEG-1 and 576 in MPEG-2 and 2.5.
    return qsizetype((mpeg1 ? 144000 : 72000) * kbits / rate + padding);
}

std::optional<qint64> mp3_bit_rate(QByteArrayView data) {
    if (!mp3_frame_length(data))
        return std::nullopt;
    const bool mpeg1 = ((byte_at(data, 1) >> 3) & 3) == 3;
    return qint64((mpeg1 ? MPEG1_KBITS : MPEG2_KBITS)[byte_at(data, 2) >> 4]) * 1000;
}

std::optional<qsizetype> adts_frame_length(QByteArrayView data) {
    if (data.size() < ADTS_HEADER || byte_at(data, 0) != 0xFF || (byte_at(data, 1) & 0xF6) != 0xF0)
        return std::nullopt;
    const int rate_index = (byte_at(data, 2) >> 2) & 0x0F;
    if (rate_index > 12)
        return std::nullopt;
    // A 13-bit length, header included, spread over bytes 3 to 5: 2 bits, then 8, then the top 3
    // of byte 5.
    const qsizetype length = qsizetype(byte_at(data, 3) & 0x03) << 11 |
                             qsizetype(byte_at(data, 4)) << 3 | qsizetype(byte_at(data, 5)) >> 5;
    const qsizetype header = (byte_at(data, 1) & 0x01) ? ADTS_HEADER : ADTS_HEADER + 2;
    if (length <= header)
        return std::nullopt;
    return length;
}

std::optional<OggPage> ogg_page(QByteArrayView data) {
    // Byte 4 must be 0 and only the three low flag bits may be set; anything else is taken as no
    // page.
    if (data.size() < OGG_HEADER || !data.startsWith("OggS") || byte_at(data, 4) != 0)
        return std::nullopt;
    const std::uint8_t flags = byte_at(data, 5);
    if ((flags & ~0x07) != 0)
        return std::nullopt;
    const qsizetype segments = byte_at(data, 26);
    // First the whole segment table must be present, then the body that its lacing values add up
    // to.
    if (data.size() < OGG_HEADER + segments)
        return std::nullopt;
    qsizetype length = OGG_HEADER + segments;
    for (qsizetype i = 0; i < segments; ++i)
        length += byte_at(data, OGG_HEADER + i);
    if (data.size() < length)
        return std::nullopt;
    quint32 crc = 0;
    for (qsizetype i = 0; i < length; ++i) {
        // The checksum covers the whole page, with its own four bytes at 22 to 25 read as zeros.
        const std::uint8_t byte = (i >= 22 && i < 26) ? 0 : byte_at(data, i);
        crc = (crc << 8) ^ OGG_CRC_TABLE[((crc >> 24) ^ byte) & 0xFF];
    }
    if (crc != little_endian_32(data, 22))
        return std::nullopt;
    OggPage page;
    page.length = length;
    page.serial = little_endian_32(data, 14);
    page.granule =
        qint64(quint64(little_endian_32(data, 6)) | quint64(little_endian_32(data, 10)) << 32);
    page.continues_packet = flags & 0x01;
    page.begins_stream = flags & 0x02;
    page.ends_stream = flags & 0x04;
    return page;
}

std::optional<qsizetype> find_frame(FrameFormat format, QByteArrayView data, qsizetype from) {
    switch (format) {
    case FrameFormat::Mp3:
        return find_confirmed(data, from, MP3_HEADER, mp3_frame_length, same_mp3_stream);
    case FrameFormat::Adts:
        return find_confirmed(data, from, ADTS_HEADER, adts_frame_length, same_adts_stream);
    case FrameFormat::Ogg:
        for (qsizetype at = data.indexOf("OggS", std::max<qsizetype>(from, 0)); at >= 0;
             at = data.indexOf("OggS", at + 1)) {
            if (ogg_page(data.sliced(at)))
                return at;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<OggHeaders> ogg_headers(QByteArrayView data, qsizetype at) {
    if (at < 0 || at > data.size())
        return std::nullopt;
    const std::optional<OggPage> first = ogg_page(data.sliced(at));
    // Only a first page that starts a fresh packet can hold the identification header.
    if (!first || !first->begins_stream || first->continues_packet)
        return std::nullopt;
    const qsizetype body_at = OGG_HEADER + byte_at(data, at + 26);
    const QByteArrayView body = data.sliced(at + body_at, first->length - body_at);
    OggHeaders headers;
    headers.serial = first->serial;
    int packets = 0; // header packets of the codec, the identification header among them
    if (body.startsWith("\x01vorbis")) {
        headers.codec = OggCodec::Vorbis;
        packets = 3;
    } else if (body.startsWith("OpusHead")) {
        headers.codec = OggCodec::Opus;
        packets = 2;
    } else if (body.startsWith("\x7F"
                               "FLAC") &&
               body.size() >= 9) {
        headers.codec = OggCodec::Flac;
        // Bytes 7 and 8 are a big-endian count of the header packets after the identification
        // packet: 0x00 0x04 gives 1 + 4 = 5.
        packets = 1 + (int(byte_at(body, 7)) << 8 | int(byte_at(body, 8)));
        if (packets == 1) // 0 after the identification: "not said", so not known here
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Pages of other logical streams may lie between, as in a multiplexed file.
    for (qsizetype page_at = at; page_at < data.size();) {
        const std::optional<OggPage> page = ogg_page(data.sliced(page_at));
        if (!page)
            return std::nullopt;
        if (page->serial == headers.serial) {
            // A second first page of the same serial means the chain began again before its
            // headers were complete.
            if (page_at != at && page->begins_stream)
                return std::nullopt;
            // Each lacing value below 255 ends a packet, and 255 carries it on into the next
            // segment. Example: lacing 255, 255, 30 ends one packet, so packets falls by one.
            const qsizetype segments = byte_at(data, page_at + 26);
            for (qsizetype i = 0; i < segments; ++i)
                packets -= byte_at(data, page_at + OGG_HEADER + i) < 255 ? 1 : 0;
        }
        page_at += page->length;
        // end is the offset just after the page that finished the last header packet, and may lie
        // past pages of other serials.
        if (packets <= 0) {
            headers.end = page_at;
            return headers;
        }
    }
    return std::nullopt;
}

} // namespace nuvelta
