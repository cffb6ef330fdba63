#include "player/media_stack.h"

#include "player/media_sources.h"

QMediaPlayer& MediaStack::player() {
    make();
    return *player_;
}

QAudioOutput& MediaStack::output() {
    make();
    return *output_;
}

void MediaStack::make() {
    if (player_)
        return;
    // The registry is amended before the first player can open anything or list a device.
    nuvelta::admit_only_network_sources();
    nuvelta::list_only_audio_devices();
    output_.emplace();
    player_.emplace();
    player_->setAudioOutput(&*output_);
    output_->setVolume(INITIAL_VOLUME);
    emit made(*player_);
}

float MediaStack::volume() const {
    return output_ ? output_->volume() : INITIAL_VOLUME;
}
