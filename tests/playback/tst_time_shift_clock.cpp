// How far behind the live point a listener is, as sequences of pauses, plays and jumps on a
// clock the test moves.
#include "player/time_shift_clock.h"
#include "support/test_main.h"

#include <QJsonDocument>
#include <QJsonObject>

// Data-driven tests of TimeShiftClock; the test passes every time in as milliseconds, so the clock
// never reads real time and each row is exact.
class TimeShiftClockTest : public QObject {
    Q_OBJECT

private slots:
    void behind_after_data();
    void behind_after();
    void told_as_json_data();
    void told_as_json();
};

void TimeShiftClockTest::behind_after_data() {
    // Steps "pause@t", "resume@t", "jump@t:behind", "oldest@t:behind", "live@t", "reset@t",
    // each at a time in ms; then how far behind at `at` with `most` kept, and whether at the
    // oldest.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<qint64>("at");
    QTest::addColumn<qint64>("most");
    QTest::addColumn<qint64>("behind");
    QTest::addColumn<bool>("oldest");
    // Thirty minutes in ms, passed as `most` both to resume and to behind_ms, so it is the cap on
    // how far behind a listener can be.
    const qint64 kept = 1800000;
    QTest::newRow("never paused") << QStringList{} << qint64(5000) << kept << qint64(0) << false;
    QTest::newRow("while paused it grows")
        << QStringList{"pause@1000"} << qint64(11000) << kept << qint64(10000) << false;
    QTest::newRow("a pause, then play") << QStringList{"pause@1000", "resume@11000"}
                                        << qint64(60000) << kept << qint64(10000) << false;
    // Worked through: paused 0 to 4000 gives 4000, paused 10000 to 13000 gives 3000, and playing
    // in between adds nothing, so 7000 at 20000.
    QTest::newRow("two pauses add up")
        << QStringList{"pause@0", "resume@4000", "pause@10000", "resume@13000"} << qint64(20000)
        << kept << qint64(7000) << false;
    QTest::newRow("a second pause call changes nothing")
        << QStringList{"pause@0", "pause@5000", "resume@8000"} << qint64(9000) << kept
        << qint64(8000) << false;
    // Paused from 0, the plain gap at `at` would be kept + 60000, but the result stops at kept.
    QTest::newRow("no more than the buffer holds")
        << QStringList{"pause@0"} << qint64(kept + 60000) << kept << kept << false;
    QTest::newRow("a pause longer than the buffer, played")
        << QStringList{"pause@0", "resume@2000000"} << qint64(2100000) << kept << kept << false;
    QTest::newRow("a step back while playing")
        << QStringList{"pause@0", "resume@5000", "jump@6000:35000"} << qint64(9000) << kept
        << qint64(35000) << false;
    // The jump sets 35000 at 5000 and the pause keeps growing from there, so 3000 more by 8000
    // gives 38000.
    QTest::newRow("a step back while paused, the pause goes on")
        << QStringList{"pause@0", "jump@5000:35000"} << qint64(8000) << kept << qint64(38000)
        << false;
    QTest::newRow("resumed at the oldest")
        << QStringList{"pause@0", "resume@1900000", "oldest@1900000:1800000"} << qint64(1950000)
        << kept << kept << true;
    QTest::newRow("live after all that")
        << QStringList{"pause@0", "resume@1900000", "oldest@1900000:1800000", "live@1950000"}
        << qint64(1960000) << kept << qint64(0) << false;
    // Going live at 5000 drops the figure to zero, yet the clock stays paused, so by 9000 it is
    // 4000 behind.
    QTest::newRow("live while paused: the pause goes on from there")
        << QStringList{"pause@0", "live@5000"} << qint64(9000) << kept << qint64(4000) << false;
    QTest::newRow("a new stream") << QStringList{"pause@0", "jump@1000:30000", "reset@2000"}
                                  << qint64(9000) << kept << qint64(0) << false;
    // With `most` at zero nothing can be behind, so even a running pause reads 0.
    QTest::newRow("nothing kept yet")
        << QStringList{"pause@0"} << qint64(5000) << qint64(0) << qint64(0) << false;
}

void TimeShiftClockTest::behind_after() {
    QFETCH(QStringList, steps);
    QFETCH(qint64, at);
    QFETCH(qint64, most);
    QFETCH(qint64, behind);
    QFETCH(bool, oldest);
    TimeShiftClock clock;
    // Each step is split at '@' into its kind and the rest, and the rest at ':' into the time and
    // a target; a step without ':' gets an empty target, which toLongLong turns into 0, and only
    // jump and oldest read it.
    for (const QString& step : steps) {
        const QString kind = step.section(u'@', 0, 0);
        const QString when = step.section(u'@', 1);
        const qint64 now = when.section(u':', 0, 0).toLongLong();
        const qint64 to = when.section(u':', 1).toLongLong();
        if (kind == u"pause")
            clock.pause(now);
        else if (kind == u"resume")
            clock.resume(now, most);
        else if (kind == u"jump")
            clock.jumped(now, to, false);
        else if (kind == u"oldest")
            clock.jumped(now, to, true);
        else if (kind == u"live")
            clock.live(now);
        else if (kind == u"reset")
            clock.reset();
    }
    // The same `most` as in the resume steps, so the cap is the one the rows were worked out with.
    QCOMPARE(clock.behind_ms(at, most), behind);
    QCOMPARE(clock.at_oldest(), oldest);
}

void TimeShiftClockTest::told_as_json_data() {
    QTest::addColumn<bool>("available");
    QTest::addColumn<qint64>("behind");
    QTest::addColumn<qint64>("back");
    QTest::addColumn<bool>("oldest");
    QTest::addColumn<QString>("json");
    QTest::newRow("behind") << true << qint64(192) << qint64(30) << false
                            << R"({"available":true,"back":30,"behind":192,"oldest":false})";
    // At the oldest nothing further back can be reached, so back is 0 while behind is the whole
    // 1800.
    QTest::newRow("at the oldest") << true << qint64(1800) << qint64(0) << true
                                   << R"({"available":true,"back":0,"behind":1800,"oldest":true})";
    // Nothing to step in: no figures that could be shown.
    QTest::newRow("not available") << false << qint64(12) << qint64(5) << true
                                   << R"({"available":false,"back":0,"behind":0,"oldest":false})";
}

// The expected strings are compact, with keys in alphabetical order, so the comparison is on the
// exact text and not just on the values.
void TimeShiftClockTest::told_as_json() {
    QFETCH(bool, available);
    QFETCH(qint64, behind);
    QFETCH(qint64, back);
    QFETCH(bool, oldest);
    QFETCH(QString, json);
    QCOMPARE(time_shift_json(available, behind, back, oldest), json);
}

NUVELTA_TEST_MAIN(TimeShiftClockTest)
#include "tst_time_shift_clock.moc"
