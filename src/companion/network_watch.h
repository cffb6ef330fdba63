#pragma once

#include "player/playback_state.h"

#include <QNetworkInformation>
#include <QObject>

class PlaybackCore;

namespace nuvelta {

// Whether the network has come back: online now, and not before.
[[nodiscard]] bool network_came_back(QNetworkInformation::Reachability before,
                                     QNetworkInformation::Reachability now);

} // namespace nuvelta

// When the network comes back while a heard station waits to reconnect, the station is opened
// again at once instead of after the rest of its wait. Qt's network information backend is
// loaded once a play's sound first flows; without one nothing changes.
class NetworkWatch : public QObject {
    Q_OBJECT

public:
    explicit NetworkWatch(PlaybackCore& core, QObject* parent = nullptr);

    // The backend's report of the network's reachability.
    void on_reachability(QNetworkInformation::Reachability now);

private:
    void follow(const nuvelta::PlaybackState& state);
    void load_backend();

    PlaybackCore& core;
    QNetworkInformation::Reachability last = QNetworkInformation::Reachability::Unknown;
};
