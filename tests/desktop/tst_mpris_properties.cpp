/*
 * Tests the pure conversions that turn the player's state into MPRIS property values. These cover
 * play state to status text, a track to a metadata map, an outside volume to a percent and back,
 * and a whole player state to a property map. It also checks the difference computed between two
 * such maps. Each check is data-driven: a `_data` slot fills QTest rows, and its twin fetches each
 * row and compares one function's result against it.
 */
#include "desktop/mpris_properties.h"
#include "support/test_main.h"

#include <QDBusObjectPath>

#include <limits>

using namespace nuvelta::mpris;

// QTest columns can only hold types known to the meta-type system, so every custom column type is
// declared here.
Q_DECLARE_METATYPE(nuvelta::mpris::Status)
Q_DECLARE_METATYPE(nuvelta::PlayState)
Q_DECLARE_METATYPE(nuvelta::mpris::PlayerState)
Q_DECLARE_METATYPE(std::optional<nuvelta::mpris::Track>)
Q_DECLARE_METATYPE(std::optional<std::int64_t>)

namespace {

// Only the number and the title on the air vary between test tracks; the station name and stream
// URL stay fixed, so rows can predict the album and url fields.
Track radyo(std::uint64_t number, const char* title_on_air = "") {
    return Track{number, QStringLiteral("Radyo Ünlü"), QUrl(QStringLiteral("http://127.0.0.1:9/;")),
                 QString::fromUtf8(title_on_air)};
}

} // namespace

class MprisPropertiesTest : public QObject {
    Q_OBJECT

private slots:
    void status_follows_the_play_state_data();
    void status_follows_the_play_state();
    void metadata_of_a_track_data();
    void metadata_of_a_track();
    void volume_from_outside_data();
    void volume_from_outside();
    void volume_shown_data();
    void volume_shown();
    void only_changes_are_sent_data();
    void only_changes_are_sent();
};

void MprisPropertiesTest::status_follows_the_play_state_data() {
    QTest::addColumn<nuvelta::PlayState>("play");
    QTest::addColumn<QString>("status");
    QTest::newRow("stopped") << nuvelta::PlayState::Stopped << "Stopped";
    QTest::newRow("playing") << nuvelta::PlayState::Playing << "Playing";
    QTest::newRow("paused") << nuvelta::PlayState::Paused << "Paused";
    // MPRIS knows only Playing, Paused and Stopped, so the player's extra unreachable state has to
    // fold into one of them.
    QTest::newRow("given up reads stopped") << nuvelta::PlayState::Unreachable << "Stopped";
}

void MprisPropertiesTest::status_follows_the_play_state() {
    QFETCH(nuvelta::PlayState, play);
    QFETCH(QString, status);
    QCOMPARE(status_text(status_of(play)), status);
}

void MprisPropertiesTest::metadata_of_a_track_data() {
    QTest::addColumn<std::optional<Track>>("track");
    QTest::addColumn<QString>("trackid");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("album");
    QTest::addColumn<QString>("url");
    // With no track the id is still an object path, the standard no-track one, and every text
    // field reads empty.
    QTest::newRow("none") << std::optional<Track>() << "/org/mpris/MediaPlayer2/TrackList/NoTrack"
                          << QString() << QString() << QString();
    // An empty title on the air makes the title fall back to the station's name, which also stays
    // the album.
    QTest::newRow("station's name") << std::optional<Track>(radyo(3)) << "/nuvelta/track/3"
                                    << "Radyo Ünlü"
                                    << "Radyo Ünlü"
                                    << "http://127.0.0.1:9/;";
    // The largest 64-bit number checks that the id keeps every digit, and the markup checks that
    // the title passes through unescaped.
    QTest::newRow("title on the air")
        << std::optional<Track>(radyo(18446744073709551615u, "Sanatçı - Şarkı <b>"))
        << "/nuvelta/track/18446744073709551615"
        << "Sanatçı - Şarkı <b>"
        << "Radyo Ünlü"
        << "http://127.0.0.1:9/;";
}

void MprisPropertiesTest::metadata_of_a_track() {
    QFETCH(std::optional<Track>, track);
    QFETCH(QString, trackid);
    QFETCH(QString, title);
    QFETCH(QString, album);
    QFETCH(QString, url);
    const QVariantMap map = metadata(track);
    // An object path, never a string: shells drop a track whose id is not one.
    const QVariant id = map.value(QStringLiteral("mpris:trackid"));
    // Comparing the meta type, not just the text, is what catches an id sent as a plain string.
    QCOMPARE(id.metaType(), QMetaType::fromType<QDBusObjectPath>());
    QCOMPARE(id.value<QDBusObjectPath>().path(), trackid);
    QCOMPARE(map.value(QStringLiteral("xesam:title")).toString(), title);
    QCOMPARE(map.value(QStringLiteral("xesam:album")).toString(), album);
    QCOMPARE(map.value(QStringLiteral("xesam:url")).toString(), url);
}

void MprisPropertiesTest::volume_from_outside_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<std::optional<std::int64_t>>("percent");
    constexpr double inf = std::numeric_limits<double>::infinity();
    using Percent = std::optional<std::int64_t>;
    QTest::newRow("0.4") << 0.4 << Percent(40);
    QTest::newRow("silent") << 0.0 << Percent(0);
    QTest::newRow("full") << 1.0 << Percent(100);
    // Rounding is to the nearest percent: 0.295 scales to about 29.5 and goes up to 30, while
    // 0.294 gives 29.4 and goes down to 29.
    QTest::newRow("nearest percent up") << 0.295 << Percent(30);
    QTest::newRow("nearest percent down") << 0.294 << Percent(29);
    // Values outside 0 to 1, infinities included, are clamped to 0 or 100 rather than rejected.
    QTest::newRow("negative") << -0.5 << Percent(0);
    QTest::newRow("negative zero") << -0.0 << Percent(0);
    QTest::newRow("above 1") << 1.5 << Percent(100);
    QTest::newRow("largest double") << std::numeric_limits<double>::max() << Percent(100);
    QTest::newRow("+inf") << inf << Percent(100);
    QTest::newRow("-inf") << -inf << Percent(0);
    // NaN has no percent, so the result is an empty optional.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << Percent();
}

void MprisPropertiesTest::volume_from_outside() {
    QFETCH(double, value);
    QFETCH(std::optional<std::int64_t>, percent);
    QCOMPARE(volume_percent(value), percent);
}

void MprisPropertiesTest::volume_shown_data() {
    QTest::addColumn<qint64>("percent");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<double>("volume");
    // The shown volume is the percent over 100, forced to 0 when muted and clamped into 0 to 1 for
    // values the page sends out of range.
    QTest::newRow("75") << qint64(75) << false << 0.75;
    QTest::newRow("muted") << qint64(75) << true << 0.0;
    QTest::newRow("0") << qint64(0) << false << 0.0;
    QTest::newRow("page's 150") << qint64(150) << false << 1.0;
    QTest::newRow("page's -20") << qint64(-20) << false << 0.0;
}

void MprisPropertiesTest::volume_shown() {
    QFETCH(qint64, percent);
    QFETCH(bool, muted);
    QFETCH(double, volume);
    QCOMPARE(volume_scale(percent, muted), volume);
}

void MprisPropertiesTest::only_changes_are_sent_data() {
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<PlayerState>("after");
    QTest::addColumn<QStringList>("changed");
    // Defaults describe a normal player: volume 75, not muted, with stations, so each named state
    // differs from `playing` in a single field.
    const auto state = [](Status status, std::optional<Track> track, std::int64_t volume = 75,
                          bool muted = false, bool has_stations = true) {
        return PlayerState{status, std::move(track), volume, muted, has_stations};
    };
    const PlayerState idle = state(Status::Stopped, std::nullopt);
    const PlayerState playing = state(Status::Playing, radyo(1));
    const PlayerState titled = state(Status::Playing, radyo(1, "Şarkı"));
    const PlayerState louder = state(Status::Playing, radyo(1), 40);
    const PlayerState muted = state(Status::Playing, radyo(1), 75, true);
    const PlayerState emptied = state(Status::Stopped, std::nullopt, 75, false, false);
    const PlayerState next = state(Status::Playing, radyo(2));

    // Against an empty map every property is new. The expected list is in alphabetical order
    // because `QVariantMap::keys()` returns keys sorted.
    QTest::newRow("first time: all")
        << QVariantMap() << idle << QStringList{"CanGoNext", "CanGoPrevious",  "CanPlay",
                                                "Metadata",  "PlaybackStatus", "Volume"};
    // The `before` maps come from `player_properties` itself, so equal states must give an empty
    // difference.
    QTest::newRow("nothing") << player_properties(playing) << playing << QStringList{};
    QTest::newRow("play") << player_properties(idle) << playing
                          << QStringList{"Metadata", "PlaybackStatus"};
    QTest::newRow("title on the air")
        << player_properties(playing) << titled << QStringList{"Metadata"};
    QTest::newRow("next track") << player_properties(playing) << next << QStringList{"Metadata"};
    QTest::newRow("volume") << player_properties(playing) << louder << QStringList{"Volume"};
    // Muting only changes the Volume property, since mute is shown as a volume of 0.
    QTest::newRow("mute") << player_properties(playing) << muted << QStringList{"Volume"};
    // Whether there are stations drives all three Can properties together, in both directions.
    QTest::newRow("list emptied") << player_properties(idle) << emptied
                                  << QStringList{"CanGoNext", "CanGoPrevious", "CanPlay"};
    QTest::newRow("list filled") << player_properties(emptied) << idle
                                 << QStringList{"CanGoNext", "CanGoPrevious", "CanPlay"};
}

void MprisPropertiesTest::only_changes_are_sent() {
    QFETCH(QVariantMap, before);
    QFETCH(PlayerState, after);
    QFETCH(QStringList, changed);
    // The difference holds only keys whose values differ from `before` or are missing from it.
    const QVariantMap diff = changed_properties(before, player_properties(after));
    QCOMPARE(diff.keys(), changed);
    // Besides the keys, each sent value must be the new state's value, not the old one.
    for (const QString& key : changed)
        QCOMPARE(diff.value(key), player_properties(after).value(key));
}

NUVELTA_TEST_MAIN(MprisPropertiesTest)
#include "tst_mpris_properties.moc"
