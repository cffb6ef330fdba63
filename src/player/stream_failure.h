#pragma once

#include <QNetworkReply>
#include <QString>

#include <optional>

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

// The failure that an HTTP status stands for, if it is an error (4xx, 5xx). The status settles
// it before any byte of the body is looked at: an error page is no stream and no playlist.
[[nodiscard]] std::optional<StreamFailure> failure_of_status(int status);

// Whether a probe that gave `reason` found something for certain about the address (the server
// answered with an error status, refused, does not exist, failed its handshake), rather than
// guessing from bytes or from silence; the player's own reason wins over a guess.
[[nodiscard]] bool is_definite(StreamFailure reason);

// The failure that a finished network reply's error stands for.
[[nodiscard]] StreamFailure failure_of(QNetworkReply::NetworkError error);

} // namespace nuvelta
