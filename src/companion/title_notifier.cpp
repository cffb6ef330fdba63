#include "companion/title_notifier.h"

#include "companion/settings.h"
#include "desktop/app_id.h"
#include "player/playback_core.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QWidget>

#include <utility>

namespace {
const auto SERVICE = QStringLiteral("org.freedesktop.Notifications");
const auto PATH = QStringLiteral("/org/freedesktop/Notifications");
const auto INTERFACE = QStringLiteral("org.freedesktop.Notifications");
} // namespace

QString nuvelta::notification_body(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            escaped += QStringLiteral("&amp;");
        else if (c == u'<')
            escaped += QStringLiteral("&lt;");
        else if (c == u'>')
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

TitleNotifier::TitleNotifier(PlaybackCore& core, const UserSettings& settings,
                             const QWidget& window, QObject* parent)
    : QObject(parent)
    , core(core)
    , settings(settings)
    , window(window) {
    connect(&core, &PlaybackCore::title_changed, this, &TitleNotifier::on_title);
}

void TitleNotifier::on_title(const QString& title) {
    if (title.isEmpty())
        return;
    Shown now{title, core.state().source.name};
    // A pause and a play of the same song name it again: still the same one.
    if (std::exchange(last, now) == now)
        return;
    if (!settings.notify_titles() || window.isActiveWindow())
        return;
    if (calling) {
        waiting = std::move(now);
        return;
    }
    notify(now);
}

void TitleNotifier::notify(const Shown& shown) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    if (!body_markup) {
        waiting = shown;
        ask_capabilities();
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), nuvelta::app_id()},
        // A song's title is news for now: kept out of the server's history, never urgent.
        {QStringLiteral("transient"), true},
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(0))},
    };
    call << QStringLiteral("Nuvelta") << shown_id << nuvelta::app_id() << shown.title
         << (*body_markup ? nuvelta::notification_body(shown.station) : shown.station)
         << QStringList() << hints << qint32(-1);
    calling = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, int(CALL_LIMIT.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                calling = false;
                const QDBusPendingReply<uint> reply = *finished;
                // A missing or failing service: this title is not asked again, and the next
                // replaces nothing, since the id may no longer be the program's.
                shown_id = reply.isError() ? 0 : reply.value();
                // The server that answers next may be another one, with other capabilities.
                if (reply.isError())
                    body_markup.reset();
                send_waiting();
            });
}

void TitleNotifier::ask_capabilities() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("GetCapabilities"));
    calling = true;
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, int(CALL_LIMIT.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                calling = false;
                const QDBusPendingReply<QStringList> reply = *finished;
                if (reply.isError()) {
                    // No one to show it: the title goes, and the next title asks again.
                    waiting.reset();
                    return;
                }
                body_markup = reply.value().contains(QStringLiteral("body-markup"));
                send_waiting();
            });
}

void TitleNotifier::send_waiting() {
    // The user may have come back to the window, or turned the setting off, meanwhile; and the
    // title may have gone off the air (a stop, another station).
    if (auto next = std::exchange(waiting, std::nullopt);
        next && settings.notify_titles() && !window.isActiveWindow() &&
        core.state().title == next->title && core.state().source.name == next->station)
        notify(*next);
}
