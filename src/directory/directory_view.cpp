#include "app/radio_player.h"
#include "bridge/page_functions.h"
#include "directory/directory_client.h"

#include <QUrl>

namespace {

bool is_position(const std::vector<nuvelta::DirectoryStation>& results, std::int64_t position) {
    return position >= 0 && std::uint64_t(position) < results.size();
}

} // namespace

void RadioPlayer::search_directory(const nuvelta::DirectoryQuery& query) {
    if (!directory) {
        directory = std::make_unique<DirectoryClient>(directory_endpoints);
        connect(directory.get(), &DirectoryClient::answered, this,
                &RadioPlayer::show_directory_answer);
        connect(directory.get(), &DirectoryClient::unreachable, this, [this] {
            call_page(nuvelta::page::setDirectoryResults(
                nuvelta::directory_view_json(nuvelta::DirectoryState::Unreachable)));
        });
    }
    if (query.offset == 0)
        call_page(nuvelta::page::setDirectoryResults(
            nuvelta::directory_view_json(nuvelta::DirectoryState::Loading)));
    directory->search(query);
}

void RadioPlayer::more_directory_results() {
    if (!directory || directory->searching() || !directory_query || !directory_has_more)
        return;
    nuvelta::DirectoryQuery next = *directory_query;
    next.offset += nuvelta::DIRECTORY_PAGE_SIZE;
    search_directory(next);
}

void RadioPlayer::show_directory_answer(const nuvelta::DirectoryQuery& query,
                                        const nuvelta::DirectoryAnswer& answer) {
    const bool further_page = query.offset > 0 && directory_query &&
                              query.name == directory_query->name &&
                              query.all_countries == directory_query->all_countries;
    if (!further_page)
        directory_results.clear();
    const std::size_t first_new = directory_results.size();
    directory_results.insert(directory_results.end(), answer.stations.begin(),
                             answer.stations.end());
    directory_query = query;
    directory_has_more = answer.entries >= std::size_t(nuvelta::DIRECTORY_PAGE_SIZE);
    call_page(nuvelta::page::setDirectoryResults(nuvelta::directory_view_json(
        nuvelta::DirectoryState::Results, directory_results, first_new, directory_has_more)));
}

void RadioPlayer::play_directory_result(std::int64_t position) {
    if (!is_position(directory_results, position))
        return;
    const nuvelta::DirectoryStation& station = directory_results[std::size_t(position)];
    start_stream(QUrl(QString::fromStdString(station.address)),
                 QString::fromStdString(station.name));
    directory->report_play(station.stationuuid);
}

void RadioPlayer::add_directory_result(std::int64_t position) {
    if (!is_position(directory_results, position))
        return;
    const nuvelta::DirectoryStation& station = directory_results[std::size_t(position)];
    if (nuvelta::is_listed(stations, station)) {
        call_page(nuvelta::page::setDirectoryResults(
            nuvelta::directory_view_json(nuvelta::DirectoryState::AlreadyListed)));
        return;
    }
    stations.push_back(nuvelta::station_record(station));
    save_stations();
    refresh_html_list();
    call_page(nuvelta::page::setDirectoryResults(
        nuvelta::directory_view_json(nuvelta::DirectoryState::Added)));
}
