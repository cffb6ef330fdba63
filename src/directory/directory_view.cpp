/*
 * Serves the page's directory requests. Searching and paging go straight to DirectorySearch.
 * Playing or adding a result first looks it up by its position in the shown list, and does nothing
 * when that position names none.
 */
#include "app/radio_player.h"
#include "bridge/page_functions.h"
#include "directory/directory_search.h"

#include <QUrl>

void RadioPlayer::search_directory(const nuvelta::DirectoryQuery& query) {
    directory->search(query);
}

void RadioPlayer::more_directory_results() {
    directory->more();
}

void RadioPlayer::play_directory_result(std::int64_t position) {
    const nuvelta::DirectoryStation* station = directory->result(position);
    if (!station)
        return;
    // The core tells the directory of the play once it has started.
    playback().play_result(QString::fromStdString(station->name),
                           QUrl(QString::fromStdString(station->address)), station->stationuuid);
}

void RadioPlayer::add_directory_result(std::int64_t position) {
    const nuvelta::DirectoryStation* station = directory->result(position);
    if (!station)
        return;
    // A station already in the list is not added twice; the page is told so instead.
    if (nuvelta::is_listed(stations, *station)) {
        call_page(nuvelta::page::setDirectoryResults(
            nuvelta::directory_view_json(nuvelta::DirectoryState::AlreadyListed)));
        return;
    }
    // The list is saved and the station list redrawn before the page's directory view reports the
    // addition.
    stations.push_back(nuvelta::station_record(*station));
    save_stations();
    refresh_html_list();
    call_page(nuvelta::page::setDirectoryResults(
        nuvelta::directory_view_json(nuvelta::DirectoryState::Added)));
}
