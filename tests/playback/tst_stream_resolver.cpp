/*
 * Drives a StreamResolver against a local PlaylistServer and checks each answer: the streams it
 * emits through resolved or the StreamFailure it emits through failed, and the exact paths the
 * server was asked for. initTestCase builds one server and one resolver for every test and
 * registers all served paths. The resolve helper connects to both signals, starts a resolve, waits
 * for the first answer and disconnects again. Data rows write addresses with {} and {closed}
 * placeholders that address() expands, so expected streams match the server's real origin. Because
 * server and resolver outlive each test, every check compares only the requests recorded after its
 * own starting count.
 */
#include "player/stream_resolver.h"
#include "support/https_server.h"
#include "support/playlist_server.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QSignalSpy>
#include <QTcpServer>

#include <memory>
#include <optional>

using nuvelta::StreamFailure;
using nuvelta::test::PlaylistServer;
using Mode = StreamResolver::Mode;

// Registering these types lets them serve as QTest data columns and as QFETCH values.
Q_DECLARE_METATYPE(StreamResolver::Mode)
Q_DECLARE_METATYPE(nuvelta::StreamFailure)
Q_DECLARE_METATYPE(nuvelta::test::LoopbackServer::Tls)

namespace {

// Passed to the resolver's limits; resolve() waits four times as long, so the hanging-server row
// can time out inside that wait and still be seen.
constexpr int TIMEOUT_MS = 1500;
// Content types handed to serve() for playlist bodies, so replies are judged by type as well as by
// path.
const QByteArray PLS = "audio/x-scpls";
const QByteArray M3U = "audio/x-mpegurl";

// Binds to an ephemeral loopback port, reads the number and lets the QTcpServer close as it goes
// out of scope, leaving a port nothing listens on for the refused-port row.
quint16 closed_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Numbers entries from 1 in list order: pls({"a", "b"}) gives
// "[playlist]\nFile1=a\nFile2=b\nVersion=2\n".
QByteArray pls(const QList<QByteArray>& files) {
    QByteArray body = "[playlist]\n";
    for (qsizetype i = 0; i < files.size(); ++i)
        body += "File" + QByteArray::number(i + 1) + '=' + files[i] + '\n';
    return body + "Version=2\n";
}

// An ordinary server's error page, larger than the bytes a reply is first judged by.
QByteArray error_page(int status) {
    // The loop adds whole paragraphs until the body reaches 6 * 1024 bytes, so the finished page
    // ends somewhat past that size.
    QByteArray body = "<!DOCTYPE html>\n<html><head><title>" + QByteArray::number(status) +
                      "</title></head><body>\n";
    while (body.size() < 6 * 1024)
        body += "<p>The requested resource could not be served by this server.</p>\n";
    return body + "</body></html>\n";
}

// One answer of the resolver, waited for.
struct Answer {
    // Set only by resolved, as failure is set only by failed; a success must leave failure empty
    // and the reverse.
    std::optional<QList<QUrl>> streams;
    std::optional<StreamFailure> failure;
    // Counts both signals, so a value above 1 shows the resolver answered one resolve twice.
    int signals_seen = 0;
};

} // namespace

// QtTest runs initTestCase once, then each slot in order; every *_data slot fills the table its
// namesake runs once per row.
class StreamResolverTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void resolves_data();
    void resolves();
    void over_tls_data();
    void over_tls();
    void cut_off_at_the_bound();
    void endless_audio_is_not_read_on();
    void answers_later_and_once();
    void downloads_are_budgeted();
    void redirects_are_budgeted_data();
    void redirects_are_budgeted();

private:
    Answer resolve(const QUrl& address, Mode mode,
                   int max_downloads = nuvelta::DOWNLOADS_PER_RESOLVE);
    // `{}` in an address stands for the server's origin, `{closed}` for a port nobody listens on.
    QUrl address(QString text) const;

    // Shared across all tests, so the server's request log keeps growing and each test slices it
    // from its own starting size.
    std::unique_ptr<PlaylistServer> server;
    std::unique_ptr<StreamResolver> resolver;
    // Holds the port from closed_port(), which address() puts in place of {closed}.
    quint16 nobody = 0;
};

// The server is created first because its origin is spliced into bodies that hold absolute
// entries.
void StreamResolverTest::initTestCase() {
    server = std::make_unique<PlaylistServer>();
    resolver = std::make_unique<StreamResolver>(StreamResolver::Limits{256 * 1024, TIMEOUT_MS, 3},
                                                nullptr);
    nobody = closed_port();
    // The origin as bytes, so it can be concatenated into playlist bodies directly.
    const QByteArray origin = server->url({}).toString().toLatin1();

    // One relative entry, resolved against the playlist's own address, and one absolute; the pls
    // row expects both, in this order.
    server->serve("/radyo.pls", PLS, pls({"canli.mp3", origin + "/yedek.aac"}));
    // Starts with a byte order mark and uses CRLF line ends; its entry begins with a slash, so the
    // row expects it resolved against the origin's root as {}/kok/bir.
    server->serve("/radyo.m3u", M3U, "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,Bir\r\n/kok/bir\r\n");
    server->serve("/radyo.xspf", "application/xspf+xml",
                  "<playlist><trackList><track><location>bir.ogg</location></track></trackList>"
                  "</playlist>");
    server->serve("/radyo.asx", "video/x-ms-asf",
                  "<ASX><ENTRY><REF HREF=\"" + origin + "/bir?a=1&b=2\"/></ENTRY></ASX>");
    // No extension here: the rows expect Probe mode to read it by content, while Address mode
    // takes the address itself as the stream without a request.
    server->serve("/yayin", PLS, pls({origin + "/bir"}));
    // Bare addresses, one per line, sent as text/plain; the probed row expects both as streams.
    server->serve("/duz", "text/plain", origin + "/bir\r\n" + origin + "/iki\r\n");

    // Nested: three levels are read, a fourth is not.
    server->serve("/n1.pls", PLS, pls({"n2.m3u", "n1-sonra"}));
    server->serve("/n2.m3u", M3U, "n3.pls\n");
    server->serve("/n3.pls", PLS, pls({"derin"}));
    // d1 to d4 chain one level deeper each; the rows expect d1, d2 and d3 fetched, d4 never asked
    // for, and Unplayable.
    server->serve("/d1.pls", PLS, pls({"d2.pls"}));
    server->serve("/d2.pls", PLS, pls({"d3.pls"}));
    server->serve("/d3.pls", PLS, pls({"d4.pls"}));
    server->serve("/d4.pls", PLS, pls({"en-derin"}));
    // yok.pls is not served and ses.pls is audio; the row expects the dead entry dropped after its
    // request and ses.pls kept as a stream ahead of bir.
    server->serve("/karisik.m3u", M3U, "yok.pls\nses.pls\nbir\n");
    server->serve_audio("/ses.pls");
    // Neither entry is served, so the row expects NotFound after all three requests.
    server->serve("/olu.pls", PLS, pls({"yok.pls", "yok2.m3u"}));

    // An HLS media playlist behind a .m3u path; the row expects the playlist's own address back as
    // the stream, not seg.ts.
    server->serve("/hls.m3u", "audio/mpegurl", "#EXTM3U\n#EXT-X-TARGETDURATION:2\nseg.ts\n");
    server->serve("/canli/index", "application/vnd.apple.mpegurl",
                  "#EXTM3U\n#EXT-X-VERSION:3\n#EXTINF:2,\nseg.ts\n");
    server->serve("/sayfa", "text/html; charset=utf-8", "<!DOCTYPE html><p>Radyo</p>");
    // Only file and javascript entries; the row expects Unplayable and no request beyond this
    // playlist.
    server->serve("/yerel.m3u", M3U, "file:///etc/passwd\njavascript:alert(1)\n");

    // The row expects this 302 to lead to /yeni/radyo.pls, whose relative entry then resolves to
    // {}/yeni/bir.
    server->serve("/tasindi.pls", {302, "text/html", {}, "/yeni/radyo.pls"});
    server->serve("/yeni/radyo.pls", PLS, pls({"bir"}));
    // Redirects to file and ftp schemes; the rows expect Unplayable with only the first path
    // requested.
    server->serve("/dosyaya.pls", {302, "text/html", {}, "file:///etc/passwd"});
    server->serve("/ftp.pls", {302, "text/html", {}, "ftp://127.0.0.1/radyo.pls"});
    server->serve("/hata.pls", {500, "text/html", "<p>hata</p>", {}});
    // The row expects TimedOut for this path, after one request.
    server->hang("/asili.pls");

    // Error statuses with an ordinary web page for a body.
    const QByteArray html = "text/html; charset=utf-8";
    server->serve("/yok-sayfa.pls", {404, html, error_page(404), {}});
    server->serve("/yok-sayfa", {404, html, error_page(404), {}});
    server->serve("/gitti.pls", {410, html, error_page(410), {}});
    server->serve("/cokmus.pls", {500, html, error_page(500), {}});
    server->serve("/cokmus", {500, html, error_page(500), {}});
    server->serve("/yasak.m3u", {403, html, error_page(403), {}});
    // A script's playlist of bare addresses, sent as a web page.
    server->serve("/betik.m3u", html, origin + "/bir\r\n" + origin + "/iki\r\n");
    server->serve("/betik", html, origin + "/bir\n");
    server->serve("/adresli-sayfa", html, "<html><body>\n" + origin + "/bir\n</body></html>\n");
    // A playlist naming itself again, and one naming more playlists than a resolve may read.
    server->serve_self_naming("/kendi.m3u", M3U);
    server->serve_self_redirecting("/donen.pls");
    // 40 entries, genis-0.pls to genis-39.pls, none of them served.
    QByteArray wide = "#EXTM3U\n";
    for (int i = 0; i < 40; ++i)
        wide += "genis-" + QByteArray::number(i) + ".pls\n";
    server->serve("/genis.m3u", M3U, wide);
}

QUrl StreamResolverTest::address(QString text) const {
    text.replace(QStringLiteral("{closed}"), QStringLiteral("127.0.0.1:%1").arg(nobody));
    text.replace(QStringLiteral("{}"), server->url({}).toString());
    return QUrl(text);
}

// Both lambdas capture the local answer by reference; the wait's result is ignored, so a resolve
// that never answers returns signals_seen 0 and fails the caller's checks.
Answer StreamResolverTest::resolve(const QUrl& address, Mode mode, int max_downloads) {
    Answer answer;
    const QMetaObject::Connection on_resolved =
        connect(resolver.get(), &StreamResolver::resolved, this, [&](const QList<QUrl>& streams) {
            answer.streams = streams;
            ++answer.signals_seen;
        });
    const QMetaObject::Connection on_failed =
        connect(resolver.get(), &StreamResolver::failed, this, [&](StreamFailure failure) {
            answer.failure = failure;
            ++answer.signals_seen;
        });
    resolver->resolve(address, mode, max_downloads);
    (void)nuvelta::test::wait_until([&] { return answer.signals_seen > 0; }, 4 * TIMEOUT_MS);
    // Anything else it would say comes right after; give it a moment to show.
    nuvelta::test::spin(50);
    // Both connections must go before returning: the lambdas still refer to a local that is about
    // to vanish, and later resolves would write into it.
    disconnect(on_resolved);
    disconnect(on_failed);
    return answer;
}

void StreamResolverTest::resolves_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<Mode>("mode");
    // Rows that expect streams leave failure as filler, and resolves() reads failure only when
    // this column is empty.
    QTest::addColumn<QStringList>("streams"); // empty: a failure
    QTest::addColumn<StreamFailure>("failure");
    QTest::addColumn<QStringList>("requests"); // the paths the server saw, in order

    const auto A = Mode::Address;
    const auto P = Mode::Probe;
    // Filler for success rows only; it is never compared for them.
    const auto none = StreamFailure::Other;

    // An empty request list means the resolver must answer from the address alone, without a
    // download.
    QTest::newRow("direct stream, not fetched")
        << "{}/canli.mp3" << A << QStringList{"{}/canli.mp3"} << none << QStringList{};
    QTest::newRow("HLS address, not fetched")
        << "{}/canli/index.m3u8" << A << QStringList{"{}/canli/index.m3u8"} << none
        << QStringList{};
    QTest::newRow("pls, relative entry")
        << "{}/radyo.pls" << A << QStringList{"{}/canli.mp3", "{}/yedek.aac"} << none
        << QStringList{"/radyo.pls"};
    QTest::newRow("m3u with a BOM, CRLF and an absolute path")
        << "{}/radyo.m3u" << A << QStringList{"{}/kok/bir"} << none << QStringList{"/radyo.m3u"};
    QTest::newRow("xspf") << "{}/radyo.xspf" << A << QStringList{"{}/bir.ogg"} << none
                          << QStringList{"/radyo.xspf"};
    QTest::newRow("asx") << "{}/radyo.asx?sid=1" << A << QStringList{"{}/bir?a=1&b=2"} << none
                         << QStringList{"/radyo.asx?sid=1"};
    QTest::newRow("pls by content when probed")
        << "{}/yayin" << P << QStringList{"{}/bir"} << none << QStringList{"/yayin"};
    QTest::newRow("plain-text list when probed")
        << "{}/duz" << P << QStringList{"{}/bir", "{}/iki"} << none << QStringList{"/duz"};
    // The same address as the probed row above: in Address mode it comes back unread.
    QTest::newRow("pls by content, not probed: taken as it stands")
        << "{}/yayin" << A << QStringList{"{}/yayin"} << none << QStringList{};
    QTest::newRow("nested three deep") << "{}/n1.pls" << A << QStringList{"{}/derin", "{}/n1-sonra"}
                                       << none << QStringList{"/n1.pls", "/n2.m3u", "/n3.pls"};
    QTest::newRow("a fourth level is not read")
        << "{}/d1.pls" << A << QStringList{} << StreamFailure::Unplayable
        << QStringList{"/d1.pls", "/d2.pls", "/d3.pls"};
    // Expected order keeps the playlist's order: ses.pls first, bir after, with yok.pls requested
    // and dropped.
    QTest::newRow("a dead nested playlist is passed over, audio behind a .pls kept")
        << "{}/karisik.m3u" << A << QStringList{"{}/ses.pls", "{}/bir"} << none
        << QStringList{"/karisik.m3u", "/yok.pls", "/ses.pls"};
    QTest::newRow("every nested playlist dead")
        << "{}/olu.pls" << A << QStringList{} << StreamFailure::NotFound
        << QStringList{"/olu.pls", "/yok.pls", "/yok2.m3u"};
    QTest::newRow("HLS behind a .m3u path")
        << "{}/hls.m3u" << A << QStringList{"{}/hls.m3u"} << none << QStringList{"/hls.m3u"};
    QTest::newRow("HLS by content when probed")
        << "{}/canli/index" << P << QStringList{"{}/canli/index"} << none
        << QStringList{"/canli/index"};
    QTest::newRow("redirect, entries relative to where it led")
        << "{}/tasindi.pls" << A << QStringList{"{}/yeni/bir"} << none
        << QStringList{"/tasindi.pls", "/yeni/radyo.pls"};
    QTest::newRow("only local and script entries")
        << "{}/yerel.m3u" << A << QStringList{} << StreamFailure::Unplayable
        << QStringList{"/yerel.m3u"};
    QTest::newRow("redirect to a file refused")
        << "{}/dosyaya.pls" << A << QStringList{} << StreamFailure::Unplayable
        << QStringList{"/dosyaya.pls"};
    QTest::newRow("redirect to ftp refused")
        << "{}/ftp.pls" << A << QStringList{} << StreamFailure::Unplayable
        << QStringList{"/ftp.pls"};
    QTest::newRow("html page when probed")
        << "{}/sayfa" << P << QStringList{} << StreamFailure::Unplayable << QStringList{"/sayfa"};
    QTest::newRow("404") << "{}/yok.pls" << A << QStringList{} << StreamFailure::NotFound
                         << QStringList{"/yok.pls"};
    QTest::newRow("404 when probed")
        << "{}/yok" << P << QStringList{} << StreamFailure::NotFound << QStringList{"/yok"};
    QTest::newRow("500") << "{}/hata.pls" << A << QStringList{} << StreamFailure::NotFound
                         << QStringList{"/hata.pls"};
    QTest::newRow("404 with a web page on a .pls")
        << "{}/yok-sayfa.pls" << A << QStringList{} << StreamFailure::NotFound
        << QStringList{"/yok-sayfa.pls"};
    QTest::newRow("404 with a web page when probed")
        << "{}/yok-sayfa" << P << QStringList{} << StreamFailure::NotFound
        << QStringList{"/yok-sayfa"};
    QTest::newRow("410 with a web page") << "{}/gitti.pls" << A << QStringList{}
                                         << StreamFailure::NotFound << QStringList{"/gitti.pls"};
    QTest::newRow("403 with a web page") << "{}/yasak.m3u" << A << QStringList{}
                                         << StreamFailure::NotFound << QStringList{"/yasak.m3u"};
    QTest::newRow("500 with a web page on a .pls")
        << "{}/cokmus.pls" << A << QStringList{} << StreamFailure::NotFound
        << QStringList{"/cokmus.pls"};
    QTest::newRow("500 with a web page when probed")
        << "{}/cokmus" << P << QStringList{} << StreamFailure::NotFound << QStringList{"/cokmus"};
    QTest::newRow("bare addresses as a web page behind a .m3u path")
        << "{}/betik.m3u" << A << QStringList{"{}/bir", "{}/iki"} << none
        << QStringList{"/betik.m3u"};
    QTest::newRow("bare addresses as a web page when probed")
        << "{}/betik" << P << QStringList{"{}/bir"} << none << QStringList{"/betik"};
    QTest::newRow("a web page holding an address when probed")
        << "{}/adresli-sayfa" << P << QStringList{} << StreamFailure::Unplayable
        << QStringList{"/adresli-sayfa"};
    // Each fetched copy names itself with the next t value; the row expects exactly three
    // requests.
    QTest::newRow("a playlist naming itself anew: three levels, no more")
        << "{}/kendi.m3u?t=1" << A << QStringList{} << StreamFailure::Unplayable
        << QStringList{"/kendi.m3u?t=1", "/kendi.m3u?t=2", "/kendi.m3u?t=3"};
    // The top playlist plus DOWNLOADS_PER_RESOLVE - 1 nested ones, so the whole budget: with a
    // budget of 3 this gives /genis.m3u, /genis-0.pls and /genis-1.pls, as downloads_are_budgeted
    // expects.
    QStringList wide_requests{"/genis.m3u"};
    for (int i = 0; i + 1 < nuvelta::DOWNLOADS_PER_RESOLVE; ++i)
        wide_requests << QStringLiteral("/genis-%1.pls").arg(i);
    QTest::newRow("a playlist naming more playlists than one resolve may download")
        << "{}/genis.m3u" << A << QStringList{} << StreamFailure::NotFound << wide_requests;
    QTest::newRow("hanging server") << "{}/asili.pls" << A << QStringList{}
                                    << StreamFailure::TimedOut << QStringList{"/asili.pls"};
    // Nothing reaches the server on a refused port, so no request is expected.
    QTest::newRow("refused port") << "http://{closed}/radyo.pls" << A << QStringList{}
                                  << StreamFailure::Refused << QStringList{};
    // The .invalid top-level name never resolves, so the lookup itself fails, before any request.
    QTest::newRow("unknown host") << "http://radyo.nuvelta.invalid/radyo.pls" << P << QStringList{}
                                  << StreamFailure::NoSuchHost << QStringList{};
    QTest::newRow("local file, never fetched") << "file:///etc/radyo.pls" << A << QStringList{}
                                               << StreamFailure::Unplayable << QStringList{};
    QTest::newRow("other scheme, never fetched") << "mms://127.0.0.1/radyo" << P << QStringList{}
                                                 << StreamFailure::Unplayable << QStringList{};
}

void StreamResolverTest::resolves() {
    QFETCH(QString, address);
    QFETCH(Mode, mode);
    QFETCH(QStringList, streams);
    QFETCH(StreamFailure, failure);
    QFETCH(QStringList, requests);

    // Taken before resolving, so only this row's requests are compared.
    const qsizetype before = server->requests().size();
    const Answer answer = resolve(this->address(address), mode);
    // Exactly one signal: neither a missing answer nor a second one passes.
    QCOMPARE(answer.signals_seen, 1);
    if (streams.isEmpty()) {
        QVERIFY2(!answer.streams,
                 qPrintable(QUrl::toStringList(answer.streams.value_or(QList<QUrl>{})).join(u' ')));
        QCOMPARE(answer.failure, std::optional<StreamFailure>(failure));
    } else {
        QVERIFY(!answer.failure);
        QList<QUrl> expected;
        // Expected streams go through the same placeholder expansion as the address.
        for (const QString& stream : std::as_const(streams))
            expected << this->address(stream);
        QCOMPARE(answer.streams.value_or(QList<QUrl>{}), expected);
    }
    QCOMPARE(server->requests().mid(before), requests);
    if (!requests.isEmpty())
        QVERIFY(server->last_user_agent().startsWith("Nuvelta/"));
}

void StreamResolverTest::over_tls_data() {
    using Tls = nuvelta::test::LoopbackServer::Tls;
    QTest::addColumn<Tls>("tls");
    QTest::addColumn<bool>("plays");

    QTest::newRow("trusted") << Tls::Trusted << true;
    QTest::newRow("self-signed") << Tls::SelfSigned << false;
    QTest::newRow("another host's name") << Tls::WrongName << false;
}

// The certificate of a playlist's server is checked like any other; one that fails says so.
void StreamResolverTest::over_tls() {
    QFETCH(nuvelta::test::LoopbackServer::Tls, tls);
    QFETCH(bool, plays);
    // Installed before the server starts; the trusted row depends on it, and the other two must
    // still fail with it in place.
    nuvelta::test::trust_test_authority();
    nuvelta::test::LoopbackServer https(tls);
    // Any path gets the same one-entry PLS, so a trusted connection resolves to /canli.
    https.set_fallback(nuvelta::test::Response::ok(pls({"canli"}), PLS));
    const Answer answer = resolve(https.url("/radyo.pls"), Mode::Address);
    if (plays) {
        QCOMPARE(answer.streams, std::optional<QList<QUrl>>({https.url("/canli")}));
    } else {
        QCOMPARE(answer.failure, std::optional<StreamFailure>(StreamFailure::Certificate));
        // The handshake fails before any HTTP request is read, so the server records none.
        QVERIFY(https.requests().isEmpty());
    }
}

// A playlist longer than the bound is read up to it; the entry it cuts in two is left out.
void StreamResolverTest::cut_off_at_the_bound() {
    QByteArray body = "#EXTM3U\n";
    int written = 0;
    // Grows past 300 KiB with numbered entries; written ends as the count of entries in the body.
    while (body.size() < 300 * 1024)
        body += "/akis/" + QByteArray::number(written++) + '\n';
    server->serve("/buyuk.m3u", M3U, body);
    const Answer answer = resolve(server->url("/buyuk.m3u"), Mode::Address);
    QVERIFY(answer.streams);
    const QList<QUrl>& streams = *answer.streams;
    QVERIFY(!streams.isEmpty());
    // Fewer streams than entries shows reading stopped short of the end.
    QCOMPARE_LT(streams.size(), written);
    for (qsizetype i = 0; i < streams.size(); ++i)
        QCOMPARE(streams[i], server->url("/akis/" + QString::number(i)));
    // The line includes its newline: if 1000 streams came back, /akis/999 plus its newline must
    // end at or before byte 256 * 1024, proving the last kept entry lay whole within the bound.
    const QByteArray last = "/akis/" + QByteArray::number(streams.size() - 1) + '\n';
    QVERIFY(body.indexOf(last) + last.size() <= 256 * 1024);
}

// Audio behind an address that the player could not play: the resolver reads its first bytes,
// lets go, and says it cannot be played; it does not wait for a playlist's worth of it.
void StreamResolverTest::endless_audio_is_not_read_on() {
    server->serve_audio("/canli");
    // Probe mode on an unnamed audio stream: the expected failure shows the bytes were not taken
    // for a playlist.
    const Answer answer = resolve(server->url("/canli"), Mode::Probe);
    QCOMPARE(answer.failure, std::optional<StreamFailure>(StreamFailure::Unplayable));
    NUVELTA_TRY_COMPARE(server->open_connections(), 0);
    // Fewer audio bytes sent than the playlist bound shows the resolver let go early rather than
    // reading up to it.
    QCOMPARE_LT(server->audio_bytes_sent(), 256 * 1024);

    // The same audio behind a playlist's name is the stream itself.
    const Answer named = resolve(server->url("/ses.pls"), Mode::Address);
    QCOMPARE(named.streams, std::optional<QList<QUrl>>({server->url("/ses.pls")}));
    NUVELTA_TRY_COMPARE(server->open_connections(), 0);
}

// Never an answer from inside resolve(); a new resolve or a cancel silences the one before.
void StreamResolverTest::answers_later_and_once() {
    // A resolver of its own with default limits, so the shared one's signals and downloads() stay
    // untouched.
    StreamResolver local;
    QSignalSpy resolved(&local, &StreamResolver::resolved);
    QSignalSpy failed(&local, &StreamResolver::failed);

    // Checked right after each call: a signal emitted from inside resolve() would already show in
    // the spy.
    local.resolve(server->url("/canli.mp3"));
    QCOMPARE(resolved.size(), 0);
    local.resolve(QUrl("file:///etc/passwd"));
    QCOMPARE(failed.size(), 0);
    local.resolve(server->url("/radyo.pls"));
    NUVELTA_TRY_COMPARE(resolved.size(), 1);
    // The first emission's first argument; its first stream, canli.mp3, is radyo.pls's first
    // entry, so the last resolve is the one that answered.
    QCOMPARE(resolved.first().first().value<QList<QUrl>>().value(0), server->url("/canli.mp3"));

    local.resolve(server->url("/asili.pls"));
    local.cancel();
    local.resolve(server->url("/canli.mp3"), Mode::Address);
    local.cancel();
    // Long enough for either cancelled resolve to answer if it had not been silenced.
    nuvelta::test::spin(300);
    QCOMPARE(resolved.size(), 1);
    QCOMPARE(failed.size(), 0);
}

// A resolve downloads no more than it was allowed, and says how many it made.
void StreamResolverTest::downloads_are_budgeted() {
    // The budget of 3 covers the top playlist and two nested ones, after which the unserved
    // entries leave NotFound.
    const qsizetype before = server->requests().size();
    const Answer three = resolve(server->url("/genis.m3u"), Mode::Address, 3);
    QCOMPARE(three.failure, std::optional<StreamFailure>(StreamFailure::NotFound));
    QCOMPARE(resolver->downloads(), 3);
    QCOMPARE(server->requests().mid(before),
             QStringList({"/genis.m3u", "/genis-0.pls", "/genis-1.pls"}));

    // Nothing left to spend: nothing is asked.
    const Answer none = resolve(server->url("/radyo.pls"), Mode::Address, 0);
    QCOMPARE(none.signals_seen, 1);
    QVERIFY(none.failure);
    QCOMPARE(resolver->downloads(), 0);
    QCOMPARE(server->requests().size(), before + 3);
}

void StreamResolverTest::redirects_are_budgeted_data() {
    QTest::addColumn<int>("allowed");
    QTest::addColumn<int>("asked"); // requests the server saw
    // With one allowed, the first request spends the budget and its redirect is not followed.
    QTest::newRow("one allowed: no redirect followed") << 1 << 1;
    QTest::newRow("fewer allowed than a download may be redirected") << 3 << 3;
    // The network layer's own bound of five redirects ends it first.
    QTest::newRow("a whole resolve's worth") << nuvelta::DOWNLOADS_PER_RESOLVE << 6;
}

// A script that redirects every request to a new address of itself: each redirect is a request
// the resolver counts, so its budget bounds what the server is asked.
void StreamResolverTest::redirects_are_budgeted() {
    // allowed is the download budget; asked is the number of distinct requests and of counted
    // downloads the row expects.
    QFETCH(int, allowed);
    QFETCH(int, asked);
    const qsizetype before = server->requests().size();
    const Answer answer = resolve(server->url("/donen.pls?t=1"), Mode::Address, allowed);
    QCOMPARE(answer.signals_seen, 1);
    QVERIFY(answer.failure);
    const QStringList requests = server->requests().mid(before);
    // Duplicates removed, since a resent request repeats the same path and query.
    QStringList distinct = requests;
    distinct.removeDuplicates();
    QVERIFY2(distinct.size() == asked, qPrintable(requests.join(u' ')));
    QCOMPARE(resolver->downloads(), asked);
    // Qt's network layer sends a request again, once, when the server closes a connection
    // before Qt has read all of its answer: never more than that.
    QVERIFY2(requests.size() <= 2 * asked, qPrintable(requests.join(u' ')));
    // Every request, resent ones included, stays on the self-redirecting path.
    for (const QString& request : requests)
        QVERIFY2(request.startsWith("/donen.pls?t="), qPrintable(request));
}

NUVELTA_TEST_MAIN(StreamResolverTest)
#include "tst_stream_resolver.moc"
