// The recently heard titles as plain code: the model's rules, the file's format and the
// search addresses.
#include "companion/history_file.h"
#include "companion/history_search.h"
#include "companion/title_history.h"
#include "support/harness.h"

#include <QDir>
#include <QTest>

#include <chrono>
#include <tuple>
#include <utility>

using namespace nuvelta::test;
using Heard = QList<std::tuple<QString, QString, qint64>>; // title, station, seconds after BEGAN

namespace {

// A fixed instant read from ISO text in UTC; every time the tests record is an offset from it, so
// no result depends on the machine's clock.
const QDateTime BEGAN = QDateTime::fromString(QStringLiteral("2026-12-17T19:50:03Z"), Qt::ISODate);

// Collects titles in the order entries() gives them, which is newest first: in
// keeps_the_newest_within_its_bound the last title recorded is at the front and the earliest kept
// is at the back, and the expected lists below are written that way.
QStringList titles_of(const nuvelta::TitleHistory& history) {
    QStringList titles;
    for (const auto& entry : history.entries())
        titles.append(entry.title);
    return titles;
}

// Hands the parser the raw bytes as a std::string, with no decoding, so a byte-order mark or bad
// UTF-8 reaches parse_history exactly as written.
std::string bytes_of(const QByteArray& bytes) {
    return bytes.toStdString();
}

} // namespace

// QtTest runs each private slot as a test; a slot ending in _data fills a table, and the slot of
// the same name then runs once for each row.
class TitleHistoryTest : public QObject {
    Q_OBJECT

private slots:
    void once_per_airing_data();
    void once_per_airing();
    void an_earlier_run_counts_for_the_airing();
    void keeps_the_newest_within_its_bound();
    void bounded_line_data();
    void bounded_line();
    void file_reads_back_what_it_wrote();
    void parse_data();
    void parse();
    void unmovable_file_is_never_written_over();
    void began_text_data();
    void began_text();
    void search_address_data();
    void search_address();
    void search_argument_data();
    void search_argument();
};

void TitleHistoryTest::once_per_airing_data() {
    QTest::addColumn<Heard>("heard");
    QTest::addColumn<QStringList>("entries");
    const QString r = QStringLiteral("Radyo");
    // AIRING_LIMIT in whole seconds, so rows can repeat a title one second inside the window or
    // exactly at its end. A repeat at limit - 1 adds nothing, while one at limit adds a second
    // entry, so the window excludes its end.
    const qint64 limit = std::chrono::seconds(nuvelta::AIRING_LIMIT).count();
    QTest::newRow("named again at once") << Heard{{"A", r, 0}, {"A", r, 0}} << QStringList{"A"};
    QTest::newRow("named again within the airing")
        << Heard{{"A", r, 0}, {"A", r, limit - 1}} << QStringList{"A"};
    QTest::newRow("named again after the airing")
        << Heard{{"A", r, 0}, {"A", r, limit}} << QStringList{"A", "A"};
    // Going back to A within the window adds nothing, leaving B above A. In the next row the same
    // return comes after the window and A is recorded again on top.
    QTest::newRow("back to an earlier title within the airing")
        << Heard{{"A", r, 0}, {"B", r, 60}, {"A", r, 120}} << QStringList{"B", "A"};
    QTest::newRow("back to an earlier title after the airing")
        << Heard{{"A", r, 0}, {"B", r, 60}, {"A", r, limit + 1}} << QStringList{"A", "B", "A"};
    // The station is part of the match: the same title heard on another station is a new airing
    // even ten seconds later.
    QTest::newRow("the same title on another station")
        << Heard{{"A", r, 0}, {"A", "Öteki", 10}} << QStringList{"A", "A"};
    // A time earlier than the previous entry's is not taken as within the window, so a clock set
    // back records the title again.
    QTest::newRow("the clock set back")
        << Heard{{"A", r, limit}, {"A", r, 0}} << QStringList{"A", "A"};
    // Empty and blank titles are skipped and do not block the real title that follows at the same
    // moment.
    QTest::newRow("no title") << Heard{{"", r, 0}, {"  ", r, 0}, {"A", r, 0}} << QStringList{"A"};
    // A lone dash between spaces counts as no title: it is skipped like a blank one and does not
    // show up between A and B.
    QTest::newRow("a gap between songs")
        << Heard{{"A", r, 0}, {" - ", r, 1}, {"B", r, 2}} << QStringList{"B", "A"};
    // Titles are trimmed before comparison, so " A " and "A\t" are one airing.
    QTest::newRow("white space around it is the same title")
        << Heard{{" A ", r, 0}, {"A\t", r, 1}} << QStringList{"A"};
    // The CR LF pair becomes a single space, not two, giving "A B".
    QTest::newRow("line breaks become spaces") << Heard{{"A\r\nB", r, 0}} << QStringList{"A B"};
}

// Records each row in order, ignoring record's result, then compares the titles newest first.
void TitleHistoryTest::once_per_airing() {
    QFETCH(Heard, heard);
    QFETCH(QStringList, entries);
    nuvelta::TitleHistory history;
    for (const auto& [title, station, after] : heard)
        (void)history.record(title, station, BEGAN.addSecs(after));
    QCOMPARE(titles_of(history), entries);
}

// The airing window survives a write and read of the file. A restored history given the same title
// 30 s later returns false from record and keeps one entry.
void TitleHistoryTest::an_earlier_run_counts_for_the_airing() {
    nuvelta::TitleHistory history;
    (void)history.record(QStringLiteral("A"), QStringLiteral("Radyo"), BEGAN);
    const auto read = nuvelta::parse_history(nuvelta::format_history(history.entries()));
    QVERIFY(read.has_value());
    nuvelta::TitleHistory again;
    again.restore(*read);
    // Started again mid-song: still the same airing.
    QVERIFY(!again.record(QStringLiteral("A"), QStringLiteral("Radyo"), BEGAN.addSecs(30)));
    QCOMPARE(titles_of(again), QStringList{"A"});
}

// Records HISTORY_LIMIT + 1 distinct titles one second apart, so each record returns true. The
// oldest, "0", is pushed out, leaving the newest at the front and "1" at the back.
void TitleHistoryTest::keeps_the_newest_within_its_bound() {
    nuvelta::TitleHistory history;
    for (std::size_t i = 0; i <= nuvelta::HISTORY_LIMIT; ++i)
        QVERIFY(
            history.record(QString::number(i), QStringLiteral("Radyo"), BEGAN.addSecs(qint64(i))));
    QCOMPARE(history.entries().size(), nuvelta::HISTORY_LIMIT);
    QCOMPARE(history.entries().front().title, QString::number(nuvelta::HISTORY_LIMIT));
    QCOMPARE(history.entries().back().title, QStringLiteral("1"));
    // find returns a pointer into the list itself, not a copy.
    QCOMPARE(history.find(history.entries().back().id), &history.entries().back());
    // The entry that went is gone for good: its id names nothing now.
    QCOMPARE(history.find(history.entries().back().id - 1), nullptr);
}

void TitleHistoryTest::bounded_line_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("limit");
    QTest::addColumn<QString>("line");
    QTest::newRow("short") << u"Sezen Aksu - Gülümse"_qs << qsizetype(300)
                           << u"Sezen Aksu - Gülümse"_qs;
    // With no space near the cut, the text is cut at exactly limit characters.
    QTest::newRow("cut") << u"abcdef"_qs << qsizetype(4) << u"abcd"_qs;
    // Cutting "abc def" at 4 leaves "abc " and the trailing space is dropped.
    QTest::newRow("cut before a space") << u"abc def"_qs << qsizetype(4) << u"abc"_qs;
    // The limit counts UTF-16 units. The emoji takes two units and only one is free at limit 3, so
    // it is dropped whole rather than split.
    QTest::newRow("emoji not split") << u"ab\U0001F3B5"_qs << qsizetype(3) << u"ab"_qs;
    // A surrogate with no partner becomes the replacement character.
    QTest::newRow("lone surrogate")
        << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") << qsizetype(9)
        << QStringLiteral("a") + QChar(QChar::ReplacementCharacter) + QStringLiteral("b");
    QTest::newRow("controls") << u"a\x01\x7f\u0085b"_qs << qsizetype(9) << u"a b"_qs;
    // Read back from the file, a line that began with it would lose it: UTF-8 decoding drops a
    // byte-order mark at the start of a string.
    QTest::newRow("byte-order mark")
        << u"\x7f\uFEFF Radyo\uFEFF"_qs << qsizetype(20) << u"Radyo"_qs;
}

void TitleHistoryTest::bounded_line() {
    QFETCH(QString, text);
    QFETCH(qsizetype, limit);
    QFETCH(QString, line);
    QCOMPARE(nuvelta::bounded_line(text, limit), line);
}

// Round trip through the file format: a title with quotes, a backslash and markup; an emoji title
// with no station and a time with milliseconds; and a title and station each 50 characters over
// their limits.
void TitleHistoryTest::file_reads_back_what_it_wrote() {
    nuvelta::TitleHistory history;
    (void)history.record(u"İlk \"şarkı\" \\ <b>"_qs, u"Radyo Türkü"_qs, BEGAN);
    (void)history.record(u"İkinci 🎵"_qs, QString(), BEGAN.addSecs(200).addMSecs(456));
    (void)history.record(QString(nuvelta::HISTORY_TITLE_LIMIT + 50, u'ş'),
                         QString(nuvelta::HISTORY_STATION_LIMIT + 50, u'ğ'), BEGAN.addDays(1));
    const std::string written = nuvelta::format_history(history.entries());
    const auto read = nuvelta::parse_history(written);
    QVERIFY(read.has_value());
    nuvelta::TitleHistory again;
    again.restore(*read);
    QCOMPARE(titles_of(again), titles_of(history));
    for (std::size_t i = 0; i < history.entries().size(); ++i) {
        QCOMPARE(again.entries()[i].station, history.entries()[i].station);
        QCOMPARE(again.entries()[i].began, history.entries()[i].began);
    }
    // The 456 ms are gone, and the original history compares equal above, so record itself keeps
    // whole seconds.
    QCOMPARE(again.entries()[1].began, BEGAN.addSecs(200));
    // The long title was clipped to HISTORY_TITLE_LIMIT when recorded, since the original history
    // matches the restored one.
    QCOMPARE(again.entries()[0].title.size(), nuvelta::HISTORY_TITLE_LIMIT);
    // Formatting the restored entries gives the same bytes, and the result stays under
    // HISTORY_FILE_LIMIT even with the overlong fields.
    QCOMPARE(nuvelta::format_history(again.entries()), written);
    QVERIFY(qint64(written.size()) < nuvelta::HISTORY_FILE_LIMIT);
}

void TitleHistoryTest::parse_data() {
    QTest::addColumn<QByteArray>("bytes");
    // Rows expecting -1 require parse_history to return no value at all; any other number is the
    // count of entries it returns.
    QTest::addColumn<int>("entries"); // -1: unusable
    const QByteArray entry = R"({"title": "A", "station": "R", "began": "2026-12-17T19:50:03Z"})";
    QTest::newRow("empty list") << QByteArray("[]") << 0;
    QTest::newRow("one") << "[" + entry + "]" << 1;
    QTest::newRow("extra keys") << QByteArray(R"([{"title": "A", "station": "R", "began": )"
                                              R"("2026-12-17T19:50:03Z", "x": [1]}])")
                                << 1;
    // A time with an offset instead of Z is accepted.
    QTest::newRow("with an offset")
        << QByteArray(R"([{"title": "A", "station": "", "began": "2026-12-17T22:50:03+03:00"}])")
        << 1;
    QByteArray many = "[" + entry;
    for (int i = 1; i < 600; ++i)
        many += "," + entry;
    // 600 valid entries are read but cut to HISTORY_LIMIT; this row assumes that limit is below
    // 600.
    QTest::newRow("past the bound") << many + "]" << int(nuvelta::HISTORY_LIMIT);
    QTest::newRow("not JSON") << QByteArray("[{\"title\": ") << -1;
    QTest::newRow("nothing") << QByteArray() << -1;
    // The file is read as raw bytes, so a leading UTF-8 byte-order mark makes it unreadable rather
    // than being skipped.
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF[" + entry + "]" << -1;
    QTest::newRow("bad UTF-8") << QByteArray(
                                      "[{\"title\": \"\xC3\x28\", \"station\": \"R\", \"began\": "
                                      "\"2026-12-17T19:50:03Z\"}]")
                               << -1;
    // The top level must be a list; a single object is refused.
    QTest::newRow("an object") << entry << -1;
    QTest::newRow("no time") << QByteArray(R"([{"title": "A", "station": "R"}])") << -1;
    QTest::newRow("a number for a title")
        << QByteArray(R"([{"title": 1, "station": "R", "began": "2026-12-17T19:50:03Z"}])") << -1;
    // One blank title rejects the whole file, not just that entry.
    QTest::newRow("an empty title")
        << QByteArray(R"([{"title": " ", "station": "R", "began": "2026-12-17T19:50:03Z"}])") << -1;
    QTest::newRow("no such time")
        << QByteArray(R"([{"title": "A", "station": "R", "began": "dün akşam"}])") << -1;
    // A damaged element after the cut still rejects the file, so the whole list is checked, not
    // only the entries that are kept.
    QTest::newRow("damage past the bound") << many + ",1]" << -1;
}

void TitleHistoryTest::parse() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, entries);
    const auto read = nuvelta::parse_history(bytes_of(bytes));
    QCOMPARE(read.has_value(), entries >= 0);
    if (read)
        QCOMPARE(int(read->size()), entries);
}

// A directory stands where the file would be: load returns nothing, save returns false, the
// directory is still there, and no .bak file appears beside it.
void TitleHistoryTest::unmovable_file_is_never_written_over() {
    WorkDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("history.json")));
    nuvelta::HistoryFile file(dir.path(QStringLiteral("history.json")));
    QVERIFY(file.load().empty());
    nuvelta::TitleHistory history;
    (void)history.record(QStringLiteral("A"), QStringLiteral("R"), BEGAN);
    QVERIFY(!file.save(history.entries()));
    QVERIFY(QFileInfo(dir.path(QStringLiteral("history.json"))).isDir());
    QVERIFY(!dir.exists(QStringLiteral("history.json.bak")));
}

// began is given in UTC and now in local time, so began_text must compare local days. The same day
// shows only HH:mm, with seconds cut rather than rounded (21:04:59 gives 21:04); another day adds
// dd.MM.yyyy.
void TitleHistoryTest::began_text_data() {
    QTest::addColumn<QDateTime>("began");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("text");
    const QDateTime evening(QDate(2026, 12, 17), QTime(21, 4, 59), Qt::LocalTime);
    QTest::newRow("today") << evening.toUTC() << evening.addSecs(2 * 60 * 60) << u"21:04"_qs;
    QTest::newRow("yesterday") << evening.toUTC() << evening.addDays(1) << u"17.12.2026 21:04"_qs;
    // Hours and minutes keep their leading zeros: 7:05 shows as 07:05.
    QTest::newRow("morning") << QDateTime(QDate(2026, 1, 2), QTime(7, 5), Qt::LocalTime).toUTC()
                             << QDateTime(QDate(2026, 1, 2), QTime(7, 6), Qt::LocalTime)
                             << u"07:05"_qs;
}

void TitleHistoryTest::began_text() {
    QFETCH(QDateTime, began);
    QFETCH(QDateTime, now);
    QFETCH(QString, text);
    QCOMPARE(nuvelta::began_text(began, now), text);
}

// An empty address means search_address returns nothing. Engines are exact lowercase names, and
// titles become percent-encoded query text with spaces as %20.
void TitleHistoryTest::search_address_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("address"); // empty: none
    QTest::newRow("duckduckgo")
        << u"duckduckgo"_qs << u"Sezen Aksu - Gülümse"_qs
        << QByteArray("https://duckduckgo.com/?q=Sezen%20Aksu%20-%20G%C3%BCl%C3%BCmse");
    QTest::newRow("google")
        << u"google"_qs << u"C++ & Co = 100%"_qs
        << QByteArray("https://www.google.com/search?q=C%2B%2B%20%26%20Co%20%3D%20100%25");
    QTest::newRow("youtube") << u"youtube"_qs << u"İş/Güç #1?"_qs
                             << QByteArray("https://www.youtube.com/results?search_query="
                                           "%C4%B0%C5%9F%2FG%C3%BC%C3%A7%20%231%3F");
    // A title that looks like an address stays query text: its colon and parentheses are
    // percent-encoded.
    QTest::newRow("an address as a title")
        << u"duckduckgo"_qs << u"javascript:alert(1)"_qs
        << QByteArray("https://duckduckgo.com/?q=javascript%3Aalert%281%29");
    QTest::newRow("unknown engine") << u"bing"_qs << u"A"_qs << QByteArray();
    QTest::newRow("an address for an engine")
        << u"https://evil.example/?q="_qs << u"A"_qs << QByteArray();
    // A name differing only in letter case is not an engine.
    QTest::newRow("letter case") << u"Google"_qs << u"A"_qs << QByteArray();
}

void TitleHistoryTest::search_address() {
    QFETCH(QString, engine);
    QFETCH(QString, title);
    QFETCH(QByteArray, address);
    const auto url = nuvelta::search_address(engine, title);
    QCOMPARE(url.has_value(), !address.isEmpty());
    // Every address produced must use https, besides matching the expected encoded bytes.
    if (url) {
        QCOMPARE(url->toEncoded(), address);
        QCOMPARE(url->scheme(), u"https"_qs);
    }
}

// Rows with an empty engine must be refused. The accepted form is engine, one slash, and a
// positive decimal id with no sign or space.
void TitleHistoryTest::search_argument_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("engine"); // empty: refused
    QTest::addColumn<quint64>("id");
    QTest::newRow("plain") << u"google/12"_qs << u"google"_qs << quint64(12);
    QTest::newRow("no id") << u"google/"_qs << QString() << quint64(0);
    QTest::newRow("no engine") << u"/12"_qs << QString() << quint64(0);
    QTest::newRow("zero") << u"google/0"_qs << QString() << quint64(0);
    QTest::newRow("negative") << u"google/-3"_qs << QString() << quint64(0);
    QTest::newRow("spaces") << u"google/ 3"_qs << QString() << quint64(0);
    QTest::newRow("a further slash") << u"google/3/4"_qs << QString() << quint64(0);
    // Twenty nines exceed the largest 64-bit unsigned value, so an id that would overflow is
    // refused rather than wrapped.
    QTest::newRow("huge") << u"google/99999999999999999999"_qs << QString() << quint64(0);
    QTest::newRow("nothing") << QString() << QString() << quint64(0);
}

void TitleHistoryTest::search_argument() {
    QFETCH(QString, argument);
    QFETCH(QString, engine);
    QFETCH(quint64, id);
    const auto search = nuvelta::parse_history_search(argument);
    QCOMPARE(search.has_value(), !engine.isEmpty());
    if (search) {
        QCOMPARE(search->engine, engine);
        QCOMPARE(quint64(search->id), id);
    }
}

// Runs the tests on a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TitleHistoryTest)
#include "tst_title_history.moc"
