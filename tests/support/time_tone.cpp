#include "time_tone.h"

#include "sound_sink.h"

#include <QFile>
#include <QProcess>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace nuvelta::test {

namespace {

constexpr int RATE = 44100;
constexpr int CHANNELS = 2;
// A quarter second: long enough to tell tones 20 Hz apart (its bins are 4 Hz wide, and every
// frequency of the cycle falls on one), short enough that most such windows lie within one
// second of the stream.
constexpr qsizetype PIECE = RATE / 4;
// How much of the piece's energy the strongest tone must hold, and how far it must stand above
// the next strongest, for the piece to name a second.
constexpr double TONE_SHARE = 0.5;
constexpr double TONE_LEAD = 4.0;

// The piece's samples, both channels averaged, under a Hann window.
std::vector<double> windowed_piece(const QByteArray& pcm, qsizetype first_frame) {
    std::vector<double> piece(std::size_t(PIECE), 0.0);
    for (qsizetype i = 0; i < PIECE; ++i) {
        double sum = 0.0;
        for (int c = 0; c < CHANNELS; ++c) {
            qint16 sample;
            std::memcpy(&sample, pcm.constData() + ((first_frame + i) * CHANNELS + c) * 2,
                        sizeof sample);
            sum += double(sample) / 32768.0;
        }
        const double hann =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(PIECE - 1));
        piece[std::size_t(i)] = sum / CHANNELS * hann;
    }
    return piece;
}

// The power of one frequency in the piece (Goertzel).
double power_at(const std::vector<double>& piece, double frequency) {
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / RATE);
    double previous = 0.0;
    double before = 0.0;
    for (const double x : piece) {
        const double next = x + coefficient * previous - before;
        before = previous;
        previous = next;
    }
    return previous * previous + before * before - coefficient * previous * before;
}

std::optional<int> second_of_piece(const std::vector<double>& piece) {
    double energy = 0.0;
    for (const double x : piece)
        energy += x * x;
    if (energy <= 0.0)
        return std::nullopt;
    int best = -1;
    double best_power = 0.0;
    double runner_up = 0.0;
    for (int k = 0; k < TIME_TONE_CYCLE; ++k) {
        const double power = power_at(piece, time_tone_frequency(k));
        if (power > best_power) {
            runner_up = best_power;
            best_power = power;
            best = k;
        } else if (power > runner_up) {
            runner_up = power;
        }
    }
    // A whole sine under the window gives a power of a third of the piece's length times its
    // energy.
    const double share = best_power / (energy * double(PIECE) / 3.0);
    if (best < 0 || share < TONE_SHARE || best_power < TONE_LEAD * runner_up)
        return std::nullopt;
    return best;
}

} // namespace

int time_tone_frequency(qint64 second) {
    const auto k = int(((second % TIME_TONE_CYCLE) + TIME_TONE_CYCLE) % TIME_TONE_CYCLE);
    return 400 + 20 * k;
}

QByteArray time_tone_mp3(const QString& folder) {
    const QString path = folder + QStringLiteral("/time_tone.mp3");
    // Each second's frequency is a whole number of hertz, so the sine's phase is whole at every
    // second's start and the tone has no clicks.
    QProcess encoder;
    encoder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    encoder.start(QStringLiteral("ffmpeg"),
                  {"-v", "error", "-y", "-f", "lavfi", "-i",
                   QStringLiteral("aevalsrc=exprs=0.5*sin(2*PI*(400+20*floor(t))*t):s=%1:d=%2")
                       .arg(RATE)
                       .arg(TIME_TONE_CYCLE),
                   "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0",
                   "-f", "mp3", path});
    if (!encoder.waitForFinished(120000) || encoder.exitStatus() != QProcess::NormalExit ||
        encoder.exitCode() != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::optional<int> time_tone_second(const QByteArray& pcm) {
    const qsizetype frames = pcm.size() / (CHANNELS * 2);
    // From the last piece back: one that spans two seconds names neither.
    for (qsizetype end = frames; end >= PIECE; end -= PIECE / 2) {
        if (const auto second = second_of_piece(windowed_piece(pcm, end - PIECE)))
            return second;
    }
    return std::nullopt;
}

std::optional<int> heard_time_tone_second(int window_ms) {
    return time_tone_second(record_pcm(window_ms));
}

qint64 unwrap_time_tone_second(int second, qint64 near) {
    const double turns = std::round(double(near - second) / TIME_TONE_CYCLE);
    return second + qint64(turns) * TIME_TONE_CYCLE;
}

} // namespace nuvelta::test
