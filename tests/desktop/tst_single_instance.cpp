// One player per user: the lock alone, and the built program started as a second process.

#include "bus_client.h"
#include "desktop/mpris_service.h"
#include "desktop/single_instance.h"
#include "support/harness.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace nuvelta::test;

Q_DECLARE_METATYPE(SingleInstance::Outcome)

namespace {

const QString SERVICE = QStringLiteral("org.mpris.MediaPlayer2.nuvelta");

// A file the program would rewrite if it saved: keys in an unusual order, a key of its own, a
// number beyond 64 bits.
const QByteArray STATIONS = R"([{"url":"http://127.0.0.1:9/a","name":"İlk","mine":true,)"
                            R"("n":123456789012345678901234567890}])"
                            "\n";

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

bool name_owned() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(SERVICE).value();
}

// The process that owns the player's name on the bus, 0 for none.
qint64 name_owner_pid() {
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(SERVICE);
    return pid.isValid() ? qint64(pid.value()) : 0;
}

// The built program as a user starts it from a terminal, in `dir`.
std::unique_ptr<QProcess> start_program(const QString& dir, bool session_bus = true) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("NUVELTA_BUNDLE_DIR"));
    if (!session_bus)
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(dir);
    process->start(QStringLiteral(NUVELTA_PROGRAM), {});
    return process;
}

bool finished(QProcess& process, int timeout_ms = 60000) {
    return wait_until([&] { return process.state() == QProcess::NotRunning; }, timeout_ms);
}

// How long the holder of a lock looks for the second start to wait before it lets go anyway.
constexpr int LET_GO_WATCH_MS = 30000;

// Whether thread `tid` of this process is asleep in nanosleep, as a claim is between its looks
// at a held lock (its calls on the bus wait in futex instead).
bool sleeps_in_nanosleep(pid_t tid) {
    QFile file(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The number of the system call the thread is blocked in, or "running".
    bool number = false;
    const long call = file.readAll().split(' ').value(0).toLong(&number);
    if (!number)
        return false;
#ifdef SYS_nanosleep
    if (call == SYS_nanosleep)
        return true;
#endif
    return call == SYS_clock_nanosleep;
}

// Asks a player to quit over the bus without waiting for its answer.
void quit_player() {
    QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
        SERVICE, QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit")));
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void lock_decides_data();
    void lock_decides();
    void second_start_raises_first_data();
    void second_start_raises_first();
    void killed_copy_does_not_stop_next_start();
    void start_at_once_after_quit();
    void stopped_copy_refuses_after_waiting();
    void without_session_bus();
};

void SingleInstanceTest::lock_decides_data() {
    // The lock file's place below a fresh directory; whether another holder is there first.
    QTest::addColumn<QString>("place");
    QTest::addColumn<bool>("held");
    QTest::addColumn<SingleInstance::Outcome>("outcome");
    // How long the second may wait; whether the holder lets the lock go while it does.
    QTest::addColumn<int>("wait_ms");
    QTest::addColumn<bool>("let_go");
    QTest::newRow("free") << "nuvelta.lock" << false << SingleInstance::Outcome::First << 0
                          << false;
    // No player on the bus answers for the holder here.
    QTest::newRow("held, nobody to raise")
        << "nuvelta.lock" << true << SingleInstance::Outcome::Refused << 0 << false;
    QTest::newRow("held, nobody to raise, whole wait")
        << "nuvelta.lock" << true << SingleInstance::Outcome::Refused << 1500 << false;
    QTest::newRow("held, let go while the second waits")
        << "nuvelta.lock" << true << SingleInstance::Outcome::First << 60000 << true;
    QTest::newRow("no such directory")
        << "missing/nuvelta.lock" << false << SingleInstance::Outcome::First << 0 << false;
}

void SingleInstanceTest::lock_decides() {
    QFETCH(QString, place);
    QFETCH(bool, held);
    QFETCH(SingleInstance::Outcome, outcome);
    QFETCH(int, wait_ms);
    QFETCH(bool, let_go);
    QVERIFY(!name_owned());
    QTemporaryDir dir;
    const QString path = dir.filePath(place);
    std::optional<SingleInstance> first;
    if (held) {
        first.emplace(path);
        QCOMPARE(first->claim(0), SingleInstance::Outcome::First);
    }
    // The holder closes while the second start is already waiting, as a copy does that is
    // closed a moment before the next start; the second blocks, so the holder lets go from
    // another thread, once it sees the second asleep between two looks at the lock.
    std::thread holder;
    std::atomic<bool> let_go_while_waiting = false;
    if (let_go) {
        holder = std::thread([&first, &let_go_while_waiting, claimant = ::gettid()] {
            const QDeadlineTimer deadline(LET_GO_WATCH_MS);
            bool waiting = false;
            while (!(waiting = sleeps_in_nanosleep(claimant)) && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            let_go_while_waiting = waiting;
            first->release();
        });
    }
    SingleInstance instance(path);
    const SingleInstance::Outcome claimed = instance.claim(wait_ms);
    if (holder.joinable())
        holder.join();
    if (let_go)
        QVERIFY2(let_go_while_waiting, "the second start was never seen waiting");
    QCOMPARE(claimed, outcome);
    if (let_go) {
        // Now the second holds it.
        SingleInstance third(path);
        QCOMPARE(third.claim(0), SingleInstance::Outcome::Refused);
    } else if (held) {
        first.reset();
        SingleInstance after(path);
        QCOMPARE(after.claim(0), SingleInstance::Outcome::First);
    }
}

void SingleInstanceTest::second_start_raises_first_data() {
    QTest::addColumn<bool>("minimised");
    QTest::newRow("minimised") << true;
    QTest::newRow("behind another window") << false;
}

// The first copy is this process: it holds the user's lock and serves the bus, as main would
// have it, so that its window can be watched from inside.
void SingleInstanceTest::second_start_raises_first() {
    QFETCH(bool, minimised);
    SingleInstance lock;
    QCOMPARE(lock.claim(0), SingleInstance::Outcome::First);
    WorkDir first_dir;
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& window = fixture.player();
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(
        QDBusConnection::sessionBus().interface()->serviceOwner(SERVICE).value() ==
            window.mpris->unique_name(),
        20000);
    QWidget other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.resize(200, 200);
    other.show();
    other.activateWindow();
    NUVELTA_TRY_VERIFY(other.isActiveWindow());
    if (minimised) {
        window.showMinimized();
        NUVELTA_TRY_VERIFY(window.windowState() & Qt::WindowMinimized);
    }
    QVERIFY(!window.isActiveWindow());

    QTemporaryDir second_dir;
    const QString stations = second_dir.filePath(QStringLiteral("stations.json"));
    {
        QFile file(stations);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(STATIONS);
    }
    const auto second = start_program(second_dir.path());
    QVERIFY(finished(*second));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(second->readAllStandardError(), QByteArray());

    NUVELTA_TRY_VERIFY(window.isActiveWindow());
    QVERIFY(!(window.windowState() & Qt::WindowMinimized));
    QVERIFY(window.isVisible());
    QFile file(stations);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), STATIONS);
    QCOMPARE(entries(second_dir.path()), QStringList{"stations.json"});
}

void SingleInstanceTest::killed_copy_does_not_stop_next_start() {
    QVERIFY(!name_owned());
    QTemporaryDir dir;
    const auto first = start_program(dir.path());
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(name_owned(), 60000);
    ::kill(pid_t(first->processId()), SIGKILL);
    QVERIFY(finished(*first));
    QVERIFY(QFileInfo::exists(SingleInstance::default_lock_path()));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(!name_owned(), 20000);

    const auto next = start_program(dir.path());
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(name_owned() || next->state() == QProcess::NotRunning, 60000);
    QVERIFY(next->state() == QProcess::Running);
    quit_player();
    QVERIFY(finished(*next));
    QCOMPARE(next->exitStatus(), QProcess::NormalExit);
    QCOMPARE(next->exitCode(), 0);
}

// Closed and started again at once: the first copy may still be tearing down, off the bus
// already, when the second looks. The first is held there (stopped) until the second is up, as
// a slow teardown would keep it; the second starts all the same, on the bus in its turn.
void SingleInstanceTest::start_at_once_after_quit() {
    QVERIFY(!name_owned());
    QTemporaryDir dir;
    const auto first = start_program(dir.path());
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(
        name_owner_pid() == first->processId() || first->state() == QProcess::NotRunning, 60000);
    QCOMPARE(name_owner_pid(), first->processId());
    const pid_t first_pid = pid_t(first->processId());
    quit_player();
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(name_owner_pid() != first_pid, 60000);
    // The lock goes right after the name: stopped before that, the first would hold it on.
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(SingleInstance::default_lock_path()), 60000);
    ::kill(first_pid, SIGSTOP);
    const auto resume_first = qScopeGuard([first_pid] { ::kill(first_pid, SIGCONT); });

    const auto second = start_program(dir.path());
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(
        name_owner_pid() == second->processId() || second->state() == QProcess::NotRunning, 60000);
    QVERIFY2(second->state() == QProcess::Running, second->readAllStandardError().constData());
    QCOMPARE(name_owner_pid(), second->processId());

    ::kill(first_pid, SIGCONT);
    QVERIFY(finished(*first));
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QCOMPARE(first->exitCode(), 0);
    QCOMPARE(name_owner_pid(), second->processId());

    quit_player();
    QVERIFY(finished(*second));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(second->readAllStandardError(), QByteArray());
}

// A copy that holds the lock and the name but answers nothing (stopped here) is waited for
// and then refused, in one line; the stopped copy runs on afterwards as it was.
void SingleInstanceTest::stopped_copy_refuses_after_waiting() {
    QVERIFY(!name_owned());
    QTemporaryDir dir;
    const auto first = start_program(dir.path());
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(
        name_owner_pid() == first->processId() || first->state() == QProcess::NotRunning, 60000);
    QCOMPARE(name_owner_pid(), first->processId());
    const pid_t first_pid = pid_t(first->processId());
    QCOMPARE(::kill(first_pid, SIGSTOP), 0);
    const auto resume_first = qScopeGuard([first_pid] { ::kill(first_pid, SIGCONT); });

    QTemporaryDir second_dir;
    const auto second = start_program(second_dir.path());
    QVERIFY(finished(*second));
    ::kill(first_pid, SIGCONT);
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 1);
    const QByteArray said = second->readAllStandardError();
    QCOMPARE(said.count('\n'), 1);
    QVERIFY2(said.contains("already running"), said.constData());
    QCOMPARE(entries(second_dir.path()), QStringList());

    QVERIFY(first->state() == QProcess::Running);
    QCOMPARE(name_owner_pid(), first->processId());
    quit_player();
    QVERIFY(finished(*first));
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QCOMPARE(first->exitCode(), 0);
}

// Without a session bus the player runs and says nothing of it; a second start is refused by
// the lock alone, in one line.
void SingleInstanceTest::without_session_bus() {
    QTemporaryDir dir;
    QVERIFY(QFile::copy(page_dir() + QStringLiteral("/ui.html"), dir.filePath("ui.html")));
    const auto first = start_program(dir.path(), false);
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(SingleInstance::default_lock_path()) ||
                                        first->state() == QProcess::NotRunning,
                                    60000);
    // Long enough to be up with its window and page. (Its banner line is no sign to wait for:
    // under the sanitizers it did not come within a minute.)
    spin(3000);
    QVERIFY(first->state() == QProcess::Running);

    QTemporaryDir second_dir;
    const auto second = start_program(second_dir.path(), false);
    QVERIFY(finished(*second));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QVERIFY(second->exitCode() != 0);
    const QByteArray said = second->readAllStandardError();
    QCOMPARE(said.count('\n'), 1);
    QVERIFY2(said.endsWith('\n') && said.contains("already running"), said.constData());
    QCOMPARE(entries(second_dir.path()), QStringList());

    QVERIFY(first->state() == QProcess::Running);
    QVERIFY(!name_owned());
    first->terminate();
    QVERIFY(finished(*first));
    QCOMPARE(first->readAllStandardError(), QByteArray());
}

NUVELTA_TEST_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
