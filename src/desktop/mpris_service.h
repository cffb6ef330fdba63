#pragma once

#include "desktop/mpris_properties.h"
#include "player/playback_state.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

#include <optional>

class RadioPlayer;

// The player as the desktop's media controls see it (MPRIS2): one object with the root and the
// Player interface, on a session-bus connection of its own, so that each player of a process
// has its own and gives up the name with it. Without a session bus it stays silent and idle.
// It follows the playback core's state and sends PropertiesChanged for whatever changed.
class MprisService : public QObject {
    Q_OBJECT

public:
    explicit MprisService(RadioPlayer& player);
    ~MprisService() override;

    [[nodiscard]] bool registered() const { return on_bus; }
    // This service's own connection on the bus, as the bus names it (":1.42").
    [[nodiscard]] QString unique_name() const { return connection.baseService(); }
    [[nodiscard]] RadioPlayer& radio() const { return player; }
    // What the desktop is shown, derived from the playback core's state as it is now.
    [[nodiscard]] nuvelta::mpris::PlayerState state() const;
    [[nodiscard]] QVariantMap player_properties() const {
        return nuvelta::mpris::player_properties(state());
    }

private:
    // Derives the desktop's view from the core's state and tells the bus what differs.
    void follow(const nuvelta::PlaybackState& playback);

    RadioPlayer& player;
    QDBusConnection connection;
    bool on_bus = false;
    // Which play the desktop sees as one track: a play after a pause keeps it, another station
    // gets the next number. Its title is the core's.
    std::optional<nuvelta::mpris::Track> track;
    // What the bus was told last, to announce only what changed.
    QVariantMap sent;
    std::uint64_t tracks_started = 0;
};
