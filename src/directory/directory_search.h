#pragma once

#include "directory/directory_answer.h"
#include "directory/directory_endpoints.h"
#include "directory/directory_query.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class DirectoryClient;

// The Keşfet view's side in the program: the searches it asks for, the results they gave, in
// the order the page shows them, and what the view is to show. The client, and with it any
// request, is made only at the first search.
class DirectorySearch : public QObject {
    Q_OBJECT

public:
    explicit DirectorySearch(DirectoryEndpoints endpoints, QObject* parent = nullptr);
    ~DirectorySearch() override;

    void search(const nuvelta::DirectoryQuery& query);
    // The next page of the last search, when it had one and none is under way.
    void more();
    // The result at `position` of the list the page shows, or none.
    [[nodiscard]] const nuvelta::DirectoryStation* result(std::int64_t position) const;
    [[nodiscard]] const std::vector<nuvelta::DirectoryStation>& results() const { return shown; }
    // The results of the last search answered, all of them, as view_changed gave them; none
    // before the first answer. For a page made anew.
    [[nodiscard]] std::optional<QString> results_view_json() const;
    // The search that the results answer, first page; none before the first answer.
    [[nodiscard]] std::optional<nuvelta::DirectoryQuery> answered_query() const;
    // Tells the directory that one of its stations is being listened to.
    void report_play(const nuvelta::DirectoryStation& station);

signals:
    // What the view is to show, as the JSON text the page reads.
    void view_changed(const QString& json);

private:
    void on_answer(const nuvelta::DirectoryQuery& query, const nuvelta::DirectoryAnswer& answer);

    const DirectoryEndpoints endpoints;
    std::unique_ptr<DirectoryClient> client;
    std::vector<nuvelta::DirectoryStation> shown;
    std::optional<nuvelta::DirectoryQuery> answered; // the search that `shown` answers
    bool has_more = false;
};
