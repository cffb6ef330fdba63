/*
 * Tests how station directory text is read and built: a user's search argument becomes a
 * DirectoryQuery, a query becomes a search address, a station id becomes a click address, and a
 * directory reply becomes DirectoryStation values plus a count of the entries seen. Further cases
 * check which stream address a station keeps, the genre derived from tags and country code, the
 * record saved for a station, matching against an existing list, and the JSON handed to the view.
 * Each `_data` slot fills a table that QTest runs its same-named slot over, one row at a time. The
 * tests call only free functions and share nothing but the REAL_SHAPED constant.
 */
#include "directory/directory_answer.h"
#include "directory/directory_endpoints.h"
#include "directory/directory_query.h"
#include "stations/stations_file.h"
#include "support/test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>

using nuvelta::DirectoryQuery;
using nuvelta::DirectoryStation;
using nuvelta::Station;
using nuvelta::StationList;

// Needed so that QTest can hold a DirectoryQuery in a data column and give it back through QFETCH.
Q_DECLARE_METATYPE(DirectoryQuery)

namespace {

// Two stations as the directory sends them, all of their fields, the second without a
// resolved address.
const QByteArray REAL_SHAPED =
    R"([)"
    "\n"
    R"(  {"changeuuid":"6c1b3a4e-1d0f-4ab3-9c34-7e0a3f5b8d21","stationuuid":"9617a958-0601-11e8-ae97-52543be04c81",)"
    "\n"
    R"(   "serveruuid":null,"name":"Radyo Türkü","url":"http://radyo.example/turku.pls",)"
    "\n"
    R"(   "url_resolved":"https://stream.radyo.example/turku.mp3","homepage":"https://radyo.example/",)"
    "\n"
    R"(   "favicon":"https://radyo.example/favicon.png","tags":"türkü,halk müziği,folk","country":"Türkiye",)"
    "\n"
    R"(   "countrycode":"TR","iso_3166_2":null,"state":"İstanbul","language":"turkish","languagecodes":"tr",)"
    "\n"
    R"(   "votes":2741,"lastchangetime":"2024-01-05 10:11:12","lastchangetime_iso8601":"2024-01-05T10:11:12Z",)"
    "\n"
    R"(   "codec":"MP3","bitrate":128,"hls":0,"lastcheckok":1,"lastchecktime":"2024-03-01 08:00:00",)"
    "\n"
    R"(   "lastchecktime_iso8601":"2024-03-01T08:00:00Z","lastcheckoktime":"2024-03-01 08:00:00",)"
    "\n"
    R"(   "lastcheckoktime_iso8601":"2024-03-01T08:00:00Z","lastlocalchecktime":"",)"
    "\n"
    R"(   "lastlocalchecktime_iso8601":null,"clicktimestamp":"2024-03-01 07:59:00",)"
    "\n"
    R"(   "clicktimestamp_iso8601":"2024-03-01T07:59:00Z","clickcount":512,"clicktrend":4,"ssl_error":0,)"
    "\n"
    R"(   "geo_lat":41.01,"geo_long":28.97,"has_extended_info":false},)"
    "\n"
    R"(  {"stationuuid":"96202f73-0601-11e8-ae97-52543be04c81","name":"Haber Radyo","url":"https://haber.example/live",)"
    "\n"
    R"(   "url_resolved":"","homepage":"","favicon":"","tags":"news,haber","countrycode":"TR","codec":"AAC+",)"
    "\n"
    R"(   "bitrate":64,"hls":0,"lastcheckok":1,"votes":900,"clickcount":80})"
    "\n"
    R"(])";

// Sets only these four fields, leaving every other field at its default. The listed and view tests
// use it to build stations without a directory reply.
DirectoryStation station(std::string name, std::string address, std::string tags = {},
                         std::string countrycode = {}) {
    DirectoryStation made;
    made.name = std::move(name);
    made.address = std::move(address);
    made.tags = std::move(tags);
    made.countrycode = std::move(countrycode);
    return made;
}

} // namespace

// QTest runs each `_data` slot before the slot of the same name, and runs that slot once for each
// row it added.
class DirectoryAnswerTest : public QObject {
    Q_OBJECT

private slots:
    void search_argument_data();
    void search_argument();
    void search_address_data();
    void search_address();
    void click_address_data();
    void click_address();
    void answer_data();
    void answer();
    void address_data();
    void address();
    void genre_data();
    void genre();
    void record_saves_in_file_format();
    void listed_data();
    void listed();
    void view_json_holds_text_only();
    void built_in_agent_names_the_version();
};

// The argument reads as a scope, a slash, then text. The rows show that only the lower-case scopes
// "tr" and "all" are accepted, and that the slash may be left out after "tr". Everything after the
// first slash is text, so "tr/AC/DC" keeps "AC/DC". The text is trimmed and inner white-space runs
// become one space. A query's fields are text, all countries, and offset: "all/jazz" gives
// {"jazz", true, 0}.
void DirectoryAnswerTest::search_argument_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<DirectoryQuery>("query");
    // An empty text under the Turkey scope equals a default DirectoryQuery, so the default means
    // Turkey, no text, and offset 0.
    QTest::newRow("turkey, empty") << "tr/" << true << DirectoryQuery{};
    QTest::newRow("turkey, no slash") << "tr" << true << DirectoryQuery{};
    QTest::newRow("all countries") << "all/jazz" << true << DirectoryQuery{"jazz", true, 0};
    QTest::newRow("white space") << "tr/  Kral \t FM  " << true
                                 << DirectoryQuery{"Kral FM", false, 0};
    QTest::newRow("slash in the name") << "tr/AC/DC" << true << DirectoryQuery{"AC/DC", false, 0};
    // The 500 letters are cut to DIRECTORY_QUERY_MAX_LENGTH rather than refused.
    QTest::newRow("long name cut")
        << "tr/" + QString(500, u'a') << true
        << DirectoryQuery{QString(nuvelta::DIRECTORY_QUERY_MAX_LENGTH, u'a'), false, 0};
    // For the rejected rows the query column is a placeholder; it is never compared.
    QTest::newRow("unknown scope") << "de/rock" << false << DirectoryQuery{};
    QTest::newRow("upper-case scope") << "TR/rock" << false << DirectoryQuery{};
    QTest::newRow("empty") << "" << false << DirectoryQuery{};
    QTest::newRow("address") << "https://elsewhere.example/" << false << DirectoryQuery{};
}

void DirectoryAnswerTest::search_argument() {
    QFETCH(QString, argument);
    QFETCH(bool, valid);
    QFETCH(DirectoryQuery, query);
    const auto parsed = nuvelta::parse_search_argument(argument);
    QCOMPARE(parsed.has_value(), valid);
    // Only a parsed value is dereferenced, because a rejected argument leaves the optional empty.
    if (valid)
        QVERIFY(*parsed == query);
}

// Every address shares the fixed tail: most votes first, broken stations hidden, 100 per page,
// then the offset. A name parameter appears only for non-empty text, and the country code only
// when all-countries is off. For example, {"jazz", true, 100} gives the name jazz, no country
// code, and offset 100. The name is percent-encoded as UTF-8, with spaces as %20.
void DirectoryAnswerTest::search_address_data() {
    QTest::addColumn<DirectoryQuery>("query");
    QTest::addColumn<QByteArray>("address");
    const QByteArray base = "https://de1.api.radio-browser.info/json/stations/search?";
    const QByteArray tail = "order=votes&reverse=true&hidebroken=true&limit=100&offset=";
    QTest::newRow("most voted of Turkey")
        << DirectoryQuery{} << base + "countrycode=TR&" + tail + "0";
    QTest::newRow("all countries, second page")
        << DirectoryQuery{"jazz", true, 100} << base + "name=jazz&" + tail + "100";
    QTest::newRow("turkish letters and spaces")
        << DirectoryQuery{u"Şarkı Türkü İzmir"_qs, false, 0}
        << base + "name=%C5%9Eark%C4%B1%20T%C3%BCrk%C3%BC%20%C4%B0zmir&countrycode=TR&" + tail +
               "0";
    QTest::newRow("trimmed") << DirectoryQuery{u"  pop  "_qs, false, 0}
                             << base + "name=pop&countrycode=TR&" + tail + "0";
    // Characters that separate or end a query (&, =, +, #, ?, %) are escaped, so they stay inside
    // the name value instead of starting new parameters.
    QTest::newRow("query syntax stays in the name")
        << DirectoryQuery{u"a&b=c+d#e?f%"_qs, true, 0}
        << base + "name=a%26b%3Dc%2Bd%23e%3Ff%25&" + tail + "0";
    // A negative offset is written as 0. An empty text with all countries leaves only the fixed
    // tail.
    QTest::newRow("negative offset") << DirectoryQuery{{}, true, -5} << base + tail + "0";
}

void DirectoryAnswerTest::search_address() {
    QFETCH(DirectoryQuery, query);
    QFETCH(QByteArray, address);
    const QUrl origin(QStringLiteral("https://de1.api.radio-browser.info"));
    // The encoded bytes are compared, so the exact escaping is checked and not just an equivalent
    // URL.
    QCOMPARE(nuvelta::search_url(origin, query).toEncoded(), address);
}

// A usable id is appended to the origin under the url path. The rejected rows cover an empty id,
// one carrying path steps, one carrying a query, and 65 characters, which is over the length
// allowed.
void DirectoryAnswerTest::click_address_data() {
    QTest::addColumn<QByteArray>("stationuuid");
    QTest::addColumn<QByteArray>("address"); // empty: none
    QTest::newRow("uuid") << QByteArray("9617a958-0601-11e8-ae97-52543be04c81")
                          << QByteArray("https://127.0.0.1:4433/json/url/"
                                        "9617a958-0601-11e8-ae97-52543be04c81");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("path") << QByteArray("../../reklam.png") << QByteArray();
    QTest::newRow("query") << QByteArray("abc?x=1") << QByteArray();
    QTest::newRow("too long") << QByteArray(65, 'a') << QByteArray();
}

void DirectoryAnswerTest::click_address() {
    QFETCH(QByteArray, stationuuid);
    QFETCH(QByteArray, address);
    const auto url = nuvelta::click_url(QUrl(QStringLiteral("https://127.0.0.1:4433")),
                                        stationuuid.toStdString());
    // An empty expected row stands for no address at all, because click_url returns an optional.
    QCOMPARE(url ? url->toEncoded() : QByteArray(), address);
}

// In these rows, entries counts every element of the top-level array, including elements that are
// not stations and stations that are dropped. Names lists only the stations kept, in order. The
// address column describes only the first kept station.
void DirectoryAnswerTest::answer_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QStringList>("names");   // of the stations kept
    QTest::addColumn<QStringList>("address"); // of the first kept: address, codec, bitrate

    QTest::newRow("real-shaped") << REAL_SHAPED << true << 2
                                 << QStringList{u"Radyo Türkü"_qs, "Haber Radyo"}
                                 << QStringList{"https://stream.radyo.example/turku.mp3", "MP3",
                                                "128"};
    QTest::newRow("empty array") << QByteArray(" [ ] ") << true << 0 << QStringList()
                                 << QStringList();
    // With no name, the kept station is named after the host of its address. The empty object has
    // no address and is dropped, but it still counts as an entry, so the count is 2.
    QTest::newRow("fields missing")
        << QByteArray(R"([{"url": "http://a.example/s"}, {}])") << true << 2
        << QStringList{"a.example"} << QStringList{"http://a.example/s", "", "0"};
    // A field of the wrong type is treated as absent. The numeric name falls back to the host, the
    // array url_resolved gives way to url, and the string "128" gives bit rate 0.
    QTest::newRow("wrong types")
        << QByteArray(
               R"([{"name": 7, "url": "http://b.example/", "url_resolved": ["x"],)"
               "\n"
               R"(                         "codec": null, "bitrate": "128", "tags": {"a": 1}}])")
        << true << 1 << QStringList{"b.example"} << QStringList{"http://b.example/", "", "0"};
    // Only the first kept station is compared, so this row proves that -64 reads as 0. The huge
    // values only have to leave their stations kept and the answer readable.
    QTest::newRow("negative and huge bit rates")
        << QByteArray(
               R"([{"name": "n", "url": "http://c.example/", "bitrate": -64},)"
               "\n"
               R"(                         {"name": "h", "url": "http://c.example/", "bitrate": 1e300},)"
               "\n"
               R"(                         {"name": "u", "url": "http://c.example/", "bitrate": 18446744073709551615}])")
        << true << 3 << QStringList{"n", "h", "u"} << QStringList{"http://c.example/", "", "0"};
    // Only web addresses are kept. A resolved ftp address is passed over for the station's https
    // url, so the resolved field wins only when it holds a web address.
    QTest::newRow("only web addresses play")
        << QByteArray(
               R"x([{"name": "file", "url": "file:///etc/passwd"},)x"
               R"x({"name": "script", "url": "javascript:alert(1)"},)x"
               R"x({"name": "relative", "url": "/stream"},)x"
               R"x({"name": "ok", "url_resolved": "ftp://x.example/", "url": "https://d.example/"}])x")
        << true << 4 << QStringList{"ok"} << QStringList{"https://d.example/", "", "0"};
    // Control and direction characters turn into spaces, runs of spaces collapse, and the ends are
    // trimmed. Traced: BEL then a space at the start trims away, ESC before "[31m" leaves one
    // space, CR LF becomes one space, and the trailing tab goes. The result is "Ka [31mra Deniz
    // FM".
    QTest::newRow("control characters")
        << QByteArray("[{\"name\": \"\\u0007 Ka\\u001b[31mra\\r\\nDeniz\\u202e FM \\t\", "
                      "\"url\": \"http://e.example/\"}]")
        << true << 1 << QStringList{"Ka [31mra Deniz FM"}
        << QStringList{"http://e.example/", "", "0"};
    // The number, the string and null are counted among the 4 entries but skipped.
    QTest::newRow("objects among other values")
        << QByteArray(R"([1, "x", null, {"name": "kept", "url": "http://f.example/"}])") << true
        << 4 << QStringList{"kept"} << QStringList{"http://f.example/", "", "0"};
    // The rows from here on are unreadable: a top-level object, a page that is not JSON, a reply
    // cut in half, invalid UTF-8 and no bytes at all.
    QTest::newRow("object") << QByteArray(R"({"name": "x"})") << false << 0 << QStringList()
                            << QStringList();
    QTest::newRow("html error page") << QByteArray("<html><body>502 Bad Gateway</body></html>")
                                     << false << 0 << QStringList() << QStringList();
    QTest::newRow("cut short") << REAL_SHAPED.left(REAL_SHAPED.size() / 2) << false << 0
                               << QStringList() << QStringList();
    QTest::newRow("invalid UTF-8")
        << QByteArray("[{\"name\": \"\xC3\x28\"}]") << false << 0 << QStringList() << QStringList();
    QTest::newRow("empty") << QByteArray() << false << 0 << QStringList() << QStringList();
    // One hundred thousand nested arrays still read. The outer array holds one element, which is
    // not a station, so there is 1 entry and nothing is kept.
    QTest::newRow("deep nesting") << QByteArray(100000, '[') + QByteArray(100000, ']') << true << 1
                                  << QStringList() << QStringList();

    // Past the bound, whatever it holds.
    QByteArray large = "[";
    const QByteArray one = R"({"name": "Radyo", "url": "http://g.example/stream", "tags": "pop"},)";
    // The loop stops at the first size at or past 5 MiB, so the answer is at least that large.
    while (large.size() < 5 * 1024 * 1024)
        large += one;
    // Overwriting the last trailing comma with a closing bracket keeps the JSON valid, so only the
    // size can make this row fail.
    large.back() = ']';
    QTest::newRow("5 MB") << large << false << 0 << QStringList() << QStringList();
}

void DirectoryAnswerTest::answer() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, readable);
    QFETCH(int, entries);
    QFETCH(QStringList, names);
    QFETCH(QStringList, address);

    // The bytes are viewed, not copied, and read as one whole reply.
    const auto read = nuvelta::read_directory_answer(
        std::string_view(bytes.constData(), std::size_t(bytes.size())));
    QCOMPARE(read.has_value(), readable);
    if (!readable)
        return;
    QCOMPARE(int(read->entries), entries);
    QStringList kept;
    for (const DirectoryStation& s : read->stations)
        kept.append(QString::fromStdString(s.name));
    QCOMPARE(kept, names);
    // Address, codec and bit rate are compared as text, so the bit rate goes through
    // QString::number.
    if (!address.isEmpty()) {
        const DirectoryStation& first = read->stations.front();
        QCOMPARE(QString::fromStdString(first.address), address[0]);
        QCOMPARE(QString::fromStdString(first.codec), address[1]);
        QCOMPARE(QString::number(first.bitrate), address[2]);
    }
}

// The rows show that surrounding white space is trimmed but the address is otherwise kept as the
// directory gave it, with spaces, bars, braces and non-ASCII text intact. Encoding happens only
// when the player turns the text into a QUrl.
void DirectoryAnswerTest::address_data() {
    // A station's resolved address as the directory gives it; the address kept (empty: the
    // station is left out) and the request the player makes of it.
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QByteArray>("requested");
    QTest::newRow("plain") << "https://s.example/live.mp3"
                           << "https://s.example/live.mp3"
                           << QByteArray("https://s.example/live.mp3");
    QTest::newRow("space") << "http://s.example/radyo canli.mp3"
                           << "http://s.example/radyo canli.mp3"
                           << QByteArray("http://s.example/radyo%20canli.mp3");
    QTest::newRow("bar") << "http://s.example:8000/;stream|mp3"
                         << "http://s.example:8000/;stream|mp3"
                         << QByteArray("http://s.example:8000/;stream%7Cmp3");
    QTest::newRow("braces") << "http://s.example/{id}/live"
                            << "http://s.example/{id}/live"
                            << QByteArray("http://s.example/%7Bid%7D/live");
    QTest::newRow("closing brace alone")
        << "http://s.example/live}"
        << "http://s.example/live}" << QByteArray("http://s.example/live%7D");
    QTest::newRow("non-ASCII path")
        << u"http://s.example/şarkı/canlı yayın"_qs << u"http://s.example/şarkı/canlı yayın"_qs
        << QByteArray("http://s.example/%C5%9Fark%C4%B1/"
                      "canl%C4%B1%20yay%C4%B1n");
    // The kept text loses the trailing space, so the request also ends at "live".
    QTest::newRow("trailing space")
        << "http://s.example/live "
        << "http://s.example/live" << QByteArray("http://s.example/live");
    QTest::newRow("white space at both ends")
        << " \t https://s.example/live\r\n"
        << "https://s.example/live" << QByteArray("https://s.example/live");
    QTest::newRow("query with braces") << "https://s.example/live?a={b}&c=d e"
                                       << "https://s.example/live?a={b}&c=d e"
                                       << QByteArray("https://s.example/live?a=%7Bb%7D&c=d%20e");
    // The kept text keeps the upper-case scheme; QUrl lowers it when the request is encoded.
    QTest::newRow("upper-case scheme")
        << "HTTP://s.example/live"
        << "HTTP://s.example/live" << QByteArray("http://s.example/live");
    // Every row from here on has its station left out: schemes other than http and https, no host,
    // a space in the host, a port above 65535, a relative path, and a newline inside.
    QTest::newRow("javascript") << "javascript:alert(1)" << QString() << QByteArray();
    QTest::newRow("javascript, looking like a host")
        << "javascript://s.example/%0Aalert(1)" << QString() << QByteArray();
    QTest::newRow("file") << "file:///etc/passwd" << QString() << QByteArray();
    QTest::newRow("file with a host") << "file://s.example/etc/passwd" << QString() << QByteArray();
    QTest::newRow("data") << "data:audio/mpeg;base64,SUQz" << QString() << QByteArray();
    QTest::newRow("ftp") << "ftp://s.example/live.mp3" << QString() << QByteArray();
    QTest::newRow("no host") << "http:///live.mp3" << QString() << QByteArray();
    QTest::newRow("space in the host") << "http://s example/live" << QString() << QByteArray();
    QTest::newRow("port out of range") << "http://s.example:99999/" << QString() << QByteArray();
    QTest::newRow("relative") << "/live.mp3" << QString() << QByteArray();
    QTest::newRow("control character inside")
        << "http://s.example/li\nve" << QString() << QByteArray();
    QTest::newRow("empty") << "" << QString() << QByteArray();
}

void DirectoryAnswerTest::address() {
    QFETCH(QString, given);
    QFETCH(QString, kept);
    QFETCH(QByteArray, requested);
    // QJsonDocument writes the array so that the given text arrives escaped exactly as the
    // directory would send it.
    QJsonObject entry{{"name", "Radyo"}, {"url_resolved", given}};
    const QByteArray bytes = QJsonDocument(QJsonArray{entry}).toJson();
    const auto read = nuvelta::read_directory_answer(bytes.toStdString());
    QVERIFY(read.has_value());
    // The entry is counted even when its station is left out.
    QCOMPARE(int(read->entries), 1);
    if (kept.isEmpty()) {
        QCOMPARE(int(read->stations.size()), 0);
        return;
    }
    QCOMPARE(int(read->stations.size()), 1);
    const DirectoryStation& station = read->stations.front();
    QCOMPARE(QString::fromStdString(station.address), kept);
    // The record that would be saved stores the same address under "url".
    QCOMPARE(QString::fromStdString(nuvelta::station_text(nuvelta::station_record(station), "url")),
             kept);
    // Read as the player reads a station's address.
    QCOMPARE(QUrl(QString::fromStdString(station.address)).toEncoded(), requested);

    // The same address only as submitted, with none resolved, is read the same way.
    entry.remove("url_resolved");
    entry.insert("url", given);
    const auto submitted =
        nuvelta::read_directory_answer(QJsonDocument(QJsonArray{entry}).toJson().toStdString());
    QVERIFY(submitted && submitted->stations.size() == 1);
    QCOMPARE(QString::fromStdString(submitted->stations.front().address), kept);
}

// The genre comes from the comma-separated tags and the country code. The rows show upper-case
// Turkish letters matching their lower-case forms, the first recognised tag winning, and "popular"
// or "kpop" not counting as pop. With no recognised tag the genre is Genel.
void DirectoryAnswerTest::genre_data() {
    QTest::addColumn<QString>("tags");
    QTest::addColumn<QString>("countrycode");
    QTest::addColumn<QString>("genre");
    QTest::newRow("pop") << "pop,dance"
                         << "TR"
                         << "Pop";
    QTest::newRow("turkish pop, upper case") << "TÜRKÇE POP"
                                             << "TR"
                                             << "Pop";
    QTest::newRow("arabesk") << "arabesk,fantezi"
                             << "TR"
                             << "Arabesk";
    QTest::newRow("türkü") << "türkü"
                           << "TR" << u"Türkü"_qs;
    QTest::newRow("TÜRKÜ upper case") << u"TÜRKÜ"_qs << "TR" << u"Türkü"_qs;
    QTest::newRow("halk müziği") << u"HALK MÜZİĞİ"_qs << "TR" << u"Türkü"_qs;
    QTest::newRow("folk") << "folk"
                          << "TR" << u"Türkü"_qs;
    QTest::newRow("haber") << "Haber,Spor"
                           << "TR"
                           << "Haber";
    // An empty country code is not treated as foreign: "NEWS" still gives Haber.
    QTest::newRow("news") << "NEWS"
                          << ""
                          << "Haber";
    QTest::newRow("first known tag wins") << "news,pop"
                                          << "TR"
                                          << "Haber";
    QTest::newRow("word inside another is no tag") << "popular,kpop"
                                                   << "TR"
                                                   << "Genel";
    // A country code other than TR, in either case, gives Yabancı whatever the tags say.
    QTest::newRow("outside Turkey") << "pop"
                                    << "DE" << u"Yabancı"_qs;
    QTest::newRow("outside Turkey, lower-case code") << ""
                                                     << "us" << u"Yabancı"_qs;
    // The country code is compared without regard to case, so "tr" counts as Turkey.
    QTest::newRow("turkey in lower case") << "pop"
                                          << "tr"
                                          << "Pop";
    QTest::newRow("nothing known") << "jazz,blues"
                                   << "TR"
                                   << "Genel";
    QTest::newRow("no tags") << ""
                             << ""
                             << "Genel";
}

void DirectoryAnswerTest::genre() {
    QFETCH(QString, tags);
    QFETCH(QString, countrycode);
    QFETCH(QString, genre);
    QCOMPARE(
        QString::fromStdString(nuvelta::genre_for(tags.toStdString(), countrycode.toStdString())),
        genre);
}

// The first station of REAL_SHAPED is saved with its fields in this order, indented by four
// spaces. The url is the resolved stream address, the genre comes from its first tag, and favorite
// is false. Votes, codec, bit rate and the other directory fields are not written.
void DirectoryAnswerTest::record_saves_in_file_format() {
    const auto read = nuvelta::read_directory_answer(REAL_SHAPED.toStdString());
    QVERIFY(read && !read->stations.empty());
    StationList list = StationList::array();
    list.push_back(nuvelta::station_record(read->stations.front()));
    QCOMPARE(QByteArray::fromStdString(nuvelta::format_station_list(list)),
             QByteArray(R"([)"
                        "\n"
                        R"(    {)"
                        "\n"
                        R"(        "name": "Radyo Türkü",)"
                        "\n"
                        R"(        "url": "https://stream.radyo.example/turku.mp3",)"
                        "\n"
                        R"(        "genre": "Türkü",)"
                        "\n"
                        R"(        "favorite": false,)"
                        "\n"
                        R"(        "stationuuid": "9617a958-0601-11e8-ae97-52543be04c81",)"
                        "\n"
                        R"(        "homepage": "https://radyo.example/",)"
                        "\n"
                        R"(        "favicon": "https://radyo.example/favicon.png",)"
                        "\n"
                        R"(        "countrycode": "TR")"
                        "\n"
                        R"(    })"
                        "\n"
                        R"(])"));
}

// A station counts as listed when an entry has its stationuuid, its resolved address, or the
// address it was submitted with as url. The name plays no part, so "Renamed" and "Old" still
// match.
void DirectoryAnswerTest::listed_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("listed");
    const QByteArray mine = R"({"name": "Benim", "url": "http://mine.example/a", "genre": "Pop"})";
    QTest::newRow("empty list") << QByteArray("[]") << false;
    QTest::newRow("other stations") << "[" + mine + "]" << false;
    QTest::newRow("same id")
        << QByteArray(R"([{"name": "x", "url": "http://other.example/",)"
                      "\n"
                      R"(                                                "stationuuid": "u-1"}])")
        << true;
    QTest::newRow("same address")
        << QByteArray(R"([{"name": "Renamed", "url": "https://s.example/live"}])") << true;
    QTest::newRow("address as submitted")
        << QByteArray(R"([{"name": "Old", "url": "http://s.example/live.pls"}])") << true;
    // A numeric url, a null id or an empty object matches nothing, and the list is still read
    // without failing.
    QTest::newRow("odd values") << QByteArray(R"([{"url": 5, "stationuuid": null}, {}])") << false;
}

void DirectoryAnswerTest::listed() {
    QFETCH(QByteArray, list);
    QFETCH(bool, listed);
    // The address, url and id all differ, so each matching row can succeed through only one of
    // them.
    DirectoryStation found = station("S", "https://s.example/live");
    found.url = "http://s.example/live.pls";
    found.stationuuid = "u-1";
    QCOMPARE(nuvelta::is_listed(StationList::parse(list.toStdString()), found), listed);
}

void DirectoryAnswerTest::view_json_holds_text_only() {
    const std::vector<DirectoryStation> results{
        station("<img src=x onerror=alert(1)>", "http://a.example/", "pop", "TR"),
        station("Radyo \"Türkü\"", "http://b.example/", "türkü", "TR")};
    // The result is a QString, converted to UTF-8 so that QJsonDocument can parse it back into
    // fields.
    const QJsonObject view =
        QJsonDocument::fromJson(
            nuvelta::directory_view_json(nuvelta::DirectoryState::Results, results, 1, true)
                .toUtf8())
            .object();
    QCOMPARE(view.value(u"state").toString(), u"results"_qs);
    QCOMPARE(view.value(u"first").toInt(), 1);
    QCOMPARE(view.value(u"more").toBool(), true);
    // With first set to 1, the results array holds one object: the second station. Its quote marks
    // come back as plain text after JSON escaping.
    QCOMPARE(view.value(u"results").toArray().size(), 1);
    QCOMPARE(view.value(u"results").toArray().first().toObject().value(u"name").toString(),
             u"Radyo \"Türkü\""_qs);
    // With only a state given, the Unreachable view reports "unreachable".
    QCOMPARE(QJsonDocument::fromJson(
                 nuvelta::directory_view_json(nuvelta::DirectoryState::Unreachable).toUtf8())
                 .object()
                 .value(u"state")
                 .toString(),
             u"unreachable"_qs);
}

void DirectoryAnswerTest::built_in_agent_names_the_version() {
    QVERIFY(nuvelta::directory_user_agent().startsWith("Nuvelta/"));
    // sizeof counts the terminating NUL, so with an 8-character prefix the agent must be at least
    // 10 characters long. That leaves at least two characters after the slash.
    QVERIFY(nuvelta::directory_user_agent().size() > qsizetype(sizeof("Nuvelta/")));
}

NUVELTA_TEST_MAIN(DirectoryAnswerTest)
#include "tst_directory_answer.moc"
