// The time-shift heard from outside: a loopback station airs a tone whose frequency names the
// second of the stream, the player's sound is recorded at the null sink and read back as "the
// second heard now", and the page is pressed for real.
#include "support/harness.h"
#include "support/icecast.h"
#include "support/live_station.h"
#include "support/sound_sink.h"
#include "support/test_main.h"
#include "support/time_tone.h"
#include "support/wait.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

using namespace nuvelta::test;

namespace {

// The tone's constant rate, 128 kbit/s.
constexpr int BYTES_PER_SECOND = 16000;
// How far from the air a live listener may hear: the station's lead, the player's own buffer and
// the sink's, and a second's rounding either way. Well short of what a pause of ten seconds
// leaves behind.
constexpr double LIVE_BEHIND_MAX = 5.0;
constexpr double LIVE_AHEAD_MAX = 1.0;
// How near a position the sound must come back to: the second heard is the last whole one of a
// window, and a press takes a moment to be heard.
constexpr double RESUME_SLACK = 3.0;
constexpr double REWIND_SLACK = 4.0;
// What "30 sn geri" asks for.
constexpr double STEP_BACK = 30.0;
// Generous waits: sound may take seconds to start on a loaded machine.
constexpr int HEARD_WAIT_MS = 30000;

const char* const SHIFT_BEHIND = "(() => { const row = document.getElementById('shift');"
                                 " const text = document.getElementById('shift-state').textContent;"
                                 " return !row.hidden && /^Canlı yayının \\d+:\\d\\d gerisinde$/"
                                 ".test(text); })()";
const char* const SHIFT_LIVE = "(() => { const row = document.getElementById('shift');"
                               " return row.hidden ||"
                               " document.getElementById('shift-state').textContent === ''; })()";

// What a window of the sink said: the second of the stream heard last in it, and the station's
// live second as it ended.
struct Heard {
    qint64 second = 0;
    double air = 0.0;
    // How far behind the air the sound is. It stays so while the sound plays on, however long
    // the listening took, so positions are compared through it: the stream's second heard at
    // any moment is the air then less this.
    [[nodiscard]] double behind() const { return air - double(second); }
};

// Listens until what is heard satisfies `accept`, and returns it.
std::optional<Heard> listen_until(const LiveStation& station,
                                  const std::function<bool(const Heard&)>& accept,
                                  int timeout_ms = HEARD_WAIT_MS) {
    const QDeadlineTimer deadline(timeout_ms);
    std::optional<Heard> heard;
    do {
        const std::optional<int> second = heard_time_tone_second();
        const double air = station.live_second();
        heard.reset();
        if (second)
            heard = Heard{unwrap_time_tone_second(*second, qint64(std::lround(air))), air};
        if (heard && accept(*heard)) {
            qInfo("heard second %lld, the air at %.1f", qlonglong(heard->second), air);
            return heard;
        }
    } while (!deadline.hasExpired());
    qWarning("last heard %lld, the air at %.1f", heard ? qlonglong(heard->second) : -1LL,
             station.live_second());
    return std::nullopt;
}

[[nodiscard]] bool near_the_air(const Heard& heard) {
    return heard.behind() >= -LIVE_AHEAD_MAX && heard.behind() <= LIVE_BEHIND_MAX;
}

} // namespace

class ShiftSoundTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void decoder_names_every_second_of_the_tone();
    void heard_second_follows_the_air();
    void pause_resumes_where_the_sound_paused();
    void step_back_data();
    void step_back();

private:
    // A player on one station of the live tone, its page loaded and the station's row clicked;
    // true once the tone is heard near the air.
    [[nodiscard]] bool play_station();

    QTemporaryDir work;
    QByteArray tone;
    std::unique_ptr<LiveStation> station;
    std::unique_ptr<WorkDir> dir;
    std::unique_ptr<PlayerFixture> fixture;
};

void ShiftSoundTest::initTestCase() {
    QVERIFY(work.isValid());
    tone = time_tone_mp3(work.path());
    QVERIFY2(!tone.isEmpty(), "ffmpeg made no tone");
}

void ShiftSoundTest::init() {
    QVERIFY2(silent(wait_for_level(silent, 10000)), "the null sink is not silent to begin with");
}

void ShiftSoundTest::cleanup() {
    fixture.reset();
    dir.reset();
    station.reset();
}

bool ShiftSoundTest::play_station() {
    station = std::make_unique<LiveStation>(tone, BYTES_PER_SECOND);
    dir = std::make_unique<WorkDir>();
    write_stations(*dir, {{QStringLiteral("Zaman"), station->url()}});
    fixture = std::make_unique<PlayerFixture>();
    if (!fixture->wait_loaded() ||
        !fixture->wait_for("document.querySelectorAll('.row').length === 1") ||
        !fixture->click(QStringLiteral(R"(.row[data-idx="0"])")))
        return false;
    return listen_until(*station, near_the_air).has_value();
}

// The decoder against the tone as ffmpeg decodes it: the end of each second names that second,
// and silence names none.
void ShiftSoundTest::decoder_names_every_second_of_the_tone() {
    QProcess decoder;
    decoder.start(QStringLiteral("ffmpeg"),
                  {"-v", "error", "-i", work.filePath(QStringLiteral("time_tone.mp3")), "-f",
                   "s16le", "-ac", "2", "-ar", "44100", "-"});
    QVERIFY(decoder.waitForFinished(120000));
    QCOMPARE(decoder.exitCode(), 0);
    const QByteArray pcm = decoder.readAllStandardOutput();
    constexpr qsizetype FRAME_BYTES = 4;
    constexpr qsizetype SECOND_BYTES = 44100 * FRAME_BYTES;
    for (int k = 0; k < TIME_TONE_CYCLE; ++k) {
        // Up to nine tenths into second k, after a second and a half of what came before.
        const qsizetype end =
            (k * SECOND_BYTES + SECOND_BYTES * 9 / 10) / FRAME_BYTES * FRAME_BYTES;
        const qsizetype begin = std::max<qsizetype>(0, end - SECOND_BYTES * 3 / 2);
        QCOMPARE(time_tone_second(pcm.sliced(begin, end - begin)), std::optional<int>(k));
    }
    QCOMPARE(time_tone_second(QByteArray(SECOND_BYTES, '\0')), std::nullopt);
    QByteArray noise(SECOND_BYTES, Qt::Uninitialized);
    QRandomGenerator random(7);
    random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    QCOMPARE(time_tone_second(noise), std::nullopt);
}

// The decoder against a plain live play: the second heard moves on with the air.
void ShiftSoundTest::heard_second_follows_the_air() {
    QVERIFY(play_station());
    std::optional<Heard> first;
    for (int look = 0; look < 3; ++look) {
        const auto heard = listen_until(*station, near_the_air);
        QVERIFY(heard);
        if (!first)
            first = heard;
        spin(2000);
    }
    const auto last = listen_until(*station, near_the_air);
    QVERIFY(last);
    QVERIFY2(last->second >= first->second + 4,
             qPrintable(QStringLiteral("%1 %2").arg(first->second).arg(last->second)));
    QCOMPARE(station->connections(), 1);
}

// Pause keeps the connection and goes on taking the stream; play resumes where the sound paused,
// behind the air, and "Canlıya dön" brings it back to the air.
void ShiftSoundTest::pause_resumes_where_the_sound_paused() {
    QVERIFY(play_station());
    const auto playing = listen_until(*station, near_the_air);
    QVERIFY(playing);
    const double paused_at = station->live_second() - playing->behind();
    const double pause_pressed = station->live_second();
    fixture->key(Qt::Key_Space);
    QVERIFY(silent(wait_silent("paused")));
    // Paused for ten seconds of the station's own clock.
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(station->live_second() - pause_pressed >= 10.0, 30000);
    QVERIFY(fixture->wait_for("!document.body.classList.contains('playing')"));
    const double play_pressed = station->live_second();
    fixture->key(Qt::Key_Space);

    const auto resumed = listen_until(*station, [](const Heard&) { return true; });
    QVERIFY(resumed);
    const double resumed_at = play_pressed - resumed->behind();
    QVERIFY2(
        std::abs(resumed_at - paused_at) <= RESUME_SLACK,
        qPrintable(QStringLiteral("paused at %1, resumed at %2").arg(paused_at).arg(resumed_at)));
    QVERIFY2(resumed->behind() >= 8.0, qPrintable(QString::number(resumed->behind())));
    QVERIFY(fixture->wait_for(SHIFT_BEHIND));
    QCOMPARE(station->connections(), 1);

    QVERIFY(fixture->wait_for("!document.getElementById('shift-live').hidden"));
    QVERIFY(fixture->click(QStringLiteral("#shift-live")));
    QVERIFY(listen_until(*station, near_the_air));
    QVERIFY(fixture->wait_for(SHIFT_LIVE));
    QCOMPARE(station->connections(), 1);
    QCOMPARE(station->requests().size(), 1);
}

void ShiftSoundTest::step_back_data() {
    // The stream's seconds heard before the press, and whether less than a step is kept then.
    QTest::addColumn<qint64>("played");
    QTest::addColumn<bool>("clamped");
    QTest::newRow("thirty seconds back") << qint64(36) << false;
    // The sound goes back to the stream's first second, the oldest kept.
    QTest::newRow("past the oldest kept") << qint64(12) << true;
}

// "30 sn geri" steps the sound back by 30 s of the stream, or to the oldest second kept.
void ShiftSoundTest::step_back() {
    QFETCH(qint64, played);
    QFETCH(bool, clamped);
    QVERIFY(play_station());
    const auto before = listen_until(
        *station,
        [played](const Heard& heard) { return heard.second >= played && near_the_air(heard); },
        (int(played) + 30) * 1000);
    QVERIFY(before);
    QVERIFY(fixture->wait_for("!document.getElementById('shift-back').hidden"));
    const double pressed_at = station->live_second() - before->behind();
    QCOMPARE(pressed_at < STEP_BACK, clamped);
    QVERIFY(fixture->click(QStringLiteral("#shift-back")));

    // Behind the air by what it was and the step (or all that was kept).
    const double expected = before->behind() + std::min(STEP_BACK, pressed_at);
    const auto after = listen_until(*station, [expected](const Heard& heard) {
        return std::abs(heard.behind() - expected) <= REWIND_SLACK;
    });
    QVERIFY2(
        after,
        qPrintable(
            QStringLiteral("from %1, %2 s behind the air expected").arg(pressed_at).arg(expected)));
    QVERIFY(fixture->wait_for(SHIFT_BEHIND));
    QCOMPARE(station->connections(), 1);
}

NUVELTA_TEST_MAIN(ShiftSoundTest)
#include "tst_shift_sound.moc"
