#include "stations_file.h"

#include "stations/default_stations.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <charconv>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace nuvelta {

namespace {

// Far beyond what a list needs, and shallow enough that writing the value back cannot exhaust
// the stack.
constexpr int MAX_NESTING = 256;

// What one pass over the text tells: whether its nesting stays within the limit, how many keys
// each object spells (objects in the order they open), and whether a number may not be held
// exactly (a fraction, an exponent, or 19 digits and more).
struct TextFacts {
    bool nesting_within_limit = true;
    bool unsure_number = false;
    std::vector<std::size_t> keys_per_object;
};

TextFacts scan_text(std::string_view bytes) {
    TextFacts facts;
    constexpr std::ptrdiff_t ARRAY = -1;
    std::vector<std::ptrdiff_t> open; // per open container: its key count's index, or ARRAY
    bool in_string = false;
    bool escaped = false;
    bool expect_key = false;
    int digits = 0;
    for (const char c : bytes) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c >= '0' && c <= '9') {
            if (++digits >= 19)
                facts.unsure_number = true;
            continue;
        }
        // Outside strings a point only stands in a number, an e after digits only as exponent.
        if (c == '.' || ((c == 'e' || c == 'E') && digits > 0)) {
            facts.unsure_number = true;
            continue;
        }
        if (c != '-')
            digits = 0;
        if (c == '"') {
            in_string = true;
            if (expect_key)
                ++facts.keys_per_object[std::size_t(open.back())];
            expect_key = false;
        } else if (c == '{' || c == '[') {
            if (c == '{') {
                open.push_back(std::ptrdiff_t(facts.keys_per_object.size()));
                facts.keys_per_object.push_back(0);
            } else {
                open.push_back(ARRAY);
            }
            if (open.size() > MAX_NESTING) {
                facts.nesting_within_limit = false;
                return facts;
            }
            expect_key = c == '{';
        } else if (c == '}' || c == ']') {
            if (!open.empty())
                open.pop_back();
            expect_key = false;
        } else if (c == ',') {
            expect_key = !open.empty() && open.back() != ARRAY;
        }
    }
    return facts;
}

// The library keeps one value of a key repeated in an object: compared with the keys the text
// spells, in the order the objects open, such an object comes out smaller.
bool no_repeated_keys(const StationList& value, const std::vector<std::size_t>& keys_per_object,
                      std::size_t& next) {
    if (value.is_object() &&
        (next >= keys_per_object.size() || keys_per_object[next++] != value.size()))
        return false;
    if (value.is_object() || value.is_array()) {
        for (const auto& item : value)
            if (!no_repeated_keys(item, keys_per_object, next))
                return false;
    }
    return true;
}

// A number's value as sign, significant digits and decimal exponent, so that two spellings of
// one value ("1.50", "15e-1") compare equal.
struct DecimalValue {
    bool negative = false;
    std::string digits;
    long long exponent = 0;
    bool operator==(const DecimalValue&) const = default;
};

DecimalValue decimal_value(std::string_view text) {
    DecimalValue value;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        value.negative = true;
        ++i;
    }
    bool fraction = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            fraction = true;
            continue;
        }
        if (!value.digits.empty() || text[i] != '0')
            value.digits += text[i];
        if (fraction)
            --value.exponent;
    }
    if (i < text.size()) {
        std::size_t from = i + 1;
        if (from < text.size() && text[from] == '+')
            ++from;
        long long written = 0;
        if (std::from_chars(text.data() + from, text.data() + text.size(), written).ec !=
            std::errc())
            return {false, "?", 0}; // an exponent past any double: never what is written back
        value.exponent += written;
    }
    while (!value.digits.empty() && value.digits.back() == '0') {
        value.digits.pop_back();
        ++value.exponent;
    }
    if (value.digits.empty())
        value = {value.negative, {}, 0};
    return value;
}

// Reads the file's JSON as events and notes whether a number would be written back otherwise
// than the file spells it: an integer beyond 64 bits, more digits than a double holds.
class NumberCheck {
public:
    using number_integer_t = StationList::number_integer_t;
    using number_unsigned_t = StationList::number_unsigned_t;
    using number_float_t = StationList::number_float_t;
    using string_t = StationList::string_t;
    using binary_t = StationList::binary_t;

    bool exact = true;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(number_integer_t) { return true; }
    bool number_unsigned(number_unsigned_t) { return true; }
    bool number_float(number_float_t value, const string_t& text) {
        exact = decimal_value(StationList(value).dump()) == decimal_value(text);
        return exact;
    }
    bool string(string_t&) { return true; }
    bool binary(binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(string_t&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
        return false;
    }
};

bool numbers_written_back_exactly(std::string_view bytes) {
    NumberCheck check;
    (void)StationList::sax_parse(bytes, &check);
    return check.exact;
}

// QFileInfo::isFile() also holds for named pipes and devices, which a read would block on or
// never finish.
bool is_regular_file(const QString& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(QFile::encodeName(path).toStdString(), error);
}

bool write_file_safely(const QString& path, QByteArrayView bytes, QIODevice::OpenMode mode) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | mode))
        return false;
    // Flushed and checked here: commit() overlooks a failed flush of its buffer (a full disk)
    // and would put an empty file in place of the old one.
    if (file.write(bytes.data(), bytes.size()) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

std::optional<StationList> parse_station_list(std::string_view bytes, bool* written_back_exactly) {
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    const TextFacts facts = scan_text(bytes);
    if (!facts.nesting_within_limit)
        return std::nullopt;
    auto value = StationList::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!is_station_list(value))
        return std::nullopt;
    if (written_back_exactly) {
        std::size_t next = 0;
        *written_back_exactly = no_repeated_keys(value, facts.keys_per_object, next) &&
                                (!facts.unsure_number || numbers_written_back_exactly(bytes));
    }
    return value;
}

LoadedStations read_stations_file(const QString& path) {
    if (!QFileInfo::exists(path))
        return {default_station_list(), StationsFileState::Missing};

    QFile file(path);
    if (is_regular_file(path) && file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError) {
            bool exact = true;
            if (auto list = parse_station_list(
                    std::string_view(bytes.constData(), std::size_t(bytes.size())), &exact)) {
                return {std::move(*list),
                        exact ? StationsFileState::Usable : StationsFileState::Inexact};
            }
        }
    }
    return {default_station_list(), StationsFileState::Unusable};
}

std::string format_station_list(const StationList& stations) {
    return stations.dump(4, ' ', false, StationList::error_handler_t::replace);
}

bool write_stations_file(const QString& path, const StationList& stations) {
    const std::string text = format_station_list(stations);
    // Text mode gives the platform's line end.
    return write_file_safely(path, QByteArrayView(text.data(), qsizetype(text.size())),
                             QIODevice::Text);
}

bool back_up_file(const QString& path) {
    QFile file(path);
    if (!is_regular_file(path) || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    return write_file_safely(path + QLatin1String(STATIONS_BACKUP_SUFFIX), bytes, {});
}

} // namespace nuvelta
