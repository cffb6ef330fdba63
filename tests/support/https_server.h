#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

#include <utility>

namespace nuvelta::test {

// Certificates for 127.0.0.1 and localhost, made once per test process with the openssl
// command into a temporary directory. Only the test process trusts the authority, and only
// after trust_test_authority().
struct TestCertificates {
    QSslCertificate authority;
    QSslCertificate server; // signed by the authority
    QSslKey server_key;
    QSslCertificate self_signed; // no authority vouches for it
    QSslKey self_signed_key;
    QSslCertificate wrong_name; // signed by the authority, but for "wrong.example"
    QSslKey wrong_name_key;

    [[nodiscard]] static const TestCertificates& get();
};

// Adds the test authority to this process's default TLS configuration, which every request
// made afterwards starts from. Certificate verification stays on.
void trust_test_authority();

// One answer of the server. The defaults give "200 OK" with an empty body.
struct Response {
    int status = 200;
    QByteArray reason; // empty: the usual phrase for the status
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The body is sent this many times, so a large body need not be held in memory.
    qint64 repeat = 1;
    // A Content-Length other than the true one (-1: the true one).
    qint64 content_length = -1;
    // Waits before the first byte of the answer.
    int delay_ms = 0;
    // When above 0, the body goes out in pieces of this size, one every drip_interval_ms.
    qint64 drip_bytes = 0;
    int drip_interval_ms = 0;
    // The body is the whole answer: no status line and no headers are sent.
    bool raw = false;
    // Waits for LoopbackServer::release() before answering; never released, it never answers.
    bool held = false;
    // Closes the connection without answering.
    bool close_at_once = false;

    [[nodiscard]] static Response ok(QByteArray body, QByteArray content_type = "image/png");
    [[nodiscard]] static Response status_only(int status, QByteArray reason = {});
    [[nodiscard]] static Response redirect(const QUrl& location, int status = 302);
    [[nodiscard]] static Response held_back(Response response);
};

// A request as the server received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray target; // as sent, e.g. "/reklam.png?t=1700000000"
    QList<std::pair<QByteArray, QByteArray>> headers;
    qint64 received_secs = 0; // Unix time in seconds when its head had arrived

    [[nodiscard]] QUrl url() const; // the target as a relative URL: path and query
    // The first header of that name, compared without regard to case; null when absent.
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
};

// An HTTP/1.1 server on 127.0.0.1 with a port of its own, over TLS (with a certificate chosen
// from TestCertificates) or plain. Each answer closes its connection. Requests take the queued
// answers in order, then the fallback answer ("404 Not Found" until set).
class LoopbackServer : public QTcpServer {
    Q_OBJECT

public:
    enum class Tls { Trusted, SelfSigned, WrongName, None };

    explicit LoopbackServer(Tls tls = Tls::Trusted, QObject* parent = nullptr);
    ~LoopbackServer() override;

    // "https://127.0.0.1:<port>" (or "http://…" without TLS), and an address on it.
    [[nodiscard]] QUrl origin() const;
    [[nodiscard]] QUrl url(const QString& path_and_query) const;

    void enqueue(Response response);
    void set_fallback(Response response);
    // Lets every held answer go, those still to come included.
    void release();

    [[nodiscard]] const QList<RecordedRequest>& requests() const { return recorded; }
    [[nodiscard]] int connections() const { return accepted; }
    // A port on 127.0.0.1 on which nothing listens: connections to it are refused.
    [[nodiscard]] static quint16 refusing_port();

signals:
    void request_received(int index);
    void released();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class Connection;
    [[nodiscard]] Response next_response();
    void record(RecordedRequest request);

    Tls tls;
    QList<Response> queued;
    Response fallback = Response::status_only(404);
    QList<RecordedRequest> recorded;
    int accepted = 0;
    bool is_released = false;
};

} // namespace nuvelta::test
