#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace nuvelta::test {

struct ClientResult {
    bool finished = false;
    int exit_code = -1;
    QByteArray output;
    QByteArray errors;
    [[nodiscard]] bool ok() const { return finished && exit_code == 0; }
    // The output without its line end, as text.
    [[nodiscard]] QString text() const { return QString::fromUtf8(output).trimmed(); }
};

// Runs a client of the session bus (playerctl, gdbus) to its end while this process's event
// loop keeps running, since the player it talks to may live in this process.
ClientResult run_client(const QString& program, const QStringList& arguments,
                        int timeout_ms = 30000);

// playerctl, talking to this program's player only.
ClientResult playerctl(const QStringList& arguments);

} // namespace nuvelta::test
