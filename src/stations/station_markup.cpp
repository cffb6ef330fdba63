#include "station_markup.h"

#include <charconv>

namespace nuvelta {

namespace {

constexpr std::string_view INDENT_24 = "                        ";
constexpr std::string_view INDENT_22 = "                      ";

void append_number(std::string& out, std::size_t number) {
    char digits[24];
    const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), number);
    out.append(digits, end);
}

// Escapes `text` and, when `drop_line_feeds`, leaves out its line feeds: the fixed pieces of a
// row hold none, so dropping them here is the same as removing them from the whole list, in one
// pass instead of two.
void append_escaped(std::string& out, std::string_view text, bool drop_line_feeds) {
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view entity;
        switch (text[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        case '\'':
            entity = "&#39;";
            break;
        case '\n':
            if (!drop_line_feeds)
                continue;
            break;
        default:
            continue;
        }
        out.append(text, plain_from, i - plain_from);
        out.append(entity);
        plain_from = i + 1;
    }
    out.append(text, plain_from);
}

// A record's text value, escaped into `out` straight from the record when it is a string (the
// usual case, without a copy), else from its text form.
void append_field(std::string& out, const Station& station, const char* key,
                  std::string_view missing) {
    const auto it = station.find(key);
    if (it == station.end())
        append_escaped(out, missing, true);
    else if (it->is_string())
        append_escaped(out, it->get_ref<const std::string&>(), true);
    else
        append_escaped(out, station_text(station, key), true);
}

} // namespace

void append_html_escaped(std::string& out, std::string_view text) {
    append_escaped(out, text, false);
}

std::string html_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_html_escaped(out, text);
    return out;
}

std::string station_list_markup(const StationList& stations) {
    std::string out;
    // A row's fixed pieces take about 220 bytes; names and genres add a few dozen. Reserving
    // generously spares a copy of the whole text when a large list grows past the guess.
    out.reserve(stations.size() * 320);
    std::size_t index = 0;
    for (const auto& station : stations) {
        const bool favorite = is_favorite(station);
        out += R"(<div class="row" data-idx=")";
        append_number(out, index);
        out += favorite ? R"(" data-fav="true">)" : R"(" data-fav="false">)";
        out += INDENT_24;
        out += R"(<div class="num">)";
        append_number(out, index + 1);
        out += "</div>";
        out += INDENT_24;
        out += R"(<div class="name">)";
        if (favorite)
            out += R"(<span class="fav">★</span>)";
        append_field(out, station, "name", {});
        out += "</div>";
        out += INDENT_24;
        out += R"(<div class="type">)";
        append_field(out, station, "genre", DEFAULT_GENRE);
        out += "</div>";
        out += INDENT_22;
        out += "</div>";
        ++index;
    }
    return out;
}

} // namespace nuvelta
