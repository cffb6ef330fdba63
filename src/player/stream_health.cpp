#include "player/stream_health.h"

#include <QLoggingCategory>

#include <algorithm>

// QT_LOGGING_RULES="nuvelta.stream.debug=true" shows what the player reports, as it comes.
Q_LOGGING_CATEGORY(stream_log, "nuvelta.stream", QtInfoMsg)

using nuvelta::PlayerEvent;
using nuvelta::StreamFailure;

StreamFailure failure_of_player(QMediaPlayer::Error error, const QString& text) {
    // Qt 6.4's GStreamer back end passes on the HTTP source's status text ("Not Found") but,
    // for a refused port, an unknown host or a failed handshake, only the generic "Internal
    // data stream error.": those reasons come from probing the address instead.
    const auto says = [&text](const char* words) {
        return text.contains(QLatin1String(words), Qt::CaseInsensitive);
    };
    if (says("not found") || says("forbidden") || says("unauthorized") || says("gone") ||
        says("server error") || says("unavailable"))
        return StreamFailure::NotFound;
    if (error == QMediaPlayer::FormatError || says("type of stream") || says("decoder") ||
        says("plug-in") || says("not supported"))
        return StreamFailure::Unplayable;
    return StreamFailure::Other;
}

StreamHealth::StreamHealth(QMediaPlayer& player, QObject* parent)
    : QObject(parent)
    , player(player) {
    stall_watch.setInterval(nuvelta::STALL_POLL);
    stall_watch.setTimerType(Qt::CoarseTimer);
    connect(&stall_watch, &QTimer::timeout, this, &StreamHealth::look_for_stall);
    connect(&player, &QMediaPlayer::sourceChanged, this, [this] {
        sounded = false;
        ended_or_failed = false;
        stall_watch.stop();
    });
    connect(&player, &QMediaPlayer::mediaStatusChanged, this, &StreamHealth::look);
    connect(&player, &QMediaPlayer::playbackStateChanged, this, &StreamHealth::look);
    connect(&player, &QMediaPlayer::hasAudioChanged, this, &StreamHealth::look);
    // Sound flows once the clock of decoded audio moves. The status alone cannot tell: a
    // stream that is no audio (an HTML page, say) is reported buffered and playing until the
    // back end finds no decoder, and a live stream sent in real time, with a burst smaller
    // than the back end's buffer, plays while it is reported buffering without end.
    connect(&player, &QMediaPlayer::positionChanged, this, [this] {
        if (!sounded)
            look();
    });
    connect(&player, &QMediaPlayer::errorOccurred, this, &StreamHealth::on_error);
}

void StreamHealth::look() {
    const QMediaPlayer::MediaStatus status = player.mediaStatus();
    qCDebug(stream_log) << player.source() << status << player.playbackState() << player.hasAudio()
                        << player.position();
    if (status == QMediaPlayer::EndOfMedia) {
        report(PlayerEvent::Ended, StreamFailure::Other);
    } else if (status == QMediaPlayer::InvalidMedia) {
        report(PlayerEvent::Failed, failure_of_player(player.error(), player.errorString()));
    } else if ((status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::BufferingMedia ||
                status == QMediaPlayer::LoadedMedia) &&
               player.playbackState() == QMediaPlayer::PlayingState && player.hasAudio() &&
               player.position() > 0 && !sounded && !ended_or_failed) {
        sounded = true;
        watched_from = -1;
        since_sound.start();
        sound_position = player.position();
        stall_watch.start();
        emit reported(PlayerEvent::SoundFlows, player.source(), StreamFailure::Other);
    }
}

void StreamHealth::look_for_stall() {
    if (!sounded || ended_or_failed) {
        stall_watch.stop();
        return;
    }
    // Paused or stopped on purpose, the position stands still as it should.
    if (player.playbackState() != QMediaPlayer::PlayingState) {
        watched_from = -1;
        // The clock since the sound began no longer says how far the position should be.
        sound_position = -1;
        return;
    }
    const qint64 position = player.position();
    // A stream that goes quiet before the window has begun: within the window's first span, the
    // position is held to the clock since the sound began.
    const qint64 since = since_sound.elapsed();
    if (sound_position >= 0 && since >= nuvelta::STALL_WATCH_FROM.count() &&
        since < nuvelta::STALL_WINDOW.count() &&
        since - (position - sound_position) >= nuvelta::STALL_LIMIT.count()) {
        qCDebug(stream_log) << player.source() << "stalled early at" << position;
        report(PlayerEvent::Stalled, StreamFailure::Other);
        return;
    }
    if (watched_from < 0) {
        // Armed by the clock, not by the position: a stream that stalls before its position gets
        // anywhere must be seen too. From then on the window below judges it.
        if (since >= nuvelta::STALL_WATCH_FROM.count()) {
            watched_from = position;
            watching.start();
            looks = 0;
        }
        return;
    }
    const qint64 lag = watching.elapsed() - (position - watched_from);
    lags[looks % lags.size()] = lag;
    ++looks;
    const auto window = lags.begin() + std::ptrdiff_t(std::min(looks, lags.size()));
    if (lag - *std::min_element(lags.begin(), window) >= nuvelta::STALL_LIMIT.count()) {
        qCDebug(stream_log) << player.source() << "stalled at" << position;
        report(PlayerEvent::Stalled, StreamFailure::Other);
    }
}

void StreamHealth::on_error(QMediaPlayer::Error error, const QString& text) {
    qCDebug(stream_log) << player.source() << error << text;
    if (error != QMediaPlayer::NoError)
        report(PlayerEvent::Failed, failure_of_player(error, text));
}

void StreamHealth::report(PlayerEvent event, StreamFailure reason) {
    // The error and the invalid status come together; the stream is over once.
    if (ended_or_failed)
        return;
    ended_or_failed = true;
    stall_watch.stop();
    emit reported(event, player.source(), reason);
}
