#include "companion/history_file.h"

#include <QFile>
#include <QSaveFile>

#include <filesystem>
#include <system_error>
#include <utility>

namespace nuvelta {

// No control character survives bounded_line, so a UTF-16 unit takes at most three bytes
// written (an escaped quote two); an entry's keys, time and indentation well under 128.
static_assert(HISTORY_LIMIT * ((HISTORY_TITLE_LIMIT + HISTORY_STATION_LIMIT) * 3 + 128) <
              HISTORY_FILE_LIMIT);

namespace {

std::filesystem::path native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace

HistoryFile::HistoryFile(QString path)
    : file_path(std::move(path)) {}

std::vector<HeardTitle> HistoryFile::load() {
    std::error_code error;
    const auto status = std::filesystem::status(native(file_path), error);
    if (status.type() == std::filesystem::file_type::not_found)
        return {};
    // Only a regular file is read: a read of a named pipe or a device could block for good.
    if (error || status.type() != std::filesystem::file_type::regular) {
        writable = false;
        return {};
    }
    const auto size = std::filesystem::file_size(native(file_path), error);
    if (!error && size <= std::uintmax_t(HISTORY_FILE_LIMIT)) {
        QFile file(file_path);
        if (!file.open(QIODevice::ReadOnly)) {
            writable = false;
            return {};
        }
        const QByteArray bytes = file.read(HISTORY_FILE_LIMIT + 1);
        if (file.error() != QFileDevice::NoError) {
            writable = false;
            return {};
        }
        if (bytes.size() <= HISTORY_FILE_LIMIT) {
            if (auto entries =
                    parse_history(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
                return std::move(*entries);
        }
    }
    // Damaged: kept for the user under another name, and the history starts anew.
    std::filesystem::rename(native(file_path),
                            native(file_path + QLatin1String(HISTORY_ASIDE_SUFFIX)), error);
    if (error)
        writable = false;
    return {};
}

bool HistoryFile::save(const std::deque<HeardTitle>& entries) {
    if (!writable)
        return false;
    const std::string text = format_history(entries);
    QSaveFile file(file_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Flushed and checked here: commit() overlooks a failed flush of its buffer (a full disk)
    // and would put an empty file in place of the old one.
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace nuvelta
