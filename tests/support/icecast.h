#pragma once

#include "harness.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <utility>

namespace nuvelta::test {

// Writes stations.json into `dir`: one station of genre Pop per name and address.
void write_stations(const WorkDir& dir, const QList<std::pair<QString, QUrl>>& stations);

// A port on 127.0.0.1 that was free a moment ago.
[[nodiscard]] quint16 free_port();

// icecast2 on 127.0.0.1, fed the tone by ffmpeg, both started and stopped by the test. As root
// icecast2 refuses to run unless its configuration names a user to change to.
class Icecast {
public:
    static constexpr const char* OGG_ARTIST = "artist=Barış Manço";
    static constexpr const char* OGG_TITLE = "title=Gülpembe";

    Icecast() = default;
    Icecast(const Icecast&) = delete;
    Icecast& operator=(const Icecast&) = delete;
    ~Icecast();

    [[nodiscard]] QUrl mount() const;

    // Streams the tone to a mount: "mp3" as it is, "aac" encoded anew (ADTS), as AAC stations
    // send it, "ogg" encoded anew as Ogg Vorbis whose comment header names OGG_ARTIST and
    // OGG_TITLE. Empty on success, else why it failed.
    QString start(const QString& stream_format);

    // Sets the mount's title on the air through the admin interface, as a station's playout
    // does; `song` goes into the request as it is, so it must be percent-encoded already, in
    // whatever code the title is to reach the listeners. Empty on success, else why it failed.
    QString set_title(const QByteArray& song);

    [[nodiscard]] QString log() const;

private:
    // Polls until `url` answers (with 200 when `ok_only`), then drops the connection.
    bool wait_until_serving(const QUrl& url, bool ok_only);

    QTemporaryDir dir;
    quint16 port = 0;
    QString format;
    QProcess server;
    QProcess source;
};

} // namespace nuvelta::test
