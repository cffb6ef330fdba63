#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <vector>

class QTcpSocket;

namespace nuvelta::test {

// An HTTP audio stream on 127.0.0.1 that can misbehave, served from the test's event loop.
// What a request gets depends on its path:
//   /garbage       200 with an MP3 content type, then endless random bytes
//   /drip          200, then one byte of the tone a second
//   /close/<s>     the tone for <s> seconds, then the connection closes
//   /hang          nothing: the request is read and never answered
//   anything else  the tone, tests/fixtures/tone.mp3 over and over, without end
// Streams go out at the tone's bit rate, a second ahead, as a live station sends them.
class FaultStreamServer : public QObject {
public:
    explicit FaultStreamServer(QObject* parent = nullptr);
    ~FaultStreamServer() override;

    [[nodiscard]] QUrl url(const QString& path = QStringLiteral("/tone.mp3")) const;
    // The request paths received so far.
    [[nodiscard]] const QList<QByteArray>& requests() const { return received; }
    [[nodiscard]] int open_connections() const;
    [[nodiscard]] qint64 bytes_sent() const { return sent; }

    static constexpr int BYTES_PER_SECOND = 16000; // the tone's 128 kbit/s

private:
    struct Client;
    void on_readable(Client& client);
    void pump();
    QByteArray next_tone_bytes(Client& client, qsizetype count) const;

    QTcpServer server;
    QTimer pacer;
    QByteArray tone;
    QList<QByteArray> received;
    std::vector<std::unique_ptr<Client>> clients;
    qint64 sent = 0;
};

} // namespace nuvelta::test
