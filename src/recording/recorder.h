#pragma once

#include "recording/frame_finder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace nuvelta {

// A title on the air for less than this is no song of its own (a jingle, a station's call, the
// tail of the song that played when the recording began): its audio stays in a neighbouring file.
inline constexpr double SHORT_SONG = 30.0;
// The most audio bytes held back while a new title has not yet lasted SHORT_SONG: 30 s of a
// stream of a little over 1 Mbit/s. A faster stream's song is cut off sooner.
inline constexpr qsizetype RECORD_HELD_MAX = qsizetype(4) << 20;
// The most bytes kept of a chained Ogg stream's header pages (cover art in a comment header can
// be large); a stream whose headers are longer cannot be recorded from its middle.
inline constexpr qsizetype RECORD_HEADERS_MAX = qsizetype(1) << 20;
// The most bytes looked at to tell a stream's format when its content type does not say it, and
// the most held while no frame boundary has shown in them.
inline constexpr qsizetype RECORD_SNIFF_MAX = 64 * 1024;
inline constexpr qsizetype RECORD_PENDING_MAX = 256 * 1024;

// The format a content type names for recording; nullopt when it names none that is recorded.
// `sniff` is set when the type says nothing (empty, application/octet-stream): the bytes tell.
struct ContentFormat {
    std::optional<FrameFormat> format;
    bool sniff = false;
};
[[nodiscard]] ContentFormat recording_format(QStringView content_type);

// The artist and the song of a title "Artist - Title"; the artist empty when there is no " - ".
struct TitleParts {
    QString artist;
    QString title;
};
[[nodiscard]] TitleParts title_parts(const QString& title);

// Records the audio bytes of a stream exactly as the station sent them, a file per title on the
// air, into <root>/<station>/. It is fed the stream (began, bytes, titles in byte order, ended)
// and the user's start and stop, and does no network or player work of its own.
//
// Files begin and are cut only at a frame boundary (MP3 and ADTS frames; for Ogg, the first page
// of a chained stream, a file started in the middle of one getting its header pages first), so
// that each plays from its first byte. A new title cuts the file once it has lasted SHORT_SONG:
// until then its audio is held, and when another title comes first it goes into the file being
// written. The first stretch of a recording that lasts less than SHORT_SONG before the next title
// goes into the next title's file. A recording without titles is one file. An MP3 file begins
// with an ID3v2 tag, an Ogg Vorbis or Opus file gets Vorbis comments at its close; AAC stays as
// it is.
class Recorder : public QObject {
    Q_OBJECT

public:
    // `root`: the folder the station folders go into.
    explicit Recorder(QString root, QObject* parent = nullptr);
    ~Recorder() override;

    // <music folder>/Nuvelta: the user's music folder, ~/Music when there is none.
    [[nodiscard]] static QString default_root();

    // A stream whose format is recorded is on.
    [[nodiscard]] bool available() const;
    [[nodiscard]] bool on() const { return recording; }
    // Whole seconds of audio in the file being written (and held for it).
    [[nodiscard]] qint64 seconds() const;
    // The name of the file being written, empty before the first.
    [[nodiscard]] QString file_name() const;
    // Why the last recording ended by itself (in Turkish), empty otherwise.
    [[nodiscard]] QString stopped_reason() const { return reason; }
    // Every file this recorder wrote and closed, in order.
    [[nodiscard]] const QStringList& files() const { return closed_files; }

public slots:
    void stream_began(const QString& content_type);
    void stream_bytes(const QByteArray& bytes);
    void stream_title(const QString& title);
    // `dropped`: the stream ended by itself, which the page is told; the user's own stop or
    // another station ends a recording without a word.
    void stream_ended(bool dropped);

    // Starts recording the stream into the station's folder at its next frame boundary; nothing
    // when no recorded stream is on or a recording runs.
    void start(const QString& station_name);
    void stop();

signals:
    // Anything that the page shows changed: on, the seconds, the file, the reason.
    void changed();

private:
    struct Unit {
        qsizetype length = 0;
        double seconds = 0;
        bool frame = false;         // a file may begin here
        bool begins_stream = false; // an Ogg BOS page: a title change cuts here
    };
    // Audio gathered for a file that is not open yet, with the ends of its whole units.
    struct Held {
        QString title;
        QByteArray bytes;
        QList<qsizetype> ends;
        double seconds = 0;       // all of its audio
        double title_seconds = 0; // since its title came
    };

    void walk();
    void take(Unit unit, QByteArrayView bytes);
    void keep_headers(Unit& unit, QByteArrayView bytes);
    void add(QByteArrayView bytes, double seconds);
    void new_title(const QString& title);
    bool open_file(const QString& title);
    bool write_units(QByteArrayView bytes, const QList<qsizetype>& ends);
    void close_file(bool tag);
    // Ends the recording, the file closed; `failed`: a write failed, the held audio is lost.
    void finish(const QString& why, bool failed);
    void tell_seconds();
    void end_stream(bool dropped);

    const QString root;
    // The stream.
    bool streaming = false;
    std::optional<FrameFormat> format;
    bool sniffing = false;
    QByteArray pending;    // bytes not yet cut into units
    qint64 pending_at = 0; // the stream offset of pending's first byte
    qint64 received = 0;
    QString air_title;                                     // the title of the units being taken
    std::optional<std::pair<qint64, QString>> title_ahead; // a title for bytes not yet taken
    // The header pages of the chained Ogg stream on now, complete or not.
    QByteArray headers;
    quint32 headers_serial = 0;
    bool headers_complete = false;
    OggCodec ogg_codec = OggCodec::Unknown;
    double ogg_rate = 0; // the granule rate of the chained stream on now
    qint64 last_granule = -1;

    // The recording.
    bool recording = false;
    bool begun = false; // its first frame boundary came
    QString station;
    QDir folder;
    std::optional<Held> held;
    std::unique_ptr<QFile> file;
    QString file_title;
    FrameFormat file_format = FrameFormat::Mp3;
    qint64 file_size = 0;
    qint64 tag_size = 0; // the ID3v2 tag that begins an MP3 file
    double file_seconds = 0;
    qint64 told_seconds = -1;
    QString reason;
    QString failure; // the reason of the last failed write or open
    QStringList closed_files;
};

} // namespace nuvelta
