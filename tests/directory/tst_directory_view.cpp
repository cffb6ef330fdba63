/*
 * Drives the player's directory (Keşfet) view end to end against loopback servers. DirectoryServer
 * answers the directory's search and click endpoints, StreamServer supplies audio, and a
 * PlayerFixture loads the page with those endpoints. Each test sets up a work directory, sometimes
 * a stations.json, and a server with a canned search answer, then builds the fixture and opens the
 * view by click or keys. It then checks the recorded requests, the page's DOM through script, the
 * calls made into the page, the sink's sound and the stations file's bytes. Servers must exist
 * before the fixture that receives their endpoints, and the view must be open before any result
 * can be played or added.
 */
#include "bridge/script_string.h"
#include "directory/directory_endpoints.h"
#include "directory/directory_query.h"
#include "directory/directory_search.h"
#include "stations/stations_file.h"
#include "support/harness.h"
#include "support/https_server.h"
#include "support/modal_driver.h"
#include "support/sound_sink.h"
#include "support/stream_server.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QUrlQuery>
#include <QWebEngineView>

#include <optional>

using namespace nuvelta::test;

namespace {

// Directory id of the first station of three_stations. The click report's path and the record
// saved by an add are both checked against it.
const QByteArray KRAL_UUID = "9617a958-0601-11e8-ae97-52543be04c81";

// One station of a search answer, in the directory's own shape and with its usual fields.
QByteArray station_json(const QByteArray& uuid, const QByteArray& name, const QByteArray& address,
                        const QByteArray& tags, const QByteArray& countrycode = "TR") {
    // Values are spliced in without any escaping. A caller that needs a quote inside a value
    // passes it already escaped as \", as markup_in_a_name_is_text does, and the directory's JSON
    // decoding turns it back into a plain quote.
    return R"({"changeuuid":"01234567-89ab-cdef-0123-456789abcdef","stationuuid":")" + uuid +
           R"(","name":")" + name + R"(","url":")" + address + R"(","url_resolved":")" + address +
           R"(","homepage":"https://radyo.example/","favicon":"https://radyo.example/icon.png",)" +
           R"("tags":")" + tags + R"(","country":"","countrycode":")" + countrycode +
           R"(","state":"","language":"turkish","votes":1200,"codec":"MP3","bitrate":128,)" +
           R"("hls":0,"lastcheckok":1,"clickcount":40,"clicktrend":1})";
}

// Joins the station objects into one JSON array, so an empty list yields [].
QByteArray answer_of(const QList<QByteArray>& stations) {
    return "[" + stations.join(',') + "]";
}

// Only the first station uses the given stream address, and only position 0 is ever played in
// these tests. The second station is also TR while the third is GB, which gives the search three
// items to show.
QByteArray three_stations(const QUrl& stream) {
    const QByteArray address = stream.toEncoded();
    return answer_of({station_json(KRAL_UUID, "Kral Pop", address, "pop,türkçe pop"),
                      station_json("96202f73-0601-11e8-ae97-52543be04c81", "Radyo Türkü",
                                   "http://turku.example/live", "türkü,halk"),
                      station_json("962cc6df-0601-11e8-ae97-52543be04c81", "BBC World Service",
                                   "http://bbc.example/ws", "news,talk", "GB")});
}

// A loopback server that answers like the directory: its search with `search_answer`, and
// its click endpoint as the directory does.
class DirectoryServer {
public:
    // Each recorded request queues exactly one answer. A path under /json/url/ gets a fixed
    // success object, and every other path gets the search answer, so a second page or a retry
    // receives the same stations again.
    explicit DirectoryServer(Response search_answer)
        : search(std::move(search_answer)) {
        // The server itself is the connection's context, so the lambda's use of this cannot
        // outlive the DirectoryServer that owns it.
        QObject::connect(&server, &LoopbackServer::request_received, &server, [this](int index) {
            const QUrl url = server.requests().at(index).url();
            if (url.path().startsWith(u"/json/url/"))
                server.enqueue(Response::ok(R"({"ok":true,"message":"retrieved station url"})",
                                            "application/json"));
            else
                server.enqueue(search);
        });
    }
    // One server at the loopback origin. The 15 s default gives a slow machine room to respond,
    // and failure_ends_in_message passes 1500 ms so that a delayed answer times out well inside
    // its 20 s wait.
    [[nodiscard]] DirectoryEndpoints endpoints(int timeout_ms = 15000) const {
        return {{server.origin()}, timeout_ms};
    }
    // Request paths in arrival order, click reports included, so a test can count /json/url/
    // reports separately from searches.
    [[nodiscard]] QStringList paths() const {
        QStringList out;
        for (const RecordedRequest& request : server.requests())
            out.append(request.url().path());
        return out;
    }
    // Counts search requests only, leaving click reports out.
    [[nodiscard]] qsizetype searches() const { return paths().count(u"/json/stations/search"_qs); }

    LoopbackServer server;
    Response search;
};

// Builds a script expression that returns the text of the first match, or null when nothing
// matches. The selector goes through script_string, so its quotes cannot break the expression.
QString dir_text(const QString& selector) {
    return QStringLiteral("(() => { const e = document.querySelector(%1); return e ? "
                          "e.textContent : null; })()")
        .arg(nuvelta::script_string(selector));
}

// Each character is sent to the web view's focus proxy as one key click that carries the character
// as its text. ASCII letters and digits use their upper-case code, which is how Qt::Key numbers
// them: 'k' becomes 0x4B, Qt::Key_K. Other characters use their own code point, so a space becomes
// 0x20 (Qt::Key_Space) and 'ş' becomes 0x15F.
void type_text(PlayerFixture& fixture, const QString& text) {
    for (const QChar c : text) {
        const auto key = Qt::Key(c.isLetterOrNumber() && c.unicode() < 0x80 ? c.toUpper().unicode()
                                                                            : c.unicode());
        QTest::sendKeyEvent(QTest::Click, fixture.view().focusProxy(), key, QString(c),
                            Qt::NoModifier);
    }
}

// Written line by line so the bytes carry exact newlines and four-space indents. Tests compare the
// file against these bytes to show it was never rewritten, and the expected file after an add
// repeats this same layout.
const QByteArray MY_STATIONS = R"([)"
                               "\n"
                               R"(    {)"
                               "\n"
                               R"(        "name": "Benim Radyom",)"
                               "\n"
                               R"(        "url": "http://mine.example/stream",)"
                               "\n"
                               R"(        "genre": "Genel",)"
                               "\n"
                               R"(        "favorite": true)"
                               "\n"
                               R"(    })"
                               "\n"
                               R"(])";

// Opens the Keşfet view with a click, as a user would, and waits for its first results.
bool open_view(PlayerFixture& fixture, int results) {
    // Returns false as soon as loading or the tab click fails. Otherwise it waits up to 20 s for
    // exactly `results` items, so too many items fail just as too few do.
    if (!fixture.wait_loaded() || !fixture.click(QStringLiteral("#tab-discover")))
        return false;
    return fixture.wait_for(
        QStringLiteral("document.querySelectorAll('#dir-results .dir-item').length === %1")
            .arg(results),
        20000);
}

} // namespace

// QTest runs each private slot as a test, and each *_data slot supplies rows to the slot of the
// same name without the suffix.
class DirectoryViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void search_shows_results();
    void result_plays_at_the_sink_data();
    void result_plays_at_the_sink();
    void play_after_pause_resumes_the_result();
    void more_results_follow();
    void bad_arguments_are_ignored_data();
    void bad_arguments_are_ignored();
    void add_saves_the_record_data();
    void add_saves_the_record();
    void failure_ends_in_message_data();
    void failure_ends_in_message();
    void markup_in_a_name_is_text();
};

// QTest calls this once, before any test function runs.
void DirectoryViewTest::initTestCase() {
    trust_test_authority();
}

void DirectoryViewTest::search_shows_results() {
    WorkDir dir;
    DirectoryServer directory(
        Response::ok(three_stations(QUrl("http://127.0.0.1:9/s")), "application/json"));
    PlayerFixture fixture(page_dir(), PlayerFixture::unreachable_banner(), directory.endpoints());
    QVERIFY(fixture.wait_loaded());
    // Waiting for the list's rows means the page has finished its start-up work before the server
    // is checked.
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length > 0"));
    // Gives any eager search a second to reach the server, so that the zero count below means
    // something.
    spin(1000);
    QCOMPARE(directory.server.connections(), 0); // nothing asked before the view is opened

    QVERIFY(open_view(fixture, 3));
    // Opening the view sends exactly one search.
    QCOMPARE(directory.searches(), 1);
    const RecordedRequest first = directory.server.requests().first();
    QCOMPARE(first.header("User-Agent"), QByteArray("Nuvelta/0.1.0"));
    // The default search asks for TR stations ordered by votes, hides broken ones and carries no
    // name filter.
    const QUrlQuery query(first.url());
    QCOMPARE(query.queryItemValue("countrycode"), u"TR"_qs);
    QCOMPARE(query.queryItemValue("order"), u"votes"_qs);
    QCOMPARE(query.queryItemValue("hidebroken"), u"true"_qs);
    QVERIFY(!query.hasQueryItem("name"));

    QCOMPARE(fixture.eval(dir_text("#dir-results .dir-item .dir-name")).toString(), u"Kral Pop"_qs);
    QCOMPARE(fixture.eval(dir_text("#dir-results .dir-item .dir-meta")).toString(),
             u"TR · MP3 · 128 kbit/s"_qs);
    QCOMPARE(fixture.eval(dir_text("#dir-results .dir-item .dir-tags")).toString(),
             u"pop, türkçe pop"_qs);
    QCOMPARE(
        fixture.eval("document.querySelector('.dir-add').getAttribute('aria-label')").toString(),
        u"Listeme ekle: Kral Pop"_qs);
    // The list view is hidden while Keşfet is shown.
    QVERIFY(fixture.eval("document.getElementById('list-view').hidden").toBool());
    screenshot(QStringLiteral("directory_results"), fixture.player().size());

    // Typing searches once it rests: the debounced command still carries the key's activation.
    QVERIFY(fixture.click(QStringLiteral("#dir-search")));
    // The phrase mixes non-ASCII letters and a space, so both the key mapping and the query
    // encoding are exercised.
    type_text(fixture, u"kral şükür"_qs);
    // If each key sent its own search, the count would reach 2 after the first key, and the check
    // below would then see only "k". Matching the whole phrase therefore shows that one search was
    // sent after typing stopped.
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(directory.searches(), 2, 10000);
    // FullyDecoded turns the percent-encoded UTF-8 back into text before the comparison.
    QCOMPARE(QUrlQuery(directory.server.requests().last().url())
                 .queryItemValue("name", QUrl::FullyDecoded),
             u"kral şükür"_qs);

    // The switch asks every country at once.
    QVERIFY(fixture.click(QStringLiteral("#dir-all")));
    // The third search drops the country filter.
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(directory.searches(), 3, 10000);
    QVERIFY(!QUrlQuery(directory.server.requests().last().url()).hasQueryItem("countrycode"));
    QCOMPARE(
        fixture.eval("document.getElementById('dir-all').getAttribute('aria-checked')").toString(),
        u"true"_qs);
}

// Every step of the play test runs twice, once with clicks and once with keys only.
void DirectoryViewTest::result_plays_at_the_sink_data() {
    QTest::addColumn<bool>("by_keys");
    QTest::newRow("clicks") << false;
    QTest::newRow("keys") << true;
}

// Opened, reached and played with clicks, or with the keyboard alone: the arrow from the list's
// tab to Keşfet, Tab into its search field, down to the first result and Enter.
void DirectoryViewTest::result_plays_at_the_sink() {
    QFETCH(bool, by_keys);
    // Fails the row early if the sink already carries sound, so any sound heard later can be put
    // down to this play.
    QVERIFY2(silent(wait_for_level(silent, 10000)), "the null sink is not silent to begin with");
    StreamServer stream;
    WorkDir dir;
    // A stations file of its own is written so the test can show that playing a result leaves it
    // untouched.
    dir.write(QStringLiteral("stations.json"), MY_STATIONS);
    DirectoryServer directory(Response::ok(three_stations(stream.url()), "application/json"));
    PlayerFixture fixture(page_dir(), PlayerFixture::unreachable_banner(), directory.endpoints());
    if (by_keys) {
        QVERIFY(fixture.wait_loaded());
        // Focus is placed on the list tab by script, so the arrow key starts from a known element.
        QVERIFY(fixture.eval("document.getElementById('tab-list').focus(); true").toBool());
        fixture.key(Qt::Key_Right);
        // The arrow alone both moves to the Keşfet tab and triggers its search.
        QVERIFY(fixture.wait_for("document.querySelectorAll('.dir-item').length === 3", 20000));
        QCOMPARE(fixture.eval("document.activeElement.id").toString(), u"tab-discover"_qs);
        fixture.key(Qt::Key_Tab);
        // The key and the script reach the page on channels of their own: wait for the focus.
        QVERIFY(fixture.wait_for("document.activeElement.id === 'dir-search'"));
        // Down moves from the search field to the first result's play button.
        fixture.key(Qt::Key_Down);
        QVERIFY(fixture.wait_for("document.activeElement.classList.contains('dir-play')"));
        QCOMPARE(fixture.eval("document.activeElement.dataset.pos").toString(), u"0"_qs);
        fixture.key(Qt::Key_Return);
    } else {
        QVERIFY(open_view(fixture, 3));
        QVERIFY(fixture.click(QStringLiteral(".dir-play[data-pos=\"0\"]")));
    }
    // The station display shows the result's name in upper case.
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(fixture.eval(dir_text("#station")).toString(), u"KRAL POP"_qs,
                                     10000);
    QVERIFY(fixture.wait_for("document.body.classList.contains('playing')"));
    QVERIFY(present(wait_present("a directory result")));
    // The player's first request to the stream server is for /tone.mp3.
    QCOMPARE(stream.requests().value(0), u"/tone.mp3"_qs);
    // Playing a result reports a click for that station's id to the directory.
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(directory.paths().contains("/json/url/" + KRAL_UUID), 10000);
    // At least two setTimeInfo calls into the page show that the time display keeps updating while
    // the result plays.
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(fixture.calls().of(u"setTimeInfo").size() >= 2, 10000);
    // A result is played without selecting any entry of the list.
    QCOMPARE(fixture.player().current_station_idx, -1);
    QCOMPARE(dir.read(QStringLiteral("stations.json")), MY_STATIONS); // played, not added

    // The S key stops playback, after which the sink must fall silent.
    fixture.key(Qt::Key_S);
    QVERIFY(silent(wait_silent("stopped")));
}

// Play after a pause plays what was paused, a Keşfet result as much as a station of the list:
// the result's paused stream resumes over its one connection, the list's station is never asked.
void DirectoryViewTest::play_after_pause_resumes_the_result() {
    StreamServer result_stream;
    StreamServer list_stream;
    WorkDir dir;
    // A one-station list on a second stream server, so any request for the list's station would be
    // visible.
    dir.write(QStringLiteral("stations.json"),
              QStringLiteral(R"([{"name": "Liste FM", "url": "%1"}])")
                  .arg(list_stream.url().toString())
                  .toUtf8());
    DirectoryServer directory(
        Response::ok(three_stations(result_stream.url()), "application/json"));
    PlayerFixture fixture(page_dir(), PlayerFixture::unreachable_banner(), directory.endpoints());
    QVERIFY(open_view(fixture, 3));
    QVERIFY(fixture.click(QStringLiteral(".dir-play[data-pos=\"0\"]")));
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(result_stream.requests().size(), qsizetype(1), 20000);
    // Exactly one click report for the first play, which the resumed play below must raise to two.
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(directory.paths().count("/json/url/" + KRAL_UUID) == 1, 10000);

    QVERIFY(fixture.click(QStringLiteral("#pause")));
    QVERIFY(fixture.wait_for("!document.body.classList.contains('playing')"));
    QVERIFY(fixture.click(QStringLiteral("#play")));
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(fixture.eval(dir_text("#station")).toString(), u"KRAL POP"_qs,
                                     10000);
    // Still one request and one open connection, so play resumed the paused stream rather than
    // opening it again.
    QCOMPARE(result_stream.requests().size(), qsizetype(1));
    QCOMPARE(result_stream.open_connections(), 1);
    // The play is a play of the result: the directory hears of it again.
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(directory.paths().count("/json/url/" + KRAL_UUID) == 2, 10000);
    // The list's station was never requested.
    QCOMPARE(list_stream.requests(), QStringList());
    QCOMPARE(fixture.player().current_station_idx, -1);

    // Next still steps through the list.
    QVERIFY(fixture.click(QStringLiteral("#next")));
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(list_stream.requests().size(), qsizetype(1), 20000);
    QCOMPARE(result_stream.requests().size(), qsizetype(1));
    QCOMPARE(fixture.player().current_station_idx, 0);
    QVERIFY(fixture.click(QStringLiteral("#stop")));
}

// A full page of results offers more; the next page comes after it, numbered on.
void DirectoryViewTest::more_results_follow() {
    WorkDir dir;
    // A page of exactly this size is what makes the view offer more results.
    const int full = int(nuvelta::DIRECTORY_PAGE_SIZE);
    QList<QByteArray> page;
    // Numbered ids and names keep every station of the page distinct.
    for (int i = 0; i < full; ++i)
        page.append(station_json(QByteArray::number(i), "Radyo " + QByteArray::number(i),
                                 "http://127.0.0.1:9/" + QByteArray::number(i), "pop"));
    // The server gives the same page again for the second request, so the item count doubles.
    DirectoryServer directory(Response::ok(answer_of(page), "application/json"));
    PlayerFixture fixture(page_dir(), PlayerFixture::unreachable_banner(), directory.endpoints());
    QVERIFY(open_view(fixture, full));
    QVERIFY(fixture.eval("!document.getElementById('dir-more').hidden").toBool());
    QVERIFY(fixture.click(QStringLiteral("#dir-more")));
    QVERIFY(fixture.wait_for(
        QStringLiteral("document.querySelectorAll('.dir-item').length === %1").arg(2 * full),
        20000));
    // The second request starts at an offset equal to the first page's size.
    QCOMPARE(QUrlQuery(directory.server.requests().last().url()).queryItemValue("offset"),
             QString::number(full));
    // Positions run on across pages: with a page of N, the last of the 2N play buttons carries pos
    // 2N-1.
    QCOMPARE(fixture
                 .eval(QStringLiteral("document.querySelectorAll('.dir-play')[%1].dataset.pos")
                           .arg(2 * full - 1))
                 .toString(),
             QString::number(2 * full - 1));
}

void DirectoryViewTest::bad_arguments_are_ignored_data() {
    QTest::addColumn<QStringList>("commands"); // host and argument, in pairs
    QTest::addColumn<int>("searches");
    // Each of these scopes is refused before any request is sent, so no search reaches the server.
    QTest::newRow("unknown scope") << QStringList{"dir_search", "de/rock"} << 0;
    QTest::newRow("no scope") << QStringList{"dir_search", ""} << 0;
    QTest::newRow("an address as a scope")
        << QStringList{"dir_search", "https://elsewhere.example/x"} << 0;
    // With no results held yet, play, add and more all have nothing to act on.
    QTest::newRow("before any search")
        << QStringList{"dir_play", "0", "dir_add", "0", "dir_more", ""} << 0;
    // Only the first search goes out. With three results, the positions 3, -1, "x", "1e2" and an
    // address are either outside 0 to 2 or not a plain integer, so none of them plays, adds or
    // reports a click.
    QTest::newRow("positions past the results")
        << QStringList{"dir_search", "tr/", "dir_play", "3",
                       "dir_add",    "-1",  "dir_play", "x",
                       "dir_add",    "1e2", "dir_play", "http://elsewhere.example/"}
        << 1;
    // Three results are fewer than a full page, so asking for more sends nothing.
    QTest::newRow("no more after a short page")
        << QStringList{"dir_search", "tr/", "dir_more", ""} << 1;
}

void DirectoryViewTest::bad_arguments_are_ignored() {
    QFETCH(QStringList, commands);
    QFETCH(int, searches);
    WorkDir dir;
    dir.write(QStringLiteral("stations.json"), MY_STATIONS);
    DirectoryServer directory(
        Response::ok(three_stations(QUrl("http://127.0.0.1:9/s")), "application/json"));
    PlayerFixture fixture(page_dir(), PlayerFixture::unreachable_banner(), directory.endpoints());
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& player = fixture.player();
    // Commands are read two at a time, so a trailing element with no partner is skipped.
    for (qsizetype i = 0; i + 1 < commands.size(); i += 2) {
        player.handle_web_command(commands[i], commands[i + 1]);
        // In rows that expect a search, the loop waits until the three results are held, so the
        // commands after it meet a filled result list.
        if (commands[i] == u"dir_search" && searches > 0)
            NUVELTA_TRY_COMPARE_WITH_TIMEOUT(player.directory->results().size(), std::size_t(3),
                                             10000);
    }
    // Gives stray requests time to arrive before anything is counted.
    spin(300);
    QCOMPARE(directory.searches(), searches);
    // The request total equals the search count, so no click report was sent.
    QCOMPARE(directory.server.requests().size(), searches); // no click reported either
    QCOMPARE(player.current_station_idx, -1);
    // An empty setStationInfo record shows that nothing was played.
    QCOMPARE(fixture.calls().of(u"setStationInfo"), QStringList());
    if (searches == 0)
        QCOMPARE(fixture.calls().of(u"setDirectoryResults"), QStringList());
    // The stations file is byte for byte as written.
    QCOMPARE(dir.read(QStringLiteral("stations.json")), MY_STATIONS);
}

void DirectoryViewTest::add_saves_the_record_data() {
    QTest::addColumn<QByteArray>("stations");
    QTest::addColumn<bool>("by_key");      // the context-menu key, else the button
    QTest::addColumn<QByteArray>("saved"); // empty: left as it was
    QTest::addColumn<QString>("notice");

    // The existing record is kept as it was, and the result follows it with favorite false plus
    // its directory id, homepage, icon and country code.
    const QByteArray added = R"([)"
                             "\n"
                             R"(    {)"
                             "\n"
                             R"(        "name": "Benim Radyom",)"
                             "\n"
                             R"(        "url": "http://mine.example/stream",)"
                             "\n"
                             R"(        "genre": "Genel",)"
                             "\n"
                             R"(        "favorite": true)"
                             "\n"
                             R"(    },)"
                             "\n"
                             R"(    {)"
                             "\n"
                             R"(        "name": "Kral Pop",)"
                             "\n"
                             R"(        "url": "http://127.0.0.1:9/s",)"
                             "\n"
                             R"(        "genre": "Pop",)"
                             "\n"
                             R"(        "favorite": false,)"
                             "\n"
                             R"(        "stationuuid": "9617a958-0601-11e8-ae97-52543be04c81",)"
                             "\n"
                             R"(        "homepage": "https://radyo.example/",)"
                             "\n"
                             R"(        "favicon": "https://radyo.example/icon.png",)"
                             "\n"
                             R"(        "countrycode": "TR")"
                             "\n"
                             R"(    })"
                             "\n"
                             R"(])";
    QTest::newRow("button") << MY_STATIONS << false << added << u"Listenize eklendi"_qs;
    QTest::newRow("context-menu key") << MY_STATIONS << true << added << u"Listenize eklendi"_qs;
    // The existing entry has the result's directory id but a different address, and it still
    // counts as already present, so the file stays as written.
    QTest::newRow("same directory id")
        << QByteArray(R"([{"name": "Kral", "url": "http://kral.example/", "stationuuid": ")" +
                      KRAL_UUID + R"("}])")
        << false << QByteArray() << u"Bu radyo zaten listenizde"_qs;
    // This entry has no directory id, and matching the result's address alone is enough to refuse
    // the add.
    QTest::newRow("same address")
        << QByteArray(R"([{"name": "Benim Kral", "url": "http://127.0.0.1:9/s", "genre": "Pop"}])")
        << true << QByteArray() << u"Bu radyo zaten listenizde"_qs;
}

void DirectoryViewTest::add_saves_the_record() {
    QFETCH(QByteArray, stations);
    QFETCH(bool, by_key);
    QFETCH(QByteArray, saved);
    QFETCH(QString, notice);

    WorkDir dir;
    dir.write(QStringLiteral("stations.json"), stations);
    DirectoryServer directory(
        Response::ok(three_stations(QUrl("http://127.0.0.1:9/s")), "application/json"));
    PlayerFixture fixture(page_dir(), PlayerFixture::unreachable_banner(), directory.endpoints());
    QVERIFY(open_view(fixture, 3));
    // The row count before the add, so the list can be checked for exactly one new row afterwards.
    const int rows = fixture.eval("document.querySelectorAll('#list .row').length").toInt();

    if (by_key) {
        // The Menu key acts on the focused result's play button and adds that result.
        QVERIFY(fixture.eval("document.querySelector('.dir-play').focus(); true").toBool());
        fixture.key(Qt::Key_Menu);
    } else {
        QVERIFY(fixture.click(QStringLiteral(".dir-add[data-pos=\"0\"]")));
    }
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(fixture.eval(dir_text("#dir-notice")).toString(), notice,
                                     10000);
    // An empty expected value means the file must keep the bytes it started with.
    QCOMPARE(dir.read(QStringLiteral("stations.json")), saved.isEmpty() ? stations : saved);
    // No backup file is left behind after a save.
    QCOMPARE(dir.exists(QStringLiteral("stations.json.bak")), false);

    QVERIFY(fixture.click(QStringLiteral("#tab-list")));
    QVERIFY(fixture.wait_for("!document.getElementById('list-view').hidden"));
    // Going back to the list shows one more row after a save and the same count after a refusal.
    QCOMPARE(fixture.eval("document.querySelectorAll('#list .row').length").toInt(),
             rows + (saved.isEmpty() ? 0 : 1));
    if (!saved.isEmpty())
        QVERIFY(fixture.wait_for("[...document.querySelectorAll('#list .row .name')]"
                                 ".some((e) => e.textContent === 'Kral Pop')"));
}

void DirectoryViewTest::failure_ends_in_message_data() {
    QTest::addColumn<Response>("response");
    QTest::addColumn<bool>("listening");
    // The delay far outlasts the 1500 ms timeout used below, so this row ends in a timeout.
    Response slow = Response::ok("[]", "application/json");
    slow.delay_ms = 60000;
    QTest::newRow("500") << Response::status_only(500) << true;
    QTest::newRow("slow answer") << slow << true;
    // The body is not JSON, even though it is declared as JSON.
    QTest::newRow("garbage") << Response::ok("<html>Bakımdayız</html>\x01\xff", "application/json")
                             << true;
    // The fragment is repeated many times and never closes the array, so the body is both
    // oversized and malformed.
    QTest::newRow("too large") << [] {
        Response large =
            Response::ok("[{\"name\":\"x\",\"url\":\"http://a.example/\"},", "application/json");
        large.repeat = 200000; // 8 MB
        return large;
    }() << true;
    // A default Response, used together with a port that refuses connections, so no server is ever
    // reached.
    QTest::newRow("no server") << Response() << false;
}

void DirectoryViewTest::failure_ends_in_message() {
    QFETCH(Response, response);
    QFETCH(bool, listening);

    WorkDir dir;
    DirectoryServer directory(response);
    DirectoryEndpoints endpoints = directory.endpoints(1500);
    if (!listening)
        endpoints.servers.first().setPort(LoopbackServer::refusing_port());
    PlayerFixture fixture(page_dir(), PlayerFixture::unreachable_banner(), endpoints);
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.click(QStringLiteral("#tab-discover")));
    QVERIFY(fixture.wait_for("document.getElementById('dir-message').textContent"
                             ".startsWith('Dizine ulaşılamadı')",
                             20000));
    // The retry control is shown alongside the message, and no items are shown.
    QVERIFY(fixture.eval("!document.getElementById('dir-retry').hidden").toBool());
    QCOMPARE(fixture.eval("document.querySelectorAll('.dir-item').length").toInt(), 0);
    // A refused connection never reaches the server, so nothing is counted in that row.
    QCOMPARE(directory.searches(), listening ? 1 : 0);
    if (QTest::currentDataTag() == QLatin1String("no server"))
        screenshot(QStringLiteral("directory_unreachable"), fixture.player().size());

    // The rest of the player goes on as before.
    fixture.calls().clear();
    fixture.key(Qt::Key_M);
    // The M key leads to exactly one updateVolumeUI call, with 0.
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(fixture.calls().of(u"updateVolumeUI"),
                                     QStringList{u"updateVolumeUI(0);"_qs}, 10000);

    // And the directory is asked again, with the same end.
    const auto unreachable_calls = [&fixture] {
        // Counts setDirectoryResults calls that mention unreachable. After the clear above, a
        // count of 1 means the retry failed too.
        return fixture.calls().of(u"setDirectoryResults").filter(u"unreachable"_qs).size();
    };
    QVERIFY(fixture.click(QStringLiteral("#dir-retry")));
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(unreachable_calls(), 1, 20000);
    // A listening server has now seen two searches.
    QCOMPARE(directory.searches(), listening ? 2 : 0);
    QVERIFY(fixture
                .eval("document.getElementById('dir-message').textContent"
                      ".startsWith('Dizine ulaşılamadı')")
                .toBool());
}

void DirectoryViewTest::markup_in_a_name_is_text() {
    WorkDir dir;
    // In the raw string, \" is a JSON escape, so the decoded name holds plain quotes, as the
    // expected text below shows.
    const QByteArray name = R"(<img src=x onerror=\"location.href='py://dir_add/0'\"><b>Kalın</b>)";
    DirectoryServer directory(Response::ok(
        answer_of({station_json(KRAL_UUID, name, "http://127.0.0.1:9/s", "<i>pop</i>")}),
        "application/json"));
    PlayerFixture fixture(page_dir(), PlayerFixture::unreachable_banner(), directory.endpoints());
    QVERIFY(open_view(fixture, 1));
    QCOMPARE(fixture.eval(dir_text(".dir-name")).toString(),
             uR"(<img src=x onerror="location.href='py://dir_add/0'"><b>Kalın</b>)"_qs);
    QCOMPARE(fixture.eval(dir_text(".dir-tags")).toString(), u"<i>pop</i>"_qs);
    // No img, b or i element exists under #discover, so the name and tags were inserted as text.
    QCOMPARE(fixture
                 .eval("document.querySelectorAll('#discover img, #discover b, #discover i')"
                       ".length")
                 .toInt(),
             0);
    // Gives any handler in the markup time to fire before the file is checked.
    spin(500);
    // No stations file was written at all, so no add took place.
    QVERIFY(!dir.exists(QStringLiteral("stations.json")));
}

NUVELTA_TEST_MAIN(DirectoryViewTest)
#include "tst_directory_view.moc"
