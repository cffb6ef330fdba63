/*
 * Maps the ways a stream can fail to one StreamFailure value and to the Turkish text shown for it.
 * HTTP statuses and QNetworkReply errors are both reduced to that value. is_definite separates
 * failures that settle the question from guesses, so callers can choose which reason to trust.
 */
#include "player/stream_failure.h"

namespace nuvelta {

QString failure_reason_text(StreamFailure failure) {
    switch (failure) {
    case StreamFailure::NotFound:
        return QStringLiteral("yayın adresi bulunamadı");
    case StreamFailure::Refused:
        return QStringLiteral("sunucu bağlantıyı reddetti");
    case StreamFailure::NoSuchHost:
        return QStringLiteral("sunucu adı bulunamadı");
    case StreamFailure::Unplayable:
        return QStringLiteral("bu yayın biçimi çalınamıyor");
    case StreamFailure::Certificate:
        return QStringLiteral("sunucunun sertifikası doğrulanamadı");
    case StreamFailure::TimedOut:
        return QStringLiteral("sunucu yanıt vermedi");
    case StreamFailure::Other:
        break;
    }
    // Reached for Other, and for any value that no case returns from.
    return QStringLiteral("bağlantı kurulamadı");
}

std::optional<StreamFailure> failure_of_status(int status) {
    // Any status from 400 to 599 counts as NotFound, for example 503. A status of 200 or 302 gives
    // nullopt, as does 0, the status when no HTTP answer was read.
    if (status >= 400 && status <= 599)
        return StreamFailure::NotFound;
    return std::nullopt;
}

bool is_definite(StreamFailure reason) {
    switch (reason) {
    case StreamFailure::NotFound:
    case StreamFailure::Refused:
    case StreamFailure::NoSuchHost:
    case StreamFailure::Certificate:
        return true;
    // These come from bytes or silence rather than from a clear answer, so they return false.
    case StreamFailure::Unplayable:
    case StreamFailure::TimedOut:
    case StreamFailure::Other:
        break;
    }
    return false;
}

StreamFailure failure_of(QNetworkReply::NetworkError error) {
    using E = QNetworkReply::NetworkError;
    switch (error) {
    case E::ConnectionRefusedError:
        return StreamFailure::Refused;
    case E::HostNotFoundError:
        return StreamFailure::NoSuchHost;
    case E::SslHandshakeFailedError:
        return StreamFailure::Certificate;
    case E::TimeoutError:
    // A cancelled operation is reported the same way as a timeout.
    case E::OperationCanceledError:
        return StreamFailure::TimedOut;
    case E::ContentNotFoundError:
    case E::ContentGoneError:
    case E::ContentAccessDenied:
    case E::AuthenticationRequiredError:
    case E::ContentOperationNotPermittedError:
    case E::ProtocolInvalidOperationError:
    case E::UnknownContentError:
    case E::InternalServerError:
    case E::ServiceUnavailableError:
    case E::UnknownServerError:
    case E::OperationNotImplementedError:
        return StreamFailure::NotFound;
    case E::ProtocolUnknownError:
        return StreamFailure::Unplayable;
    // Every unlisted error, including NoError, maps to Other.
    default:
        return StreamFailure::Other;
    }
}

} // namespace nuvelta
