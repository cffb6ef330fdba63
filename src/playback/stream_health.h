#pragma once

#include "playback/stream_failure.h"
#include "playback/stream_rules.h"

#include <QMediaPlayer>
#include <QObject>
#include <QUrl>

// The failure that the media player's own report stands for, where nothing better is known:
// its error code and the back end's text, which names the network's complaint.
[[nodiscard]] nuvelta::StreamFailure failure_of_player(QMediaPlayer::Error error,
                                                       const QString& text);

// Watches the media player and reports, once each per source, that sound flows, that the
// stream ended, or that it failed. Every report names the source it is about, so that a late
// one about a stream already left behind can be told apart.
class StreamHealth : public QObject {
    Q_OBJECT

public:
    explicit StreamHealth(QMediaPlayer& player, QObject* parent = nullptr);

signals:
    void reported(nuvelta::PlayerEvent event, const QUrl& source, nuvelta::StreamFailure reason);

private:
    void look();
    void on_error(QMediaPlayer::Error error, const QString& text);
    void report(nuvelta::PlayerEvent event, nuvelta::StreamFailure reason);

    QMediaPlayer& player;
    bool sounded = false;
    bool ended_or_failed = false;
};
