#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace nuvelta::test {

// Every file under `root`, in its subfolders too, sorted by path.
[[nodiscard]] QStringList files_under(const QString& root);

// What ffmpeg says while decoding the whole file: empty when it decodes without an error.
[[nodiscard]] QByteArray decode_errors(const QString& path);

// Runs a program to its end; its output, or nullopt when it failed (its errors logged). What it
// said on stderr goes into `errors` when given.
[[nodiscard]] std::optional<QByteArray> run(const QString& program, const QStringList& arguments,
                                            QByteArray* errors = nullptr);

// One song of `seconds` of a tone, encoded by ffmpeg as a station would send it, in `folder`:
// `kind` is mp3_cbr (128 kbit/s), mp3_vbr, adts (96 kbit/s), vorbis or opus (Ogg, each `part`
// a chained stream of its own serial number). Each part's tone has a pitch of its own. Empty
// when ffmpeg failed.
[[nodiscard]] QByteArray encode_tone(const QString& kind, double seconds, int part,
                                     const QString& folder);

// The seconds of sound the file decodes to, and what the decoder said; -1 when it failed.
[[nodiscard]] double decoded_seconds(const QString& path, QByteArray* errors);

} // namespace nuvelta::test
