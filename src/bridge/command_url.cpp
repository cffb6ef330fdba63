/*
 * Parses the parts of the page's command addresses: a test for the py scheme, the argument taken
 * from the path, and a strict signed 64-bit decimal parser for numeric arguments.
 */
#include "command_url.h"

#include <limits>

namespace nuvelta {

bool is_command_url(const QUrl& url) {
    return url.scheme() == COMMAND_SCHEME;
}

QString command_argument(const QUrl& url) {
    const QString path = url.path(QUrl::FullyDecoded);
    qsizetype start = 0;
    // A path of "/50" or "//50" gives "50"; an empty path gives "".
    while (start < path.size() && path[start] == u'/')
        ++start;
    return path.mid(start);
}

std::optional<std::int64_t> parse_whole_number(QStringView text) {
    // Only the ends are trimmed; inner space, as in "1 2", fails the digit test below.
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;

    qsizetype i = 0;
    const bool negative = trimmed[0] == u'-';
    if (negative || trimmed[0] == u'+')
        ++i;
    // A lone "+" or "-" is refused.
    if (i == trimmed.size())
        return std::nullopt;

    // Accumulate as a negative number: its range reaches one further than the positive one.
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; i < trimmed.size(); ++i) {
        const char16_t c = trimmed[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // value*10 - digit must stay at or above min. Truncating division rounds this negative
        // bound toward zero, so the test is exact.
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // min has no positive counterpart: "9223372036854775808" reaches min and is refused, while
        // "-9223372036854775808" is kept.
        if (value == min)
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace nuvelta
