/*
 * Runs directory searches and play reports over one QNetworkAccessManager. search records the
 * pending query and either tries the known servers or, when none are fixed, looks them up: an SRV
 * query first, otherwise every address of a round-robin name resolved back to a host name.
 * found_servers deduplicates and shuffles that list, and try_next_server walks it from the last
 * answering server, at most once per server, until an answer parses or give_up reports the query
 * unreachable. search_reply, pending, attempts and answering_server are the shared state that
 * stale replies and repeated searches are checked against. send puts every request under a user
 * agent, a redirect policy, a whole-request time-out and a size bound.
 */
#include "directory_client.h"

#include <QDnsLookup>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

constexpr const char* SERVICE_NAME = "_api._tcp.radio-browser.info";
constexpr const char* ROUND_ROBIN_NAME = "all.api.radio-browser.info";

std::optional<QUrl> https_origin(const QString& host, quint16 port = 443) {
    QString name = host;
    if (name.endsWith(u'.'))
        name.chop(1);
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(name, QUrl::StrictMode);
    if (port != 443 && port != 0)
        url.setPort(port);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

DirectoryClient::DirectoryClient(DirectoryEndpoints endpoints, QObject* parent)
    : QObject(parent)
    , endpoints(std::move(endpoints)) {
    // Only https origins are kept. If a fixed list holds none, `servers` stays empty while
    // endpoints.servers does not, and search gives up without asking DNS.
    for (const QUrl& server : this->endpoints.servers) {
        if (server.scheme() == u"https")
            servers.append(server);
    }
}

DirectoryClient::~DirectoryClient() = default;

void DirectoryClient::search(const nuvelta::DirectoryQuery& query) {
    if (search_reply) {
        // search_reply is cleared before abort, so the finished handler, which compares against
        // it, ignores the aborted reply.
        QNetworkReply* const superseded = search_reply;
        search_reply = nullptr;
        superseded->abort();
    }
    pending = query;
    attempts = 0;
    if (!servers.isEmpty()) {
        try_next_server();
    } else if (!endpoints.servers.isEmpty()) {
        give_up();
    } else if (!finding) {
        find_servers();
    }
}

void DirectoryClient::find_servers() {
    finding = true;
    auto* service = new QDnsLookup(QDnsLookup::SRV, QString::fromLatin1(SERVICE_NAME), this);
    connect(service, &QDnsLookup::finished, this, [this, service] {
        // Deleted later because this runs inside the lookup's own signal.
        service->deleteLater();
        QList<QUrl> found;
        if (service->error() == QDnsLookup::NoError) {
            for (const QDnsServiceRecord& record : service->serviceRecords()) {
                if (const auto origin = https_origin(record.target(), record.port()))
                    found.append(*origin);
            }
        }
        if (!found.isEmpty()) {
            found_servers(std::move(found));
            return;
        }
        // The directory's other way: every address of one name, each looked up back to the
        // name its certificate is made out to.
        QHostInfo::lookupHost(
            QString::fromLatin1(ROUND_ROBIN_NAME), this, [this](const QHostInfo& info) {
                const QList<QHostAddress> addresses = info.addresses();
                if (addresses.isEmpty()) {
                    found_servers({});
                    return;
                }
                // Shared so that the last reverse lookup to finish, in whatever order, reports
                // once: with 3 addresses, the third completion calls found_servers.
                auto names = std::make_shared<QList<QUrl>>();
                auto left = std::make_shared<qsizetype>(addresses.size());
                for (const QHostAddress& address : addresses) {
                    QHostInfo::lookupHost(address.toString(), this,
                                          [this, names, left, address](const QHostInfo& back) {
                                              const QString name = back.hostName();
                                              if (back.error() == QHostInfo::NoError &&
                                                  QHostAddress(name) != address) {
                                                  if (const auto origin = https_origin(name))
                                                      names->append(*origin);
                                              }
                                              if (--*left == 0)
                                                  found_servers(*names);
                                          });
                }
            });
    });
    service->lookup();
}

void DirectoryClient::found_servers(QList<QUrl> found) {
    finding = false;
    // Sorting then unique removes hosts found more than once; the shuffle leaves them in random
    // order, and the index restarts at 0.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::shuffle(found.begin(), found.end(), *QRandomGenerator::global());
    servers = std::move(found);
    answering_server = 0;
    // With no search waiting, the list is only kept for the next one.
    if (!pending)
        return;
    if (servers.isEmpty())
        give_up();
    else
        try_next_server();
}

void DirectoryClient::try_next_server() {
    if (!pending)
        return;
    if (attempts >= servers.size()) {
        give_up();
        return;
    }
    // Starts at the last answering server and wraps around: with 3 servers and answering_server 2,
    // the order is 2, 0, 1.
    const qsizetype at = (answering_server + attempts) % servers.size();
    ++attempts;
    search_reply = send(nuvelta::search_url(servers[at], *pending),
                        qint64(nuvelta::DIRECTORY_ANSWER_MAX_BYTES));
    QNetworkReply* const reply = search_reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, at] {
        reply->deleteLater();
        // A reply superseded by a newer search is dropped here.
        if (reply != search_reply)
            return;
        search_reply = nullptr;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status == 200) {
            const QByteArray body = reply->readAll();
            if (auto answer = nuvelta::read_directory_answer(
                    std::string_view(body.constData(), std::size_t(body.size())))) {
                // Remembered so that the next search and report_play start at this server.
                answering_server = at;
                // `pending` is cleared before the emit, so searching() is false in a slot, and a
                // slot may start a new search.
                const nuvelta::DirectoryQuery query = *pending;
                pending.reset();
                emit answered(query, *answer);
                return;
            }
        }
        // Out of the reply's own signal, so the next request starts on a settled manager.
        QMetaObject::invokeMethod(this, &DirectoryClient::try_next_server, Qt::QueuedConnection);
    });
}

void DirectoryClient::give_up() {
    if (!pending)
        return;
    // Servers found by DNS may all have moved: the next search looks them up again.
    if (endpoints.servers.isEmpty())
        servers.clear();
    const nuvelta::DirectoryQuery query = *pending;
    pending.reset();
    emit unreachable(query);
}

void DirectoryClient::report_play(const std::string& stationuuid) {
    if (servers.isEmpty())
        return;
    // The modulo keeps the index inside a list that may have shrunk.
    const auto url = nuvelta::click_url(servers[answering_server % servers.size()], stationuuid);
    if (!url)
        return;
    QNetworkReply* const reply = send(*url, 64 * 1024);
    // Reading and discarding keeps the body from piling up; both connections live on the reply,
    // which deletes itself when finished.
    connect(reply, &QNetworkReply::readyRead, reply, [reply] { (void)reply->readAll(); });
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

QNetworkReply* DirectoryClient::send(const QUrl& url, qint64 max_bytes) {
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", nuvelta::directory_user_agent());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(endpoints.timeout_ms);
    QNetworkReply* const reply = network.get(request);
    // The transfer time-out restarts with every byte; this one bounds the whole request.
    QTimer::singleShot(endpoints.timeout_ms, reply, [reply] { reply->abort(); });
    // Aborts on an announced Content-Length over the cap, or on buffered bytes over it; it is
    // checked at the headers and at each chunk. A missing header reads as 0.
    const auto bound = [reply, max_bytes] {
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > max_bytes || reply->bytesAvailable() > max_bytes)
            reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, bound);
    connect(reply, &QNetworkReply::readyRead, reply, bound);
    return reply;
}
