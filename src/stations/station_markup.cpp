#include "station_markup.h"

#include <charconv>

namespace nuvelta {

namespace {

void append_number(std::string& out, std::size_t number) {
    char digits[24];
    const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), number);
    out.append(digits, end);
}

// How a piece of the markup is written: as markup, or straight away as the inside of a script
// string literal (the form script_string gives the markup), which spares the page call a second
// pass over the whole list and a copy of it.
enum class Form { Markup, ScriptLiteral };

// The fixed pieces of a row in either form: they hold double quotes, which a literal escapes,
// and nothing else that it would.
template <Form form> struct Pieces;

template <> struct Pieces<Form::Markup> {
    static constexpr std::string_view ROW_OPEN = R"(<div class="row" data-idx=")";
    static constexpr std::string_view FAV_TRUE = R"(" data-fav="true">)";
    static constexpr std::string_view FAV_FALSE = R"(" data-fav="false">)";
    static constexpr std::string_view NUM_OPEN = R"(                        <div class="num">)";
    static constexpr std::string_view NAME_OPEN =
        R"(</div>                        <div class="name">)";
    static constexpr std::string_view STAR = R"(<span class="fav">★</span>)";
    static constexpr std::string_view TYPE_OPEN =
        R"(</div>                        <div class="type">)";
    static constexpr std::string_view ROW_CLOSE = "</div>                      </div>";
};

template <> struct Pieces<Form::ScriptLiteral> {
    static constexpr std::string_view ROW_OPEN = R"(<div class=\"row\" data-idx=\")";
    static constexpr std::string_view FAV_TRUE = R"(\" data-fav=\"true\">)";
    static constexpr std::string_view FAV_FALSE = R"(\" data-fav=\"false\">)";
    static constexpr std::string_view NUM_OPEN = R"(                        <div class=\"num\">)";
    static constexpr std::string_view NAME_OPEN =
        R"(</div>                        <div class=\"name\">)";
    static constexpr std::string_view STAR = R"(<span class=\"fav\">★</span>)";
    static constexpr std::string_view TYPE_OPEN =
        R"(</div>                        <div class=\"type\">)";
    static constexpr std::string_view ROW_CLOSE = "</div>                      </div>";
};

// Escapes `text` and, when `drop_line_feeds`, leaves out its line feeds: the fixed pieces of a
// row hold none, so dropping them here is the same as removing them from the whole list, in one
// pass instead of two. As a literal, the text's backslashes, carriage returns and the two line
// separators (U+2028 and U+2029, E2 80 A8 and E2 80 A9) are escaped as script_string does; the
// entities leave no double quote and no line feed for it.
template <Form form>
void append_escaped(std::string& out, std::string_view text, bool drop_line_feeds) {
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view entity;
        std::size_t length = 1;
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
        case '\\':
            if constexpr (form == Form::Markup)
                continue;
            entity = R"(\\)";
            break;
        case '\r':
            if constexpr (form == Form::Markup)
                continue;
            entity = R"(\r)";
            break;
        case '\xE2': {
            if constexpr (form == Form::Markup)
                continue;
            // The line feeds dropped from between its bytes would join a separator too.
            const auto next = [&](std::size_t from) {
                while (drop_line_feeds && from < text.size() && text[from] == '\n')
                    ++from;
                return from;
            };
            const std::size_t second = next(i + 1);
            const std::size_t third = second < text.size() ? next(second + 1) : text.size();
            if (third >= text.size() || text[second] != '\x80' ||
                (text[third] != '\xA8' && text[third] != '\xA9'))
                continue;
            entity = text[third] == '\xA8' ? R"(\u2028)" : R"(\u2029)";
            length = third - i + 1;
            break;
        }
        default:
            continue;
        }
        out.append(text, plain_from, i - plain_from);
        out.append(entity);
        plain_from = i + length;
        i += length - 1;
    }
    out.append(text, plain_from);
}

// A record's text value, escaped into `out` straight from the record when it is a string (the
// usual case, without a copy), else from its text form.
template <Form form>
void append_field(std::string& out, const Station& station, const char* key,
                  std::string_view missing) {
    const auto it = station.find(key);
    if (it == station.end())
        append_escaped<form>(out, missing, true);
    else if (it->is_string())
        append_escaped<form>(out, it->get_ref<const std::string&>(), true);
    else
        append_escaped<form>(out, station_text(station, key), true);
}

template <Form form> void append_rows(std::string& out, const StationList& stations) {
    using P = Pieces<form>;
    std::size_t index = 0;
    for (const auto& station : stations) {
        const bool favorite = is_favorite(station);
        out += P::ROW_OPEN;
        append_number(out, index);
        out += favorite ? P::FAV_TRUE : P::FAV_FALSE;
        out += P::NUM_OPEN;
        append_number(out, index + 1);
        out += P::NAME_OPEN;
        if (favorite)
            out += P::STAR;
        append_field<form>(out, station, "name", {});
        out += P::TYPE_OPEN;
        append_field<form>(out, station, "genre", DEFAULT_GENRE);
        out += P::ROW_CLOSE;
        ++index;
    }
}

// A row's fixed pieces take about 220 bytes; names and genres add a few dozen. Reserving
// generously spares a copy of the whole text when a large list grows past the guess.
constexpr std::size_t BYTES_PER_ROW = 320;

} // namespace

void append_html_escaped(std::string& out, std::string_view text) {
    append_escaped<Form::Markup>(out, text, false);
}

std::string html_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_html_escaped(out, text);
    return out;
}

std::string station_list_markup(const StationList& stations) {
    std::string out;
    out.reserve(stations.size() * BYTES_PER_ROW);
    append_rows<Form::Markup>(out, stations);
    return out;
}

void append_station_list_literal(std::string& out, const StationList& stations) {
    out.reserve(out.size() + stations.size() * (BYTES_PER_ROW + 16) + 2);
    out += '"';
    append_rows<Form::ScriptLiteral>(out, stations);
    out += '"';
}

} // namespace nuvelta
