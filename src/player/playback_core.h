#pragma once

#include "player/media_stack.h"
#include "player/now_playing.h"
#include "player/playback_state.h"
#include "player/stream_session.h"
#include "player/time_shift_clock.h"
#include "stations/station.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class StreamHealth;
class StreamReader;
class StreamResolver;

// The one owner of what plays: the media player and its output, the stream session that keeps
// a play going, the title on the air, the elapsed clock, volume and mute. It holds the one
// current source (a station of the list, or a directory result) and publishes the whole state
// with `changed` at every change; the page, the desktop's media controls and the window derive
// what they show from it. What the page's six core functions are told comes out of
// `page_call` in the order the page has always heard it.
class PlaybackCore : public QObject {
    Q_OBJECT

public:
    // The longest an order waits for the player to finish opening a stream.
    static constexpr std::chrono::milliseconds HOLD_LIMIT{1000};
    static constexpr std::chrono::milliseconds CLOCK_STEP{1000};
    // A jump to the live point begins this far before it, as a server's first burst does, so
    // that the player has sound to start with at once.
    static constexpr qint64 LIVE_LEAD_SECONDS = 2;
    // The longest step back one command asks for: the buffer's whole length.
    static constexpr std::int64_t REWIND_MAX_SECONDS = 30 * 60;
    // The longest a paused stream is read on: as long as the buffer reaches back. Then its
    // connection goes and what was buffered stays for the play that resumes it.
    static constexpr std::chrono::milliseconds PAUSE_READ_LIMIT{REWIND_MAX_SECONDS * 1000};

    explicit PlaybackCore(const nuvelta::StationList& stations, QObject* parent = nullptr);
    ~PlaybackCore() override;

    [[nodiscard]] const nuvelta::PlaybackState& state() const { return current; }
    // The state itself, for the window's long-standing public fields, which refer to its
    // members (tests and fuzzers set them up directly).
    [[nodiscard]] nuvelta::PlaybackState& fields() { return current; }
    [[nodiscard]] MediaStack& media() { return stack; }
    [[nodiscard]] QTimer& clock() { return ticker; }

    // Plays the current source: a directory result when one is current, else the chosen
    // station of the list (the first when none is chosen).
    void play_current();
    // The chosen station of the list; an index that designates none plays nothing.
    void play_chosen();
    void play_next();
    void play_prev();
    void play_station(std::int64_t index);
    void play_result(const QString& name, const QUrl& address, const std::string& directory_id);
    void pause();
    void stop();
    // One second of the elapsed clock; the title on the air is read with it.
    void tick();
    // A title as the stream names it, while sound flows.
    void take_title(const QString& title);
    void set_volume(std::int64_t percent);
    // A factor on the output's volume, 0 to 1, beside the user's level, which stays what the
    // state, the page and the desktop are told (the sleep timer's fade); mute still silences.
    void set_output_gain(double gain);
    void toggle_mute();
    // Tells the page the volume the output holds, as the user set it: without a gain.
    void show_volume();
    // Time-shift, for a direct stream the program reads: to the live point, and `seconds` back
    // (held to the oldest sound kept). Nothing while it is at the live point, or cannot jump.
    void go_live();
    void rewind(std::int64_t seconds);
    // Tells the page the time-shift's state, as it stands (at each page load).
    void show_time_shift();
    // Where the buffers' files go; empty: no time-shift.
    void set_shift_folder(const QString& folder) { shift_folder = folder; }
    // Tests shorten it; the program never does.
    void set_pause_read_limit(std::chrono::milliseconds limit) { pause_reading.setInterval(limit); }
    // Ends everything that could still act: the session's timers, the player's notifications.
    void halt();
    // The machine is about to sleep: a play that is on lets its stream go, the server's
    // connection closed, and stays on (its play state and clock as they were) for reopen_now.
    // A paused stream is let go too, for good: a later play opens it anew. True when the
    // stream was ordered let go; stream_released follows once it is.
    [[nodiscard]] bool suspend();
    // A play is on, its stream let go for the machine's sleep until reopen_now.
    [[nodiscard]] bool is_suspended() const;
    // Sound of the current play flows.
    [[nodiscard]] bool sounds() const;
    // A play that is on opens its stream again at once, without waiting out a backoff: after
    // the machine slept, or when the network is back while a heard station waits to reconnect.
    // Nothing otherwise.
    void reopen_now();
    // Whether the player has a stream, or an order for it is still held.
    [[nodiscard]] bool holds_stream() const;
    // The session's waits and limits; tests lengthen or shorten them.
    void use_session_timing(const StreamSession::Timing& timing);

signals:
    void changed(const nuvelta::PlaybackState& state);
    // A statement for the page, in the order it is to be run.
    void page_call(const QString& statement);
    // The title on the air whenever it changes; empty when there is none.
    void title_changed(const QString& title);
    // At every play, once it has been started.
    void started(const nuvelta::PlaybackSource& source);
    // When nothing is left playing for good: after every stop, whoever asked for it, and when
    // a station is given up. A pause is no end.
    void play_ended();
    // The player was stopped and its source taken away: no server's connection is held.
    void stream_released();
    // The program's own reader opened a direct stream; content_type as the server sent it (may
    // be empty).
    void stream_began(const QString& content_type);
    // Audio bytes exactly as the server sent them, ICY metadata blocks taken out, in order, as
    // they arrive (the live point).
    void stream_bytes(const QByteArray& bytes);
    // A title on the air at the live point, placed in byte order: the bytes emitted after it
    // belong to it. From ICY's StreamTitle, or from each chained Ogg stream's comment header
    // (just before that stream's first page). Empty: no title.
    void stream_title(const QString& title);
    // The reader's connection ended. `dropped`: the server or the network ended it (a drop,
    // before any reconnect); otherwise the program let it go (a stop, another station, a new
    // play).
    void stream_ended(bool dropped);

private:
    void apply(const nuvelta::PlaybackEvent& event);
    void play_index(std::int64_t index);
    void start(nuvelta::PlaybackEvent event);
    void end_session();
    void apply_clearing_title(const nuvelta::PlaybackEvent& event);
    // Tells the page the play state the core now holds.
    void tell_play_state();
    void on_stream_state(const QString& text);
    void wire_media(QMediaPlayer& player);
    void open_stream(const QUrl& stream);
    // The user's level as the output would hold it without a gain.
    [[nodiscard]] float user_level() const;
    // Opens `stream` with the program's own reader; the player gets it once it is known to be
    // a direct stream, or the address itself when it is none.
    void open_reader(const QUrl& stream);
    // The reader's connection goes, and the reader once the player has let go of its device.
    void retire_reader();
    // A play of the paused source whose stream the reader kept buffering: it goes on from
    // where the sound paused.
    [[nodiscard]] bool can_resume(const nuvelta::PlaybackEvent& event);
    void resume_buffered();
    // Hands the player a new device from the buffer at `offset`, playing or paused as the play
    // is; then `behind_ms` behind the live point.
    bool jump_to(qint64 offset, qint64 behind_ms, bool to_oldest);
    // The stream offset of the sound heard now, by the player's clock of the device's audio.
    [[nodiscard]] qint64 heard_offset();
    // Milliseconds of sound the buffer holds.
    [[nodiscard]] qint64 kept_ms() const;
    // The most the listener can be behind: what the buffer holds while its connection reads on;
    // once that has gone, the live point goes on without it.
    [[nodiscard]] qint64 most_behind_ms() const;
    [[nodiscard]] bool shift_available();
    // Tells the page the time-shift's state when it differs from what it was last told.
    void tell_time_shift();

    // What the media player is told to do. While it is opening a stream, a new order is held
    // and carried out once the stream has opened, failed, or HOLD_LIMIT has passed: Qt's
    // GStreamer back end can deadlock when its pipeline is stopped on this thread just as its
    // streaming thread sets up the decoded stream, which happens mostly while a stream opens,
    // where a quick second press of Next lands. It narrows that window; it cannot close it from
    // outside the back end. The page is told at once all the same. Release stops the player
    // and takes its source away: the back end keeps a stopped pipeline paused with its
    // connection open until the source is cleared.
    enum class StreamOrder { Play, Pause, Release };
    void order_stream(StreamOrder order);
    void carry_out_held_order();

    const nuvelta::StationList& stations;
    nuvelta::PlaybackState current;
    MediaStack stack;
    std::unique_ptr<StreamResolver> resolver;
    std::unique_ptr<StreamSession> session;
    std::unique_ptr<StreamHealth> health;
    NowPlaying now_playing;
    QTimer ticker;
    // The direct stream's own connection.
    QNetworkAccessManager network;
    std::unique_ptr<StreamReader> reader;
    // Set while a play starts the session: an address it gives up on at once (unusable) was
    // never opened, and the player keeps it as it was handed.
    bool starting = false;

    std::optional<StreamOrder> held_order;
    QUrl held_source;
    bool reopen_held_source = false;
    QTimer hold_limit;

    QString shift_folder;
    TimeShiftClock shift_clock;
    QElapsedTimer shift_time;
    // Each second while a play is on: the time behind grows while paused.
    QTimer shift_watch;
    QTimer pause_reading;
    QString shift_told;

    double output_gain = 1.0;
    // While a gain below 1 applies, the user's level it is applied to; at a gain of 1 the
    // output holds that level itself.
    float level_before_gain = MediaStack::INITIAL_VOLUME;
};
