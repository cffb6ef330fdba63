#include "player/stream_reader.h"

#include "player/playlist.h"
#include "recording/icy_title.h"

#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(stream_log)

using nuvelta::PlayerEvent;
using nuvelta::StreamFailure;

namespace {
// One read from the reply: the device's room decides how much is read at all.
constexpr qint64 READ_CHUNK = 16 * 1024;

// The store that the media back end's TLS (GLib's, through glib-networking) trusts on Debian.
// The reader trusts the same, so that a station's certificate is judged as the player judged
// it; Qt on its own would look in the hashed folder beside it.
constexpr const char* SYSTEM_TRUST_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

[[nodiscard]] const QList<QSslCertificate>& system_trust() {
    static const QList<QSslCertificate> trusted =
        QSslCertificate::fromPath(QString::fromLatin1(SYSTEM_TRUST_BUNDLE), QSsl::Pem);
    return trusted;
}

[[nodiscard]] bool is_ogg(const QString& content_type) {
    const QString type = content_type.section(u';', 0, 0).trimmed().toLower();
    return type == u"application/ogg" || type == u"audio/ogg" || type == u"audio/opus" ||
           type == u"audio/x-ogg" || type == u"audio/vorbis" || type == u"audio/flac+ogg";
}
} // namespace

StreamReader::StreamReader(QNetworkAccessManager& network, QString shift_folder, QObject* parent)
    : QObject(parent)
    , network(network)
    , shift_folder(std::move(shift_folder)) {
    new_device();
    silence.setSingleShot(true);
    silence.setInterval(SILENCE_LIMIT);
    connect(&silence, &QTimer::timeout, this, [this] {
        if (!reply.isNull())
            stop(PlayerEvent::Failed, StreamFailure::TimedOut);
    });
}

StreamReader::~StreamReader() {
    close();
}

void StreamReader::new_device() {
    audio_device = std::make_unique<StreamDevice>();
    // Queued: the player's back end reads the device from within its own handler, which the
    // device's next bytes must not re-enter.
    connect(audio_device.get(), &StreamDevice::drained, this, &StreamReader::pull,
            Qt::QueuedConnection);
}

void StreamReader::open(const QUrl& address) {
    close();
    requested = address;
    QNetworkRequest request(address);
    request.setRawHeader("User-Agent", "Nuvelta/" NUVELTA_VERSION);
    request.setRawHeader("Icy-MetaData", "1");
    // http to http or https, https to https only; nothing else is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(REDIRECTS_MAX);
    if (address.scheme().compare(u"https", Qt::CaseInsensitive) == 0 && !system_trust().isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(system_trust());
        request.setSslConfiguration(tls);
    }
    reply = network.get(request);
    reply->setReadBufferSize(READ_BUFFER);
    connect(reply, &QNetworkReply::readyRead, this, &StreamReader::pull);
    connect(reply, &QNetworkReply::finished, this, &StreamReader::on_finished);
    silence.start();
}

void StreamReader::close() {
    if (reply.isNull())
        return;
    QNetworkReply* gone = reply;
    reply.clear();
    silence.stop();
    gone->disconnect(this);
    // A finished reply has nothing to abort; Qt warns when asked to.
    if (gone->isRunning())
        gone->abort();
    gone->deleteLater();
}

void StreamReader::on_headers() {
    headers_read = true;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qCDebug(stream_log) << requested << "reader: status" << status << reply->url()
                        << reply->rawHeader("Content-Type") << reply->rawHeader("icy-metaint");
    if (const auto failure = nuvelta::failure_of_status(status)) {
        stop(PlayerEvent::Failed, *failure);
        return;
    }
    if (!nuvelta::is_stream_address(reply->url())) {
        stop(PlayerEvent::Failed, StreamFailure::Unplayable);
        return;
    }
    const QByteArray type = reply->rawHeader("Content-Type");
    content_type = QString::fromLatin1(type);
    // A server that names no type, or only bytes, may send audio: its first bytes and the
    // player's own look at them decide.
    const QByteArray named = type.split(';').front().trimmed().toLower();
    if (!nuvelta::is_audio_type(type) && !named.isEmpty() && named != "application/octet-stream") {
        decline();
        return;
    }
    demuxer = nuvelta::IcyDemuxer::for_header(reply->rawHeader("icy-metaint"));
    if (!demuxer) {
        // Its metadata could not be told from its audio.
        stop(PlayerEvent::Failed, StreamFailure::Unplayable);
        return;
    }
    if (is_ogg(content_type))
        ogg_titles.emplace();
}

void StreamReader::pull() {
    // What the buffer holds goes on to the player after the connection has ended too.
    if (reply.isNull()) {
        if (direct)
            feed();
        return;
    }
    if (!headers_read) {
        on_headers();
        if (reply.isNull())
            return;
    }
    feed();
    while (!reply.isNull() && reply->bytesAvailable() > 0) {
        const qint64 room = may_read();
        if (room <= 0)
            break;
        const QByteArray chunk = reply->read(std::min(room, READ_CHUNK));
        if (!chunk.isEmpty())
            silence.start();
        demuxer->feed(
            chunk, [this](QByteArrayView bytes) { take_audio(bytes); },
            [this](QByteArrayView block) {
                // Servers repeat the title in every block; it is told when it changes.
                if (reply.isNull())
                    return;
                const auto named = nuvelta::icy_stream_title(block);
                if (named && (!last_title || *last_title != *named)) {
                    last_title = *named;
                    note_title(*named);
                }
            });
    }
    watch_silence();
}

void StreamReader::watch_silence() {
    if (reply.isNull())
        return;
    const bool asking = may_read() > 0;
    if (!asking)
        silence.stop();
    else if (!silence.isActive())
        silence.start();
}

qint64 StreamReader::may_read() const {
    if (!direct)
        return READ_CHUNK;
    if (shifts()) {
        if (paused)
            return READ_CHUNK;
        const qint64 unread = shift->newest() - shift->reading();
        return std::clamp<qint64>(shift->capacity() - unread, 0, READ_CHUNK);
    }
    return waiting.isEmpty() ? std::min(audio_device->room(), READ_CHUNK) : 0;
}

void StreamReader::set_paused(bool now_paused) {
    paused = now_paused;
    // What waited on the player's reading may come now; not from within the caller's call.
    if (!paused)
        QMetaObject::invokeMethod(this, &StreamReader::pull, Qt::QueuedConnection);
}

void StreamReader::note_title(const QString& named) {
    emit title(named);
    titles.append({passed, named});
    // The titles of sound no longer kept go, but for the one the oldest sound kept belongs to.
    const qint64 oldest = shift ? shift->oldest() : read_offset();
    while (titles.size() > TITLES_KEPT_MAX || (titles.size() > 1 && titles[1].first <= oldest))
        titles.removeFirst();
}

qint64 StreamReader::read_offset() const {
    return fed - audio_device->bytesAvailable();
}

const QString& StreamReader::title_heard() {
    const qint64 at = read_offset();
    const auto after = std::find_if(titles.cbegin(), titles.cend(),
                                    [at](const auto& title) { return title.first > at; });
    // Before the first title kept, none is known.
    heard = after == titles.cbegin() ? QString() : std::prev(after)->second;
    return heard;
}

void StreamReader::take_audio(QByteArrayView bytes) {
    if (reply.isNull())
        return;
    if (!direct) {
        sniffed.append(bytes);
        if (sniffed.size() < SNIFF_BYTES && reply->isRunning())
            return;
        // A playlist served as audio is no stream to read.
        if (nuvelta::playlist_kind(sniffed, content_type.toLatin1()) !=
            nuvelta::PlaylistKind::None) {
            decline();
            return;
        }
        direct = true;
        if (!shift_folder.isEmpty()) {
            // icy-br names kbit/s, sometimes a list of them ("128,128").
            const qint64 kbits =
                reply->rawHeader("icy-br").split(',').front().trimmed().toLongLong();
            shift = nuvelta::TimeShift::create(shift_folder, content_type,
                                               kbits > 0 && kbits <= 100000 ? kbits * 1000 : 0);
        }
        emit began(content_type);
        bytes = sniffed;
    }
    if (ogg_titles) {
        ogg_titles->feed(
            bytes, [this](QByteArrayView pages) { pass_on(pages); },
            [this](const QString& named) { note_title(named); });
    } else {
        pass_on(bytes);
    }
    sniffed.clear();
}

void StreamReader::pass_on(QByteArrayView bytes) {
    emit audio(bytes.toByteArray());
    passed += bytes.size();
    if (shifts() && shift->append(bytes)) {
        feed();
        return;
    }
    // Without the buffer, or once its file refused bytes: those behind the reading point in
    // it go first, then these.
    waiting.append(bytes);
    feed();
}

void StreamReader::feed() {
    if (!leading.isEmpty()) {
        leading.remove(0, audio_device->append(leading));
        if (!leading.isEmpty())
            return;
    }
    if (shift) {
        while (audio_device->room() > 0) {
            const QByteArray bytes = shift->take(audio_device->room());
            if (bytes.isEmpty())
                break;
            audio_device->append(bytes);
            fed = shift->reading();
        }
        if (shift->reading() < shift->newest() && shift->readable())
            return;
    }
    if (!waiting.isEmpty()) {
        const qint64 taken = audio_device->append(waiting);
        waiting.remove(0, taken);
        fed += taken;
    }
}

bool StreamReader::jump_to(qint64 offset) {
    if (!shifts())
        return false;
    const auto jump = shift->jump(offset);
    if (!jump)
        return false;
    // The player has let the old device go; it may still be in a queued notification.
    audio_device.release()->deleteLater();
    new_device();
    leading = jump->prefix;
    fed = jump->offset;
    started_at = jump->offset;
    feed();
    return true;
}

void StreamReader::on_finished() {
    if (reply.isNull())
        return;
    const QNetworkReply::NetworkError error = reply->error();
    qCDebug(stream_log) << requested << "reader: finished" << error << reply->errorString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (const auto failure = nuvelta::failure_of_status(status)) {
        stop(PlayerEvent::Failed, *failure);
        return;
    }
    if (status == 0 && error != QNetworkReply::NoError) {
        // No answer that Qt could read. What the network says for certain is the reason; an
        // answer it could not read (an old Shoutcast server's "ICY 200 OK") goes to the player.
        const StreamFailure failure = nuvelta::failure_of(error);
        if (nuvelta::is_definite(failure) || failure == StreamFailure::TimedOut)
            stop(PlayerEvent::Failed, failure);
        else
            decline();
        return;
    }
    if (!headers_read) {
        on_headers();
        if (reply.isNull())
            return;
    }
    if (error == QNetworkReply::NoError && !direct) {
        // A short answer: what came may yet be a playlist.
        pull();
        if (!sniffed.isEmpty())
            take_audio({});
        if (reply.isNull())
            return;
    }
    stop(direct || error == QNetworkReply::NoError ? PlayerEvent::Ended : PlayerEvent::Failed,
         error == QNetworkReply::NoError ? StreamFailure::Other : nuvelta::failure_of(error));
}

void StreamReader::stop(PlayerEvent event, StreamFailure reason) {
    close();
    emit stopped(event, reason);
}

void StreamReader::decline() {
    qCDebug(stream_log) << requested << "reader: no direct stream, to the player";
    close();
    emit not_direct();
}
