/*
 * Checks the playback rules as plain function calls: reconnect delays, the action for each stream
 * phase and player event, when to try or reconnect again, the text shown for a StreamState, how
 * player errors, probe results and HTTP statuses map to a StreamFailure, the stream and request
 * budgets of a try and a play, and how NowPlaying turns metadata ticks into title changes. Most
 * checks pair a *_data table with a function that fetches one row and compares a single call's
 * result. budgets_nest has no table and only compares constants against each other. now_playing
 * alone keeps state across calls, through one NowPlaying per row.
 */
#include "player/now_playing.h"
#include "player/stream_health.h"
#include "player/stream_rules.h"
#include "support/test_main.h"

#include <chrono>
#include <optional>

using namespace nuvelta;
using namespace std::chrono_literals;
using Kind = StreamState::Kind;

namespace {

// In a row of what the metadata held: the stream was opened anew there.
const QString REOPENED = QStringLiteral("<reopened>");

} // namespace

// Registering these types lets them serve as QTest data columns and as QFETCH values.
Q_DECLARE_METATYPE(StreamPhase)
Q_DECLARE_METATYPE(PlayerEvent)
Q_DECLARE_METATYPE(StreamAction)
Q_DECLARE_METATYPE(StreamFailure)
Q_DECLARE_METATYPE(StreamState)

class StreamRulesTest : public QObject {
    Q_OBJECT

private slots:
    void backoff_data();
    void backoff();
    void decision_data();
    void decision();
    void giving_up_data();
    void giving_up();
    void reconnecting_data();
    void reconnecting();
    void state_text_data();
    void state_text();
    void player_reason_data();
    void player_reason();
    void reason_after_a_probe_data();
    void reason_after_a_probe();
    void status_reasons_data();
    void status_reasons();
    void budgets_data();
    void budgets();
    void budgets_nest();
    void now_playing_data();
    void now_playing();
};

// Delays double from 1 s to 8 s, then step to 15 and 30, and stay at 30 from the sixth attempt;
// attempt 0 gets the same delay as the first.
void StreamRulesTest::backoff_data() {
    QTest::addColumn<int>("attempt");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("first") << 1 << qint64(1);
    QTest::newRow("second") << 2 << qint64(2);
    QTest::newRow("third") << 3 << qint64(4);
    QTest::newRow("fourth") << 4 << qint64(8);
    QTest::newRow("fifth") << 5 << qint64(15);
    QTest::newRow("sixth") << 6 << qint64(30);
    QTest::newRow("seventh stays") << 7 << qint64(30);
    QTest::newRow("hundredth stays") << 100 << qint64(30);
    QTest::newRow("after a reset") << 0 << qint64(1);
}

void StreamRulesTest::backoff() {
    QFETCH(int, attempt);
    QFETCH(qint64, seconds);
    QCOMPARE(std::chrono::duration_cast<std::chrono::seconds>(reconnect_delay(attempt)).count(),
             seconds);
    // Pins the steady-play span at 60 s alongside the delays.
    QCOMPARE(STEADY_PLAY, std::chrono::milliseconds(60s));
}

// Only Opening and Playing react to player events; every other phase treats them as a late report.
void StreamRulesTest::decision_data() {
    QTest::addColumn<StreamPhase>("phase");
    QTest::addColumn<PlayerEvent>("event");
    QTest::addColumn<StreamAction>("action");
    using P = StreamPhase;
    using E = PlayerEvent;
    using A = StreamAction;
    QTest::newRow("opening, sound") << P::Opening << E::SoundFlows << A::MarkPlaying;
    QTest::newRow("opening, failed") << P::Opening << E::Failed << A::Probe;
    QTest::newRow("opening, ended unheard") << P::Opening << E::Ended << A::Probe;
    QTest::newRow("playing, ended") << P::Playing << E::Ended << A::Reconnect;
    QTest::newRow("playing, failed") << P::Playing << E::Failed << A::Reconnect;
    QTest::newRow("playing, sound again") << P::Playing << E::SoundFlows << A::Nothing;
    // A stall leaves the back end silent for good: a drop like any other.
    QTest::newRow("playing, stalled") << P::Playing << E::Stalled << A::Reconnect;
    QTest::newRow("opening, stalled") << P::Opening << E::Stalled << A::Probe;
    // Five phases by four events adds twenty rows, named through addRow, such as "probing,
    // stalled: a late report".
    for (const auto& [name, phase] :
         {std::pair{"idle", P::Idle}, std::pair{"resolving", P::Resolving},
          std::pair{"probing", P::Probing}, std::pair{"waiting", P::Waiting},
          std::pair{"unreachable", P::Unreachable}}) {
        for (const auto& [event_name, event] :
             {std::pair{"sound", E::SoundFlows}, std::pair{"ended", E::Ended},
              std::pair{"failed", E::Failed}, std::pair{"stalled", E::Stalled}})
            QTest::addRow("%s, %s: a late report", name, event_name)
                << phase << event << A::Nothing;
    }
}

void StreamRulesTest::decision() {
    QFETCH(StreamPhase, phase);
    QFETCH(PlayerEvent, event);
    QFETCH(StreamAction, action);
    QCOMPARE(action_for(phase, event), action);
}

// An unheard stream gets three tries: after the third it is given up, while a heard one is tried
// again even after fifty.
void StreamRulesTest::giving_up_data() {
    QTest::addColumn<bool>("heard");
    QTest::addColumn<int>("tries");
    QTest::addColumn<bool>("again");
    QTest::newRow("never heard, after one") << false << 1 << true;
    QTest::newRow("never heard, after two") << false << 2 << true;
    QTest::newRow("never heard, after three") << false << 3 << false;
    QTest::newRow("heard, after three") << true << 3 << true;
    QTest::newRow("heard, after fifty") << true << 50 << true;
}

void StreamRulesTest::giving_up() {
    QFETCH(bool, heard);
    QFETCH(int, tries);
    QFETCH(bool, again);
    QCOMPARE(try_again(heard, tries), again);
}

void StreamRulesTest::reconnecting_data() {
    QTest::addColumn<int>("reconnects");          // tries since the last steady play
    QTest::addColumn<qint64>("since_first_drop"); // seconds
    QTest::addColumn<qint64>("limit");            // seconds
    QTest::addColumn<bool>("again");
    // The rows bound reconnects by count and by time: 19 tries is allowed and 20 is not, 599 s is
    // within a 600 s limit and 600 s is not.
    QTest::newRow("the first drop") << 0 << qint64(0) << qint64(600) << true;
    // 1 + 2 + 4 + 8 + 15 s, then nine waits of 30 s: a listener's outage of five minutes.
    QTest::newRow("an outage of five minutes") << 14 << qint64(300) << qint64(600) << true;
    QTest::newRow("the last try") << 19 << qint64(480) << qint64(600) << true;
    QTest::newRow("tries spent") << 20 << qint64(60) << qint64(600) << false;
    QTest::newRow("just within the time") << 5 << qint64(599) << qint64(600) << true;
    QTest::newRow("time spent") << 5 << qint64(600) << qint64(600) << false;
    // The limit is a parameter: 16 s past a 15 s limit stops even after only two tries.
    QTest::newRow("a shorter limit") << 2 << qint64(16) << qint64(15) << false;
}

// A station heard once that keeps dropping, or has gone down, is not tried for hours.
void StreamRulesTest::reconnecting() {
    QFETCH(int, reconnects);
    QFETCH(qint64, since_first_drop);
    QFETCH(qint64, limit);
    QFETCH(bool, again);
    QCOMPARE(reconnect_again(reconnects, std::chrono::seconds(since_first_drop),
                             std::chrono::seconds(limit)),
             again);
}

// The try number appears for Connecting from the second try on, and for Reconnecting whenever it
// is not 0; Unreachable adds a reason drawn from its failure.
void StreamRulesTest::state_text_data() {
    QTest::addColumn<StreamState>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << StreamState{} << "";
    QTest::newRow("connecting") << StreamState{Kind::Connecting, 1} << "Bağlanıyor…";
    QTest::newRow("connecting, second try")
        << StreamState{Kind::Connecting, 2} << "Bağlanıyor (deneme 2)…";
    QTest::newRow("playing") << StreamState{Kind::Playing} << "Bağlı";
    QTest::newRow("reconnecting") << StreamState{Kind::Reconnecting, 1}
                                  << "Yeniden bağlanıyor (deneme 1)…";
    QTest::newRow("reconnecting, twelfth")
        << StreamState{Kind::Reconnecting, 12} << "Yeniden bağlanıyor (deneme 12)…";
    QTest::newRow("reopening after sleep")
        << StreamState{Kind::Reconnecting, 0} << "Yeniden bağlanıyor…";
    QTest::newRow("not found") << StreamState{Kind::Unreachable, 3, StreamFailure::NotFound}
                               << "İstasyona ulaşılamıyor: yayın adresi bulunamadı";
    QTest::newRow("certificate") << StreamState{Kind::Unreachable, 3, StreamFailure::Certificate}
                                 << "İstasyona ulaşılamıyor: sunucunun sertifikası doğrulanamadı";
}

void StreamRulesTest::state_text() {
    QFETCH(StreamState, state);
    QFETCH(QString, text);
    QCOMPARE(stream_state_text(state), text);
}

// The same ResourceError maps to different failures by its text alone, FormatError gives
// Unplayable even with empty text, and texts that name no cause give Other.
void StreamRulesTest::player_reason_data() {
    QTest::addColumn<QMediaPlayer::Error>("error");
    QTest::addColumn<QString>("text");
    QTest::addColumn<StreamFailure>("reason");
    using M = QMediaPlayer;
    using F = StreamFailure;
    QTest::newRow("404") << M::ResourceError << "Not Found" << F::NotFound;
    QTest::newRow("not audio") << M::ResourceError << "Could not determine type of stream."
                               << F::Unplayable;
    QTest::newRow("no decoder") << M::ResourceError
                                << "Your GStreamer installation is missing a plug-in."
                                << F::Unplayable;
    QTest::newRow("format error") << M::FormatError << "" << F::Unplayable;
    QTest::newRow("server error") << M::ResourceError << "Service Unavailable" << F::NotFound;
    QTest::newRow("a refused port, an unknown host, a failed handshake alike")
        << M::ResourceError << "Internal data stream error." << F::Other;
}

void StreamRulesTest::player_reason() {
    QFETCH(QMediaPlayer::Error, error);
    QFETCH(QString, text);
    QFETCH(StreamFailure, reason);
    QCOMPARE(failure_of_player(error, text), reason);
}

// Refused, NoSuchHost, Certificate and NotFound from the probe replace the player's reason;
// Unplayable and TimedOut from the probe replace only the player's Other.
void StreamRulesTest::reason_after_a_probe_data() {
    QTest::addColumn<StreamFailure>("player");
    QTest::addColumn<StreamFailure>("probe");
    QTest::addColumn<StreamFailure>("reason");
    using F = StreamFailure;
    // The probe found something for certain.
    QTest::newRow("player could not tell, refused") << F::Other << F::Refused << F::Refused;
    QTest::newRow("player could not tell, no host") << F::Other << F::NoSuchHost << F::NoSuchHost;
    QTest::newRow("player could not tell, handshake")
        << F::Other << F::Certificate << F::Certificate;
    QTest::newRow("player timed out, an error status") << F::TimedOut << F::NotFound << F::NotFound;
    QTest::newRow("player called it unplayable, an error status")
        << F::Unplayable << F::NotFound << F::NotFound;
    // The probe only guessed: the player's own reason stands.
    QTest::newRow("player timed out, the probe saw no playlist")
        << F::TimedOut << F::Unplayable << F::TimedOut;
    QTest::newRow("player timed out, the probe timed out too")
        << F::TimedOut << F::TimedOut << F::TimedOut;
    QTest::newRow("player found it unplayable, the probe heard nothing")
        << F::Unplayable << F::TimedOut << F::Unplayable;
    QTest::newRow("player found it unplayable, the probe could not tell")
        << F::Unplayable << F::Other << F::Unplayable;
    // Nor could the player tell: the guess is better than nothing.
    QTest::newRow("player could not tell, the probe saw no playlist")
        << F::Other << F::Unplayable << F::Unplayable;
    QTest::newRow("player could not tell, the probe timed out")
        << F::Other << F::TimedOut << F::TimedOut;
    QTest::newRow("neither could tell") << F::Other << F::Other << F::Other;
}

void StreamRulesTest::reason_after_a_probe() {
    QFETCH(StreamFailure, player);
    QFETCH(StreamFailure, probe);
    QFETCH(StreamFailure, reason);
    QCOMPARE(reason_after_probe(player, probe), reason);
}

// Only 400 to 599 map to NotFound; success, redirect, 0 and 600 give no failure.
void StreamRulesTest::status_reasons_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("failure"); // and then it is NotFound
    QTest::newRow("200") << 200 << false;
    QTest::newRow("206") << 206 << false;
    QTest::newRow("302") << 302 << false;
    QTest::newRow("none, as after a refused connection") << 0 << false;
    QTest::newRow("400") << 400 << true;
    QTest::newRow("403") << 403 << true;
    QTest::newRow("404") << 404 << true;
    QTest::newRow("410") << 410 << true;
    QTest::newRow("500") << 500 << true;
    QTest::newRow("503") << 503 << true;
    QTest::newRow("599") << 599 << true;
    QTest::newRow("600 is no HTTP status") << 600 << false;
}

void StreamRulesTest::status_reasons() {
    QFETCH(int, status);
    QFETCH(bool, failure);
    QCOMPARE(failure_of_status(status),
             failure ? std::optional<StreamFailure>(StreamFailure::NotFound) : std::nullopt);
}

// Rows fix the limits by their effects: a try allows 8 streams and 32 requests, a play 16 and 64,
// and one resolve at most 16 downloads, so 30 requests spent in a try leave 2 and 61 in a play
// leave 3.
void StreamRulesTest::budgets_data() {
    QTest::addColumn<int>("try_streams");
    QTest::addColumn<int>("try_requests");
    QTest::addColumn<int>("play_streams");
    QTest::addColumn<int>("play_requests");
    QTest::addColumn<bool>("heard");
    QTest::addColumn<bool>("may_open");
    QTest::addColumn<int>("downloads");

    QTest::newRow("a fresh play") << 0 << 0 << 0 << 0 << false << true << 16;
    QTest::newRow("the last stream of a try") << 7 << 7 << 7 << 7 << false << true << 16;
    QTest::newRow("a try's streams spent") << 8 << 8 << 8 << 8 << false << false << 16;
    QTest::newRow("a try's requests spent") << 1 << 32 << 1 << 32 << false << false << 0;
    QTest::newRow("a try's requests nearly spent") << 1 << 30 << 1 << 30 << false << true << 2;
    QTest::newRow("a try's requests bound its resolve")
        << 2 << 20 << 2 << 20 << false << true << 12;
    QTest::newRow("a new try of a play nearly spent") << 0 << 0 << 15 << 61 << false << true << 3;
    QTest::newRow("a play's streams spent") << 0 << 0 << 16 << 16 << false << false << 16;
    QTest::newRow("a play's requests spent") << 0 << 0 << 1 << 64 << false << false << 0;
    QTest::newRow("heard: a play's spending no longer counts")
        << 0 << 0 << 160 << 640 << true << true << 16;
    QTest::newRow("heard: a try's still does") << 8 << 8 << 160 << 640 << true << false << 16;
}

// Whatever servers send, a try and a play that has not sounded ask only so much; once sounded,
// a try keeps its own budget.
void StreamRulesTest::budgets() {
    QFETCH(int, try_streams);
    QFETCH(int, try_requests);
    QFETCH(int, play_streams);
    QFETCH(int, play_requests);
    QFETCH(bool, heard);
    QFETCH(bool, may_open);
    QFETCH(int, downloads);
    // Spent is built with streams first and requests second, in the same order as the columns.
    const Spent in_try{try_streams, try_requests};
    const Spent in_play{play_streams, play_requests};
    QCOMPARE(may_open_stream(in_try, in_play, heard), may_open);
    // Downloads take the smallest remainder: 20 requests spent in a try leave 12, below the 16 of
    // one resolve.
    QCOMPARE(downloads_allowed(in_try, in_play, heard), downloads);
}

// The budgets of a play hold those of a try, and the play's time is that of several tries.
void StreamRulesTest::budgets_nest() {
    // Only the order of the limits is pinned here, not their values.
    QCOMPARE_GE(STREAMS_PER_PLAY, STREAMS_PER_TRY);
    QCOMPARE_GE(REQUESTS_PER_PLAY, REQUESTS_PER_TRY);
    QCOMPARE_GT(UNHEARD_PLAY_LIMIT, OPENING_LIMIT);
    QCOMPARE_LT(STALL_POLL, STALL_LIMIT);
}

// Padding is trimmed, a lone dash counts as an empty title, and a repeated title is not told
// again.
void StreamRulesTest::now_playing_data() {
    QTest::addColumn<QStringList>("seen"); // what the player's metadata held, tick by tick
    QTest::addColumn<QStringList>("told"); // what the page was told, in order
    QTest::newRow("nothing") << QStringList{"", "", ""} << QStringList{};
    QTest::newRow("a title, held") << QStringList{"", "Şarkı", "Şarkı"} << QStringList{"Şarkı"};
    QTest::newRow("changes") << QStringList{"Bir", "İki", "İki", "Üç"}
                             << QStringList{"Bir", "İki", "Üç"};
    QTest::newRow("cleared once") << QStringList{"Bir", "", ""} << QStringList{"Bir", ""};
    QTest::newRow("padding and a lone dash")
        << QStringList{"  Bir ", "Bir", " - ", "İki"} << QStringList{"Bir", "", "İki"};
    // A reconnect's new stream has no title until its first metadata: the old one stands.
    QTest::newRow("reopened, the same title")
        << QStringList{"Bir", REOPENED, "", "", "Bir"} << QStringList{"Bir"};
    QTest::newRow("reopened, a new title")
        << QStringList{"Bir", REOPENED, "", "İki"} << QStringList{"Bir", "İki"};
    QTest::newRow("reopened, then a lone dash")
        << QStringList{"Bir", REOPENED, "", " - "} << QStringList{"Bir", ""};
}

void StreamRulesTest::now_playing() {
    QFETCH(QStringList, seen);
    QFETCH(QStringList, told);
    NowPlaying title;
    QStringList calls;
    // update() returns a value only on a change; only those values are recorded, in order.
    for (const QString& metadata : seen) {
        if (metadata == REOPENED) {
            title.reopened();
            continue;
        }
        if (const auto changed = title.update(metadata))
            calls.append(*changed);
    }
    QCOMPARE(calls, told);
    // A clear tells the page once, and only when it had a title.
    const bool had_title = !title.title().isEmpty();
    QCOMPARE(title.clear().has_value(), had_title);
    QCOMPARE(title.clear().has_value(), false);
}

NUVELTA_TEST_MAIN(StreamRulesTest)
#include "tst_stream_rules.moc"
