#pragma once

#include "companion/title_history.h"

#include <QString>
#include <QtGlobal>

#include <deque>
#include <vector>

namespace nuvelta {

// Beside stations.json, in the working directory.
inline constexpr const char* HISTORY_FILE = "history.json";
inline constexpr const char* HISTORY_ASIDE_SUFFIX = ".bak";
// Far above what HISTORY_LIMIT entries of bounded texts take when written; a larger file was
// not written by the program and is not read.
inline constexpr qint64 HISTORY_FILE_LIMIT = 2 * 1024 * 1024;

// The recently heard titles' file. A file that is too large, not JSON or of another shape is
// renamed aside (history.json.bak, replacing an older one) and the history starts empty; where
// it cannot be moved (a directory, a named pipe, no write access), it is left alone and never
// written over during the run.
class HistoryFile {
public:
    explicit HistoryFile(QString path = QString::fromLatin1(HISTORY_FILE));

    [[nodiscard]] std::vector<HeardTitle> load();
    // The whole list, through a temporary file that replaces the old one once complete.
    // False when nothing was written.
    [[nodiscard]] bool save(const std::deque<HeardTitle>& entries);

    [[nodiscard]] const QString& path() const { return file_path; }

private:
    QString file_path;
    bool writable = true;
};

} // namespace nuvelta
