// A station over HTTPS, heard at the sink: the stream's certificate is checked against the
// system's store, as for any station, here a store that holds only the test authority.
#include "support/harness.h"
#include "support/https_server.h"
#include "support/private_trust_store.h"
#include "support/sound_sink.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QFile>

using namespace nuvelta::test;

namespace {

QString namespaces_refused;

// The tone without end, paced at its bit rate and a little ahead, as a station sends it.
Response tone_stream() {
    QFile file(fixture(QStringLiteral("tone.mp3")));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the tone");
    Response response = Response::ok(file.readAll(), "audio/mpeg");
    response.repeat = 100000;
    response.drip_bytes = 5000;
    response.drip_interval_ms = 250;
    return response;
}

} // namespace

class HttpsStreamTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void certificate_decides_data();
    void certificate_decides();
};

void HttpsStreamTest::initTestCase() {
    if (!namespaces_refused.isEmpty())
        QSKIP(qPrintable(QStringLiteral("this machine allows no private mount namespace (%1)")
                             .arg(namespaces_refused)));
    const QString failure = trust_only(TestCertificates::get().authority);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void HttpsStreamTest::init() {
    QVERIFY2(silent(wait_for_level(silent, 10000)), "the null sink is not silent to begin with");
}

void HttpsStreamTest::certificate_decides_data() {
    QTest::addColumn<LoopbackServer::Tls>("tls");
    QTest::addColumn<bool>("heard");
    QTest::newRow("signed by a trusted authority") << LoopbackServer::Tls::Trusted << true;
    QTest::newRow("self-signed") << LoopbackServer::Tls::SelfSigned << false;
    QTest::newRow("for another name") << LoopbackServer::Tls::WrongName << false;
}

void HttpsStreamTest::certificate_decides() {
    QFETCH(LoopbackServer::Tls, tls);
    QFETCH(bool, heard);
    LoopbackServer server(tls);
    server.set_fallback(tone_stream());
    const QUrl station = server.url(QStringLiteral("/canli;stream.mp3"));
    WorkDir dir;
    dir.write(QStringLiteral("stations.json"),
              QStringLiteral(R"([{"name": "Güvenli FM", "url": "%1"}])")
                  .arg(station.toString())
                  .toUtf8());
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));

    QVERIFY(fixture.click(".row"));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(server.connections() > 0, 20000);
    if (heard) {
        QVERIFY(present(wait_present("trusted certificate")));
        QCOMPARE(server.requests().value(0).target, QByteArray("/canli;stream.mp3"));
        QVERIFY(fixture.click("#stop"));
        QVERIFY(silent(wait_silent("stopped")));
    } else {
        // The handshake is refused: no request is ever sent, and nothing is heard for a while
        // after it, in one recording, in which any sound would show.
        const double level = record_rms(8000);
        qInfo("untrusted certificate        %.4f (%.1f dBFS)", level, dbfs(level));
        QVERIFY(silent(level));
        QCOMPARE(server.requests().size(), 0);
    }
}

// The namespaces first: the process must still have one thread, and it is root there, which
// the engine's environment has to know.
NUVELTA_TEST_MAIN_WITH_SETUP(HttpsStreamTest,
                             [] { namespaces_refused = enter_private_namespaces(); })

#include "tst_https_stream.moc"
