#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace nuvelta {

// Results asked for at a time; "more" asks for the next as many.
inline constexpr std::int64_t DIRECTORY_PAGE_SIZE = 100;
// Longer queries are cut: no station name needs more, and the request stays small.
inline constexpr qsizetype DIRECTORY_QUERY_MAX_LENGTH = 200;

struct DirectoryQuery {
    QString name; // white space trimmed and collapsed; empty: every station
    bool all_countries = false;
    std::int64_t offset = 0;

    friend bool operator==(const DirectoryQuery&, const DirectoryQuery&) = default;
};

// The search command's argument: "tr/<name>" for stations of Turkey, "all/<name>" for every
// country. Anything else is no query.
[[nodiscard]] std::optional<DirectoryQuery> parse_search_argument(QStringView argument);

// GET <origin>/json/stations/search with name, countrycode TR (unless all countries), the most
// voted first, broken stations hidden, and limit and offset. Every character of the name that
// is not unreserved is percent-encoded as UTF-8, so "&", "+" and "#" stay part of it.
[[nodiscard]] QUrl search_url(const QUrl& origin, const DirectoryQuery& query,
                              std::int64_t limit = DIRECTORY_PAGE_SIZE);

// GET <origin>/json/url/<stationuuid>, which counts a listener; none for an id that is not
// made of hexadecimal digits and dashes, so nothing from outside chooses the path.
[[nodiscard]] std::optional<QUrl> click_url(const QUrl& origin, const std::string& stationuuid);

} // namespace nuvelta
