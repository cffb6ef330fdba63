#include "single_instance.h"

#include "desktop/mpris_properties.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

#include <unistd.h>

namespace {

// One Raise call to whoever owns the player's name, answered within `timeout_ms`.
bool ask_to_raise(int timeout_ms) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(nuvelta::mpris::SERVICE_NAME),
        QString::fromLatin1(nuvelta::mpris::OBJECT_PATH),
        QString::fromLatin1(nuvelta::mpris::ROOT_INTERFACE), QStringLiteral("Raise"));
    // Only a copy that runs may answer; the bus is not to start one.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, std::max(timeout_ms, 1));
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

SingleInstance::SingleInstance(const QString& lock_path)
    : lock(lock_path) {
    // The lock is held for as long as the player runs: its age says nothing, only whether its
    // process still lives.
    lock.setStaleLockTime(0);
}

bool SingleInstance::take_lock() {
    // A lock that cannot be written at all (no runtime directory) decides nothing; the player
    // then starts as it did before there was one.
    return lock.tryLock(0) || lock.error() != QLockFile::LockFailedError;
}

SingleInstance::Outcome SingleInstance::claim(int wait_ms) {
    if (take_lock())
        return Outcome::First;
    // The holder may be starting and not yet on the bus, or closed and not yet gone: it is
    // asked, and the lock tried, until one of them answers.
    const QDeadlineTimer deadline(std::max(wait_ms, 0));
    for (int tries = 0; tries < MAX_TRIES; ++tries) {
        if (ask_to_raise(int(deadline.remainingTime())))
            return Outcome::RaisedFirst;
        if (take_lock())
            return Outcome::First;
        if (deadline.hasExpired())
            break;
        QThread::msleep(ulong(
            std::min<qint64>(RETRY_INTERVAL_MS, std::max<qint64>(deadline.remainingTime(), 0))));
    }
    return Outcome::Refused;
}

void SingleInstance::release() {
    lock.unlock();
}

QString SingleInstance::default_lock_path() {
    // Qt would warn on standard error and make a directory of its own where a session gives no
    // runtime directory; the user's id keeps the name apart from other users' in /tmp.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return QDir::tempPath() + QStringLiteral("/nuvelta-%1.lock").arg(::getuid());
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           QStringLiteral("/nuvelta.lock");
}
