#include "app/radio_player.h"
#include "bridge/page_functions.h"

void RadioPlayer::set_volume(std::int64_t percent) {
    core.set_volume(percent);
}

void RadioPlayer::toggle_mute() {
    core.toggle_mute();
}

void RadioPlayer::show_volume() {
    core.show_volume();
}

void RadioPlayer::set_volume_from_desktop(std::int64_t percent) {
    core.set_volume(percent);
    // The page's slider did not move by itself; its mute button follows the core too, since a
    // level above zero ends a mute.
    core.show_volume();
    call_page(nuvelta::page::setVolumeState(core.state().volume, core.state().muted));
}
