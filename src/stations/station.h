#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace nuvelta {

// One station record: an ordered JSON object, so that keys the program does not know survive
// loading, editing and saving at their places.
using Station = nlohmann::ordered_json;
// The station list: an ordered JSON array of records.
using StationList = nlohmann::ordered_json;

inline constexpr const char* DEFAULT_GENRE = "Genel";

// A record's value as text: a string as it stands, a missing key or null as empty text, any
// other value in its JSON form. A hand-edited file can hold anything; readers never fail on it.
[[nodiscard]] std::string station_text(const Station& station, const char* key);

// The record's genre as shown: "Genel" when the key is missing.
[[nodiscard]] std::string station_genre(const Station& station);

// The truth of `favorite`: missing, null, false, 0, "" and empty containers are no favourite.
[[nodiscard]] bool is_favorite(const Station& station);

// True when the value is an array of objects, the only shape the program accepts as a list.
[[nodiscard]] bool is_station_list(const nlohmann::ordered_json& value);

// Every record without a `genre` key gets "Genel" as its last key.
void fill_in_genres(StationList& stations);

} // namespace nuvelta
