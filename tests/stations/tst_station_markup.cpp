/*
 * Checks the station list markup builder: each record becomes one fixed-format row with its name
 * and genre escaped, the loadStations literal written straight from the records matches the
 * statement built by quoting the finished markup, and the real page renders the rows as intended.
 * row() spells out one expected row, markup_of parses JSON and renders it, and compare_statements
 * builds the statement both ways. Each data table feeds the slot of the same name, and literal
 * reuses the markup table. The last slot only measures speed.
 */
#include "bridge/page_functions.h"
#include "stations/default_stations.h"
#include "stations/station_markup.h"
#include "support/harness.h"
#include "support/test_main.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace nuvelta;
using namespace nuvelta::test;

namespace {

// Indentation between tags inside a row: 24 spaces before each inner div and 22 before the row's
// closing tag, so every row carries 3×24+22 = 94 spaces.
const QString S24(24, u' ');
const QString S22(22, u' ');

// One row exactly as the page is to receive it, written out piece by piece.
QString row(int idx, bool fav, const QString& name, const QString& genre) {
    // data-idx is the zero-based position and the num cell shows position plus one. The star span
    // appears only for favourites and sits inside the name div, before the name. Callers pass name
    // and genre already escaped, because nothing here escapes them.
    return QStringLiteral(R"(<div class="row" data-idx="%1" data-fav="%2">)")
               .arg(idx)
               .arg(fav ? "true" : "false") +
           S24 + QStringLiteral(R"(<div class="num">%1</div>)").arg(idx + 1) + S24 +
           QStringLiteral(R"(<div class="name">)") +
           (fav ? QStringLiteral(R"(<span class="fav">★</span>)") : QString()) + name +
           QStringLiteral("</div>") + S24 + QStringLiteral(R"(<div class="type">)") + genre +
           QStringLiteral("</div>") + S22 + QStringLiteral("</div>");
}

// The std::string result is read as UTF-8, so non-ASCII names compare as characters rather than
// bytes.
QString markup_of(const QByteArray& json) {
    const std::string markup = station_list_markup(StationList::parse(json.toStdString()));
    return QString::fromStdString(markup);
}

// The loadStations statement built in one pass against the markup written as a literal after it.
void compare_statements(const StationList& stations) {
    const std::string markup = station_list_markup(stations);
    // The expected statement quotes the markup only after it has been decoded as UTF-8, so any
    // invalid bytes are already replaced. The second statement writes the literal from the records
    // straight into a byte string, and the two must still match exactly.
    const QString expected =
        page::loadStations(QString::fromUtf8(markup.data(), qsizetype(markup.size())));
    const QString statement = page::loadStations(
        [&stations](std::string& out) { append_station_list_literal(out, stations); });
    QCOMPARE(statement, expected);
}

} // namespace

class StationMarkupTest : public QObject {
    Q_OBJECT

private slots:
    void markup_data();
    void markup();
    void literal_data();
    void literal();
    void literal_of_bytes_that_are_no_text_data();
    void literal_of_bytes_that_are_no_text();
    void built_in_list();
    void rows_renumber_after_delete();
    void page_shows_rows_data();
    void page_shows_rows();
    void markup_of_100000_stations();
};

void StationMarkupTest::markup_data() {
    QTest::addColumn<QByteArray>("stations");
    QTest::addColumn<QString>("expected");

    // An empty list renders as nothing at all, with no wrapper.
    QTest::newRow("empty list") << QByteArray("[]") << QString();
    QTest::newRow("favourite")
        << QByteArray(R"([{"name":"Kral FM","url":"u","genre":"Arabesk","favorite":true}])")
        << row(0, true, "Kral FM", "Arabesk");
    // Rows follow each other with no separator between them.
    QTest::newRow("two rows, joined directly")
        << QByteArray(R"([{"name":"A","url":"u","genre":"Pop","favorite":false},)"
                      R"({"name":"B","url":"u","genre":"Haber","favorite":true}])")
        << row(0, false, "A", "Pop") + row(1, true, "B", "Haber");
    QTest::newRow("no favorite key")
        << QByteArray(R"([{"name":"A","url":"u","genre":"Pop"}])") << row(0, false, "A", "Pop");
    // A missing genre shows as Genel and a missing favorite counts as false. A null genre, further
    // down, gives an empty cell instead.
    QTest::newRow("no genre key") << QByteArray(R"([{"name":"A","url":"u","favorite":true}])")
                                  << row(0, true, "A", "Genel");
    QTest::newRow("neither") << QByteArray(R"([{"name":"A","url":"u"}])")
                             << row(0, false, "A", "Genel");
    QTest::newRow("escaping") << QByteArray(
                                     R"([{"name":"R&B <Hits> \"Best\" 'Top'","genre":"a&b<>\"'"}])")
                              << row(0, false,
                                     "R&amp;B &lt;Hits&gt; &quot;Best&quot; &#39;Top&#39;",
                                     "a&amp;b&lt;&gt;&quot;&#39;");
    // Text that already looks like an entity is escaped again, so &amp; becomes &amp;amp;.
    QTest::newRow("entity-like text escaped again")
        << QByteArray(R"([{"name":"&amp; &#39;","genre":"Pop"}])")
        << row(0, false, "&amp;amp; &amp;#39;", "Pop");
    // Only \n is stripped: "Car\r\nRet" keeps its \r and becomes "Car\rRet".
    QTest::newRow("line feeds removed, carriage returns kept")
        << QByteArray(R"([{"name":"Line\nFeed\n","genre":"Po\np"},)"
                      R"({"name":"Car\r\nRet","genre":"\r"}])")
        << row(0, false, "LineFeed", "Pop") + row(1, false, "Car\rRet", "\r");
    // Tab, backslash, slash, emoji and U+2028 all pass into the markup unchanged.
    QTest::newRow("other characters unchanged")
        << QByteArray(R"([{"name":"Türkü ★ 🎵 \\ \t/ \u2028","genre":"Yabancı"}])")
        << row(0, false, "Türkü ★ 🎵 \\ \t/ \u2028", "Yabancı");
    // Only a hand-edited file holds these; the row shows the value's JSON text, escaped.
    QTest::newRow("name and genre not text") << QByteArray(R"([{"name":42,"genre":["a<b"]}])")
                                             << row(0, false, "42", "[&quot;a&lt;b&quot;]");
    // A missing name gives an empty name, and a null genre gives an empty genre rather than Genel.
    QTest::newRow("name missing, genre null")
        << QByteArray(R"([{"url":"u","genre":null}])") << row(0, false, "", "");
    // Favorite is judged by truthiness: 1 gives the star and 0 does not.
    QTest::newRow("favorite not a boolean")
        << QByteArray(R"([{"name":"A","favorite":1},{"name":"B","favorite":0}])")
        << row(0, true, "A", "Genel") + row(1, false, "B", "Genel");
}

void StationMarkupTest::markup() {
    QFETCH(QByteArray, stations);
    QFETCH(QString, expected);
    QCOMPARE(markup_of(stations), expected);
}

void StationMarkupTest::literal_data() {
    // Reuses every markup row, so each one is also checked through the literal path. literal()
    // reads only the stations column.
    markup_data();
    // Puts backslash, quote, CR, LF, both separators with the neighbouring code points U+2027 and
    // U+202A, &, <, ' and a backslash followed by r into one name, so every special character
    // meets the literal builder in a single string.
    QTest::newRow("every escape at once")
        << QByteArray(R"([{"name":"\\\"\r\n\u2028\u2029\u2027\u202a&<'\\r","genre":"\u2029"}])")
        << QString();
}

void StationMarkupTest::literal() {
    QFETCH(QByteArray, stations);
    compare_statements(StationList::parse(stations.toStdString()));
}

// Only a record made in the program could hold these; the decoding of the whole statement
// replaces them as the decoding of the markup would.
void StationMarkupTest::literal_of_bytes_that_are_no_text_data() {
    QTest::addColumn<QByteArray>("name");
    // None of these byte strings is valid UTF-8: they hold cut sequences, stray continuation
    // bytes, or a lead byte with no continuation after it.
    QTest::newRow("cut separator at the end") << QByteArray("a\xE2\x80");
    QTest::newRow("cut separator before a backslash") << QByteArray("\xE2\x80\\x");
    QTest::newRow("lone lead byte before a separator") << QByteArray("\xF0\xE2\x80\xA8");
    QTest::newRow("continuation bytes") << QByteArray("\x80\xA8\xA9\r");
    // Once the markup drops the line feeds, the scattered bytes join into whole separator
    // sequences. The literal builder must therefore judge the bytes as they are after removal, not
    // before.
    QTest::newRow("separator joined by dropped line feeds")
        << QByteArray("\xE2\n\n\x80\xA8 \xE2\x80\n\xA9 \xE2\n");
}

void StationMarkupTest::literal_of_bytes_that_are_no_text() {
    QFETCH(QByteArray, name);
    // The record is assembled in code rather than parsed from JSON. It carries the same raw bytes
    // as name and genre, and has no url or favorite key.
    StationList stations = StationList::array();
    stations.push_back({{"name", name.toStdString()}, {"genre", name.toStdString()}});
    compare_statements(stations);
}

void StationMarkupTest::built_in_list() {
    const QString markup = QString::fromStdString(station_list_markup(default_station_list()));
    // Two rows word for word: the first record and the fourth.
    QVERIFY(markup.startsWith(row(0, true, "Kral FM", "Arabesk")));
    QVERIFY(markup.contains(row(3, false, "JoyTurk", "Pop")));

    // The groups mirror row(): 1 is idx, 2 is fav, 3 is num, 4 is the optional star span, 5 is the
    // name and 6 is the genre. Because of [^<]*, name and genre are compared raw against
    // DEFAULT_STATIONS.
    static const QRegularExpression row_pattern(
        R"re(<div class="row" data-idx="(\d+)" data-fav="(true|false)"> {24})re"
        R"re(<div class="num">(\d+)</div> {24})re"
        R"re(<div class="name">(<span class="fav">★</span>)?([^<]*)</div> {24})re"
        R"re(<div class="type">([^<]*)</div> {22}</div>)re");
    int rows = 0;
    qsizetype end = 0;
    for (auto it = row_pattern.globalMatch(markup); it.hasNext(); ++rows) {
        const auto match = it.next();
        // The first match must start at 0 and each later one where the previous ended. This proves
        // nothing lies between rows, and the end check below proves nothing follows them.
        QCOMPARE(match.capturedStart(), end); // nothing between rows
        end = match.capturedEnd();
        // Only the first three built-in records are favourites.
        const bool favourite = rows < 3;
        QCOMPARE(match.captured(1), QString::number(rows));
        QCOMPARE(match.captured(2), favourite ? u"true" : u"false");
        QCOMPARE(match.captured(3), QString::number(rows + 1));
        QCOMPARE(match.hasCaptured(4), favourite);
        QCOMPARE(match.captured(5).toStdString(), std::string(DEFAULT_STATIONS[rows].name));
        QCOMPARE(match.captured(6).toStdString(), std::string(DEFAULT_STATIONS[rows].genre));
    }
    QCOMPARE(rows, 11);
    QCOMPARE(end, markup.size());
}

void StationMarkupTest::rows_renumber_after_delete() {
    StationList stations = default_station_list();
    // Removes the third record, a favourite, and every later row shifts down by one. JoyTurk goes
    // from data-idx 3 to 2 and the last record from 10 to 9, so indices follow position.
    stations.erase(2);
    const QString markup = QString::fromStdString(station_list_markup(stations));
    QVERIFY(markup.contains(row(2, false, "JoyTurk", "Pop")));
    QVERIFY(markup.endsWith(row(9, false, "Bozcaada FM", "Genel")));
}

void StationMarkupTest::page_shows_rows_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");

    QTest::newRow("quotes and backslashes")
        << QStringLiteral(R"(Say "hi" \ C:\radio\\ 'x' \n \" \u2028)")
        << QStringLiteral(R"(Say "hi" \ C:\radio\\ 'x' \n \" \u2028)");
    // textContent equals the source only if the tags arrived as text, so this proves the name was
    // escaped and the browser decoded it back instead of building elements.
    QTest::newRow("markup characters") << QStringLiteral("<b>R&B</b> &amp; <script>x()</script>")
                                       << QStringLiteral("<b>R&B</b> &amp; <script>x()</script>");
    QTest::newRow("line feed") << QStringLiteral("Line\nFeed") << QStringLiteral("LineFeed");
    QTest::newRow("separators and emoji") << QStringLiteral("Türkü\u2028Şarkı\u2029 🎵 ★")
                                          << QStringLiteral("Türkü\u2028Şarkı\u2029 🎵 ★");
}

// The markup as the real page receives it through loadStations and renders it.
void StationMarkupTest::page_shows_rows() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    WorkDir dir;
    // The first record has no genre and the last has an explicit false favorite. The middle one
    // carries the tested name and a genre in angle brackets. The list is written as stations.json
    // before the fixture is created.
    const QJsonArray stations{
        QJsonObject{{"name", "Önce"}, {"url", "http://127.0.0.1:9/a"}, {"favorite", true}},
        QJsonObject{{"name", name}, {"url", "http://127.0.0.1:9/b"}, {"genre", "<Pop>"}},
        QJsonObject{{"name", "Sonra"},
                    {"url", "http://127.0.0.1:9/c"},
                    {"genre", "Haber"},
                    {"favorite", false}}};
    dir.write("stations.json", QJsonDocument(stations).toJson());
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    // Waits until all three rows exist, then reads each direct child row of #list as seven
    // strings: idx, fav, number, name text, genre text, star count and child count.
    QVERIFY(fixture.wait_for("document.querySelectorAll('#list .row').length === 3"));
    const QVariantList rows =
        fixture
            .eval("Array.from(document.querySelectorAll('#list > .row')).map(r => ["
                  " r.dataset.idx, r.dataset.fav, r.querySelector('.num').textContent,"
                  " r.querySelector('.name').textContent, r.querySelector('.type').textContent,"
                  " String(r.querySelectorAll('.fav').length), String(r.children.length)])")
            .toList();
    QCOMPARE(rows.size(), 3);
    // Turns one row's QVariant list into a QStringList. The script already wrapped the counts in
    // String(), so every cell compares as text.
    const auto cells = [&](int i) {
        QStringList out;
        for (const QVariant& cell : rows[i].toList())
            out.append(cell.toString());
        return out;
    };
    // The name text is "★Önce" because the star span sits inside the name div. The missing genre
    // shows as Genel, and "<Pop>" arriving as plain text proves the genre was escaped.
    QCOMPARE(cells(0), QStringList({"0", "true", "1", "★Önce", "Genel", "1", "3"}));
    QCOMPARE(cells(1), QStringList({"1", "false", "2", shown, "<Pop>", "0", "3"}));
    QCOMPARE(cells(2), QStringList({"2", "false", "3", "Sonra", "Haber", "0", "3"}));
}

// A measurement, not a check: it prints the size and the rate of one build.
void StationMarkupTest::markup_of_100000_stations() {
    StationList stations = StationList::array();
    // Every seventh station (i = 0, 7, 14, …) is a favourite, 14,286 in all. Each name contains &
    // and <, so escaping runs on every row.
    for (int i = 0; i < 100000; ++i)
        stations.push_back(make_station("Radyo " + std::to_string(i) + " & <Türkü>",
                                        "http://127.0.0.1:9/" + std::to_string(i), "Yabancı",
                                        i % 7 == 0));
    std::size_t bytes = 0;
    QElapsedTimer clock;
    clock.start();
    constexpr int ROUNDS = 10;
    for (int round = 0; round < ROUNDS; ++round)
        bytes = station_list_markup(stations).size();
    // Mean time of one build over the ten rounds, in seconds.
    const double seconds = double(clock.nsecsElapsed()) / 1e9 / ROUNDS;
    // A loose size bound: the 94 spaces and the fixed tags alone come to 212 bytes a row, before
    // digits, the fav value, name and genre.
    QVERIFY(bytes > std::size_t(100000) * 200);
    // Milliseconds per build and throughput, where MB means 10^6 bytes.
    qInfo("markup of 100,000 stations: %zu bytes in %.1f ms, %.0f MB/s", bytes, seconds * 1e3,
          double(bytes) / seconds / 1e6);
}

NUVELTA_TEST_MAIN(StationMarkupTest)
#include "tst_station_markup.moc"
