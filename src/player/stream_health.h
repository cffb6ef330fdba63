#pragma once

#include "player/stream_failure.h"
#include "player/stream_rules.h"

#include <QElapsedTimer>
#include <QMediaPlayer>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <array>
#include <cstddef>

// The failure that the media player's own report stands for, where nothing better is known:
// its error code and the back end's text, which names the network's complaint.
[[nodiscard]] nuvelta::StreamFailure failure_of_player(QMediaPlayer::Error error,
                                                       const QString& text);

// Watches the media player and reports, once each per source, that sound flows, that the
// stream ended, stalled or failed. Every report names the source it is about, so that a late
// one about a stream already left behind can be told apart.
class StreamHealth : public QObject {
    Q_OBJECT

public:
    explicit StreamHealth(QMediaPlayer& player, QObject* parent = nullptr);

signals:
    void reported(nuvelta::PlayerEvent event, const QUrl& source, nuvelta::StreamFailure reason);

private:
    void look();
    void look_for_stall();
    void on_error(QMediaPlayer::Error error, const QString& text);
    void report(nuvelta::PlayerEvent event, nuvelta::StreamFailure reason);

    QMediaPlayer& player;
    bool sounded = false;
    bool ended_or_failed = false;
    // Runs only while sound flows: the clock since the sound began, the position and the clock
    // when watching began, and how far the position lagged the clock at each look within the
    // window.
    QTimer stall_watch;
    QElapsedTimer since_sound;
    qint64 sound_position = -1; // -1: paused since, no longer comparable
    qint64 watched_from = -1;
    QElapsedTimer watching;
    std::array<qint64, nuvelta::STALL_WINDOW / nuvelta::STALL_POLL> lags{};
    std::size_t looks = 0;
};
