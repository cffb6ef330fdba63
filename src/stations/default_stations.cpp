/*
 * Builds station records as ordered JSON objects and turns the built-in table into a new list of
 * such records.
 */
#include "default_stations.h"

namespace nuvelta {

Station make_station(std::string_view name, std::string_view url, std::string_view genre,
                     bool favorite) {
    // Keys are set in creation order, and the ordered object keeps that order when the list is
    // saved.
    Station station = Station::object();
    station["name"] = name;
    station["url"] = url;
    station["genre"] = genre;
    station["favorite"] = favorite;
    return station;
}

StationList default_station_list() {
    StationList list = StationList::array();
    for (const auto& s : DEFAULT_STATIONS)
        list.push_back(make_station(s.name, s.url, s.genre, s.favorite));
    return list;
}

} // namespace nuvelta
