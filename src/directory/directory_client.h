#pragma once

#include "directory/directory_answer.h"
#include "directory/directory_endpoints.h"
#include "directory/directory_query.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>
#include <string>

class QNetworkReply;

// Asks the community station directory. Made when the user first opens the directory view, so
// nothing is asked before. Servers are the fixed ones or, without those, found by DNS once;
// a search that fails at one server goes on to the next, and the one that answered is asked
// first next time.
class DirectoryClient : public QObject {
    Q_OBJECT

public:
    explicit DirectoryClient(DirectoryEndpoints endpoints, QObject* parent = nullptr);
    ~DirectoryClient() override;

    // A new search replaces one under way, whose answer is then never reported.
    void search(const nuvelta::DirectoryQuery& query);
    [[nodiscard]] bool searching() const { return pending.has_value(); }
    // Tells the directory a station was started, as it asks; fire-and-forget.
    void report_play(const std::string& stationuuid);

signals:
    void answered(const nuvelta::DirectoryQuery& query, const nuvelta::DirectoryAnswer& answer);
    void unreachable(const nuvelta::DirectoryQuery& query);

private:
    void find_servers();
    void found_servers(QList<QUrl> found);
    void try_next_server();
    void on_search_finished(QNetworkReply* reply);
    void give_up();
    [[nodiscard]] QNetworkReply* send(const QUrl& url, qint64 max_bytes);

    const DirectoryEndpoints endpoints;
    QNetworkAccessManager network;
    QList<QUrl> servers;
    qsizetype answering_server = 0; // the one that answered last
    qsizetype attempts = 0;         // servers asked for the pending search
    std::optional<nuvelta::DirectoryQuery> pending;
    QPointer<QNetworkReply> search_reply;
    bool finding = false; // the servers are being looked up
};
