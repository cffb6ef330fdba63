// A server that keeps the player waiting without failing: one that never sends a sound is given
// up at the program's own limits with the reason, one that goes quiet in the middle of a stream
// is reconnected to. Real servers on 127.0.0.1, the real page, heard at the null sink.
#include "player/stream_failure.h"
#include "player/stream_resolver.h"
#include "player/stream_rules.h"
#include "player/stream_session.h"
#include "stream_plays.h"
#include "support/harness.h"
#include "support/playlist_server.h"
#include "support/sound_sink.h"
#include "support/stream_server.h"
#include "support/test_main.h"
#include "support/wait.h"

using namespace nuvelta::test;

Q_DECLARE_METATYPE(nuvelta::StreamFailure)

class StreamUnansweredTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void silent_station_data();
    void silent_station();
    void unheard_play_ends_in_time();
    void stalled_stream_comes_back_data();
    void stalled_stream_comes_back();
};

void StreamUnansweredTest::init() {
    QVERIFY2(silent(wait_for_level(silent, 10000)), "the null sink is not silent to begin with");
}

void StreamUnansweredTest::silent_station_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<nuvelta::StreamFailure>("reason");
    // Nor does a look of the program's own find anything for certain: the player's reason holds.
    QTest::newRow("accepts, never answers") << "hang" << nuvelta::StreamFailure::TimedOut;
    QTest::newRow("answers, never sends") << "mute" << nuvelta::StreamFailure::TimedOut;
    QTest::newRow("answers, sends a few bytes, then nothing")
        << "few" << nuvelta::StreamFailure::TimedOut;
}

// A server that keeps the player waiting is named as one that does not answer, three tries on,
// however its address looks when the program looks at it itself.
void StreamUnansweredTest::silent_station() {
    QFETCH(QString, kind);
    QFETCH(nuvelta::StreamFailure, reason);
    expect_unreachable(kind, reason);
}

// A station never heard is given up once a play's time is spent, whatever try it is at, with
// the reason that kept it waiting. Shortened limits, against a server that never answers.
void StreamUnansweredTest::unheard_play_ends_in_time() {
    PlaylistServer server;
    QByteArray entries = "#EXTM3U\n";
    for (int i = 0; i < nuvelta::STREAMS_PER_TRY; ++i) {
        server.hang(QStringLiteral("/asili/%1").arg(i));
        entries += "asili/" + QByteArray::number(i) + '\n';
    }
    server.serve("/liste.m3u", "audio/x-mpegurl", entries);
    StreamResolver resolver(StreamResolver::Limits{256 * 1024, 1000, 3}, nullptr);
    using std::chrono::milliseconds;
    StreamSession session(resolver, StreamSession::Timing{milliseconds(1000), milliseconds(3000)},
                          nullptr);
    QStringList states;
    QList<QUrl> opened;
    connect(&session, &StreamSession::state_changed, this,
            [&states](const QString& text) { states << text; });
    // No player: a stream handed over never sounds, as with a server that never answers.
    connect(&session, &StreamSession::open_stream, this,
            [&opened](const QUrl& stream) { opened << stream; });

    session.start(server.url("/liste.m3u"));
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(session.phase(), nuvelta::StreamPhase::Unreachable, 30000);
    const QString unreachable = QStringLiteral("İstasyona ulaşılamıyor: ") +
                                nuvelta::failure_reason_text(nuvelta::StreamFailure::TimedOut);
    // Cut short within the first try, which would have gone on through every entry.
    QCOMPARE(states, QStringList({QStringLiteral("Bağlanıyor…"), unreachable}));

    const qsizetype asked = server.requests().size();
    const qsizetype handed = opened.size();
    spin(3000);
    QCOMPARE(server.requests().size(), asked);
    QCOMPARE(opened.size(), handed);
    QCOMPARE(states.last(), unreachable);
}

// A hiccup that leaves the connection open and sends nothing for longer than the player holds:
// the page hears that the program reconnects, then that it plays, and the sound is back.
void StreamUnansweredTest::stalled_stream_comes_back_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("well into the stream") << "/stall/4/5";
    // Quiet before its position has got far: 2.3 s of sound in all.
    QTest::newRow("soon after the start") << "/stall/0.3/5";
}

void StreamUnansweredTest::stalled_stream_comes_back() {
    QFETCH(QString, path);
    StreamServer stream;
    WorkDir dir;
    write_station(dir, "Takılan FM", stream.url(path));
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    fixture.calls().clear();
    QVERIFY(fixture.click(".row"));
    QVERIFY(present(wait_present("before the stall")));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(fixture.calls().added.contains(PLAYING), 20000);

    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(fixture.calls().added.contains(reconnecting(1)), 30000);
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(fixture.calls().of(u"setStreamState").count(PLAYING) == 2,
                                    30000);
    QCOMPARE(fixture.calls().of(u"setStreamState"),
             QStringList({CONNECTING, PLAYING, reconnecting(1), PLAYING}));
    QVERIFY(fixture.wait_for("document.getElementById('stream-state').textContent === 'Bağlı'"));
    QCOMPARE(stream.requests(), QStringList({path, path}));
    QVERIFY(present(wait_present("after the stall")));
    QCOMPARE(core_calls_without_ticks(fixture.calls()),
             QStringList({"setStationInfo(\"TAKILAN FM\");", "setPlayState(true);"}));

    QVERIFY(fixture.click("#stop"));
    QVERIFY(silent(wait_silent("stopped")));
}

NUVELTA_TEST_MAIN(StreamUnansweredTest)
#include "tst_stream_unanswered.moc"
