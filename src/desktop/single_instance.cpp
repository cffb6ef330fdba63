#include "single_instance.h"

#include "desktop/mpris_properties.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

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
    // Qt would warn on standard error and make a directory of its own where a session gives no
    // runtime directory; the user's id keeps the name apart from other users' in /tmp.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return QDir::tempPath() + QStringLiteral("/nuvelta-%1.lock").arg(::getuid());
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           QStringLiteral("/nuvelta.lock");
}
