/*
 * Keeps the directory's search results for the page. Each search goes to a client that is made on
 * first use. Each answer either replaces the shown list or, when it is a later page of the same
 * search, is appended to it. The view's JSON goes out on view_changed at the start of a fresh
 * search, on each answer, and when the directory cannot be reached. more() reuses the last
 * answered query with the next offset.
 */
#include "directory/directory_search.h"

#include "directory/directory_client.h"

DirectorySearch::DirectorySearch(DirectoryEndpoints endpoints, QObject* parent)
    : QObject(parent)
    , endpoints(std::move(endpoints)) {}

DirectorySearch::~DirectorySearch() = default;

void DirectorySearch::search(const nuvelta::DirectoryQuery& query) {
    if (!client) {
        // The client and its two connections are made once, at the first search; every later
        // search reuses them.
        client = std::make_unique<DirectoryClient>(endpoints);
        connect(client.get(), &DirectoryClient::answered, this, &DirectorySearch::on_answer);
        connect(client.get(), &DirectoryClient::unreachable, this, [this] {
            emit view_changed(nuvelta::directory_view_json(nuvelta::DirectoryState::Unreachable));
        });
    }
    // Only a first page shows the loading state; a further page leaves the shown results in place
    // while it loads.
    if (query.offset == 0)
        emit view_changed(nuvelta::directory_view_json(nuvelta::DirectoryState::Loading));
    client->search(query);
}

void DirectorySearch::more() {
    // There is nothing to page from before the first answer, and no second request is made while
    // one is under way, so the same offset is never asked for twice at once.
    if (!client || client->searching() || !answered || !has_more)
        return;
    nuvelta::DirectoryQuery next = *answered;
    // With a page size of N, an answer at offset 0 leads to offset N next, then 2N.
    next.offset += nuvelta::DIRECTORY_PAGE_SIZE;
    search(next);
}

const nuvelta::DirectoryStation* DirectorySearch::result(std::int64_t position) const {
    // A negative or past-the-end position gives null, so a position the list no longer has is
    // ignored.
    if (position < 0 || std::uint64_t(position) >= shown.size())
        return nullptr;
    return &shown[std::size_t(position)];
}

std::optional<QString> DirectorySearch::results_view_json() const {
    if (!answered)
        return std::nullopt;
    return nuvelta::directory_view_json(nuvelta::DirectoryState::Results, shown, 0, has_more);
}

std::optional<nuvelta::DirectoryQuery> DirectorySearch::answered_query() const {
    if (!answered)
        return std::nullopt;
    nuvelta::DirectoryQuery first = *answered;
    // The offset is reset so that repeating this query starts from the first page.
    first.offset = 0;
    return first;
}

void DirectorySearch::report_play(const nuvelta::DirectoryStation& station) {
    if (client)
        client->report_play(station.stationuuid);
}

void DirectorySearch::on_answer(const nuvelta::DirectoryQuery& query,
                                const nuvelta::DirectoryAnswer& answer) {
    // An answer extends the list only when it is a later page with the same name and country
    // choice as the answer before. Any other answer, a first page among them, replaces the list.
    const bool further_page = query.offset > 0 && answered && query.name == answered->name &&
                              query.all_countries == answered->all_countries;
    if (!further_page)
        shown.clear();
    // This is the index of the first result of this answer, so the page can add just those; it is
    // 0 after a clear.
    const std::size_t first_new = shown.size();
    shown.insert(shown.end(), answer.stations.begin(), answer.stations.end());
    answered = query;
    // A full page means another may follow. With a page size of N, an answer of N entries sets
    // has_more, and one of N-1 ends paging.
    has_more = answer.entries >= std::size_t(nuvelta::DIRECTORY_PAGE_SIZE);
    emit view_changed(
        nuvelta::directory_view_json(nuvelta::DirectoryState::Results, shown, first_new, has_more));
}
