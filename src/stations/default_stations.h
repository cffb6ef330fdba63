#pragma once

#include "stations/station.h"

#include <array>
#include <string_view>

namespace nuvelta {

struct DefaultStation {
    std::string_view name;
    std::string_view url;
    std::string_view genre;
    bool favorite;
};

// The built-in list, which serves while no usable stations file exists. The hosts lie in the
// reserved documentation ranges: users put their own stations in stations.json.
inline constexpr std::array<DefaultStation, 11> DEFAULT_STATIONS{{
    {"Kral FM", "http://192.0.2.10/;", "Arabesk", true},
    {"Kral Pop", "http://198.51.100.20/;", "Pop", true},
    {"JOY FM", "http://radyo.stream.example/joyfm", "Yabancı", true},
    {"JoyTurk", "http://radyo.stream.example/joyturk", "Pop", false},
    {"PowerTurk", "https://canli.yayin.example/powerturk/mpeg/icecast.audio", "Pop", false},
    {"Power FM", "https://canli.yayin.example/powerfm/mpeg/icecast.audio", "Yabancı", false},
    {"Metro FM", "http://radyo.stream.example/metrofm", "Yabancı", false},
    {"Süper FM", "http://radyo.stream.example/superfm", "Pop", false},
    {"Show Radyo", "http://203.0.113.30/;", "Pop", false},
    {"Virgin Radio", "http://radyo.stream.example/virginradio", "Yabancı", false},
    {"Bozcaada FM", "https://bozcaada.radyo.example/stream", "Genel", false},
}};

// A fresh copy of the built-in list, each record keyed name, url, genre, favorite.
[[nodiscard]] StationList default_station_list();

// A record as the program creates it: keys name, url, genre, favorite, in that order.
[[nodiscard]] Station make_station(std::string_view name, std::string_view url,
                                   std::string_view genre, bool favorite = false);

} // namespace nuvelta
