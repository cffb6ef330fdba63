#include "mpris_player_adaptor.h"

#include "app/radio_player.h"
#include "desktop/mpris_service.h"

namespace mpris = nuvelta::mpris;

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service)
    , service(*service) {}

QString MprisPlayerAdaptor::playback_status() const {
    return mpris::status_text(service.state().status);
}

QVariantMap MprisPlayerAdaptor::metadata() const {
    return mpris::metadata(service.state().track);
}

double MprisPlayerAdaptor::volume() const {
    return mpris::volume_scale(service.state().volume_percent, service.state().muted);
}

void MprisPlayerAdaptor::set_volume(double value) {
    const auto percent = mpris::volume_percent(value);
    if (!percent)
        return;
    // The page's volume command, and then the level in the page, whose slider did not move.
    service.radio().set_volume_from_desktop(*percent);
}

bool MprisPlayerAdaptor::has_stations() const {
    return service.state().has_stations;
}

// The page's commands "next", "prev", "pause", "stop" and "play".
void MprisPlayerAdaptor::Next() {
    service.radio().play_next();
}

void MprisPlayerAdaptor::Previous() {
    service.radio().play_prev();
}

void MprisPlayerAdaptor::Pause() {
    // Only a play can be paused; otherwise the call has no effect.
    if (service.state().status == mpris::Status::Playing)
        service.radio().pause_radio();
}

void MprisPlayerAdaptor::PlayPause() {
    if (service.state().status == mpris::Status::Playing)
        service.radio().pause_radio();
    else
        service.radio().play_current();
}

void MprisPlayerAdaptor::Stop() {
    service.radio().stop_radio();
}

void MprisPlayerAdaptor::Play() {
    // A play while one is on has no effect.
    if (service.state().status != mpris::Status::Playing)
        service.radio().play_current();
}
