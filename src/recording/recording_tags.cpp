#include "recording/recording_tags.h"

#include "recording/recorder.h"

#include <QFile>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tag.h>
#include <taglib/tstring.h>
#include <taglib/vorbisfile.h>

namespace nuvelta {

namespace {

[[nodiscard]] TagLib::String tag_text(const QString& text) {
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

void fill(TagLib::Tag& tag, const QString& title, const QString& station) {
    const TitleParts parts = title_parts(title);
    if (!parts.title.isEmpty())
        tag.setTitle(tag_text(parts.title));
    if (!parts.artist.isEmpty())
        tag.setArtist(tag_text(parts.artist));
    if (!station.isEmpty())
        tag.setAlbum(tag_text(station));
}

} // namespace

bool write_recording_tags(const QString& path, FrameFormat format, const QString& title,
                          const QString& station) {
    const QByteArray name = QFile::encodeName(path);
    switch (format) {
    case FrameFormat::Adts:
        return true;
    case FrameFormat::Mp3: {
        TagLib::MPEG::File file(name.constData(), false);
        if (!file.isValid())
            return false;
        fill(*file.ID3v2Tag(true), title, station);
        // Only the ID3v2 tag is written: bytes of the stream's own stay as the station sent them.
        return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone);
    }
    case FrameFormat::Ogg: {
        TagLib::Ogg::Vorbis::File vorbis(name.constData(), false);
        if (vorbis.isValid()) {
            fill(*vorbis.tag(), title, station);
            return vorbis.save();
        }
        TagLib::Ogg::Opus::File opus(name.constData(), false);
        if (opus.isValid()) {
            fill(*opus.tag(), title, station);
            return opus.save();
        }
        return false;
    }
    }
    return false;
}

} // namespace nuvelta
