#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace nuvelta::test {

// Every file under `root`, in its subfolders too, sorted by path.
[[nodiscard]] QStringList files_under(const QString& root);

// What ffmpeg says while decoding the whole file: empty when it decodes without an error.
[[nodiscard]] QByteArray decode_errors(const QString& path);

} // namespace nuvelta::test
