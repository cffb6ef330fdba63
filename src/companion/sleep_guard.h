#pragma once

#include "player/playback_state.h"

#include <QObject>

#include <chrono>

class PlaybackCore;

// Lets the stream go before the machine sleeps and opens it again on waking, through the login
// manager (org.freedesktop.login1 on the system bus). While a play is on it holds a delay
// inhibitor, so that the login manager waits for the stream to be let go before the machine
// sleeps. The bus is first looked at once a play's sound flows, after the event that told of
// it: connecting to it and finding the login manager block. Without a system bus or a login
// manager nothing changes and nothing is said.
class SleepGuard : public QObject {
    Q_OBJECT

public:
    // How long the Inhibit call may take before it counts as refused.
    static constexpr std::chrono::milliseconds CALL_LIMIT{5000};

    explicit SleepGuard(PlaybackCore& core, QObject* parent = nullptr);
    ~SleepGuard() override;

signals:
    // The machine woke and the play suspended for its sleep is about to be opened again.
    void waking();

private slots:
    void on_prepare_for_sleep(bool going_to_sleep);

private:
    void follow(const nuvelta::PlaybackState& state);
    void watch_bus();
    void take_inhibitor();
    void release_inhibitor();

    PlaybackCore& core;
    bool bus_looked_at = false;
    // The look at the bus is on its way.
    bool looking = false;
    bool on_bus = false;
    // Closes the inhibitor once the stream let go before sleep is gone.
    QMetaObject::Connection pending_release;
    // An Inhibit call is on its way.
    bool asking = false;
    // The login manager refused this play's inhibitor (or is missing): asked again at the next
    // play, not before.
    bool refused = false;
    // The inhibitor: the login manager delays sleep until this is closed.
    int inhibitor = -1;
};
