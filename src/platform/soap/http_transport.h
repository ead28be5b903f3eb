#pragma once
// HTTP transport of the SOAP client over Qt Network, and the generic RPC
// call on top of it. One transport class serves every proxy: the loader
// interface, the provider connection and the services of the network
// components are only different sets of calls (RpcCall) over it, with the
// same settings and the same after-receive hook.

#include "platform/soap/compress_helper.h"
#include "platform/soap/envelope.h"
#include "platform/soap/soap_value.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace arb::soap {

// The time-out of every transport unless its settings give another.
inline constexpr int kDefaultTimeoutMs = 60000;

struct TransportSettings {
    QUrl url;                  // the service address, e.g. <base>/soap/Iarbolant_Gate
    QString proxyHost;         // empty: the system's proxy settings (http_proxy, ...)
    int proxyPort = 0;
    QString proxyUser;
    QString proxyPassword;
    int timeoutMs = kDefaultTimeoutMs;        // whole call (connect, send, receive); 0 = no limit
    int connectTimeoutMs = kDefaultTimeoutMs; // until the request is sent (connect, TLS, send); 0 = no limit
    int answerTimeoutMs = 0;   // from the request sent to the whole answer; 0 = no limit
    bool direct = false;       // no proxy at all, not even the system's (a service on this machine)
    // An answer whose body passes this many bytes is refused as it arrives
    // (the inflater's cap: no answer may hold more).
    qsizetype maxAnswerBytes = kMaxInflatedSize;
    QString userAgent = QStringLiteral("Borland SOAP 1.2");
    // Trust roots beside the system's (a test CA, a company root). Certificate
    // errors are never ignored: a chain that does not verify refuses the call.
    QList<QSslCertificate> caCertificates;

    // Sets host and port from the class library's "host:port" text.
    void setProxy(const QString& hostAndPort);
};

// Runs on the raw answer after it is received and before it is parsed
// (OnAfterExecute); may replace it. Errors it raises reach the caller.
using AfterReceiveHook = std::function<void(const QString& methodName, QByteArray& response)>;

// The raw result of one POST.
struct HttpAnswer {
    int status = 0;
    QString reason;
    QByteArray body;
};

// The result of a call: the return value (Null for a procedure) and the
// parameters as they stand after the call (in-out ones read back by name).
struct RpcResult {
    SoapValue returnValue;
    QList<SoapParam> params;
    std::shared_ptr<SoapAnswer> answer; // the parsed answer, for readers of their own

    const SoapValue& param(const QString& name) const; // case-insensitive; throws when unknown
};

class HttpTransport {
public:
    explicit HttpTransport(TransportSettings settings);
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    const TransportSettings& settings() const { return settings_; }
    void setSettings(const TransportSettings& s) { settings_ = s; }
    void setAfterReceive(AfterReceiveHook hook) { hook_ = std::move(hook); }

    // POSTs the body with SOAPAction "<action>" and waits in a local event
    // loop that excludes user input. Throws TransportError when no HTTP
    // answer arrived; returns any HTTP answer as it came (no hook run).
    HttpAnswer post(const QString& soapAction, const QByteArray& body);

    // The same transfer for other protocols: a POST with the caller's content
    // type and no SOAPAction. A successful status, or one of `bodyStatuses`,
    // returns the answer; any other status raises HttpStatusError, a failed
    // transfer TransportError (an expired time-out 12002).
    HttpAnswer postPlain(const QByteArray& contentType, const QByteArray& body,
                         const QList<int>& bodyStatuses = {});

    // Writes the call, posts it, runs the after-receive hook, reads the
    // answer: SoapFault for a fault (HTTP 500 or 200), HttpStatusError for
    // another unsuccessful status, InflateError from the hook,
    // SoapParseError for an unreadable answer. `returnType` is empty for a
    // procedure.
    RpcResult call(const RpcCall& call, std::optional<SoapType> returnType);

    // The answer half of call(), for tests and fuzzing: hook and reader on a
    // received answer.
    RpcResult readResult(const RpcCall& call, std::optional<SoapType> returnType, HttpAnswer answer) const;

    // May be called from any thread: ends the transfer in progress and
    // refuses every later one, each with TransportError (operation cancelled).
    void abort();
    bool aborted() const;

private:
    HttpAnswer send(const QByteArray& contentType, const std::optional<QByteArray>& soapAction,
                    const QByteArray& body);
    void setRunning(QNetworkReply* reply); // the reply abort() ends, nullptr when none
    TransportSettings settings_;
    AfterReceiveHook hook_;
    std::unique_ptr<QNetworkAccessManager> nam_;
    mutable std::mutex abortMutex_;
    bool aborted_ = false;
    QNetworkReply* current_ = nullptr; // the running reply, guarded by abortMutex_
    // The last proxy that challenged us ("host:port"), its realm and charset.
    QString challengedProxy_;
    QString proxyRealm_;
    bool proxyUtf8_ = false;
    // Credentials for the tunnel of the call in progress (HTTPS through a proxy).
    struct TunnelAuth {
        bool active = false;
        bool offered = false;
        bool utf8 = false;
        QString user, password;
    } tunnelAuth_;
};

} // namespace arb::soap
