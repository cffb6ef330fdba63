#pragma once

#include "stations/station.h"

#include <cstddef>
#include <string>

namespace nuvelta::bench {

// `count` stations as a user might keep them: Turkish names of 15 to 40 bytes, every few with
// an ampersand, a double quote or an apostrophe, the seven genres, every fifth a favourite.
// The same count always gives the same list. `first_url`, when given, is the first station's
// stream address (the benchmark's loopback server).
[[nodiscard]] StationList generated_stations(std::size_t count, const std::string& first_url = {});

} // namespace nuvelta::bench
