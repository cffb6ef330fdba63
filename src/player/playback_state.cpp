#include "player/playback_state.h"

namespace nuvelta {

namespace {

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
        // Only a play can be paused; a stopped player stays stopped.
        if (state.play != PlayState::Stopped)
            state.play = PlayState::Paused;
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
    return state;
}

} // namespace nuvelta
