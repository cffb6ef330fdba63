// Arbitrary bytes as stations.json: load with the genre fill-in, render, save, load again.
#include "fuzz_check.h"

#include "stations/station_markup.h"
#include "stations/stations_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

std::size_t count_of(std::string_view text, std::string_view piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    bool exact = false;
    auto loaded = nuvelta::parse_station_list(bytes, &exact);
    if (!loaded)
        return 0;
    nuvelta::fill_in_genres(*loaded);
    for (const auto& station : *loaded)
        FUZZ_CHECK(station.contains("genre"));

    // Names and genres are escaped, so only the fixed markup can open a row.
    const std::string markup = nuvelta::station_list_markup(*loaded);
    FUZZ_CHECK(markup.find('\n') == std::string::npos);
    FUZZ_CHECK(count_of(markup, "<div class=\"row\"") == loaded->size());

    const std::string saved = nuvelta::format_station_list(*loaded);
    FUZZ_CHECK(!saved.starts_with("\xEF\xBB\xBF"));
    // What the program writes, it reads back as written.
    bool saved_exact = false;
    const auto reloaded = nuvelta::parse_station_list(saved, &saved_exact);
    FUZZ_CHECK(reloaded.has_value());
    FUZZ_CHECK(saved_exact);
    FUZZ_CHECK(*reloaded == *loaded);
    FUZZ_CHECK(nuvelta::format_station_list(*reloaded) == saved);
    return 0;
}
