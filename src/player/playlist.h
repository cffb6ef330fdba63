#pragma once

#include <QByteArrayView>
#include <QList>
#include <QUrl>

namespace nuvelta {

// What a downloaded body is, as far as the player is concerned. HLS is a playlist too, but the
// player plays it itself, so it is never read here.
enum class PlaylistKind { None, Pls, M3u, Hls, Xspf, Asx };

// The most of one playlist that is ever read; a longer body is cut off there.
inline constexpr qsizetype MAX_PLAYLIST_BYTES = 256 * 1024;

// Whether the address's path ends in .pls, .m3u, .xspf or .asx, in any letter case; the query
// does not count. An .m3u8 does not: it is HLS, handed to the player as it stands.
[[nodiscard]] bool names_playlist(const QUrl& address);

// Whether a reply of this content type is a stream of sound rather than a document that might
// list streams (audio/mpeg, application/ogg; not audio/x-scpls or audio/mpegurl).
[[nodiscard]] bool is_audio_type(QByteArrayView content_type);

// How much is known of the address a body came from when it is judged.
enum class Reading {
    AsServed, // nothing: the content type speaks for a list of bare addresses
    NotAudio, // it is no audio to play (the player failed on it, or its path names a playlist):
              // bare http(s) addresses, one a line, are a list whatever the type says
};

// What the body is, from its first bytes and the reply's content type (parameters such as
// "; charset=" ignored). The bytes decide where they are plain; the type only where they are not.
[[nodiscard]] PlaylistKind playlist_kind(QByteArrayView body, QByteArrayView content_type,
                                         Reading reading = Reading::AsServed);

// Whether every line of the body that is neither empty nor an M3U comment is an absolute
// http or https address, and there is one at least. An unfinished last line counts by its
// beginning, since a body judged by its first bytes may end inside one.
[[nodiscard]] bool is_bare_address_list(QByteArrayView body);

// Whether `url` may be handed to the player: absolute http or https with a host, valid.
[[nodiscard]] bool is_stream_address(const QUrl& url);

// The entries of a playlist of `kind`, in order, each resolved against `base` (the playlist's
// own address), each once, only those that are stream addresses. At most MAX_PLAYLIST_BYTES of
// `body` are read. When `complete` is false the body was cut off: its last, unfinished line or
// element is not read.
[[nodiscard]] QList<QUrl> playlist_entries(QByteArrayView body, PlaylistKind kind, const QUrl& base,
                                           bool complete = true);

} // namespace nuvelta
