#pragma once

#include "stations/station.h"

#include <string>
#include <string_view>

namespace nuvelta {

// Appends `text` with & < > " ' written as entities, everything else unchanged.
void append_html_escaped(std::string& out, std::string_view text);
[[nodiscard]] std::string html_escaped(std::string_view text);

// The page's rows for the whole list, in UTF-8: one row per record carrying its index in
// data-idx, with every line feed removed from the whole text.
[[nodiscard]] std::string station_list_markup(const StationList& stations);

// Appends the same markup written as a script string literal, quotes included, in UTF-8: the
// bytes of script_string(station_list_markup(stations)), made in one pass.
void append_station_list_literal(std::string& out, const StationList& stations);

} // namespace nuvelta
