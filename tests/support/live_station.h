#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <memory>
#include <vector>

class QTimer;

namespace nuvelta::test {

// A live MP3 station on 127.0.0.1, on a free port, served from the test's own event loop: every
// GET gets 200 with an MP3 content type and `audio` over and over, paced at `bytes_per_second`,
// as a station airs it. Its air time starts with the first request; a listener who connects
// later joins at the point on the air then, and one that reads slower than the air is sent what
// it missed as soon as it reads again (nothing is dropped), so a connection's bytes are always
// the stream from the listener's first byte on.
class LiveStation : public QObject {
public:
    LiveStation(QByteArray audio, int bytes_per_second, QObject* parent = nullptr);
    ~LiveStation() override;

    [[nodiscard]] QUrl url(const QString& path = QStringLiteral("/live.mp3")) const;
    // Connections accepted so far, and the request targets received on them.
    [[nodiscard]] int connections() const { return accepted; }
    [[nodiscard]] QStringList requests() const { return received; }
    // The second of the stream on the air now: what a listener reading as fast as it is sent has
    // received last. Zero before the first request.
    [[nodiscard]] double live_second() const;

    // How far sending runs ahead of the air, as a station's server fills a new listener's buffer.
    static constexpr qint64 LEAD_MS = 500;

private:
    struct Listener;
    void accept_listeners();
    void on_readable(Listener& listener);
    void pump();
    // Stream bytes on the air now, the lead included.
    [[nodiscard]] qint64 air_bytes() const;

    const QByteArray audio;
    const int rate;
    QTcpServer server;
    QTimer* pacer = nullptr;
    QElapsedTimer air;
    std::vector<std::unique_ptr<Listener>> listeners;
    QStringList received;
    int accepted = 0;
};

} // namespace nuvelta::test
