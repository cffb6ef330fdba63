/*
 * Builds a repeatable benchmark station list from fixed word tables. station_name derives each
 * name from the index alone, adding a quoted word, an apostrophe suffix or an ampersand phrase on
 * some indices; the trailing one-based number keeps every name distinct. generated_stations pairs
 * each name with a numbered address, a genre cycling through GENRES and a favourite flag on every
 * fifth index.
 */
#include "generated_stations.h"

#include "stations/default_stations.h"

#include <array>
#include <string_view>

namespace nuvelta::bench {

namespace {

constexpr std::array<std::string_view, 12> BRANDS = {"Kral",  "Süper",  "Power", "Joy",
                                                     "Metro", "Best",   "Alem",  "Slow",
                                                     "Show",  "Virgin", "Açık",  "Doğu"};
constexpr std::array<std::string_view, 12> PLACES = {"İstanbul", "Gönül", "Şarkı",  "Çağrı",
                                                     "Ağrı",     "Işık",  "Dünya",  "Ülke",
                                                     "Özgür",    "Sevda", "Yıldız", "Karadeniz"};
constexpr std::array<std::string_view, 5> KINDS = {"FM", "Radyo", "Müzik", "Haber", "Türkü"};
constexpr std::array<std::string_view, 7> GENRES = {"Genel", "Pop",   "Arabesk", "Yabancı",
                                                    "Türkü", "Haber", "Diğer"};

// For i = 3: brand "Joy", then 3 % 17 == 3 adds the quoted word, then place "İstanbul" and kind
// "FM", giving Joy "Canlı" İstanbul FM 4.
std::string station_name(std::size_t i) {
    std::string name(BRANDS[i % BRANDS.size()]);
    name += ' ';
    if (i % 17 == 3)
        name += "\"Canlı\" ";
    name += PLACES[(i / BRANDS.size()) % PLACES.size()];
    if (i % 19 == 5)
        name += "'nın Sesi";
    name += ' ';
    name += KINDS[(i / 7) % KINDS.size()];
    if (i % 13 == 1)
        name += " Pop & Rock";
    name += ' ';
    name += std::to_string(i + 1);
    return name;
}

} // namespace

StationList generated_stations(std::size_t count, const std::string& first_url) {
    StationList list = StationList::array();
    for (std::size_t i = 0; i < count; ++i) {
        // Only index 0 takes first_url, and only when it is non-empty.
        const std::string url = i == 0 && !first_url.empty()
                                    ? first_url
                                    : "http://radyo" + std::to_string(i + 1) + ".example/canli";
        list.push_back(make_station(station_name(i), url, GENRES[i % GENRES.size()], i % 5 == 0));
    }
    return list;
}

} // namespace nuvelta::bench
