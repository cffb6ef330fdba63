#pragma once

#include "player/stream_failure.h"
#include "player/stream_rules.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <chrono>

class StreamResolver;

// One play of one station's address, from the play to the next pause, stop or play: which
// stream the player should have, when to open it again after a drop, when to give up, and
// what the page's stream-state line says meanwhile. It never touches the player itself: every
// stream it wants opened goes out through open_stream, into the player's held-order path.
class StreamSession : public QObject {
    Q_OBJECT

public:
    // How long the session waits on its own clock. Tests shorten them; the program never does.
    struct Timing {
        std::chrono::milliseconds opening_limit = nuvelta::OPENING_LIMIT;
        std::chrono::milliseconds unheard_play_limit = nuvelta::UNHEARD_PLAY_LIMIT;
        std::chrono::milliseconds reconnecting_limit = nuvelta::RECONNECTING_LIMIT;
        // The longest wait between tries; the schedule's own is 30 s.
        std::chrono::milliseconds longest_wait = nuvelta::reconnect_delay(1000);
        // The shortest: a test lengthens every wait so that only a reopening at once can pass.
        std::chrono::milliseconds shortest_wait{0};
    };

    explicit StreamSession(StreamResolver& resolver, QObject* parent = nullptr);
    StreamSession(StreamResolver& resolver, Timing timing, QObject* parent);
    ~StreamSession() override;

    // A play of `address`, which the player has just been given as it stands unless its path
    // names a playlist; ends the last.
    void start(const QUrl& address);
    // A play of `address` that goes on with `stream`, which the player still has and was heard:
    // a paused stream whose connection the program kept. The play's budgets start anew.
    void resume(const QUrl& address, const QUrl& stream);
    // Pause and stop: every try, wait and resolve ends here.
    void stop();
    // The machine is about to sleep: every try, wait and timer ends, and the play is kept to be
    // opened again by reopen_now. False when no play is on.
    [[nodiscard]] bool suspend();
    // A play suspended, or one heard in this play and waiting out the wait before a reconnect,
    // tries again at once; the budgets of its tries and drops stand. False when there is none.
    [[nodiscard]] bool reopen_now();
    // The stream with the player was asked for once more than it was handed over: the
    // program's own reader asked first and found no direct stream. It counts against the try's
    // and the play's requests as any other.
    void note_request();
    void set_timing(const Timing& timing);
    // What the player reported about `source`.
    void on_player(nuvelta::PlayerEvent event, const QUrl& source,
                   nuvelta::StreamFailure player_reason);

    [[nodiscard]] nuvelta::StreamPhase phase() const { return current; }
    // Suspended, and not yet opened again.
    [[nodiscard]] bool suspended() const { return asleep; }

signals:
    void open_stream(const QUrl& stream);
    void state_changed(const QString& text);

private:
    // A play's state anew: `stream` the one candidate, every count and reason reset.
    void begin_play(const QUrl& stream_address, const QUrl& stream, bool was_heard);
    void on_resolved(const QList<QUrl>& streams);
    void on_resolve_failed(nuvelta::StreamFailure reason);
    void begin_try();
    void open_candidate();
    void next_candidate();
    void probe_candidate();
    void pass_failed();
    // A station heard in this play dropped, or its reconnect try failed: wait and try again,
    // unless its drops have spent what reconnecting may.
    void reconnect();
    void give_up();
    // A station not heard in this play has spent what a play may: nothing more is asked.
    [[nodiscard]] bool play_spent() const;
    void count_downloads();
    void wait_then_try(nuvelta::StreamState shown);
    void tell(nuvelta::StreamState state);

    StreamResolver& resolver;
    nuvelta::StreamPhase current = nuvelta::StreamPhase::Idle;
    QUrl address;
    QList<QUrl> candidates;
    qsizetype candidate = 0;
    // Every stream handed to the player in this try, so a probe cannot send it round again.
    QSet<QUrl> tried;
    // Why each stream probed in this play failed: a server is asked once, not at every try.
    QHash<QUrl, nuvelta::StreamFailure> probed;
    bool heard = false;
    int tries = 0;
    int reconnects = 0;
    // The address as it stands went to the player before the resolver had answered for it.
    bool opened_directly = false;
    bool direct_failed = false;
    nuvelta::StreamFailure player_reason = nuvelta::StreamFailure::Other;
    nuvelta::StreamFailure last_reason = nuvelta::StreamFailure::Other;
    nuvelta::Spent in_try;
    nuvelta::Spent in_play;
    bool out_of_time = false;
    // Since the first drop after the last steady play: reconnecting has a time budget too.
    QElapsedTimer reconnecting;
    std::chrono::milliseconds reconnecting_limit;
    std::chrono::milliseconds longest_wait;
    std::chrono::milliseconds shortest_wait;
    // Suspended: the stream was let go for the machine's sleep, the play is still on.
    bool asleep = false;
    QTimer wait;
    QTimer steady;
    QTimer opening_limit;
    QTimer play_limit;
};
