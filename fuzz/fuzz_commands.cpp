// Arbitrary command URLs through the navigation check and the dispatcher of a real player on
// the real page. The first byte sets the number of stations (0 to 7); each further line is the
// text after "py://", host and path bytes as they come. After every command the player must be
// where a model of the command rules puts it, and must have made exactly the page calls the
// command implies. `contextmenu` and `ad_click` are not sent: one opens a modal menu, the other
// the system browser, and neither changes the state checked here.
#include "fuzz_check.h"

#include "app/radio_player.h"
#include "bridge/custom_web_page.h"
#include "bridge/page_functions.h"
#include "playback/playback_rules.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringList>
#include <QWebEngineView>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace {

// Reaches the protected navigation check the way the web engine does, through the page itself.
struct NavigationProbe : CustomWebPage {
    static bool navigate(CustomWebPage& page, const QUrl& url) {
        return (page.*(&NavigationProbe::acceptNavigationRequest))(
            url, QWebEnginePage::NavigationTypeLinkClicked, true);
    }
};

struct Harness {
    int argc = 1;
    char name[8] = "fuzzer";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    std::unique_ptr<RadioPlayer> player;
    QStringList calls;
};

Harness* harness = nullptr;

// What the rules make of the state; the player must agree after every command.
struct Model {
    std::int64_t index = -1;
    bool muted = false;
    std::int64_t cached_volume = 75;
    double volume = 0.75;
    std::int64_t play_time = 0;
    bool clock_running = false;
    QStringList calls;
};

std::int64_t floor_mod(__int128 value, std::int64_t n) {
    const __int128 r = value % n;
    return std::int64_t(r < 0 ? r + n : r);
}

// Optional white space, an optional sign, decimal digits, optional white space, within 64 bits.
std::optional<std::int64_t> whole_number(const QString& argument) {
    const QString text = argument.trimmed();
    qsizetype i = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    __int128 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > (__int128(1) << 63))
            return std::nullopt;
    }
    if (text.startsWith(u'-'))
        value = -value;
    if (value > INT64_MAX || value < INT64_MIN)
        return std::nullopt;
    return std::int64_t(value);
}

void model_play(Model& m, const nuvelta::StationList& stations) {
    if (m.index < 0 || m.index >= std::int64_t(stations.size()))
        return;
    const auto& station = stations[std::size_t(m.index)];
    const QString name = QString::fromStdString(station["name"].get<std::string>());
    m.calls << nuvelta::page::setStationInfo(name.toUpper()) << nuvelta::page::setPlayState(true);
    m.play_time = 0;
    m.clock_running = true;
}

void model_command(Model& m, const QString& host, const QString& argument,
                   const nuvelta::StationList& stations) {
    const auto n = std::int64_t(stations.size());
    if (host == u"play") {
        if (m.index == -1 && n > 0)
            m.index = 0;
        if (m.index != -1)
            model_play(m, stations);
    } else if (host == u"pause") {
        m.clock_running = false;
        m.calls << nuvelta::page::setPlayState(false);
    } else if (host == u"stop") {
        m.clock_running = false;
        m.play_time = 0;
        m.calls << nuvelta::page::setPlayState(false) << nuvelta::page::setTimeInfo(u"00:00:00")
                << nuvelta::page::setStationInfo(u"RADYO BEKLENİYOR");
    } else if ((host == u"next" || host == u"prev") && n > 0) {
        m.index = floor_mod(__int128(m.index) + (host == u"next" ? 1 : -1), n);
        model_play(m, stations);
    } else if (host == u"volume") {
        if (const auto percent = whole_number(argument)) {
            m.cached_volume = *percent;
            m.volume = std::clamp(double(*percent) / 100.0, 0.0, 1.0);
            if (m.muted && *percent > 0)
                m.muted = false;
        }
    } else if (host == u"mute") {
        m.muted = !m.muted;
        m.calls << nuvelta::page::updateVolumeUI(m.muted ? 0 : m.cached_volume);
    } else if (host == u"play_station") {
        if (const auto index = whole_number(argument)) {
            m.index = *index;
            model_play(m, stations);
        }
    }
}

void check_agrees(const Model& m, const RadioPlayer& player, const QStringList& calls) {
    FUZZ_CHECK(player.current_station_idx == m.index);
    FUZZ_CHECK(player._is_muted == m.muted);
    FUZZ_CHECK(player.audio_output.isMuted() == m.muted);
    FUZZ_CHECK(player._cached_vol == m.cached_volume);
    FUZZ_CHECK(std::abs(double(player.audio_output.volume()) - m.volume) < 1e-6);
    FUZZ_CHECK(player.play_time == m.play_time);
    FUZZ_CHECK(player.timer.isActive() == m.clock_running);
    if (m.clock_running)
        FUZZ_CHECK(player.timer.interval() == 1000);
    FUZZ_CHECK(calls == m.calls);
}

// A fresh start's state, so that every input begins alike and a finding replays.
void reset(RadioPlayer& player, std::size_t station_count) {
    player.stop_radio();
    player.current_station_idx = -1;
    player.play_time = 0;
    player._is_muted = false;
    player._cached_vol = 75;
    player.audio_output.setMuted(false);
    player.audio_output.setVolume(0.75f);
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
                     [](const QString& statement) { harness->calls << statement; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    RadioPlayer& player = *harness->player;
    reset(player, data[0] % 8);
    Model model;

    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    for (const QByteArray& line : rest.split('\n')) {
        const QUrl url(QStringLiteral("py://") + QString::fromUtf8(line));
        const QString host = url.host();
        if (host == u"contextmenu" || host == u"ad_click")
            continue;
        model.calls.clear();
        harness->calls.clear();
        const bool is_command = url.scheme() == u"py";
        QString argument = url.path(QUrl::FullyDecoded);
        while (argument.startsWith(u'/'))
            argument.remove(0, 1);
        if (is_command)
            model_command(model, host, argument, player.stations);

        FUZZ_CHECK(NavigationProbe::navigate(*player.web_page, url) == !is_command);
        check_agrees(model, player, harness->calls);
    }
    // Now and then waits until the page has run everything it was sent: page calls are
    // fire-and-forget, and faster than the page runs them they would pile up without bound.
    static unsigned inputs = 0;
    if (++inputs % 256 == 0)
        sync_with_page(*player.web_page);
    QApplication::processEvents();
    return 0;
}
