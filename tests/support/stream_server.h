#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <memory>
#include <vector>

class QTimer;

namespace nuvelta::test {

// An HTTP audio stream server on 127.0.0.1, on a free port, served from the test's own event
// loop. What a request gets depends on its path:
//   /404             404 Not Found, then the connection closes
//   /close/<s>       the tone stream for <s> seconds, then the connection closes
//   /file/<s>        <s> seconds of the tone at once, as a file server sends a file, then the
//                    connection closes
//   /stall/<a>/<s>   the tone stream; on the first connection to this target, after <a> seconds
//                    nothing for <s> seconds, the connection open, then the tone goes on
//                    (<a> and <s> may have a fraction, such as 0.3)
//   /stalls/<a>/<s>  the same on every connection
//   /garbage         200 with an MP3 content type and endless random bytes
//   /drip            200, then one byte of the tone a second
//   /hang            nothing: the request is read and never answered
//   /mute            200 with an MP3 content type, then nothing, the connection kept open
//   /few             the same after the tone's first 8 bytes
//   /icy/<n>         the tone stream with an ICY metadata block after every <n> bytes of it,
//                    (icy-metaint: <n>), the block after stretch k naming icy_title(k)
//   anything else    the tone stream: tests/fixtures/tone.mp3 over and over, without end
// Streams are paced at the tone's bit rate, a little ahead, as a live station sends them.
class StreamServer : public QObject {
public:
    explicit StreamServer(QObject* parent = nullptr);
    ~StreamServer() override;

    [[nodiscard]] QUrl url(const QString& path = QStringLiteral("/tone.mp3")) const;
    [[nodiscard]] quint16 port() const { return server.serverPort(); }
    // The request targets received so far, as sent (such as "/;" or "/tone.mp3?x=1").
    [[nodiscard]] QStringList requests() const { return received; }
    // Connections that are open right now.
    [[nodiscard]] int open_connections() const;
    // Stream bytes handed to the sockets so far, over all connections.
    [[nodiscard]] qint64 bytes_sent() const { return total_sent; }

    // The title a /icy/ stream names in the block after its `index`th stretch of audio: it
    // changes every ICY_TITLE_BLOCKS blocks ("Parça 0", "Parça 1", …).
    static constexpr qint64 ICY_TITLE_BLOCKS = 4;
    [[nodiscard]] static QString icy_title(qint64 index) {
        return QStringLiteral("Parça %1").arg(index / ICY_TITLE_BLOCKS);
    }

    // Bytes of audio a second, the tone's 128 kbit/s.
    static constexpr int BYTES_PER_SECOND = 16000;

private:
    struct Client;
    void accept_clients();
    void on_readable(Client& client);
    void start_response(Client& client, const QByteArray& target);
    void pump();

    QTcpServer server;
    QByteArray tone;
    QStringList received;
    std::vector<std::unique_ptr<Client>> clients;
    QTimer* pacer = nullptr;
    qint64 total_sent = 0;
};

} // namespace nuvelta::test
