#include "app/radio_player.h"
#include "bridge/page_functions.h"
#include "companion/companion.h"
#include "companion/list_hint.h"
#include "stations/station_markup.h"
#include "stations/stations_file.h"

nuvelta::StationList RadioPlayer::load_stations() {
    auto loaded = nuvelta::read_stations_file(QString::fromLatin1(nuvelta::STATIONS_FILE));
    keep_original_file = loaded.state == nuvelta::StationsFileState::Unusable ||
                         loaded.state == nuvelta::StationsFileState::Inexact;
    companion->list_hint->list_loaded(loaded.state);
    return std::move(loaded.stations);
}

void RadioPlayer::save_stations() {
    // Every save follows an edit of the user's; the list is theirs even while it cannot be written.
    companion->list_hint->list_made_own();
    const QString path = QString::fromLatin1(nuvelta::STATIONS_FILE);
    // What the user wrote is never lost: a file that was unusable, or that a save would not
    // write back as it stands, is copied aside before the first save replaces it, and is not
    // replaced while no copy could be made.
    if (keep_original_file) {
        if (!nuvelta::back_up_file(path))
            return;
        keep_original_file = false;
    }
    (void)nuvelta::write_stations_file(path, stations);
}

void RadioPlayer::refresh_html_list() {
    call_page(nuvelta::page::loadStations(
        [this](std::string& out) { nuvelta::append_station_list_literal(out, stations); }));
    emit station_list_changed();
}
