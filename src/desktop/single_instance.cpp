#include "single_instance.h"

#include "desktop/mpris_properties.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>

namespace {

bool ask_to_raise(int timeout_ms) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(nuvelta::mpris::SERVICE_NAME),
        QString::fromLatin1(nuvelta::mpris::OBJECT_PATH),
        QString::fromLatin1(nuvelta::mpris::ROOT_INTERFACE), QStringLiteral("Raise"));
    // The first copy may be starting too and not yet on the bus.
    const QDeadlineTimer deadline(timeout_ms);
    for (;;) {
        const QDBusMessage reply = bus.call(call, QDBus::Block, timeout_ms);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
}

} // namespace

SingleInstance::SingleInstance(const QString& lock_path)
    : lock(lock_path) {
    // The lock is held for as long as the player runs: its age says nothing, only whether its
    // process still lives.
    lock.setStaleLockTime(0);
}

SingleInstance::Outcome SingleInstance::claim(int raise_timeout_ms) {
    // A lock that cannot be written at all (no runtime directory) decides nothing; the player
    // then starts as it did before there was one.
    if (lock.tryLock(0) || lock.error() != QLockFile::LockFailedError)
        return Outcome::First;
    return ask_to_raise(raise_timeout_ms) ? Outcome::RaisedFirst : Outcome::Refused;
}

QString SingleInstance::default_lock_path() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           QStringLiteral("/nuvelta.lock");
}
