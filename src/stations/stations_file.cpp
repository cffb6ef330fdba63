#include "stations_file.h"

#include "stations/default_stations.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

namespace nuvelta {

namespace {

// Far beyond what a list needs, and shallow enough that writing the value back cannot exhaust
// the stack.
constexpr int MAX_NESTING = 256;

bool nesting_within_limit(std::string_view bytes) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_NESTING)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// QFileInfo::isFile() also holds for named pipes and devices, which a read would block on or
// never finish.
bool is_regular_file(const QString& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(QFile::encodeName(path).toStdString(), error);
}

bool write_file_safely(const QString& path, QByteArrayView bytes, QIODevice::OpenMode mode) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | mode))
        return false;
    // Flushed and checked here: commit() overlooks a failed flush of its buffer (a full disk)
    // and would put an empty file in place of the old one.
    if (file.write(bytes.data(), bytes.size()) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

std::optional<StationList> parse_station_list(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF") || !nesting_within_limit(bytes))
        return std::nullopt;
    auto value = StationList::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!is_station_list(value))
        return std::nullopt;
    return value;
}

LoadedStations read_stations_file(const QString& path) {
    if (!QFileInfo::exists(path))
        return {default_station_list(), StationsFileState::Missing};

    QFile file(path);
    if (is_regular_file(path) && file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError) {
            if (auto list = parse_station_list(std::string_view(bytes.constData(), bytes.size())))
                return {std::move(*list), StationsFileState::Usable};
        }
    }
    return {default_station_list(), StationsFileState::Unusable};
}

std::string format_station_list(const StationList& stations) {
    return stations.dump(4, ' ', false, StationList::error_handler_t::replace);
}

bool write_stations_file(const QString& path, const StationList& stations) {
    const std::string text = format_station_list(stations);
    // Text mode gives the platform's line end.
    return write_file_safely(path, QByteArrayView(text.data(), qsizetype(text.size())),
                             QIODevice::Text);
}

bool back_up_file(const QString& path) {
    QFile file(path);
    if (!is_regular_file(path) || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    return write_file_safely(path + QLatin1String(STATIONS_BACKUP_SUFFIX), bytes, {});
}

} // namespace nuvelta
