#pragma once

#include "recording/frame_finder.h"

#include <QString>

namespace nuvelta {

// Writes the tags of a closed recording through TagLib: title, the artist when the title reads
// "Artist - Title", the station as the album. MP3 gets an ID3v2 tag, Ogg Vorbis and Opus Vorbis
// comments; AAC with ADTS headers has no place for tags and stays as it is. False when the file
// could not be tagged (it is left as it was written).
[[nodiscard]] bool write_recording_tags(const QString& path, FrameFormat format,
                                        const QString& title, const QString& station);

} // namespace nuvelta
