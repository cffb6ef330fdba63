#pragma once

#include "bridge/script_string.h"

#include <cstdint>
#include <functional>
#include <string>

// The page's global functions, each as the statement that calls it with its one argument.
namespace nuvelta::page {

[[nodiscard]] inline QString loadStations(QStringView markup) {
    return page_call_statement(u"loadStations", markup);
}
// The same call for a markup already written as a script literal, in UTF-8 (the station list's,
// whose markup and literal are made in one pass): the statement's text is built in UTF-8 too and
// decoded once.
[[nodiscard]] inline QString loadStations(const std::function<void(std::string&)>& append_literal) {
    std::string statement = "loadStations(";
    append_literal(statement);
    statement += ");";
    return QString::fromUtf8(statement.data(), qsizetype(statement.size()));
}
[[nodiscard]] inline QString updateVolumeUI(std::int64_t percent) {
    return page_call_statement(u"updateVolumeUI", qint64{percent});
}
[[nodiscard]] inline QString setDynamicBanner(QStringView data_uri) {
    return page_call_statement(u"setDynamicBanner", data_uri);
}
[[nodiscard]] inline QString setStationInfo(QStringView text) {
    return page_call_statement(u"setStationInfo", text);
}
[[nodiscard]] inline QString setPlayState(bool playing) {
    return page_call_statement(u"setPlayState", playing);
}
[[nodiscard]] inline QString setTimeInfo(QStringView elapsed) {
    return page_call_statement(u"setTimeInfo", elapsed);
}

// Added beside the six above, which stay as they are: a page without these loses nothing.
// The stream's true state in plain Turkish ("" when no play is going on).
[[nodiscard]] inline QString setStreamState(QStringView text) {
    return page_call_statement(u"setStreamState", text);
}
// The title on the air as the stream names it ("" when there is none).
[[nodiscard]] inline QString setNowPlaying(QStringView title) {
    return page_call_statement(u"setNowPlaying", title);
}
// What the player is doing: "playing", "paused", "stopped" or "unreachable" (the station was
// given up), after each play, pause, stop and give-up.
[[nodiscard]] inline QString setPlaybackState(QStringView state) {
    return page_call_statement(u"setPlaybackState", state);
}
// The volume in percent and whether it is muted, for the page's slider and mute button, after
// a change that did not come from the page itself.
[[nodiscard]] inline QString setVolumeState(std::int64_t percent, bool muted) {
    return QStringLiteral("setVolumeState(%1, %2);")
        .arg(qint64{percent})
        .arg(muted ? QStringLiteral("true") : QStringLiteral("false"));
}

// The sleep timer's own seconds still to run, 0 while it is off: at arming, each second of the
// countdown, at a cancel and at the end, and at each page load.
[[nodiscard]] inline QString setSleepTimer(std::int64_t seconds_left) {
    return page_call_statement(u"setSleepTimer", qint64{seconds_left});
}

// What plays, for a page loaded anew while a play went on without one (the window hidden): JSON
// text, see playback_view_json.
[[nodiscard]] inline QString restorePlayback(QStringView json) {
    return page_call_statement(u"restorePlayback", json);
}

// The view that was open and the directory search its results answer, for a page made anew
// while the window was hidden: JSON text, see page_view_json. After restorePlayback and the
// directory's results.
[[nodiscard]] inline QString restoreView(QStringView json) {
    return page_call_statement(u"restoreView", json);
}

// The directory view's state and results, as JSON text (see directory_view_json).
[[nodiscard]] inline QString setDirectoryResults(QStringView json) {
    return page_call_statement(u"setDirectoryResults", json);
}

// The recently heard titles, the whole list as JSON text (see history_view_json).
[[nodiscard]] inline QString setHistory(QStringView json) {
    return page_call_statement(u"setHistory", json);
}

// The settings panel's switches as JSON text: {"keep_playing": bool, "notify_titles": bool}, at
// each page load and after each change.
[[nodiscard]] inline QString setSettings(QStringView json) {
    return page_call_statement(u"setSettings", json);
}
// Whether the line above the list says that these are example stations, at each page load and
// when it changes.
[[nodiscard]] inline QString setListHint(bool show) {
    return page_call_statement(u"setListHint", show);
}

// The recorder's state as JSON text: {"available", "on", "seconds", "file", "stopped"}, at each
// page load, at a start, a stop and a cut, and each second of a recording.
[[nodiscard]] inline QString setRecording(QStringView json) {
    return page_call_statement(u"setRecording", json);
}

// The time-shift as JSON text: {"available", "behind" (seconds behind the live point), "back"
// (seconds one can still step back), "oldest" (a pause outlasted the buffer)}, at each page load,
// at every change, and each second while paused or behind.
[[nodiscard]] inline QString setTimeShift(QStringView json) {
    return page_call_statement(u"setTimeShift", json);
}

} // namespace nuvelta::page
