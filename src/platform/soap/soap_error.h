#pragma once
// Typed errors of the SOAP layer. Every failure of a remote call reaches the
// caller as one of these; the message (what()) is the text the class
// library's client would have shown, and the typed fields let later code
// (the network components' error translation) match on codes.

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace arb::soap {

// Base of all SOAP-layer errors; message() is the text as a QString.
class SoapError : public std::runtime_error {
public:
    explicit SoapError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// WinINet-style codes of a failed transfer (the codes the network
// components' error translation matches on).
namespace wininet {
inline constexpr int Timeout = 12002;            // ERROR_INTERNET_TIMEOUT
inline constexpr int NameNotResolved = 12007;    // ERROR_INTERNET_NAME_NOT_RESOLVED
inline constexpr int OperationCancelled = 12017; // ERROR_INTERNET_OPERATION_CANCELLED
inline constexpr int CannotConnect = 12029;      // ERROR_INTERNET_CANNOT_CONNECT
inline constexpr int ConnectionAborted = 12030;  // ERROR_INTERNET_CONNECTION_ABORTED
inline constexpr int ConnectionReset = 12031;    // ERROR_INTERNET_CONNECTION_RESET
inline constexpr int CertDateInvalid = 12037;    // ERROR_INTERNET_SEC_CERT_DATE_INVALID
inline constexpr int CertCnInvalid = 12038;      // ERROR_INTERNET_SEC_CERT_CN_INVALID
inline constexpr int InvalidCa = 12045;          // ERROR_INTERNET_INVALID_CA
inline constexpr int InvalidServerResponse = 12152; // ERROR_HTTP_INVALID_SERVER_RESPONSE
inline constexpr int SecurityChannelError = 12157;  // ERROR_INTERNET_SECURITY_CHANNEL_ERROR
inline constexpr int CertInvalid = 12169;        // ERROR_INTERNET_SEC_INVALID_CERT
inline constexpr int CertRevoked = 12170;        // ERROR_INTERNET_SEC_CERT_REVOKED
inline constexpr int SecureFailure = 12175;      // a security (TLS) failure not covered above
inline constexpr int InternalError = 12004;      // ERROR_INTERNET_INTERNAL_ERROR

// The system text of a code (English, as FormatMessage gives it for wininet.dll).
QString text(int code);
} // namespace wininet

// The transfer failed before an HTTP answer arrived (connect, DNS, TLS,
// time-out, reset). what() is "<text> - URL:<url>" like the class library's
// ESOAPHTTPException, "<text> - Proxy:<host:port> - URL:<url>" when the call
// went through a proxy; code() and text() are the WinINet pair.
class TransportError : public SoapError {
public:
    TransportError(int code, const QString& url, const QString& detail = {},
                   const QString& proxy = {});
    int code() const { return code_; }
    QString text() const { return wininet::text(code_); }
    QString detail() const { return detail_; } // the Qt error string, for logs
    QString proxy() const { return proxy_; }   // "host:port" of the proxy used, empty when direct
    bool isSecurityFailure() const;

private:
    int code_;
    QString detail_;
    QString proxy_;
};

// The server answered with an HTTP status other than success, and the body
// was not a SOAP fault. A proxy's own refusal (407) names the proxy:
// "<reason> (407) - Proxy:<host:port> - '<url>'".
class HttpStatusError : public SoapError {
public:
    HttpStatusError(int status, const QString& reason, const QString& url, QByteArray body,
                    const QString& proxy = {});
    int status() const { return status_; }
    QString reason() const { return reason_; }
    const QByteArray& body() const { return body_; }
    QString proxy() const { return proxy_; } // set when the proxy itself answered

private:
    int status_;
    QString reason_;
    QByteArray body_;
    QString proxy_;
};

// A SOAP fault in the answer (HTTP 500 or 200). what() is the faultstring.
class SoapFault : public SoapError {
public:
    SoapFault(QString faultCode, QString faultString, QString faultActor, QString detail);
    QString faultCode() const { return code_; }
    QString faultString() const { return string_; }
    QString faultActor() const { return actor_; }
    QString detail() const { return detail_; } // raw inner XML of <detail>

private:
    QString code_, string_, actor_, detail_;
};

// The after-receive hook could not inflate the answer: the inflater's
// message, or the size cap.
class InflateError : public SoapError {
public:
    using SoapError::SoapError;
};

// The answer is not a SOAP envelope we can read (XML error, no Body, no
// response element, a value that does not convert).
class SoapParseError : public SoapError {
public:
    using SoapError::SoapError;
};

// The request cannot be written (a text holding a character XML 1.0 cannot
// carry).
class SoapEncodeError : public SoapError {
public:
    using SoapError::SoapError;
};

} // namespace arb::soap
