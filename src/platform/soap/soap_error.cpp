#include "platform/soap/soap_error.h"

#include <utility>

namespace arb::soap {

SoapError::SoapError(const QString& message) : std::runtime_error(message.toStdString()) {}

QString wininet::text(int code) {
    switch (code) {
    case Timeout: return QStringLiteral("The operation timed out");
    case InternalError: return QStringLiteral("An internal error occurred in the Microsoft Internet extensions");
    case NameNotResolved: return QStringLiteral("The server name or address could not be resolved");
    case OperationCancelled: return QStringLiteral("The operation was canceled, usually because the handle on which the request was operating was closed before the operation completed");
    case CannotConnect: return QStringLiteral("A connection with the server could not be established");
    case ConnectionAborted: return QStringLiteral("The connection with the server was terminated abnormally");
    case ConnectionReset: return QStringLiteral("The connection with the server was reset");
    case CertDateInvalid: return QStringLiteral("The date in the certificate is invalid or has expired");
    case CertCnInvalid: return QStringLiteral("The host name in the certificate is invalid or does not match");
    case InvalidCa: return QStringLiteral("The certificate authority is invalid or incorrect");
    case InvalidServerResponse: return QStringLiteral("The server returned an invalid or unrecognized response");
    case SecurityChannelError: return QStringLiteral("An error occurred in the secure channel support");
    case CertInvalid: return QStringLiteral("The certificate is invalid");
    case CertRevoked: return QStringLiteral("The certificate has been revoked");
    case SecureFailure: return QStringLiteral("A security error occurred");
    default: return QStringLiteral("Internet error %1").arg(code);
    }
}

TransportError::TransportError(int code, const QString& url, const QString& detail,
                               const QString& proxy)
    : SoapError(wininet::text(code) +
                (proxy.isEmpty() ? QString() : QStringLiteral(" - Proxy:") + proxy) +
                QStringLiteral(" - URL:") + url),
      code_(code), detail_(detail), proxy_(proxy) {}

bool TransportError::isSecurityFailure() const {
    switch (code_) {
    case wininet::CertDateInvalid:
    case wininet::CertCnInvalid:
    case wininet::InvalidCa:
    case wininet::SecurityChannelError:
    case wininet::CertInvalid:
    case wininet::CertRevoked:
    case wininet::SecureFailure: return true;
    default: return false;
    }
}

HttpStatusError::HttpStatusError(int status, const QString& reason, const QString& url,
                                 QByteArray body, const QString& proxy)
    : SoapError(QStringLiteral("%1 (%2)%3 - '%4'")
                    .arg(reason.isEmpty() ? QStringLiteral("HTTP error") : reason,
                         QString::number(status),
                         proxy.isEmpty() ? QString() : QStringLiteral(" - Proxy:") + proxy, url)),
      status_(status), reason_(reason), body_(std::move(body)), proxy_(proxy) {}

SoapFault::SoapFault(QString faultCode, QString faultString, QString faultActor, QString detail)
    : SoapError(faultString), code_(std::move(faultCode)), string_(std::move(faultString)),
      actor_(std::move(faultActor)), detail_(std::move(detail)) {}

} // namespace arb::soap
