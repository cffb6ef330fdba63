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

double record_rms(int ms, const QString& source) {
    QProcess parec;
    parec.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    parec.start(QStringLiteral("parec"),
                {QStringLiteral("--device=") + source, QStringLiteral("--format=s16le"),
                 QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"),
                 QStringLiteral("--raw"), QStringLiteral("--latency-msec=20")});
    if (!parec.waitForStarted(5000)) {
        qWarning("parec did not start: %s", qPrintable(parec.errorString()));
        return std::numeric_limits<double>::quiet_NaN();
    }
    QByteArray pcm;
    // Drain as it comes so the pipe never fills; the event loop keeps running throughout.
    QObject::connect(&parec, &QProcess::readyReadStandardOutput, &parec,
                     [&] { pcm += parec.readAllStandardOutput(); });
    nuvelta::test::spin(ms);
    parec.terminate();
    if (!parec.waitForFinished(5000))
        parec.kill();
    pcm += parec.readAllStandardOutput();
    return rms_of(pcm);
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
