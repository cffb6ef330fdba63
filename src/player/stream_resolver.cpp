#include "player/stream_resolver.h"

#include "player/playlist.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

using nuvelta::StreamFailure;

constexpr int MAX_REDIRECTS = 5;
// Enough of any reply to tell a playlist from something else: every format is known by its
// first bytes, so an endless stream of audio is never read further than this.
constexpr qint64 SNIFF_BYTES = 4096;

} // namespace

struct StreamResolver::Walk {
    struct Frame {
        QList<QUrl> entries;
        qsizetype next = 0;
        int depth = 1;
    };
    // The one download under way.
    struct Download {
        QUrl address;
        int depth = 1;
        QNetworkReply* reply = nullptr;
        QByteArray body;
        QByteArray content_type;
        qint64 cap = 0;
        QTimer deadline;
    };

    Mode mode = Mode::Address;
    std::vector<Frame> frames;
    QList<QUrl> streams;
    std::optional<StreamFailure> nested_failure;
    int fetches = 0;
    // A playlist of playlists of playlists can fan out without end, and each download may be
    // redirected: at most this many requests, redirects included.
    int max_fetches = nuvelta::DOWNLOADS_PER_RESOLVE;
    std::unique_ptr<Download> download;
};

StreamResolver::StreamResolver(QObject* parent)
    : StreamResolver(Limits{}, parent) {}

StreamResolver::StreamResolver(Limits limits, QObject* parent)
    : QObject(parent)
    , limits(limits) {}

StreamResolver::~StreamResolver() {
    abandon();
}

void StreamResolver::resolve(const QUrl& address, Mode mode, int max_downloads) {
    abandon();
    started = 0;
    const quint64 current = generation;
    const auto later = [this, current](auto answer) {
        QTimer::singleShot(0, this, [this, current, answer] {
            if (current == generation)
                answer();
        });
    };
    if (!nuvelta::is_stream_address(address)) {
        later([this] { emit failed(StreamFailure::Unplayable); });
        return;
    }
    if (mode == Mode::Address && !nuvelta::names_playlist(address)) {
        later([this, address] { emit resolved({address}); });
        return;
    }
    if (max_downloads < 1) {
        later([this] { emit failed(StreamFailure::TimedOut); });
        return;
    }
    walk = std::make_unique<Walk>();
    walk->mode = mode;
    walk->max_fetches = max_downloads;
    fetch(address, 1);
}

void StreamResolver::cancel() {
    abandon();
}

void StreamResolver::abandon() {
    ++generation;
    if (walk && walk->download) {
        QNetworkReply* reply = walk->download->reply;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    walk.reset();
}

void StreamResolver::fetch(const QUrl& address, int depth) {
    ++walk->fetches;
    ++started;
    QNetworkRequest request(address);
    request.setRawHeader("User-Agent", "Nuvelta/" NUVELTA_VERSION);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // Each redirect is a request of its own: no more of them than the budget has left.
    request.setMaximumRedirectsAllowed(
        std::clamp(walk->max_fetches - walk->fetches, 0, MAX_REDIRECTS));
    request.setTransferTimeout(limits.timeout_ms);

    walk->download = std::make_unique<Walk::Download>();
    Walk::Download& download = *walk->download;
    download.address = address;
    download.depth = depth;
    download.cap =
        std::max<qint64>(0, std::min<qint64>(limits.max_bytes, nuvelta::MAX_PLAYLIST_BYTES));
    download.reply = network.get(request);
    QNetworkReply* reply = download.reply;

    // Stops the download and takes what it brought; the reply says nothing more after this.
    const auto conclude = [this, reply](std::optional<StreamFailure> failure, bool complete) {
        reply->disconnect(this);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
        const std::unique_ptr<Walk::Download> done = std::move(walk->download);
        // Redirects may have moved the playlist: its entries are relative to where it is.
        const QUrl base = reply->url();
        if (!failure && !nuvelta::is_stream_address(base))
            failure = StreamFailure::Unplayable;
        if (failure)
            on_fetch_failed(done->depth, *failure);
        else
            on_fetched(done->address, base, done->depth, done->body, done->content_type, complete);
    };

    // By the time a redirect is reported, its request is on its way: it counts as a download.
    connect(reply, &QNetworkReply::redirected, this, [this] {
        ++walk->fetches;
        ++started;
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, conclude] {
        // An error status says all there is to say, whatever page comes with it.
        if (const auto failure = nuvelta::failure_of_status(
                reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())) {
            conclude(*failure, false);
            return;
        }
        Walk::Download& current = *walk->download;
        current.content_type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        if (nuvelta::is_audio_type(current.content_type))
            current.cap = std::min(current.cap, SNIFF_BYTES);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, conclude] {
        Walk::Download& current = *walk->download;
        const qint64 before = current.body.size();
        current.body += reply->read(current.cap - before);
        if (current.body.size() >= current.cap) {
            conclude(std::nullopt, false);
            return;
        }
        // Once the first bytes are in, a reply that is no playlist to read is done with.
        if (before < SNIFF_BYTES && current.body.size() >= SNIFF_BYTES) {
            const auto kind = nuvelta::playlist_kind(current.body, current.content_type,
                                                     nuvelta::Reading::NotAudio);
            if (kind == nuvelta::PlaylistKind::None || kind == nuvelta::PlaylistKind::Hls)
                conclude(std::nullopt, false);
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, conclude] {
        Walk::Download& current = *walk->download;
        current.body += reply->read(std::max<qint64>(0, current.cap - current.body.size()));
        const QNetworkReply::NetworkError error = reply->error();
        if (const auto failure = nuvelta::failure_of_status(
                reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()))
            conclude(*failure, false);
        else if (error != QNetworkReply::NoError)
            conclude(nuvelta::failure_of(error), false);
        else
            conclude(std::nullopt, true);
    });
    connect(&download.deadline, &QTimer::timeout, this,
            [conclude] { conclude(StreamFailure::TimedOut, false); });
    download.deadline.setSingleShot(true);
    download.deadline.start(limits.timeout_ms);
}

void StreamResolver::on_fetched(const QUrl& address, const QUrl& base, int depth,
                                const QByteArray& body, const QByteArray& content_type,
                                bool complete) {
    using nuvelta::PlaylistKind;
    // Fetched only because its path names a playlist or the player could not play it: a list
    // of bare addresses is one, whatever type it came under.
    const PlaylistKind kind =
        nuvelta::playlist_kind(body, content_type, nuvelta::Reading::NotAudio);
    if (kind == PlaylistKind::None && depth == 1 && walk->mode == Mode::Probe) {
        finish_failed(StreamFailure::Unplayable);
        return;
    }
    // HLS the player reads itself; anything else that is no playlist may be the stream.
    if (kind == PlaylistKind::None || kind == PlaylistKind::Hls)
        walk->streams.append(address);
    else
        walk->frames.push_back({nuvelta::playlist_entries(body, kind, base, complete), 0, depth});
    advance();
}

void StreamResolver::on_fetch_failed(int depth, StreamFailure reason) {
    if (depth == 1) {
        finish_failed(reason);
        return;
    }
    // A nested playlist that fails is passed over, as a dead entry is by the player.
    if (!walk->nested_failure)
        walk->nested_failure = reason;
    advance();
}

void StreamResolver::advance() {
    while (!walk->frames.empty()) {
        Walk::Frame& frame = walk->frames.back();
        if (frame.next >= frame.entries.size()) {
            walk->frames.pop_back();
            continue;
        }
        const QUrl entry = frame.entries[frame.next++];
        if (!nuvelta::names_playlist(entry)) {
            walk->streams.append(entry);
            continue;
        }
        if (frame.depth < limits.max_depth && walk->fetches < walk->max_fetches) {
            fetch(entry, frame.depth + 1);
            return;
        }
    }
    QList<QUrl> streams;
    QSet<QUrl> seen;
    for (const QUrl& stream : std::as_const(walk->streams)) {
        if (!seen.contains(stream)) {
            seen.insert(stream);
            streams.append(stream);
        }
    }
    if (streams.isEmpty()) {
        // Every entry was dead or out of reach: the first nested failure says the most.
        finish_failed(walk->nested_failure.value_or(StreamFailure::Unplayable));
        return;
    }
    walk.reset();
    emit resolved(streams);
}

void StreamResolver::finish_failed(StreamFailure reason) {
    walk.reset();
    emit failed(reason);
}
