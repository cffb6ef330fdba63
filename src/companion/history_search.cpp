#include "companion/history_search.h"

#include "bridge/command_url.h"

#include <array>
#include <utility>

namespace nuvelta {

namespace {

struct Engine {
    QStringView name;
    // Everything before the encoded title.
    const char* address;
};

constexpr std::array<Engine, 3> ENGINES{{
    {u"duckduckgo", "https://duckduckgo.com/?q="},
    {u"google", "https://www.google.com/search?q="},
    {u"youtube", "https://www.youtube.com/results?search_query="},
}};

} // namespace

std::optional<QUrl> search_address(QStringView engine, const QString& title) {
    if (title.isEmpty())
        return std::nullopt;
    for (const Engine& known : ENGINES) {
        if (known.name != engine)
            continue;
        // Everything but the unreserved characters encoded: a "+" or "&" in a title stays
        // part of it instead of becoming a space or a new parameter.
        const QUrl url = QUrl::fromEncoded(
            QByteArray(known.address) + QUrl::toPercentEncoding(title), QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != u"https")
            return std::nullopt;
        return url;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> parse_history_id(QStringView argument) {
    // Only digits: the page sends the id as it was given.
    if (argument.isEmpty() || argument.size() > 18)
        return std::nullopt;
    for (const QChar c : argument)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    const auto number = parse_whole_number(argument);
    if (!number || *number <= 0)
        return std::nullopt;
    return std::uint64_t(*number);
}

std::optional<HistorySearch> parse_history_search(QStringView argument) {
    const qsizetype slash = argument.indexOf(u'/');
    if (slash <= 0)
        return std::nullopt;
    const auto id = parse_history_id(argument.mid(slash + 1));
    if (!id)
        return std::nullopt;
    return HistorySearch{argument.left(slash).toString(), *id};
}

} // namespace nuvelta
