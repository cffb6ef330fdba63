/*
 * Folds playback events into one PlaybackState value. reduce takes the state by value and returns
 * the changed copy, so every change of what plays passes through its single switch. Both play
 * events go through one helper that resets the stream's text, title and clock. Pause, Stop and
 * GaveUp move between the play states, and Volume and ToggleMute adjust the sound. play_state_name
 * gives the word the page is told.
 */
#include "player/playback_state.h"

namespace nuvelta {

namespace {

// Shared by both play events. The new source replaces the old one, and the previous stream's text
// and title are cleared. Replaying the very same source still yields a state unequal to the last,
// because plays grows by one.
PlaybackState started(PlaybackState state, PlaybackSource source) {
    state.source = std::move(source);
    state.play = PlayState::Playing;
    state.stream_text.clear();
    state.title.clear();
    state.elapsed = 0;
    ++state.plays;
    return state;
}

} // namespace

PlaybackState reduce(PlaybackState state, const PlaybackEvent& event) {
    using Kind = PlaybackEvent::Kind;
    switch (event.kind) {
    case Kind::PlayListStation:
        // Only a list station moves the list index; a directory result leaves it alone.
        state.list_index = event.number;
        return started(std::move(state),
                       {PlaybackSource::Kind::ListStation, event.name, event.address, {}});
    case Kind::PlayResult:
        return started(std::move(state), {PlaybackSource::Kind::DirectoryResult, event.name,
                                          event.address, event.directory_id});
    case Kind::ChooseIndex:
        state.list_index = event.number;
        return state;
    case Kind::Pause:
        // Only what was heard can be paused; a stopped player stays stopped, and a station
        // given up, never heard, halts as if stopped: nothing is there to resume.
        if (state.play == PlayState::Playing || state.play == PlayState::Paused)
            state.play = PlayState::Paused;
        else
            state.play = PlayState::Stopped;
        // Unlike Stop, Pause keeps elapsed, so the clock shows where the paused play had reached.
        state.stream_text.clear();
        state.title.clear();
        return state;
    case Kind::Stop:
        state.play = PlayState::Stopped;
        state.stream_text.clear();
        state.title.clear();
        state.elapsed = 0;
        return state;
    case Kind::Tick:
        ++state.elapsed;
        return state;
    case Kind::StreamText:
        state.stream_text = event.text;
        return state;
    case Kind::GaveUp:
        // Only a play in progress becomes Unreachable; a GaveUp after Pause or Stop changes
        // nothing.
        if (state.play == PlayState::Playing)
            state.play = PlayState::Unreachable;
        return state;
    case Kind::Title:
        state.title = event.text;
        return state;
    case Kind::Volume:
        state.volume = event.number;
        // A level above zero is heard: it ends a mute.
        if (state.muted && event.number > 0)
            state.muted = false;
        return state;
    case Kind::ToggleMute:
        state.muted = !state.muted;
        return state;
    }
    // Reached only for a kind value outside the listed cases; the state comes back unchanged.
    return state;
}

QString play_state_name(PlayState play) {
    switch (play) {
    case PlayState::Playing:
        return QStringLiteral("playing");
    case PlayState::Paused:
        return QStringLiteral("paused");
    case PlayState::Unreachable:
        return QStringLiteral("unreachable");
    case PlayState::Stopped:
        break;
    }
    return QStringLiteral("stopped");
}

} // namespace nuvelta
