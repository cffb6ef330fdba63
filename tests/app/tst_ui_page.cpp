// The page as a user meets it: real clicks and keys into the real WebEngine view, with the
// program's answers (its state and its page calls) as the evidence.

#include "bridge/page_functions.h"
#include "stations/default_stations.h"
#include "support/harness.h"
#include "support/modal_driver.h"
#include "support/stream_server.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <functional>
#include <vector>

using namespace nuvelta::test;

namespace {

// The number of rows in the list, as the page tells it to assistive technology.
const char* const LIST_SIZE = "(() => { const r = document.querySelector('#list .row');"
                              " return r ? Number(r.getAttribute('aria-setsize')) : 0; })()";

struct Entry {
    const char* name;
    const char* genre;
    bool favorite;
};

// Streams that fail at once: the player is open-loop, so nothing here needs sound.
QByteArray stations_json(std::initializer_list<Entry> entries) {
    nuvelta::StationList list = nuvelta::StationList::array();
    for (const Entry& e : entries)
        list.push_back(
            nuvelta::make_station(e.name, "http://127.0.0.1:9/stream", e.genre, e.favorite));
    return QByteArray::fromStdString(list.dump(2));
}

QByteArray many_stations_json(int count) {
    nuvelta::StationList list = nuvelta::StationList::array();
    for (int i = 0; i < count; ++i)
        list.push_back(nuvelta::make_station("Radyo " + std::to_string(i + 1),
                                             "http://127.0.0.1:9/" + std::to_string(i),
                                             i % 3 == 0 ? "Pop" : "Türkü", i % 7 == 0));
    return QByteArray::fromStdString(list.dump());
}

// Searching, highlighting and filtering need names that fold in every Turkish way.
QByteArray turkish_stations() {
    return stations_json({{"İstanbul FM", "Pop", false},
                          {"Kral FM", "Arabesk", true},
                          {"Radyo Işık", "Türkü", false},
                          {"Virgin Radio", "Yabancı", true},
                          {"Süper FM", "Pop", false},
                          {"Straße FM", "Yabancı", false},
                          {"ılık Akşam", "Genel", true}});
}

// Types text into whatever has focus in the page, one real key event per character (QTest's
// own keyClicks passes only Latin-1).
void type_text(PlayerFixture& fixture, const QString& text) {
    for (const QChar c : text) {
        const auto key = Qt::Key(c.isLetterOrNumber() && c.unicode() < 0x80 ? c.toUpper().unicode()
                                                                            : c.unicode());
        QTest::sendKeyEvent(QTest::Click, fixture.view().focusProxy(), key, QString(c),
                            Qt::NoModifier);
    }
}

// The program's context menu runs a nested event loop inside the command; this notes its
// entries and closes it with Escape, or triggers the entry whose text begins with `choose`.
class MenuWatcher : public QObject {
public:
    explicit MenuWatcher(QString choose = {})
        : choose(std::move(choose)) {
        connect(&timer, &QTimer::timeout, this, &MenuWatcher::poll);
        timer.start(20);
    }
    QStringList entries;
    int opened = 0;

private:
    void poll() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || menu == last)
            return;
        last = menu;
        ++opened;
        entries.clear();
        QAction* target = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            entries << action->text();
            if (!choose.isEmpty() && action->text().startsWith(choose))
                target = action;
        }
        if (target) {
            menu->setActiveAction(target);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            QTest::keyClick(menu, Qt::Key_Escape);
        }
    }

    QString choose;
    QTimer timer;
    QPointer<QMenu> last;
};

const QString ADD_ENTRY = QStringLiteral("➕ Yeni Radyo Ekle");

// Stands in for the system browser: notes every address the program asks to open.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    BrowserStandIn() { QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open"); }
    ~BrowserStandIn() override { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

namespace {

// One user action and what the program must show for it. Each action's calls follow the
// previous ones exactly, so a command sent twice shows up as calls that do not belong.
struct Step {
    const char* name;
    std::function<void(PlayerFixture&)> act;
    QStringList calls;
    qint64 index;
    bool muted;
    qint64 volume;
    // What the page must have taken in before the next action depends on it.
    const char* page_ready;
};

const QStringList PLAY{"setStationInfo", "setPlayState"};
const QStringList PAUSE{"setPlayState"};
const QStringList STOP{"setPlayState", "setTimeInfo", "setStationInfo"};
const QStringList MUTE{"updateVolumeUI"};
const char* const PLAYING = "document.body.classList.contains('playing')";
const char* const NOT_PLAYING = "!document.body.classList.contains('playing')";

std::function<void(PlayerFixture&)> click(const char* selector) {
    return [selector](PlayerFixture& f) { QVERIFY(f.click(QString::fromLatin1(selector))); };
}

std::function<void(PlayerFixture&)> press(Qt::Key key) {
    return [key](PlayerFixture& f) { f.key(key); };
}

} // namespace

class UiPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void policy_allows_the_page_own_script_and_style();
    void each_control_sends_its_command_once();
    void each_key_sends_its_command_once();
    void space_toggles_play_and_pause();
    void play_state_line_data();
    void play_state_line();
    void space_after_giving_up_tries_again();
    void shortcuts_stay_quiet_while_typing_in_search();
    void rows_reachable_with_tab_and_arrows_enter_plays();
    void context_menu_gestures_data();
    void context_menu_gestures();
    void volume_slider_sends_whole_percentages();
    void volume_shown_by_program_is_not_sent_back();
    void search_folds_turkish_letters_data();
    void search_folds_turkish_letters();
    void favourites_and_search_survive_a_new_list();
    void texts_are_shown_literally_data();
    void texts_are_shown_literally();
    void chosen_row_is_marked_until_another_station_plays();
    void markup_cannot_run_script_or_reach_the_network();
    void rows_are_addressed_by_their_data_idx();
    void banner_shows_the_image_and_opens_the_advertiser();
    void empty_list_offers_the_add_menu();
    void fits_without_horizontal_scrolling_data();
    void fits_without_horizontal_scrolling();
    void idle_page_animates_nothing();
    void ten_thousand_stations_load_and_play_near_the_end();
    void screenshots();

private:
    // A player on the built page with `stations` (the built-in list when empty), loaded and
    // with its rows rendered, its page calls cleared.
    [[nodiscard]] bool start(const QByteArray& stations = {});
    // Clicks a control whose answer is known, and waits for the calls so far plus that answer:
    // any doubled command issued before it would show up in the comparison.
    [[nodiscard]] bool marker_arrives(const QStringList& expected, bool use_pause = false);
    void run_steps(const std::vector<Step>& steps);
    QStringList visible_rows();
    // The names of the page calls so far, without the elapsed clock's ticks.
    QStringList calls_without_ticks();
    // The calls in full, without the ticks of a clock that runs: a second may pass between
    // clearing the calls and a key's command.
    QStringList calls_between_ticks();
    // Marks the rows now shown, so that a new list can be told from them.
    void mark_old_rows() { js("document.querySelectorAll('#list .row').forEach(r => r.old = 1)"); }
    [[nodiscard]] bool new_rows_arrived() {
        return fixture->wait_for("(() => { const r = document.querySelector('#list .row');"
                                 " return r && !r.old; })()");
    }
    QString text_of(const QString& selector);
    QVariant js(const QString& script) { return fixture->eval(script); }

    std::unique_ptr<WorkDir> dir;
    // One player for all cases; start() returns it to a fresh state.
    std::unique_ptr<PlayerFixture> fixture;
};

void UiPageTest::initTestCase() {
    dir = std::make_unique<WorkDir>();
}

void UiPageTest::cleanupTestCase() {
    fixture.reset();
    dir.reset();
}

bool UiPageTest::start(const QByteArray& stations) {
    if (stations.isEmpty())
        QFile::remove(dir->path(QStringLiteral("stations.json")));
    else
        dir->write(QStringLiteral("stations.json"), stations);

    if (!fixture) {
        fixture = std::make_unique<PlayerFixture>();
        if (!fixture->wait_loaded())
            return false;
    } else {
        // A new renderer for every case would take seconds each: the same player is brought
        // back to its state after construction, and its page reloaded.
        RadioPlayer& player = fixture->player();
        player.resize(380, 640);
        player.stop_radio();
        player.current_station_idx = -1;
        player._is_muted = false;
        player._cached_vol = 75;
        player.media.output().setMuted(false);
        player.media.output().setVolume(0.75f);
        player.stations = player.load_stations();
        nuvelta::fill_in_genres(player.stations);
        // A reload right after the last case sometimes never finishes, most likely overtaken
        // by that case's last command navigation; the case needs a fresh page, not that
        // reload, so the page is then loaded anew.
        const QUrl page = fixture->view().url();
        bool loaded = false;
        for (int attempt = 0; attempt < 2 && !loaded; ++attempt) {
            const int loads = fixture->loads_finished();
            if (attempt == 0)
                fixture->view().reload();
            else
                fixture->view().load(page);
            loaded =
                nuvelta::test::wait_until([&] { return fixture->loads_finished() > loads; }, 15000);
            if (!loaded)
                qWarning() << "the page did not load again" << page;
        }
        if (!loaded)
            return false;
    }
    // Keyboard focus, as a user's click into the window gives it: focus rings need it.
    fixture->player().activateWindow();
    fixture->view().clearFocus();
    fixture->view().setFocus();
    // Rows carry the size of the whole list; a long one has only the rows near the view in
    // the document.
    const auto count = fixture->player().stations.size();
    if (!fixture->wait_for(
            QStringLiteral("%1 === %2 && document.hasFocus()").arg(LIST_SIZE).arg(count), 30000)) {
        qWarning() << "rows or focus missing:" << js(LIST_SIZE) << js("document.hasFocus()");
        return false;
    }
    fixture->calls().clear();
    return true;
}

bool UiPageTest::marker_arrives(const QStringList& expected, bool use_pause) {
    const QStringList want = expected + QStringList{use_pause ? "setPlayState" : "updateVolumeUI"};
    if (!fixture->click(use_pause ? "#pause" : "#mute"))
        return false;
    if (!nuvelta::test::wait_until([&] { return calls_without_ticks().size() >= want.size(); },
                                   10000)) {
        qWarning() << "calls so far:" << fixture->calls().all;
        return false;
    }
    if (calls_without_ticks() != want) {
        qWarning() << "calls:" << fixture->calls().all << "expected:" << want;
        return false;
    }
    return true;
}

QStringList UiPageTest::calls_without_ticks() {
    QStringList names;
    for (const QString& call : fixture->calls().all) {
        if (call.startsWith(u"setTimeInfo(") && call != u"setTimeInfo(\"00:00:00\");")
            continue;
        names << call.left(call.indexOf(u'('));
    }
    return names;
}

QStringList UiPageTest::calls_between_ticks() {
    QStringList calls;
    for (const QString& call : fixture->calls().all) {
        if (!call.startsWith(u"setTimeInfo(") || call == u"setTimeInfo(\"00:00:00\");")
            calls << call;
    }
    return calls;
}

QStringList UiPageTest::visible_rows() {
    return js("Array.from(document.querySelectorAll('#list .row'))"
              ".filter(r => r.offsetParent !== null).map(r => r.dataset.idx)")
        .toStringList();
}

QString UiPageTest::text_of(const QString& selector) {
    return js(QStringLiteral("document.querySelector('%1').textContent").arg(selector)).toString();
}

void UiPageTest::policy_allows_the_page_own_script_and_style() {
    // A policy hash that no longer matches the page's script or style leaves the page dead;
    // the message gives the values to put into the page.
    QFile file(page_dir() + QStringLiteral("/ui.html"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    const auto hash = [](const QString& text) {
        return QString::fromLatin1(
            QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toBase64());
    };
    const QString script = QRegularExpression(QStringLiteral("<script>(.*?)</script>"),
                                              QRegularExpression::DotMatchesEverythingOption)
                               .match(html)
                               .captured(1);
    const QString style = QRegularExpression(QStringLiteral("<style>(.*?)</style>"),
                                             QRegularExpression::DotMatchesEverythingOption)
                              .match(html)
                              .captured(1);
    QVERIFY(!script.isEmpty() && !style.isEmpty());
    QVERIFY2(html.contains(QStringLiteral("script-src 'sha256-%1'").arg(hash(script))),
             qPrintable(QStringLiteral("script hash: sha256-%1").arg(hash(script))));
    QVERIFY2(html.contains(QStringLiteral("style-src 'sha256-%1'").arg(hash(style))),
             qPrintable(QStringLiteral("style hash: sha256-%1").arg(hash(style))));

    QVERIFY(start());
    QCOMPARE(js("['loadStations', 'updateVolumeUI', 'setDynamicBanner', 'setStationInfo',"
                " 'setPlayState', 'setTimeInfo'].every(f => typeof window[f] === 'function')")
                 .toBool(),
             true);
    QCOMPARE(js("getComputedStyle(document.body).backgroundColor").toString(),
             QStringLiteral("rgb(11, 15, 19)"));
    // The initial read-outs of the page's own.
    QCOMPARE(text_of("#station"), QStringLiteral("RADYO SEÇİN"));
    QCOMPARE(text_of("#time"), QStringLiteral("00:00:00"));
    QCOMPARE(text_of("#volume-value"), QStringLiteral("%75"));
}

void UiPageTest::run_steps(const std::vector<Step>& steps) {
    QStringList expected;
    for (const Step& step : steps) {
        step.act(*fixture);
        expected += step.calls;
        QVERIFY2(nuvelta::test::wait_until(
                     [&] {
                         return calls_without_ticks().size() >= expected.size() &&
                                fixture->player()._cached_vol == step.volume;
                     },
                     10000),
                 step.name);
        QVERIFY2(calls_without_ticks() == expected,
                 qPrintable(QStringLiteral("%1: %2").arg(QString::fromUtf8(step.name),
                                                         fixture->calls().all.join(u' '))));
        QVERIFY2(fixture->player().current_station_idx == step.index, step.name);
        QVERIFY2(fixture->player()._is_muted == step.muted, step.name);
        QVERIFY2(fixture->player()._cached_vol == step.volume, step.name);
        if (step.page_ready)
            QVERIFY2(fixture->wait_for(QString::fromLatin1(step.page_ready)), step.name);
    }
    QVERIFY(marker_arrives(expected, fixture->player()._is_muted));
}

void UiPageTest::each_control_sends_its_command_once() {
    QVERIFY(start());
    run_steps({
        {"next from the start", click("#next"), PLAY, 0, false, 75, nullptr},
        {"next", click("#next"), PLAY, 1, false, 75, nullptr},
        {"previous", click("#prev"), PLAY, 0, false, 75, nullptr},
        {"previous wraps", click("#prev"), PLAY, 10, false, 75, nullptr},
        {"play again", click("#play"), PLAY, 10, false, 75, nullptr},
        {"pause", click("#pause"), PAUSE, 10, false, 75, nullptr},
        {"stop", click("#stop"), STOP, 10, false, 75, nullptr},
        {"mute", click("#mute"), MUTE, 10, true, 75, nullptr},
        {"unmute", click("#mute"), MUTE, 10, false, 75, nullptr},
    });
    // (The last call is the marker's.)
    QCOMPARE(fixture->calls().of(u"updateVolumeUI").first(2),
             QStringList({"updateVolumeUI(0);", "updateVolumeUI(75);"}));
}

void UiPageTest::each_key_sends_its_command_once() {
    QVERIFY(start());
    // The volume keys step from what the slider shows, or while muted from the volume before.
    run_steps({
        {"space plays", press(Qt::Key_Space), PLAY, 0, false, 75, PLAYING},
        {"N", press(Qt::Key_N), PLAY, 1, false, 75, nullptr},
        {"right arrow", press(Qt::Key_Right), PLAY, 2, false, 75, nullptr},
        {"P", press(Qt::Key_P), PLAY, 1, false, 75, nullptr},
        {"left arrow", press(Qt::Key_Left), PLAY, 0, false, 75, PLAYING},
        {"space pauses", press(Qt::Key_Space), PAUSE, 0, false, 75, NOT_PLAYING},
        {"space plays again", press(Qt::Key_Space), PLAY, 0, false, 75, PLAYING},
        {"S", press(Qt::Key_S), STOP, 0, false, 75, NOT_PLAYING},
        {"M", press(Qt::Key_M), MUTE, 0, true, 75,
         "document.getElementById('mute').getAttribute('aria-pressed') === 'true'"},
        {"plus while muted",
         press(Qt::Key_Plus),
         {},
         0,
         false,
         80,
         "document.getElementById('volume').value === '80'"},
        {"minus",
         press(Qt::Key_Minus),
         {},
         0,
         false,
         75,
         "document.getElementById('volume').value === '75'"},
        {"M again", press(Qt::Key_M), MUTE, 0, true, 75, nullptr},
        {"M once more", press(Qt::Key_M), MUTE, 0, false, 75, nullptr},
    });
    QCOMPARE(fixture->calls().of(u"updateVolumeUI").first(3),
             QStringList({"updateVolumeUI(0);", "updateVolumeUI(0);", "updateVolumeUI(75);"}));
}

void UiPageTest::space_toggles_play_and_pause() {
    QVERIFY(start());
    fixture->key(Qt::Key_Space);
    QVERIFY(fixture->wait_for("document.body.classList.contains('playing')"));
    QCOMPARE(text_of("#state"), QStringLiteral("Çalıyor"));
    QCOMPARE(text_of("#station"), QStringLiteral("KRAL FM"));
    // Playing draws a frame a second for the clock, not sixty: nothing runs on forever, and
    // the bars move with the ticks.
    QCOMPARE(js("document.getAnimations().filter((a) =>"
                " a.effect.getComputedTiming().iterations === Infinity).length")
                 .toInt(),
             0);
    const QString beat = js("document.querySelector('.eq').dataset.beat || ''").toString();
    QVERIFY(fixture->wait_for(
        QStringLiteral("(document.querySelector('.eq').dataset.beat || '') !== %1")
            .arg(nuvelta::script_string(beat)),
        5000));
    fixture->calls().clear();
    fixture->key(Qt::Key_Space);
    NUVELTA_TRY_COMPARE(calls_between_ticks(), QStringList{"setPlayState(false);"});
    QVERIFY(fixture->wait_for("!document.body.classList.contains('playing')"));
    QCOMPARE(text_of("#state"), QStringLiteral("Duraklatıldı"));
    QVERIFY(!fixture->player().timer.isActive());
}

void UiPageTest::play_state_line_data() {
    // What the program says the player does; the state line then, whether the page draws it as
    // playing, and what Space then asks for (a pause, or a play).
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QStringList>("space_calls");
    const QStringList paused{"setPlayState(false);"};
    const QStringList played{R"(setStationInfo("YEREL FM");)", "setPlayState(true);"};
    QTest::newRow("playing") << "playing"
                             << "Çalıyor" << true << paused;
    QTest::newRow("paused") << "paused"
                            << "Duraklatıldı" << false << played;
    QTest::newRow("stopped") << "stopped"
                             << "Durduruldu" << false << played;
    QTest::newRow("unreachable") << "unreachable"
                                 << "Ulaşılamıyor" << false << played;
    // Anything else is no state of the player: the page stays as it was, playing.
    QTest::newRow("markup") << "<b>paused</b>"
                            << "Çalıyor" << true << paused;
    QTest::newRow("empty") << ""
                           << "Çalıyor" << true << paused;
}

void UiPageTest::play_state_line() {
    QFETCH(QString, state);
    QFETCH(QString, shown);
    QFETCH(bool, playing);
    QFETCH(QStringList, space_calls);
    // A station that plays on, so that only the page's own state line is in question.
    StreamServer stream;
    nuvelta::StationList list = nuvelta::StationList::array();
    list.push_back(
        nuvelta::make_station("Yerel FM", stream.url().toString().toStdString(), "Pop", false));
    QVERIFY(start(QByteArray::fromStdString(list.dump())));
    fixture->key(Qt::Key_Space);
    QVERIFY(fixture->wait_for("document.getElementById('state').textContent === 'Çalıyor'"));
    // As the program tells it, with the page's own script-string encoding.
    js(nuvelta::page::setPlaybackState(state));
    QCOMPARE(text_of("#state"), shown);
    QCOMPARE(js("document.body.classList.contains('playing')").toBool(), playing);
    fixture->calls().clear();
    fixture->key(Qt::Key_Space);
    NUVELTA_TRY_COMPARE(calls_between_ticks(), space_calls);
}

// A station that cannot be reached is given up: the page stops drawing it as playing, and
// Space tries it again instead of pausing what was never heard.
void UiPageTest::space_after_giving_up_tries_again() {
    QVERIFY(start(stations_json({{"Kapalı FM", "Pop", false}})));
    fixture->key(Qt::Key_Space);
    QVERIFY(fixture->wait_for("document.getElementById('state').textContent === 'Çalıyor'"));
    QVERIFY(fixture->wait_for("document.getElementById('state').textContent === 'Ulaşılamıyor'",
                              180000));
    QVERIFY(!js("document.body.classList.contains('playing')").toBool());
    QVERIFY(text_of("#stream-state").startsWith(u"İstasyona ulaşılamıyor"));
    fixture->calls().clear();
    fixture->key(Qt::Key_Space);
    NUVELTA_TRY_COMPARE(fixture->calls().all,
                        QStringList({R"(setStationInfo("KAPALI FM");)", "setPlayState(true);"}));
    QVERIFY(fixture->wait_for("document.getElementById('state').textContent === 'Çalıyor'"));
    QCOMPARE(fixture->calls().states.filter(u"setPlaybackState(").value(0),
             QStringLiteral(R"(setPlaybackState("playing");)"));
}

void UiPageTest::shortcuts_stay_quiet_while_typing_in_search() {
    QVERIFY(start());
    QVERIFY(fixture->click("#search"));
    QVERIFY(fixture->wait_for("document.activeElement.id === 'search'"));
    type_text(*fixture, QStringLiteral("spm n+-"));
    fixture->key(Qt::Key_Left);
    fixture->key(Qt::Key_Right);
    QVERIFY(fixture->wait_for("document.getElementById('search').value === 'spm n+-'"));
    QVERIFY(marker_arrives({}));
    QCOMPARE(fixture->player().current_station_idx, qint64(-1));
    QCOMPARE(fixture->player()._cached_vol, qint64(75));
}

void UiPageTest::rows_reachable_with_tab_and_arrows_enter_plays() {
    QVERIFY(start());
    // Tab walks the controls to the list, which it enters at one row.
    // Each press is awaited before the next one: key events reach the page later than a
    // script does, so a check right after a press can still see the old focus and press on.
    int presses = 0;
    while (presses < 20 && !js("document.activeElement.classList.contains('row')").toBool()) {
        js(QStringLiteral("window.focusBeforeTab = document.activeElement; true"));
        fixture->key(Qt::Key_Tab);
        QVERIFY(fixture->wait_for("document.activeElement !== window.focusBeforeTab"));
        ++presses;
    }
    QCOMPARE(js("document.activeElement.dataset.idx").toString(), QStringLiteral("0"));
    QCOMPARE(js("document.activeElement.matches(':focus-visible')").toBool(), true);
    QCOMPARE(js("getComputedStyle(document.activeElement).outlineStyle").toString(),
             QStringLiteral("solid"));
    fixture->key(Qt::Key_Down);
    fixture->key(Qt::Key_Down);
    fixture->key(Qt::Key_Up);
    QVERIFY(fixture->wait_for("document.activeElement.dataset.idx === '1'"));
    fixture->key(Qt::Key_End);
    QVERIFY(fixture->wait_for("document.activeElement.dataset.idx === '10'"));
    fixture->key(Qt::Key_Up);
    fixture->key(Qt::Key_Return);
    NUVELTA_TRY_COMPARE(fixture->player().current_station_idx, qint64(9));
    NUVELTA_TRY_COMPARE(calls_without_ticks(), QStringList({"setStationInfo", "setPlayState"}));
    // Only one row is in the Tab order, so Tab leaves the list for the banner.
    fixture->key(Qt::Key_Tab);
    QVERIFY(fixture->wait_for("document.activeElement.id === 'banner'"));
    QVERIFY(marker_arrives({"setStationInfo", "setPlayState"}));
}

void UiPageTest::context_menu_gestures_data() {
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("row_menu");

    QTest::newRow("right click on a row") << "right-click" << 3 << true;
    QTest::newRow("menu key on the focused row") << "menu-key" << 4 << true;
    QTest::newRow("shift+F10 on the focused row") << "shift-f10" << 5 << true;
    QTest::newRow("right click below the rows") << "right-click-empty" << -1 << false;
    QTest::newRow("add button") << "add-button" << -1 << false;
}

void UiPageTest::context_menu_gestures() {
    QFETCH(QString, gesture);
    QFETCH(int, row);
    QFETCH(bool, row_menu);

    // Two stations leave empty space below the rows; the third is no favourite, so choosing
    // "Favorilere Ekle" proves which index the menu was opened for.
    QVERIFY(start(stations_json({{"Bir", "Pop", true},
                                 {"İki", "Pop", true},
                                 {"Üç", "Pop", false},
                                 {"Dört", "Pop", false},
                                 {"Beş", "Pop", false},
                                 {"Altı", "Pop", false}})));
    if (!row_menu) {
        fixture->player().stations.erase(fixture->player().stations.begin() + 2,
                                         fixture->player().stations.end());
        fixture->player().refresh_html_list();
        QVERIFY(fixture->wait_for("document.querySelectorAll('#list .row').length === 2"));
    }
    const QString row_selector = QStringLiteral("#list .row[data-idx=\"%1\"]").arg(row);
    MenuWatcher watcher(row_menu ? QStringLiteral("⭐ Favorilere Ekle") : QString());

    if (gesture == u"right-click") {
        QVERIFY(fixture->click(row_selector, Qt::RightButton));
    } else if (gesture == u"menu-key" || gesture == u"shift-f10") {
        fixture->key(Qt::Key_Down); // into the list, at its first row
        for (int i = 0; i < row; ++i)
            fixture->key(Qt::Key_Down);
        QVERIFY(fixture->wait_for(
            QStringLiteral("document.activeElement.dataset.idx === '%1'").arg(row)));
        if (gesture == u"menu-key")
            fixture->key(Qt::Key_Menu);
        else
            fixture->key(Qt::Key_F10, Qt::ShiftModifier);
    } else if (gesture == u"right-click-empty") {
        const QVariantList box =
            js("(() => { const r = document.getElementById('list').getBoundingClientRect();"
               " return [Math.round(r.left + r.width / 2), Math.round(r.bottom - 10)]; })()")
                .toList();
        QCOMPARE(box.size(), 2);
        fixture->click_at({box[0].toInt(), box[1].toInt()}, Qt::RightButton);
    } else {
        QVERIFY(fixture->click("#add"));
    }

    NUVELTA_TRY_COMPARE(watcher.opened, 1);
    if (row_menu) {
        QCOMPARE(watcher.entries.size(), 4);
        QVERIFY(watcher.entries.contains(QStringLiteral("⭐ Favorilere Ekle")));
        NUVELTA_TRY_VERIFY(nuvelta::is_favorite(fixture->player().stations[std::size_t(row)]));
        for (int other = 2; other < 6; ++other) {
            if (other != row)
                QVERIFY(!nuvelta::is_favorite(fixture->player().stations[std::size_t(other)]));
        }
        // The new list keeps the keyboard where it was.
        if (gesture != u"right-click")
            QVERIFY(
                fixture->wait_for(QStringLiteral("document.activeElement.dataset.idx === '%1' &&"
                                                 " document.activeElement.dataset.fav === 'true'")
                                      .arg(row)));
    } else {
        QCOMPARE(watcher.entries, QStringList{ADD_ENTRY});
    }
    // The browser's own menu never shows: the view has none, and the page asked only once.
    nuvelta::test::spin(200);
    QCOMPARE(watcher.opened, 1);
}

void UiPageTest::volume_slider_sends_whole_percentages() {
    QVERIFY(start());
    const QVariantList box =
        js("(() => { const r = document.getElementById('volume').getBoundingClientRect();"
           " return [r.left, r.right, r.top + r.height / 2]; })()")
            .toList();
    QCOMPARE(box.size(), 3);
    const int left = qRound(box[0].toDouble());
    const int right = qRound(box[1].toDouble());
    const int y = qRound(box[2].toDouble());
    QWidget* target = fixture->view().focusProxy();
    const auto page_value = [&] {
        return js("Number(document.getElementById('volume').value)").toDouble();
    };

    // A click sends where it lands and focuses the slider; keys then send every whole step.
    fixture->click_at({left + (right - left) / 2, y});
    // Input reaches the page on its own channel: the slider moves first, then the command
    // arrives (until the slider has moved, program and page agree on 75 already).
    QVERIFY(fixture->wait_for("document.getElementById('volume').value !== '75'"));
    NUVELTA_TRY_COMPARE(fixture->player()._cached_vol, qint64(page_value()));
    QVERIFY(qAbs(fixture->player()._cached_vol - 50) <= 3);

    // Keys on the focused slider send every whole step they make.
    QVERIFY(fixture->wait_for("document.activeElement.id === 'volume'"));
    const qint64 before = fixture->player()._cached_vol;
    fixture->key(Qt::Key_Right);
    NUVELTA_TRY_COMPARE(fixture->player()._cached_vol, before + 1);
    fixture->key(Qt::Key_Right);
    NUVELTA_TRY_COMPARE(fixture->player()._cached_vol, before + 2);
    fixture->key(Qt::Key_Down);
    NUVELTA_TRY_COMPARE(fixture->player()._cached_vol, before + 1);
    fixture->key(Qt::Key_End);
    NUVELTA_TRY_COMPARE(fixture->player()._cached_vol, qint64(100));

    // A drag: the engine carries one command per press, so the program gets the value where
    // the slider is let go; the read-out follows the thumb all the way.
    // Input reaches the page on its own channel: wait for each move to show.
    double shown = page_value();
    const auto move_to = [&](int x) {
        QTest::mouseMove(target, {x, y});
        if (!fixture->wait_for(
                QStringLiteral("document.getElementById('volume').value !== '%1'").arg(shown)))
            return false;
        shown = page_value();
        return fixture->wait_for(QStringLiteral("document.getElementById('volume-value')"
                                                ".textContent === '%%1'")
                                     .arg(shown));
    };
    QTest::mouseMove(target, {left + 20, y});
    QTest::mousePress(target, Qt::LeftButton, {}, {left + 20, y});
    // Some display set-ups deliver the synthetic drag's moves to the engine late or not at all;
    // then this part cannot be judged here, and the keys and clicks above have been.
    for (int x = left + 20 + (right - left) / 5; x <= right; x += (right - left) / 5) {
        if (!move_to(x)) {
            QTest::mouseRelease(target, Qt::LeftButton, {}, {x, y});
            QSKIP("the engine did not follow the synthetic drag on this display");
        }
    }
    QVERIFY(move_to(left + (right - left) / 3));
    const double released = shown;
    QVERIFY(released > 5 && released < 95);
    QTest::mouseRelease(target, Qt::LeftButton, {}, {left + (right - left) / 3, y});
    NUVELTA_TRY_COMPARE(fixture->player()._cached_vol, qint64(released));
    QCOMPARE(fixture->player().media.output().volume(), float(released / 100.0));

    // Beyond either end: 100 and 0, never more or less; a click sends where it lands.
    for (const int x : {right + 40, left - 40}) {
        QTest::mousePress(target, Qt::LeftButton, {}, {x < left ? left + 30 : right - 30, y});
        QTest::mouseMove(target, {x, y});
        QTest::mouseRelease(target, Qt::LeftButton, {}, {x, y});
        NUVELTA_TRY_COMPARE(fixture->player()._cached_vol, qint64(x < left ? 0 : 100));
    }
    QCOMPARE(text_of("#volume-value"), QStringLiteral("%0"));
    QVERIFY(fixture->calls().names().isEmpty());
}

void UiPageTest::volume_shown_by_program_is_not_sent_back() {
    QVERIFY(start());
    QVERIFY(fixture->click("#mute"));
    NUVELTA_TRY_COMPARE(fixture->calls().all, QStringList{"updateVolumeUI(0);"});
    QVERIFY(fixture->wait_for("document.getElementById('volume').value === '0'"));
    QCOMPARE(text_of("#volume-value"), QStringLiteral("Sessiz"));
    QCOMPARE(js("document.getElementById('mute').getAttribute('aria-pressed')").toString(),
             QStringLiteral("true"));
    QVERIFY(marker_arrives({"updateVolumeUI"}, true));
    QCOMPARE(fixture->player()._cached_vol, qint64(75));
    QVERIFY(fixture->player()._is_muted);

    // The program shows 40 while a user action is still unused (a click on the read-out,
    // which sends nothing): an echo would get through and overwrite the volume that
    // unmuting restores. The slider moves, and nothing comes back.
    QVERIFY(fixture->click("#station"));
    fixture->page().runJavaScript(nuvelta::page::updateVolumeUI(40));
    QVERIFY(fixture->wait_for("document.getElementById('volume').value === '40'"));
    QCOMPARE(text_of("#volume-value"), QStringLiteral("Sessiz"));
    fixture->calls().clear();
    QVERIFY(marker_arrives({}, true));
    QCOMPARE(fixture->player()._cached_vol, qint64(75));
    QVERIFY(fixture->player()._is_muted);

    // Unmuting brings back 75; numbers outside 0..100 are shown as given, the slider at its end.
    fixture->calls().clear();
    QVERIFY(fixture->click("#mute"));
    NUVELTA_TRY_COMPARE(fixture->calls().all, QStringList{"updateVolumeUI(75);"});
    QVERIFY(fixture->wait_for("document.getElementById('volume').value === '75'"));
    QCOMPARE(js("document.getElementById('mute').getAttribute('aria-pressed')").toString(),
             QStringLiteral("false"));
    fixture->page().runJavaScript(nuvelta::page::updateVolumeUI(150));
    QVERIFY(fixture->wait_for("document.getElementById('volume').value === '100'"));
    QCOMPARE(text_of("#volume-value"), QStringLiteral("%150"));
}

void UiPageTest::search_folds_turkish_letters_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("small i finds dotted capital") << "istanbul" << QStringList{"0"};
    QTest::newRow("dotted capitals") << "İST" << QStringList{"0"};
    QTest::newRow("plain capitals") << "ISTANBUL" << QStringList{"0"};
    QTest::newRow("dotless small") << "ışık" << QStringList{"2"};
    QTest::newRow("without marks") << "isik" << QStringList{"2"};
    QTest::newRow("capital I for ı") << "IŞIK" << QStringList{"2"};
    QTest::newRow("dotted capital in English name") << "VİRGİN" << QStringList{"3"};
    QTest::newRow("genre with marks") << "türkü" << QStringList{"2"};
    QTest::newRow("genre without marks") << "turku" << QStringList{"2"};
    QTest::newRow("ü as u") << "super" << QStringList{"4"};
    QTest::newRow("genre") << "pop" << QStringList{"0", "4"};
    QTest::newRow("two words, each somewhere") << "fm pop" << QStringList{"0", "4"};
    QTest::newRow("lower-case leading ı") << "ILIK" << QStringList{"6"};
    QTest::newRow("nothing") << "jazz" << QStringList{};
}

void UiPageTest::search_folds_turkish_letters() {
    QFETCH(QString, query);
    QFETCH(QStringList, rows);

    QVERIFY(start(turkish_stations()));
    mark_old_rows();
    QVERIFY(fixture->click("#search"));
    type_text(*fixture, query);
    QVERIFY(fixture->wait_for(QStringLiteral("document.getElementById('search').value === %1")
                                  .arg(nuvelta::script_string(query))));
    QCOMPARE(visible_rows(), rows);
    // Filtering leaves the rows as they came: no renumbering, no rebuilt markup.
    QVERIFY(
        js("Array.from(document.querySelectorAll('#list .row')).every(r => r.old === 1)").toBool());
    QCOMPARE(js("!document.getElementById('list-hint').hidden").toBool(), rows.isEmpty());
    if (rows.isEmpty())
        return;
    // A shown row still plays its own station.
    QVERIFY(fixture->click(QStringLiteral("#list .row[data-idx=\"%1\"]").arg(rows.last())));
    NUVELTA_TRY_COMPARE(fixture->player().current_station_idx, qint64(rows.last().toInt()));
}

void UiPageTest::favourites_and_search_survive_a_new_list() {
    QVERIFY(start(turkish_stations()));
    QVERIFY(fixture->click("#fav-only"));
    QVERIFY(fixture->wait_for(
        "document.getElementById('fav-only').getAttribute('aria-pressed') === 'true'"));
    QCOMPARE(visible_rows(), QStringList({"1", "3", "6"}));
    QVERIFY(fixture->click("#search"));
    type_text(*fixture, QStringLiteral("RA"));
    QVERIFY(fixture->wait_for("document.getElementById('search').value === 'RA'"));
    QCOMPARE(visible_rows(), QStringList({"1", "3"}));

    // A new list from the program: the same filter applies to it at once.
    fixture->player().stations[2]["favorite"] = true;
    mark_old_rows();
    fixture->player().refresh_html_list();
    QVERIFY(new_rows_arrived());
    QCOMPARE(visible_rows(), QStringList({"1", "2", "3"}));
    QCOMPARE(js("document.getElementById('search').value").toString(), QStringLiteral("RA"));

    // Off again: every row is back.
    QVERIFY(fixture->click("#fav-only"));
    QVERIFY(fixture->wait_for(
        "document.getElementById('fav-only').getAttribute('aria-pressed') === 'false'"));
    QCOMPARE(visible_rows(), QStringList({"1", "2", "3", "5"}));
    QVERIFY(fixture->click("#search"));
    fixture->key(Qt::Key_Escape);
    QVERIFY(fixture->wait_for("document.getElementById('search').value === ''"));
    QCOMPARE(visible_rows().size(), 7);
}

void UiPageTest::texts_are_shown_literally_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("shown");

    const QString bold = QStringLiteral("<b>kalın</b> & <img src=x> \"' \\");
    QTest::newRow("station text") << nuvelta::page::setStationInfo(bold) << "#station" << bold;
    QTest::newRow("time") << nuvelta::page::setTimeInfo(u"<i>00</i>") << "#time"
                          << "<i>00</i>";
    QTest::newRow("banner that is no image")
        << nuvelta::page::setDynamicBanner(u"javascript:alert(1)") << "#banner"
        << "SPONSOR";
}

void UiPageTest::texts_are_shown_literally() {
    QFETCH(QString, statement);
    QFETCH(QString, selector);
    QFETCH(QString, shown);

    QVERIFY(start());
    fixture->page().runJavaScript(statement);
    QVERIFY(fixture->wait_for(QStringLiteral("document.querySelector('%1').textContent === %2")
                                  .arg(selector, nuvelta::script_string(shown))));
    QCOMPARE(
        js(QStringLiteral("document.querySelector('%1').children.length").arg(selector)).toInt(),
        0);
}

void UiPageTest::chosen_row_is_marked_until_another_station_plays() {
    QVERIFY(start(turkish_stations()));
    const auto current = [this] {
        return js("Array.from(document.querySelectorAll('#list .row.current'))"
                  ".map(r => r.dataset.idx + ':' + r.getAttribute('aria-current')).join()")
            .toString();
    };
    // The program plays the first station on its own: the page was not told which row, so
    // it marks none.
    QVERIFY(fixture->click("#play"));
    QVERIFY(fixture->wait_for("document.getElementById('station').textContent === 'İSTANBUL FM'"));
    QCOMPARE(current(), QString());

    // Chosen here, and the station text agrees (Qt and the page upper-case alike: i → I,
    // ß → SS), so the mark stays.
    for (const int row : {3, 5}) {
        QVERIFY(fixture->click(QStringLiteral("#list .row[data-idx=\"%1\"]").arg(row)));
        NUVELTA_TRY_COMPARE(fixture->player().current_station_idx, qint64(row));
        QVERIFY(fixture->wait_for(
            QStringLiteral("document.getElementById('station').textContent"
                           " === %1")
                .arg(nuvelta::script_string(row == 3 ? u"VIRGIN RADIO" : u"STRASSE FM"))));
        QCOMPARE(current(), QStringLiteral("%1:true").arg(row));
    }
    // Pausing keeps it; a new list with the same station there keeps it.
    QVERIFY(fixture->click("#pause"));
    QVERIFY(fixture->wait_for("document.body.classList.contains('playing') === false"));
    mark_old_rows();
    fixture->player().refresh_html_list();
    QVERIFY(new_rows_arrived());
    QCOMPARE(current(), QStringLiteral("5:true"));

    // Another station plays: the mark goes.
    fixture->key(Qt::Key_N);
    QVERIFY(fixture->wait_for("document.getElementById('station').textContent === 'ILIK AKŞAM'"));
    QCOMPARE(current(), QString());

    // Chosen again, then renamed by the program: the row no longer shows what plays.
    QVERIFY(fixture->click("#list .row[data-idx=\"1\"]"));
    QVERIFY(fixture->wait_for("document.getElementById('station').textContent === 'KRAL FM'"));
    QCOMPARE(current(), QStringLiteral("1:true"));
    fixture->player().stations[1]["name"] = "Kral Pop";
    mark_old_rows();
    fixture->player().refresh_html_list();
    QVERIFY(new_rows_arrived());
    QCOMPARE(current(), QString());

    // Stop sends another text, and the mark goes with it.
    QVERIFY(fixture->click("#list .row[data-idx=\"4\"]"));
    QVERIFY(fixture->wait_for("document.getElementById('station').textContent === 'SÜPER FM'"));
    QCOMPARE(current(), QStringLiteral("4:true"));
    QVERIFY(fixture->click("#stop"));
    QVERIFY(
        fixture->wait_for("document.getElementById('station').textContent === 'RADYO BEKLENİYOR'"));
    QCOMPARE(current(), QString());
}

void UiPageTest::markup_cannot_run_script_or_reach_the_network() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString remote = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    QVERIFY(start());
    // Markup that slipped past escaping: handlers, scripts, remote loads of every kind.
    const QString markup =
        QStringLiteral(
            "<div class=\"row\" data-idx=\"0\" data-fav=\"false\" onclick=\"document.title='row'\">"
            "<div class=\"num\">1</div><div class=\"name\">"
            "<img src=\"%1a.png\" onerror=\"document.title='onerror'\">"
            "<img src=\"x\" onerror=\"document.title='local'\">"
            "<svg><image href=\"%1b.png\"/></svg>"
            "<iframe src=\"%1c.html\"></iframe><iframe srcdoc=\"<script>top.document.title="
            "'srcdoc'</script>\"></iframe>"
            "<link rel=\"stylesheet\" href=\"%1d.css\"><style>@import '%1e.css'; body{"
            "background:url(%1f.png)}</style>"
            "<script>document.title='script'</script>Kötü</div>"
            "<div class=\"type\">Pop</div></div>")
            .arg(remote);
    fixture->page().runJavaScript(nuvelta::page::loadStations(markup));
    QVERIFY(fixture->wait_for("document.querySelector('#list .row .name') &&"
                              " document.querySelector('#list .row .name').textContent"
                              ".endsWith('Kötü')"));
    // A real click on the row: the page still sends its command, nothing else runs.
    QVERIFY(fixture->click("#list .row[data-idx=\"0\"] .num"));
    NUVELTA_TRY_COMPARE(fixture->player().current_station_idx, qint64(0));
    QVERIFY(marker_arrives({"setStationInfo", "setPlayState"}));
    QCOMPARE(js("document.title").toString(), QStringLiteral("Nuvelta"));
    QCOMPARE(js("getComputedStyle(document.body).backgroundImage").toString(),
             QStringLiteral("none"));
    QCOMPARE(js("(() => { try { eval('1'); return 'eval ran'; } catch (e) { return e.name; } })()")
                 .toString(),
             QStringLiteral("EvalError"));
    QCOMPARE(js("(() => { try { new Function('return 1')(); return 'ran'; }"
                " catch (e) { return e.name; } })()")
                 .toString(),
             QStringLiteral("EvalError"));
    nuvelta::test::spin(300);
    QVERIFY(!server.hasPendingConnections());
    QVERIFY(!server.waitForNewConnection(0));
}

// The page reads a row's data-idx from its markup only when needed; a row whose data-idx is not
// its position is still the one its commands name.
void UiPageTest::rows_are_addressed_by_their_data_idx() {
    QVERIFY(start());
    const auto row = [](int idx, const char* name) {
        return QStringLiteral("<div class=\"row\" data-idx=\"%1\" data-fav=\"false\">"
                              "<div class=\"num\">%1</div><div class=\"name\">%2</div>"
                              "<div class=\"type\">Pop</div></div>")
            .arg(idx)
            .arg(QString::fromUtf8(name));
    };
    fixture->page().runJavaScript(
        nuvelta::page::loadStations(row(7, "Yedi") + row(3, "Üç") + row(1, "Bir")));
    QVERIFY(fixture->wait_for("document.querySelectorAll('#list .row').length === 3 &&"
                              " document.querySelector('#list .row').dataset.idx === '7'"));
    QVERIFY(fixture->click("#list .row[data-idx=\"3\"] .num"));
    NUVELTA_TRY_COMPARE(fixture->player().current_station_idx, qint64(3));
    QVERIFY(fixture->wait_for("document.activeElement.dataset.idx === '3'"));
    fixture->key(Qt::Key_Down);
    QVERIFY(fixture->wait_for("document.activeElement.dataset.idx === '1'"));
    fixture->key(Qt::Key_Return);
    NUVELTA_TRY_COMPARE(fixture->player().current_station_idx, qint64(1));
}

void UiPageTest::banner_shows_the_image_and_opens_the_advertiser() {
    QVERIFY(start());
    BrowserStandIn browser;
    QImage image(120, 30, QImage::Format_RGB32);
    image.fill(QColor(0x00, 0xd2, 0xff));
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    fixture->player().inject_banner(png);
    QVERIFY(fixture->wait_for("(() => { const i = document.querySelector('#banner img');"
                              " return i && i.complete && i.naturalWidth === 120; })()"));
    QCOMPARE(js("document.querySelector('#banner img').alt").toString(),
             QStringLiteral("Sponsor reklamı"));
    fixture->calls().clear();
    QVERIFY(fixture->click("#banner"));
    NUVELTA_TRY_COMPARE(browser.opened.size(), 1);
    QCOMPARE(browser.opened[0], PlayerFixture::unreachable_banner().advertiser_page);
    // The click focused it; from the keyboard too, once per press.
    QVERIFY(fixture->wait_for("document.activeElement.id === 'banner'"));
    fixture->key(Qt::Key_Return);
    NUVELTA_TRY_COMPARE(browser.opened.size(), 2);
    QVERIFY(marker_arrives({}));
    QCOMPARE(browser.opened.size(), 2);
}

void UiPageTest::empty_list_offers_the_add_menu() {
    QVERIFY(start(QByteArrayLiteral("[]")));
    QVERIFY(fixture->wait_for("!document.getElementById('list-hint').hidden"));
    QVERIFY(text_of("#list-hint").startsWith(QStringLiteral("Liste boş")));
    QVERIFY(text_of("#list-hint").contains(QStringLiteral("sağ tıklayın")));
    {
        MenuWatcher watcher;
        QVERIFY(fixture->click("#list", Qt::RightButton));
        NUVELTA_TRY_COMPARE(watcher.opened, 1);
        QCOMPARE(watcher.entries, QStringList{ADD_ENTRY});
    }
    // From the keyboard: Tab reaches the empty list, the menu key asks for the same menu.
    int presses = 0;
    while (presses < 20 && !js("document.activeElement.id === 'list'").toBool()) {
        fixture->key(Qt::Key_Tab);
        ++presses;
    }
    QCOMPARE(js("document.activeElement.id").toString(), QStringLiteral("list"));
    MenuWatcher watcher;
    fixture->key(Qt::Key_Menu);
    NUVELTA_TRY_COMPARE(watcher.opened, 1);
    QCOMPARE(watcher.entries, QStringList{ADD_ENTRY});
    // No station to play: play, next and previous send and do nothing.
    fixture->key(Qt::Key_Space);
    fixture->key(Qt::Key_N);
    QVERIFY(marker_arrives({}));
}

void UiPageTest::fits_without_horizontal_scrolling_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("380x640") << QSize(380, 640);
    QTest::newRow("340x550") << QSize(340, 550);
}

void UiPageTest::fits_without_horizontal_scrolling() {
    QFETCH(QSize, size);
    QVERIFY(start(
        stations_json({{"Çok Uzun Adlı Bir Radyo İstasyonu Ki Adı Hiçbir Satıra Sığmaz Ve Taşar",
                        "Yabancı", true},
                       {"Kısa", "Çok uzun bir tür adı ki o da sığmaz", false}})));
    fixture->player().resize(size);
    QVERIFY(fixture->wait_for(QStringLiteral("innerWidth === %1").arg(fixture->view().width())));
    QVERIFY(fixture->click("#list .row[data-idx=\"0\"]"));
    QVERIFY(fixture->wait_for("document.getElementById('station').textContent.startsWith('ÇOK')"));
    QCOMPARE(js("document.documentElement.scrollWidth <= innerWidth &&"
                " document.body.scrollWidth <= innerWidth")
                 .toBool(),
             true);
    QCOMPARE(js("(() => { const l = document.getElementById('list');"
                " return l.scrollWidth <= l.clientWidth; })()")
                 .toBool(),
             true);
    // Every control lies wholly inside the view, and the list keeps room for rows.
    const QString outside =
        js("['#prev', '#play', '#pause', '#stop', '#next', '#mute', '#volume', '#volume-value',"
           " '#search', '#fav-only', '#add', '#banner', '#station', '#time', '#state']"
           ".filter(s => { const r = document.querySelector(s).getBoundingClientRect();"
           " return r.width === 0 || r.left < 0 || r.top < 0 || r.right > innerWidth ||"
           " r.bottom > innerHeight; }).join()")
            .toString();
    QCOMPARE(outside, QString());
    QVERIFY(js("document.getElementById('list').clientHeight").toInt() >= 4 * 38);
}

void UiPageTest::idle_page_animates_nothing() {
    QVERIFY(start());
    QCOMPARE(js("document.getAnimations().length").toInt(), 0);
    QVERIFY(fixture->click("#play"));
    QVERIFY(fixture->wait_for("document.body.classList.contains('playing')"));
    // While playing, only properties the compositor animates alone, if anything runs at all
    // (the tooltip of the button under the pointer fades in, or has already).
    QCOMPARE(js("document.getAnimations().flatMap(x => x.effect.getKeyframes())"
                ".flatMap(k => Object.keys(k)).filter(p => !['offset', 'easing', 'composite',"
                " 'computedOffset', 'transform', 'opacity'].includes(p)).join()")
                 .toString(),
             QString());
    QVERIFY(fixture->click("#pause"));
    QVERIFY(fixture->wait_for("!document.body.classList.contains('playing')"));
    QVERIFY(fixture->wait_for("document.getAnimations().length === 0"));
}

void UiPageTest::ten_thousand_stations_load_and_play_near_the_end() {
    const QByteArray stations = many_stations_json(10000);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(start(stations));
    qInfo("10,000 rows shown %lld ms after the page was asked to load", clock.elapsed());
    // Only the rows near the view are in the document, yet the list scrolls its whole length.
    QVERIFY(js("document.querySelectorAll('#list .row').length").toInt() < 200);
    QVERIFY(js("(() => { const l = document.getElementById('list');"
               " return l.scrollHeight > 10000 * 30; })()")
                .toBool());
    js("document.getElementById('list').scrollTop = 1e9; true");
    QVERIFY(fixture->wait_for("!!document.querySelector('#list .row[data-idx=\"9999\"]')"));
    QCOMPARE(js("document.querySelector('#list .row:last-child').dataset.idx").toString(),
             QStringLiteral("9999"));
    QVERIFY(fixture->click("#list .row[data-idx=\"9998\"]"));
    NUVELTA_TRY_COMPARE(fixture->player().current_station_idx, qint64(9998));
    QVERIFY(fixture->wait_for("document.getElementById('station').textContent === 'RADYO 9999'"));
    QCOMPARE(js("document.querySelector('#list .row.current').dataset.idx").toString(),
             QStringLiteral("9998"));

    // The keyboard walks rows that are not in the document yet, and they come with it.
    fixture->key(Qt::Key_Home);
    QVERIFY(fixture->wait_for("document.activeElement.dataset.idx === '0'"));
    QVERIFY(js("!document.querySelector('#list .row.current')").toBool());
    // A page is the rows in view less one: with the sleep control, the tabs and the state line
    // above it, the list shows six or seven rows, so three pages reach past the tenth row.
    for (int i = 0; i < 3; ++i)
        fixture->key(Qt::Key_PageDown);
    QVERIFY(fixture->wait_for("Number(document.activeElement.dataset.idx) > 10"));
    fixture->key(Qt::Key_End);
    QVERIFY(fixture->wait_for("document.activeElement.dataset.idx === '9999'"));
    QCOMPARE(js("document.querySelector('#list .row.current').dataset.idx").toString(),
             QStringLiteral("9998"));
    fixture->key(Qt::Key_Up);
    fixture->key(Qt::Key_Up);
    fixture->key(Qt::Key_Return);
    NUVELTA_TRY_COMPARE(fixture->player().current_station_idx, qint64(9997));

    // Scrolled away, the row that Tab reaches has left the document; Tab still lands on it.
    js("document.getElementById('list').scrollTop = 0; true");
    QVERIFY(fixture->wait_for("!document.querySelector('#list .row[data-idx=\"9997\"]')"));
    QVERIFY(fixture->click("#search"));
    for (int presses = 0;
         presses < 5 && !js("document.activeElement.classList.contains('row')").toBool();
         ++presses) {
        js(QStringLiteral("window.focusBeforeTab = document.activeElement; true"));
        fixture->key(Qt::Key_Tab);
        QVERIFY(fixture->wait_for("document.activeElement !== window.focusBeforeTab"));
    }
    QCOMPARE(js("document.activeElement.dataset.idx").toString(), QStringLiteral("9997"));

    // Search and the favourites filter go over the whole list, the rows out of view included.
    QVERIFY(fixture->click("#search"));
    type_text(*fixture, QStringLiteral("9999"));
    QVERIFY(fixture->wait_for("document.getElementById('search').value === '9999'"));
    QCOMPARE(visible_rows(), QStringList{"9998"});
    fixture->key(Qt::Key_Escape);
    QVERIFY(fixture->wait_for("document.getElementById('search').value === ''"));
    QVERIFY(fixture->click("#fav-only"));
    const qint64 favourites =
        std::count_if(fixture->player().stations.begin(), fixture->player().stations.end(),
                      [](const auto& station) { return nuvelta::is_favorite(station); });
    QVERIFY(favourites > 0);
    QVERIFY(fixture->wait_for(QStringLiteral("%1 === %2").arg(LIST_SIZE).arg(favourites)));
    QVERIFY(js("Array.from(document.querySelectorAll('#list .row'))"
               ".every(r => r.dataset.fav === 'true')")
                .toBool());
}

void UiPageTest::screenshots() {
    if (qEnvironmentVariableIsEmpty("NUVELTA_SCREENSHOTS"))
        QSKIP("set NUVELTA_SCREENSHOTS to a directory to take screenshots");
    const auto shoot = [&](const QString& name) { screenshot(name, fixture->player().size()); };
    QVERIFY(start());
    shoot(QStringLiteral("1-initial"));
    QVERIFY(fixture->click("#list .row[data-idx=\"1\"]"));
    QVERIFY(fixture->wait_for("document.body.classList.contains('playing')"));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(fixture->calls().of(u"setTimeInfo").size() >= 2, 5000);
    shoot(QStringLiteral("2-playing"));
    // The stream's state and the title on the air, told as the program words them.
    const auto tell = [&](const QString& statement) {
        QVERIFY(fixture->eval(statement + QStringLiteral("true")).toBool());
    };
    tell(nuvelta::page::setStreamState(u"Bağlı"));
    tell(nuvelta::page::setNowPlaying(
        u"Barış Manço - Gülpembe (Canlı Kayıt, 1985 İstanbul Açıkhava Tiyatrosu)"));
    shoot(QStringLiteral("8-playing-title"));
    tell(nuvelta::page::setStreamState(u"Yeniden bağlanıyor (deneme 2)…"));
    shoot(QStringLiteral("9-reconnecting"));
    QVERIFY(fixture->click("#mute"));
    QVERIFY(fixture->wait_for(
        "document.getElementById('mute').getAttribute('aria-pressed') === 'true'"));
    shoot(QStringLiteral("3-muted"));
    fixture->player().resize(340, 550);
    QVERIFY(fixture->wait_for("innerWidth === 340"));
    fixture->key(Qt::Key_Down);
    shoot(QStringLiteral("4-minimum"));
    tell(nuvelta::page::setStreamState(
        u"İstasyona ulaşılamıyor: sunucunun sertifikası doğrulanamadı"));
    shoot(QStringLiteral("10-unreachable-minimum"));
    QVERIFY(fixture->click("#search"));
    type_text(*fixture, QStringLiteral("pop"));
    shoot(QStringLiteral("7-filter"));

    QVERIFY(start(QByteArrayLiteral("[]")));
    shoot(QStringLiteral("5-empty"));

    QVERIFY(start(many_stations_json(10000)));
    fixture->key(Qt::Key_End);
    QVERIFY(fixture->wait_for("document.activeElement.dataset.idx === '9999'"));
    shoot(QStringLiteral("6-ten-thousand-end"));
}

NUVELTA_TEST_MAIN(UiPageTest)
#include "tst_ui_page.moc"
