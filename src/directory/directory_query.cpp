#include "directory_query.h"

#include <algorithm>
#include <string>

namespace nuvelta {

std::optional<DirectoryQuery> parse_search_argument(QStringView argument) {
    const qsizetype slash = argument.indexOf(u'/');
    // Without a slash the whole argument is the scope and the name stays empty: "tr" lists every
    // Turkish station, while "all/ jazz  fm" gives all countries and the name "jazz fm".
    const QStringView scope = slash < 0 ? argument : argument.left(slash);
    DirectoryQuery query;
    if (scope == u"tr")
        query.all_countries = false;
    else if (scope == u"all")
        query.all_countries = true;
    else
        return std::nullopt;
    if (slash >= 0)
        query.name =
            argument.mid(slash + 1).toString().simplified().left(DIRECTORY_QUERY_MAX_LENGTH);
    return query;
}

QUrl search_url(const QUrl& origin, const DirectoryQuery& query, std::int64_t limit) {
    QByteArray items;
    const auto add = [&items](const char* key, const QByteArray& value) {
        if (!items.isEmpty())
            items += '&';
        items += key;
        items += '=';
        items += value;
    };
    const QString name = query.name.simplified();
    if (!name.isEmpty())
        add("name", QUrl::toPercentEncoding(name));
    if (!query.all_countries)
        add("countrycode", "TR");
    add("order", "votes");
    add("reverse", "true");
    add("hidebroken", "true");
    add("limit", QByteArray::number(qint64(limit)));
    // A negative offset is sent as 0.
    add("offset", QByteArray::number(qint64(std::max<std::int64_t>(0, query.offset))));

    QUrl url = origin;
    // Replaces any path the origin carries.
    url.setPath(QStringLiteral("/json/stations/search"));
    url.setQuery(QString::fromLatin1(items), QUrl::StrictMode);
    return url;
}

std::optional<QUrl> click_url(const QUrl& origin, const std::string& stationuuid) {
    // Empty ids and ids over 64 characters are refused, as is any character other than a
    // hexadecimal digit or a dash.
    const bool well_formed = !stationuuid.empty() && stationuuid.size() <= 64 &&
                             std::all_of(stationuuid.begin(), stationuuid.end(), [](char c) {
                                 return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                                        (c >= 'A' && c <= 'F') || c == '-';
                             });
    if (!well_formed)
        return std::nullopt;
    QUrl url = origin;
    url.setPath(QStringLiteral("/json/url/") + QString::fromLatin1(stationuuid));
    return url;
}

} // namespace nuvelta
