#include "recording/ogg_comments.h"

#include "recording/frame_finder.h"

#include <QList>

namespace nuvelta {

namespace {

constexpr qsizetype OGG_HEADER = 27;
// A chained stream names its title in one of its first packets: Vorbis in its second, Opus in
// its second, FLAC in its second metadata block most often but any of the first few.
constexpr int HEADER_PACKETS = 8;
// The longest an Ogg page can be: its header, 255 lacing values and 255 segments of 255.
constexpr qsizetype PAGE_MAX = OGG_HEADER + 255 + 255 * 255;

[[nodiscard]] quint32 little_endian_32(QByteArrayView data, qsizetype at) {
    const auto byte = [&](qsizetype i) { return quint32(static_cast<unsigned char>(data[i])); };
    return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24;
}

// The fields of a comment list: vendor string, count, then each field's length and text.
[[nodiscard]] std::optional<QString> comment_list_title(QByteArrayView list) {
    qsizetype at = 0;
    const auto take_length = [&]() -> std::optional<qsizetype> {
        if (list.size() - at < 4)
            return std::nullopt;
        const quint32 length = little_endian_32(list, at);
        at += 4;
        return qsizetype(length);
    };
    const auto vendor = take_length();
    if (!vendor || *vendor > list.size() - at)
        return std::nullopt;
    at += *vendor;
    const auto count = take_length();
    if (!count)
        return std::nullopt;
    QString title;
    QString artist;
    for (qsizetype i = 0; i < *count; ++i) {
        const auto length = take_length();
        if (!length || *length > list.size() - at)
            return std::nullopt;
        const QByteArrayView field = list.sliced(at, *length);
        at += *length;
        const qsizetype equals = field.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = field.first(equals).toByteArray().toUpper();
        const QString value = QString::fromUtf8(field.sliced(equals + 1)).trimmed();
        // The first of each counts; a stream may repeat a field for several values.
        if (key == "TITLE" && title.isEmpty())
            title = value;
        else if (key == "ARTIST" && artist.isEmpty())
            artist = value;
    }
    if (!artist.isEmpty() && !title.isEmpty())
        return artist + QStringLiteral(" - ") + title;
    return title.isEmpty() ? artist : title;
}

} // namespace

std::optional<QString> ogg_comment_title(QByteArrayView packet) {
    if (packet.startsWith("\x03vorbis"))
        return comment_list_title(packet.sliced(7));
    if (packet.startsWith("OpusTags"))
        return comment_list_title(packet.sliced(8));
    // FLAC: a metadata block header (type 4 is VORBIS_COMMENT, the top bit marks the last block)
    // and its 24-bit length.
    if (packet.size() >= 4 && (static_cast<unsigned char>(packet[0]) & 0x7F) == 4) {
        const qsizetype length = qsizetype(static_cast<unsigned char>(packet[1])) << 16 |
                                 qsizetype(static_cast<unsigned char>(packet[2])) << 8 |
                                 qsizetype(static_cast<unsigned char>(packet[3]));
        if (length > packet.size() - 4)
            return std::nullopt;
        return comment_list_title(packet.sliced(4, length));
    }
    return std::nullopt;
}

void OggTitles::feed(QByteArrayView bytes, const PassOn& pass_on, const Title& title) {
    pending.append(bytes);
    // Passes on the first `upto` bytes: whatever was held goes with them.
    const auto release = [&](qsizetype upto) {
        if (upto > 0)
            pass_on(QByteArrayView(pending).first(upto));
        pending.remove(0, upto);
        scanned -= upto;
        holding = false;
    };
    while (pending.size() - scanned >= OGG_HEADER) {
        const QByteArrayView rest = QByteArrayView(pending).sliced(scanned);
        if (!rest.startsWith("OggS")) {
            // Lost the pages: up to the next that may begin one is passed on as it is (the last
            // bytes may be the start of one).
            const qsizetype next = pending.indexOf("OggS", scanned + 1);
            scanned = next < 0 ? pending.size() - 3 : next;
            if (!holding)
                release(scanned);
            if (next < 0)
                break;
            continue;
        }
        const auto page = ogg_page(rest);
        if (!page) {
            // Incomplete, unless it can never be: a page is no longer than this.
            if (rest.size() < PAGE_MAX)
                break;
            scanned += 4;
            if (!holding)
                release(scanned);
            continue;
        }
        if (page->begins_stream) {
            release(scanned);
            holding = true;
            serial = page->serial;
            packets = 0;
            packet.clear();
            packet_too_long = false;
        }
        bool done = false;
        std::optional<QString> named;
        if (holding && page->serial == serial) {
            // The page's packets, from its segment table: a segment shorter than 255 ends one.
            const int segments = static_cast<unsigned char>(rest[26]);
            qsizetype body = OGG_HEADER + segments;
            for (int s = 0; s < segments && !done; ++s) {
                const int lacing = static_cast<unsigned char>(rest[OGG_HEADER + s]);
                if (!packet_too_long && packet.size() + lacing <= OGG_COMMENT_MAX)
                    packet.append(rest.sliced(body, lacing));
                else
                    packet_too_long = true;
                body += lacing;
                if (lacing == 255)
                    continue;
                ++packets;
                if (!packet_too_long)
                    named = ogg_comment_title(packet);
                packet.clear();
                packet_too_long = false;
                done = named.has_value() || packets >= HEADER_PACKETS;
            }
        }
        scanned += page->length;
        if (done) {
            title(named.value_or(QString()));
            release(scanned);
        } else if (!holding) {
            release(scanned);
        }
    }
    if (holding && scanned > OGG_COMMENT_MAX + PAGE_MAX) {
        // Headers that never end: the stream goes on untitled.
        title(QString());
        release(scanned);
    }
}

} // namespace nuvelta
