/*
 * Builds the banner's request address and turns a downloaded body into a data URI for the page.
 */
#include "banner_image.h"

#include <QImage>

namespace nuvelta {

QUrl banner_request_url(const QUrl& banner_base, std::int64_t unix_seconds) {
    QUrl url = banner_base;
    // Replaces whatever path the origin carried.
    url.setPath(QStringLiteral("/reklam.png"));
    // For example, 42 seconds gives "?t=42".
    url.setQuery(QStringLiteral("t=") + QString::number(unix_seconds));
    return url;
}

std::optional<QString> banner_data_uri(const QByteArray& body) {
    // Bytes that Qt reads as no image never reach the page.
    if (QImage::fromData(body).isNull())
        return std::nullopt;
    // FF D8 is JPEG's start-of-image marker.
    const bool jpeg = body.startsWith("\xFF\xD8");
    return QLatin1String(jpeg ? "data:image/jpeg;base64," : "data:image/png;base64,") +
           QString::fromLatin1(body.toBase64());
}

} // namespace nuvelta
