/*
 * Serves a looped MP3 tone over HTTP to local test clients, with each request's path choosing the
 * behaviour. accept_clients gives each socket a Client, on_readable collects the request until its
 * headers end, and start_response reads the target, writes any headers and sets the client's Kind.
 * pump then writes whatever is due to every connected streaming client; it runs once when a
 * response starts and then every 50 ms. The clients list, the received targets and total_sent are
 * shared by all of these.
 */
#include "stream_server.h"

#include "harness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace nuvelta::test {

namespace {

// How far a stream runs ahead of real time, as a station's server fills a new listener's buffer.
constexpr qint64 LEAD_MS = 2000;
// Enough queued in the socket; the player reads at its own pace.
constexpr qint64 MAX_QUEUED = 64 * 1024;
// What /few sends of the tone: less than a first look at a stream needs to tell what it is.
constexpr qsizetype FEW_BYTES = 8;

// The ICY metadata block that follows the audio's `index`th stretch: its length byte and its
// text, padded with NULs.
QByteArray icy_block(qint64 index) {
    const QByteArray text = "StreamTitle='" +
                            nuvelta::test::StreamServer::icy_title(index).toUtf8() +
                            "';StreamUrl='';";
    // The length byte counts 16-byte units: a 40-byte text gives (40 + 15) / 16 = 3 units, padded
    // with 8 NULs to 48 bytes.
    const qsizetype units = (text.size() + 15) / 16;
    return char(units) + text + QByteArray(units * 16 - text.size(), '\0');
}

} // namespace

struct StreamServer::Client {
    // The Kind decides what pump does with the connection; Request means the headers have not all
    // arrived yet.
    enum class Kind { Request, Tone, Garbage, Drip, Hang, Closing };

    QTcpSocket* socket = nullptr;
    QByteArray request;
    Kind kind = Kind::Request;
    QElapsedTimer since;
    qint64 sent = 0;
    // -1 means no scheduled close and no stall.
    qint64 close_after_ms = -1;
    qint64 stall_after_ms = -1;
    qint64 stall_ms = 0;
    // ICY metadata: a block after every `metaint` bytes of audio (0: none), and the audio bytes
    // still due before the next.
    qint64 metaint = 0;
    qint64 until_block = 0;
    qint64 blocks = 0;
    // A fixed seed, so every /garbage connection gets the same byte sequence on every run.
    QRandomGenerator noise{20240601};
};

StreamServer::StreamServer(QObject* parent)
    : QObject(parent)
    , pacer(new QTimer(this)) {
    QFile file(fixture(QStringLiteral("tone.mp3")));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the tone fixture");
    // The tone is read once; every stream is cut from it.
    tone = file.readAll();
    // Port 0 lets the system pick a free port, which url() and port() read back.
    if (!server.listen(QHostAddress::LocalHost, 0))
        qFatal("the stream server cannot listen on 127.0.0.1");
    connect(&server, &QTcpServer::newConnection, this, &StreamServer::accept_clients);
    connect(pacer, &QTimer::timeout, this, &StreamServer::pump);
    pacer->start(50);
}

StreamServer::~StreamServer() {
    for (auto& client : clients)
        client->socket->abort();
}

QUrl StreamServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
}

int StreamServer::open_connections() const {
    return int(std::count_if(clients.begin(), clients.end(), [](const auto& client) {
        return client->socket->state() == QAbstractSocket::ConnectedState;
    }));
}

void StreamServer::accept_clients() {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        auto client = std::make_unique<Client>();
        client->socket = socket;
        // The Client lives on the heap, so this reference stays valid when the vector grows and
        // moves its pointers.
        Client& ref = *client;
        clients.push_back(std::move(client));
        connect(socket, &QTcpSocket::readyRead, this, [this, &ref] { on_readable(ref); });
        // Called at once as well, in case request bytes arrived before readyRead was connected.
        on_readable(ref);
    }
}

void StreamServer::on_readable(Client& client) {
    client.request += client.socket->readAll();
    // Once a response has started, later bytes are kept but ignored.
    if (client.kind != Client::Kind::Request)
        return;
    const qsizetype end = client.request.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    // "GET /x HTTP/1.1" splits into three parts; value(1) is the target, or empty if the line has
    // no space.
    const QList<QByteArray> request_line =
        client.request.left(client.request.indexOf("\r\n")).split(' ');
    start_response(client, request_line.value(1));
}

void StreamServer::start_response(Client& client, const QByteArray& target) {
    // Every target is recorded, 404s included, before the /stall check below counts it.
    received.append(QString::fromLatin1(target));
    client.since.start();
    if (target.startsWith("/icy/")) {
        // A zero or non-numeric interval becomes 1, and a large one is capped at 65536.
        client.metaint = std::clamp<qint64>(target.mid(5).toLongLong(), 1, 65536);
        client.until_block = client.metaint;
    }
    const QByteArray streaming =
        "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n" +
        (client.metaint > 0 ? "icy-metaint: " + QByteArray::number(client.metaint) + "\r\n"
                            : QByteArray()) +
        "Cache-Control: no-cache\r\nConnection: close\r\n\r\n";
    // /404 and /hang are checked before the 200 header is written; Content-Length 10 matches "not
    // found\n".
    if (target.startsWith("/404")) {
        client.socket->write("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n"
                             "Content-Length: 10\r\nConnection: close\r\n\r\nnot found\n");
        client.kind = Client::Kind::Closing;
        client.socket->disconnectFromHost();
        return;
    }
    if (target.startsWith("/hang")) {
        client.kind = Client::Kind::Hang;
        return;
    }
    client.socket->write(streaming);
    if (target.startsWith("/mute")) {
        client.kind = Client::Kind::Hang;
        return;
    }
    if (target.startsWith("/few")) {
        client.socket->write(tone.first(FEW_BYTES));
        total_sent += FEW_BYTES;
        client.kind = Client::Kind::Hang;
        return;
    }
    if (target.startsWith("/file/")) {
        // As a file server sends a file: all of it at once, then the end.
        const qint64 length = target.mid(6).toLongLong() * BYTES_PER_SECOND;
        QByteArray body;
        while (body.size() < length)
            body += tone;
        body.truncate(length);
        client.socket->write(body);
        total_sent += body.size();
        // Hang, so pump writes nothing more while disconnectFromHost flushes the body.
        client.kind = Client::Kind::Hang;
        client.socket->disconnectFromHost();
        return;
    }
    if (target.startsWith("/garbage")) {
        client.kind = Client::Kind::Garbage;
    } else if (target.startsWith("/drip")) {
        client.kind = Client::Kind::Drip;
    } else {
        client.kind = Client::Kind::Tone;
        if (target.startsWith("/close/"))
            client.close_after_ms = target.mid(7).toLongLong() * 1000;
        const QList<QByteArray> stall = target.split('/');
        // "/stall/0.3/2" splits into "", "stall", "0.3" and "2". A count of 1 means this is the
        // first connection to the target, because it was appended above.
        if (stall.size() == 4 &&
            ((target.startsWith("/stall/") && received.count(QString::fromLatin1(target)) == 1) ||
             target.startsWith("/stalls/"))) {
            client.stall_after_ms = qint64(stall[2].toDouble() * 1000);
            client.stall_ms = qint64(stall[3].toDouble() * 1000);
        }
    }
    pump();
}

void StreamServer::pump() {
    for (auto& client : clients) {
        QTcpSocket& socket = *client->socket;
        if (socket.state() != QAbstractSocket::ConnectedState)
            continue;
        // Clients still reading their request have no started timer, so they count as time 0.
        qint64 elapsed = client->since.isValid() ? client->since.elapsed() : 0;
        if (client->stall_after_ms >= 0 && elapsed >= client->stall_after_ms) {
            // The hiccup: nothing while it lasts, then the stream from where it stood.
            if (elapsed < client->stall_after_ms + client->stall_ms)
                continue;
            // The stall's length is taken off, so the schedule resumes where it paused instead of
            // sending a burst. With a stall after 1000 ms lasting 2000 ms, time 3500 counts as
            // 1500.
            elapsed -= client->stall_ms;
        }
        switch (client->kind) {
        case Client::Kind::Tone:
        case Client::Kind::Garbage: {
            if (client->close_after_ms >= 0 && elapsed >= client->close_after_ms) {
                client->kind = Client::Kind::Closing;
                socket.disconnectFromHost();
                break;
            }
            // Bytes owed, counted from the start with the lead added. At 1000 ms that is (1000 +
            // 2000) × 16000 / 1000 = 48000, minus what was already sent. A full socket queue makes
            // room zero or negative, and then nothing is written.
            const qint64 due = (elapsed + LEAD_MS) * BYTES_PER_SECOND / 1000 - client->sent;
            qint64 room = std::min(due, MAX_QUEUED - socket.bytesToWrite());
            while (room > 0) {
                QByteArray chunk;
                if (client->kind == Client::Kind::Tone) {
                    const qint64 at = client->sent % tone.size();
                    // Each chunk stops at the tone's end, so the next pass wraps to its start.
                    // With ICY it also stops at the block boundary, so blocks fall exactly every
                    // metaint audio bytes.
                    qint64 length = std::min(room, tone.size() - at);
                    if (client->metaint > 0)
                        length = std::min(length, client->until_block);
                    chunk = tone.mid(at, length);
                } else {
                    chunk.resize(std::min<qint64>(room, 4096));
                    for (char& byte : chunk)
                        byte = char(client->noise.bounded(256));
                }
                socket.write(chunk);
                client->sent += chunk.size();
                total_sent += chunk.size();
                room -= chunk.size();
                // Because the chunk length was capped at until_block, this reaches exactly zero.
                // Metadata blocks are not counted in sent or total_sent.
                if (client->metaint > 0 && (client->until_block -= chunk.size()) == 0) {
                    socket.write(icy_block(client->blocks++));
                    client->until_block = client->metaint;
                }
            }
            break;
        }
        case Client::Kind::Drip:
            // Sends one byte at time 0 and one more as each full second passes; each pump sends at
            // most one byte.
            if (client->sent < elapsed / 1000 + 1) {
                socket.write(tone.mid(client->sent % tone.size(), 1));
                ++client->sent;
                ++total_sent;
            }
            break;
        case Client::Kind::Request:
        case Client::Kind::Hang:
        case Client::Kind::Closing:
            break;
        }
    }
}

} // namespace nuvelta::test
