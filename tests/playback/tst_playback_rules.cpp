/*
 * Data-driven Qt Test cases check the playback helpers in the nuvelta namespace: stepping through
 * a station list with wrap-around, the elapsed-time text, the upper-case station caption that
 * ignores the locale, and the volume read-out taken back through a real QAudioOutput. Each check
 * pairs a _data slot that fills rows with a slot of the same stem that fetches one row and
 * compares. The caption check briefly swaps Qt's process-wide default locale and puts it back
 * before comparing. The last slot walks every percent from 1 to 99 rather than using rows.
 */
#include "playback/playback_rules.h"
#include "support/test_main.h"

#include <QAudioOutput>
#include <QLocale>

#include <limits>

using namespace nuvelta;

namespace {

// The extreme rows below use these to check that stepping past either end of qint64 still gives
// the wrapped position instead of overflowing.
constexpr qint64 MAX = std::numeric_limits<qint64>::max();
constexpr qint64 MIN = std::numeric_limits<qint64>::min();

} // namespace

class PlaybackRulesTest : public QObject {
    Q_OBJECT

private slots:
    void stepping_data();
    void stepping();
    void elapsed_text_data();
    void elapsed_text();
    void caption_data();
    void caption();
    void output_clamps_data();
    void output_clamps();
    void readout_data();
    void readout();
    void readout_loses_one_for_fifty_values();
};

// Rows expect index plus or minus one taken modulo n, always landing in 0..n-1, even for indices
// outside the list: -12 with five gives -11 → 4 and -13 → 2, and index -1 (none chosen) steps
// forward to 0 and back to n-2.
void PlaybackRulesTest::stepping_data() {
    QTest::addColumn<qint64>("index");
    QTest::addColumn<qint64>("n");
    QTest::addColumn<qint64>("next");
    QTest::addColumn<qint64>("prev");

    QTest::newRow("none chosen, five") << qint64(-1) << qint64(5) << qint64(0) << qint64(3);
    QTest::newRow("none chosen, two") << qint64(-1) << qint64(2) << qint64(0) << qint64(0);
    QTest::newRow("none chosen, one") << qint64(-1) << qint64(1) << qint64(0) << qint64(0);
    QTest::newRow("first") << qint64(0) << qint64(5) << qint64(1) << qint64(4);
    QTest::newRow("last") << qint64(4) << qint64(5) << qint64(0) << qint64(3);
    QTest::newRow("one station") << qint64(0) << qint64(1) << qint64(0) << qint64(0);
    QTest::newRow("beyond the list") << qint64(9) << qint64(5) << qint64(0) << qint64(3);
    QTest::newRow("far negative") << qint64(-12) << qint64(5) << qint64(4) << qint64(2);
    // MAX leaves 2 over five, so next is 3 and prev is 1, although MAX + 1 itself cannot be held;
    // MIN also leaves 2 over five, giving the same pair.
    QTest::newRow("largest index") << MAX << qint64(5) << qint64(3) << qint64(1);
    QTest::newRow("smallest index") << MIN << qint64(5) << qint64(3) << qint64(1);
    // With n = MAX, -1 - 1 = -2 wraps to MAX - 2.
    QTest::newRow("largest list") << qint64(-1) << MAX << qint64(0) << MAX - 2;
}

void PlaybackRulesTest::stepping() {
    QFETCH(qint64, index);
    QFETCH(qint64, n);
    QFETCH(qint64, next);
    QFETCH(qint64, prev);
    QCOMPARE(next_index(index, n), next);
    QCOMPARE(prev_index(index, n), prev);
}

// Hours wrap every day: 86400 shows as 00:00:00 and 90061 = 86400 + 3661 as 01:01:01, so only the
// seconds within the current day appear, even for a span of years.
void PlaybackRulesTest::elapsed_text_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");

    QTest::newRow("0") << qint64(0) << "00:00:00";
    QTest::newRow("1") << qint64(1) << "00:00:01";
    QTest::newRow("59") << qint64(59) << "00:00:59";
    QTest::newRow("300") << qint64(300) << "00:05:00";
    QTest::newRow("3661") << qint64(3661) << "01:01:01";
    QTest::newRow("86399") << qint64(86399) << "23:59:59";
    QTest::newRow("86400") << qint64(86400) << "00:00:00";
    QTest::newRow("90061") << qint64(90061) << "01:01:01";
    QTest::newRow("years") << qint64(86400) * 3650 + 7 << "00:00:07";
}

void PlaybackRulesTest::elapsed_text() {
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(nuvelta::elapsed_text(seconds), text);
}

// Rows expect full Unicode upper-casing without locale rules: ı and i both become I, İ is kept,
// and one letter may grow to several, as ß to SS, the fi ligature to FI and ŉ to ʼN; quotes,
// backslashes and emoji pass through.
void PlaybackRulesTest::caption_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");

    QTest::newRow("Süper FM") << "Süper FM"
                              << "SÜPER FM";
    QTest::newRow("Kral FM") << "Kral FM"
                             << "KRAL FM";
    QTest::newRow("Virgin Radio") << "Virgin Radio"
                                  << "VIRGIN RADIO";
    QTest::newRow("i and dotless i") << "iı"
                                     << "II";
    QTest::newRow("Turkish letters") << "üöçşğ"
                                     << "ÜÖÇŞĞ";
    QTest::newRow("capital İ stays") << "İstanbul"
                                     << "İSTANBUL";
    QTest::newRow("sharp s") << "Straße"
                             << "STRASSE";
    QTest::newRow("ligature") << QStringLiteral("\uFB01x") << "FIX";
    QTest::newRow("n with apostrophe") << QStringLiteral("\u0149") << QStringLiteral("\u02BCN");
    QTest::newRow("quotes, backslash, emoji") << R"(a "b" \c 🎵)"
                                              << R"(A "B" \C 🎵)";
    QTest::newRow("empty") << ""
                           << "";
}

// The mapping must not follow the user's locale: run it with Turkish as Qt's default locale,
// where a locale-aware mapping would give İ for i.
void PlaybackRulesTest::caption() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    // Copies the current default so it can be restored; the restore comes before both QCOMPARE
    // calls because a failing QCOMPARE returns from the slot and would otherwise leave Turkish set
    // for later tests.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    // Shows the Turkish default took effect; without İ here, a passing caption row would prove
    // nothing about locale independence.
    const QString locale_aware = QLocale().toUpper(QStringLiteral("i"));
    const QString caption = station_caption(name);
    QLocale::setDefault(previous);
    QCOMPARE(locale_aware, QStringLiteral("İ"));
    QCOMPARE(caption, shown);
}

// Above 1 the output holds 1 and below 0 it holds 0, however far out the value is.
void PlaybackRulesTest::output_clamps_data() {
    QTest::addColumn<float>("set");
    QTest::addColumn<float>("held");

    QTest::newRow("0.4") << 0.4f << 0.4f;
    QTest::newRow("above full") << 1.5f << 1.0f;
    QTest::newRow("far above") << 1e9f << 1.0f;
    QTest::newRow("negative") << -0.2f << 0.0f;
}

// The program hands the output any volume; the output itself keeps it within 0..1.
void PlaybackRulesTest::output_clamps() {
    QFETCH(float, set);
    QFETCH(float, held);
    QAudioOutput output;
    output.setVolume(set);
    // QCOMPARE compares floats fuzzily, so 0.4f read back passes.
    QCOMPARE(output.volume(), held);
}

// Round percents read back unchanged; 29 and 1 read one lower after the trip through float, and
// out-of-range settings show the output's clamped 0 or 100.
void PlaybackRulesTest::readout_data() {
    QTest::addColumn<int>("percent");
    QTest::addColumn<qint64>("shown");

    for (int same : {0, 5, 10, 25, 40, 50, 75, 99, 100})
        QTest::addRow("%d", same) << same << qint64(same);
    QTest::newRow("29") << 29 << qint64(28);
    QTest::newRow("1") << 1 << qint64(0);
    QTest::newRow("150") << 150 << qint64(100);
    QTest::newRow("-20") << -20 << qint64(0);
}

// Through a real output, as the page-ready read-out reads it.
void PlaybackRulesTest::readout() {
    QFETCH(int, percent);
    QFETCH(qint64, shown);
    QAudioOutput output;
    // The volume is read back from the output, so the read-out sees the float the output holds,
    // not the percent.
    output.setVolume(float(double(percent) / 100.0));
    QCOMPARE(volume_readout(output.volume()), shown);
}

void PlaybackRulesTest::readout_loses_one_for_fifty_values() {
    QAudioOutput output;
    int lower = 0;
    // Across 1..99 the read-out may drop by one but never by more and never rise, and exactly 50
    // of the 99 values drop, so any change in how the read-out rounds shows up as a different
    // count.
    for (int percent = 1; percent <= 99; ++percent) {
        output.setVolume(float(double(percent) / 100.0));
        const qint64 shown = volume_readout(output.volume());
        QVERIFY(shown == percent || shown == percent - 1);
        lower += shown == percent - 1 ? 1 : 0;
    }
    QCOMPARE(lower, 50);
}

NUVELTA_TEST_MAIN(PlaybackRulesTest)
#include "tst_playback_rules.moc"
