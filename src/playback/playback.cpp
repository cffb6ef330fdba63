#include "app/radio_player.h"
#include "bridge/page_functions.h"
#include "playback/playback_rules.h"
#include "playback/playlist.h"
#include "playback/stream_health.h"
#include "playback/stream_resolver.h"
#include "playback/stream_session.h"

#include <QMediaMetaData>

#include <QUrl>

namespace page = nuvelta::page;

void RadioPlayer::play_radio() {
    // An index that designates no station, after deletions or a far play_station, and a
    // negative one alike, plays nothing and tells the page nothing.
    if (current_station_idx < 0 || current_station_idx >= std::int64_t(stations.size()))
        return;
    const auto& station = stations[std::size_t(current_station_idx)];
    start_stream(QUrl(QString::fromStdString(nuvelta::station_text(station, "url"))),
                 QString::fromStdString(nuvelta::station_text(station, "name")));
}

void RadioPlayer::start_stream(const QUrl& address, const QString& name) {
    // The player is handed an address as it stands, unless its path names a playlist: the
    // program reads that itself, and the player, stopped meanwhile, gets its entries.
    const bool as_it_stands = !nuvelta::names_playlist(address);
    held_source = as_it_stands ? address : QUrl();
    reopen_held_source = true;
    order_stream(as_it_stands ? StreamOrder::Play : StreamOrder::Stop);
    call_page(page::setStationInfo(nuvelta::station_caption(name)));
    call_page(page::setPlayState(true));
    play_time = 0;
    timer.start(1000);
    clear_now_playing();
    stream_session->start(address);
    emit playback_started(address, name);
}

void RadioPlayer::play_current() {
    if (current_station_idx == -1) {
        if (stations.empty())
            return;
        current_station_idx = 0;
    }
    play_radio();
}

void RadioPlayer::play_next() {
    if (stations.empty())
        return;
    current_station_idx = nuvelta::next_index(current_station_idx, std::int64_t(stations.size()));
    play_radio();
}

void RadioPlayer::play_prev() {
    if (stations.empty())
        return;
    current_station_idx = nuvelta::prev_index(current_station_idx, std::int64_t(stations.size()));
    play_radio();
}

void RadioPlayer::play_station(std::int64_t index) {
    current_station_idx = index;
    play_radio();
}

void RadioPlayer::pause_radio() {
    order_stream(StreamOrder::Pause);
    timer.stop();
    call_page(page::setPlayState(false));
    end_stream_session();
    emit playback_paused();
}

void RadioPlayer::stop_radio() {
    order_stream(StreamOrder::Stop);
    timer.stop();
    play_time = 0;
    call_page(page::setPlayState(false));
    call_page(page::setTimeInfo(nuvelta::ZERO_TIME_TEXT));
    call_page(page::setStationInfo(nuvelta::IDLE_STATION_TEXT));
    end_stream_session();
    emit playback_stopped();
}

void RadioPlayer::update_time() {
    ++play_time;
    call_page(page::setTimeInfo(nuvelta::elapsed_text(play_time)));
    // Only while sound flows: a reconnect keeps the title it had until the stream names one.
    if (stream_session->phase() != nuvelta::StreamPhase::Playing)
        return;
    if (const auto title =
            now_playing.update(media.player().metaData().stringValue(QMediaMetaData::Title))) {
        call_page(page::setNowPlaying(*title));
        emit now_playing_changed(*title);
    }
}

void RadioPlayer::wire_stream_session() {
    stream_resolver = std::make_unique<StreamResolver>();
    stream_session = std::make_unique<StreamSession>(*stream_resolver);
    connect(stream_session.get(), &StreamSession::open_stream, this, &RadioPlayer::open_stream);
    connect(stream_session.get(), &StreamSession::state_changed, this,
            [this](const QString& text) { call_page(page::setStreamState(text)); });
}

// Once the media player exists: the hold's release and the session's reports.
void RadioPlayer::wire_media(QMediaPlayer& player) {
    // Queued, so that the order is carried out after the back end has finished its own
    // notification; by then the player may be opening another stream, hence the status now.
    connect(
        &player, &QMediaPlayer::mediaStatusChanged, this,
        [this] {
            if (held_order && media.player().mediaStatus() != QMediaPlayer::LoadingMedia)
                carry_out_held_order();
        },
        Qt::QueuedConnection);
    stream_health = std::make_unique<StreamHealth>(player);
    // Queued: what the session does about a report may set a new source, which must not happen
    // inside the back end's own notification. Reports name their source, so late ones are
    // told apart.
    connect(stream_health.get(), &StreamHealth::reported, stream_session.get(),
            &StreamSession::on_player, Qt::QueuedConnection);
}

// A stream the session chose, opened the way every play opens one.
void RadioPlayer::open_stream(const QUrl& stream) {
    held_source = stream;
    reopen_held_source = true;
    order_stream(StreamOrder::Play);
}

void RadioPlayer::end_stream_session() {
    stream_session->stop();
    call_page(page::setStreamState({}));
    clear_now_playing();
}

void RadioPlayer::clear_now_playing() {
    if (const auto title = now_playing.clear()) {
        call_page(page::setNowPlaying(*title));
        emit now_playing_changed(*title);
    }
}

void RadioPlayer::order_stream(StreamOrder order) {
    held_order = order;
    if (media.player().mediaStatus() == QMediaPlayer::LoadingMedia) {
        if (!hold_limit.isActive())
            hold_limit.start();
        return;
    }
    carry_out_held_order();
}

void RadioPlayer::carry_out_held_order() {
    hold_limit.stop();
    if (!held_order)
        return;
    const StreamOrder order = *held_order;
    held_order.reset();
    if (reopen_held_source) {
        // The player ignores a source equal to the one it has, so a play after a pause would
        // resume the held stream and a play while playing would change nothing. Clearing it
        // first makes every play open the stream anew.
        reopen_held_source = false;
        media.player().setSource(QUrl());
        media.player().setSource(held_source);
        now_playing.reopened();
    }
    switch (order) {
    case StreamOrder::Play:
        media.player().play();
        break;
    case StreamOrder::Pause:
        media.player().pause();
        break;
    case StreamOrder::Stop:
        media.player().stop();
        break;
    }
}
