/*
 * Reads station records leniently, turning any JSON value into text or a truth value, and checks
 * and fills in the shape of a loaded list.
 */
#include "station.h"

#include <algorithm>

namespace nuvelta {

std::string station_text(const Station& station, const char* key) {
    const auto it = station.find(key);
    // Null counts as absent, so a hand-written null name shows as empty text.
    if (it == station.end() || it->is_null())
        return {};
    if (it->is_string())
        return it->get_ref<const std::string&>();
    // Numbers, booleans and containers print compactly; for example, 42 gives "42". Invalid UTF-8
    // inside them is replaced instead of throwing.
    return it->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string station_genre(const Station& station) {
    // A genre key that is present but null gives empty text, not "Genel".
    return station.contains("genre") ? station_text(station, "genre") : DEFAULT_GENRE;
}

bool is_favorite(const Station& station) {
    const auto it = station.find("favorite");
    if (it == station.end())
        return false;
    switch (it->type()) {
    case nlohmann::ordered_json::value_t::boolean:
        return it->get<bool>();
    case nlohmann::ordered_json::value_t::number_integer:
        return it->get<std::int64_t>() != 0;
    case nlohmann::ordered_json::value_t::number_unsigned:
        return it->get<std::uint64_t>() != 0;
    case nlohmann::ordered_json::value_t::number_float:
        return it->get<double>() != 0.0;
    case nlohmann::ordered_json::value_t::null:
        return false;
    case nlohmann::ordered_json::value_t::discarded:
        return false;
    case nlohmann::ordered_json::value_t::string:
        // Any non-empty string counts, even "false" or "0".
        return !it->get_ref<const std::string&>().empty();
    default:
        return !it->empty(); // arrays, objects, binary
    }
}

bool is_station_list(const nlohmann::ordered_json& value) {
    // An empty array passes this check.
    return value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const auto& e) { return e.is_object(); });
}

void fill_in_genres(StationList& stations) {
    for (auto& station : stations) {
        // Only a missing key is filled; a null genre is left as it stands.
        if (!station.contains("genre"))
            station["genre"] = DEFAULT_GENRE;
    }
}

} // namespace nuvelta
