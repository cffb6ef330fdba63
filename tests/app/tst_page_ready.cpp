/*
 * Checks which page calls the player makes after each load, and that a failed load makes none.
 * BannerOrigin is a loopback TCP server given as the banner origin. For each connection it
 * accepts, it copies the names of the page calls seen so far and then hangs up. Each banner fetch
 * therefore records how far the call sequence had got when it arrived. The fixture has to exist
 * before its calls can be watched, so the origin starts with null and watch is called right after
 * the fixture is built.
 */
#include "support/harness.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebEngineView>

using namespace nuvelta::test;

namespace {

// A banner origin on loopback that notes which page calls had been made when each banner
// request arrived, then hangs up.
class BannerOrigin {
public:
    explicit BannerOrigin(const PageCalls* calls)
        : calls(calls) {
        if (!server.listen(QHostAddress::LocalHost))
            qFatal("cannot listen on loopback");
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            // Takes every pending connection in one go, and each connection counts as one banner
            // request.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                calls_before_fetch.append(this->calls->names());
                // abort resets the connection without an answer, so the player sees the banner
                // fetch fail.
                socket->abort();
                socket->deleteLater();
            }
        });
    }
    // Only the https URL points at this server, on whatever port listen chose.
    [[nodiscard]] BannerEndpoints endpoints() const {
        return {QUrl(QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort())),
                QUrl(QStringLiteral("http://127.0.0.1:9"))};
    }
    void watch(const PageCalls* watched) { calls = watched; }
    QList<QStringList> calls_before_fetch;

private:
    const PageCalls* calls;
    QTcpServer server;
};

// The page calls expected after every successful load, in this order.
const QStringList SEQUENCE = {"loadStations", "updateVolumeUI"};

} // namespace

class PageReadyTest : public QObject {
    Q_OBJECT

private slots:
    void sequence_after_each_load();
    void failed_load_calls_nothing_data();
    void failed_load_calls_nothing();
};

void PageReadyTest::sequence_after_each_load() {
    WorkDir dir;
    BannerOrigin origin(nullptr);
    PlayerFixture fixture(page_dir(), origin.endpoints());
    origin.watch(&fixture.calls());
    QVERIFY(fixture.wait_loaded());

    // Exactly one banner fetch, arriving only after both calls of the sequence were made.
    NUVELTA_TRY_COMPARE(origin.calls_before_fetch, QList<QStringList>({SEQUENCE}));
    QCOMPARE(fixture.calls().names(), SEQUENCE);
    // The volume shown is the cached default of 75.
    QCOMPARE(fixture.calls().of(u"updateVolumeUI"), QStringList({"updateVolumeUI(75);"}));
    // Then the media player, with the volume the page was shown, attached, holding nothing.
    RadioPlayer& player = fixture.player();
    NUVELTA_TRY_VERIFY(player.media.exists());
    QCOMPARE(player.media.player().audioOutput(), &player.media.output());
    QCOMPARE(player.media.output().volume(), 0.75f);
    QCOMPARE(player.media.output().isMuted(), false);
    QCOMPARE(player.media.player().source(), QUrl());
    QCOMPARE(player.media.player().playbackState(), QMediaPlayer::StoppedState);
    // Without stations.json the page shows the built-in list.
    QVERIFY(fixture.wait_for("document.querySelectorAll('[data-idx]').length === 11"));

    // A reload runs the whole sequence again, a new banner fetch included.
    fixture.calls().clear();
    fixture.view().reload();
    // The reload brings a second fetch, which again saw the full sequence first.
    NUVELTA_TRY_COMPARE(origin.calls_before_fetch.size(), 2);
    QCOMPARE(origin.calls_before_fetch.last(), SEQUENCE);
    QCOMPARE(fixture.calls().names(), SEQUENCE);
}

void PageReadyTest::failed_load_calls_nothing_data() {
    QTest::addColumn<bool>("after_a_good_load");
    QTest::newRow("at start") << false;
    QTest::newRow("after a good load") << true;
}

void PageReadyTest::failed_load_calls_nothing() {
    QFETCH(bool, after_a_good_load);
    WorkDir dir;
    QTemporaryDir empty;
    std::unique_ptr<PlayerFixture> fixture;
    std::unique_ptr<QSignalSpy> finished;
    if (after_a_good_load) {
        fixture = std::make_unique<PlayerFixture>();
        QVERIFY(fixture->wait_loaded());
        finished = std::make_unique<QSignalSpy>(&fixture->view(), &QWebEngineView::loadFinished);
        fixture->calls().clear();
        // ui.html does not exist in the empty directory, so this second load fails.
        fixture->view().setUrl(QUrl::fromLocalFile(empty.filePath("ui.html")));
    } else {
        // The page directory is empty from the start, so the first load fails.
        fixture = std::make_unique<PlayerFixture>(empty.path());
        finished = std::make_unique<QSignalSpy>(&fixture->view(), &QWebEngineView::loadFinished);
    }
    // Waits up to 20 s for exactly one loadFinished, which must report failure.
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(finished->size(), 1, 20000);
    QCOMPARE(finished->first().first().toBool(), false);
    // "all" holds every call, not just the sequence names, so nothing at all may have been called.
    QCOMPARE(fixture->calls().all, QStringList());

    // The program is still there and still takes commands.
    RadioPlayer& player = fixture->player();
    QVERIFY(player.isVisible());
    player.handle_web_command(QStringLiteral("volume"), QStringLiteral("40"));
    // 40 is cached and becomes 0.4 on the output, so the media player was made and is usable even
    // though no load succeeded.
    QCOMPARE(player._cached_vol, 40);
    QCOMPARE(player.media.output().volume(), 0.4f);
}

NUVELTA_TEST_MAIN(PageReadyTest)
#include "tst_page_ready.moc"
