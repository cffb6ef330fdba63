// What the media back end makes of a device of the program's own as the source, against the
// address itself: `url ADDRESS` plays the address as the player does today; `device ADDRESS`
// reads the stream with a QNetworkReply (asking for ICY metadata, taken out by IcyDemuxer) and
// hands the audio bytes to QMediaPlayer::setSourceDevice through a sequential device. With
// --filter the process's GStreamer registry is first narrowed as the player narrows it
// (admit_only_network_sources). Reports `played`, `state`, `status`, `error`, and `read N`
// (bytes the back end has taken from the device) once a second.
#include "bench_clock.h"
#include "stdin_commands.h"

#include "player/media_sources.h"
#include "recording/icy_demuxer.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaPlayer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <cstring>
#include <memory>
#include <optional>

using nuvelta::bench::monotonic_ns;
using nuvelta::bench::report;

namespace {

// A pipe from the reply to the player: what is appended is read once, in order.
class StreamDevice : public QIODevice {
public:
    StreamDevice() { open(QIODevice::ReadOnly); }
    [[nodiscard]] bool isSequential() const override { return true; }
    [[nodiscard]] qint64 bytesAvailable() const override {
        return queued.size() - start + QIODevice::bytesAvailable();
    }
    void append(QByteArrayView bytes) {
        queued.append(bytes);
        emit readyRead();
    }
    [[nodiscard]] qint64 taken() const { return taken_total; }

protected:
    qint64 readData(char* data, qint64 size) override {
        const qint64 count = std::min<qint64>(size, queued.size() - start);
        std::memcpy(data, queued.constData() + start, size_t(count));
        start += count;
        taken_total += count;
        if (start > (1 << 16)) { // drop what was read now and then, not at every read
            queued.remove(0, start);
            start = 0;
        }
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray queued;
    qsizetype start = 0;
    qint64 taken_total = 0;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--filter")))
        report("filtered", monotonic_ns(), nuvelta::admit_only_network_sources() ? "yes" : "no");
    QAudioOutput output;
    QMediaPlayer player;
    player.setAudioOutput(&output);
    output.setVolume(0.75f);
    QObject::connect(&player, &QMediaPlayer::playbackStateChanged,
                     [](QMediaPlayer::PlaybackState s) {
                         report("state", monotonic_ns(), QString::number(int(s)));
                     });
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, [](QMediaPlayer::MediaStatus s) {
        report("status", monotonic_ns(), QString::number(int(s)));
    });
    QObject::connect(
        &player, &QMediaPlayer::errorOccurred,
        [](QMediaPlayer::Error, const QString& text) { report("error", monotonic_ns(), text); });

    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply;
    std::unique_ptr<StreamDevice> device;
    std::optional<nuvelta::IcyDemuxer> demuxer;
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, [&] {
        if (device)
            report("read", monotonic_ns(), QString::number(device->taken()));
    });
    progress.start(1000);

    auto open_device = [&](const QUrl& address) {
        QNetworkRequest request(address);
        request.setRawHeader("Icy-MetaData", "1");
        reply.reset(network.get(request));
        device = std::make_unique<StreamDevice>();
        demuxer.reset();
        QObject::connect(reply.get(), &QNetworkReply::readyRead, [&, address] {
            if (!demuxer) {
                demuxer = nuvelta::IcyDemuxer::for_header(reply->rawHeader("icy-metaint"));
                if (!demuxer) {
                    report("error", monotonic_ns(), QStringLiteral("icy-metaint refused"));
                    reply->abort();
                    return;
                }
                player.setSourceDevice(device.get(), address);
                player.play();
            }
            demuxer->feed(
                reply->readAll(), [&](QByteArrayView audio) { device->append(audio); },
                [](QByteArrayView) {});
        });
    };

    nuvelta::bench::StdinCommands commands([&](const QString& line) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.value(0) == u"url") {
            report("played", monotonic_ns());
            player.setSource(QUrl(words.value(1)));
            player.play();
        } else if (words.value(0) == u"device") {
            report("played", monotonic_ns());
            open_device(QUrl(words.value(1)));
        } else if (words.value(0) == u"quit") {
            QCoreApplication::quit();
        }
    });
    report("ready", monotonic_ns());
    const int status = app.exec();
    player.setSource(QUrl()); // the device goes after the player has let go of it
    return status;
}
