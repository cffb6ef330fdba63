/*
 * Turns the directory's JSON search answer into DirectoryStation values whose texts are cleaned
 * for display and whose addresses are checked, then into the player's station records and the
 * page's view JSON. read_directory_answer bounds size and depth before reading, skips entries that
 * are not objects or have no usable http or https address, and keeps the full array length in
 * `entries`. genre_for maps tags through TAG_GENRES. station_record builds the stored Station from
 * a DirectoryStation. is_listed compares it against the current list. directory_view_json
 * serialises a state and, for results, the stations from `first_new` on.
 */
#include "directory_answer.h"

#include <QLocale>
#include <QUrl>

#include <array>
#include <utility>

namespace nuvelta {

namespace {

using Json = nlohmann::json;

// A missing key or a value of another type reads as an empty string, so callers never meet a JSON
// type error.
std::string text_field(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Control characters and white space of any kind become single spaces.
std::string shown_text(const std::string& raw) {
    const QString text = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    QString out;
    out.reserve(text.size());
    bool gap = false;
    for (const QChar c : text) {
        // Format characters such as bidirectional overrides would reorder the text around a
        // name; the joiners that emoji and some scripts need stay.
        if (c.isSpace() || c.category() == QChar::Other_Control ||
            (c.category() == QChar::Other_Format && c.unicode() != 0x200c &&
             c.unicode() != 0x200d)) {
            // A gap is only marked once something has been written, so leading runs vanish. A
            // trailing run marks a gap that no character follows, so it vanishes too: "  a\t\tb "
            // gives "a b".
            gap = !out.isEmpty();
            continue;
        }
        if (gap)
            out += u' ';
        gap = false;
        out += c;
    }
    return out.toStdString();
}

// An http or https address with a host, read as the player reads a station's address: what a
// strict reading refuses (a space, `|`, `{` in the path) is percent-encoded as it goes out, so
// such stations play. White space at the ends is a slip of whoever submitted it; a control
// character inside is none of an address.
std::optional<std::string> web_address(const std::string& raw) {
    // Trimming comes before the control check, so a trailing newline is forgiven, but a tab or
    // newline inside refuses the address.
    const QString text = QString::fromUtf8(raw.data(), qsizetype(raw.size())).trimmed();
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != u"http" && url.scheme() != u"https"))
        return std::nullopt;
    // The trimmed text itself is kept, not QUrl's rendering of it.
    return text.toStdString();
}

std::string web_address_or_empty(const std::string& text) {
    return web_address(text).value_or(std::string());
}

// Clamps to 0..INT32_MAX. A missing key, a float, a string or a boolean gives 0; -5 gives 0;
// 5000000000 gives 2147483647. Unsigned is tested first because an unsigned number also counts as
// an integer.
std::int64_t whole_field(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end())
        return 0;
    if (it->is_number_unsigned())
        return std::int64_t(std::min<std::uint64_t>(it->get<std::uint64_t>(), INT32_MAX));
    if (it->is_number_integer())
        return std::max<std::int64_t>(0,
                                      std::min<std::int64_t>(it->get<std::int64_t>(), INT32_MAX));
    return 0;
}

// Keys are Turkish lower case and must equal a whole word. Several keys may lead to one genre, for
// example "folk" and "halk" both give "Türkü".
constexpr std::array<std::pair<std::u16string_view, const char*>, 9> TAG_GENRES{{
    {u"pop", "Pop"},
    {u"arabesk", "Arabesk"},
    {u"arabesque", "Arabesk"},
    {u"türkü", "Türkü"},
    {u"halk", "Türkü"},
    {u"folk", "Türkü"},
    {u"haber", "Haber"},
    {u"news", "Haber"},
    {u"haberler", "Haber"},
}};

} // namespace

std::optional<DirectoryAnswer> read_directory_answer(std::string_view bytes) {
    // Refused before parsing, so an oversized answer costs no parse time.
    if (bytes.size() > DIRECTORY_ANSWER_MAX_BYTES)
        return std::nullopt;
    // An answer nests two levels; deeper values are dropped as they are read, so no input can
    // build a structure deep enough to strain the stack of whoever walks it.
    const Json::parser_callback_t shallow = [](int depth, Json::parse_event_t event, Json&) {
        // Returning false discards the value just read. Keys are always kept so that parsing an
        // object goes on, and values nested deeper than the limit are dropped.
        return depth <= 4 || event == Json::parse_event_t::key;
    };
    // With exceptions off, malformed input gives a discarded value instead of throwing.
    const Json answer = Json::parse(bytes, shallow, false);
    if (answer.is_discarded() || !answer.is_array())
        return std::nullopt;
    DirectoryAnswer read;
    // Counted before filtering: 100 entries, 3 of them without an address, give 97 stations and
    // `entries` 100.
    read.entries = answer.size();
    std::vector<DirectoryStation>& stations = read.stations;
    for (const Json& entry : answer) {
        if (!entry.is_object())
            continue;
        DirectoryStation station;
        station.url = text_field(entry, "url");
        // The resolved address is preferred and the submitted one is the fallback; each must pass
        // web_address. The raw submitted url is stored unchecked, only for is_listed.
        const auto address = web_address(text_field(entry, "url_resolved"));
        const auto submitted = web_address(station.url);
        if (!address && !submitted)
            continue;
        station.address = address ? *address : *submitted;
        station.stationuuid = shown_text(text_field(entry, "stationuuid"));
        station.name = shown_text(text_field(entry, "name"));
        if (station.name.empty())
            station.name = QUrl(QString::fromStdString(station.address)).host().toStdString();
        // A homepage or favicon that fails the check becomes empty; the station itself is kept.
        station.homepage = web_address_or_empty(text_field(entry, "homepage"));
        station.favicon = web_address_or_empty(text_field(entry, "favicon"));
        station.tags = shown_text(text_field(entry, "tags"));
        station.countrycode = shown_text(text_field(entry, "countrycode"));
        station.codec = shown_text(text_field(entry, "codec"));
        station.bitrate = whole_field(entry, "bitrate");
        stations.push_back(std::move(station));
    }
    return read;
}

// The country decides first: an empty or all-space code counts as Turkey, and "tr" with spaces
// counts as TR. Tags split on commas, then on spaces, so "Turkish Pop,news" yields the words
// turkish, pop and news, and "pop" matches first, giving "Pop".
std::string genre_for(std::string_view tags, std::string_view countrycode) {
    const QString country = QString::fromUtf8(countrycode.data(), qsizetype(countrycode.size()));
    if (!country.trimmed().isEmpty() && country.trimmed().toUpper() != u"TR")
        return "Yabancı";
    // Turkish lowering maps "I" to "ı" and "İ" to "i". The locale is built once, on the first
    // call.
    static const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    const QString lowered = turkish.toLower(QString::fromUtf8(tags.data(), qsizetype(tags.size())));
    for (const QString& tag : lowered.split(u',', Qt::SkipEmptyParts)) {
        for (const QString& word : tag.split(u' ', Qt::SkipEmptyParts)) {
            for (const auto& [key, genre] : TAG_GENRES) {
                if (QStringView(word) == key)
                    return genre;
            }
        }
    }
    return DEFAULT_GENRE;
}

// The url stored is the checked address, which is the resolved one when present, never the raw
// submitted url.
Station station_record(const DirectoryStation& station) {
    Station record = Station::object();
    record["name"] = station.name;
    record["url"] = station.address;
    record["genre"] = genre_for(station.tags, station.countrycode);
    record["favorite"] = false;
    record["stationuuid"] = station.stationuuid;
    record["homepage"] = station.homepage;
    record["favicon"] = station.favicon;
    record["countrycode"] = station.countrycode;
    return record;
}

// An empty stationuuid skips the id comparison, so stations without ids never match each other by
// id. A listed station with an empty url matches by address neither.
bool is_listed(const StationList& stations, const DirectoryStation& station) {
    for (const Station& listed : stations) {
        if (!station.stationuuid.empty() &&
            station_text(listed, "stationuuid") == station.stationuuid)
            return true;
        const std::string url = station_text(listed, "url");
        if (!url.empty() && (url == station.address || url == station.url))
            return true;
    }
    return false;
}

// Only Results carries first, more and results. Stations before `first_new` are left out: with
// first_new 100 and 200 results, items 100 to 199 are sent. If first_new is past the end, the
// array is empty.
QString directory_view_json(DirectoryState state, const std::vector<DirectoryStation>& results,
                            std::size_t first_new, bool more) {
    Json view = Json::object();
    switch (state) {
    case DirectoryState::Loading:
        view["state"] = "loading";
        break;
    case DirectoryState::Unreachable:
        view["state"] = "unreachable";
        break;
    case DirectoryState::Added:
        view["state"] = "added";
        break;
    case DirectoryState::AlreadyListed:
        view["state"] = "listed";
        break;
    case DirectoryState::Results: {
        view["state"] = "results";
        view["first"] = first_new;
        view["more"] = more;
        Json shown = Json::array();
        for (std::size_t i = first_new; i < results.size(); ++i) {
            const DirectoryStation& station = results[i];
            shown.push_back({{"name", station.name},
                             {"tags", station.tags},
                             {"codec", station.codec},
                             {"bitrate", station.bitrate},
                             {"country", station.countrycode}});
        }
        view["results"] = std::move(shown);
        break;
    }
    }
    const std::string text = view.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace nuvelta
