// Time-shift of a direct stream, driven by the program's own commands, against a live stream on
// loopback: a pause goes on buffering over the station's one connection and Play resumes
// behind the live point; `live` and `rewind` move the sound and the page is told how far
// behind it is; a stop lets the buffer's file go.
#include "app/radio_player.h"
#include "player/playback_core.h"
#include "stream_plays.h"
#include "support/harness.h"
#include "support/sound_sink.h"
#include "support/stream_server.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>

using namespace nuvelta::test;

namespace {

// The last time-shift state the page was told, parsed.
QJsonObject last_told(PlayerFixture& fixture) {
    const QStringList& told = fixture.calls().time_shift;
    if (told.isEmpty())
        return {};
    const QString& call = told.last();
    const qsizetype open = call.indexOf(u'(');
    const QString argument = call.mid(open + 1, call.lastIndexOf(u')') - open - 1);
    // The page function's argument is a script string holding the JSON text.
    const QJsonDocument quoted = QJsonDocument::fromJson(("[" + argument + "]").toUtf8());
    return QJsonDocument::fromJson(quoted.array().at(0).toString().toUtf8()).object();
}

qint64 behind(PlayerFixture& fixture) {
    return last_told(fixture).value(u"behind").toInteger(-1);
}

qint64 back(PlayerFixture& fixture) {
    return last_told(fixture).value(u"back").toInteger(-1);
}

// The buffer files this process holds open in the user's cache, named or not (a file made
// unnamed is seen only through its descriptor), and those lying there.
QStringList shift_files() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                           QStringLiteral("/nuvelta/time-shift");
    QStringList found = QDir(folder).entryList(QDir::Files);
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& descriptor : descriptors.entryInfoList(QDir::System | QDir::Files)) {
        const QString target = descriptor.symLinkTarget();
        if (target.startsWith(folder + u'/') && !found.contains(QFileInfo(target).fileName()))
            found << QFileInfo(target).fileName();
    }
    return found;
}

void command(PlayerFixture& fixture, const char* host, const char* argument = "") {
    fixture.player().handle_web_command(QString::fromLatin1(host), QString::fromLatin1(argument));
}

} // namespace

class ShiftCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void a_pause_resumes_behind_on_the_same_connection();
    void a_long_pause_lets_the_connection_go();
    void a_file_sent_at_once_plays_through();
    void steps_move_the_sound_data();
    void steps_move_the_sound();
    void commands_out_of_range_change_nothing_data();
    void commands_out_of_range_change_nothing();
};

void ShiftCommandsTest::init() {
    QVERIFY2(silent(wait_for_level(silent, 10000)), "the null sink is not silent to begin with");
}

void ShiftCommandsTest::a_pause_resumes_behind_on_the_same_connection() {
    StreamServer server;
    WorkDir dir;
    write_station(dir, "Bekleyen FM", server.url(u"/icy/8192"_qs));
    PlayerFixture fixture;
    QVERIFY(play_the_station(fixture));
    QVERIFY(present(wait_present("live")));
    NUVELTA_TRY_VERIFY(last_told(fixture).value(u"available").toBool());
    QCOMPARE(behind(fixture), 0);
    QCOMPARE(shift_files().size(), 1);

    command(fixture, "pause");
    QVERIFY(silent(wait_silent("paused")));
    // The page is told the time behind as it grows.
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(behind(fixture) >= 8, 20000);
    const qint64 sent_while_paused = server.bytes_sent();
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(server.bytes_sent() > sent_while_paused + 3 * 16000, 20000);
    command(fixture, "play");
    QVERIFY(present(wait_present("resumed")));
    QVERIFY2(behind(fixture) >= 8, qPrintable(fixture.calls().time_shift.join(u' ')));
    QCOMPARE(server.requests(), QStringList({u"/icy/8192"_qs}));
    QCOMPARE(server.open_connections(), 1);
    QVERIFY(fixture.calls().added.contains(PLAYING));

    command(fixture, "stop");
    QVERIFY(silent(wait_silent("stopped")));
    NUVELTA_TRY_COMPARE(server.open_connections(), 0);
    QCOMPARE(last_told(fixture).value(u"available").toBool(), false);
    QCOMPARE(shift_files(), QStringList());
}

// Read on for no longer than the buffer reaches back (shortened here): then the connection goes,
// and Play resumes what was buffered without a new request.
void ShiftCommandsTest::a_long_pause_lets_the_connection_go() {
    StreamServer server;
    WorkDir dir;
    write_station(dir, "Uzun FM", server.url(u"/icy/8192"_qs));
    PlayerFixture fixture;
    fixture.player().playback().set_pause_read_limit(std::chrono::milliseconds(4000));
    QVERIFY(play_the_station(fixture));
    QVERIFY(present(wait_present("live")));
    command(fixture, "pause");
    QVERIFY(silent(wait_silent("paused")));
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(server.open_connections(), 0, 30000);
    QCOMPARE(server.requests(), QStringList({u"/icy/8192"_qs}));
    // The air goes on without the connection: the time behind grows past what was kept.
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(behind(fixture) >= 7, 20000);
    command(fixture, "play");
    QVERIFY(present(wait_present("resumed from the buffer")));
    QCOMPARE(server.requests(), QStringList({u"/icy/8192"_qs}));
    QVERIFY2(behind(fixture) >= 7, qPrintable(fixture.calls().time_shift.join(u' ')));
}

// A server that sends the whole stream at once and closes, as a file server does: the program
// reads it all, and the player plays it through from the buffer, with no new request.
void ShiftCommandsTest::a_file_sent_at_once_plays_through() {
    StreamServer server;
    WorkDir dir;
    write_station(dir, "Dosya FM", server.url(u"/file/40"_qs));
    PlayerFixture fixture;
    QVERIFY(play_the_station(fixture));
    QVERIFY(present(wait_present("the file")));
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(server.open_connections(), 0, 20000);
    const QMediaPlayer& player = fixture.player().playback().media().player();
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(player.position() >= 25000, 60000);
    QVERIFY(present(wait_present("well into the file")));
    QCOMPARE(server.requests(), QStringList({u"/file/40"_qs}));
}

void ShiftCommandsTest::steps_move_the_sound_data() {
    // Steps from the live point after enough play to step back, and where they leave the
    // listener: at least and at most this far behind.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<qint64>("least");
    QTest::addColumn<qint64>("most");
    QTest::newRow("ten seconds back") << QStringList{"rewind/10"} << qint64(9) << qint64(12);
    QTest::newRow("twice back") << QStringList{"rewind/5", "rewind/5"} << qint64(9) << qint64(13);
    QTest::newRow("back, then live") << QStringList{"rewind/10", "live"} << qint64(0) << qint64(0);
    // No further than the oldest sound kept: what was heard since the play began.
    QTest::newRow("further back than kept")
        << QStringList{"rewind/1800"} << qint64(15) << qint64(40);
}

void ShiftCommandsTest::steps_move_the_sound() {
    QFETCH(QStringList, steps);
    QFETCH(qint64, least);
    QFETCH(qint64, most);
    StreamServer server;
    WorkDir dir;
    write_station(dir, "Geri FM", server.url(u"/icy/8192"_qs));
    PlayerFixture fixture;
    QVERIFY(play_the_station(fixture));
    QVERIFY(present(wait_present("live")));
    // Enough kept to step back into.
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(server.bytes_sent() > 25 * StreamServer::BYTES_PER_SECOND,
                                    60000);
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(back(fixture) >= 15, 20000);
    for (const QString& step : steps) {
        const QStringList parts = step.split(u'/');
        fixture.player().handle_web_command(parts.value(0), parts.value(1));
        QVERIFY(present(wait_present(qPrintable(step))));
    }
    const qint64 now = behind(fixture);
    QVERIFY2(now >= least && now <= most, qPrintable(fixture.calls().time_shift.join(u' ')));
    QCOMPARE(server.requests(), QStringList({u"/icy/8192"_qs}));
    QCOMPARE(server.open_connections(), 1);
}

void ShiftCommandsTest::commands_out_of_range_change_nothing_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("argument");
    QTest::newRow("no step") << "rewind"
                             << "0";
    QTest::newRow("longer than the buffer") << "rewind"
                                            << "1801";
    QTest::newRow("no number") << "rewind"
                               << "abc";
    QTest::newRow("negative") << "rewind"
                              << "-5";
    QTest::newRow("live at the live point") << "live"
                                            << "";
}

// The player keeps its source, and the page hears nothing new.
void ShiftCommandsTest::commands_out_of_range_change_nothing() {
    QFETCH(QString, host);
    QFETCH(QString, argument);
    StreamServer server;
    WorkDir dir;
    write_station(dir, "Sabit FM", server.url(u"/icy/8192"_qs));
    PlayerFixture fixture;
    QVERIFY(play_the_station(fixture));
    QVERIFY(present(wait_present("live")));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(back(fixture) >= 3, 20000);
    QMediaPlayer& player = fixture.player().playback().media().player();
    QSignalSpy sources(&player, &QMediaPlayer::sourceChanged);
    fixture.calls().clear();
    fixture.player().handle_web_command(host, argument);
    spin(1500);
    QCOMPARE(sources.size(), 0);
    QVERIFY(present(record_rms(500)));
    QVERIFY(behind(fixture) <= 0);
}

NUVELTA_TEST_MAIN(ShiftCommandsTest)
#include "tst_shift_commands.moc"
