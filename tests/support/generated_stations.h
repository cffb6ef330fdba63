#pragma once

#include "stations/station.h"

namespace nuvelta::test {

// A deterministic station list for save tests: `count` records whose every value depends on
// `generation`, which the first record also carries under the key "generation", so a file can
// say which list it claims to be.
[[nodiscard]] StationList generated_station_list(int generation, int count = 10000);

} // namespace nuvelta::test
