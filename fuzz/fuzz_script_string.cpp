// The script-string encoding, the HTML escaping and the station list's one-pass literal on
// arbitrary text. The first byte chooses how
// the rest becomes text: UTF-16 code units as they come (lone surrogates included) or UTF-8.
#include "fuzz_check.h"

#include "bridge/page_functions.h"
#include "bridge/script_string.h"
#include "stations/station_markup.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

// A raw line or paragraph separator ends a literal in engines before ECMAScript 2019.
bool is_line_terminator(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

int hex_value(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Decodes `literal` if it is exactly one double-quoted JavaScript string literal and nothing
// else, with the escapes the encoding may use; anything else is no literal.
std::optional<QString> decode_string_literal(QStringView literal) {
    if (literal.size() < 2 || literal.front() != u'"' || literal.back() != u'"')
        return std::nullopt;
    QString out;
    const qsizetype end = literal.size() - 1;
    for (qsizetype i = 1; i < end; ++i) {
        const char16_t c = literal[i].unicode();
        if (c == u'"' || is_line_terminator(c))
            return std::nullopt;
        if (c != u'\\') {
            out += QChar(c);
            continue;
        }
        if (++i == end)
            return std::nullopt; // the closing quote would be escaped
        switch (literal[i].unicode()) {
        case u'\\':
            out += u'\\';
            break;
        case u'"':
            out += u'"';
            break;
        case u'n':
            out += u'\n';
            break;
        case u'r':
            out += u'\r';
            break;
        case u'u': {
            if (i + 4 >= end)
                return std::nullopt;
            int code = 0;
            for (int k = 1; k <= 4; ++k) {
                const int digit = hex_value(literal[i + k].unicode());
                if (digit < 0)
                    return std::nullopt;
                code = code * 16 + digit;
            }
            out += QChar(char16_t(code));
            i += 4;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

QJSEngine& engine() {
    static QJSEngine instance;
    static const bool ready = [] {
        instance.evaluate(QStringLiteral("var received = []; "
                                         "function capture(x) { received.push(x); }"));
        return true;
    }();
    (void)ready;
    return instance;
}

void check_script_string(const QString& text) {
    const QString literal = nuvelta::script_string(text);
    const auto decoded = decode_string_literal(literal);
    FUZZ_CHECK(decoded.has_value());
    FUZZ_CHECK(*decoded == text);

    // The statement the page runs, in a real script engine: one call with exactly the text.
    QJSEngine& js = engine();
    // The engine only collects when told to; without this a long run outgrows its memory limit.
    static unsigned runs = 0;
    if (++runs % 4096 == 0)
        js.collectGarbage();
    js.evaluate(QStringLiteral("received = [];"));
    const QJSValue result = js.evaluate(nuvelta::page_call_statement(u"capture", text));
    FUZZ_CHECK(!result.isError());
    const QJSValue received = js.globalObject().property(QStringLiteral("received"));
    FUZZ_CHECK(received.property(QStringLiteral("length")).toInt() == 1);
    const QJSValue argument = received.property(0);
    FUZZ_CHECK(argument.isString());
    FUZZ_CHECK(argument.toString() == text);
}

std::optional<std::string> unescape_html(std::string_view escaped) {
    static constexpr std::pair<std::string_view, char> ENTITIES[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < escaped.size();) {
        if (escaped[i] != '&') {
            out += escaped[i++];
            continue;
        }
        bool known = false;
        for (const auto& [entity, character] : ENTITIES) {
            if (escaped.substr(i).starts_with(entity)) {
                out += character;
                i += entity.size();
                known = true;
                break;
            }
        }
        if (!known)
            return std::nullopt; // a bare ampersand
    }
    return out;
}

void check_html_escaping(std::string_view text) {
    const std::string escaped = nuvelta::html_escaped(text);
    FUZZ_CHECK(escaped.find_first_of("<>\"'") == std::string::npos);
    const auto unescaped = unescape_html(escaped);
    FUZZ_CHECK(unescaped.has_value());
    FUZZ_CHECK(*unescaped == text);
}

// The list's statement, markup and literal made in one pass from raw bytes (valid UTF-8 or not),
// against the markup written as a literal after it.
void check_station_list_literal(std::string_view bytes) {
    const std::string text(bytes);
    nuvelta::StationList stations = nuvelta::StationList::array();
    stations.push_back({{"name", text}, {"genre", text}, {"favorite", bytes.size() % 2 == 0}});
    const std::string markup = nuvelta::station_list_markup(stations);
    const QString expected =
        nuvelta::page::loadStations(QString::fromUtf8(markup.data(), qsizetype(markup.size())));
    const QString statement = nuvelta::page::loadStations(
        [&stations](std::string& out) { nuvelta::append_station_list_literal(out, stations); });
    FUZZ_CHECK(statement == expected);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The script engine needs an application object.
    static QCoreApplication app(*argc, *argv);
    (void)engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    QString text;
    if (data[0] % 2 == 0) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            text += QChar(char16_t(std::uint8_t(bytes[i]) | std::uint8_t(bytes[i + 1]) << 8));
    } else {
        text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    }
    check_script_string(text);
    check_html_escaping(bytes);
    check_station_list_literal(bytes);
    return 0;
}
