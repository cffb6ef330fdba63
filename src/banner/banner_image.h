#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace nuvelta {

// The banner request address: the origin, "/reklam.png", and `t` as whole Unix seconds.
[[nodiscard]] QUrl banner_request_url(const QUrl& banner_base, std::int64_t unix_seconds);

// The body as a data URI if the image decoder reads it: "image/jpeg" when it starts FF D8,
// "image/png" for every other format, and the Base64 of the bytes exactly as received.
[[nodiscard]] std::optional<QString> banner_data_uri(const QByteArray& body);

} // namespace nuvelta
