#include "icecast.h"

#include "wait.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>

#include <memory>
#include <unistd.h>

namespace nuvelta::test {

void write_stations(const WorkDir& dir, const QList<std::pair<QString, QUrl>>& stations) {
    QJsonArray list;
    for (const auto& [name, url] : stations)
        list.append(QJsonObject{{"name", name}, {"url", url.toString()}, {"genre", "Pop"}});
    dir.write("stations.json", QJsonDocument(list).toJson());
}

quint16 free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

Icecast::~Icecast() {
    for (QProcess* process : {&source, &server}) {
        process->terminate();
        if (!process->waitForFinished(5000))
            process->kill();
    }
}

QUrl Icecast::mount() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/nuvelta.%2").arg(port).arg(format));
}

QString Icecast::start(const QString& stream_format) {
    format = stream_format;
    for (const char* program : {"icecast2", "ffmpeg"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return QStringLiteral("%1 is not installed (scripts/install-deps.sh test)")
                .arg(QLatin1String(program));
    }
    port = free_port();
    const QString owner = ::geteuid() == 0 ? QStringLiteral("<changeowner><user>nobody</user>"
                                                            "<group>nogroup</group></changeowner>")
                                           : QString();
    const QString config = QStringLiteral(R"(<icecast>
  <limits><sources>1</sources><burst-size>32768</burst-size></limits>
  <authentication><source-password>nuvelta</source-password>
<admin-user>admin</admin-user><admin-password>nuvelta</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>%1</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <paths><logdir>%2</logdir><webroot>/usr/share/icecast2/web</webroot>
<adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><accesslog>-</accesslog><errorlog>-</errorlog><loglevel>3</loglevel></logging>
  <security><chroot>0</chroot>%3</security>
</icecast>
)")
                               .arg(port)
                               .arg(dir.path(), owner);
    QFile file(dir.filePath("icecast.xml"));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        return QStringLiteral("cannot write the icecast2 configuration");
    file.close();
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.setStandardOutputFile(dir.filePath("icecast.log"));
    server.start(QStringLiteral("icecast2"), {QStringLiteral("-c"), file.fileName()});
    if (!server.waitForStarted())
        return QStringLiteral("icecast2 did not start");
    if (!wait_until_serving(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), false))
        return QStringLiteral("icecast2 does not answer: ") + log();

    source.setProcessChannelMode(QProcess::MergedChannels);
    source.setStandardOutputFile(dir.filePath("ffmpeg.log"));
    source.start(QStringLiteral("ffmpeg"),
                 QStringList{"-hide_banner", "-loglevel", "error", "-re", "-stream_loop", "-1",
                             "-i", fixture("tone.mp3")} +
                     (format == u"aac" ? QStringList{"-c:a", "aac", "-b:a", "128k", "-content_type",
                                                     "audio/aac", "-f", "adts"}
                      : format == u"ogg"
                          ? QStringList{"-c:a", "libvorbis", "-b:a", "96k", "-metadata", OGG_ARTIST,
                                        "-metadata", OGG_TITLE, "-content_type", "application/ogg",
                                        "-f", "ogg"}
                          : QStringList{"-c", "copy", "-content_type", "audio/mpeg", "-f", "mp3"}) +
                     QStringList{QStringLiteral("icecast://source:nuvelta@127.0.0.1:%1/nuvelta.%2")
                                     .arg(port)
                                     .arg(format)});
    if (!source.waitForStarted())
        return QStringLiteral("ffmpeg did not start");
    if (!wait_until_serving(mount(), true))
        return QStringLiteral("the mount does not stream: ") + log();
    return {};
}

QString Icecast::set_title(const QByteArray& song) {
    QUrl url(QStringLiteral("http://127.0.0.1:%1/admin/metadata").arg(port));
    url.setQuery(QByteArray("mount=/nuvelta.") + format.toLatin1() + "&mode=updinfo&song=" + song,
                 QUrl::StrictMode);
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Basic " + QByteArray("admin:nuvelta").toBase64());
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    if (!wait_until([&] { return reply->isFinished(); }, 10000))
        return QStringLiteral("icecast2 did not answer the title change");
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        return QStringLiteral("icecast2 answered the title change with %1: %2")
            .arg(status)
            .arg(QString::fromUtf8(reply->readAll()));
    return {};
}

QString Icecast::log() const {
    QFile file(dir.filePath("icecast.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool Icecast::wait_until_serving(const QUrl& url, bool ok_only) {
    QNetworkAccessManager network;
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
        (void)nuvelta::test::wait_until(
            [&] {
                return reply->isFinished() ||
                       reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
            },
            5000);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->abort();
        if (status == 200 || (!ok_only && status > 0))
            return true;
        nuvelta::test::spin(200);
    }
    return false;
}

} // namespace nuvelta::test
