#include "station_markup.h"

#include <algorithm>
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

} // namespace

void append_html_escaped(std::string& out, std::string_view text) {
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
        default:
            continue;
        }
        out.append(text, plain_from, i - plain_from);
        out.append(entity);
        plain_from = i + 1;
    }
    out.append(text, plain_from);
}

std::string html_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_html_escaped(out, text);
    return out;
}

std::string station_list_markup(const StationList& stations) {
    std::string out;
    out.reserve(stations.size() * 256);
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
        append_html_escaped(out, station_text(station, "name"));
        out += "</div>";
        out += INDENT_24;
        out += R"(<div class="type">)";
        append_html_escaped(out, station_genre(station));
        out += "</div>";
        out += INDENT_22;
        out += "</div>";
        ++index;
    }
    // Only names and genres can hold line feeds; the fixed pieces hold none.
    out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
    return out;
}

} // namespace nuvelta
