#pragma once

#include "stations/station.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace nuvelta {

// A bare relative name: the file lies in the working directory.
inline constexpr const char* STATIONS_FILE = "stations.json";
inline constexpr const char* STATIONS_BACKUP_SUFFIX = ".bak";

enum class StationsFileState {
    Missing,  // nothing of that name exists
    Usable,   // the list came from the file
    Unusable, // something exists but is no readable list; the built-in list serves
    Inexact,  // the list came from the file, but written back some of it would read otherwise
};

struct LoadedStations {
    StationList stations;
    StationsFileState state;
};

// The list that `bytes` hold: one JSON array of objects in UTF-8, white space around it allowed.
// A byte-order mark, invalid UTF-8 or JSON, another shape, or nesting deeper than any list
// needs make it unusable. With `written_back_exactly`, also tells whether writing the list back
// keeps every value as the bytes have it (no repeated key in an object, no number that the
// library holds only approximately).
[[nodiscard]] std::optional<StationList> parse_station_list(std::string_view bytes,
                                                            bool* written_back_exactly = nullptr);

// The file's content, or a copy of the built-in list when the file is missing or unusable.
[[nodiscard]] LoadedStations read_stations_file(const QString& path);

// The file format: JSON indented by four spaces, UTF-8 without a byte-order mark, no final
// line break; an empty list is "[]".
[[nodiscard]] std::string format_station_list(const StationList& stations);

// Writes the whole list through a temporary file that replaces `path` only once it is complete,
// so a failed or interrupted save leaves the old file as it was.
[[nodiscard]] bool write_stations_file(const QString& path, const StationList& stations);

// Copies the regular file at `path` to `path` + ".bak", replacing an older copy the same safe
// way. False when there is no regular file to copy or the copy failed.
[[nodiscard]] bool back_up_file(const QString& path);

} // namespace nuvelta
