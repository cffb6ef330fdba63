#include "live_station.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace nuvelta::test {

namespace {

// Enough queued in the socket; the listener reads at its own pace.
constexpr qint64 MAX_QUEUED = 64 * 1024;
constexpr qint64 CHUNK = 4096;
constexpr int PACE_MS = 20;

} // namespace

struct LiveStation::Listener {
    QTcpSocket* socket = nullptr;
    QByteArray request;
    bool answered = false;
    // The stream byte on the air when the answer began, and the stream bytes sent since.
    qint64 start = 0;
    qint64 sent = 0;
};

LiveStation::LiveStation(QByteArray audio, int bytes_per_second, QObject* parent)
    : QObject(parent)
    , audio(std::move(audio))
    , rate(bytes_per_second)
    , pacer(new QTimer(this)) {
    if (this->audio.isEmpty() || rate <= 0)
        qFatal("a live station needs audio and a rate");
    if (!server.listen(QHostAddress::LocalHost, 0))
        qFatal("the live station cannot listen on 127.0.0.1");
    connect(&server, &QTcpServer::newConnection, this, &LiveStation::accept_listeners);
    connect(pacer, &QTimer::timeout, this, &LiveStation::pump);
    pacer->start(PACE_MS);
}

LiveStation::~LiveStation() {
    for (auto& listener : listeners)
        listener->socket->abort();
}

QUrl LiveStation::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
}

qint64 LiveStation::air_bytes() const {
    return air.isValid() ? air.elapsed() * rate / 1000 : 0;
}

double LiveStation::live_second() const {
    if (!air.isValid())
        return 0.0;
    return double(air_bytes() + LEAD_MS * rate / 1000) / rate;
}

void LiveStation::accept_listeners() {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        ++accepted;
        auto listener = std::make_unique<Listener>();
        listener->socket = socket;
        Listener& ref = *listener;
        listeners.push_back(std::move(listener));
        connect(socket, &QTcpSocket::readyRead, this, [this, &ref] { on_readable(ref); });
        on_readable(ref);
    }
}

void LiveStation::on_readable(Listener& listener) {
    listener.request += listener.socket->readAll();
    if (listener.answered)
        return;
    const qsizetype end = listener.request.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    received.append(QString::fromLatin1(
        listener.request.left(listener.request.indexOf("\r\n")).split(' ').value(1)));
    if (!air.isValid())
        air.start();
    listener.answered = true;
    listener.start = air_bytes();
    listener.socket->write("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n"
                           "Cache-Control: no-cache\r\nConnection: close\r\n\r\n");
    pump();
}

void LiveStation::pump() {
    const qint64 target = air_bytes() + LEAD_MS * rate / 1000;
    for (auto& listener : listeners) {
        QTcpSocket* socket = listener->socket;
        if (!listener->answered || socket->state() != QAbstractSocket::ConnectedState)
            continue;
        while (listener->start + listener->sent < target && socket->bytesToWrite() < MAX_QUEUED) {
            const qint64 at = (listener->start + listener->sent) % audio.size();
            const qint64 size = std::min(
                {CHUNK, target - listener->start - listener->sent, qint64(audio.size()) - at});
            socket->write(audio.constData() + at, size);
            listener->sent += size;
        }
    }
}

} // namespace nuvelta::test
