#include "app/radio_player.h"

// The window's playback operations: each is the playback core's, which owns what plays and
// tells the page.

void RadioPlayer::play_radio() {
    core.play_chosen();
}

void RadioPlayer::play_current() {
    core.play_current();
}

void RadioPlayer::play_next() {
    core.play_next();
}

void RadioPlayer::play_prev() {
    core.play_prev();
}

void RadioPlayer::play_station(std::int64_t index) {
    core.play_station(index);
}

void RadioPlayer::pause_radio() {
    core.pause();
}

void RadioPlayer::stop_radio() {
    core.stop();
}

void RadioPlayer::update_time() {
    core.tick();
}
