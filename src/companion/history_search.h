#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace nuvelta {

// A title searched on the web: the engine's https address with the title percent-encoded
// (UTF-8) as its query. The page names an engine, never an address; an unknown name gives none.
// Engines: "duckduckgo", "google", "youtube".
[[nodiscard]] std::optional<QUrl> search_address(QStringView engine, const QString& title);

struct HistorySearch {
    QString engine;
    std::uint64_t id = 0;
};

// The argument of history_search: "<engine>/<id>", the id a whole number above 0.
[[nodiscard]] std::optional<HistorySearch> parse_history_search(QStringView argument);
// The argument of history_copy: the id, a whole number above 0.
[[nodiscard]] std::optional<std::uint64_t> parse_history_id(QStringView argument);

} // namespace nuvelta
