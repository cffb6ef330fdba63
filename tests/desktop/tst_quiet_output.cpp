// What a terminal shows of the player: the program's own line and nothing of the web engine's
// or the media back end's.

#include "bus_client.h"
#include "desktop/quiet_output.h"
#include "support/harness.h"
#include "support/sound_sink.h"
#include "support/stream_server.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

using namespace nuvelta::test;

namespace {

const QString SERVICE = QStringLiteral("org.mpris.MediaPlayer2.nuvelta");

// A line of Chromium's own logging: "[pid:tid:date/time.micros:LEVEL:file(line)] ...".
const QRegularExpression CHROMIUM_LINE(QStringLiteral(R"(^\[\d+:\d+:\d+/\d+\.\d+:[A-Z]+:)"),
                                       QRegularExpression::MultilineOption);

} // namespace

class QuietOutputTest : public QObject {
    Q_OBJECT

private slots:
    void chromium_flags_data();
    void chromium_flags();
    void terminal_shows_only_the_program_data();
    void terminal_shows_only_the_program();
};

void QuietOutputTest::chromium_flags_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("flags");
    QTest::newRow("none") << QByteArray() << QByteArray("--log-level=3");
    QTest::newRow("blank") << QByteArray("  ") << QByteArray("--log-level=3");
    // The sandbox switch and every other flag of the user's stay, after ours.
    QTest::newRow("user's flags kept")
        << QByteArray(" --no-sandbox --force-dark-mode")
        << QByteArray("--log-level=3  --no-sandbox --force-dark-mode");
    QTest::newRow("user's level") << QByteArray("--no-sandbox --log-level=0")
                                  << QByteArray("--no-sandbox --log-level=0");
    QTest::newRow("user's logging")
        << QByteArray("--enable-logging=stderr") << QByteArray("--enable-logging=stderr");
}

void QuietOutputTest::chromium_flags() {
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, flags);
    QCOMPARE(nuvelta::quiet_chromium_flags(user), flags);
}

void QuietOutputTest::terminal_shows_only_the_program_data() {
    // QT_LOGGING_RULES as the user sets it (none: unset); whether the web engine's start-up
    // report then shows.
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("report");
    QTest::newRow("clean environment") << QString() << false;
    QTest::newRow("user's rules") << "qt.webenginecontext.info=true" << true;
}

// The built program, started from a terminal with a clean environment: only what a desktop
// session sets, the test bed's display, sound and bus (and, in a sanitizer build, the
// sanitizers' settings of the run).
void QuietOutputTest::terminal_shows_only_the_program() {
    QFETCH(QString, rules);
    QFETCH(bool, report);
    QTemporaryDir dir;
    QVERIFY(QFile::copy(page_dir() + QStringLiteral("/ui.html"), dir.filePath("ui.html")));
    StreamServer stream;
    QFile stations(dir.filePath("stations.json"));
    QVERIFY(stations.open(QIODevice::WriteOnly));
    QVERIFY(stations.write(QStringLiteral(R"([{"name": "Loopback", "url": "%1"}])")
                               .arg(stream.url().toString())
                               .toUtf8()) > 0);
    stations.close();

    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    for (const char* name : {"HOME", "PATH", "DISPLAY", "XDG_RUNTIME_DIR",
                             "DBUS_SESSION_BUS_ADDRESS", "LANG", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (system.contains(QString::fromLatin1(name)))
            environment.insert(QString::fromLatin1(name), system.value(QString::fromLatin1(name)));
    if (::geteuid() == 0)
        environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                           QStringLiteral("--no-sandbox"));
    if (!rules.isEmpty())
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules);

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral(NUVELTA_PROGRAM), {});
    QByteArray out;
    // The page has loaded once the banner's fetch has failed, as it does here without network.
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT((out += program.readAllStandardOutput()).contains('\n') ||
                                        program.state() == QProcess::NotRunning,
                                    60000);
    QVERIFY(program.state() == QProcess::Running);
    // A station played to the sound server, so the media back end has its turn too.
    QVERIFY(silent(wait_silent("before the play")));
    QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
        SERVICE, QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Play")));
    QVERIFY(present(wait_present("played by the program")));
    QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
        SERVICE, QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit")));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 30000);
    QCOMPARE(program.exitCode(), 0);

    out += program.readAllStandardOutput();
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(QRegularExpression(QStringLiteral("^Banner Error: [^\n]+\n$"))
                 .match(QString::fromUtf8(out))
                 .hasMatch(),
             out.constData());
    if (report) {
        QVERIFY2(errors.contains(u"qt.webenginecontext:"), qPrintable(errors));
        return;
    }
    for (const char* report_line :
         {"qt.webenginecontext", "GL Type", "Init Parameters", "browser-subprocess-path"})
        QVERIFY2(!errors.contains(QString::fromLatin1(report_line)), qPrintable(errors));
    QVERIFY2(!CHROMIUM_LINE.match(errors).hasMatch(), qPrintable(errors));
    QVERIFY2(!errors.contains(u"qt.multimedia"), qPrintable(errors));
}

NUVELTA_TEST_MAIN(QuietOutputTest)
#include "tst_quiet_output.moc"
