/*
 * Feeds standard input to a callback, one line at a time, from inside the Qt event loop: each
 * chunk read is buffered and every complete, trimmed, non-empty line is handed on.
 */
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <functional>
#include <unistd.h>

namespace nuvelta::bench {

// Reads the runner's commands, one per line on standard input, inside the event loop.
class StdinCommands : public QObject {
public:
    explicit StdinCommands(std::function<void(const QString&)> on_line)
        : notifier(STDIN_FILENO, QSocketNotifier::Read)
        , on_line(std::move(on_line)) {
        connect(&notifier, &QSocketNotifier::activated, this, [this] { read_some(); });
    }

private:
    void read_some() {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // At end of input or on a read error the notifier is disabled and the callback is given
        // quit.
        if (got <= 0) {
            notifier.setEnabled(false);
            on_line(QStringLiteral("quit"));
            return;
        }
        pending.append(chunk, got);
        // A partial line stays in pending until its newline arrives in a later chunk.
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (!line.isEmpty())
                on_line(line);
        }
    }

    QSocketNotifier notifier;
    std::function<void(const QString&)> on_line;
    QByteArray pending;
};

} // namespace nuvelta::bench
