#include "mpris_service.h"

#include "app/radio_player.h"
#include "desktop/mpris_player_adaptor.h"
#include "desktop/mpris_root_adaptor.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace mpris = nuvelta::mpris;

namespace {

QString connection_name() {
    static int made = 0;
    return QStringLiteral("nuvelta-mpris-%1").arg(++made);
}

} // namespace

MprisService::MprisService(RadioPlayer& player)
    : player(player)
    , connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection_name())) {
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);

    connect(&player.playback(), &PlaybackCore::changed, this, &MprisService::follow);
    connect(&player, &RadioPlayer::station_list_changed, this,
            [this] { follow(this->player.playback().state()); });
    follow(player.playback().state());

    if (!connection.isConnected())
        return;
    // Queued behind an earlier owner (another player of this process, a copy on its way out),
    // the name comes to this one once that owner goes.
    on_bus = connection.registerObject(QString::fromLatin1(mpris::OBJECT_PATH), this,
                                       QDBusConnection::ExportAdaptors) &&
             connection.interface()
                 ->registerService(QString::fromLatin1(mpris::SERVICE_NAME),
                                   QDBusConnectionInterface::QueueService,
                                   QDBusConnectionInterface::DontAllowReplacement)
                 .isValid();
}

MprisService::~MprisService() {
    // Off the bus before the connection goes, so no call can reach an object on its way out.
    if (connection.isConnected()) {
        connection.interface()->unregisterService(QString::fromLatin1(mpris::SERVICE_NAME));
        connection.unregisterObject(QString::fromLatin1(mpris::OBJECT_PATH));
    }
    QDBusConnection::disconnectFromBus(connection.name());
}

mpris::PlayerState MprisService::state() const {
    const nuvelta::PlaybackState& playback = player.playback().state();
    mpris::PlayerState now;
    now.status = mpris::status_of(playback.play);
    now.track = track;
    if (now.track)
        now.track->title_on_air = playback.title;
    now.muted = playback.muted;
    // What the page shows after its own volume and mute commands.
    now.volume_percent = playback.volume;
    now.has_stations = !player.stations.empty();
    return now;
}

void MprisService::follow(const nuvelta::PlaybackState& playback) {
    if (playback.play == nuvelta::PlayState::Stopped) {
        track.reset();
    } else if (playback.source.kind != nuvelta::PlaybackSource::Kind::None) {
        // A play after a pause reopens the same station: the same track to the desktop.
        if (!track || track->address != playback.source.address ||
            track->station_name != playback.source.name)
            track =
                mpris::Track{++tracks_started, playback.source.name, playback.source.address, {}};
    }
    QVariantMap now = mpris::player_properties(state());
    const QVariantMap changed = mpris::changed_properties(sent, now);
    sent = std::move(now);
    if (!on_bus || changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(mpris::OBJECT_PATH), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(mpris::PLAYER_INTERFACE) << changed << QStringList();
    connection.send(signal);
}
