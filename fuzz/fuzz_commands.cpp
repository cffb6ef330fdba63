// Arbitrary command URLs through the navigation check and the dispatcher of a real player on
// the real page. The first byte sets the number of stations (0 to 7); each further line is the
// text after "py://", host and path bytes as they come. After every command the player must be
// where a model of the command rules puts it, and must have made exactly the page calls the
// command implies (tests/support/command_model.h). `contextmenu`, `ad_click`, `setting` and the
// directory's `dir_` commands are not sent: the first opens a modal menu, the second the system
// browser, `setting` writes the user's settings file (the fuzzers run outside the test bed, in
// the user's home), and the directory's ask a server that answers later; none changes the state
// checked.
#include "fuzz_check.h"

#include "app/radio_player.h"
#include "bridge/custom_web_page.h"
#include "bridge/page_functions.h"
#include "player/media_environment.h"
#include "support/command_model.h"
#include "support/core_page_calls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringList>
#include <QWebEngineView>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

struct Harness {
    int argc = 1;
    char name[8] = "fuzzer";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    std::unique_ptr<RadioPlayer> player;
    QStringList calls;
};

Harness* harness = nullptr;

// A fresh start's state, so that every input begins alike and a finding replays.
void reset(RadioPlayer& player, std::size_t station_count) {
    player.stop_radio();
    player.current_station_idx = -1;
    player.play_time = 0;
    player._is_muted = false;
    player._cached_vol = 75;
    player.media.output().setMuted(false);
    player.media.output().setVolume(0.75f);
    player.stations = nuvelta::StationList::array();
    // Empty addresses: the media player gets a valid but empty source and opens no stream.
    static const char* const NAMES[] = {"Kral FM", "süper fm", "Straße",   "ıiİ",
                                        "a\"b\\c", "",         "\u2028x\n"};
    for (std::size_t i = 0; i < station_count; ++i)
        player.stations.push_back(
            {{"name", NAMES[i]}, {"url", ""}, {"genre", "Pop"}, {"favorite", false}});
}

void sync_with_page(QWebEnginePage& page) {
    bool answered = false;
    page.runJavaScript(QStringLiteral("0"), [&answered](const QVariant&) { answered = true; });
    QElapsedTimer clock;
    clock.start();
    while (!answered && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    FUZZ_CHECK(answered);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (::geteuid() == 0)
        flags += " --no-sandbox";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    qputenv("NUVELTA_BUNDLE_DIR", NUVELTA_FUZZ_PAGE_DIR);
    nuvelta::prepare_media_environment();

    harness = new Harness;
    harness->app = std::make_unique<QApplication>(harness->argc, harness->argv);
    harness->player = std::make_unique<RadioPlayer>(BannerEndpoints{
        QUrl(QStringLiteral("https://127.0.0.1:9")), QUrl(QStringLiteral("http://127.0.0.1:9"))});
    // The page loads, and its banner fetch fails on the closed port, before the first input:
    // a fetch still under way when the fuzzer exits would outlive the network layer.
    bool loaded = false;
    QObject::connect(harness->player->browser, &QWebEngineView::loadFinished,
                     [&loaded](bool ok) { loaded = loaded || ok; });
    QElapsedTimer clock;
    clock.start();
    const auto wait = [&clock](const auto& done) {
        while (!done() && clock.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        return done();
    };
    const auto banner_settled = [] {
        const auto replies = harness->player->network_manager->findChildren<QNetworkReply*>();
        return std::all_of(replies.begin(), replies.end(),
                           [](const QNetworkReply* reply) { return reply->isFinished(); });
    };
    if (!wait([&] { return loaded && harness->player->network_manager && banner_settled(); })) {
        std::fprintf(stderr, "the page did not load\n");
        std::abort();
    }
    QObject::connect(harness->player.get(), &RadioPlayer::page_called,
                     [](const QString& statement) {
                         if (nuvelta::test::is_core_page_call(statement))
                             harness->calls << statement;
                     });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    RadioPlayer& player = *harness->player;
    reset(player, data[0] % 8);
    nuvelta::test::CommandModel model;

    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    for (const QByteArray& line : rest.split('\n')) {
        const QUrl url(QStringLiteral("py://") + QString::fromUtf8(line));
        const QString host = url.host();
        // The directory's commands ask a server and answer later; they have tests of their own.
        if (host == u"contextmenu" || host == u"ad_click" || host == u"setting" ||
            host.startsWith(u"dir_"))
            continue;
        harness->calls.clear();
        const bool is_command = url.scheme() == u"py";
        QString argument = url.path(QUrl::FullyDecoded);
        while (argument.startsWith(u'/'))
            argument.remove(0, 1);
        if (is_command)
            model.apply(host, argument, player.stations);
        else
            model.calls.clear();

        FUZZ_CHECK(nuvelta::test::NavigationProbe::navigate(*player.web_page, url) == !is_command);
        const QString mismatch = model.mismatch(player, harness->calls);
        if (!mismatch.isEmpty())
            std::fprintf(stderr, "after %s: %s\n", qPrintable(url.toString()),
                         qPrintable(mismatch));
        FUZZ_CHECK(mismatch.isEmpty());
    }
    // Now and then waits until the page has run everything it was sent: page calls are
    // fire-and-forget, and faster than the page runs them they would pile up without bound.
    static unsigned inputs = 0;
    if (++inputs % 256 == 0)
        sync_with_page(*player.web_page);
    QApplication::processEvents();
    return 0;
}
