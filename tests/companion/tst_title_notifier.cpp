// The title on the air as a desktop notification: a notification service of the test's own on
// the bed's session bus, the real page, icecast2's admin interface changing the title.
#include "companion/companion.h"
#include "companion/settings.h"
#include "companion/title_notifier.h"
#include "desktop/app_id.h"
#include "support/harness.h"
#include "support/icecast.h"
#include "support/sound_sink.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include <utility>

using namespace nuvelta::test;

namespace {

struct Notified {
    QString app_name;
    uint replaces_id = 0;
    QString app_icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expire_timeout = 0;
};

// org.freedesktop.Notifications as a desktop's notification server offers it, recording every
// Notify and answering each with an id of its own.
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    FakeNotifications()
        : connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                   QStringLiteral("fake-notifications"))) {}
    ~FakeNotifications() override {
        leave();
        QDBusConnection::disconnectFromBus(connection.name());
    }

    [[nodiscard]] bool serve() {
        return connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                         QDBusConnection::ExportAllSlots) &&
               connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    void leave() {
        connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

    QList<Notified> received;
    QList<uint> given;
    // Whether the server says it reads markup in the body.
    bool body_markup = true;
    // While set, GetCapabilities gets its answer only when release() is called.
    bool hold = false;

    void release() {
        hold = false;
        for (const auto& [call, answer] : std::exchange(held, {}))
            connection.send(call.createReply(answer));
    }
    [[nodiscard]] bool holding() const { return !held.isEmpty(); }

public slots:
    uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expire_timeout) {
        received.append(
            {app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout});
        given.append(next_id++);
        return given.last();
    }
    QStringList GetCapabilities() {
        QStringList capabilities{QStringLiteral("body")};
        if (body_markup)
            capabilities.append(QStringLiteral("body-markup"));
        if (hold) {
            setDelayedReply(true);
            held.append({message(), capabilities});
        }
        return capabilities;
    }

private:
    QDBusConnection connection;
    uint next_id = 41;
    QList<std::pair<QDBusMessage, QVariant>> held;
};

const QString STATION = QStringLiteral("Gece & <Gündüz>");

// Bytes (the urgency) as numbers rather than as characters.
QVariantMap readable(QVariantMap hints) {
    for (QVariant& value : hints)
        if (value.metaType() == QMetaType::fromType<uchar>())
            value = int(value.value<uchar>());
    return hints;
}

// What the service was sent, kept beside the screenshots when a directory is given for them.
void keep_capture(const FakeNotifications& service) {
    const QString dir = qEnvironmentVariable("NUVELTA_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    QJsonArray calls;
    for (qsizetype i = 0; i < service.received.size(); ++i) {
        const Notified& call = service.received[i];
        calls.append(QJsonObject{
            {"app_name", call.app_name},
            {"replaces_id", qint64(call.replaces_id)},
            {"app_icon", call.app_icon},
            {"summary", call.summary},
            {"body", call.body},
            {"actions", QJsonArray::fromStringList(call.actions)},
            {"hints", QJsonObject::fromVariantMap(readable(call.hints))},
            {"expire_timeout", call.expire_timeout},
            {"returned_id", qint64(service.given.value(i))},
        });
    }
    QDir().mkpath(dir);
    QFile file(QDir(dir).filePath(QStringLiteral("notifications.json")));
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(calls).toJson());
}

} // namespace

class TitleNotifierTest : public QObject {
    Q_OBJECT

private slots:
    void body_is_escaped_data();
    void body_is_escaped();
    void one_notification_per_title_data();
    void one_notification_per_title();
    void waiting_title_is_still_wanted_data();
    void waiting_title_is_still_wanted();
};

void TitleNotifierTest::body_is_escaped_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("body");
    QTest::newRow("plain") << "Radyo Bir"
                           << "Radyo Bir";
    QTest::newRow("markup") << "<b>Kalın</b> & <i>"
                            << "&lt;b&gt;Kalın&lt;/b&gt; &amp; &lt;i&gt;";
    QTest::newRow("an entity stays text") << "&amp;"
                                          << "&amp;amp;";
}

void TitleNotifierTest::body_is_escaped() {
    QFETCH(QString, text);
    QFETCH(QString, body);
    QCOMPARE(nuvelta::notification_body(text), body);
}

void TitleNotifierTest::one_notification_per_title_data() {
    // How things stand when the first title comes; the second always comes with the service
    // there, the setting on and another window active.
    QTest::addColumn<bool>("served");
    QTest::addColumn<bool>("setting");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("markup"); // the server reads markup in the body
    QTest::newRow("shown") << true << true << false << true;
    QTest::newRow("shown as plain text") << true << true << false << false;
    QTest::newRow("window active") << true << true << true << true;
    QTest::newRow("setting off") << true << false << false << true;
    QTest::newRow("no service") << false << true << false << true;
    QTest::newRow("no service, then plain text") << false << true << false << false;
}

// One Notify per title on the air, each replacing the last; none while the player's window is
// the active one, none with the setting off, nothing when no one serves notifications. What
// was not sent is shown by the next one: calls from one connection arrive in order.
void TitleNotifierTest::one_notification_per_title() {
    QFETCH(bool, served);
    QFETCH(bool, setting);
    QFETCH(bool, active);
    QFETCH(bool, markup);
    const QString body = markup ? QStringLiteral("Gece &amp; &lt;Gündüz&gt;") : STATION;
    Icecast icecast;
    const QString failure = icecast.start("mp3");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    WorkDir dir;
    write_stations(dir, {{STATION, icecast.mount()}});
    FakeNotifications service;
    service.body_markup = markup;
    if (served)
        QVERIFY(service.serve());
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& player = fixture.player();
    player.companion->user_settings->set_notify_titles(setting);
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    QVERIFY(fixture.click(".row"));
    QVERIFY2(present(wait_present("icecast2 mount")), qPrintable(icecast.log()));

    QWidget other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.resize(200, 200);
    other.show();
    const auto make_active = [](QWidget& window) {
        window.activateWindow();
        return wait_until([&window] { return window.isActiveWindow(); });
    };
    QVERIFY(make_active(active ? static_cast<QWidget&>(player) : other));
    const PlaybackCore& core = player.playback();

    QVERIFY(icecast.set_title("Birinci%20%C5%9Fark%C4%B1").isEmpty());
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(core.state().title, QStringLiteral("Birinci şarkı"), 30000);
    const bool shown = served && setting && !active;
    if (shown) {
        NUVELTA_TRY_COMPARE(service.received.size(), 1);
        const Notified& first = service.received.first();
        QCOMPARE(first.app_name, QStringLiteral("Nuvelta"));
        QCOMPARE(first.replaces_id, 0u);
        QCOMPARE(first.app_icon, nuvelta::app_id());
        QCOMPARE(first.summary, QStringLiteral("Birinci şarkı"));
        QCOMPARE(first.body, body);
        QCOMPARE(first.actions, QStringList());
        QCOMPARE(first.hints.value(QStringLiteral("desktop-entry")).toString(), nuvelta::app_id());
        // A byte, as the urgency hint is typed; low.
        const QVariant urgency = first.hints.value(QStringLiteral("urgency"));
        QCOMPARE(urgency.metaType(), QMetaType::fromType<uchar>());
        QCOMPARE(urgency.value<uchar>(), uchar(0));
        QCOMPARE(first.expire_timeout, -1);
    }

    if (!served)
        QVERIFY(service.serve());
    player.companion->user_settings->set_notify_titles(true);
    QVERIFY(make_active(other));
    QVERIFY(!player.isActiveWindow());
    QVERIFY(icecast.set_title("%C4%B0kinci%20%C5%9Fark%C4%B1").isEmpty());
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(core.state().title, QStringLiteral("İkinci şarkı"), 30000);
    NUVELTA_TRY_VERIFY(!service.received.isEmpty() &&
                       service.received.last().summary == QStringLiteral("İkinci şarkı"));
    QCOMPARE(service.received.size(), shown ? 2 : 1);
    QCOMPARE(service.received.last().body, body);
    QCOMPARE(service.received.last().replaces_id, shown ? service.given.first() : 0u);

    // A pause and a play name the same song again: not shown a second time.
    QVERIFY(fixture.click("#pause"));
    NUVELTA_TRY_COMPARE(core.state().title, QString());
    QVERIFY(fixture.click("#play"));
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(core.state().title, QStringLiteral("İkinci şarkı"), 30000);
    QVERIFY(make_active(other));
    QVERIFY(icecast.set_title("%C3%9C%C3%A7%C3%BCnc%C3%BC").isEmpty());
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(core.state().title, QStringLiteral("Üçüncü"), 30000);
    NUVELTA_TRY_VERIFY(service.received.last().summary == QStringLiteral("Üçüncü"));
    QCOMPARE(service.received.size(), shown ? 3 : 2);
    QCOMPARE(service.received.last().replaces_id, service.given.value(service.given.size() - 2));
    if (shown)
        keep_capture(service);
}

void TitleNotifierTest::waiting_title_is_still_wanted_data() {
    // What happens while the first title waits for the server's capabilities.
    QTest::addColumn<bool>("come_back"); // the player's window becomes the active one
    QTest::addColumn<bool>("turn_off");  // the setting is turned off
    QTest::addColumn<QStringList>("summaries");
    const QString first = QStringLiteral("Birinci şarkı");
    const QString second = QStringLiteral("İkinci şarkı");
    const QString third = QStringLiteral("Üçüncü");
    QTest::newRow("still away") << false << false << QStringList{first, second, third};
    QTest::newRow("back at the window") << true << false << QStringList{third};
    QTest::newRow("setting off") << false << true << QStringList{third};
}

// A title that waited for a call's answer is sent only if it is still wanted then; a later
// title shows that nothing else was sent, since calls from one connection arrive in order.
void TitleNotifierTest::waiting_title_is_still_wanted() {
    QFETCH(bool, come_back);
    QFETCH(bool, turn_off);
    QFETCH(QStringList, summaries);
    Icecast icecast;
    const QString failure = icecast.start("mp3");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    WorkDir dir;
    write_stations(dir, {{STATION, icecast.mount()}});
    FakeNotifications service;
    QVERIFY(service.serve());
    service.hold = true;
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& player = fixture.player();
    player.companion->user_settings->set_notify_titles(true);
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    QVERIFY(fixture.click(".row"));
    QVERIFY2(present(wait_present("icecast2 mount")), qPrintable(icecast.log()));

    QWidget other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.resize(200, 200);
    other.show();
    const auto make_active = [](QWidget& window) {
        window.activateWindow();
        return wait_until([&window] { return window.isActiveWindow(); });
    };
    QVERIFY(make_active(other));
    const PlaybackCore& core = player.playback();

    QVERIFY(icecast.set_title("Birinci%20%C5%9Fark%C4%B1").isEmpty());
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(service.holding(), 30000);
    if (come_back)
        QVERIFY(make_active(player));
    if (turn_off)
        player.companion->user_settings->set_notify_titles(false);
    service.release();
    // The answer is on its way already; the next title, asked for only now, comes after it.
    QVERIFY(icecast.set_title("%C4%B0kinci%20%C5%9Fark%C4%B1").isEmpty());
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(core.state().title, QStringLiteral("İkinci şarkı"), 30000);

    if (come_back)
        QVERIFY(make_active(other));
    if (turn_off)
        player.companion->user_settings->set_notify_titles(true);
    QVERIFY(icecast.set_title("%C3%9C%C3%A7%C3%BCnc%C3%BC").isEmpty());
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(core.state().title, QStringLiteral("Üçüncü"), 30000);
    NUVELTA_TRY_VERIFY(!service.received.isEmpty() &&
                       service.received.last().summary == summaries.last());
    QStringList sent;
    for (const Notified& call : service.received)
        sent.append(call.summary);
    QCOMPARE(sent, summaries);
    QCOMPARE(service.received.last().replaces_id,
             summaries.size() > 1 ? service.given.value(service.given.size() - 2) : 0u);
    QCOMPARE(service.received.last().body, QStringLiteral("Gece &amp; &lt;Gündüz&gt;"));
}

NUVELTA_TEST_MAIN(TitleNotifierTest)
#include "tst_title_notifier.moc"
