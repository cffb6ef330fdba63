#include "https_server.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace nuvelta::test {

namespace {

// Runs in `dir` and waits up to 60 s; a crash, non-zero exit or time-out ends the process with
// openssl's error output.
void openssl(const QString& dir, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        qFatal("openssl %s failed: %s", qPrintable(arguments.join(u' ')),
               process.readAllStandardError().constData());
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A P-256 key written without a passphrase (-nodes), so QSslKey can load it directly.
const QStringList new_ec_key = {
    QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
    QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

// A key and a certificate for `names`, signed by the test authority in `dir`.
void make_signed(const QString& dir, const QString& stem, const QString& common_name,
                 const QByteArray& names) {
    // Extensions for a leaf certificate: not an authority, signing only, for server use, with the
    // given alternative names.
    write_file(dir + u'/' + stem + QLatin1String(".ext"),
               "subjectAltName=" + names +
                   "\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature"
                   "\nextendedKeyUsage=serverAuth\n");
    // A new key and a signing request whose subject is just the common name.
    openssl(dir, QStringList{QStringLiteral("req")}
                     << new_ec_key
                     << QStringList{QStringLiteral("-keyout"), stem + QLatin1String(".key"), "-out",
                                    stem + QLatin1String(".csr"), "-subj",
                                    QLatin1String("/CN=") + common_name});
    // Signed by ca.pem for two days; -CAcreateserial lets the first signing create the serial file
    // in `dir`.
    openssl(dir, {"x509", "-req", "-in", stem + QLatin1String(".csr"), "-CA", "ca.pem", "-CAkey",
                  "ca.key", "-CAcreateserial", "-days", "2", "-out", stem + QLatin1String(".pem"),
                  "-extfile", stem + QLatin1String(".ext")});
}

TestCertificates generate() {
    // The directory is deleted when generate returns, so every file is read into memory before
    // then.
    const QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("no temporary directory for the test certificates");
    const QString path = dir.path();

    // The self-signed authority that the other certificates chain to, marked as a CA that can sign
    // certificates.
    openssl(path, QStringList{"req", "-x509"}
                      << new_ec_key
                      << QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                                     "/CN=Nuvelta Test Authority", "-addext",
                                     "basicConstraints=critical,CA:TRUE", "-addext",
                                     "keyUsage=critical,keyCertSign,cRLSign"});
    make_signed(path, QStringLiteral("server"), QStringLiteral("127.0.0.1"),
                "IP:127.0.0.1,DNS:localhost");
    make_signed(path, QStringLiteral("wrong"), QStringLiteral("wrong.example"),
                "DNS:wrong.example");
    // Right names, but signed by its own key alone, so it chains to no trusted authority.
    openssl(path, QStringList{"req", "-x509"}
                      << new_ec_key
                      << QStringList{"-keyout", "self.key", "-out", "self.pem", "-days", "2",
                                     "-subj", "/CN=127.0.0.1", "-addext",
                                     "subjectAltName=IP:127.0.0.1,DNS:localhost"});

    const auto certificate = [&](const char* name) {
        return QSslCertificate(read_file(path + u'/' + QLatin1String(name)), QSsl::Pem);
    };
    const auto key = [&](const char* name) {
        return QSslKey(read_file(path + u'/' + QLatin1String(name)), QSsl::Ec, QSsl::Pem);
    };
    // Aggregate order: authority, server, server key, self-signed, its key, wrong-name, its key.
    TestCertificates made{certificate("ca.pem"), certificate("server.pem"),
                          key("server.key"),     certificate("self.pem"),
                          key("self.key"),       certificate("wrong.pem"),
                          key("wrong.key")};
    // A null certificate or key means the PEM could not be parsed.
    if (made.authority.isNull() || made.server.isNull() || made.server_key.isNull() ||
        made.self_signed.isNull() || made.self_signed_key.isNull() || made.wrong_name.isNull() ||
        made.wrong_name_key.isNull())
        qFatal("the test certificates could not be read back");
    return made;
}

// The phrase written after the status code when a Response gives none; unlisted codes get
// "Status".
QByteArray usual_reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// The body goes out in 64 KiB pieces, with at most 256 KiB waiting in the socket.
constexpr qint64 piece_size = 64 * 1024;
// Enough queued in the socket to keep the line busy, without holding a large body twice.
constexpr qint64 queue_limit = 4 * piece_size;

} // namespace

const TestCertificates& TestCertificates::get() {
    // A function-local static: generated on first use and only once, with initialization guarded
    // by the language.
    static const TestCertificates certificates = generate();
    return certificates;
}

void trust_test_authority() {
    // Changes the process-wide default, so configurations taken from the default afterwards trust
    // the test authority.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(TestCertificates::get().authority);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

Response Response::ok(QByteArray body, QByteArray content_type) {
    Response response;
    response.body = std::move(body);
    response.headers.append({"Content-Type", std::move(content_type)});
    return response;
}

Response Response::status_only(int status, QByteArray reason) {
    Response response;
    response.status = status;
    response.reason = std::move(reason);
    return response;
}

Response Response::redirect(const QUrl& location, int status) {
    Response response = status_only(status);
    response.headers.append({"Location", location.toEncoded()});
    return response;
}

// A held response waits until release() before it is answered.
Response Response::held_back(Response response) {
    response.held = true;
    return response;
}

QUrl RecordedRequest::url() const {
    return QUrl::fromEncoded(target);
}

QByteArray RecordedRequest::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        // A header that is present but empty returns a non-null empty array, unlike the null array
        // for an absent header.
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value.isNull() ? QByteArray("") : value;
    }
    return {};
}

// One accepted connection: reads one request head, then sends its answer and closes.
class Connection : public QObject {
public:
    // The server is the parent, and the socket is reparented to the connection, so destroying
    // either one frees the socket.
    Connection(LoopbackServer& server, QTcpSocket* socket)
        : QObject(&server)
        , server(server)
        , socket(socket) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::read_request);
        // Each drain of the write queue calls pump to refill it; for TLS the encrypted output
        // draining also triggers it.
        connect(socket, &QTcpSocket::bytesWritten, this, &Connection::pump);
        if (auto* tls = qobject_cast<QSslSocket*>(socket))
            connect(tls, &QSslSocket::encryptedBytesWritten, this, &Connection::pump);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        // Errors while the socket is still connected are ignored; only an error that leaves it
        // unconnected ends the connection.
        connect(socket, &QAbstractSocket::errorOccurred, this, [this] {
            if (this->socket->state() == QAbstractSocket::UnconnectedState)
                deleteLater();
        });
    }

private:
    void read_request() {
        // Once a head is complete, any further bytes, such as a request body, are ignored.
        if (answering)
            return;
        head += socket->readAll();
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        answering = true;
        // record emits request_received before the response is taken, so a slot run directly in
        // this thread can still enqueue the response this request gets.
        server.record(parse(head.left(end)));
        response = server.next_response();
        if (response.close_at_once) {
            // Drops the connection without a single byte of reply.
            socket->abort();
            deleteLater();
            return;
        }
        // A held response waits for one released signal; once the server is released, later held
        // responses are answered directly.
        if (response.held && !server.is_released) {
            connect(&server, &LoopbackServer::released, this, &Connection::answer_later,
                    Qt::SingleShotConnection);
            return;
        }
        answer_later();
    }

    [[nodiscard]] static RecordedRequest parse(const QByteArray& text) {
        RecordedRequest request;
        request.received_secs = QDateTime::currentSecsSinceEpoch();
        // Lines split at '\n' and trimmed, which strips the '\r'. "GET /a HTTP/1.1" gives method
        // GET and target /a; header lines need a colon after at least one character.
        const QList<QByteArray> lines = text.split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        request.method = start.value(0);
        request.target = start.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.append(
                    {lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        return request;
    }

    // Even a delay of 0 defers the answer to the event loop.
    void answer_later() { QTimer::singleShot(response.delay_ms, this, &Connection::start_answer); }

    void start_answer() {
        // The body is sent `repeat` times; a 1000-byte body with repeat 3 gives 3000.
        body_left = response.body.size() * response.repeat;
        // A raw response sends only the body, with no status line or headers.
        if (!response.raw) {
            const QByteArray reason =
                response.reason.isEmpty() ? usual_reason(response.status) : response.reason;
            QByteArray out =
                "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason +
                "\r\nContent-Length: " +
                QByteArray::number(response.content_length >= 0 ? response.content_length
                                                                : body_left) +
                "\r\nConnection: close\r\n";
            for (const auto& [name, value] : response.headers)
                out += name + ": " + value + "\r\n";
            socket->write(out + "\r\n");
        }
        // Until now pump ignored bytesWritten.
        started = true;
        // Drip mode writes drip_bytes per timer tick, starting now, and pump stays out of it.
        if (response.drip_bytes > 0) {
            drip.setInterval(response.drip_interval_ms);
            connect(&drip, &QTimer::timeout, this, &Connection::drip_piece);
            drip.start();
            drip_piece();
        } else {
            pump();
        }
    }

    [[nodiscard]] qint64 queued_bytes() const {
        const auto* tls = qobject_cast<const QSslSocket*>(socket);
        // For TLS, encrypted bytes still waiting count as queued too.
        return socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
    }

    // Writes at most `limit` bytes of the body, continuing where the last write stopped.
    void write_body(qint64 limit) {
        const QByteArray& body = response.body;
        while (limit > 0 && body_left > 0) {
            // Taking `sent` modulo the body size makes repeats wrap: a 10-byte body with repeat 3
            // goes out as three writes of 10. An empty body leaves body_left at 0, and the guard
            // avoids a modulo by zero.
            const qint64 offset = body.isEmpty() ? 0 : sent % body.size();
            const qint64 count = std::min({limit, body_left, qint64(body.size()) - offset});
            socket->write(body.constData() + offset, count);
            sent += count;
            body_left -= count;
            limit -= count;
        }
    }

    void pump() {
        if (!started || response.drip_bytes > 0)
            return;
        // Fills up to the queue limit; the next bytesWritten continues from there.
        while (body_left > 0 && queued_bytes() < queue_limit)
            write_body(piece_size);
        finish_if_done();
    }

    void drip_piece() {
        write_body(response.drip_bytes);
        if (body_left == 0)
            drip.stop();
        finish_if_done();
    }

    void finish_if_done() {
        // `closing` stops a second disconnect; with no body, the connection closes right after the
        // headers.
        if (body_left == 0 && !closing) {
            closing = true;
            socket->disconnectFromHost(); // after everything queued has gone out
        }
    }

    LoopbackServer& server;
    QTcpSocket* socket;
    QByteArray head;
    Response response;
    QTimer drip;
    qint64 body_left = 0;
    qint64 sent = 0;
    bool answering = false;
    bool started = false;
    bool closing = false;
};

LoopbackServer::LoopbackServer(Tls tls, QObject* parent)
    : QTcpServer(parent)
    , tls(tls) {
    if (tls != Tls::None)
        (void)TestCertificates::get(); // made now, not while a client waits
    // Binds to a free loopback port chosen by the system; failing to listen ends the process.
    if (!listen(QHostAddress::LocalHost))
        qFatal("the loopback server cannot listen: %s", qPrintable(errorString()));
}

LoopbackServer::~LoopbackServer() = default;

QUrl LoopbackServer::origin() const {
    QUrl url;
    url.setScheme(tls == Tls::None ? QStringLiteral("http") : QStringLiteral("https"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(serverPort());
    return url;
}

QUrl LoopbackServer::url(const QString& path_and_query) const {
    return origin().resolved(QUrl(path_and_query));
}

void LoopbackServer::enqueue(Response response) {
    queued.append(std::move(response));
}

void LoopbackServer::set_fallback(Response response) {
    fallback = std::move(response);
}

void LoopbackServer::release() {
    // The flag covers held responses that arrive later; the signal frees those already waiting.
    is_released = true;
    emit released();
}

// Gets a free port by binding it briefly; connections to it are refused until something else
// listens there.
quint16 LoopbackServer::refusing_port() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        qFatal("no free loopback port");
    return probe.serverPort(); // free again once the probe is gone
}

Response LoopbackServer::next_response() {
    // Queued responses are used in order, first in first out; after that, each request gets a copy
    // of the fallback.
    return queued.isEmpty() ? fallback : queued.takeFirst();
}

void LoopbackServer::record(RecordedRequest request) {
    recorded.append(std::move(request));
    // Emits the new request's index in the recorded list.
    emit request_received(int(recorded.size() - 1));
}

void LoopbackServer::incomingConnection(qintptr descriptor) {
    // Counts every accepted connection, even one whose descriptor cannot be adopted.
    ++accepted;
    if (tls == Tls::None) {
        auto socket = std::make_unique<QTcpSocket>();
        // If adopting fails, the unique_ptr deletes the socket; ownership passes to the Connection
        // only on success.
        if (socket->setSocketDescriptor(descriptor))
            new Connection(*this, socket.release()); // the server owns the connection
        return;
    }
    const TestCertificates& certificates = TestCertificates::get();
    auto socket = std::make_unique<QSslSocket>();
    if (!socket->setSocketDescriptor(descriptor))
        return;
    switch (tls) {
    case Tls::Trusted:
        // The chain includes the authority, so a client that trusts it can verify the server.
        socket->setLocalCertificateChain({certificates.server, certificates.authority});
        socket->setPrivateKey(certificates.server_key);
        break;
    case Tls::SelfSigned:
        // A single certificate with no chain.
        socket->setLocalCertificate(certificates.self_signed);
        socket->setPrivateKey(certificates.self_signed_key);
        break;
    case Tls::WrongName:
        socket->setLocalCertificateChain({certificates.wrong_name, certificates.authority});
        socket->setPrivateKey(certificates.wrong_name_key);
        break;
    case Tls::None:
        break;
    }
    // The server never asks the client for a certificate.
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    // Kept before release() hands the socket to the Connection. Encryption starts only after the
    // Connection's handlers are connected, so none of the handshake's signals are missed.
    QSslSocket& tls_socket = *socket;
    new Connection(*this, socket.release()); // the server owns the connection
    tls_socket.startServerEncryption();
}

} // namespace nuvelta::test
