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
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include <signal.h>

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
    void without_session_bus();
};

void SingleInstanceTest::lock_decides_data() {
    // The lock file's place below a fresh directory; whether another holder is there first.
    QTest::addColumn<QString>("place");
    QTest::addColumn<bool>("held");
    QTest::addColumn<SingleInstance::Outcome>("outcome");
    QTest::newRow("free") << "nuvelta.lock" << false << SingleInstance::Outcome::First;
    // No player on the bus answers for the holder here.
    QTest::newRow("held, nobody to raise")
        << "nuvelta.lock" << true << SingleInstance::Outcome::Refused;
    QTest::newRow("no such directory")
        << "missing/nuvelta.lock" << false << SingleInstance::Outcome::First;
}

void SingleInstanceTest::lock_decides() {
    QFETCH(QString, place);
    QFETCH(bool, held);
    QFETCH(SingleInstance::Outcome, outcome);
    QVERIFY(!name_owned());
    QTemporaryDir dir;
    const QString path = dir.filePath(place);
    std::optional<SingleInstance> first;
    if (held) {
        first.emplace(path);
        QCOMPARE(first->claim(0), SingleInstance::Outcome::First);
    }
    SingleInstance instance(path);
    QCOMPARE(instance.claim(0), outcome);
    if (held) {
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

// Without a session bus the player runs and says nothing of it; a second start is refused by
// the lock alone, in one line.
void SingleInstanceTest::without_session_bus() {
    QTemporaryDir dir;
    QVERIFY(QFile::copy(page_dir() + QStringLiteral("/ui.html"), dir.filePath("ui.html")));
    const auto first = start_program(dir.path(), false);
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(SingleInstance::default_lock_path()) ||
                                        first->state() == QProcess::NotRunning,
                                    60000);
    // Long enough to be up with its window and page.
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
