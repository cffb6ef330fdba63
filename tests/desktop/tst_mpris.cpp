// The player on the test bed's session bus, driven by clients nobody here wrote: playerctl for
// what a shell or a media key does, gdbus for the interfaces and the signals as they are sent.

#include "bridge/script_string.h"
#include "bus_client.h"
#include "desktop/mpris_service.h"
#include "support/harness.h"
#include "support/sound_sink.h"
#include "support/stream_server.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaPlayer>
#include <QProcess>
#include <QRegularExpression>

using namespace nuvelta::test;

namespace {

const QString SERVICE = QStringLiteral("org.mpris.MediaPlayer2.nuvelta");

// Nothing listens on port 9: every play fails in the media back end, which the program never
// learns of.
void write_stations(const WorkDir& dir, const QList<std::pair<QString, QUrl>>& stations) {
    QJsonArray list;
    for (const auto& [name, url] : stations)
        list.append(QJsonObject{{"name", name}, {"url", url.toString()}, {"genre", "Pop"}});
    dir.write("stations.json", QJsonDocument(list).toJson());
}

const QList<std::pair<QString, QUrl>> THREE{
    {QStringLiteral("Radyo 0"), QUrl(QStringLiteral("http://127.0.0.1:9/radyo-0"))},
    {QStringLiteral("Radyo 1"), QUrl(QStringLiteral("http://127.0.0.1:9/radyo-1"))},
    {QStringLiteral("Radyo 2"), QUrl(QStringLiteral("http://127.0.0.1:9/radyo-2"))}};

// The fixture's player, once it owns the bus name (an earlier test's player may still be
// giving it up).
bool owns_name(PlayerFixture& fixture) {
    const QString own = fixture.player().mpris->unique_name();
    return wait_until(
        [&] {
            return QDBusConnection::sessionBus().interface()->serviceOwner(SERVICE).value() == own;
        },
        20000);
}

void run_steps(RadioPlayer& player, const QStringList& steps) {
    for (const QString& step : steps)
        player.handle_web_command(step.section(u'/', 0, 0), step.section(u'/', 1));
}

// The page calls of a command: without the elapsed clock's ticks, which keep coming while a
// station plays and belong to no command.
QStringList command_calls(const QStringList& calls) {
    static const QRegularExpression tick(QStringLiteral("^setTimeInfo\\(\"(?!00:00:00)"));
    QStringList kept;
    for (const QString& call : calls)
        if (!tick.match(call).hasMatch())
            kept << call;
    return kept;
}

QString status() {
    return playerctl({QStringLiteral("status")}).text();
}

QString metadata(const char* format) {
    return playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                      QString::fromLatin1(format)})
        .text();
}

ClientResult gdbus_on_player(const QStringList& arguments) {
    return run_client(QStringLiteral("gdbus"),
                      QStringList{QStringLiteral("call"), QStringLiteral("--session"),
                                  QStringLiteral("--dest"), SERVICE,
                                  QStringLiteral("--object-path"),
                                  QStringLiteral("/org/mpris/MediaPlayer2")} +
                          arguments);
}

} // namespace

class MprisTest : public QObject {
    Q_OBJECT

private slots:
    void stopped_at_start();
    void commands_data();
    void commands();
    void volume_sets_the_sound();
    void play_while_playing_changes_nothing();
    void volume_while_muted_shows_in_the_page();
    void given_up_station_reads_stopped();
    void halt_from_the_desktop_reads_as_in_the_page_data();
    void halt_from_the_desktop_reads_as_in_the_page();
    void volume_from_outside_data();
    void volume_from_outside();
    void metadata_follows_station_and_title();
    void introspection_data();
    void introspection();
    void properties_changed_data();
    void properties_changed();
    void pause_while_stopped_changes_nothing();
    void one_change_per_halt_or_play_data();
    void one_change_per_halt_or_play();
};

void MprisTest::stopped_at_start() {
    WorkDir dir;
    write_stations(dir, THREE);
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(owns_name(fixture));
    QCOMPARE(status(), QStringLiteral("Stopped"));
    const ClientResult identity = run_client(
        QStringLiteral("gdbus"),
        {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), SERVICE,
         QStringLiteral("--object-path"), QStringLiteral("/org/mpris/MediaPlayer2"),
         QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
         QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Identity")});
    QCOMPARE(identity.text(), QStringLiteral("(<'Nuvelta'>,)"));
}

void MprisTest::commands_data() {
    // Steps through the page bridge first, then one playerctl command and the page's button
    // that does the same; the status and the title it leaves.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("title");
    QTest::newRow("play-pause while stopped") << QStringList{} << "play-pause"
                                              << "#play"
                                              << "Playing"
                                              << "Radyo 0";
    QTest::newRow("play-pause while playing") << QStringList{"play_station/1"} << "play-pause"
                                              << "#pause"
                                              << "Paused"
                                              << "Radyo 1";
    QTest::newRow("play after pause") << QStringList{"play_station/1", "pause"} << "play"
                                      << "#play"
                                      << "Playing"
                                      << "Radyo 1";
    QTest::newRow("pause") << QStringList{"play_station/2"} << "pause"
                           << "#pause"
                           << "Paused"
                           << "Radyo 2";
    QTest::newRow("next") << QStringList{"play_station/1"} << "next"
                          << "#next"
                          << "Playing"
                          << "Radyo 2";
    QTest::newRow("next after last") << QStringList{"play_station/2"} << "next"
                                     << "#next"
                                     << "Playing"
                                     << "Radyo 0";
    QTest::newRow("previous") << QStringList{"play_station/1"} << "previous"
                              << "#prev"
                              << "Playing"
                              << "Radyo 0";
    QTest::newRow("previous while stopped") << QStringList{} << "previous"
                                            << "#prev"
                                            << "Playing"
                                            << "Radyo 1";
    QTest::newRow("stop") << QStringList{"play_station/1"} << "stop"
                          << "#stop"
                          << "Stopped" << QString();
}

void MprisTest::commands() {
    QFETCH(QStringList, steps);
    QFETCH(QString, command);
    QFETCH(QString, button);
    QFETCH(QString, status);
    QFETCH(QString, title);
    // The calls and the station index the command leaves in a player that has just started and
    // gone through the steps: from the desktop, then from the page.
    const auto carry_out = [&](bool from_desktop, QStringList& calls, qint64& index) {
        WorkDir dir;
        write_stations(dir, THREE);
        PlayerFixture fixture;
        QVERIFY(fixture.wait_loaded());
        QVERIFY(fixture.wait_for("document.querySelectorAll('[data-idx]').length === 3"));
        QVERIFY(owns_name(fixture));
        run_steps(fixture.player(), steps);
        fixture.calls().clear();
        if (from_desktop) {
            const ClientResult sent = playerctl({command});
            QVERIFY2(sent.ok(), sent.errors);
        } else {
            QVERIFY(fixture.click(button));
            NUVELTA_TRY_VERIFY(!command_calls(fixture.calls().all).isEmpty());
        }
        calls = command_calls(fixture.calls().all);
        index = fixture.player().current_station_idx;
        QCOMPARE(::status(), status);
        QCOMPARE(metadata("{{title}}"), title);
    };
    QStringList desktop_calls;
    QStringList page_calls;
    qint64 desktop_index = 0;
    qint64 page_index = 0;
    carry_out(true, desktop_calls, desktop_index);
    if (QTest::currentTestFailed())
        return;
    carry_out(false, page_calls, page_index);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(desktop_calls, page_calls);
    QCOMPARE(desktop_index, page_index);
}

// The page's volume command, and the page shown the new level.
void MprisTest::volume_sets_the_sound() {
    QVERIFY2(silent(wait_for_level(silent, 10000)), "the null sink is not silent to begin with");
    StreamServer stream;
    WorkDir dir;
    write_stations(dir, {{QStringLiteral("Loopback"), stream.url()}});
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(owns_name(fixture));
    RadioPlayer& player = fixture.player();

    QVERIFY(playerctl({QStringLiteral("play")}).ok());
    (void)wait_for_level(present);
    const double at_75 = record_rms(1500);
    QVERIFY2(present(at_75), qPrintable(QString::number(at_75)));

    fixture.calls().clear();
    QVERIFY(playerctl({QStringLiteral("volume"), QStringLiteral("0.4")}).ok());
    QCOMPARE(command_calls(fixture.calls().all), QStringList{"updateVolumeUI(40);"});
    QCOMPARE(player._cached_vol, 40);
    QVERIFY(fixture.wait_for("document.getElementById('volume').value === '40'"));
    QCOMPARE(fixture.eval("document.getElementById('volume-value').textContent").toString(),
             QStringLiteral("%40"));
    QCOMPARE(playerctl({QStringLiteral("volume")}).text(), QStringLiteral("0.400000"));

    // Linear volume: 40 gives about 40/75 of the level at 75, once the new level has settled.
    const double at_40 = wait_for_level([&](double level) { return level < 0.8 * at_75; });
    QVERIFY2(at_40 > 0.35 * at_75 && at_40 < 0.75 * at_75,
             qPrintable(QStringLiteral("%1 at 40, %2 at 75").arg(at_40).arg(at_75)));
    QVERIFY(playerctl({QStringLiteral("stop")}).ok());
    QVERIFY(silent(wait_silent("stopped")));
}

// Play while a station plays has no effect: the server hears no second request and the clock
// runs on.
void MprisTest::play_while_playing_changes_nothing() {
    StreamServer stream;
    WorkDir dir;
    write_stations(dir, {{QStringLiteral("Loopback"), stream.url()}});
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(owns_name(fixture));
    RadioPlayer& player = fixture.player();

    QVERIFY(playerctl({QStringLiteral("play")}).ok());
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(player.play_time >= 3, 20000);
    QCOMPARE(stream.requests().size(), qsizetype(1));
    const qint64 before = player.play_time;
    QVERIFY(playerctl({QStringLiteral("play")}).ok());
    // Nothing to wait for but a second request or a restarted clock that must not come.
    spin(1500);
    QCOMPARE(stream.requests().size(), qsizetype(1));
    QVERIFY2(player.play_time >= before, qPrintable(QString::number(player.play_time)));
    QCOMPARE(status(), QStringLiteral("Playing"));
    QVERIFY(playerctl({QStringLiteral("stop")}).ok());
}

// A volume from the desktop while the page's mute is on: the sound is back, and the page's
// mute button and slider say so.
void MprisTest::volume_while_muted_shows_in_the_page() {
    WorkDir dir;
    write_stations(dir, THREE);
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(owns_name(fixture));
    const QString pressed =
        QStringLiteral("document.getElementById('mute').getAttribute('aria-pressed')");

    QVERIFY(fixture.click(QStringLiteral("#mute")));
    NUVELTA_TRY_VERIFY(fixture.player()._is_muted);
    QVERIFY(fixture.wait_for(pressed + QStringLiteral(" === 'true'")));
    QCOMPARE(playerctl({QStringLiteral("volume")}).text(), QStringLiteral("0.000000"));

    QVERIFY(playerctl({QStringLiteral("volume"), QStringLiteral("0.4")}).ok());
    QVERIFY(!fixture.player()._is_muted);
    QVERIFY(!fixture.player().media.output().isMuted());
    QVERIFY(fixture.wait_for(pressed + QStringLiteral(" === 'false'")));
    QVERIFY(fixture.wait_for("document.getElementById('volume').value === '40'"));
    QCOMPARE(fixture.eval("document.getElementById('volume-value').textContent").toString(),
             QStringLiteral("%40"));
    QCOMPARE(playerctl({QStringLiteral("volume")}).text(), QStringLiteral("0.400000"));

    // And the page's own mute goes on from there.
    QVERIFY(fixture.click(QStringLiteral("#mute")));
    NUVELTA_TRY_VERIFY(fixture.player()._is_muted);
    QVERIFY(fixture.wait_for(pressed + QStringLiteral(" === 'true'")));
}

// A station nobody answers for is given up; the desktop then reads Stopped, and PlayPause
// tries it again.
void MprisTest::given_up_station_reads_stopped() {
    WorkDir dir;
    write_stations(dir, THREE);
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(owns_name(fixture));

    QVERIFY(playerctl({QStringLiteral("play")}).ok());
    QVERIFY(fixture.wait_for("document.getElementById('stream-state').textContent"
                             ".startsWith('İstasyona ulaşılamıyor')",
                             60000));
    NUVELTA_TRY_COMPARE(status(), QStringLiteral("Stopped"));
    QCOMPARE(fixture.player().media.player().playbackState(), QMediaPlayer::StoppedState);
    QCOMPARE(fixture.player().media.player().source(), QUrl());
    // The page no longer draws it as playing either.
    QVERIFY(fixture.wait_for("document.getElementById('state').textContent === 'Ulaşılamıyor'"
                             " && !document.body.classList.contains('playing')"));

    QVERIFY(playerctl({QStringLiteral("play-pause")}).ok());
    QCOMPARE(status(), QStringLiteral("Playing"));
    QCOMPARE(fixture.player().current_station_idx, qint64(0));
}

void MprisTest::halt_from_the_desktop_reads_as_in_the_page_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("shown");
    QTest::newRow("pause") << "pause"
                           << "Duraklatıldı";
    QTest::newRow("stop") << "stop"
                          << "Durduruldu";
}

// The page's play state line after a pause or a stop from the desktop reads as after its own.
void MprisTest::halt_from_the_desktop_reads_as_in_the_page() {
    QFETCH(QString, command);
    QFETCH(QString, shown);
    StreamServer stream;
    WorkDir dir;
    write_stations(dir, {{QStringLiteral("Loopback"), stream.url()}});
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(owns_name(fixture));
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));

    QVERIFY(fixture.click(QStringLiteral(".row")));
    QVERIFY(fixture.wait_for("document.getElementById('state').textContent === 'Çalıyor'"));
    QVERIFY(playerctl({command}).ok());
    QVERIFY(fixture.wait_for(QStringLiteral("document.getElementById('state').textContent === %1")
                                 .arg(nuvelta::script_string(shown))));
    QVERIFY(fixture.wait_for("!document.body.classList.contains('playing')"));
}

void MprisTest::volume_from_outside_data() {
    // A value as gdbus writes it; the page's volume afterwards, and the Volume read back.
    QTest::addColumn<QString>("value");
    QTest::addColumn<qint64>("percent");
    QTest::addColumn<QString>("volume");
    QTest::newRow("0.4") << "<0.4>" << qint64(40) << "0.400000";
    QTest::newRow("silent") << "<0.0>" << qint64(0) << "0.000000";
    QTest::newRow("negative") << "<-0.5>" << qint64(0) << "0.000000";
    QTest::newRow("above 1") << "<1.5>" << qint64(100) << "1.000000";
    QTest::newRow("+inf") << "<inf>" << qint64(100) << "1.000000";
    QTest::newRow("-inf") << "<-inf>" << qint64(0) << "0.000000";
    QTest::newRow("NaN ignored") << "<nan>" << qint64(75) << "0.750000";
    QTest::newRow("a string ignored") << "<'laut'>" << qint64(75) << "0.750000";
    // QtDBus hands on an integer as the double of the same value.
    QTest::newRow("an integer") << "<int32 1>" << qint64(100) << "1.000000";
}

void MprisTest::volume_from_outside() {
    QFETCH(QString, value);
    QFETCH(qint64, percent);
    QFETCH(QString, volume);
    WorkDir dir;
    write_stations(dir, THREE);
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(owns_name(fixture));

    (void)gdbus_on_player(
        {QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.Properties.Set"),
         QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Volume"), value});
    QCOMPARE(fixture.player()._cached_vol, percent);
    QCOMPARE(playerctl({QStringLiteral("volume")}).text(), volume);
    QVERIFY(fixture.player().isVisible());
}

void MprisTest::metadata_follows_station_and_title() {
    WorkDir dir;
    write_stations(dir, THREE);
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(owns_name(fixture));
    RadioPlayer& player = fixture.player();
    const char* format = "{{title}}|{{album}}|{{xesam:url}}|{{mpris:trackid}}";

    player.handle_web_command(QStringLiteral("play_station"), QStringLiteral("1"));
    const QString first = metadata(format);
    QVERIFY2(first.startsWith(u"Radyo 1|Radyo 1|http://127.0.0.1:9/radyo-1|'/nuvelta/track/"),
             qPrintable(first));

    // A title as the stream names it, handed to the core as its clock would.
    player.playback().take_title(QStringLiteral("Sanatçı - Şarkı"));
    QCOMPARE(metadata(format), QStringLiteral("Sanatçı - Şarkı|Radyo 1|") + first.section(u'|', 2));

    QVERIFY(playerctl({QStringLiteral("next")}).ok());
    const QString second = metadata(format);
    QVERIFY2(second.startsWith(u"Radyo 2|Radyo 2|http://127.0.0.1:9/radyo-2|'/nuvelta/track/"),
             qPrintable(second));
    QVERIFY(second.section(u'|', 3) != first.section(u'|', 3));
}

void MprisTest::introspection_data() {
    // An interface and a line of gdbus's description of it, after a play.
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("line");
    const QString root = QStringLiteral("org.mpris.MediaPlayer2");
    const QString player = QStringLiteral("org.mpris.MediaPlayer2.Player");
    QTest::newRow("Identity") << root << "readonly s Identity = 'Nuvelta';";
    QTest::newRow("DesktopEntry") << root << "readonly s DesktopEntry = 'io.github.nuvelta.Nuvelta';";
    QTest::newRow("CanRaise") << root << "readonly b CanRaise = true;";
    QTest::newRow("CanQuit") << root << "readonly b CanQuit = true;";
    QTest::newRow("HasTrackList") << root << "readonly b HasTrackList = false;";
    QTest::newRow("SupportedUriSchemes")
        << root << "readonly as SupportedUriSchemes = ['http', 'https'];";
    QTest::newRow("SupportedMimeTypes")
        << root << "readonly as SupportedMimeTypes = ['audio/mpeg',";
    QTest::newRow("Raise") << root << "Raise();";
    QTest::newRow("Quit") << root << "Quit();";
    QTest::newRow("PlaybackStatus") << player << "readonly s PlaybackStatus = 'Playing';";
    QTest::newRow("trackid is o")
        << player << "readonly a{sv} Metadata = {'mpris:trackid': <objectpath '/nuvelta/track/";
    QTest::newRow("Volume is d") << player << "readwrite d Volume = 0.75;";
    QTest::newRow("Rate") << player << "readwrite d Rate = 1.0;";
    QTest::newRow("MinimumRate") << player << "readonly d MinimumRate = 1.0;";
    QTest::newRow("MaximumRate") << player << "readonly d MaximumRate = 1.0;";
    QTest::newRow("Position") << player << "readonly x Position = 0;";
    QTest::newRow("CanGoNext") << player << "readonly b CanGoNext = true;";
    QTest::newRow("CanGoPrevious") << player << "readonly b CanGoPrevious = true;";
    QTest::newRow("CanPlay") << player << "readonly b CanPlay = true;";
    QTest::newRow("CanPause") << player << "readonly b CanPause = true;";
    QTest::newRow("CanSeek") << player << "readonly b CanSeek = false;";
    QTest::newRow("CanControl") << player << "readonly b CanControl = true;";
    for (const char* method :
         {"Next();", "Previous();", "Pause();", "PlayPause();", "Stop();", "Play();"})
        QTest::newRow(method) << player << method;
    QTest::newRow("Seeked") << player << "Seeked(x Position);";
}

void MprisTest::introspection() {
    QFETCH(QString, interface);
    QFETCH(QString, line);
    // One introspection of one player serves every row.
    static QString text;
    if (text.isEmpty()) {
        WorkDir dir;
        write_stations(dir, THREE);
        PlayerFixture fixture;
        QVERIFY(fixture.wait_loaded());
        QVERIFY(owns_name(fixture));
        fixture.player().handle_web_command(QStringLiteral("play"), {});
        const ClientResult introspect = run_client(
            QStringLiteral("gdbus"),
            {QStringLiteral("introspect"), QStringLiteral("--session"), QStringLiteral("--dest"),
             SERVICE, QStringLiteral("--object-path"), QStringLiteral("/org/mpris/MediaPlayer2")});
        QVERIFY2(introspect.ok(), introspect.errors);
        text = QString::fromUtf8(introspect.output);
    }
    // The block of the one interface, up to the next.
    const qsizetype start = text.indexOf(QStringLiteral("interface %1 {").arg(interface));
    QVERIFY2(start >= 0, qPrintable(text));
    const QString block = text.mid(start, text.indexOf(u"\n  };", start) - start);
    QVERIFY2(block.contains(line), qPrintable(block));
}

void MprisTest::properties_changed_data() {
    // What the player is made to do, and what the Player interface's PropertiesChanged then
    // holds, as gdbus monitor prints it.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("changed");
    QTest::newRow("play: status") << "play"
                                  << "'PlaybackStatus': <'Playing'>";
    QTest::newRow("play: metadata")
        << "play"
        << "'Metadata': <{'mpris:trackid': <objectpath '/nuvelta/track/";
    QTest::newRow("pause") << "pause"
                           << "'PlaybackStatus': <'Paused'>";
    QTest::newRow("stop: status") << "stop"
                                  << "'PlaybackStatus': <'Stopped'>";
    QTest::newRow("stop: no track") << "stop"
                                    << "'Metadata': <{'mpris:trackid': <objectpath "
                                       "'/org/mpris/MediaPlayer2/TrackList/NoTrack'>}>";
    QTest::newRow("title on the air") << "title"
                                      << "'xesam:title': <'Sanatçı - Şarkı'>";
    QTest::newRow("page's volume") << "volume"
                                   << "'Volume': <0.40000";
    QTest::newRow("mute") << "mute"
                          << "'Volume': <0.0>";
    QTest::newRow("list emptied") << "empty"
                                  << "'CanPlay': <false>";
}

void MprisTest::properties_changed() {
    QFETCH(QString, action);
    QFETCH(QString, changed);
    WorkDir dir;
    write_stations(dir, THREE);
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(owns_name(fixture));
    RadioPlayer& player = fixture.player();
    if (action == u"pause" || action == u"stop" || action == u"title")
        player.handle_web_command(QStringLiteral("play"), {});

    QProcess monitor;
    monitor.setProcessChannelMode(QProcess::MergedChannels);
    monitor.start(QStringLiteral("gdbus"),
                  {QStringLiteral("monitor"), QStringLiteral("--session"), QStringLiteral("--dest"),
                   SERVICE, QStringLiteral("--object-path"),
                   QStringLiteral("/org/mpris/MediaPlayer2")});
    QByteArray seen;
    const auto has = [&](const QString& text) {
        seen += monitor.readAll();
        return QString::fromUtf8(seen).contains(text);
    };
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(has(QStringLiteral("owned by")), 20000);
    // The monitor says it is there before the bus passes it every signal: a change of volume,
    // made again until one is seen, shows that it listens.
    int probes = 0;
    QVERIFY(wait_until(
        [&] {
            player.handle_web_command(QStringLiteral("volume"), QString::number(53 + ++probes % 2));
            return wait_until([&] { return has(QStringLiteral("'Volume': <0.5")); }, 300);
        },
        20000));

    if (action == u"title")
        // A title as the stream names it, handed to the core as its clock would.
        player.playback().take_title(QStringLiteral("Sanatçı - Şarkı"));
    else if (action == u"volume")
        player.handle_web_command(QStringLiteral("volume"), QStringLiteral("40"));
    else if (action == u"empty") {
        // What a deletion of the last station leaves: a list rendered anew.
        player.stations.clear();
        player.refresh_html_list();
    } else
        player.handle_web_command(action, {});

    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(has(changed), 20000);
    QVERIFY2(has(changed), seen.constData());
    QVERIFY2(has(QStringLiteral("org.freedesktop.DBus.Properties.PropertiesChanged "
                                "('org.mpris.MediaPlayer2.Player', {")),
             seen.constData());
    monitor.kill();
    monitor.waitForFinished();
}

// MPRIS lets Pause do nothing where nothing plays: the page is told nothing, the status stays.
void MprisTest::pause_while_stopped_changes_nothing() {
    WorkDir dir;
    write_stations(dir, THREE);
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(owns_name(fixture));
    const QString before = fixture.eval("document.getElementById('state').textContent").toString();
    fixture.calls().clear();
    QVERIFY(playerctl({QStringLiteral("pause")}).ok());
    QCOMPARE(status(), QStringLiteral("Stopped"));
    QCOMPARE(fixture.calls().all, QStringList());
    QCOMPARE(fixture.calls().added, QStringList());
    QCOMPARE(fixture.eval("document.getElementById('state').textContent").toString(), before);
}

void MprisTest::one_change_per_halt_or_play_data() {
    // A command that ends the title on the air, and what the first PropertiesChanged after it
    // holds.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("changed");
    QTest::newRow("pause") << "pause"
                           << "'PlaybackStatus': <'Paused'>";
    QTest::newRow("stop") << "stop"
                          << "'PlaybackStatus': <'Stopped'>";
    QTest::newRow("next") << "next"
                          << "'xesam:title': <'Radyo 2'>";
}

// A command that ends the title on the air is one change to the desktop: never first the old
// station without its title, then the command's own change.
void MprisTest::one_change_per_halt_or_play() {
    QFETCH(QString, command);
    QFETCH(QString, changed);
    // Accepted and never answered: the stations stay on their first try, and no title read
    // from a stream can overtake the one handed over below.
    StreamServer stream;
    WorkDir dir;
    write_stations(dir, {{QStringLiteral("Radyo 1"), stream.url(QStringLiteral("/hang/1"))},
                         {QStringLiteral("Radyo 2"), stream.url(QStringLiteral("/hang/2"))}});
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(owns_name(fixture));
    RadioPlayer& player = fixture.player();
    player.handle_web_command(QStringLiteral("play"), {});

    QProcess monitor;
    monitor.setProcessChannelMode(QProcess::MergedChannels);
    monitor.start(QStringLiteral("gdbus"),
                  {QStringLiteral("monitor"), QStringLiteral("--session"), QStringLiteral("--dest"),
                   SERVICE, QStringLiteral("--object-path"),
                   QStringLiteral("/org/mpris/MediaPlayer2")});
    QByteArray seen;
    const auto read = [&] {
        seen += monitor.readAll();
        return QString::fromUtf8(seen);
    };
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(read().contains(QStringLiteral("owned by")), 20000);
    // The monitor listens once a title handed over, made again until one is seen, comes back.
    int probes = 0;
    QVERIFY(wait_until(
        [&] {
            player.playback().take_title(QStringLiteral("Şarkı %1").arg(++probes));
            return wait_until(
                [&] {
                    return read().contains(
                        QStringLiteral("'xesam:title': <'Şarkı %1'>").arg(probes));
                },
                300);
        },
        20000));
    const qsizetype from = read().size();

    player.handle_web_command(command, {});
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(read().mid(from).contains(changed), 20000);
    const QStringList signals_after = read().mid(from).split(u'\n').filter(
        QStringLiteral("org.freedesktop.DBus.Properties.PropertiesChanged"));
    QVERIFY2(!signals_after.isEmpty(), seen.constData());
    QVERIFY2(signals_after.first().contains(changed), qPrintable(signals_after.first()));
    monitor.kill();
    monitor.waitForFinished();
}

NUVELTA_TEST_MAIN(MprisTest)
#include "tst_mpris.moc"
