/*
 * Reopens the playback core's station at once when the network turns online again. It follows the
 * core only until a play first sounds, then loads Qt's reachability backend on a later event-loop
 * turn and compares each report with the state kept in `last`.
 */
#include "companion/network_watch.h"

#include "player/playback_core.h"

#include <QTimer>

using Reachability = QNetworkInformation::Reachability;

// Only a change into Online counts: Unknown to Online or Disconnected to Online reopens, while
// Online to Online does nothing.
bool nuvelta::network_came_back(Reachability before, Reachability now) {
    return now == Reachability::Online && before != Reachability::Online;
}

NetworkWatch::NetworkWatch(PlaybackCore& core, QObject* parent)
    : QObject(parent)
    , core(core) {
    connect(&core, &PlaybackCore::changed, this, &NetworkWatch::follow);
}

void NetworkWatch::follow(const nuvelta::PlaybackState& state) {
    if (state.play != nuvelta::PlayState::Playing || !core.sounds())
        return;
    // Once: from here on the backend's reports drive it. Loading it asks the system, which
    // blocks: not inside the report of the play's first sound.
    disconnect(&core, &PlaybackCore::changed, this, &NetworkWatch::follow);
    QTimer::singleShot(0, this, &NetworkWatch::load_backend);
}

void NetworkWatch::load_backend() {
    // Without a backend the watch stays silent for the rest of the run, since follow is already
    // disconnected.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation* information = QNetworkInformation::instance();
    last = information->reachability();
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            &NetworkWatch::on_reachability);
}

void NetworkWatch::on_reachability(Reachability now) {
    // std::exchange stores the new state and hands back the old one.
    if (nuvelta::network_came_back(std::exchange(last, now), now))
        core.reopen_now();
}
