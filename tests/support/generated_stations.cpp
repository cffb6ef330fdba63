/*
 * Builds a reproducible station array: each record's name, URL, genre and favourite flag come from
 * its index and `generation`, and the first record also carries the generation and a padding note.
 */
#include "generated_stations.h"

#include <string>

namespace nuvelta::test {

StationList generated_station_list(int generation, int count) {
    static const char* const GENRES[] = {"Genel", "Pop",   "Arabesk", "Yabancı",
                                         "Türkü", "Haber", "Diğer"};
    StationList list = StationList::array();
    const std::string tag = std::to_string(generation);
    for (int i = 0; i < count; ++i) {
        Station station = {
            {"name", "İstasyon " + std::to_string(i) + " · " + tag},
            {"url", "http://127.0.0.1:8000/" + std::to_string(i) + "?g=" + tag},
            {"genre", GENRES[(i + generation) % 7]},
            {"favorite", (i + generation) % 3 == 0},
        };
        if (i == 0) {
            station["generation"] = generation;
            // Lengths differ from generation to generation, so files differ in size too.
            station["note"] = std::string(std::size_t(generation * 37 % 500), 'x');
        }
        list.push_back(std::move(station));
    }
    return list;
}

} // namespace nuvelta::test
