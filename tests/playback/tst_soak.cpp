// A long play of a loopback stream with the elapsed clock running, sampling the memory of the
// player and of its web engine helpers every minute, from inside one process. Skipped unless
// NUVELTA_SOAK_MINUTES is set; the test command does not set it. bench/soak.sh measures the
// shipped program from outside instead, with the stream's title changing.
#include "support/harness.h"
#include "support/process_memory.h"
#include "support/stream_server.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <unistd.h>

using namespace nuvelta::test;

namespace {

// The least-squares trend of the samples, in kB over the whole span they cover. Single samples
// swing by tens of MB as allocators and garbage collectors breathe; a leak shows as a slope.
double trend_kb(const QList<qint64>& samples) {
    const auto n = double(samples.size());
    if (n < 2)
        return 0;
    double mean_x = 0;
    double mean_y = 0;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        mean_x += double(i) / n;
        mean_y += double(samples[i]) / n;
    }
    double covariance = 0;
    double variance = 0;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        covariance += (double(i) - mean_x) * (double(samples[i]) - mean_y);
        variance += (double(i) - mean_x) * (double(i) - mean_x);
    }
    return covariance / variance * (n - 1);
}

} // namespace

class SoakTest : public QObject {
    Q_OBJECT

private slots:
    void long_play_keeps_memory_flat();
};

void SoakTest::long_play_keeps_memory_flat() {
    const int minutes = qEnvironmentVariableIntValue("NUVELTA_SOAK_MINUTES");
    if (minutes <= 0)
        QSKIP("a soak run; set NUVELTA_SOAK_MINUTES (bench/soak.sh does)");

    StreamServer stream;
    WorkDir dir;
    dir.write(QStringLiteral("stations.json"),
              QStringLiteral(R"([{"name": "Soak FM", "url": "%1"}])")
                  .arg(stream.url().toString())
                  .toUtf8());
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    QVERIFY(fixture.click(".row"));
    NUVELTA_TRY_COMPARE(fixture.calls().of(u"setPlayState"), QStringList{"setPlayState(true);"});

    const pid_t self = ::getpid();
    QList<qint64> totals;
    for (int minute = 0; minute <= minutes; ++minute) {
        if (minute > 0)
            nuvelta::test::spin(60000);
        const ProcessTreeMemory memory = process_tree_memory(self);
        totals.append(memory.total_kb());
        qInfo("minute %2d: PSS %7.1f MB (player %6.1f MB, %d helpers %6.1f MB), clock %lld s, "
              "%lld page calls, %lld kB streamed",
              minute, memory.total_kb() / 1024.0, memory.own_kb / 1024.0, memory.descendants,
              memory.descendants_kb / 1024.0, qlonglong(fixture.player().play_time),
              qlonglong(fixture.calls().all.size()), qlonglong(stream.bytes_sent() / 1024));
        fixture.calls().clear();
    }
    QVERIFY(fixture.player().timer.isActive());
    QVERIFY(fixture.player().play_time >= qint64(minutes) * 60 - 5);

    // From the end of the first minute, when start-up has settled, to the end.
    const QList<qint64> settled = totals.mid(1);
    const double growth_mb = trend_kb(settled) / 1024.0;
    qInfo("trend over minutes 1 to %d: %+.1f MB; last minus first sample: %+.1f MB", minutes,
          growth_mb, (settled.last() - settled.first()) / 1024.0);
    QVERIFY2(growth_mb <= 5.0, qPrintable(QStringLiteral("grew %1 MB").arg(growth_mb)));
}

NUVELTA_TEST_MAIN(SoakTest)
#include "tst_soak.moc"
