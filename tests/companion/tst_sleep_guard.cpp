// The stream let go before the machine sleeps and opened again at once on waking; a station
// waiting to reconnect opened at once when the network comes back. A login manager of the
// test's own on a second private bus standing in for the system bus, loopback stream servers,
// the real page, the sound at the null sink.
#include "bridge/page_functions.h"
#include "companion/companion.h"
#include "companion/network_watch.h"
#include "companion/sleep_guard.h"
#include "companion/sleep_timer.h"
#include "support/harness.h"
#include "support/sound_sink.h"
#include "support/stream_server.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

using namespace nuvelta::test;
using Reachability = QNetworkInformation::Reachability;

namespace {

const auto LOGIN_PATH = QStringLiteral("/org/freedesktop/login1");
const auto LOGIN_INTERFACE = QStringLiteral("org.freedesktop.login1.Manager");

// An inhibitor as the login manager keeps it: the read end of a pipe whose write end went to
// the caller; it reads end-of-file once every copy of that end is closed.
struct Inhibitor {
    int read_end = -1;
    bool closed = false;
    // What the login manager's `measure` said as the end-of-file was read.
    int open_at_close = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    ~Inhibitor() {
        notifier.reset();
        ::close(read_end);
    }
};

// org.freedesktop.login1's Manager as far as sleep goes: Inhibit hands out a pipe, and the
// test sends PrepareForSleep.
class FakeLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    explicit FakeLoginManager(const QString& address)
        : connection(QDBusConnection::connectToBus(address, QStringLiteral("fake-login1"))) {}
    ~FakeLoginManager() override {
        connection.unregisterService(QStringLiteral("org.freedesktop.login1"));
        connection.unregisterObject(LOGIN_PATH);
        QDBusConnection::disconnectFromBus(connection.name());
    }

    [[nodiscard]] bool serve() {
        return connection.registerObject(LOGIN_PATH, this, QDBusConnection::ExportAllSlots) &&
               connection.registerService(QStringLiteral("org.freedesktop.login1"));
    }
    void prepare_for_sleep(bool going) {
        QDBusMessage signal = QDBusMessage::createSignal(LOGIN_PATH, LOGIN_INTERFACE,
                                                         QStringLiteral("PrepareForSleep"));
        signal << going;
        QVERIFY(connection.send(signal));
    }
    [[nodiscard]] int held() const {
        int open = 0;
        for (const auto& inhibitor : inhibitors)
            open += inhibitor->closed ? 0 : 1;
        return open;
    }

    QList<QStringList> asked;
    std::vector<std::unique_ptr<Inhibitor>> inhibitors;
    // Read as each inhibitor is seen closed.
    std::function<int()> measure;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        asked.append({what, who, why, mode});
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        auto inhibitor = std::make_unique<Inhibitor>();
        inhibitor->read_end = ends[0];
        inhibitor->notifier = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
        Inhibitor* watched = inhibitor.get();
        connect(watched->notifier.get(), &QSocketNotifier::activated, this, [this, watched] {
            char byte;
            if (::read(watched->read_end, &byte, 1) <= 0) {
                watched->open_at_close = measure ? measure() : -1;
                watched->closed = true;
                watched->notifier->setEnabled(false);
            }
        });
        inhibitors.push_back(std::move(inhibitor));
        // The message holds a copy of its own until it is sent.
        const QDBusUnixFileDescriptor handed(ends[1]);
        ::close(ends[1]);
        return handed;
    }

private:
    QDBusConnection connection;
};

void write_station(const WorkDir& dir, const QUrl& url) {
    dir.write(
        "stations.json",
        QJsonDocument(QJsonArray{QJsonObject{{"name", "Gece"}, {"url", url.toString()}}}).toJson());
}

// This process's TCP connections to `port` on 127.0.0.1 still established, as the kernel has
// them: a connection the player closed leaves that state at once, before the server hears of it.
int established_to(quint16 port) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QString remote =
        QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    int open = 0;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && QString::fromLatin1(fields[2]) == remote && fields[3] == "01")
            ++open;
    }
    return open;
}

// The calls of the page's six core functions other than the clock's.
QStringList core_calls_without_ticks(const PageCalls& calls) {
    return calls.all.filter(QRegularExpression("^(?!setTimeInfo\\()"));
}

// So long that a reopening after it could never pass a test's limits.
StreamSession::Timing long_waits() {
    StreamSession::Timing timing;
    timing.shortest_wait = std::chrono::minutes(30);
    return timing;
}

} // namespace

class SleepGuardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sleep_lets_the_stream_go_data();
    void sleep_lets_the_stream_go();
    void sleep_lets_a_paused_stream_go();
    void waking_without_sleep_changes_nothing();
    void sleep_timer_run_out_asleep_ends_the_play();
    void network_back_data();
    void network_back();
    void network_back_reopens_at_once();

private:
    QTemporaryDir bus_dir;
    QString system_bus;
    qint64 bus_pid = 0;
};

// A bus of the test's own as the system bus, before anything of this process uses one.
void SleepGuardTest::initTestCase() {
    QVERIFY(bus_dir.isValid());
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--fork"),
                  QStringLiteral("--nosyslog"),
                  QStringLiteral("--address=unix:path=") + bus_dir.filePath("system"),
                  QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
    QVERIFY(daemon.waitForFinished(30000));
    QCOMPARE(daemon.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(daemon.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    system_bus = lines[0].trimmed();
    bus_pid = lines[1].trimmed().toLongLong();
    QVERIFY(bus_pid > 0);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", system_bus.toUtf8());
}

void SleepGuardTest::cleanupTestCase() {
    if (bus_pid > 0)
        ::kill(pid_t(bus_pid), SIGTERM);
}

void SleepGuardTest::sleep_lets_the_stream_go_data() {
    QTest::addColumn<QString>("path"); // what the station's server sends
    QTest::addColumn<int>("notices");  // PrepareForSleep(true) sent before the wake
    QTest::newRow("sounding") << "/tone.mp3" << 1;
    QTest::newRow("sounding, told twice") << "/tone.mp3" << 2;
    // Dropped after a few seconds: the server's connection is gone already, and the session
    // waits out a wait far longer than the test before reconnecting. Sleep ends that wait
    // without a try of its own, and the wake opens the station at once.
    QTest::newRow("waiting to reconnect") << "/close/6" << 1;
}

// While a play is on a delay inhibitor is held. Before sleep the server's connection closes
// and then the inhibitor; on waking the station is opened again at once, the state line saying
// so, while the page's play state and clock go on as they were; the inhibitor is taken again
// and let go at the stop. Every wait of the session is far longer than the test may take.
void SleepGuardTest::sleep_lets_the_stream_go() {
    QFETCH(QString, path);
    QFETCH(int, notices);
    StreamServer server;
    WorkDir dir;
    write_station(dir, server.url(path));
    FakeLoginManager login(system_bus);
    QVERIFY(login.serve());
    login.measure = [&server] { return established_to(server.port()); };
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& player = fixture.player();
    player.playback().use_session_timing(long_waits());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    QVERIFY(login.asked.isEmpty());
    QVERIFY(fixture.click(".row"));
    QVERIFY(present(wait_present("before sleep")));
    NUVELTA_TRY_COMPARE(login.held(), 1);
    QCOMPARE(login.asked.size(), 1);
    QCOMPARE(login.asked.first().value(0), QStringLiteral("sleep"));
    QCOMPARE(login.asked.first().value(1), QStringLiteral("Nuvelta"));
    QVERIFY(!login.asked.first().value(2).isEmpty());
    QCOMPARE(login.asked.first().value(3), QStringLiteral("delay"));
    if (path.startsWith(u"/close/")) {
        NUVELTA_TRY_VERIFY_WITH_TIMEOUT(
            player.playback().state().stream_text.startsWith(u"Yeniden bağlanıyor (deneme 1)"),
            20000);
    }
    const QStringList core_calls = core_calls_without_ticks(fixture.calls());
    qsizetype asked_at_waking = -1;
    int wakings = 0;
    connect(player.companion->sleep_guard.get(), &SleepGuard::waking, &server, [&] {
        ++wakings;
        asked_at_waking = server.requests().size();
    });

    for (int notice = 0; notice < notices; ++notice)
        login.prepare_for_sleep(true);
    NUVELTA_TRY_COMPARE(login.held(), 0);
    // The stream went before the inhibitor did.
    QCOMPARE(login.inhibitors.front()->open_at_close, 0);
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(server.open_connections(), 0, 20000);
    QVERIFY(silent(wait_silent("asleep")));
    QCOMPARE(player.playback().state().play, nuvelta::PlayState::Playing);
    const qsizetype asked_before = server.requests().size();
    QCOMPARE(wakings, 0);

    fixture.calls().added.clear();
    login.prepare_for_sleep(false);
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(server.requests().size() > asked_before, 20000);
    QCOMPARE(wakings, 1);
    QCOMPARE(asked_at_waking, asked_before);
    QVERIFY(present(wait_present("awake")));
    QCOMPARE(fixture.calls().added.value(0),
             nuvelta::page::setStreamState(QStringLiteral("Yeniden bağlanıyor…")));
    NUVELTA_TRY_COMPARE(login.held(), 1);
    QCOMPARE(login.asked.size(), 2);
    QCOMPARE(core_calls_without_ticks(fixture.calls()), core_calls);
    QVERIFY(fixture.wait_for(
        "document.getElementById('stream-state').textContent !== 'Yeniden bağlanıyor…'"));

    QVERIFY(fixture.click("#stop"));
    NUVELTA_TRY_COMPARE(login.held(), 0);
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(server.open_connections(), 0, 20000);
}

// A paused stream's connection is closed before sleep and stays closed at waking: the user
// paused. A later play opens the station anew and it sounds.
void SleepGuardTest::sleep_lets_a_paused_stream_go() {
    StreamServer server;
    WorkDir dir;
    write_station(dir, server.url());
    FakeLoginManager login(system_bus);
    QVERIFY(login.serve());
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& player = fixture.player();
    player.playback().use_session_timing(long_waits());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    QVERIFY(fixture.click(".row"));
    QVERIFY(present(wait_present("before the pause")));
    NUVELTA_TRY_COMPARE(login.held(), 1);
    QVERIFY(fixture.click("#pause"));
    NUVELTA_TRY_COMPARE(player.playback().state().play, nuvelta::PlayState::Paused);
    NUVELTA_TRY_COMPARE(login.held(), 0);
    QVERIFY(silent(wait_silent("paused")));

    login.prepare_for_sleep(true);
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(server.open_connections(), 0, 20000);
    const qsizetype asked_before = server.requests().size();
    login.prepare_for_sleep(false);
    spin(3000);
    QCOMPARE(server.requests().size(), asked_before);
    QCOMPARE(server.open_connections(), 0);
    QCOMPARE(player.playback().state().play, nuvelta::PlayState::Paused);

    QVERIFY(fixture.click("#play"));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(server.requests().size() > asked_before, 20000);
    QVERIFY(present(wait_present("played again")));
    NUVELTA_TRY_COMPARE(login.held(), 1);
}

// A sleep timer whose time ran out while the machine slept ends the play at waking, as a stop,
// instead of the stream being opened again for the rest of a timer that no longer runs.
void SleepGuardTest::sleep_timer_run_out_asleep_ends_the_play() {
    StreamServer server;
    WorkDir dir;
    write_station(dir, server.url());
    FakeLoginManager login(system_bus);
    QVERIFY(login.serve());
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& player = fixture.player();
    player.playback().use_session_timing(long_waits());
    // The clock that counts the machine's sleep, moved on by the test as a suspend would.
    auto slept = std::make_shared<std::chrono::nanoseconds>(0);
    player.companion->sleep_timer->set_clock([slept] { return SleepTimer::boot_time() + *slept; });
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    QVERIFY(fixture.click(".row"));
    QVERIFY(present(wait_present("playing")));
    NUVELTA_TRY_COMPARE(login.held(), 1);
    player.companion->sleep_timer->choose(15);
    QVERIFY(player.companion->sleep_timer->running());

    login.prepare_for_sleep(true);
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(server.open_connections(), 0, 20000);
    const qsizetype asked_before = server.requests().size();
    *slept = std::chrono::minutes(16);
    login.prepare_for_sleep(false);
    NUVELTA_TRY_COMPARE(player.playback().state().play, nuvelta::PlayState::Stopped);
    QVERIFY(!player.companion->sleep_timer->running());
    NUVELTA_TRY_COMPARE(login.held(), 0);
    QCOMPARE(server.requests().size(), asked_before);
    QCOMPARE(server.open_connections(), 0);
}

// A wake the program never saw a sleep before leaves the play as it is.
void SleepGuardTest::waking_without_sleep_changes_nothing() {
    StreamServer server;
    WorkDir dir;
    write_station(dir, server.url());
    FakeLoginManager login(system_bus);
    QVERIFY(login.serve());
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& player = fixture.player();
    player.playback().use_session_timing(long_waits());
    int wakings = 0;
    connect(player.companion->sleep_guard.get(), &SleepGuard::waking, &server, [&] { ++wakings; });
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    QVERIFY(fixture.click(".row"));
    QVERIFY(present(wait_present("playing")));
    NUVELTA_TRY_COMPARE(login.held(), 1);
    const qsizetype asked_before = server.requests().size();

    fixture.calls().added.clear();
    login.prepare_for_sleep(false);
    spin(3000);
    QCOMPARE(wakings, 0);
    QCOMPARE(server.requests().size(), asked_before);
    QCOMPARE(login.held(), 1);
    QCOMPARE(login.asked.size(), 1);
    QVERIFY(!fixture.calls().added.contains(
        nuvelta::page::setStreamState(QStringLiteral("Yeniden bağlanıyor…"))));
    QVERIFY(present(wait_present("still playing")));
}

void SleepGuardTest::network_back_data() {
    QTest::addColumn<Reachability>("before");
    QTest::addColumn<Reachability>("now");
    QTest::addColumn<bool>("back");
    QTest::newRow("disconnected, online")
        << Reachability::Disconnected << Reachability::Online << true;
    QTest::newRow("local, online") << Reachability::Local << Reachability::Online << true;
    QTest::newRow("site, online") << Reachability::Site << Reachability::Online << true;
    QTest::newRow("unknown, online") << Reachability::Unknown << Reachability::Online << true;
    QTest::newRow("online, online") << Reachability::Online << Reachability::Online << false;
    QTest::newRow("online, disconnected")
        << Reachability::Online << Reachability::Disconnected << false;
    QTest::newRow("disconnected, local")
        << Reachability::Disconnected << Reachability::Local << false;
}

void SleepGuardTest::network_back() {
    QFETCH(Reachability, before);
    QFETCH(Reachability, now);
    QFETCH(bool, back);
    QCOMPARE(nuvelta::network_came_back(before, now), back);
}

// A heard station waiting out a long wait after a drop is opened again as soon as the network
// is back, and sounds.
void SleepGuardTest::network_back_reopens_at_once() {
    StreamServer server;
    WorkDir dir;
    write_station(dir, server.url("/close/6"));
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& player = fixture.player();
    player.playback().use_session_timing(long_waits());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    QVERIFY(fixture.click(".row"));
    QVERIFY(present(wait_present("before the drop")));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(
        player.playback().state().stream_text.startsWith(u"Yeniden bağlanıyor (deneme 1)"), 20000);
    QVERIFY(silent(wait_silent("dropped")));
    QCOMPARE(server.requests().size(), 1);

    player.companion->network_watch->on_reachability(Reachability::Disconnected);
    player.companion->network_watch->on_reachability(Reachability::Online);
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 2, 20000);
    QVERIFY(present(wait_present("network back")));
}

NUVELTA_TEST_MAIN(SleepGuardTest)
#include "tst_sleep_guard.moc"
