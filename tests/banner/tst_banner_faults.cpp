/*
 * Drives the player's banner download against a local server that misbehaves in one of five ways,
 * and checks what the program prints and sends to its page. Each data row picks a Fault, and the
 * switch turns it into a LoopbackServer whose origin becomes the player's banner endpoint. With
 * the download under way, the test clicks the page's stop button and waits for the page calls it
 * answers with. It then waits until every network reply of the player has finished. Only after the
 * fixture is destroyed and standard output capture stops are the recorded results checked. The
 * checks cover the count of "Banner Error: " lines, the setDynamicBanner calls, and, for the
 * redirect, that the plain HTTP server was never asked.
 */
#include "support/harness.h"
#include "support/https_server.h"
#include "support/stdout_capture.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>

#include <algorithm>
#include <memory>

using namespace nuvelta::test;

namespace {

// Each value selects one server setup in the switch of fault_leaves_one_line_or_none and one row
// of its data table.
enum class Fault { HugeBody, SlowDrip, GarbageWithOk, RedirectToHttp, UntrustedCertificate };

// Builds a 12×12 single-colour image and encodes it as PNG in memory; the same bytes are served
// and later expected back, base64-encoded, in the banner call.
QByteArray small_png() {
    QImage image(12, 12, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Every banner reply of the player has finished.
bool downloads_settled(const RadioPlayer& player) {
    // An empty list of managers counts as not settled, so a wait on this cannot pass before the
    // player has created its network manager.
    const auto managers = player.findChildren<QNetworkAccessManager*>();
    return !managers.isEmpty() && std::all_of(managers.begin(), managers.end(), [](auto* m) {
        // With no replies under a manager, all_of is true, so a manager whose replies are all
        // deleted also counts as settled.
        const auto replies = m->template findChildren<QNetworkReply*>();
        return std::all_of(replies.begin(), replies.end(),
                           [](const QNetworkReply* reply) { return reply->isFinished(); });
    });
}

// Splitting on '\n' leaves a trailing empty piece after the final newline, which never matches the
// prefix, so only whole error lines are counted.
int error_lines(const QByteArray& output) {
    int count = 0;
    for (const QByteArray& line : output.split('\n'))
        count += line.startsWith("Banner Error: ") ? 1 : 0;
    return count;
}

// The first three page calls a stop click is expected to produce, in this order; later calls such
// as a banner may follow them.
const QStringList STOP_CALLS = {"setPlayState(false);", "setTimeInfo(\"00:00:00\");",
                                "setStationInfo(\"RADYO BEKLENİYOR\");"};

} // namespace

// Registers Fault with Qt's meta-type system, which QTest::addColumn<Fault> and QFETCH need to
// store and read it.
Q_DECLARE_METATYPE(Fault)

class BannerFaultsTest : public QObject {
    Q_OBJECT

private slots:
    // Lets the default-TLS servers be accepted; only the SelfSigned server of the
    // untrusted-certificate row is expected to produce an error line.
    void initTestCase() { trust_test_authority(); }
    void fault_leaves_one_line_or_none_data();
    void fault_leaves_one_line_or_none();
};

void BannerFaultsTest::fault_leaves_one_line_or_none_data() {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("expected_errors");
    QTest::addColumn<int>("expected_banners");
    // Only the slow drip of a real PNG should end in a banner; the oversized and non-image bodies
    // leave neither banner nor error line, and the redirect and bad certificate leave exactly one
    // error line each.
    QTest::newRow("100 MB body") << Fault::HugeBody << 0 << 0;
    QTest::newRow("slow drip of an image") << Fault::SlowDrip << 0 << 1;
    QTest::newRow("garbage with status 200") << Fault::GarbageWithOk << 0 << 0;
    QTest::newRow("redirect from HTTPS to HTTP") << Fault::RedirectToHttp << 1 << 0;
    QTest::newRow("untrusted certificate") << Fault::UntrustedCertificate << 1 << 0;
}

// While the download misbehaves the page answers a real click; afterwards the fault has left
// one "Banner Error:" line or none, and the page has been sent the banner or nothing.
void BannerFaultsTest::fault_leaves_one_line_or_none() {
    QFETCH(Fault, fault);
    QFETCH(int, expected_errors);
    QFETCH(int, expected_banners);

    // The plain server serves the same PNG over HTTP, so if the redirect were followed a valid
    // banner would arrive; the final check on its requests proves it was not.
    const QByteArray png = small_png();
    LoopbackServer plain(LoopbackServer::Tls::None);
    plain.set_fallback(Response::ok(png));
    std::unique_ptr<LoopbackServer> server;
    switch (fault) {
    case Fault::HugeBody: {
        server = std::make_unique<LoopbackServer>();
        // 1 << 20 is 1,048,576 bytes; repeated 100 times this gives 104,857,600 bytes, the "100
        // MB" of the row name.
        Response response = Response::ok(QByteArray(1 << 20, '\x7f'));
        response.repeat = 100;
        // In pieces, so that the download lasts while the page is clicked.
        response.drip_bytes = 1 << 20;
        // At one 1 MiB piece per 30 ms, the 100 pieces take at least about 3 s to send.
        response.drip_interval_ms = 30;
        server->set_fallback(response);
        break;
    }
    case Fault::SlowDrip: {
        server = std::make_unique<LoopbackServer>();
        Response response = Response::ok(png);
        // Eight bytes every 200 ms: a PNG of, say, 200 bytes would take 25 pieces, about 5 s, so
        // the reply is still open when the click is answered.
        response.drip_bytes = 8;
        response.drip_interval_ms = 200;
        server->set_fallback(response);
        break;
    }
    case Fault::GarbageWithOk: {
        server = std::make_unique<LoopbackServer>();
        QByteArray garbage(4096, '\0');
        // A fixed seed gives the same 4096 bytes on every run, so a failure can be repeated.
        QRandomGenerator random(200);
        for (char& c : garbage)
            c = char(random.bounded(256));
        server->set_fallback(Response::ok(garbage));
        break;
    }
    case Fault::RedirectToHttp:
        server = std::make_unique<LoopbackServer>();
        server->set_fallback(Response::redirect(plain.url(QStringLiteral("/reklam.png"))));
        break;
    case Fault::UntrustedCertificate:
        // Unlike the other rows, this server's certificate is self-signed and not covered by the
        // trusted test authority.
        server = std::make_unique<LoopbackServer>(LoopbackServer::Tls::SelfSigned);
        server->set_fallback(Response::ok(png));
        break;
    }

    // The results are only recorded inside the scope below and verified afterwards, because a
    // failing QVERIFY returns at once and would otherwise skip stopping the capture.
    WorkDir dir;
    StdoutCapture capture;
    bool loaded = false;
    bool answered = false;
    bool answered_while_lasting = false;
    bool settled = false;
    QStringList banners;
    {
        PlayerFixture fixture(page_dir(),
                              {server->origin(), QUrl(QStringLiteral("http://127.0.0.1:9"))});
        // Waiting for a first connection to the faulty server makes sure the banner download has
        // begun before the click.
        loaded = fixture.wait_loaded() &&
                 nuvelta::test::wait_until([&] { return server->connections() > 0; }, 20000);
        if (loaded) {
            // Clearing here means the first three recorded calls can only be the ones answering
            // the click.
            fixture.calls().clear();
            const bool clicked = fixture.click("#stop");
            answered =
                clicked && nuvelta::test::wait_until(
                               [&] { return fixture.calls().all.mid(0, 3) == STOP_CALLS; }, 20000);
            // A reply still unfinished once the click has been answered shows the page kept
            // working during the download; this is only required for the two slow faults, whose
            // downloads last long enough.
            answered_while_lasting = answered && !downloads_settled(fixture.player());
            // Up to 60 s, enough for the 100 MiB body or the slow drip to finish or be dropped.
            settled = nuvelta::test::wait_until([&] { return downloads_settled(fixture.player()); },
                                                60000);
            // Whatever the reply's handling sends, it has sent once the reply is finished and
            // the event loop has come round.
            nuvelta::test::spin(200);
            banners = fixture.calls().of(u"setDynamicBanner");
        }
    }
    // Stopped after the fixture has been destroyed, so anything printed while the player shuts
    // down is counted too.
    const QByteArray output = capture.stop();

    QVERIFY(loaded);
    QVERIFY2(answered, "the page did not answer a click during the fault");
    if (fault == Fault::HugeBody || fault == Fault::SlowDrip)
        QVERIFY2(answered_while_lasting, "the download had ended before the click came back");
    QVERIFY(settled);
    QCOMPARE(error_lines(output), expected_errors);
    QCOMPARE(banners.size(), expected_banners);
    // The expected call embeds the served PNG as a base64 data URL inside a quoted script
    // argument.
    if (expected_banners == 1)
        QCOMPARE(banners.first(), QStringLiteral("setDynamicBanner(\"data:image/png;base64,%1\");")
                                      .arg(QString::fromLatin1(png.toBase64())));
    // No request reached the plain server, so the HTTP address the redirect pointed to was never
    // fetched.
    if (fault == Fault::RedirectToHttp)
        QVERIFY(plain.requests().isEmpty());
}

NUVELTA_TEST_MAIN(BannerFaultsTest)
#include "tst_banner_faults.moc"
