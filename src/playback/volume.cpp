#include "app/radio_player.h"
#include "bridge/page_functions.h"
#include "playback/playback_rules.h"

void RadioPlayer::set_volume(std::int64_t percent) {
    _cached_vol = percent;
    // The output clamps to 0..1 itself.
    media.output().setVolume(float(double(percent) / 100.0));
    if (_is_muted && percent > 0) {
        _is_muted = false;
        media.output().setMuted(false);
    }
    emit volume_changed();
}

void RadioPlayer::toggle_mute() {
    _is_muted = !_is_muted;
    media.output().setMuted(_is_muted);
    call_page(nuvelta::page::updateVolumeUI(_is_muted ? 0 : _cached_vol));
    emit volume_changed();
}

void RadioPlayer::show_volume() {
    call_page(nuvelta::page::updateVolumeUI(nuvelta::volume_readout(media.volume())));
}
