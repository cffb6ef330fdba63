#pragma once

#include "stations/station.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvelta {

// A search answer is refused unread beyond this: a page of results is a few hundred kilobytes.
inline constexpr std::size_t DIRECTORY_ANSWER_MAX_BYTES = 4 * 1024 * 1024;

// One station of a directory answer, its texts made fit to show and to keep: control
// characters and runs of white space are one space, and the ends are trimmed.
struct DirectoryStation {
    std::string stationuuid;
    std::string name;
    std::string address;  // url_resolved, else url: always an http or https address
    std::string homepage; // http or https, else empty
    std::string favicon;  // http or https, else empty
    std::string tags;
    std::string countrycode;
    std::string codec;
    std::int64_t bitrate = 0;
    std::string url; // as submitted to the directory, for the duplicate check

    friend bool operator==(const DirectoryStation&, const DirectoryStation&) = default;
};

struct DirectoryAnswer {
    std::vector<DirectoryStation> stations;
    std::size_t entries = 0; // of the array, those left out included
};

// The stations of a search answer: a JSON array of objects. Fields that are missing or of
// another type count as empty; a station with no http or https address is left out, as nothing
// could play it. Addresses are read as the player reads them, leniently (a space or a brace in
// the path is encoded when the stream is asked for), their ends trimmed. Anything but such an
// array, and an answer beyond the bound, is no answer.
[[nodiscard]] std::optional<DirectoryAnswer> read_directory_answer(std::string_view bytes);

// The genre of a station: "Yabancı" outside Turkey, else the first of its tags that the table
// knows (compared in Turkish lower case), else "Genel".
[[nodiscard]] std::string genre_for(std::string_view tags, std::string_view countrycode);

// The record that adding the station makes: name, url, genre, favorite false, then the
// directory's stationuuid, homepage, favicon and countrycode.
[[nodiscard]] Station station_record(const DirectoryStation& station);

// True when the list holds the station already: the same directory id, or the same address.
[[nodiscard]] bool is_listed(const StationList& stations, const DirectoryStation& station);

// What the page's directory view is told, as JSON text for setDirectoryResults.
enum class DirectoryState { Loading, Results, Unreachable, Added, AlreadyListed };
[[nodiscard]] QString directory_view_json(DirectoryState state,
                                          const std::vector<DirectoryStation>& results = {},
                                          std::size_t first_new = 0, bool more = false);

} // namespace nuvelta
