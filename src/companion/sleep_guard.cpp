#include "companion/sleep_guard.h"

#include "player/playback_core.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QTimer>

#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {
const auto SERVICE = QStringLiteral("org.freedesktop.login1");
const auto PATH = QStringLiteral("/org/freedesktop/login1");
const auto INTERFACE = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

SleepGuard::SleepGuard(PlaybackCore& core, QObject* parent)
    : QObject(parent)
    , core(core) {
    connect(&core, &PlaybackCore::changed, this, &SleepGuard::follow);
}

SleepGuard::~SleepGuard() {
    release_inhibitor();
}

void SleepGuard::follow(const nuvelta::PlaybackState& state) {
    if (state.play != nuvelta::PlayState::Playing) {
        refused = false;
        release_inhibitor();
        return;
    }
    if (core.is_suspended())
        return;
    if (!bus_looked_at) {
        if (core.sounds() && !std::exchange(looking, true)) {
            QTimer::singleShot(0, this, [this] {
                watch_bus();
                follow(core.state());
            });
        }
        return;
    }
    if (on_bus && inhibitor < 0 && !asking && !refused)
        take_inhibitor();
}

void SleepGuard::watch_bus() {
    if (std::exchange(bus_looked_at, true))
        return;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    on_bus = bus.connect(SERVICE, PATH, INTERFACE, QStringLiteral("PrepareForSleep"), this,
                         SLOT(on_prepare_for_sleep(bool)));
}

void SleepGuard::take_inhibitor() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Nuvelta")
         << QStringLiteral("Çalan yayın uykudan önce kapatılıyor") << QStringLiteral("delay");
    asking = true;
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::systemBus().asyncCall(call, int(CALL_LIMIT.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                asking = false;
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                if (reply.isError() || !reply.value().isValid()) {
                    refused = true;
                    return;
                }
                // Our own copy: the reply's goes with the reply.
                const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
                if (fd < 0) {
                    refused = true;
                    return;
                }
                inhibitor = fd;
                // The play ended, or sleep began, while the call was on its way.
                if (core.is_suspended() || core.state().play != nuvelta::PlayState::Playing)
                    release_inhibitor();
            });
}

void SleepGuard::release_inhibitor() {
    if (inhibitor < 0)
        return;
    ::close(inhibitor);
    inhibitor = -1;
}

void SleepGuard::on_prepare_for_sleep(bool going_to_sleep) {
    if (going_to_sleep) {
        // A second notice: the stream is let go already, or on its way to it.
        if (core.is_suspended())
            return;
        // The login manager may let the machine sleep once the inhibitor is closed: only after
        // the server's connection has gone. An order held while the player opens a stream is
        // carried out within the core's hold limit.
        if (!core.suspend() || !core.holds_stream()) {
            release_inhibitor();
            return;
        }
        QObject::disconnect(pending_release);
        pending_release = connect(
            &core, &PlaybackCore::stream_released, this, [this] { release_inhibitor(); },
            Qt::SingleShotConnection);
        return;
    }
    QObject::disconnect(pending_release);
    if (!core.is_suspended())
        return;
    // Whoever ends the play at waking does it before the stream is opened again.
    emit waking();
    core.reopen_now();
    follow(core.state());
}
