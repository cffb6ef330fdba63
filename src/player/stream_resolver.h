#pragma once

#include "player/stream_failure.h"
#include "player/stream_rules.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include <memory>

// Turns a station's address into the stream addresses to hand to the media player, in the order
// in which to try them. An address is taken as it stands unless its path names a playlist; only
// then, or when the player could not play it, is it fetched and looked at.
class StreamResolver : public QObject {
    Q_OBJECT

public:
    struct Limits {
        qint64 max_bytes = 256 * 1024; // of one playlist; more is cut off
        int timeout_ms = 8000;         // for one download
        int max_depth = 3;             // playlists within playlists
    };

    enum class Mode {
        Address, // as it stands, unless its path names a playlist
        Probe,   // the player could not play it: fetch it and see what it is
    };

    explicit StreamResolver(QObject* parent = nullptr);
    StreamResolver(Limits limits, QObject* parent);
    ~StreamResolver() override;

    // Starts resolving `address`, abandoning a resolve in progress, with at most `max_downloads`
    // downloads, each redirect counted as one (none at all below 1: an address that would need
    // one fails as timed out).
    // Answers with exactly one of the two signals, never from inside this call.
    void resolve(const QUrl& address, Mode mode = Mode::Address,
                 int max_downloads = nuvelta::DOWNLOADS_PER_RESOLVE);
    // The requests the latest resolve has made so far: its downloads and their redirects.
    [[nodiscard]] int downloads() const { return started; }
    // Abandons a resolve in progress: no signal follows.
    void cancel();

signals:
    // The streams to try, in order, each an absolute http or https address: for an address that
    // names no playlist, the address itself.
    void resolved(const QList<QUrl>& streams);
    // No stream could be had from the address.
    void failed(nuvelta::StreamFailure reason);

private:
    struct Walk;
    void fetch(const QUrl& address, int depth);
    void on_fetched(const QUrl& address, const QUrl& base, int depth, const QByteArray& body,
                    const QByteArray& content_type, bool complete);
    void on_fetch_failed(int depth, nuvelta::StreamFailure reason);
    void advance();
    void finish_failed(nuvelta::StreamFailure reason);
    void abandon();

    Limits limits;
    quint64 generation = 0;
    int started = 0;
    QNetworkAccessManager network;
    std::unique_ptr<Walk> walk;
};
