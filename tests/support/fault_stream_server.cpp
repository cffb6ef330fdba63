/*
 * Serves HTTP audio over loopback that misbehaves on purpose. Each accepted socket gets a Client
 * record, owned by `clients`. on_readable collects the request head, picks a behaviour from the
 * path and writes the status line. pump, run every 100 ms by `pacer` and once right after each
 * answer, tops each streaming client up to a byte target that runs one second ahead of its elapsed
 * time, and closes /close/ clients when their time is up. On disconnection the record is erased
 * and the socket deleted later.
 */
#include "fault_stream_server.h"

#include "harness.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>

namespace nuvelta::test {

struct FaultStreamServer::Client {
    enum class Kind { Waiting, Tone, Garbage, Drip, Hang };
    QTcpSocket* socket = nullptr;
    QByteArray head;
    Kind kind = Kind::Waiting;
    qsizetype tone_offset = 0;
    // -1 means the stream never closes by itself.
    qint64 close_after_ms = -1;
    QElapsedTimer since;
    qint64 due = 0; // bytes that should have gone out by now, a second ahead
};

FaultStreamServer::FaultStreamServer(QObject* parent)
    : QObject(parent) {
    // If the fixture cannot be read, `tone` stays empty and tone-based streams send headers but no
    // body bytes.
    QFile file(fixture(QStringLiteral("tone.mp3")));
    if (file.open(QIODevice::ReadOnly))
        tone = file.readAll();
    server.listen(QHostAddress::LocalHost);
    connect(&server, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal can stand for several pending sockets, so all of them are
        // taken.
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            auto client = std::make_unique<Client>();
            client->socket = socket;
            // The pointer stays valid while the vector grows, because only the unique_ptr moves;
            // it dies when the disconnected handler erases the record.
            Client* raw = client.get();
            clients.push_back(std::move(client));
            connect(socket, &QTcpSocket::readyRead, this, [this, raw] { on_readable(*raw); });
            connect(socket, &QTcpSocket::disconnected, this, [this, raw] {
                // Deleted later, not at once, because this runs inside the socket's own signal.
                raw->socket->deleteLater();
                std::erase_if(clients, [raw](const auto& c) { return c.get() == raw; });
            });
        }
    });
    connect(&pacer, &QTimer::timeout, this, &FaultStreamServer::pump);
    pacer.start(100);
}

FaultStreamServer::~FaultStreamServer() {
    // The sockets are the server's children; they go with it, without telling this object.
    for (const auto& client : clients)
        client->socket->disconnect(this);
}

QUrl FaultStreamServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
}

int FaultStreamServer::open_connections() const {
    return int(clients.size());
}

void FaultStreamServer::on_readable(Client& client) {
    client.head += client.socket->readAll();
    // Only a client still Waiting chooses its behaviour, and only once the blank line ending the
    // head has arrived; later bytes just pile up in `head`.
    if (client.kind != Client::Kind::Waiting || !client.head.contains("\r\n\r\n"))
        return;
    // From "GET /drip HTTP/1.1" the second space-separated field is "/drip"; a malformed head
    // yields an empty target, which is served the tone.
    const QByteArray target = client.head.split(' ').value(1);
    received.append(target);
    client.since.start();
    if (target.startsWith("/hang")) {
        client.kind = Client::Kind::Hang;
        return;
    }
    client.kind = target.startsWith("/garbage") ? Client::Kind::Garbage
                  : target.startsWith("/drip")  ? Client::Kind::Drip
                                                : Client::Kind::Tone;
    // "/close/3" closes after 3000 ms; a non-numeric tail gives 0, so the next pump closes it.
    if (target.startsWith("/close/"))
        client.close_after_ms = target.mid(7).toLongLong() * 1000;
    // HTTP/1.0 with no Content-Length, so the body runs until the connection closes.
    client.socket->write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n"
                         "Cache-Control: no-cache\r\n\r\n");
    pump();
}

QByteArray FaultStreamServer::next_tone_bytes(Client& client, qsizetype count) const {
    QByteArray bytes;
    while (!tone.isEmpty() && bytes.size() < count) {
        // Copies up to the end of the tone and wraps. With a 10-byte tone at offset 8 and count 5:
        // take 2 (offset becomes 0), then take 3 (offset 3).
        const qsizetype take = std::min(count - bytes.size(), tone.size() - client.tone_offset);
        bytes += tone.mid(client.tone_offset, take);
        client.tone_offset = (client.tone_offset + take) % tone.size();
    }
    return bytes;
}

void FaultStreamServer::pump() {
    // A snapshot, because disconnectFromHost can emit disconnected at once and erase from
    // `clients` during the loop.
    std::vector<Client*> current;
    for (const auto& client : clients)
        current.push_back(client.get());
    for (Client* client : current) {
        if (client->kind == Client::Kind::Waiting || client->kind == Client::Kind::Hang)
            continue;
        const qint64 elapsed = client->since.elapsed();
        if (client->close_after_ms >= 0 && elapsed >= client->close_after_ms) {
            client->socket->disconnectFromHost(); // its disconnected() releases it
            continue;
        }
        const qint64 rate = client->kind == Client::Kind::Drip ? 1 : BYTES_PER_SECOND;
        // With 16000 bytes a second: elapsed 0 gives 16000, elapsed 500 gives 24000. A drip client
        // at elapsed 2500 gives 3.
        const qint64 target = rate * (elapsed + 1000) / 1000;
        // `due` is the running total, so count is only the shortfall; it is zero or less when the
        // pacer fires before the next byte is owed.
        const qint64 count = target - client->due;
        if (count <= 0)
            continue;
        QByteArray bytes;
        if (client->kind == Client::Kind::Garbage) {
            bytes.resize(count);
            for (char& c : bytes)
                c = char(QRandomGenerator::global()->bounded(256));
        } else {
            bytes = next_tone_bytes(*client, count);
        }
        client->due = target;
        // Adds up what the socket accepted across all clients.
        sent += client->socket->write(bytes);
    }
}

} // namespace nuvelta::test
