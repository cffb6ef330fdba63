#include "playlist_server.h"

#include "harness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace nuvelta::test {

namespace {

constexpr qint64 AUDIO_BURST = 64 * 1024;
constexpr qint64 AUDIO_BYTES_PER_SECOND = 16000;

// Any status not listed gets the placeholder phrase "Status".
QByteArray reason_phrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

// The request buffer grows until the blank line. answered stops a second reply on later reads.
// since and sent let pump work out what audio is still due.
struct PlaylistServer::Client {
    QTcpSocket* socket = nullptr;
    QByteArray request;
    bool answered = false;
    bool audio = false;
    QElapsedTimer since;
    qint64 sent = 0;
};

PlaylistServer::PlaylistServer(QObject* parent)
    : QObject(parent)
    , pacer(new QTimer(this)) {
    QFile file(fixture(QStringLiteral("tone.mp3")));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the tone fixture");
    tone = file.readAll();
    // Port 0 lets the system pick a free port; url() reads it back.
    if (!server.listen(QHostAddress::LocalHost, 0))
        qFatal("the playlist server cannot listen on 127.0.0.1");
    connect(&server, &QTcpServer::newConnection, this, &PlaylistServer::accept_clients);
    connect(pacer, &QTimer::timeout, this, &PlaylistServer::pump);
    pacer->start(50);
}

PlaylistServer::~PlaylistServer() {
    for (auto& client : clients)
        client->socket->abort();
}

void PlaylistServer::serve(const QString& path, const Reply& reply) {
    replies.insert(path, reply);
}

void PlaylistServer::hang(const QString& path) {
    hanging << path;
}

void PlaylistServer::serve_self_naming(const QString& path, const QByteArray& content_type) {
    self_naming.insert(path, content_type);
}

void PlaylistServer::serve_self_redirecting(const QString& path) {
    self_redirecting << path;
}

void PlaylistServer::serve_audio(const QString& path, bool icy_status) {
    (icy_status ? icy_audio : audio) << path;
}

QUrl PlaylistServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
}

int PlaylistServer::open_connections() const {
    return int(std::count_if(clients.begin(), clients.end(), [](const auto& client) {
        return client->socket->state() == QAbstractSocket::ConnectedState;
    }));
}

void PlaylistServer::accept_clients() {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        // Held by unique_ptr so the reference the readyRead lambda captures stays valid when the
        // vector grows.
        auto client = std::make_unique<Client>();
        client->socket = socket;
        Client& ref = *client;
        clients.push_back(std::move(client));
        connect(socket, &QTcpSocket::readyRead, this, [this, &ref] { on_readable(ref); });
        on_readable(ref);
    }
}

void PlaylistServer::on_readable(Client& client) {
    client.request += client.socket->readAll();
    const qsizetype end = client.request.indexOf("\r\n\r\n");
    // Nothing happens until the header block is complete; after the answer, further bytes are only
    // appended.
    if (client.answered || end < 0)
        return;
    client.answered = true;
    // first(end) drops the blank line; each line keeps its trailing '\r', which trimmed removes. A
    // malformed request line yields an empty target.
    const QList<QByteArray> lines = client.request.first(end).split('\n');
    const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
    const QString target = QString::fromLatin1(request_line.value(1));
    received << target;
    for (const QByteArray& line : lines) {
        // The name is matched case-insensitively, and the value keeps its case. With several such
        // lines, the last one wins.
        if (line.toLower().startsWith("user-agent:"))
            user_agent = line.mid(int(sizeof("user-agent:") - 1)).trimmed();
    }
    // Lookups try the full target, then the path without its query: /a.pls?t=3 matches an entry
    // for /a.pls.
    const QString path = target.section(u'?', 0, 0);
    // The socket stays open with no reply and keeps counting in open_connections.
    if (hanging.contains(target) || hanging.contains(path))
        return;
    const bool icy = icy_audio.contains(target) || icy_audio.contains(path);
    if (icy || audio.contains(target) || audio.contains(path)) {
        client.audio = true;
        client.since.start();
        client.socket->write(QByteArray(icy ? "ICY 200 OK" : "HTTP/1.0 200 OK") +
                             "\r\nContent-Type: audio/mpeg\r\nicy-name: Loopback\r\n\r\n");
        pump();
        return;
    }
    Reply reply =
        replies.value(target, replies.value(path, Reply{404, "text/html", "<html>yok</html>", {}}));
    // Overrides any served reply for the path. The query's number is incremented, so ?t=4 answers
    // with a URL ending ?t=5; a missing or non-numeric token reads as 0, giving ?t=1.
    if (const auto naming = self_naming.constFind(path); naming != self_naming.cend()) {
        const QString token = target.section(u'?', 1).section(u'=', 1);
        reply = Reply{200,
                      *naming,
                      url(path).toString().toLatin1() +
                          "?t=" + QByteArray::number(token.toLongLong() + 1) + "\r\n",
                      {}};
    }
    // Checked after self-naming, so the redirect wins for a path given both; Location is
    // server-relative, /r?t=1 going to /r?t=2.
    if (self_redirecting.contains(path)) {
        const QString token = target.section(u'?', 1).section(u'=', 1);
        reply = Reply{302,
                      "text/html",
                      {},
                      path.toLatin1() + "?t=" + QByteArray::number(token.toLongLong() + 1)};
    }
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason_phrase(reply.status) + "\r\n";
    if (!reply.content_type.isEmpty())
        head += "Content-Type: " + reply.content_type + "\r\n";
    if (!reply.location.isEmpty())
        head += "Location: " + reply.location + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    client.socket->write(head + reply.body);
    client.socket->disconnectFromHost();
}

void PlaylistServer::pump() {
    for (auto& client : clients) {
        if (!client->audio || client->socket->state() != QAbstractSocket::ConnectedState)
            continue;
        // Bytes owed so far: 500 ms after the headers, 65536 + 500 × 16000 / 1000 = 73536.
        const qint64 due = AUDIO_BURST + client->since.elapsed() * AUDIO_BYTES_PER_SECOND / 1000;
        if (due <= client->sent)
            continue;
        QByteArray chunk;
        // Copies from the current offset into the tone, wrapping to its start, each piece capped
        // by what remains due and what remains of the tone.
        while (chunk.size() < due - client->sent) {
            const qint64 at = (client->sent + chunk.size()) % tone.size();
            chunk += tone.mid(at, std::min(due - client->sent - chunk.size(), tone.size() - at));
        }
        const qint64 written = client->socket->write(chunk);
        client->sent += written;
        audio_sent += written;
    }
}

} // namespace nuvelta::test
