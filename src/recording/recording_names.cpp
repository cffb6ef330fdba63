/*
 * Turns titles and station names into file-name parts, and into whole names whose UTF-8 fits
 * FILE_NAME_MAX_BYTES, then creates a recording file under a name not yet taken. file_name_part
 * replaces unfit characters and trims dots and spaces at both ends. fitted_file_name cuts a stem
 * at a whole character so that the stem plus its tail fits. recording_stem and recording_file_name
 * build the dated name from those two. create_unique_file tries numbered tails until an exclusive
 * create succeeds.
 */
#include "recording/recording_names.h"

#include <QFileInfo>

namespace nuvelta {

namespace {

// Called with one UTF-16 unit at a time; surrogate pairs are copied by the caller and never reach
// it. The numeric ranges add control characters and the remaining directional embeddings,
// overrides and isolates.
[[nodiscard]] bool unfit_for_file_names(char32_t c) {
    switch (c) {
    case U'/':
    case U'\\':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
    case U'\u2028': // line and paragraph separators
    case U'\u2029':
    case U'\u200E': // marks and overrides that make a name read otherwise than it is
    case U'\u200F':
    case U'\u061C':
        return true;
    default:
        return c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0x202A && c <= 0x202E) ||
               (c >= 0x2066 && c <= 0x2069);
    }
}

// isSpace also matches non-ASCII spaces, so those are trimmed at the ends like ASCII ones.
[[nodiscard]] bool trimmed_at_ends(QChar c) {
    return c == u'.' || c.isSpace();
}

[[nodiscard]] QString with_dot(QStringView extension) {
    QString tail(u'.');
    tail.append(extension);
    return tail;
}

} // namespace

QString file_name_part(QStringView text) {
    QString part;
    part.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A valid pair is copied whole, so characters outside the Basic Multilingual Plane
        // survive; a lone surrogate falls to the next branch and becomes "_".
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            part.append(c).append(text[++i]);
        } else if (c.isSurrogate() || unfit_for_file_names(c.unicode())) {
            part.append(u'_');
        } else {
            part.append(c);
        }
    }
    // Trimming runs after replacement, so an unfit character at an end has already become "_" and
    // stays. Example: " ..a/b. " gives "a_b".
    qsizetype begin = 0;
    while (begin < part.size() && trimmed_at_ends(part[begin]))
        ++begin;
    qsizetype end = part.size();
    while (end > begin && trimmed_at_ends(part[end - 1]))
        --end;
    return part.sliced(begin, end - begin);
}

QString fitted_file_name(QStringView stem, QStringView tail) {
    // If the tail alone is longer than the limit, room is negative, no character of the stem is
    // kept and only the tail is returned.
    const qsizetype room = FILE_NAME_MAX_BYTES - tail.toUtf8().size();
    qsizetype bytes = 0;
    qsizetype kept = 0;
    while (kept < stem.size()) {
        const bool pair = stem[kept].isHighSurrogate() && kept + 1 < stem.size() &&
                          stem[kept + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(stem[kept], stem[kept + 1])
                                : char32_t(stem[kept].unicode());
        // UTF-8 length of the code point: "İ" (U+0130) takes 2 bytes, most CJK letters take 3, and
        // a surrogate pair takes 4.
        const qsizetype size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // Stops at the first character that does not fit, so a cut never splits a pair.
        if (bytes + size > room)
            break;
        bytes += size;
        kept += pair ? 2 : 1;
    }
    // A name cut short must not end in what the part would have trimmed.
    QStringView kept_stem = stem.first(kept);
    // Trims only when something was cut (kept < stem.size()), so a stem that fit whole comes back
    // unchanged. Example: "ab. cd" cut after "ab. " becomes "ab".
    while (kept < stem.size() && !kept_stem.isEmpty() && trimmed_at_ends(kept_stem.back()))
        kept_stem.chop(1);
    return kept_stem.toString().append(tail);
}

QString recording_stem(const QDateTime& when, QStringView title, QStringView station) {
    QString named = file_name_part(title);
    if (named.isEmpty())
        named = file_name_part(station);
    // Hyphens stand in the time because ":" is among the characters file_name_part refuses.
    const QString moment = when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    return named.isEmpty() ? moment : moment + QChar(u' ') + named;
}

QString recording_file_name(const QDateTime& when, QStringView title, QStringView station,
                            QStringView extension) {
    return fitted_file_name(recording_stem(when, title, station), with_dot(extension));
}

QString recording_folder_name(QStringView station) {
    const QString part = file_name_part(station);
    // Fitted with an empty tail, so a long station name is cut to the byte limit.
    return part.isEmpty() ? QStringLiteral("İstasyon") : fitted_file_name(part, {});
}

std::unique_ptr<QFile> create_unique_file(const QDir& dir, QStringView stem,
                                          QStringView extension) {
    const QString dot_extension = with_dot(extension);
    // Number 1 is the plain name; the numbered tails run from " (2)" up to " (1 +
    // UNIQUE_NAME_TRIES)".
    for (int number = 1; number <= 1 + UNIQUE_NAME_TRIES; ++number) {
        const QString tail =
            number == 1 ? dot_extension : QStringLiteral(" (%1)").arg(number) + dot_extension;
        auto file = std::make_unique<QFile>(dir.filePath(fitted_file_name(stem, tail)));
        // NewOnly makes the open fail when the name already exists, so the check and the creation
        // are one step.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file;
        // Another reason than a name taken (no room, no right to write) ends the search.
        if (!QFileInfo::exists(file->fileName()))
            return nullptr;
    }
    // Reached only when every name tried already existed.
    return nullptr;
}

} // namespace nuvelta
