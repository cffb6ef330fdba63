#pragma once

#include <QNetworkReply>
#include <QString>

namespace nuvelta {

// Why a station could not be heard, as far as the program can tell: from a playlist's download,
// from the media player's error, or from a probe of the address.
enum class StreamFailure {
    NotFound,    // the server answered, but not with the stream (404, 410, other 4xx/5xx)
    Refused,     // nothing listens on that port
    NoSuchHost,  // the host name does not resolve
    Unplayable,  // an answer came, but it is no audio the player can play (an HTML page, say)
    Certificate, // the TLS handshake failed or the certificate was refused
    TimedOut,    // no answer in time
    Other,       // anything else the network or the player reports
};

// The reason in plain Turkish, to follow "İstasyona ulaşılamıyor: ".
[[nodiscard]] QString failure_reason_text(StreamFailure failure);

// The failure that a finished network reply's error stands for.
[[nodiscard]] StreamFailure failure_of(QNetworkReply::NetworkError error);

} // namespace nuvelta
