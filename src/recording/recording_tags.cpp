/*
 * Builds tags with TagLib from a stream title and a station name. fill splits the title through
 * title_parts and sets the title, artist and album only for non-empty values, leaving the others
 * unset. id3v2_tag renders a tag in memory as bytes. write_vorbis_comments opens a finished file
 * on disk and tries Ogg Vorbis first, then Opus, saving into the first one that parses.
 */
#include "recording/recording_tags.h"

#include "recording/recorder.h"

#include <QFile>

#include <taglib/id3v2tag.h>
#include <taglib/opusfile.h>
#include <taglib/tag.h>
#include <taglib/tstring.h>
#include <taglib/vorbisfile.h>

namespace nuvelta {

namespace {

[[nodiscard]] TagLib::String tag_text(const QString& text) {
    // Converted through UTF-8 bytes so that non-Latin titles keep their letters.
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

QByteArray id3v2_tag(const QString& title, const QString& station) {
    TagLib::ID3v2::Tag tag;
    fill(tag, title, station);
    const TagLib::ByteVector bytes = tag.render();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

bool write_vorbis_comments(const QString& path, const QString& title, const QString& station) {
    const QByteArray name = QFile::encodeName(path);
    // The second argument false asks TagLib not to read audio properties; only the tag is needed.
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
    // Neither format parsed, so nothing was written to the file.
    return false;
}

} // namespace nuvelta
