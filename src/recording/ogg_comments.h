#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

namespace nuvelta {

// The most of one comment header gathered to read its title: a header that carries cover art
// can be far longer, and is then passed over (the stream goes on untitled).
inline constexpr qsizetype OGG_COMMENT_MAX = 256 * 1024;

// The title a comment header names: "ARTIST - TITLE" when it has both, else the one it has;
// empty when it names neither. The header is a Vorbis comment packet ("\x03vorbis"), an Opus
// "OpusTags" packet, or a FLAC VORBIS_COMMENT metadata block (the Ogg mapping's packet, with
// its 4-byte block header); nullopt when `packet` is none of them or is cut short.
[[nodiscard]] std::optional<QString> ogg_comment_title(QByteArrayView packet);

// Follows an Ogg stream as it comes, page by page, and reads the title of each chained stream
// from its comment header. Bytes are passed on whole pages at a time, in order; the pages of a
// chained stream's headers are held until its comment header is read (or is no longer to be
// had), so that its title is handed out before its first page.
class OggTitles {
public:
    using PassOn = std::function<void(QByteArrayView pages)>;
    using Title = std::function<void(const QString& title)>;

    void feed(QByteArrayView bytes, const PassOn& pass_on, const Title& title);

private:
    // Bytes not yet passed on: the held pages of a chained stream whose title is not yet
    // known (up to `scanned`), then a page still incomplete.
    QByteArray pending;
    qsizetype scanned = 0;
    bool holding = false;
    quint32 serial = 0;
    int packets = 0;
    QByteArray packet;
    bool packet_too_long = false;
};

} // namespace nuvelta
