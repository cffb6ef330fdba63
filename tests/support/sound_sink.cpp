#include "sound_sink.h"
#include "wait.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace nuvelta::test {

namespace {

// What parec delivers: 16-bit samples, two channels, 44.1 kHz.
constexpr qsizetype BYTES_PER_SECOND = 44100 * 2 * 2;
// How long parec may take to connect and deliver its first bytes, beyond the window itself:
// with many test beds busy at once that alone can outlast a short window.
constexpr int RECORD_START_MS = 10000;

double rms_of(const QByteArray& pcm) {
    const qsizetype samples = pcm.size() / 2;
    if (samples == 0)
        return std::numeric_limits<double>::quiet_NaN();
    double sum = 0.0;
    for (qsizetype i = 0; i < samples; ++i) {
        qint16 sample;
        std::memcpy(&sample, pcm.constData() + 2 * i, sizeof sample);
        sum += double(sample) * double(sample);
    }
    return std::sqrt(sum / double(samples)) / 32768.0;
}

} // namespace

QByteArray record_pcm(int ms, const QString& source) {
    QProcess parec;
    parec.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    parec.start(QStringLiteral("parec"),
                {QStringLiteral("--device=") + source, QStringLiteral("--format=s16le"),
                 QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"),
                 QStringLiteral("--raw"), QStringLiteral("--latency-msec=20")});
    if (!parec.waitForStarted(5000)) {
        qWarning("parec did not start: %s", qPrintable(parec.errorString()));
        return {};
    }
    QByteArray pcm;
    // Drain as it comes so the pipe never fills; the event loop keeps running throughout.
    QObject::connect(&parec, &QProcess::readyReadStandardOutput, &parec,
                     [&] { pcm += parec.readAllStandardOutput(); });
    // The window is `ms` of recorded sound, counted in samples rather than on the clock, so that
    // a parec slow to start on a loaded machine still hears the whole window.
    const qsizetype wanted = BYTES_PER_SECOND * ms / 1000;
    (void)wait_until([&] { return pcm.size() >= wanted; }, ms + RECORD_START_MS);
    parec.terminate();
    if (!parec.waitForFinished(5000))
        parec.kill();
    if (pcm.size() < wanted)
        pcm += parec.readAllStandardOutput();
    if (pcm.size() < wanted)
        qWarning("parec delivered %lld of %lld bytes", qlonglong(pcm.size()), qlonglong(wanted));
    pcm.truncate(wanted);
    return pcm;
}

double record_rms(int ms, const QString& source) {
    return rms_of(record_pcm(ms, source));
}

double wait_for_level(const std::function<bool(double)>& accept, int timeout_ms, int window_ms) {
    const QDeadlineTimer deadline(timeout_ms);
    double level = std::numeric_limits<double>::quiet_NaN();
    do {
        level = record_rms(window_ms);
        if (accept(level))
            return level;
    } while (!deadline.hasExpired());
    return level;
}

double dbfs(double level) {
    return 20.0 * std::log10(std::max(level, 1e-9));
}

double wait_present(const char* what) {
    const double level = wait_for_level(present);
    qInfo("%-28s %.4f (%.1f dBFS)", what, level, dbfs(level));
    return level;
}

double wait_silent(const char* what) {
    const double level = wait_for_level(silent);
    qInfo("%-28s %.4f (%.1f dBFS)", what, level, dbfs(level));
    return level;
}

} // namespace nuvelta::test
