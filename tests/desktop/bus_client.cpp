/*
 * Runs a session-bus client as a child process and gathers its exit code and output, polling
 * through wait_until instead of blocking so this process's event loop keeps serving the player the
 * client talks to; playerctl pins that client to this program's player.
 */
#include "bus_client.h"

#include "support/wait.h"

namespace nuvelta::test {

ClientResult run_client(const QString& program, const QStringList& arguments, int timeout_ms) {
    QProcess process;
    process.start(program, arguments);
    ClientResult result;
    result.finished =
        process.waitForStarted() &&
        wait_until([&] { return process.state() == QProcess::NotRunning; }, timeout_ms);
    // A client still running at the timeout is killed and reaped, so finished stays false and the
    // killed process's crash exit makes exit_code -1.
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

ClientResult playerctl(const QStringList& arguments) {
    return run_client(QStringLiteral("playerctl"),
                      QStringList{QStringLiteral("--player=nuvelta")} + arguments);
}

} // namespace nuvelta::test
