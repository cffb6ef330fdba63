// "Son çalınanlar" in the real page: titles from a real icecast2 mount, the file across a
// restart and when damaged, copy to the X clipboard, a search handed to the desktop's opener.
#include "bridge/page_functions.h"
#include "bridge/script_string.h"
#include "companion/companion.h"
#include "companion/history_file.h"
#include "companion/recently_heard.h"
#include "support/harness.h"
#include "support/icecast.h"
#include "support/modal_driver.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <tuple>

using namespace nuvelta::test;
using Entries = QList<std::tuple<QString, QString, QDateTime>>; // title, station, began

namespace {

// The page call recorded once the stream state turns to connected; the restart test waits for it
// in calls().added so that the titles it sets next go to a stream the player is already playing.
const QString PLAYING = QStringLiteral("setStreamState(\"Bağlı\");");

// Builds a history file in the shape the player reads: a JSON array with one object per tuple,
// holding title, station and began. The time is turned to UTC and written in ISO form, so {"T",
// "R", t} becomes [{"began": "…Z", "station": "R", "title": "T"}]. Tests use it to seed
// history.json with entries of a chosen age before a player starts.
QByteArray history_bytes(const Entries& entries) {
    QJsonArray list;
    for (const auto& [title, station, began] : entries)
        list.append(QJsonObject{{"title", title},
                                {"station", station},
                                {"began", began.toUTC().toString(Qt::ISODate)}});
    return QJsonDocument(list).toJson();
}

// The rows as the page shows them: title, then the line under it.
QStringList rows_of(PlayerFixture& fixture) {
    // Each row gives two strings, so n rows give 2n entries: even indices are titles and odd ones
    // the meta line. That is why tests compare sizes with 2 * n and read titles at value(0) and
    // value(2).
    return fixture
        .eval("Array.from(document.querySelectorAll('#history-list .history-item')).flatMap("
              "(i) => [i.querySelector('.history-title').textContent, "
              "i.querySelector('.history-meta').textContent])")
        .toStringList();
}

// Both the click and the wait must succeed: the panel must be unhidden and its tab marked
// selected. Callers wrap the result in QVERIFY, and some call it again after leaving the tab to
// bring the panel back.
bool open_history(PlayerFixture& fixture) {
    return fixture.click(QStringLiteral("#tab-history")) &&
           fixture.wait_for("!document.getElementById('history').hidden && "
                            "document.getElementById('tab-history').getAttribute('aria-selected')"
                            " === 'true'");
}

// The meta line shows the start time in the local zone, so expected rows convert the stored UTC
// time the same way; 19:05 UTC on a machine at UTC+3 gives "22:05".
QString local_time(const QDateTime& began) {
    return began.toLocalTime().toString(QStringLiteral("HH:mm"));
}

// nth-child counts from 1, so row 1 is the newest entry. For example, (2, "history-find") gives
// "#history-list .history-item:nth-child(2) .history-find".
QString button_of(int row, const char* kind) {
    return QStringLiteral("#history-list .history-item:nth-child(%1) .%2").arg(row).arg(kind);
}

// What the X clipboard holds, read by another client of the display, as a paste would.
QString clipboard_text() {
    // xclip runs as a separate X client. Reading through it shows that the selection is actually
    // served to other programs, not only held inside this process's clipboard object.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
    // If xclip cannot start, a marker that no title equals is returned, so the retrying comparison
    // fails with a readable value.
    if (!xclip.waitForStarted(5000))
        return QStringLiteral("<xclip did not start>");
    // This process owns the selection and must answer while xclip asks.
    (void)wait_until([&] { return xclip.state() == QProcess::NotRunning; }, 10000);
    // The wait's result is ignored: on a timeout, whatever xclip has printed so far is returned,
    // and the retrying comparison then rejects it.
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// Sends one key click per character to the view's focus proxy, the widget that takes keyboard
// input for a web engine view.
void type_text(PlayerFixture& fixture, const QString& text) {
    for (const QChar c : text) {
        // ASCII letters and digits use their uppercase code as the Qt key, since Qt::Key_A equals
        // 'A'; every other character passes its own code. For example, 'i' gives key 0x49 (Key_I)
        // with text "i", and ' ' gives 0x20 (Key_Space).
        const auto key = Qt::Key(c.isLetterOrNumber() && c.unicode() < 0x80 ? c.toUpper().unicode()
                                                                            : c.unicode());
        // The text argument keeps the character as typed, which is what the page's input field
        // receives, while the key code only names the key.
        QTest::sendKeyEvent(QTest::Click, fixture.view().focusProxy(), key, QString(c),
                            Qt::NoModifier);
    }
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies the rows for the slot
// of the same name, and initTestCase runs once before the rest.
class HistoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void titles_on_the_air_are_kept_across_a_restart();
    void copy_reaches_the_clipboard_data();
    void copy_reaches_the_clipboard();
    void search_opens_the_browser_data();
    void search_opens_the_browser();
    void filter_folds_turkish_letters();
    void full_list_reaches_its_oldest_entry();
    void clear_empties_the_list_and_the_file();
    void damaged_file_is_set_aside_data();
    void damaged_file_is_set_aside();

private:
    // The desktop's opener, as Qt finds it on the PATH: it writes down each address it is given.
    QTemporaryDir opener;
    // Returns the addresses the fake opener has written down so far, oldest first.
    [[nodiscard]] QStringList opened() const;
};

// Must run before any player starts, because the search test depends on the fake opener being
// found on the PATH first.
void HistoryTest::initTestCase() {
    QVERIFY(opener.isValid());
    QFile script(opener.filePath(QStringLiteral("xdg-open")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script appends its first argument as one line to a file named "opened" beside itself;
    // "$(dirname "$0")" keeps that file in the temporary directory whatever the working directory
    // is.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Prepending the directory makes this xdg-open shadow the system one for this process and any
    // child it starts.
    qputenv("PATH", opener.path().toLocal8Bit() + ':' + qgetenv("PATH"));
}

QStringList HistoryTest::opened() const {
    QFile file(opener.filePath(QStringLiteral("opened")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // With no file yet, no address has been opened and the list is empty. SkipEmptyParts drops the
    // empty piece after the final newline.
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Titles set through icecast2's admin interface, as a station's playout does, are listed
// newest first with the station and the time they began; the same title on a new play is a
// new airing. The file written at the end reads back the same in a new player.
void HistoryTest::titles_on_the_air_are_kept_across_a_restart() {
    // start returns an empty string on success and an explanation otherwise, which QVERIFY2
    // prints.
    Icecast icecast;
    const QString failure = icecast.start("mp3");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    WorkDir dir;
    // A single station, so the list check below expects exactly one row.
    write_stations(dir, {{u"Icecast Radyo"_qs, icecast.mount()}});
    // Declared outside the block so these values outlive the first player, whose closing writes
    // the file.
    QByteArray written;
    QStringList rows;
    {
        PlayerFixture fixture;
        QVERIFY(fixture.wait_loaded());
        QVERIFY(open_history(fixture));
        // Before anything has played, the panel shows its empty-history message.
        QVERIFY(fixture.wait_for("document.getElementById('history-message').textContent"
                                 ".startsWith('Henüz şarkı yok')"));
        QVERIFY(fixture.click(QStringLiteral("#tab-list")));
        QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
        QVERIFY(fixture.click(QStringLiteral(".row")));
        (void)wait_until([&] { return fixture.calls().added.contains(PLAYING); }, 60000);
        // The wait above ignores its result, so on failure this check prints both the page calls
        // seen and the server log.
        QVERIFY2(fixture.calls().added.contains(PLAYING),
                 qPrintable(fixture.calls().added.join(u' ') + u'\n' + icecast.log()));

        // A reference to the live container, so later reads see entries added after this line.
        const auto& entries = fixture.player().companion->history->history().entries();
        // Widening the window by one second on each side lets an entry stamped within the same
        // second still fall inside.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        // The titles are percent-encoded as set_title sends them in the admin request. %26 keeps
        // the ampersand inside the title instead of splitting the query.
        for (const QByteArray& song : {QByteArray("Birinci%20%C5%9Eark%C4%B1"),
                                       QByteArray("%C4%B0kinci%20%C5%9Eark%C4%B1%20%26%20Co")}) {
            const QString set = icecast.set_title(song);
            QVERIFY2(set.isEmpty(), qPrintable(set));
            // Decoded the same way so the title can be compared with the newest entry.
            const QString title = QString::fromUtf8(QByteArray::fromPercentEncoding(song));
            // Newest first: each title set must reach the front of the list. The wait allows up to
            // 60 s.
            NUVELTA_TRY_VERIFY_WITH_TIMEOUT(!entries.empty() && entries.front().title == title,
                                            60000);
        }
        QVERIFY(entries.size() >= 2);
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
        // Only the two titles set here are checked for time and station.
        for (std::size_t i = 0; i < 2; ++i) {
            QVERIFY(entries[i].began >= before && entries[i].began <= after);
            QCOMPARE(entries[i].station, u"Icecast Radyo"_qs);
        }
        QVERIFY(open_history(fixture));
        // The expected first two rows, newest first, each with the meta line "station · HH:mm" in
        // local time.
        const QStringList expected = {
            u"İkinci Şarkı & Co"_qs, u"Icecast Radyo · "_qs + local_time(entries[0].began),
            u"Birinci Şarkı"_qs, u"Icecast Radyo · "_qs + local_time(entries[1].began)};
        // mid(0, 4) compares only the first two rows' four strings.
        NUVELTA_TRY_COMPARE(rows_of(fixture).mid(0, 4), expected);

        // A pause and a play: the title still on the air is the same airing, not a new entry.
        const std::size_t before_replay = entries.size();
        QVERIFY(fixture.click(QStringLiteral("#tab-list")));
        // The pause must empty the core's title first; otherwise the title seen after play could
        // not show that it was named again.
        QVERIFY(fixture.click(QStringLiteral("#pause")));
        QVERIFY(fixture.wait_for("!document.body.classList.contains('playing')"));
        NUVELTA_TRY_VERIFY(fixture.player().playback().state().title.isEmpty());
        QVERIFY(fixture.click(QStringLiteral("#play")));
        // The core names the title again as the stream does; the list has it already.
        NUVELTA_TRY_COMPARE_WITH_TIMEOUT(fixture.player().playback().state().title,
                                         u"İkinci Şarkı & Co"_qs, 60000);
        // An unchanged count, with the same title still first, shows the repeated name was merged
        // into the current airing.
        QCOMPARE(entries.size(), before_replay);
        QCOMPARE(entries[0].title, u"İkinci Şarkı & Co"_qs);
        QVERIFY(open_history(fixture));
        // Two strings per row, so the page lists every entry the core holds.
        NUVELTA_TRY_COMPARE(rows_of(fixture).size(), qsizetype(2 * entries.size()));
        // Saved so the second player's rows can be compared against them, times included.
        rows = rows_of(fixture);
        screenshot(QStringLiteral("history"), fixture.player().size());
    }
    // Written as the player closed.
    written = dir.read(QStringLiteral("history.json"));
    // An empty file here would mean nothing was written when the player closed.
    QVERIFY(!written.isEmpty());
    {
        PlayerFixture fixture;
        QVERIFY(fixture.wait_loaded());
        QVERIFY(open_history(fixture));
        // A new player reading only the file must show exactly the same rows.
        NUVELTA_TRY_COMPARE(rows_of(fixture), rows);
    }
    // Nothing new was heard: the file is as it was.
    QCOMPARE(dir.read(QStringLiteral("history.json")), written);
}

// by_keys picks the keyboard route; the titles mix non-ASCII letters, an emoji, markup and quotes.
void HistoryTest::copy_reaches_the_clipboard_data() {
    QTest::addColumn<bool>("by_keys");
    QTest::addColumn<QString>("title");
    QTest::newRow("click") << false << u"Barış Manço — Gülpembe 🎵"_qs;
    QTest::newRow("click, markup") << false << u"<img src=x onerror=alert(1)> & \"quotes\""_qs;
    QTest::newRow("keys") << true << u"İstanbul'u Dinliyorum"_qs;
}

// The newest row's Kopyala, with the mouse, or from the list's tab with the keyboard alone:
// the arrow to the history tab (the last, reached leftwards), Tab into its search field, down
// to the first row and Enter.
void HistoryTest::copy_reaches_the_clipboard() {
    QFETCH(bool, by_keys);
    QFETCH(QString, title);
    WorkDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The chosen title is ten minutes newer than the other entry, so it is row 1, the row that
    // gets copied.
    dir.write(QStringLiteral("history.json"),
              history_bytes({{title, u"Radyo Bir"_qs, now},
                             {u"Eski"_qs, u"Radyo İki"_qs, now.addSecs(-600)}}));
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    if (by_keys) {
        // Focus is set by script so that the Left arrow starts from the list's tab.
        QVERIFY(fixture.eval("document.getElementById('tab-list').focus(); true").toBool());
        fixture.key(Qt::Key_Left);
        QVERIFY(fixture.wait_for("document.activeElement.id === 'tab-history' && "
                                 "!document.getElementById('history').hidden"));
        fixture.key(Qt::Key_Tab);
        QVERIFY(fixture.wait_for("document.activeElement.id === 'history-search'"));
        // Down from the search field lands on the first row's copy button.
        fixture.key(Qt::Key_Down);
        QVERIFY(fixture.wait_for("document.activeElement.classList.contains('history-copy')"));
        fixture.key(Qt::Key_Return);
    } else {
        QVERIFY(open_history(fixture));
        QVERIFY(fixture.wait_for("document.querySelectorAll('.history-item').length === 2"));
        QVERIFY(fixture.click(button_of(1, "history-copy")));
    }
    // Each retry starts a new xclip, for up to 10 s in all.
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(clipboard_text(), title, 10000);
    // The newest title is shown verbatim.
    QCOMPARE(rows_of(fixture).value(0), title);
    QCOMPARE(fixture.eval("document.querySelectorAll('#history img').length").toInt(), 0);
}

// engine is the option index in the page's engine list. address is what the opener must receive:
// the engine's search URL with the title percent-encoded, spaces as %20.
void HistoryTest::search_opens_the_browser_data() {
    QTest::addColumn<int>("engine"); // its place in the page's list
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("address");
    // Expected addresses are given literally here, not built by the code under test.
    QTest::newRow("duckduckgo")
        << 0 << u"Sezen Aksu - Gülümse"_qs
        << u"https://duckduckgo.com/?q=Sezen%20Aksu%20-%20G%C3%BCl%C3%BCmse"_qs;
    QTest::newRow("google")
        << 1 << u"AC/DC & Co: #1 + 2?"_qs
        << u"https://www.google.com/search?q=AC%2FDC%20%26%20Co%3A%20%231%20%2B%202%3F"_qs;
    QTest::newRow("youtube")
        << 2 << u"Şebnem Ferah 'Sigara'"_qs
        << u"https://www.youtube.com/results?search_query=%C5%9Eebnem%20Ferah%20%27Sigara%27"_qs;
}

// The second row's Ara, the engine chosen with the keyboard in the page's list of engines:
// the desktop's opener is handed the engine's https address with that entry's title.
void HistoryTest::search_opens_the_browser() {
    // The title under test is placed second, behind a newer "Yeni", so the button must use its own
    // row's title, not the first row's.
    QFETCH(int, engine);
    QFETCH(QString, title);
    QFETCH(QString, address);
    WorkDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    dir.write(
        QStringLiteral("history.json"),
        history_bytes({{u"Yeni"_qs, u"Radyo"_qs, now}, {title, u"Radyo"_qs, now.addSecs(-300)}}));
    // The "opened" file persists across data rows, so only lines added after this count count.
    const QStringList earlier = opened();
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(open_history(fixture));
    QVERIFY(fixture.wait_for("document.querySelectorAll('.history-item').length === 2"));
    QVERIFY(fixture.eval("document.getElementById('history-engine').focus(); true").toBool());
    // Down moves one option at a time; engine 0 leaves the first option selected.
    for (int i = 0; i < engine; ++i)
        fixture.key(Qt::Key_Down);
    // Waiting for the select's index makes sure the choice has reached the page before the click.
    QVERIFY(fixture.wait_for(
        QStringLiteral("document.getElementById('history-engine').selectedIndex === %1")
            .arg(engine)));
    QVERIFY(fixture.click(button_of(2, "history-find")));
    // Exactly one new address must arrive, within 10 s.
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(opened().mid(earlier.size()), QStringList{address}, 10000);
}

void HistoryTest::filter_folds_turkish_letters() {
    WorkDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    dir.write(QStringLiteral("history.json"),
              history_bytes({{u"İSTANBUL GECELERİ"_qs, u"Radyo Bir"_qs, now},
                             {u"Ankara'nın Taşına Bak"_qs, u"Türkü FM"_qs, now.addSecs(-60)},
                             {u"Istanbul Blues"_qs, u"Caz Radyo"_qs, now.addSecs(-120)}}));
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(open_history(fixture));
    QVERIFY(fixture.click(QStringLiteral("#history-search")));
    type_text(fixture, QStringLiteral("istanbul"));
    // Four strings are two rows. Their order stays newest first: "İSTANBUL GECELERİ" then
    // "Istanbul Blues".
    NUVELTA_TRY_COMPARE(rows_of(fixture).size(), qsizetype(4));
    QCOMPARE(rows_of(fixture).value(0), u"İSTANBUL GECELERİ"_qs);
    QCOMPARE(rows_of(fixture).value(2), u"Istanbul Blues"_qs);
    // Escape in the search field clears it, and all three rows (six strings) come back.
    fixture.key(Qt::Key_Escape);
    NUVELTA_TRY_COMPARE(rows_of(fixture).size(), qsizetype(6));
    // The station's name is searched too, its letters folded as the title's.
    type_text(fixture, QStringLiteral("turku"));
    // "turku" matches the station "Türkü FM", so ü folds to u in station names too.
    NUVELTA_TRY_COMPARE(rows_of(fixture).value(0), u"Ankara'nın Taşına Bak"_qs);
    QCOMPARE(rows_of(fixture).size(), qsizetype(2));
    screenshot(QStringLiteral("history-filter"), fixture.player().size());
    // The query becomes "turku caz", which no row matches, so the empty-filter message appears.
    type_text(fixture, QStringLiteral(" caz"));
    QVERIFY(fixture.wait_for("document.getElementById('history-message').textContent"
                             ".startsWith('Eşleşen şarkı yok')"));
}

// Rows are drawn a few screens at a time; the keys still reach the oldest of a full list.
void HistoryTest::full_list_reaches_its_oldest_entry() {
    WorkDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // HISTORY_LIMIT + 20 entries, each a minute older than the one before; index 0 is the newest.
    Entries entries;
    for (int i = 0; i < int(nuvelta::HISTORY_LIMIT) + 20; ++i)
        entries.append({u"Şarkı %1"_qs.arg(i), u"Radyo"_qs, now.addSecs(-60 * i)});
    // The file holds 20 more entries than the limit, so loading must drop the oldest ones.
    dir.write(QStringLiteral("history.json"), history_bytes(entries));
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(open_history(fixture));
    QVERIFY(fixture.wait_for("document.querySelectorAll('.history-item').length > 0"));
    // End moves from the first row's search button to the same button on the last row, even though
    // rows are drawn only a few screens at a time.
    QVERIFY(fixture.eval("document.querySelector('.history-find').focus(); true").toBool());
    fixture.key(Qt::Key_End);
    // The oldest entry kept is index HISTORY_LIMIT - 1; indices from HISTORY_LIMIT upward must be
    // gone.
    const QString oldest = u"Şarkı %1"_qs.arg(nuvelta::HISTORY_LIMIT - 1);
    QVERIFY(fixture.wait_for(
        QStringLiteral("document.activeElement.classList.contains('history-find') && "
                       "document.activeElement.closest('.history-item')"
                       ".querySelector('.history-title').textContent === %1")
            .arg(nuvelta::script_string(oldest))));
    // After End has reached the last row, all HISTORY_LIMIT rows are in the page.
    QCOMPARE(fixture.eval("document.querySelectorAll('.history-item').length").toInt(),
             int(nuvelta::HISTORY_LIMIT));
    // Home goes back to the newest row, "Şarkı 0".
    fixture.key(Qt::Key_Home);
    QVERIFY(fixture.wait_for("document.activeElement.closest('.history-item')"
                             ".querySelector('.history-title').textContent === 'Şarkı 0'"));
}

void HistoryTest::clear_empties_the_list_and_the_file() {
    WorkDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Two entries with the same time; both must survive the first, declined confirmation.
    dir.write(QStringLiteral("history.json"),
              history_bytes({{u"Bir"_qs, u"Radyo"_qs, now}, {u"İki"_qs, u"Radyo"_qs, now}}));
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(open_history(fixture));
    QVERIFY(fixture.wait_for("document.querySelectorAll('.history-item').length === 2"));
    QVERIFY(fixture.click(QStringLiteral("#history-clear")));
    // Clearing asks first; nothing is removed until the confirmation is answered.
    QVERIFY(fixture.wait_for("!document.getElementById('history-confirm').hidden"));
    // Vazgeç keeps it all.
    QVERIFY(fixture.click(QStringLiteral("#history-clear-no")));
    QVERIFY(fixture.wait_for("document.getElementById('history-confirm').hidden"));
    // Declining leaves the core's two entries in place.
    QCOMPARE(fixture.player().companion->history->history().entries().size(), std::size_t(2));
    QVERIFY(fixture.click(QStringLiteral("#history-clear")));
    QVERIFY(fixture.wait_for("!document.getElementById('history-confirm').hidden"));
    QVERIFY(fixture.click(QStringLiteral("#history-clear-yes")));
    // After confirming, the page has no rows, a disabled clear button and the empty-history
    // message.
    QVERIFY(fixture.wait_for("document.querySelectorAll('.history-item').length === 0 && "
                             "document.getElementById('history-clear').disabled && "
                             "document.getElementById('history-message').textContent"
                             ".startsWith('Henüz şarkı yok')"));
    // The core list is empty at once, and the file must read exactly "[]" within 20 s.
    QVERIFY(fixture.player().companion->history->history().entries().empty());
    // Written soon after, not only at the end.
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(dir.read(QStringLiteral("history.json")), QByteArray("[]"),
                                     20000);
}

// Each row is a history file the player must refuse: truncated JSON, an object instead of an
// array, an entry without its began time, bytes that are not valid UTF-8, and an array one space
// above HISTORY_FILE_LIMIT in length plus its brackets.
void HistoryTest::damaged_file_is_set_aside_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not JSON") << QByteArray("[{\"title\": \"Yarım kal");
    QTest::newRow("another shape") << QByteArray(R"({"title": "A", "station": "R"})");
    QTest::newRow("an entry without its time") << QByteArray(R"([{"title": "A", "station": "R"}])");
    // The title bytes are deliberately invalid UTF-8; the rest of the entry is well formed.
    QTest::newRow("bad UTF-8") << QByteArray(
        "[{\"title\": \"\xFE\xFF\", \"station\": \"R\", \"began\": "
        "\"2026-12-17T19:50:03Z\"}]");
    // Valid JSON, but larger than the program ever writes.
    QTest::newRow("too large") << "[" + QByteArray(nuvelta::HISTORY_FILE_LIMIT, ' ') + "]";
}

// The player starts with an empty list.
void HistoryTest::damaged_file_is_set_aside() {
    QFETCH(QByteArray, bytes);
    WorkDir dir;
    dir.write(QStringLiteral("history.json"), bytes);
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(open_history(fixture));
    QVERIFY(fixture.wait_for("document.getElementById('history-message').textContent"
                             ".startsWith('Henüz şarkı yok')"));
    // The original file is renamed, not rewritten: no history.json is left after loading.
    QVERIFY(!dir.exists(QStringLiteral("history.json")));
    // The set-aside copy keeps the damaged bytes unchanged.
    QCOMPARE(dir.read(QStringLiteral("history.json.bak")), bytes);
}

// HistoryTest declares Q_OBJECT in this source file, so its moc file is included below the test's
// entry point.
NUVELTA_TEST_MAIN(HistoryTest)
#include "tst_history.moc"
