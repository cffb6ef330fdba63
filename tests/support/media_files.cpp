#include "media_files.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>

namespace nuvelta::test {

QStringList files_under(const QString& root) {
    QStringList found;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    found.sort();
    return found;
}

QByteArray decode_errors(const QString& path) {
    QProcess decoder;
    decoder.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "null", "-"});
    if (!decoder.waitForFinished(120000) || decoder.exitCode() != 0)
        return "(ffmpeg failed) " + decoder.readAllStandardError();
    return decoder.readAllStandardError();
}

} // namespace nuvelta::test
