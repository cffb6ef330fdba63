/*
 * Keeps the list of heard titles, newest first and at most HISTORY_LIMIT long, and turns it into
 * and out of the JSON of history.json and of the page's view. Every title and station passes
 * through bounded_line, both when recorded and when restored, so each is one clean line within its
 * limit. Time stamps go through file_time, so a list written by format_history parses back to the
 * same entries apart from their ids.
 */
#include "companion/title_history.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace nuvelta {

namespace {

using FileJson = nlohmann::ordered_json;

// The file's time stamps: to the second, in UTC, within the years ISO 8601 writes in four
// digits, so that what is read is written back the same.
std::optional<QDateTime> file_time(const QDateTime& time) {
    if (!time.isValid())
        return std::nullopt;
    QDateTime utc = time.toUTC();
    // Drops the milliseconds, which the ISO text written to the file would not carry.
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    if (utc.date().year() < 1970 || utc.date().year() > 9999)
        return std::nullopt;
    return utc;
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString text_of(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

QString bounded_line(const QString& text, qsizetype limit) {
    QString line;
    line.reserve(std::min(text.size(), limit + 1));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A whole surrogate pair is kept. A lone surrogate becomes U+FFFD. Controls and the byte
        // order mark become spaces, which simplified() then folds away.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            line.append(c);
            line.append(text[++i]);
        } else if (c.isSurrogate()) {
            line.append(QChar::ReplacementCharacter);
        } else if (c.category() == QChar::Other_Control || c == QChar::ByteOrderMark) {
            line.append(u' ');
        } else {
            line.append(c);
        }
    }
    line = line.simplified();
    // Cutting can split a pair: with a limit of 5, "abcd" plus an emoji (6 units) is cut to "abcd"
    // and a high surrogate, which is chopped off. The trim removes a space the cut left at the
    // end.
    if (line.size() > limit) {
        line.truncate(limit);
        if (line.back().isHighSurrogate())
            line.chop(1);
        line = line.trimmed();
    }
    return line;
}

bool TitleHistory::record(const QString& title, const QString& station, const QDateTime& began) {
    const QString line = bounded_line(title, HISTORY_TITLE_LIMIT);
    const auto time = file_time(began);
    // Stations fill the gap between songs with " - " and the like: no title to keep.
    if (!time ||
        std::none_of(line.begin(), line.end(), [](QChar c) { return c.isLetterOrNumber(); }))
        return false;
    const QString source = bounded_line(station, HISTORY_STATION_LIMIT);
    // An identical title and station within this many seconds of a listed entry counts as the same
    // airing.
    const qint64 limit = std::chrono::seconds(AIRING_LIMIT).count();
    // The whole list, not only the newest entry: A, B and back to A is still A's airing. An
    // entry stamped after `began` (the clock set back) is no airing of now.
    const bool airing = std::any_of(list.begin(), list.end(), [&](const HeardTitle& entry) {
        // secsTo is negative when the entry is stamped later than `time`.
        const qint64 since = entry.began.secsTo(*time);
        return since >= 0 && since < limit && entry.title == line && entry.station == source;
    });
    if (airing)
        return false;
    // Ids only grow: clear() leaves next_id alone, so an id never names two entries.
    list.push_front({next_id++, line, source, *time});
    if (list.size() > HISTORY_LIMIT)
        list.pop_back();
    return true;
}

void TitleHistory::clear() {
    list.clear();
}

void TitleHistory::restore(std::vector<HeardTitle> entries) {
    clear();
    // Keeps the file's first entries, the newest ones in the order format_history writes.
    if (entries.size() > HISTORY_LIMIT)
        entries.resize(HISTORY_LIMIT);
    for (HeardTitle& entry : entries) {
        // The file carries no ids; each restored entry gets a fresh one.
        entry.id = next_id++;
        entry.title = bounded_line(entry.title, HISTORY_TITLE_LIMIT);
        entry.station = bounded_line(entry.station, HISTORY_STATION_LIMIT);
        list.push_back(std::move(entry));
    }
}

const HeardTitle* TitleHistory::find(std::uint64_t id) const {
    for (const HeardTitle& entry : list)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

std::string format_history(const std::deque<HeardTitle>& entries) {
    FileJson file = FileJson::array();
    for (const HeardTitle& entry : entries)
        file.push_back({{"title", utf8(entry.title)},
                        {"station", utf8(entry.station)},
                        {"began", utf8(entry.began.toUTC().toString(Qt::ISODate))}});
    // Invalid UTF-8 is replaced rather than thrown.
    return file.dump(4, ' ', false, FileJson::error_handler_t::replace);
}

std::optional<std::vector<HeardTitle>> parse_history(std::string_view bytes) {
    // A file starting with a UTF-8 byte order mark is refused whole.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    // Without exceptions a parse error yields a discarded value, which is no array, so the file is
    // refused.
    const auto file = FileJson::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!file.is_array())
        return std::nullopt;
    std::vector<HeardTitle> entries;
    for (const auto& item : file) {
        if (!item.is_object())
            return std::nullopt;
        const auto title = item.find("title");
        const auto station = item.find("station");
        const auto began = item.find("began");
        if (title == item.end() || station == item.end() || began == item.end() ||
            !title->is_string() || !station->is_string() || !began->is_string())
            return std::nullopt;
        const QString line =
            bounded_line(text_of(title->get_ref<const std::string&>()), HISTORY_TITLE_LIMIT);
        const auto time = file_time(
            QDateTime::fromString(text_of(began->get_ref<const std::string&>()), Qt::ISODate));
        // One entry with an empty title or an unreadable time refuses the whole file.
        if (line.isEmpty() || !time)
            return std::nullopt;
        // Past the bound the rest is only checked, so that any damage still shows.
        if (entries.size() < HISTORY_LIMIT)
            entries.push_back({0, line,
                               bounded_line(text_of(station->get_ref<const std::string&>()),
                                            HISTORY_STATION_LIMIT),
                               *time});
    }
    return entries;
}

QString began_text(const QDateTime& began, const QDateTime& now) {
    const QDateTime local = began.toLocalTime();
    // Today's entries show only "14:05", older ones "03.02.2024 14:05", both in local time.
    if (local.date() == now.toLocalTime().date())
        return local.toString(QStringLiteral("HH:mm"));
    return local.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

QString history_view_json(const std::deque<HeardTitle>& entries, const QDateTime& now) {
    nlohmann::json shown = nlohmann::json::array();
    for (const HeardTitle& entry : entries)
        shown.push_back({{"id", entry.id},
                         {"title", utf8(entry.title)},
                         {"station", utf8(entry.station)},
                         {"began", utf8(entry.began.toUTC().toString(Qt::ISODate))},
                         {"time", utf8(began_text(entry.began, now))}});
    const nlohmann::json view = {{"entries", std::move(shown)}};
    // Compact, with invalid UTF-8 replaced rather than thrown.
    const std::string text = view.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace nuvelta
