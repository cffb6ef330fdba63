#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringView>

#include <memory>

namespace nuvelta {

// The most bytes a file name may have on the file systems a user records to (ext4, vfat, exFAT).
inline constexpr qsizetype FILE_NAME_MAX_BYTES = 255;
// How many names, " (2)" to " (99)", are tried beside one already taken before giving up.
inline constexpr int UNIQUE_NAME_TRIES = 99;

// `text` as a part of a file name that any of them can hold: "/", NUL, control characters,
// line and paragraph separators, the marks that reorder text, and \ : * ? " < > | (which
// removable media refuse) each become "_"; a lone surrogate too. Leading dots and spaces go
// (no hidden file, no "." or ".."), trailing dots and spaces too (vfat drops them). Letters of
// every script are kept.
[[nodiscard]] QString file_name_part(QStringView text);

// `stem` followed by `tail` (an extension, or a " (2)" and an extension), `stem` cut at the end
// of a whole character so that the name fits in FILE_NAME_MAX_BYTES of UTF-8.
[[nodiscard]] QString fitted_file_name(QStringView stem, QStringView tail);

// "YYYY-MM-DD HH-MM-SS <title>" at `when` (as it stands, local time unless it says otherwise):
// the station's name stands in for a missing title.
[[nodiscard]] QString recording_stem(const QDateTime& when, QStringView title, QStringView station);
// The stem with its extension, fitted.
[[nodiscard]] QString recording_file_name(const QDateTime& when, QStringView title,
                                          QStringView station, QStringView extension);
// The folder a station's recordings go into; "İstasyon" when its name leaves nothing.
[[nodiscard]] QString recording_folder_name(QStringView station);

// Creates a file in `dir` named `stem`.`extension`, or "`stem` (2).`extension`" and on while
// the name is taken, and opens it for writing; never opens a file that exists (the check and
// the creation are one step). nullptr when UNIQUE_NAME_TRIES more names are taken too, or when
// the directory refuses a new file.
[[nodiscard]] std::unique_ptr<QFile> create_unique_file(const QDir& dir, QStringView stem,
                                                        QStringView extension);

} // namespace nuvelta
