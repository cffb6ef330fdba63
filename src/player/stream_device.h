#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

// The audio of a stream the program reads itself, on its way to the media player: what is
// appended is read once, in order, by the player's back end (on this thread). It holds at most
// BUFFER_MAX bytes; the reader appends no more than room() and takes more from the network
// when `drained` says the player has read some.
class StreamDevice : public QIODevice {
    Q_OBJECT

public:
    // About 16 s of a 128 kbit/s stream: more than the back end takes ahead while it plays
    // (it reads some 200 KB ahead while paused, then waits).
    static constexpr qint64 BUFFER_MAX = 256 * 1024;

    explicit StreamDevice(QObject* parent = nullptr);

    [[nodiscard]] bool isSequential() const override { return true; }
    [[nodiscard]] qint64 bytesAvailable() const override;
    [[nodiscard]] qint64 room() const;
    // Appends at most room() of `bytes`; returns how many it took.
    qint64 append(QByteArrayView bytes);
    // All the bytes the player has read so far.
    [[nodiscard]] qint64 bytes_read() const { return read_total; }

signals:
    void drained();

protected:
    qint64 readData(char* data, qint64 size) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    QByteArray queued;
    qsizetype start = 0;
    qint64 read_total = 0;
};
