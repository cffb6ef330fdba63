#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvelta {

// The titles kept, newest first; the oldest goes when a new one comes past it.
inline constexpr std::size_t HISTORY_LIMIT = 500;
// In UTF-16 units. A stream's title is outside input; a real one is far shorter.
inline constexpr qsizetype HISTORY_TITLE_LIMIT = 300;
inline constexpr qsizetype HISTORY_STATION_LIMIT = 200;
// A title named again on the same station within this long is the same airing: a pause and
// a play, a visit to another station and back, or a restart mid-song add nothing. A song is
// far shorter; a station that plays it again later has it again.
inline constexpr std::chrono::minutes AIRING_LIMIT{15};

// A title heard on the air: what the station named it, which station, and when it began (UTC).
// The id is this run's own name for the entry, so that the page refers to it and not to a
// place in a list that may have changed since it was drawn.
struct HeardTitle {
    std::uint64_t id = 0;
    QString title;
    QString station;
    QDateTime began;
    friend bool operator==(const HeardTitle&, const HeardTitle&) = default;
};

// One line of text, control characters turned into spaces, white space at the ends dropped,
// cut to `limit` UTF-16 units without splitting a character.
[[nodiscard]] QString bounded_line(const QString& text, qsizetype limit);

// The recently heard titles, newest first, at most HISTORY_LIMIT.
class TitleHistory {
public:
    // Adds a title heard at `began`. Nothing is added for a title without a letter or digit,
    // nor for one that an entry of the same station names that began within AIRING_LIMIT
    // before: a title is one entry per airing, however often the stream names it.
    bool record(const QString& title, const QString& station, const QDateTime& began);
    void clear();
    // Entries as a file holds them (newest first), bounded and given ids of this run.
    void restore(std::vector<HeardTitle> entries);

    [[nodiscard]] const std::deque<HeardTitle>& entries() const { return list; }
    [[nodiscard]] const HeardTitle* find(std::uint64_t id) const;

private:
    std::deque<HeardTitle> list;
    std::uint64_t next_id = 1;
};

// The file: a JSON array of {"title", "station", "began"} objects, newest first, "began" in
// ISO 8601 UTC to the second; indented by four spaces, UTF-8, no byte-order mark.
[[nodiscard]] std::string format_history(const std::deque<HeardTitle>& entries);
// The entries that `bytes` hold, bounded as the model bounds them (ids left 0); nothing when
// they are no such array (a byte-order mark, invalid UTF-8 or JSON, another shape).
[[nodiscard]] std::optional<std::vector<HeardTitle>> parse_history(std::string_view bytes);

// When an entry began, as the list shows it: local "HH:mm" on the day of `now`, else with
// its date, "dd.MM.yyyy HH:mm".
[[nodiscard]] QString began_text(const QDateTime& began, const QDateTime& now);

// The page's view of the list: {"entries": [{"id", "title", "station", "began", "time"}, …]},
// newest first, "time" as began_text words it.
[[nodiscard]] QString history_view_json(const std::deque<HeardTitle>& entries,
                                        const QDateTime& now);

} // namespace nuvelta
