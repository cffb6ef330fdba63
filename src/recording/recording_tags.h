#pragma once

#include "recording/frame_finder.h"

#include <QByteArray>
#include <QString>

namespace nuvelta {

// The tags of a recording, made and written through TagLib: the title, the artist when the title
// reads "Artist - Title", the station as the album.

// An ID3v2 tag with them, as the bytes that begin an MP3 file: written when the file is opened
// (its title is known then), so that closing a long recording does not move all its audio
// along to make room at its head, and a file cut short by a full disk keeps its tag.
[[nodiscard]] QByteArray id3v2_tag(const QString& title, const QString& station);

// Vorbis comments for a closed Ogg Vorbis or Opus file. False when the file could not be tagged
// (it is left as it was written).
[[nodiscard]] bool write_vorbis_comments(const QString& path, const QString& title,
                                         const QString& station);

} // namespace nuvelta
