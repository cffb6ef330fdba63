/*
 * Answers each resolve one event-loop turn later. An address resolves to itself alone, and a probe
 * fails with Other. A later resolve or cancel silences any answer still queued.
 */
#include "playback/stream_resolver.h"

#include <QTimer>

// Pass-through until playlists are read: every address is its own one stream.
StreamResolver::StreamResolver(QObject* parent)
    : StreamResolver(Limits{}, parent) {}

StreamResolver::StreamResolver(Limits limits, QObject* parent)
    : QObject(parent)
    , limits(limits) {}

StreamResolver::~StreamResolver() = default;

void StreamResolver::resolve(const QUrl& address, Mode mode) {
    // Each call takes a new number. The queued answer is dropped if resolve or cancel has moved
    // the number on since.
    const quint64 current = ++generation;
    QTimer::singleShot(0, this, [this, current, address, mode] {
        if (current != generation)
            return;
        if (mode == Mode::Probe)
            emit failed(nuvelta::StreamFailure::Other);
        else
            emit resolved({address});
    });
}

void StreamResolver::cancel() {
    ++generation;
}
