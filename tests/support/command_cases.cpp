#include "command_cases.h"

#include <QTest>

#include <limits>

namespace nuvelta::test {

namespace {

// Captions are the station names from three_stations in capitals. From baseline index 1, prev
// gives 0 ALPHA, play restarts 1 BETA and next gives 2 GAMMA. Each time play_time restarts at 0
// and the clock runs.
CommandEffect plays(std::int64_t idx, const char* caption) {
    return {.idx = idx,
            .play_time = 0,
            .ticking = true,
            .calls = {QStringLiteral("setStationInfo(\"%1\");").arg(QLatin1String(caption)),
                      QStringLiteral("setPlayState(true);")}};
}

// The output is the percent over 100, held between 0 and 1. So 40 gives 0.40f, the int64 maximum
// gives 1.0f and the minimum gives 0.0f, while cached_vol keeps the number as given.
CommandEffect volume(std::int64_t percent, float output) {
    return {.cached_vol = percent, .volume = output};
}

// Only CommandEffect's defaults, for commands that must change nothing that observe sees.
const CommandEffect unchanged{};

} // namespace

QList<CommandCase> command_cases() {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    return {
        {"play", "py://play", plays(1, "BETA")},
        {"play, one slash", "py://play/", plays(1, "BETA")},
        {"play, any path", "py://play/abc/1?x=1#y", plays(1, "BETA")},
        {"play, capital letters", "PY://PLAY", plays(1, "BETA")},
        {"pause", "py://pause", {.calls = {"setPlayState(false);"}}},
        {"stop",
         "py://stop",
         {.play_time = 0,
          .calls = {"setPlayState(false);", "setTimeInfo(\"00:00:00\");",
                    "setStationInfo(\"RADYO BEKLENİYOR\");"}}},
        {"prev", "py://prev", plays(0, "ALPHA")},
        {"next", "py://next", plays(2, "GAMMA")},
        {"volume 40", "py://volume/40", volume(40, 0.40f)},
        {"volume, three slashes", "py://volume///40", volume(40, 0.40f)},
        {"volume +40", "py://volume/+40", volume(40, 0.40f)},
        {"volume, leading zeros", "py://volume/0040", volume(40, 0.40f), false},
        {"volume, spaces around", "py://volume/%2040%20", volume(40, 0.40f)},
        {"volume, query and fragment", "py://volume/40?x=1#y", volume(40, 0.40f)},
        {"volume, largest 64-bit", "py://volume/9223372036854775807", volume(max, 1.0f), false},
        {"volume, smallest 64-bit", "py://volume/-9223372036854775808", volume(min, 0.0f), false},
        {"volume, past 64 bits", "py://volume/9223372036854775808", unchanged},
        {"volume, below 64 bits", "py://volume/-9223372036854775809", unchanged, false},
        {"volume, twenty digits", "py://volume/99999999999999999999", unchanged, false},
        {"volume 40/", "py://volume/40/", unchanged},
        {"volume, letters", "py://volume/abc", unchanged},
        {"volume 1.5", "py://volume/1.5", unchanged},
        {"volume, sign alone", "py://volume/+", unchanged, false},
        {"volume, two signs", "py://volume/+-40", unchanged, false},
        {"volume -0", "py://volume/-0", volume(0, 0.0f), false},
        {"volume, tabs around", "py://volume/%0940%09", volume(40, 0.40f), false},
        {"volume, space inside", "py://volume/4%200", unchanged, false},
        {"volume, Arabic-Indic digits", "py://volume/%D9%A4%D9%A0", unchanged, false},
        {"volume, empty", "py://volume/", unchanged},
        {"volume, no path", "py://volume", unchanged},
        {"mute",
         "py://mute",
         {.muted = true, .output_muted = true, .calls = {"updateVolumeUI(0);"}}},
        {"play_station 2", "py://play_station/2", plays(2, "GAMMA")},
        {"play_station, letters", "py://play_station/abc", unchanged},
        {"play_station, past 64 bits", "py://play_station/9223372036854775808", unchanged, false},
        {"ad_click", "py://ad_click", {.opened = {advertiser_page()}}},
        {"contextmenu -1", "py://contextmenu/-1", {.menus = 1}},
        {"contextmenu 0", "py://contextmenu/0", {.menus = 1}},
        {"contextmenu, letters", "py://contextmenu/abc", unchanged},
        {"contextmenu 1.5", "py://contextmenu/1.5", unchanged, false},
        {"contextmenu, empty", "py://contextmenu/", unchanged},
        {"contextmenu, past 64 bits", "py://contextmenu/99999999999999999999", unchanged, false},
        // Nothing direct plays from the baseline: there is nothing to record, nor a recording.
        {"record start, nothing to record", "py://record/start", unchanged},
        {"record stop, no recording", "py://record/stop", unchanged},
        {"record, another argument", "py://record/pause", unchanged},
        {"record, no argument", "py://record", unchanged},
        // Nor is anything kept to step through in time; a step outside 1 to 1800 s, or not a
        // number, is ignored whatever plays.
        {"live, nothing kept", "py://live", unchanged},
        {"rewind 30, nothing kept", "py://rewind/30", unchanged},
        {"rewind 0", "py://rewind/0", unchanged},
        {"rewind past 1800", "py://rewind/1801", unchanged},
        {"rewind, letters", "py://rewind/abc", unchanged},
        {"unknown command", "py://forward/40", unchanged},
        {"command with a typo", "py://volumes/40", unchanged, false},
        {"no command", "py:///40", unchanged},
        {"nothing at all", "py://", unchanged, false},
    };
}

QUrl advertiser_page() {
    return PlayerFixture::unreachable_banner().advertiser_page;
}

QByteArray three_stations() {
    return R"([
    {"name": "Alpha", "url": "http://127.0.0.1:9/alpha", "genre": "Pop"},
    {"name": "Beta", "url": "http://127.0.0.1:9/beta", "genre": "Pop"},
    {"name": "Gamma", "url": "http://127.0.0.1:9/gamma", "genre": "Pop"}
])";
}

void set_baseline(RadioPlayer& player) {
    // Through the program, so that an order still held for the media player is replaced too;
    // the callers clear the page calls it makes.
    player.stop_radio();
    // Index 1 gives prev and next a neighbour each among three stations, and play_time 5 makes a
    // reset to 0 visible.
    player.current_station_idx = 1;
    player.play_time = 5;
    player._cached_vol = 75;
    player._is_muted = false;
    // The media output is set to match the cached 75 and unmuted state, so a command that changes
    // nothing leaves both sides in step.
    player.media.output().setVolume(0.75f);
    player.media.output().setMuted(false);
}

CommandEffect observe(RadioPlayer& player, const PageCalls& calls, const PopupWatcher& popups,
                      const OpenedUrls& opened) {
    // Each field is read straight from the player or a recorder, so a command's side effects
    // anywhere outside these are not compared.
    return {.idx = player.current_station_idx,
            .play_time = player.play_time,
            .ticking = player.timer.isActive(),
            .cached_vol = player._cached_vol,
            .volume = player.media.output().volume(),
            .muted = player._is_muted,
            .output_muted = player.media.output().isMuted(),
            .calls = calls.all,
            .menus = int(popups.menus.size()),
            .opened = opened.urls};
}

// A running clock may append setTimeInfo calls and seconds while the case runs. Each trailing call
// is dropped with one second until play_time is 0. For example, play_time 2 with two trailing
// setTimeInfo calls becomes 0 with both removed, matching a play case.
CommandEffect without_clock_ticks(CommandEffect effect) {
    while (effect.ticking && effect.play_time > 0 && !effect.calls.isEmpty() &&
           effect.calls.last().startsWith(u"setTimeInfo(")) {
        effect.calls.removeLast();
        --effect.play_time;
    }
    return effect;
}

// QCOMPARE returns from this helper at the first mismatch, so calls are checked first to show the
// page calls when a case goes wrong.
void compare(const CommandEffect& actual, const CommandEffect& expected) {
    QCOMPARE(actual.calls, expected.calls);
    QCOMPARE(actual.idx, expected.idx);
    QCOMPARE(actual.play_time, expected.play_time);
    QCOMPARE(actual.ticking, expected.ticking);
    QCOMPARE(actual.cached_vol, expected.cached_vol);
    QCOMPARE(actual.volume, expected.volume);
    QCOMPARE(actual.muted, expected.muted);
    QCOMPARE(actual.output_muted, expected.output_muted);
    QCOMPARE(actual.menus, expected.menus);
    QCOMPARE(actual.opened, expected.opened);
}

} // namespace nuvelta::test
