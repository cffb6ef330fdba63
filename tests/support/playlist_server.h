#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <memory>
#include <vector>

class QTimer;

namespace nuvelta::test {

// A small HTTP server on 127.0.0.1, on a free port, that answers each path with what the test
// set for it; a path it was given nothing for gets 404. Two kinds of path do more: one that
// hangs (the request is read and never answered) and one that serves audio without end.
class PlaylistServer : public QObject {
public:
    struct Reply {
        int status = 200;
        QByteArray content_type;
        QByteArray body;
        QByteArray location; // sent as Location, for a redirect
    };

    explicit PlaylistServer(QObject* parent = nullptr);
    ~PlaylistServer() override;

    // What a request for `path` (its query included, if it has one) gets.
    void serve(const QString& path, const Reply& reply);
    void serve(const QString& path, const QByteArray& content_type, const QByteArray& body) {
        serve(path, Reply{200, content_type, body, {}});
    }
    void hang(const QString& path);
    // A playlist that names itself again with a new token, as scripts handing out a session id
    // or a cache-buster do: `path?t=N` answers with the one line `<origin>path?t=N+1`.
    void serve_self_naming(const QString& path, const QByteArray& content_type);
    // The same by redirects: `path?t=N` answers 302 Found, to `path?t=N+1`.
    void serve_self_redirecting(const QString& path);
    // The test tone (tests/fixtures/tone.mp3) over and over, at its 16 kB/s after a first burst
    // of 64 kB, as a station's server sends it; with `icy_status`, under the status line
    // "ICY 200 OK" of old Shoutcast servers instead of HTTP's.
    void serve_audio(const QString& path, bool icy_status = false);

    [[nodiscard]] QUrl url(const QString& path) const;
    // The request targets received so far, in order.
    [[nodiscard]] QStringList requests() const { return received; }
    // The User-Agent of the last request.
    [[nodiscard]] QByteArray last_user_agent() const { return user_agent; }
    [[nodiscard]] int open_connections() const;
    [[nodiscard]] qint64 audio_bytes_sent() const { return audio_sent; }

private:
    struct Client;
    void accept_clients();
    void on_readable(Client& client);
    void pump();

    QTcpServer server;
    QHash<QString, Reply> replies;
    QStringList hanging;
    QHash<QString, QByteArray> self_naming;
    QStringList self_redirecting;
    QStringList audio;
    QStringList icy_audio;
    QByteArray tone;
    QStringList received;
    QByteArray user_agent;
    std::vector<std::unique_ptr<Client>> clients;
    QTimer* pacer = nullptr;
    qint64 audio_sent = 0;
};

} // namespace nuvelta::test
