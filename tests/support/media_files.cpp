#include "media_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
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

std::optional<QByteArray> run(const QString& program, const QStringList& arguments,
                              QByteArray* errors) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAllStandardError();
        return std::nullopt;
    }
    if (errors)
        *errors = process.readAllStandardError();
    return process.readAllStandardOutput();
}

QByteArray encode_tone(const QString& kind, double seconds, int part, const QString& folder) {
    const QString path = QStringLiteral("%1/part-%2-%3.bin").arg(folder, kind).arg(part);
    QStringList arguments{"-v",
                          "error",
                          "-y",
                          "-f",
                          "lavfi",
                          "-i",
                          QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=44100")
                              .arg(330 + 110 * part)
                              .arg(seconds)};
    if (kind == u"mp3_cbr")
        arguments << QStringList{"-c:a", "libmp3lame",     "-b:a", "128k", "-write_xing",
                                 "0",    "-id3v2_version", "0",    "-f",   "mp3"};
    else if (kind == u"mp3_vbr")
        arguments << QStringList{"-c:a", "libmp3lame",     "-q:a", "4",  "-write_xing",
                                 "0",    "-id3v2_version", "0",    "-f", "mp3"};
    else if (kind == u"adts")
        arguments << QStringList{"-c:a", "aac", "-b:a", "96k", "-f", "adts"};
    else if (kind == u"vorbis")
        arguments << QStringList{
            "-c:a", "libvorbis", "-q:a", "3", "-serial_offset", QString::number(1000 * (part + 1)),
            "-f",   "ogg"};
    else if (kind == u"opus")
        arguments << QStringList{
            "-c:a", "libopus", "-b:a", "64k", "-serial_offset", QString::number(1000 * (part + 1)),
            "-f",   "ogg"};
    arguments << path;
    if (!run(QStringLiteral("ffmpeg"), arguments))
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

double decoded_seconds(const QString& path, QByteArray* errors) {
    constexpr int RATE = 8000;
    const std::optional<QByteArray> samples = run(
        QStringLiteral("ffmpeg"),
        {"-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", QString::number(RATE), "-"},
        errors);
    if (!samples) {
        *errors = "(ffmpeg failed)";
        return -1;
    }
    return double(samples->size()) / (2 * RATE);
}

} // namespace nuvelta::test
