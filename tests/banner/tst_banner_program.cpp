/*
 * Runs the built program as a separate process, with its bundle directory taken from an
 * environment variable and a fresh working directory. It then reads its standard output until a
 * first whole line appears, the program stops, or 60 s pass. After ending the process it checks
 * that this line is a non-empty "Banner Error: " message and that nothing else was printed. The
 * test is skipped unless the built-in banner host lies under the reserved `.example` domain.
 */
#include "app/resource_path.h"
#include "banner/banner_endpoints.h"
#include "support/harness.h"
#include "support/test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

using namespace nuvelta::test;

class BannerProgramTest : public QObject {
    Q_OBJECT

private slots:
    void error_line_on_standard_output();
};

// The built program, run as a user would, with its own banner host: under the reserved
// `.example` domain no such host exists, so the download fails and the line must reach a pipe.
void BannerProgramTest::error_line_on_standard_output() {
    const QUrl banner_base = BannerEndpoints::built_in().banner_base;
    if (!banner_base.host().endsWith(u".example"))
        QSKIP("built with a real banner host, which may well answer");

    WorkDir dir;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(nuvelta::BUNDLE_DIR_VARIABLE), page_dir());
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(dir.path());
    // Standard error goes straight to the test's own stderr, so the channel read below holds only
    // standard output.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QDir(page_dir()).filePath(QStringLiteral("nuvelta")), {});
    QVERIFY2(program.waitForStarted(20000), qPrintable(program.errorString()));

    QElapsedTimer clock;
    clock.start();
    // Waits in 1 s steps; the loop also ends if the program exits early, in which case readLine
    // returns whatever partial text is left.
    while (!program.canReadLine() && program.state() == QProcess::Running &&
           clock.elapsed() < 60000)
        program.waitForReadyRead(1000);
    const QByteArray line = program.readLine();

    // Ask to end first, and kill only if the program has not finished within 10 s.
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(10000);
    }
    const QByteArray rest = program.readAllStandardOutput();

    QVERIFY2(line.startsWith("Banner Error: ") && line.endsWith('\n'), line);
    // sizeof on the literal counts its terminating NUL, so subtracting 1 gives the 14-character
    // prefix length; the message after it must not be blank.
    QVERIFY2(!line.mid(qsizetype(sizeof "Banner Error: ") - 1).trimmed().isEmpty(), line);
    QCOMPARE(rest, QByteArray());
}

NUVELTA_TEST_MAIN(BannerProgramTest)
#include "tst_banner_program.moc"
