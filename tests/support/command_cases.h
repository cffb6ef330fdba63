#pragma once

#include "app/radio_player.h"
#include "support/harness.h"
#include "support/probes.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QStringList>

#include <cstdint>

namespace nuvelta::test {

// What a command left behind. The defaults are the baseline every case starts from.
struct CommandEffect {
    std::int64_t idx = 1;
    std::int64_t play_time = 5;
    bool ticking = false;
    std::int64_t cached_vol = 75;
    float volume = 0.75f;
    bool muted = false;
    bool output_muted = false;
    QStringList calls{};  // page calls, in order
    int menus = 0;        // popup menus that opened
    QList<QUrl> opened{}; // handed to the system browser
};

struct CommandCase {
    const char* name;
    QString url;
    CommandEffect effect;
    // Also sent from the real page. Not so where the web engine rewrites the URL (spaces, a bare
    // "py://") or where only the number parser is at stake.
    bool through_page = true;
};

// Every command with each argument form, and what it must do from the baseline.
[[nodiscard]] QList<CommandCase> command_cases();

// stations.json with three stations, "Alpha", "Beta", "Gamma", on a loopback port nobody serves.
[[nodiscard]] QByteArray three_stations();

// Station 1 current, 5 s counted and the clock stopped, volume 75, not muted.
void set_baseline(RadioPlayer& player);

[[nodiscard]] CommandEffect observe(RadioPlayer& player, const PageCalls& calls,
                                    const PopupWatcher& popups, const OpenedUrls& opened);

// Where PlayerFixture::unreachable_banner() sends a click on the banner.
[[nodiscard]] QUrl advertiser_page();

// The effect without the elapsed clock's ticks that came after the command: each tick adds a
// setTimeInfo call and a second. For effects seen only after the event loop has run.
[[nodiscard]] CommandEffect without_clock_ticks(CommandEffect effect);

// QCOMPARE of every field; check QTest::currentTestFailed() afterwards.
void compare(const CommandEffect& actual, const CommandEffect& expected);

} // namespace nuvelta::test

Q_DECLARE_METATYPE(nuvelta::test::CommandEffect)
