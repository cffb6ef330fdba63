#pragma once

// What the command rules make of the player's state, worked out independently of the player's
// code, and a comparison with a real player. Shared by the command burst test and the commands
// fuzzer, so it is header-only and uses nothing of the test library.

#include "app/radio_player.h"
#include "bridge/custom_web_page.h"
#include "bridge/page_functions.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace nuvelta::test {

// Reaches the protected navigation check the way the web engine does, through the page itself.
struct NavigationProbe : CustomWebPage {
    static bool navigate(CustomWebPage& page, const QUrl& url) {
        return (page.*(&NavigationProbe::acceptNavigationRequest))(
            url, QWebEnginePage::NavigationTypeLinkClicked, true);
    }
};

// Optional white space, an optional sign, decimal digits, optional white space, within 64 bits.
[[nodiscard]] inline std::optional<std::int64_t> model_whole_number(const QString& argument) {
    const QString text = argument.trimmed();
    const bool negative = text.startsWith(u'-');
    qsizetype i = negative || text.startsWith(u'+') ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    // Magnitudes up to 2^63, the largest a negative number may have, fit an unsigned 64 bits.
    constexpr std::uint64_t LIMIT = std::uint64_t(1) << 63;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const auto digit = std::uint64_t(c - u'0');
        if (magnitude > (LIMIT - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (negative)
        return magnitude == LIMIT ? INT64_MIN : -std::int64_t(magnitude);
    if (magnitude == LIMIT)
        return std::nullopt;
    return std::int64_t(magnitude);
}

// The state after a fresh start. `contextmenu` and `ad_click` are outside the model: one opens
// a modal menu, the other the system browser, and neither changes this state.
struct CommandModel {
    std::int64_t index = -1;
    bool muted = false;
    std::int64_t cached_volume = 75;
    double volume = 0.75;
    std::int64_t play_time = 0;
    bool clock_running = false;
    // The page calls the last command implies, in order.
    QStringList calls;

    void apply(const QString& host, const QString& argument, const StationList& stations) {
        calls.clear();
        const auto n = std::int64_t(stations.size());
        if (host == u"play") {
            if (index == -1 && n > 0)
                index = 0;
            play(stations);
        } else if (host == u"pause") {
            clock_running = false;
            calls << page::setPlayState(false);
        } else if (host == u"stop") {
            clock_running = false;
            play_time = 0;
            calls << page::setPlayState(false) << page::setTimeInfo(u"00:00:00")
                  << page::setStationInfo(u"RADYO BEKLENİYOR");
        } else if ((host == u"next" || host == u"prev") && n > 0) {
            // The remainder first, so the step cannot overflow; then floor modulo.
            const std::int64_t r = index % n + (host == u"next" ? 1 : -1);
            index = ((r % n) + n) % n;
            play(stations);
        } else if (host == u"volume") {
            if (const auto percent = model_whole_number(argument)) {
                cached_volume = *percent;
                volume = std::clamp(double(*percent) / 100.0, 0.0, 1.0);
                if (muted && *percent > 0)
                    muted = false;
            }
        } else if (host == u"mute") {
            muted = !muted;
            calls << page::updateVolumeUI(muted ? 0 : cached_volume);
        } else if (host == u"play_station") {
            if (const auto number = model_whole_number(argument)) {
                index = *number;
                play(stations);
            }
        }
    }

    // Where the player departs from the model, or empty text when it agrees.
    [[nodiscard]] QString mismatch(RadioPlayer& player, const QStringList& made) const {
        if (player.current_station_idx != index)
            return QStringLiteral("index %1, expected %2")
                .arg(player.current_station_idx)
                .arg(index);
        if (player._is_muted != muted || player.media.output().isMuted() != muted)
            return QStringLiteral("mute flag %1, output %2, expected %3")
                .arg(player._is_muted)
                .arg(player.media.output().isMuted())
                .arg(muted);
        if (player._cached_vol != cached_volume)
            return QStringLiteral("cached volume %1, expected %2")
                .arg(player._cached_vol)
                .arg(cached_volume);
        if (std::abs(double(player.media.output().volume()) - volume) > 1e-6)
            return QStringLiteral("output volume %1, expected %2")
                .arg(player.media.output().volume())
                .arg(volume);
        if (player.play_time != play_time)
            return QStringLiteral("clock %1, expected %2").arg(player.play_time).arg(play_time);
        if (player.timer.isActive() != clock_running ||
            (clock_running && player.timer.interval() != 1000))
            return QStringLiteral("timer %1 every %2 ms, expected %3")
                .arg(player.timer.isActive())
                .arg(player.timer.interval())
                .arg(clock_running);
        if (made != calls)
            return QStringLiteral("page calls [%1], expected [%2]")
                .arg(made.join(u' '), calls.join(u' '));
        return {};
    }

private:
    void play(const StationList& stations) {
        if (index < 0 || index >= std::int64_t(stations.size()))
            return;
        const auto& name = stations[std::size_t(index)]["name"];
        const QString text =
            name.is_string() ? QString::fromStdString(name.get<std::string>()) : QString();
        calls << page::setStationInfo(text.toUpper()) << page::setPlayState(true);
        play_time = 0;
        clock_running = true;
    }
};

} // namespace nuvelta::test
