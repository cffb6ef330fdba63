#pragma once

#include "player/stream_device.h"
#include "player/stream_failure.h"
#include "player/stream_rules.h"
#include "recording/icy_demuxer.h"
#include "recording/ogg_comments.h"
#include "recording/time_shift.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QNetworkReply;

// Reads one direct stream over one connection of the program's own: asks for ICY metadata,
// takes its blocks out of the audio (their titles read here), and passes the audio bytes, as
// the server sent them, into a device of its own for the media player. An answer that is no
// direct stream (a playlist, an HLS list, a page, a status line Qt cannot read) is not read:
// it says so and the address goes to the player as it stands. One reader, one open().
//
// With a time-shift buffer (a folder for it given, and its file made), everything read goes
// into the buffer and the device is fed from the buffer's reading point: the network is read
// on while the player is paused, and a jump hands the player a new device from another point.
// Without one, the network is read only as far as the device has room.
class StreamReader : public QObject {
    Q_OBJECT

public:
    // Redirects followed for one stream, http and https only.
    static constexpr int REDIRECTS_MAX = 5;
    // A connection that brings nothing this long, while it was asked for more, has failed: the
    // stream session's own limits judge a stream long before (see stream_rules.h); this one only
    // lets a connection that the session no longer watches go. While the device is full (a
    // pause) nothing is asked for, and the connection is kept.
    static constexpr std::chrono::milliseconds SILENCE_LIMIT{30000};
    // Titles kept with the offsets where they begin, for the sound still ahead and the sound
    // that a jump back may reach; past it the oldest go (a server that names a new title in
    // every block).
    static constexpr qsizetype TITLES_KEPT_MAX = 2048;
    // The first audio bytes looked at to tell a stream from a playlist served as audio.
    static constexpr qsizetype SNIFF_BYTES = 16;
    // What the network layer keeps of the reply while the device is full.
    static constexpr qint64 READ_BUFFER = 64 * 1024;

    // `shift_folder`: where the time-shift buffer's file goes; empty: no buffer.
    explicit StreamReader(QNetworkAccessManager& network, QString shift_folder = {},
                          QObject* parent = nullptr);
    ~StreamReader() override;

    void open(const QUrl& address);
    // Lets the connection go; nothing more is signalled.
    void close();
    [[nodiscard]] const QUrl& address() const { return requested; }
    [[nodiscard]] StreamDevice& device() { return *audio_device; }
    // The time-shift buffer of a direct stream; nullptr without one.
    [[nodiscard]] nuvelta::TimeShift* time_shift() const { return shift.get(); }
    // The buffer keeps what comes, so that a pause falls behind and a jump can be made.
    [[nodiscard]] bool shifts() const { return shift && !shift->failed(); }
    // Replaces the device with a new one that begins at the buffer's first boundary at or after
    // `offset`. The player must have let the old one go. False when no jump can be made there.
    [[nodiscard]] bool jump_to(qint64 offset);
    // While paused, what the buffer holds makes way for what comes (the oldest sound goes);
    // while playing, sound the player has not yet read never does: the network waits for it.
    void set_paused(bool paused);
    // The stream offset of the audio the player has read by now.
    [[nodiscard]] qint64 read_offset() const;
    // The stream offset the device's audio began at: 0, or where the last jump landed.
    [[nodiscard]] qint64 device_start() const { return started_at; }
    // The device holds the stream's first bytes and is to be played.
    [[nodiscard]] bool is_direct() const { return direct; }
    [[nodiscard]] bool is_open() const { return !reply.isNull(); }
    // The title of the audio the player has read by now: the device holds seconds of the
    // stream, and a title read from the network belongs to the sound still ahead of it.
    [[nodiscard]] const QString& title_heard();

signals:
    // The answer is a direct stream: its first audio bytes are in the device. `content_type` as
    // the server sent it.
    void began(const QString& content_type);
    // No direct stream to read: the address is to go to the player as it stands.
    void not_direct();
    // Audio bytes as the server sent them, the metadata blocks taken out, in order.
    void audio(const QByteArray& bytes);
    // The title on the air, placed in byte order: the audio after it belongs to it.
    void title(const QString& title);
    // The connection ended (Ended) or failed (Failed); nothing more comes.
    void stopped(nuvelta::PlayerEvent event, nuvelta::StreamFailure reason);

private:
    void on_headers();
    void pull();
    void on_finished();
    void take_audio(QByteArrayView bytes);
    void pass_on(QByteArrayView bytes);
    void stop(nuvelta::PlayerEvent event, nuvelta::StreamFailure reason);
    void decline();
    void note_title(const QString& named);
    // Keeps the silence limit running only while more is asked for.
    void watch_silence();
    // Hands the device what it has room for: the buffer's bytes from its reading point, then
    // what is waiting.
    void feed();
    void new_device();
    // How much may be read from the network now.
    [[nodiscard]] qint64 may_read() const;

    QNetworkAccessManager& network;
    QString shift_folder;
    QUrl requested;
    QPointer<QNetworkReply> reply;
    std::unique_ptr<StreamDevice> audio_device;
    std::unique_ptr<nuvelta::TimeShift> shift;
    // What a device that begins in the middle of a chained Ogg stream is given first.
    QByteArray leading;
    bool paused = false;
    // The stream offset after the last byte handed to the device, and where its audio began.
    qint64 fed = 0;
    qint64 started_at = 0;
    std::optional<nuvelta::IcyDemuxer> demuxer;
    std::optional<nuvelta::OggTitles> ogg_titles;
    QString content_type;
    std::optional<QString> last_title;
    // Audio taken out of the reply that the device has had no room for yet.
    QByteArray waiting;
    // The first audio bytes, until they tell whether the answer is a stream.
    QByteArray sniffed;
    bool headers_read = false;
    bool direct = false;
    // Audio bytes passed on so far, and the titles at the offsets where they begin.
    qint64 passed = 0;
    QList<std::pair<qint64, QString>> titles;
    QString heard;
    QTimer silence;
};
