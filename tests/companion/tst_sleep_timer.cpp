#include "bridge/page_functions.h"
#include "companion/companion.h"
#include "companion/sleep_timer.h"
#include "support/harness.h"
#include "support/icecast.h"
#include "support/modal_driver.h"
#include "support/sound_sink.h"
#include "support/stream_server.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QMediaPlayer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWebEngineView>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

using namespace nuvelta::test;
using std::chrono::milliseconds;

namespace {

// A minute this long makes `sleep/1` end within seconds, its fade the last 6 s of it.
constexpr milliseconds TEST_MINUTE{12000};

QString label(PlayerFixture& fixture) {
    return fixture.eval("document.getElementById('sleep-label').textContent").toString();
}

// A player on one loopback station, playing it at the user's level 75, the sleep timer's
// minute shortened.
// A clock for the timer that the test moves on, as a suspend of the machine does.
struct MovedClock {
    std::chrono::nanoseconds moved{0};
    void use_in(SleepTimer& timer) {
        timer.set_clock([this] { return SleepTimer::boot_time() + moved; });
    }
};

struct Listening {
    StreamServer stream;
    WorkDir dir;
    std::unique_ptr<PlayerFixture> fixture;
    double full = 0.0;

    bool start() {
        write_stations(dir, {{QStringLiteral("Gece"), stream.url()}});
        fixture = std::make_unique<PlayerFixture>();
        if (!fixture->wait_loaded() ||
            !fixture->wait_for("document.querySelectorAll('.row').length === 1"))
            return false;
        fixture->player().companion->sleep_timer->set_minute(TEST_MINUTE);
        if (!fixture->click(QStringLiteral(".row")))
            return false;
        (void)wait_present("playing");
        full = record_rms(1000);
        return present(full);
    }
    RadioPlayer& player() { return fixture->player(); }
};

} // namespace

class SleepTimerTest : public QObject {
    Q_OBJECT

private slots:
    void arithmetic_data();
    void arithmetic();
    void fade_falls_smoothly();
    void chosen_in_the_page_data();
    void chosen_in_the_page();
    void fades_out_and_stops_data();
    void fades_out_and_stops();
    void left_during_the_fade_data();
    void left_during_the_fade();
    void woken_data();
    void woken();
    void end_waits_for_the_stream_data();
    void end_waits_for_the_stream();
    void user_level_during_the_fade_data();
    void user_level_during_the_fade();
};

void SleepTimerTest::arithmetic_data() {
    QTest::addColumn<qint64>("left_ms");
    QTest::addColumn<qint64>("minute_ms");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<double>("gain");
    QTest::addColumn<qint64>("next_ms");

    const auto quarter_sine = [](double share) { return std::sin(std::numbers::pi / 2 * share); };
    QTest::newRow("ten minutes") << qint64(600000) << qint64(60000) << qint64(600) << 1.0
                                 << qint64(1000);
    QTest::newRow("within a second")
        << qint64(600400) << qint64(60000) << qint64(601) << 1.0 << qint64(400);
    QTest::newRow("just before the fade")
        << qint64(30500) << qint64(60000) << qint64(31) << 1.0 << qint64(500);
    QTest::newRow("the fade begins")
        << qint64(30000) << qint64(60000) << qint64(30) << 1.0 << qint64(100);
    QTest::newRow("rounded up, a second about to turn")
        << qint64(29001) << qint64(60000) << qint64(30) << quarter_sine(29001.0 / 30000.0)
        << qint64(1);
    QTest::newRow("halfway through the fade")
        << qint64(15000) << qint64(60000) << qint64(15) << quarter_sine(0.5) << qint64(100);
    QTest::newRow("a second turns before the fade's step")
        << qint64(20050) << qint64(60000) << qint64(21) << quarter_sine(20050.0 / 30000.0)
        << qint64(50);
    QTest::newRow("the last moment")
        << qint64(1) << qint64(60000) << qint64(1) << quarter_sine(1.0 / 30000.0) << qint64(1);
    QTest::newRow("over") << qint64(0) << qint64(60000) << qint64(0) << 0.0 << qint64(1);
    QTest::newRow("past the end") << qint64(-40) << qint64(60000) << qint64(0) << 0.0 << qint64(1);
    // A shortened minute shortens its seconds and its fade alike.
    QTest::newRow("short minute, before the fade")
        << qint64(7000) << qint64(12000) << qint64(35) << 1.0 << qint64(200);
    QTest::newRow("short minute, halfway through the fade")
        << qint64(3000) << qint64(12000) << qint64(15) << quarter_sine(0.5) << qint64(100);
}

void SleepTimerTest::arithmetic() {
    QFETCH(qint64, left_ms);
    QFETCH(qint64, minute_ms);
    QFETCH(qint64, seconds);
    QFETCH(double, gain);
    QFETCH(qint64, next_ms);
    const milliseconds left{left_ms};
    const milliseconds minute{minute_ms};
    QCOMPARE(nuvelta::sleep_seconds_left(left, minute), seconds);
    QVERIFY2(std::abs(nuvelta::sleep_fade_gain(left, minute) - gain) < 1e-9,
             qPrintable(QString::number(nuvelta::sleep_fade_gain(left, minute))));
    QCOMPARE(nuvelta::sleep_next_step(left, minute).count(), next_ms);
}

// Step by step as the timer wakes during the fade: from full to nothing, never back up, and no
// step so large that it would be heard as a jump.
void SleepTimerTest::fade_falls_smoothly() {
    const milliseconds minute = SleepTimer::MINUTE;
    milliseconds left = SleepTimer::FADE_LENGTH;
    double before = nuvelta::sleep_fade_gain(left, minute);
    QCOMPARE(before, 1.0);
    double largest_drop = 0.0;
    while (left > milliseconds::zero()) {
        left -= nuvelta::sleep_next_step(left, minute);
        const double gain = nuvelta::sleep_fade_gain(left, minute);
        QVERIFY2(gain <= before, qPrintable(QString::number(left.count())));
        largest_drop = std::max(largest_drop, before - gain);
        before = gain;
    }
    QCOMPARE(before, 0.0);
    QVERIFY2(largest_drop < 0.01, qPrintable(QString::number(largest_drop)));
}

void SleepTimerTest::chosen_in_the_page_data() {
    QTest::addColumn<bool>("by_keys");
    QTest::newRow("clicks") << false;
    QTest::newRow("keys") << true;
}

// The listener opens the control beside the volume, picks a length, and later "Kapat": the
// program counts down in minutes of 60 s and the control shows the time left.
void SleepTimerTest::chosen_in_the_page() {
    QFETCH(bool, by_keys);
    WorkDir dir;
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& player = fixture.player();
    QCOMPARE(fixture.calls().added.filter(u"setSleepTimer("),
             QStringList({nuvelta::page::setSleepTimer(0)}));
    QCOMPARE(label(fixture), QStringLiteral("Uyku"));

    // The menu's entries from the top: 15, 30, 45, 60, 90 dk, Kapat.
    const auto choose = [&](int position) {
        if (by_keys) {
            QVERIFY(fixture.eval("document.getElementById('sleep').focus(); true").toBool());
            fixture.key(Qt::Key_Down);
            QVERIFY(fixture.wait_for(
                "document.activeElement.getAttribute('role') === 'menuitemradio'"));
            for (int i = 0; i < position; ++i)
                fixture.key(Qt::Key_Down);
            QVERIFY(fixture.wait_for(
                QStringLiteral("document.activeElement === "
                               "document.querySelectorAll('#sleep-menu [role=menuitemradio]')[%1]")
                    .arg(position)));
            fixture.key(Qt::Key_Return);
        } else {
            QVERIFY(fixture.click(QStringLiteral("#sleep")));
            QVERIFY(fixture.wait_for("!document.getElementById('sleep-menu').hidden"));
            screenshot(QStringLiteral("sleep-menu"), player.size());
            QVERIFY(fixture.click(QStringLiteral("#sleep-menu [role=menuitemradio]:nth-child(%1)")
                                      .arg(position + 1)));
        }
        QVERIFY(fixture.wait_for("document.getElementById('sleep-menu').hidden && "
                                 "document.activeElement === document.getElementById('sleep')"));
    };

    // The menu's entries are a choice of one: the one that runs is checked, Kapat while off.
    const auto checked = [&] {
        return fixture
            .eval("Array.from(document.querySelectorAll('#sleep-menu [role=menuitemradio]'))"
                  ".map((item) => item.getAttribute('aria-checked')).join(' ')")
            .toString();
    };
    QCOMPARE(checked(), QStringLiteral("false false false false false true"));

    choose(1);
    NUVELTA_TRY_VERIFY(player.companion->sleep_timer->running());
    QVERIFY(fixture.wait_for("document.querySelectorAll('#sleep-menu [role=menuitemradio]')[1]"
                             ".getAttribute('aria-checked') === 'true'"));
    QCOMPARE(checked(), QStringLiteral("false true false false false false"));
    QVERIFY(player.companion->sleep_timer->seconds_left() > 29 * 60 &&
            player.companion->sleep_timer->seconds_left() <= 30 * 60);
    QVERIFY(fixture.wait_for("/^Uyku (30:00|29:[0-5][0-9])$/.test("
                             "document.getElementById('sleep-label').textContent)"));
    QCOMPARE(fixture.eval("document.getElementById('sleep').getAttribute('aria-expanded')"),
             QVariant(QStringLiteral("false")));
    if (!by_keys)
        screenshot(QStringLiteral("sleep-countdown"), player.size());

    // What the program cannot use leaves the timer as it runs.
    const std::int64_t left = player.companion->sleep_timer->seconds_left();
    for (const char* bad : {"721", "-1", "abc", "", "15.5", "99999999999999999999"})
        player.handle_web_command(QStringLiteral("sleep"), QString::fromLatin1(bad));
    QVERIFY(player.companion->sleep_timer->running());
    QVERIFY(player.companion->sleep_timer->seconds_left() <= left &&
            player.companion->sleep_timer->seconds_left() > left - 60);

    // A page loaded anew is told the time left at once.
    fixture.calls().clear();
    fixture.view().reload();
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(fixture.loads_finished(), 2, 20000);
    QVERIFY(fixture.wait_for("document.getElementById('sleep-label').textContent !== 'Uyku'"));

    choose(5);
    NUVELTA_TRY_VERIFY(!player.companion->sleep_timer->running());
    QVERIFY(fixture.wait_for("document.getElementById('sleep-label').textContent === 'Uyku'"));
    QCOMPARE(checked(), QStringLiteral("false false false false false true"));

    // Tab from the open menu, or from its button, goes on and leaves no menu open behind.
    for (const char* from : {"document.activeElement.getAttribute('role') === 'menuitemradio'",
                             "document.getElementById('sleep').focus(), true"}) {
        QVERIFY(fixture.eval("document.getElementById('sleep').focus(); true").toBool());
        fixture.key(Qt::Key_Down);
        QVERIFY(fixture.wait_for("!document.getElementById('sleep-menu').hidden"));
        QVERIFY(fixture.wait_for(QString::fromLatin1(from)));
        fixture.key(Qt::Key_Tab);
        QVERIFY(fixture.wait_for("document.getElementById('sleep-menu').hidden && "
                                 "document.getElementById('sleep').getAttribute('aria-expanded') "
                                 "=== 'false'"));
    }
    QCOMPARE(fixture.calls().added.filter(u"setSleepTimer(").last(),
             nuvelta::page::setSleepTimer(0));

    // The longest choice the page can be told, and the shorter ones, as the control shows them.
    for (const auto& [seconds, shown] :
         std::vector<std::pair<int, const char*>>{{43200, "Uyku 12:00:00"},
                                                  {5400, "Uyku 1:30:00"},
                                                  {1799, "Uyku 29:59"},
                                                  {5, "Uyku 0:05"},
                                                  {0, "Uyku"}}) {
        fixture.eval(nuvelta::page::setSleepTimer(seconds));
        QCOMPARE(label(fixture), QString::fromUtf8(shown));
    }
}

void SleepTimerTest::fades_out_and_stops_data() {
    QTest::addColumn<bool>("paused");
    QTest::newRow("while playing") << false;
    QTest::newRow("while paused") << true;
}

// The timer's end is the user's Stop: after a fade the sink falls silent, the server's
// connection is closed, the page is told what a stop tells it, and the next play sounds at the
// level the user had, which neither the page nor the core ever saw change.
void SleepTimerTest::fades_out_and_stops() {
    QFETCH(bool, paused);
    QVERIFY2(silent(wait_for_level(silent, 10000)), "the null sink is not silent to begin with");
    Listening listening;
    QVERIFY(listening.start());
    PlayerFixture& fixture = *listening.fixture;
    RadioPlayer& player = listening.player();

    player.handle_web_command(QStringLiteral("sleep"), QStringLiteral("1"));
    QVERIFY(player.companion->sleep_timer->running());
    if (paused) {
        QVERIFY(fixture.click(QStringLiteral("#pause")));
        QVERIFY(silent(wait_silent("paused")));
        fixture.calls().clear();
        // The countdown goes on through the pause.
        NUVELTA_TRY_VERIFY_WITH_TIMEOUT(fixture.calls().added.filter(u"setSleepTimer(").size() >= 2,
                                        20000);
    } else {
        NUVELTA_TRY_VERIFY_WITH_TIMEOUT(player.companion->sleep_timer->gain() < 1.0, 20000);
        std::vector<double> levels;
        while (levels.size() < 200 && !(levels.size() > 0 && silent(levels.back()))) {
            levels.push_back(record_rms(400));
            // The fade never touches what the user set: the core, the slider, the output's mute.
            QCOMPARE(player._cached_vol, 75);
            QVERIFY(!player.media.output().isMuted());
        }
        QStringList seen;
        for (double level : levels)
            seen.append(QString::number(level / listening.full, 'f', 2));
        qInfo("levels over the fade, as shares of the full one: %s", qPrintable(seen.join(u' ')));
        // Falling, window after window, through the levels between full and nothing.
        int between = 0;
        for (std::size_t i = 0; i < levels.size(); ++i) {
            const double share = levels[i] / listening.full;
            between += share > 0.1 && share < 0.9 ? 1 : 0;
            if (i > 0)
                QVERIFY2(levels[i] <= levels[i - 1] * 1.2 + 0.002, qPrintable(seen.join(u' ')));
        }
        QVERIFY2(between >= 3, qPrintable(seen.join(u' ')));
        QVERIFY(silent(levels.back()));
        QCOMPARE(fixture.eval("document.getElementById('volume').value"),
                 QVariant(QStringLiteral("75")));
    }

    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(!player.companion->sleep_timer->running(), 30000);
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(listening.stream.open_connections(), 0, 20000);
    QVERIFY(silent(wait_silent("after the timer")));
    const QStringList stop_calls{nuvelta::page::setPlayState(false),
                                 nuvelta::page::setTimeInfo(u"00:00:00"),
                                 nuvelta::page::setStationInfo(u"RADYO BEKLENİYOR")};
    QCOMPARE(fixture.calls().all.mid(fixture.calls().all.size() - 3), stop_calls);
    QCOMPARE(fixture.calls().states.last(), nuvelta::page::setPlaybackState(u"stopped"));
    QCOMPARE(fixture.calls().added.filter(u"setSleepTimer(").last(),
             nuvelta::page::setSleepTimer(0));
    QCOMPARE(player.playback().state().play, nuvelta::PlayState::Stopped);
    QCOMPARE(player.media.player().source(), QUrl());
    QVERIFY(fixture.wait_for("document.getElementById('state').textContent === 'Durduruldu' && "
                             "document.getElementById('sleep-label').textContent === 'Uyku'"));

    QCOMPARE(player.media.output().volume(), 0.75f);
    QCOMPARE(player._cached_vol, 75);
    QCOMPARE(fixture.eval("document.getElementById('volume').value"),
             QVariant(QStringLiteral("75")));
    QVERIFY(fixture.click(QStringLiteral("#play")));
    (void)wait_present("the next play");
    const double again = record_rms(1000);
    QVERIFY2(again > 0.8 * listening.full,
             qPrintable(QStringLiteral("%1 after, %2 before").arg(again).arg(listening.full)));
}

void SleepTimerTest::left_during_the_fade_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("still_running");
    QTest::addColumn<bool>("still_playing");

    QTest::newRow("Kapat") << "sleep"
                           << "0" << false << true;
    QTest::newRow("a new choice") << "sleep"
                                  << "2" << true << true;
    QTest::newRow("the user's stop") << "stop"
                                     << "" << false << false;
    QTest::newRow("a play of the station") << "play_station"
                                           << "0" << true << true;
}

// What the listener does during the fade: a cancel or a new choice gives the sound back at
// once; a stop cancels the timer, there being nothing left to put to sleep; a play keeps it.
void SleepTimerTest::left_during_the_fade() {
    QFETCH(QString, command);
    QFETCH(QString, argument);
    QFETCH(bool, still_running);
    QFETCH(bool, still_playing);
    Listening listening;
    QVERIFY(listening.start());
    PlayerFixture& fixture = *listening.fixture;
    RadioPlayer& player = listening.player();

    // Armed with the player's, it ends when the player's would have ended.
    SleepTimer witness(TEST_MINUTE);
    QSignalSpy witness_up(&witness, &SleepTimer::time_up);
    player.handle_web_command(QStringLiteral("sleep"), QStringLiteral("1"));
    witness.choose(1);
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(player.companion->sleep_timer->gain() < 0.9, 20000);
    QVERIFY(player.media.output().volume() < 0.75f * 0.9f);
    player.handle_web_command(command, argument);
    QCOMPARE(player.companion->sleep_timer->running(), still_running);
    if (command == u"play_station") {
        // The fade goes on into the new play.
        QVERIFY(player.companion->sleep_timer->gain() < 1.0);
        NUVELTA_TRY_VERIFY_WITH_TIMEOUT(!player.companion->sleep_timer->running(), 30000);
        NUVELTA_TRY_COMPARE_WITH_TIMEOUT(listening.stream.open_connections(), 0, 20000);
        QCOMPARE(player.media.output().volume(), 0.75f);
        return;
    }
    QCOMPARE(player.companion->sleep_timer->gain(), 1.0);
    QCOMPARE(player.media.output().volume(), 0.75f);
    QCOMPARE(player.playback().state().play,
             still_playing ? nuvelta::PlayState::Playing : nuvelta::PlayState::Stopped);
    if (!still_playing) {
        QCOMPARE(fixture.calls().added.filter(u"setSleepTimer(").last(),
                 nuvelta::page::setSleepTimer(0));
        return;
    }
    const double back = record_rms(1000);
    QVERIFY2(back > 0.8 * listening.full,
             qPrintable(QStringLiteral("%1 after, %2 before").arg(back).arg(listening.full)));
    if (still_running) {
        // A new choice counts from now: two of the shortened minutes.
        QVERIFY(player.companion->sleep_timer->seconds_left() > 60);
        QVERIFY(fixture.wait_for("/^Uyku 1:[5][0-9]|^Uyku 2:00$/.test("
                                 "document.getElementById('sleep-label').textContent)"));
    } else {
        // Past the end the first choice had: still playing at the user's level.
        NUVELTA_TRY_COMPARE_WITH_TIMEOUT(witness_up.size(), 1, 30000);
        QCOMPARE(player.playback().state().play, nuvelta::PlayState::Playing);
        QVERIFY(present(record_rms(500)));
        QCOMPARE(fixture.calls().added.filter(u"setSleepTimer(").last(),
                 nuvelta::page::setSleepTimer(0));
    }
}

void SleepTimerTest::woken_data() {
    QTest::addColumn<int>("slept_seconds");
    QTest::addColumn<bool>("ends");
    // The minute is a real one here: the fade is its last 30 s.
    QTest::newRow("past the end") << 61 << true;
    QTest::newRow("into the fade") << 45 << false;
}

// Time the machine spent suspended counts: looking at the clock at waking ends a timer whose
// time is up with a Stop, and moves a fade to the level it has reached by now.
void SleepTimerTest::woken() {
    QFETCH(int, slept_seconds);
    QFETCH(bool, ends);
    Listening listening;
    QVERIFY(listening.start());
    PlayerFixture& fixture = *listening.fixture;
    RadioPlayer& player = listening.player();
    MovedClock clock;
    clock.use_in(*player.companion->sleep_timer);
    player.companion->sleep_timer->set_minute(SleepTimer::MINUTE);
    player.handle_web_command(QStringLiteral("sleep"), QStringLiteral("1"));
    QCOMPARE(player.companion->sleep_timer->gain(), 1.0);

    clock.moved = std::chrono::seconds(slept_seconds);
    player.companion->sleep_timer->check_now();
    if (ends) {
        QVERIFY(!player.companion->sleep_timer->running());
        QCOMPARE(player.playback().state().play, nuvelta::PlayState::Stopped);
        NUVELTA_TRY_COMPARE_WITH_TIMEOUT(listening.stream.open_connections(), 0, 20000);
        QVERIFY(silent(wait_silent("after the timer")));
        QCOMPARE(fixture.calls().added.filter(u"setSleepTimer(").last(),
                 nuvelta::page::setSleepTimer(0));
        NUVELTA_TRY_COMPARE_WITH_TIMEOUT(player.companion->sleep_timer->gain(), 1.0, 20000);
        QCOMPARE(player.media.output().volume(), 0.75f);
        return;
    }
    // About 15 of the fade's 30 s left: near sin(pi/4) of the level, whatever the test took.
    QVERIFY(player.companion->sleep_timer->running());
    const double gain = player.companion->sleep_timer->gain();
    QVERIFY2(gain > 0.45 && gain < 0.75, qPrintable(QString::number(gain)));
    QVERIFY(std::abs(player.media.output().volume() - 0.75 * gain) < 0.01);
    QCOMPARE(player._cached_vol, 75);
    player.handle_web_command(QStringLiteral("sleep"), QStringLiteral("0"));
    QCOMPARE(player.media.output().volume(), 0.75f);
}

void SleepTimerTest::end_waits_for_the_stream_data() {
    QTest::addColumn<bool>("by_the_timer");
    QTest::newRow("the timer's end") << true;
    QTest::newRow("the user's stop during the fade") << false;
}

// A stop while the stream still opens waits for it to open (up to the core's hold): the player
// keeps the faded gain until it has let the stream go, and only then has the user's level.
void SleepTimerTest::end_waits_for_the_stream() {
    QFETCH(bool, by_the_timer);
    StreamServer server;
    WorkDir dir;
    write_stations(dir, {{QStringLiteral("Sessiz"), server.url(QStringLiteral("/hang"))}});
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& player = fixture.player();
    MovedClock clock;
    clock.use_in(*player.companion->sleep_timer);
    player.handle_web_command(QStringLiteral("play_station"), QStringLiteral("0"));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(server.open_connections() > 0, 20000);
    QCOMPARE(player.media.player().mediaStatus(), QMediaPlayer::LoadingMedia);
    const float level = player.media.output().volume();

    player.handle_web_command(QStringLiteral("sleep"), QStringLiteral("1"));
    clock.moved = std::chrono::seconds(50);
    player.companion->sleep_timer->check_now();
    QVERIFY(player.companion->sleep_timer->gain() < 0.9);
    QSignalSpy released(&player.playback(), &PlaybackCore::stream_released);
    if (by_the_timer) {
        clock.moved = std::chrono::seconds(61);
        player.companion->sleep_timer->check_now();
    } else {
        player.handle_web_command(QStringLiteral("stop"), {});
    }
    QVERIFY(!player.companion->sleep_timer->running());
    QCOMPARE(player.playback().state().play, nuvelta::PlayState::Stopped);
    // Still opening: the release is held, and so is the low gain.
    if (released.isEmpty()) {
        QVERIFY(player.playback().holds_stream());
        if (by_the_timer)
            QCOMPARE(player.companion->sleep_timer->gain(), 0.0);
        QVERIFY(player.companion->sleep_timer->gain() < 0.9);
        QVERIFY(player.media.output().volume() < level * 0.9f);
    }
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(!released.isEmpty(), 20000);
    QCOMPARE(player.companion->sleep_timer->gain(), 1.0);
    QCOMPARE(player.media.output().volume(), level);
}

void SleepTimerTest::user_level_during_the_fade_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("user_level");
    QTest::addColumn<bool>("muted");
    QTest::newRow("a volume change") << "volume"
                                     << "40" << 40 << false;
    QTest::newRow("a mute") << "mute"
                            << "" << 75 << true;
}

// The fade lies on the output alone: what the user sets during it is what the page and the
// desktop show, the output has it times the gain (silent when muted), and has it whole after.
void SleepTimerTest::user_level_during_the_fade() {
    QFETCH(QString, command);
    QFETCH(QString, argument);
    QFETCH(int, user_level);
    QFETCH(bool, muted);
    Listening listening;
    QVERIFY(listening.start());
    PlayerFixture& fixture = *listening.fixture;
    RadioPlayer& player = listening.player();
    MovedClock clock;
    clock.use_in(*player.companion->sleep_timer);
    player.companion->sleep_timer->set_minute(SleepTimer::MINUTE);
    player.handle_web_command(QStringLiteral("sleep"), QStringLiteral("1"));
    clock.moved = std::chrono::seconds(45);
    player.companion->sleep_timer->check_now();
    QVERIFY(player.companion->sleep_timer->gain() < 0.9);

    player.handle_web_command(command, argument);
    const double gain = player.companion->sleep_timer->gain();
    QVERIFY(gain < 0.9);
    QCOMPARE(player._cached_vol, user_level);
    QCOMPARE(int(player.playback().state().volume), user_level);
    QCOMPARE(player.playback().state().muted, muted);
    QVERIFY(std::abs(player.media.output().volume() - user_level / 100.0 * gain) < 0.01);
    QCOMPARE(player.media.output().isMuted(), muted);
    if (muted) {
        QVERIFY(silent(wait_silent("muted during the fade")));
    } else {
        // The page, asking for the volume, is told the user's level.
        player.playback().show_volume();
        QCOMPARE(fixture.calls().all.filter(u"updateVolumeUI(").last(),
                 nuvelta::page::updateVolumeUI(user_level));
    }

    player.handle_web_command(QStringLiteral("sleep"), QStringLiteral("0"));
    QCOMPARE(player.companion->sleep_timer->gain(), 1.0);
    QCOMPARE(player.media.output().volume(), float(user_level / 100.0));
    if (muted)
        player.handle_web_command(QStringLiteral("mute"), {});
    QVERIFY(!player.media.output().isMuted());
    QVERIFY(present(wait_present("after the fade")));
}

NUVELTA_TEST_MAIN(SleepTimerTest)
#include "tst_sleep_timer.moc"
