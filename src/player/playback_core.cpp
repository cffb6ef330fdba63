#include "player/playback_core.h"

#include "bridge/page_functions.h"
#include "playback/playback_rules.h"
#include "player/playlist.h"
#include "player/stream_health.h"
#include "player/stream_reader.h"
#include "player/stream_resolver.h"
#include "player/stream_session.h"
#include "recording/time_shift.h"

#include <QMediaMetaData>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <utility>

namespace page = nuvelta::page;
using nuvelta::PlaybackEvent;
using nuvelta::PlayState;
using EventKind = nuvelta::PlaybackEvent::Kind;

PlaybackCore::PlaybackCore(const nuvelta::StationList& stations, QObject* parent)
    : QObject(parent)
    , stations(stations)
    , resolver(std::make_unique<StreamResolver>())
    , session(std::make_unique<StreamSession>(*resolver)) {
    connect(&ticker, &QTimer::timeout, this, &PlaybackCore::tick);
    hold_limit.setSingleShot(true);
    hold_limit.setInterval(HOLD_LIMIT);
    connect(&hold_limit, &QTimer::timeout, this, &PlaybackCore::carry_out_held_order);
    connect(&stack, &MediaStack::made, this, &PlaybackCore::wire_media);
    connect(session.get(), &StreamSession::open_stream, this, &PlaybackCore::open_stream);
    connect(session.get(), &StreamSession::state_changed, this, &PlaybackCore::on_stream_state);
    shift_folder = nuvelta::TimeShift::default_folder();
    shift_time.start();
    shift_watch.setInterval(CLOCK_STEP);
    connect(&shift_watch, &QTimer::timeout, this, &PlaybackCore::tell_time_shift);
    pause_reading.setSingleShot(true);
    pause_reading.setInterval(PAUSE_READ_LIMIT);
    connect(&pause_reading, &QTimer::timeout, this, [this] {
        if (current.play != PlayState::Paused || !reader || !reader->is_open())
            return;
        reader->close();
        network.clearConnectionCache();
        emit stream_ended(false);
    });
}

PlaybackCore::~PlaybackCore() {
    halt();
    // The player lets go of the reader's device before the device goes.
    if (reader && stack.exists() && stack.player().sourceDevice() == &reader->device())
        stack.player().setSource(QUrl());
}

void PlaybackCore::halt() {
    session->stop();
    if (reader)
        reader->close();
    ticker.stop();
    shift_watch.stop();
    pause_reading.stop();
    hold_limit.stop();
    held_order.reset();
    if (stack.exists())
        disconnect(&stack.player(), nullptr, this, nullptr);
    if (health)
        disconnect(health.get(), nullptr, session.get(), nullptr);
}

bool PlaybackCore::suspend() {
    const bool on = current.play == PlayState::Playing && session->suspend();
    // The back end keeps a paused stream's connection open, stalled, all through the sleep.
    if (!on && !(current.play == PlayState::Paused && holds_stream()))
        return false;
    reopen_held_source = false;
    order_stream(StreamOrder::Release);
    return true;
}

bool PlaybackCore::is_suspended() const {
    return current.play == PlayState::Playing && session->suspended();
}

bool PlaybackCore::sounds() const {
    return session->phase() == nuvelta::StreamPhase::Playing;
}

void PlaybackCore::reopen_now() {
    if (current.play == PlayState::Playing)
        (void)session->reopen_now();
}

bool PlaybackCore::holds_stream() const {
    return held_order.has_value() || (stack.exists() && !stack.source().isEmpty()) ||
           (reader && reader->is_open());
}

void PlaybackCore::use_session_timing(const StreamSession::Timing& timing) {
    session->set_timing(timing);
}

void PlaybackCore::apply(const PlaybackEvent& event) {
    current = nuvelta::reduce(std::move(current), event);
    emit changed(current);
}

void PlaybackCore::play_current() {
    if (current.source.kind == nuvelta::PlaybackSource::Kind::DirectoryResult) {
        start({EventKind::PlayResult,
               0,
               current.source.name,
               current.source.address,
               current.source.directory_id,
               {}});
        return;
    }
    if (current.list_index == -1 && stations.empty())
        return;
    play_index(current.list_index == -1 ? 0 : current.list_index);
}

void PlaybackCore::play_chosen() {
    play_index(current.list_index);
}

void PlaybackCore::play_next() {
    if (!stations.empty())
        play_index(nuvelta::next_index(current.list_index, std::int64_t(stations.size())));
}

void PlaybackCore::play_prev() {
    if (!stations.empty())
        play_index(nuvelta::prev_index(current.list_index, std::int64_t(stations.size())));
}

void PlaybackCore::play_station(std::int64_t index) {
    play_index(index);
}

void PlaybackCore::play_index(std::int64_t index) {
    // An index that designates no station, after deletions or a far play_station, and a
    // negative one alike, is chosen but plays nothing and tells the page nothing.
    if (index < 0 || index >= std::int64_t(stations.size())) {
        if (index != current.list_index)
            apply({EventKind::ChooseIndex, index, {}, {}, {}, {}});
        return;
    }
    const auto& station = stations[std::size_t(index)];
    start({EventKind::PlayListStation,
           index,
           QString::fromStdString(nuvelta::station_text(station, "name")),
           QUrl(QString::fromStdString(nuvelta::station_text(station, "url"))),
           {},
           {}});
}

void PlaybackCore::play_result(const QString& name, const QUrl& address,
                               const std::string& directory_id) {
    start({EventKind::PlayResult, 0, name, address, directory_id, {}});
}

// Every play ends here: the stream is opened anew, the page is told the name and the play
// state, and the clock starts from 0.
void PlaybackCore::start(PlaybackEvent event) {
    const QUrl address = event.address;
    const QString name = event.name;
    const bool resumes = can_resume(event);
    if (!resumes) {
        // The player is handed an address as it stands, unless its path names a playlist: the
        // program reads that itself, and the player, released meanwhile, gets its entries.
        const bool as_it_stands = !nuvelta::names_playlist(address);
        held_source = as_it_stands ? address : QUrl();
        reopen_held_source = as_it_stands;
        order_stream(as_it_stands ? StreamOrder::Play : StreamOrder::Release);
    }
    emit page_call(page::setStationInfo(nuvelta::station_caption(name)));
    emit page_call(page::setPlayState(true));
    ticker.start(CLOCK_STEP);
    shift_watch.start();
    pause_reading.stop();
    apply_clearing_title(event);
    tell_play_state();
    if (resumes) {
        session->resume(address, reader->address());
        resume_buffered();
    } else {
        shift_clock.reset();
        starting = true;
        session->start(address);
        starting = false;
    }
    tell_time_shift();
    emit started(current.source);
}

bool PlaybackCore::can_resume(const PlaybackEvent& event) {
    return current.play == PlayState::Paused && !held_order && reader && reader->is_direct() &&
           reader->time_shift() && reader->time_shift()->readable() &&
           stack.player().sourceDevice() == &reader->device() &&
           event.address == current.source.address && event.name == current.source.name;
}

void PlaybackCore::resume_buffered() {
    nuvelta::TimeShift& shift = *reader->time_shift();
    reader->set_paused(false);
    shift_clock.resume(shift_time.elapsed(), most_behind_ms());
    // A pause that outlasted the buffer: the sound it stopped at is gone, the oldest kept
    // follows.
    if (shift.overrun() && jump_to(shift.oldest(), kept_ms(), true))
        return;
    stack.player().play();
}

void PlaybackCore::go_live() {
    if (!shift_available() || shift_clock.behind_ms(shift_time.elapsed(), most_behind_ms()) == 0)
        return;
    if (!reader->is_open()) {
        // The connection went while paused: the live point is the station's, not the buffer's
        // end. Playing, it is opened anew; paused, the buffer goes and a play opens it.
        const bool playing = current.play == PlayState::Playing;
        reopen_held_source = false;
        order_stream(StreamOrder::Release);
        if (playing)
            play_current();
        tell_time_shift();
        return;
    }
    const nuvelta::TimeShift& shift = *reader->time_shift();
    if (jump_to(shift.newest() - LIVE_LEAD_SECONDS * shift.bytes_per_second(), 0, false))
        shift_clock.live(shift_time.elapsed());
    tell_time_shift();
}

void PlaybackCore::rewind(std::int64_t seconds) {
    if (seconds < 1 || seconds > REWIND_MAX_SECONDS || !shift_available())
        return;
    const nuvelta::TimeShift& shift = *reader->time_shift();
    const qint64 rate = shift.bytes_per_second();
    const qint64 heard = heard_offset();
    const qint64 to = std::max(shift.oldest(), heard - qint64(seconds) * rate);
    const qint64 behind = shift_clock.behind_ms(shift_time.elapsed(), most_behind_ms());
    // Only back: at the oldest sound kept already, or where no boundary lies before the sound
    // heard, there is nothing to step back into.
    const auto landing = shift.landing(to);
    if (landing && landing->offset < heard)
        (void)jump_to(to, behind + (heard - landing->offset) * 1000 / rate, false);
    tell_time_shift();
}

bool PlaybackCore::jump_to(qint64 offset, qint64 behind_ms, bool to_oldest) {
    QMediaPlayer& player = stack.player();
    // Not while the player opens a stream (see order_stream), nor past an order still held.
    if (held_order || player.mediaStatus() == QMediaPlayer::LoadingMedia)
        return false;
    // The reader's old device stays until the event loop is back, past the player's letting go.
    if (!reader->jump_to(offset))
        return false;
    player.setSource(QUrl());
    player.setSourceDevice(&reader->device(), reader->address());
    if (current.play == PlayState::Playing)
        player.play();
    else
        player.pause();
    shift_clock.jumped(shift_time.elapsed(), behind_ms, to_oldest);
    return true;
}

qint64 PlaybackCore::heard_offset() {
    const nuvelta::TimeShift& shift = *reader->time_shift();
    const qint64 played =
        reader->device_start() + stack.player().position() * shift.bytes_per_second() / 1000;
    return std::clamp(played, shift.oldest(), std::max(shift.oldest(), reader->read_offset()));
}

qint64 PlaybackCore::most_behind_ms() const {
    return reader && !reader->is_open() ? std::numeric_limits<qint64>::max() / 2 : kept_ms();
}

qint64 PlaybackCore::kept_ms() const {
    if (!reader || !reader->time_shift())
        return 0;
    const nuvelta::TimeShift& shift = *reader->time_shift();
    return (shift.newest() - shift.oldest()) * 1000 / shift.bytes_per_second();
}

bool PlaybackCore::shift_available() {
    return (current.play == PlayState::Playing || current.play == PlayState::Paused) && reader &&
           reader->is_direct() && reader->shifts() && reader->time_shift()->can_jump() &&
           stack.exists() && stack.player().sourceDevice() == &reader->device();
}

void PlaybackCore::tell_time_shift() {
    const bool on = shift_available();
    const qint64 behind = on ? shift_clock.behind_ms(shift_time.elapsed(), most_behind_ms()) : 0;
    // As far back as the buffer holds sound before the sound heard.
    qint64 back = 0;
    if (on) {
        const nuvelta::TimeShift& shift = *reader->time_shift();
        back = (heard_offset() - shift.oldest()) / shift.bytes_per_second();
    }
    const QString json = time_shift_json(on, behind / 1000, back, shift_clock.at_oldest());
    if (json == shift_told)
        return;
    shift_told = json;
    emit page_call(page::setTimeShift(json));
}

void PlaybackCore::show_time_shift() {
    shift_told.clear();
    tell_time_shift();
}

void PlaybackCore::pause() {
    // A held play of a new station is not opened only to be paused. What was let go (a stop,
    // a station given up, a release still held) stays let go: a pause brings no source back.
    reopen_held_source = false;
    const bool on = current.play == PlayState::Playing || current.play == PlayState::Paused;
    order_stream(on && held_order != StreamOrder::Release ? StreamOrder::Pause
                                                          : StreamOrder::Release);
    ticker.stop();
    emit page_call(page::setPlayState(false));
    end_session();
    apply_clearing_title({EventKind::Pause, 0, {}, {}, {}, {}});
    tell_play_state();
    shift_clock.pause(shift_time.elapsed());
    if (reader && reader->shifts() && reader->is_open()) {
        reader->set_paused(true);
        pause_reading.start();
    }
    tell_time_shift();
}

void PlaybackCore::stop() {
    reopen_held_source = false;
    order_stream(StreamOrder::Release);
    ticker.stop();
    shift_watch.stop();
    pause_reading.stop();
    emit page_call(page::setPlayState(false));
    emit page_call(page::setTimeInfo(nuvelta::ZERO_TIME_TEXT));
    emit page_call(page::setStationInfo(nuvelta::IDLE_STATION_TEXT));
    end_session();
    apply_clearing_title({EventKind::Stop, 0, {}, {}, {}, {}});
    tell_play_state();
    shift_clock.reset();
    tell_time_shift();
    emit play_ended();
}

void PlaybackCore::tell_play_state() {
    emit page_call(page::setPlaybackState(nuvelta::play_state_name(current.play)));
}

void PlaybackCore::tick() {
    apply({EventKind::Tick, 0, {}, {}, {}, {}});
    emit page_call(page::setTimeInfo(nuvelta::elapsed_text(current.elapsed)));
    // Only while sound flows: a reconnect keeps the title it had until the stream names one.
    if (session->phase() != nuvelta::StreamPhase::Playing)
        return;
    // A direct stream read by the program names its titles itself; the player never sees them.
    take_title(reader && reader->is_direct()
                   ? reader->title_heard()
                   : stack.player().metaData().stringValue(QMediaMetaData::Title));
}

void PlaybackCore::take_title(const QString& title) {
    if (const auto shown = now_playing.update(title)) {
        emit page_call(page::setNowPlaying(*shown));
        apply({EventKind::Title, 0, {}, {}, {}, *shown});
        emit title_changed(*shown);
    }
}

void PlaybackCore::end_session() {
    session->stop();
    emit page_call(page::setStreamState({}));
}

// An event that ends the title on the air (a play, a pause, a stop) clears it in the state
// itself, so the desktop sees one change and never the old station without its title.
void PlaybackCore::apply_clearing_title(const PlaybackEvent& event) {
    const auto shown = now_playing.clear();
    if (shown)
        emit page_call(page::setNowPlaying(*shown));
    apply(event);
    if (shown)
        emit title_changed(*shown);
}

void PlaybackCore::on_stream_state(const QString& text) {
    emit page_call(page::setStreamState(text));
    apply({EventKind::StreamText, 0, {}, {}, {}, text});
    if (session->phase() != nuvelta::StreamPhase::Unreachable)
        return;
    // Given up: nothing may sound late under the page's "cannot be reached", and the server
    // is let go at once. An address given up as the play starts was never opened.
    if (!starting) {
        reopen_held_source = false;
        order_stream(StreamOrder::Release);
    }
    apply({EventKind::GaveUp, 0, {}, {}, {}, {}});
    tell_play_state();
    shift_watch.stop();
    shift_clock.reset();
    tell_time_shift();
    emit play_ended();
}

void PlaybackCore::set_volume(std::int64_t percent) {
    // The output clamps to 0..1 itself.
    const float level = float(double(percent) / 100.0);
    if (output_gain == 1.0) {
        stack.output().setVolume(level);
    } else {
        level_before_gain = std::clamp(level, 0.0f, 1.0f);
        stack.output().setVolume(float(double(level_before_gain) * output_gain));
    }
    const bool was_muted = current.muted;
    apply({EventKind::Volume, percent, {}, {}, {}, {}});
    if (was_muted && !current.muted)
        stack.output().setMuted(false);
}

void PlaybackCore::toggle_mute() {
    stack.output().setMuted(!current.muted);
    apply({EventKind::ToggleMute, 0, {}, {}, {}, {}});
    emit page_call(page::updateVolumeUI(current.muted ? 0 : current.volume));
}

void PlaybackCore::set_output_gain(double gain) {
    gain = std::clamp(gain, 0.0, 1.0);
    if (gain == output_gain)
        return;
    if (output_gain == 1.0)
        level_before_gain = stack.volume();
    output_gain = gain;
    // Back at 1 the output gets the user's level exactly as it had it, not a product.
    stack.output().setVolume(gain == 1.0 ? level_before_gain
                                         : float(double(level_before_gain) * gain));
}

float PlaybackCore::user_level() const {
    return output_gain == 1.0 ? stack.volume() : level_before_gain;
}

void PlaybackCore::show_volume() {
    emit page_call(page::updateVolumeUI(nuvelta::volume_readout(user_level())));
}

// Once the media player exists: the hold's release and the session's reports.
void PlaybackCore::wire_media(QMediaPlayer& player) {
    // Queued, so that the order is carried out after the back end has finished its own
    // notification; by then the player may be opening another stream, hence the status now.
    connect(
        &player, &QMediaPlayer::mediaStatusChanged, this,
        [this] {
            if (held_order && stack.player().mediaStatus() != QMediaPlayer::LoadingMedia)
                carry_out_held_order();
        },
        Qt::QueuedConnection);
    health = std::make_unique<StreamHealth>(player);
    // Queued: what the session does about a report may set a new source, which must not happen
    // inside the back end's own notification. Reports name their source, so late ones are
    // told apart.
    connect(health.get(), &StreamHealth::reported, session.get(), &StreamSession::on_player,
            Qt::QueuedConnection);
}

// A stream the session chose, opened the way every play opens one.
void PlaybackCore::open_stream(const QUrl& stream) {
    held_source = stream;
    reopen_held_source = true;
    order_stream(StreamOrder::Play);
}

void PlaybackCore::order_stream(StreamOrder order) {
    held_order = order;
    if (stack.player().mediaStatus() == QMediaPlayer::LoadingMedia) {
        if (!hold_limit.isActive())
            hold_limit.start();
        return;
    }
    carry_out_held_order();
}

void PlaybackCore::carry_out_held_order() {
    hold_limit.stop();
    if (!held_order)
        return;
    const StreamOrder order = *held_order;
    held_order.reset();
    QMediaPlayer& player = stack.player();
    // Only a play opens the held stream: a pause or a release that overtook it must not open a
    // station, and hold its server's connection, for nothing to be heard.
    if (std::exchange(reopen_held_source, false) && order == StreamOrder::Play) {
        // The player ignores a source equal to the one it has, so a play after a pause would
        // resume the held stream and a play while playing would change nothing. Clearing it
        // first makes every play open the stream anew.
        player.setSource(QUrl());
        retire_reader();
        now_playing.reopened();
        if (nuvelta::is_stream_address(held_source))
            open_reader(held_source);
        else
            player.setSource(held_source);
    }
    switch (order) {
    case StreamOrder::Play:
        player.play();
        break;
    case StreamOrder::Pause:
        player.pause();
        break;
    case StreamOrder::Release:
        player.stop();
        player.setSource(QUrl());
        retire_reader();
        emit stream_released();
        break;
    }
}

void PlaybackCore::open_reader(const QUrl& stream) {
    reader = std::make_unique<StreamReader>(network, shift_folder);
    StreamReader* opened = reader.get();
    // The player has the stream from the start, as it would have the address: its device stays
    // empty until the reader knows it is a direct stream.
    stack.player().setSourceDevice(&opened->device(), stream);
    connect(opened, &StreamReader::began, this, [this](const QString& content_type) {
        emit stream_began(content_type);
        tell_time_shift();
    });
    connect(opened, &StreamReader::not_direct, this, [this, stream] {
        // The player reads it itself, as it always has, playing or paused as it was ordered.
        QMediaPlayer& player = stack.player();
        const QMediaPlayer::PlaybackState ordered = player.playbackState();
        session->note_request();
        retire_reader();
        player.setSource(stream);
        if (ordered == QMediaPlayer::PlayingState)
            player.play();
        else if (ordered == QMediaPlayer::PausedState)
            player.pause();
    });
    connect(opened, &StreamReader::audio, this, &PlaybackCore::stream_bytes);
    // At the live point for the recorder; what the page shows is taken at the clock's tick, once
    // the player has read as far as the title's sound.
    connect(opened, &StreamReader::title, this, &PlaybackCore::stream_title);
    // Queued, as the player's reports are: what the session does about it may open a stream.
    connect(
        opened, &StreamReader::stopped, this,
        [this, stream, alive = QPointer<StreamReader>(opened)](nuvelta::PlayerEvent event,
                                                               nuvelta::StreamFailure reason) {
            // A reader already let go has nothing more to say.
            if (alive.isNull() || alive.data() != reader.get())
                return;
            if (alive->is_direct())
                emit stream_ended(true);
            // What the buffer holds and the player has not heard is kept: paused, for the play
            // that resumes it; playing, to be heard out (a server that sends faster than it
            // plays, a drop while behind the live point). Once it is heard through, the player's
            // stall is the session's drop.
            if (const nuvelta::TimeShift* kept = alive->time_shift();
                kept && kept->readable() &&
                ((current.play == PlayState::Paused && kept->newest() > 0) ||
                 kept->reading() < kept->newest()))
                return;
            session->on_player(event, stream, reason);
            // Its device goes: the player, which would wait on it for good, ends the stream and
            // keeps the address as a player whose stream failed does. Its own report of that
            // end comes after the reader's and finds the session moved on.
            if (alive.data() == reader.get())
                reader.reset();
        },
        Qt::QueuedConnection);
    opened->open(stream);
}

void PlaybackCore::retire_reader() {
    if (!reader)
        return;
    const bool connected = reader->is_open();
    const bool was_open = connected && reader->is_direct();
    reader->disconnect(this);
    reader->close();
    // The connection lives on the network layer's own thread, where the abort closes it later;
    // a stop, and the machine's sleep above all, want the server let go now. Clearing the cache
    // ends that thread, and the connection with it, before this returns.
    if (connected)
        network.clearConnectionCache();
    if (stack.exists() && stack.player().sourceDevice() == &reader->device())
        stack.player().setSource(QUrl());
    // Out of a signal of its own, perhaps: it goes once the event loop is back.
    reader.release()->deleteLater();
    pause_reading.stop();
    if (was_open)
        emit stream_ended(false);
    shift_clock.reset();
    tell_time_shift();
}
