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

    connect(&player, &RadioPlayer::playback_started, this,
            [this](const QUrl& address, const QString& name) {
                on_event(mpris::Event::Started, address, name);
            });
    connect(&player, &RadioPlayer::playback_paused, this,
            [this] { on_event(mpris::Event::Paused); });
    connect(&player, &RadioPlayer::playback_stopped, this,
            [this] { on_event(mpris::Event::Stopped); });
    connect(&player, &RadioPlayer::now_playing_changed, this, &MprisService::on_title);
    connect(&player, &RadioPlayer::volume_changed, this, &MprisService::refresh);
    connect(&player, &RadioPlayer::station_list_changed, this, &MprisService::refresh);
    refresh();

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

void MprisService::on_event(mpris::Event event, const QUrl& address, const QString& name) {
    current.status = mpris::status_after(current.status, event);
    if (event == mpris::Event::Stopped) {
        current.track.reset();
    } else if (event == mpris::Event::Started) {
        // A play after a pause reopens the same station: the same track to the desktop.
        if (!current.track || current.track->address != address ||
            current.track->station_name != name)
            current.track = mpris::Track{++tracks_started, name, address, {}};
        // The reopened stream names its title anew.
        current.track->title_on_air.clear();
    }
    refresh();
}

void MprisService::on_title(const QString& title) {
    if (!current.track)
        return;
    current.track->title_on_air = title;
    refresh();
}

void MprisService::refresh() {
    current.muted = player._is_muted;
    // What the page shows after its own volume and mute commands.
    current.volume_percent = player._cached_vol;
    current.has_stations = !player.stations.empty();
    QVariantMap now = mpris::player_properties(current);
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
