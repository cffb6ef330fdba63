/*
 * Turns the media player's status, state and error signals into reports tagged with the player's
 * current source. Per source there is at most one end or failure report, and at most one sound
 * report, which cannot come after the end or failure. A change of source clears both flags. The
 * failure reason comes from matching keywords in the player's error text.
 */
#include "playback/stream_health.h"

using nuvelta::PlayerEvent;
using nuvelta::StreamFailure;

StreamFailure failure_of_player(QMediaPlayer::Error error, const QString& text) {
    // GStreamer's HTTP source words its errors after libsoup's status texts.
    const auto says = [&text](const char* words) {
        return text.contains(QLatin1String(words), Qt::CaseInsensitive);
    };
    // The order matters when a text names several things, because earlier groups win. A failed
    // handshake that also timed out counts as Certificate, and a lookup that could not resolve
    // before a timeout counts as NoSuchHost.
    if (says("certificate") || says("TLS") || says("secure connection") || says("handshake"))
        return StreamFailure::Certificate;
    if (says("resolve") || says("host not found") || says("unknown host") || says("name lookup"))
        return StreamFailure::NoSuchHost;
    if (says("refused"))
        return StreamFailure::Refused;
    if (says("not found") || says("forbidden") || says("unauthorized") || says("gone") ||
        says("server error") || says("unavailable"))
        return StreamFailure::NotFound;
    if (says("timed out") || says("timeout"))
        return StreamFailure::TimedOut;
    // The format error code picks Unplayable only when no network word matched first.
    if (error == QMediaPlayer::FormatError || says("type of stream") || says("decoder") ||
        says("demux") || says("not supported"))
        return StreamFailure::Unplayable;
    return StreamFailure::Other;
}

StreamHealth::StreamHealth(QMediaPlayer& player, QObject* parent)
    : QObject(parent)
    , player(player) {
    // A new source starts with neither flag set, so each stream gets its own reports.
    connect(&player, &QMediaPlayer::sourceChanged, this, [this] {
        sounded = false;
        ended_or_failed = false;
    });
    // Both status and state changes are looked at, because buffering may finish before or after
    // the player enters the playing state.
    connect(&player, &QMediaPlayer::mediaStatusChanged, this, &StreamHealth::look);
    connect(&player, &QMediaPlayer::playbackStateChanged, this, &StreamHealth::look);
    connect(&player, &QMediaPlayer::errorOccurred, this, &StreamHealth::on_error);
}

void StreamHealth::look() {
    const QMediaPlayer::MediaStatus status = player.mediaStatus();
    if (status == QMediaPlayer::EndOfMedia) {
        report(PlayerEvent::Ended, StreamFailure::Other);
    } else if (status == QMediaPlayer::InvalidMedia) {
        report(PlayerEvent::Failed, failure_of_player(player.error(), player.errorString()));
    } else if (status == QMediaPlayer::BufferedMedia &&
               player.playbackState() == QMediaPlayer::PlayingState && !sounded &&
               !ended_or_failed) {
        sounded = true;
        emit reported(PlayerEvent::SoundFlows, player.source(), StreamFailure::Other);
    }
}

void StreamHealth::on_error(QMediaPlayer::Error error, const QString& text) {
    // NoError signals carry nothing to report.
    if (error != QMediaPlayer::NoError)
        report(PlayerEvent::Failed, failure_of_player(error, text));
}

void StreamHealth::report(PlayerEvent event, StreamFailure reason) {
    // The error and the invalid status come together; the stream is over once.
    if (ended_or_failed)
        return;
    ended_or_failed = true;
    emit reported(event, player.source(), reason);
}
