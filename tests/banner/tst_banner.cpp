/*
 * Tests the radio player's sponsor banner end to end: a loopback HTTPS server answers the banner
 * fetch that the player makes after its page loads. The tests check what reaches the page through
 * setDynamicBanner, what is printed as a single error line on stdout, what request is sent, and
 * that ad clicks open the advertiser address. Each player test builds a WorkDir, a LoopbackServer
 * and a PlayerFixture aimed at the server, and reads the player's network_manager and its child
 * reply to tell whether a fetch is under way or finished. Held-back responses let a test choose
 * when the server answers, so pending and finished states can be seen in order. The error_line
 * rows check banner_error_line directly, with no player.
 */
#include "banner/banner_error.h"
#include "support/harness.h"
#include "support/https_server.h"
#include "support/modal_driver.h"
#include "support/stdout_capture.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QBuffer>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWebEngineView>

#include <optional>

using namespace nuvelta::test;

namespace {

// Which server the banner fetch meets: one with a trusted certificate, a self-signed one, one for
// another host name, or a port that refuses connections. reply_reaches_page maps it to a
// LoopbackServer TLS mode or to the refusing port.
enum class Origin { Trusted, SelfSigned, WrongName, Refused };

// Advertiser address handed to the player in every BannerEndpoints; ad clicks must open exactly
// this URL.
const QUrl advertiser(QStringLiteral("http://sponsor.nuvelta.example"));

// Serialises the image into memory through a QBuffer that writes into the returned array, so the
// result holds whatever save wrote in the given format.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Encodes a plain filled image, 12 by 6 pixels by default, giving the tests a small valid picture
// in the wanted format.
QByteArray encoded(const char* format, QSize size = {12, 6}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x0b, 0x84, 0xff));
    return encoded(image, format);
}

// A banner as a sponsor would send one: twice the size of its place in the page.
QByteArray sponsor_picture() {
    // These sizes are the natural width and height that banner_shows_in_page waits for on the
    // page's img element.
    QImage image(704, 116, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), 0);
    gradient.setColorAt(0, QColor(0x00, 0x5f, 0x8f));
    gradient.setColorAt(1, QColor(0x00, 0xd2, 0xff));
    painter.fillRect(image.rect(), gradient);
    QFont font = painter.font();
    font.setPixelSize(44);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Yerel Sponsor"));
    painter.end();
    return encoded(image, "PNG");
}

// Reads a fixture file whole; a file that cannot be opened yields an empty array, which the
// signature check in reply_reaches_page_data then rejects.
QByteArray fixture_bytes(const QString& name) {
    QFile file(fixture(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds the exact JavaScript the fixture's call log should record for a data URI, for example
// setDynamicBanner("data:image/png;base64,...");.
QString banner_call(const QByteArray& data_uri) {
    return QStringLiteral("setDynamicBanner(\"%1\");").arg(QString::fromLatin1(data_uri));
}

// Points banner fetches at the server's origin and ad clicks at the advertiser.
BannerEndpoints endpoints_of(const LoopbackServer& server) {
    return {server.origin(), advertiser};
}

// The reply of the player's latest fetch while it is under way, null once it has been handled:
// only on_banner_downloaded releases it, by deferred deletion.
QPointer<QNetworkReply> latest_reply(RadioPlayer& player) {
    // No manager means the player has made no fetch yet, so there is no reply to return.
    if (!player.network_manager)
        return nullptr;
    // Only direct children of the manager are searched, and the first one found is returned.
    return player.network_manager->findChild<QNetworkReply*>(QString(), Qt::FindDirectChildrenOnly);
}

// The QPointer turns null once the reply object is deleted, so this waits for the deferred
// deletion that follows handling, up to 30 seconds by default.
bool wait_released(const QPointer<QNetworkReply>& reply, int timeout_ms = 30000) {
    return nuvelta::test::wait_until([&] { return reply.isNull(); }, timeout_ms);
}

// Fails outright when the player never made a manager; otherwise it waits until the manager's
// current reply, if any, is gone.
bool wait_reply_released(RadioPlayer& player) {
    return player.network_manager && wait_released(latest_reply(player));
}

// Counts the managers the player owns directly; successive_loads_fetch_independently shows that
// each load makes one and that both stay alive.
QList<QNetworkAccessManager*> managers_of(RadioPlayer& player) {
    return player.findChildren<QNetworkAccessManager*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

// Registers Origin so it can be used as a QTest data column.
Q_DECLARE_METATYPE(Origin)

// Stands in for the user's browser: records every address the program asks it to open.
class BrowserStandIn : public QObject {
    Q_OBJECT

public:
    // Makes this object the desktop handler for http and https, so QDesktopServices::openUrl calls
    // open instead of starting a browser.
    BrowserStandIn() {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    // Removes both handlers, so later URL opens do not reach this object after it is destroyed.
    ~BrowserStandIn() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

class BannerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void reply_reaches_page_data();
    void reply_reaches_page();
    void request_names_path_time_and_agent();
    void successive_loads_fetch_independently();
    void failed_load_fetches_nothing();
    void fetch_under_way_is_abandoned_quietly();
    void banner_shows_in_page();
    void ad_click_opens_advertiser_page_data();
    void ad_click_opens_advertiser_page();
    void banner_click_sends_ad_click();
    void error_line_data();
    void error_line();
};

void BannerTest::initTestCase() {
    // Makes the test authority trusted, which the Trusted rows need for their TLS handshake to
    // succeed.
    trust_test_authority();
}

void BannerTest::reply_reaches_page_data() {
    QTest::addColumn<Origin>("origin");
    QTest::addColumn<Response>("response");
    QTest::addColumn<QByteArray>("data_uri"); // empty: no setDynamicBanner call
    QTest::addColumn<QByteArray>("error");    // empty: no line; else part of the one line

    const QByteArray jpeg = encoded("JPEG");
    const QByteArray png = encoded("PNG");
    const QByteArray gif = fixture_bytes(QStringLiteral("banner.gif"));
    // Guards the rows below: each encoding must start with its format's signature, so a failed
    // encode or an unreadable fixture stops the test here.
    QVERIFY(jpeg.startsWith("\xFF\xD8") && png.startsWith("\x89PNG") && gif.startsWith("GIF89a"));

    QTest::newRow("jpeg") << Origin::Trusted << Response::ok(jpeg, "image/jpeg")
                          << "data:image/jpeg;base64," + jpeg.toBase64() << QByteArray();
    QTest::newRow("png") << Origin::Trusted << Response::ok(png)
                         << "data:image/png;base64," + png.toBase64() << QByteArray();
    // The data URI's type does not follow the Content-Type header: a GIF sent as image/gif and a
    // PNG sent as image/jpeg both reach the page labelled image/png.
    QTest::newRow("gif labelled png") << Origin::Trusted << Response::ok(gif, "image/gif")
                                      << "data:image/png;base64," + gif.toBase64() << QByteArray();
    QTest::newRow("jpeg label on a png")
        << Origin::Trusted << Response::ok(png, "image/jpeg")
        << "data:image/png;base64," + png.toBase64() << QByteArray();
    // Bodies that are not pictures (signature bytes alone, an HTML page, an empty body) reach
    // neither the page nor stdout.
    QTest::newRow("FF D8 but no image")
        << Origin::Trusted << Response::ok("\xFF\xD8\xFF\xE0 no picture", "image/jpeg")
        << QByteArray() << QByteArray();
    QTest::newRow("html page with 200")
        << Origin::Trusted << Response::ok("<!doctype html><title>Sponsor</title>", "text/html")
        << QByteArray() << QByteArray();
    QTest::newRow("empty 200") << Origin::Trusted << Response::ok({}) << QByteArray()
                               << QByteArray();
    Response not_found = Response::ok(png); // an image body does not count with an error status
    not_found.status = 404;
    // Error-status rows expect the reason phrase in the line; the TLS and connection rows expect a
    // fragment of the network error text.
    QTest::newRow("404") << Origin::Trusted << not_found << QByteArray() << QByteArray("Not Found");
    QTest::newRow("500") << Origin::Trusted << Response::status_only(500) << QByteArray()
                         << QByteArray("Internal Server Error");
    QTest::newRow("self-signed certificate")
        << Origin::SelfSigned << Response::ok(png) << QByteArray() << QByteArray("self-signed");
    QTest::newRow("certificate for another name")
        << Origin::WrongName << Response::ok(png) << QByteArray() << QByteArray("host name");
    QTest::newRow("refused connection")
        << Origin::Refused << Response() << QByteArray() << QByteArray("Connection refused");
    // Escape, bell and carriage return in a server's reason phrase must be replaced so that the
    // printed line cannot steer the terminal; the fragment shows each control character swapped
    // for one fixed three-byte sequence.
    QTest::newRow("control characters in the reason")
        << Origin::Trusted << Response::status_only(404, "Gone\x1b]0;owned\x07\r\x1b[2K")
        << QByteArray() << QByteArray("Gone\xEF\xBF\xBD]0;owned\xEF\xBF\xBD");
}

void BannerTest::reply_reaches_page() {
    QFETCH(Origin, origin);
    QFETCH(Response, response);
    QFETCH(QByteArray, data_uri);
    QFETCH(QByteArray, error);

    WorkDir dir;
    // SelfSigned and WrongName choose their TLS mode; Refused keeps a trusted server but aims the
    // fetch at a port that refuses connections.
    const auto tls = origin == Origin::SelfSigned  ? LoopbackServer::Tls::SelfSigned
                     : origin == Origin::WrongName ? LoopbackServer::Tls::WrongName
                                                   : LoopbackServer::Tls::Trusted;
    LoopbackServer server(tls);
    // Held until the reply is in hand, so that nothing can pass by having gone unseen.
    server.enqueue(Response::held_back(response));
    BannerEndpoints endpoints = endpoints_of(server);
    if (origin == Origin::Refused)
        endpoints.banner_base.setPort(LoopbackServer::refusing_port());

    // Capturing starts before the fixture exists, so any output from the page load and the fetch
    // is caught.
    StdoutCapture out;
    std::optional<PlayerFixture> fixture;
    fixture.emplace(page_dir(), endpoints);
    const bool loaded = fixture->wait_loaded();
    // Taken right after the load while the server still holds its answer, so a Trusted row must
    // find a reply under way.
    const QPointer<QNetworkReply> reply = latest_reply(fixture->player());
    const bool was_pending = !reply.isNull();
    server.release();
    // Requiring a manager keeps a run that never fetched from passing, because waiting on a null
    // QPointer would succeed at once.
    const bool released = loaded && fixture->player().network_manager && wait_released(reply);
    // Capturing stops before any assertion, since a failing QVERIFY returns from the test early.
    const QByteArray printed = out.stop();

    QVERIFY(loaded);
    // Only Trusted rows are checked for a pending reply, since the other origins fail without
    // reaching the held answer.
    if (origin == Origin::Trusted)
        QVERIFY2(was_pending, "no reply under way while the server held its answer");
    QVERIFY2(released, "the banner reply was not handled and released");
    // Failed handshakes and refused connections never produce a recorded request.
    QCOMPARE(server.requests().size(), origin == Origin::Trusted ? 1 : 0);
    QCOMPARE(fixture->calls().of(u"setDynamicBanner"),
             data_uri.isEmpty() ? QStringList() : QStringList{banner_call(data_uri)});
    if (error.isEmpty()) {
        QCOMPARE(printed, QByteArray());
    } else {
        // An error is exactly one line: the prefix, text containing the fragment, and a single
        // newline at the end.
        QVERIFY2(printed.startsWith("Banner Error: ") && printed.endsWith('\n'), printed);
        QCOMPARE(printed.count('\n'), 1);
        QVERIFY2(printed.contains(error), printed);
    }
}

void BannerTest::request_names_path_time_and_agent() {
    WorkDir dir;
    LoopbackServer server;
    server.set_fallback(Response::ok(encoded("PNG")));

    // Taken before the player starts, so the t value must fall between this moment and the time
    // the server received the request.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    PlayerFixture fixture(page_dir(), endpoints_of(server));
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 20000);

    const RecordedRequest& request = server.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    // The target must be /reklam.png with one t parameter in whole seconds, nonzero and without
    // leading zeros.
    const QRegularExpressionMatch target =
        QRegularExpression(QStringLiteral("^/reklam\\.png\\?t=([1-9][0-9]*)$"))
            .match(QString::fromLatin1(request.target));
    QVERIFY2(target.hasMatch(), request.target);
    const qint64 t = target.captured(1).toLongLong();
    QVERIFY2(
        before <= t && t <= request.received_secs,
        qPrintable(
            QStringLiteral("t=%1 outside [%2, %3]").arg(t).arg(before).arg(request.received_secs)));
    QCOMPARE(request.header("User-Agent"), QByteArray("Mozilla/5.0"));
    // Host carries the loopback address and the server's port, showing the fetch went to the
    // configured origin.
    QCOMPARE(request.header("Host"), "127.0.0.1:" + QByteArray::number(server.serverPort()));
}

void BannerTest::successive_loads_fetch_independently() {
    WorkDir dir;
    LoopbackServer server;
    const QByteArray first = encoded("JPEG");
    const QByteArray second = encoded("PNG");
    // The first reply finishes only after the second has reached the page.
    server.enqueue(Response::held_back(Response::ok(first, "image/jpeg")));
    server.enqueue(Response::ok(second));

    PlayerFixture fixture(page_dir(), endpoints_of(server));
    QVERIFY(fixture.wait_loaded());
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 20000);
    // Each load makes a new manager, so the first is kept for comparison after the reload.
    QNetworkAccessManager* const first_manager = fixture.player().network_manager;

    fixture.view().reload();
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(fixture.loads_finished(), 2, 20000);
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 2, 20000);
    QNetworkAccessManager* const second_manager = fixture.player().network_manager;
    QVERIFY(first_manager && second_manager && first_manager != second_manager);
    QCOMPARE(managers_of(fixture.player()).size(), 2);

    const QString first_call = banner_call("data:image/jpeg;base64," + first.toBase64());
    const QString second_call = banner_call("data:image/png;base64," + second.toBase64());
    // The second picture reaches the page while the first reply is still held, so the two fetches
    // run apart from each other.
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(fixture.calls().of(u"setDynamicBanner"),
                                     QStringList{second_call}, 20000);
    server.release();
    // The late first reply is still delivered rather than dropped, so the log reads second, then
    // first.
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(fixture.calls().of(u"setDynamicBanner"),
                                     QStringList({second_call, first_call}), 20000);
    QVERIFY(wait_reply_released(fixture.player()));
    QCOMPARE(managers_of(fixture.player()).size(), 2); // each manager lives on with the window
    QCOMPARE(fixture.player().network_manager, second_manager);
}

void BannerTest::failed_load_fetches_nothing() {
    WorkDir dir;
    LoopbackServer server;
    // An empty body lets the first fetch finish without a banner or an error line, leaving a quiet
    // baseline.
    server.set_fallback(Response::ok({}));
    PlayerFixture fixture(page_dir(), endpoints_of(server));
    QVERIFY(fixture.wait_loaded());
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 20000);
    QVERIFY(wait_reply_released(fixture.player()));
    QNetworkAccessManager* const manager = fixture.player().network_manager;

    QSignalSpy loads(&fixture.view(), &QWebEngineView::loadFinished);
    // Loading a file that does not exist produces a failed load.
    fixture.view().setUrl(QUrl::fromLocalFile(dir.path(QStringLiteral("missing.html"))));
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(loads.size(), 1, 20000);
    QCOMPARE(loads.first().first().toBool(), false);
    // A fetch would have made its manager at once, within the load's handler.
    QCOMPARE(fixture.player().network_manager, manager);
    QCOMPARE(managers_of(fixture.player()).size(), 1);
    // Still one connection and one request: the failed load opened nothing new.
    QCOMPARE(server.connections(), 1);
    QCOMPARE(server.requests().size(), 1);
}

void BannerTest::fetch_under_way_is_abandoned_quietly() {
    WorkDir dir;
    LoopbackServer server;
    // Every request is held, so the fetch is still open when the fixture is destroyed.
    server.set_fallback(Response::held_back(Response::ok(encoded("PNG"))));
    std::optional<PlayerFixture> fixture;
    fixture.emplace(page_dir(), endpoints_of(server));
    QVERIFY(fixture->wait_loaded());
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 20000);

    StdoutCapture out;
    fixture.reset();
    // Runs pending deferred deletions now and spins for 50 ms, so reply cleanup and any queued
    // signals happen while output is captured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    nuvelta::test::spin(50);
    // Abandoning a pending fetch must print no error line.
    QCOMPARE(out.stop(), QByteArray());
}

void BannerTest::banner_shows_in_page() {
    WorkDir dir;
    LoopbackServer server;
    server.set_fallback(Response::ok(sponsor_picture()));
    PlayerFixture fixture(page_dir(), endpoints_of(server));
    QVERIFY(fixture.wait_loaded());
    // Waits until the img inside #banner has fully decoded at the picture's own 704 by 116 size,
    // which shows the data URI reached the page intact.
    QVERIFY(
        fixture.wait_for(QStringLiteral("(() => { const i = document.querySelector('#banner img');"
                                        " return !!i && i.complete && i.naturalWidth === 704"
                                        " && i.naturalHeight === 116; })()"),
                         20000));
    screenshot(QStringLiteral("banner"), fixture.player().size());
}

void BannerTest::ad_click_opens_advertiser_page_data() {
    // Every argument, even an address or non-ASCII text, is ignored: ad_click always opens the
    // advertiser address.
    QTest::addColumn<QString>("argument");
    QTest::newRow("empty") << QString();
    QTest::newRow("word") << QStringLiteral("sponsor");
    QTest::newRow("number") << QStringLiteral("-1");
    QTest::newRow("path") << QStringLiteral("a/b/c");
    QTest::newRow("address") << QStringLiteral("http://elsewhere.example/");
    QTest::newRow("turkish") << QStringLiteral("ğüşıöç İ");
}

void BannerTest::ad_click_opens_advertiser_page() {
    QFETCH(QString, argument);
    WorkDir dir;
    LoopbackServer server;
    // An empty body means the load makes no banner call.
    server.set_fallback(Response::ok({}));
    PlayerFixture fixture(page_dir(), endpoints_of(server));
    QVERIFY(fixture.wait_loaded());
    // Clears the calls made during the load, so the comparison below sees only what ad_click
    // causes.
    fixture.calls().clear();

    // Installed after the load, so only the ad click's URL is recorded.
    BrowserStandIn browser;
    fixture.player().handle_web_command(QStringLiteral("ad_click"), argument);
    QCOMPARE(browser.opened, QList<QUrl>{advertiser});
    // Handling ad_click sends nothing back to the page.
    QCOMPARE(fixture.calls().all, QStringList());
}

void BannerTest::banner_click_sends_ad_click() {
    WorkDir dir;
    LoopbackServer server;
    server.set_fallback(Response::ok({}));
    PlayerFixture fixture(page_dir(), endpoints_of(server));
    QVERIFY(fixture.wait_loaded());

    BrowserStandIn browser;
    // A real click on the #banner element must travel through the page to the player's ad click
    // handling.
    QVERIFY(fixture.click(QStringLiteral("#banner")));
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(browser.opened, QList<QUrl>{advertiser}, 10000);
}

void BannerTest::error_line_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("line");
    // Each text becomes the prefix, the UTF-8 text and a newline; empty text still gives a
    // complete line.
    QTest::newRow("plain") << QStringLiteral("Connection refused")
                           << QByteArray("Banner Error: Connection refused\n");
    QTest::newRow("empty") << QString() << QByteArray("Banner Error: \n");
    QTest::newRow("turkish") << QStringLiteral("Bağlantı reddedildi")
                             << QByteArray("Banner Error: Ba\xC4\x9Flant\xC4\xB1 reddedildi\n");
    // Line breaks are replaced, each by the same three-byte sequence, so the message stays on one
    // line.
    QTest::newRow("line breaks") << QStringLiteral("a\nb\rc")
                                 << QByteArray("Banner Error: a\xEF\xBF\xBD"
                                               "b\xEF\xBF\xBD"
                                               "c\n");
    // Escape and the C1 next-line character are replaced too, while the printable characters after
    // the escape stay as they are.
    QTest::newRow("escape and C1") << QStringLiteral("x\x1b[31my\u0085z")
                                   << QByteArray("Banner Error: x\xEF\xBF\xBD[31my\xEF\xBF\xBDz\n");
}

void BannerTest::error_line() {
    QFETCH(QString, text);
    QFETCH(QByteArray, line);
    // Compared as raw bytes, so the output's UTF-8 encoding is checked along with the text.
    QCOMPARE(nuvelta::banner_error_line(text), line);
}

NUVELTA_TEST_MAIN(BannerTest)
#include "tst_banner.moc"
