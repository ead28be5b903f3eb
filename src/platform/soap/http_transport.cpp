#include "platform/soap/http_transport.h"

#include "platform/soap/soap_error.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>

namespace arb::soap {

namespace {

int codeForSslErrors(const QList<QSslError>& errors) {
    for (const QSslError& e : errors) {
        switch (e.error()) {
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
        case QSslError::InvalidCaCertificate: return wininet::InvalidCa;
        case QSslError::HostNameMismatch: return wininet::CertCnInvalid;
        case QSslError::CertificateExpired:
        case QSslError::CertificateNotYetValid: return wininet::CertDateInvalid;
        case QSslError::CertificateRevoked: return wininet::CertRevoked;
        default: break;
        }
    }
    return errors.isEmpty() ? wininet::SecurityChannelError : wininet::CertInvalid;
}

int codeForNetworkError(QNetworkReply::NetworkError e) {
    switch (e) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError: return wininet::NameNotResolved;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError: return wininet::Timeout;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError: return wininet::ConnectionAborted;
    case QNetworkReply::OperationCanceledError: return wininet::OperationCancelled;
    case QNetworkReply::SslHandshakeFailedError: return wininet::SecurityChannelError;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolUnknownError: return wininet::InvalidServerResponse;
    default: return wininet::CannotConnect;
    }
}

} // namespace

void TransportSettings::setProxy(const QString& hostAndPort) {
    const QString t = hostAndPort.trimmed();
    const qsizetype colon = t.lastIndexOf(u':');
    if (t.isEmpty()) {
        proxyHost.clear();
        proxyPort = 0;
    } else if (colon < 0) {
        proxyHost = t;
        proxyPort = 80;
    } else {
        proxyHost = t.left(colon);
        proxyPort = t.mid(colon + 1).toInt();
    }
}

const SoapValue& RpcResult::param(const QString& name) const {
    for (const SoapParam& p : params)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p.value;
    throw SoapError(QStringLiteral("The call has no parameter %1").arg(name));
}

HttpTransport::HttpTransport(TransportSettings settings) : settings_(std::move(settings)) {}

HttpTransport::~HttpTransport() = default;

void HttpTransport::abort() {
    std::lock_guard lock(abortMutex_);
    aborted_ = true;
    // The reply lives on the thread that posts; the abort runs there, in its
    // local event loop. A reply freed before that drops the queued call.
    if (current_)
        QMetaObject::invokeMethod(current_, &QNetworkReply::abort, Qt::QueuedConnection);
}

bool HttpTransport::aborted() const {
    std::lock_guard lock(abortMutex_);
    return aborted_;
}

HttpAnswer HttpTransport::post(const QString& soapAction, const QByteArray& body) {
    if (aborted())
        throw TransportError(wininet::OperationCancelled, settings_.url.toString());
    if (!nam_) {
        nam_ = std::make_unique<QNetworkAccessManager>();
        nam_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    if (settings_.proxyHost.isEmpty()) {
        nam_->setProxy(QNetworkProxy::NoProxy);
    } else {
        nam_->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, settings_.proxyHost, quint16(settings_.proxyPort),
                                     settings_.proxyUser, settings_.proxyPassword));
    }
    const QString url = settings_.url.toString();

    QNetworkRequest req(settings_.url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=\"utf-8\""));
    req.setRawHeader("SOAPAction", '"' + soapAction.toUtf8() + '"');
    req.setHeader(QNetworkRequest::UserAgentHeader, settings_.userAgent);
    // Our own hook decides about compression (with a size cap); keep Qt's
    // transparent decoding out of the way.
    req.setRawHeader("Accept-Encoding", "identity");
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (settings_.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!settings_.caCertificates.isEmpty())
            ssl.addCaCertificates(settings_.caCertificates);
        req.setSslConfiguration(ssl);
    }

    QNetworkReply* reply = nam_->post(req, body);
    std::unique_ptr<QNetworkReply> owner(reply);
    struct Running { // registered for abort() while the reply lives
        HttpTransport* t;
        Running(HttpTransport* tr, QNetworkReply* r) : t(tr) {
            std::lock_guard lock(t->abortMutex_);
            t->current_ = r;
            if (t->aborted_)
                QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
        }
        ~Running() {
            std::lock_guard lock(t->abortMutex_);
            t->current_ = nullptr;
        }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    } running(this, reply);
    QList<QSslError> sslErrors;
    bool timedOut = false;
    // Certificate errors are recorded and never ignored: the reply then
    // fails with a handshake error.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [&sslErrors](const QList<QSslError>& errors) { sslErrors = errors; });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    if (settings_.timeoutMs > 0) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, reply, [&timedOut, reply] {
            timedOut = true;
            reply->abort();
        });
        timer.start(settings_.timeoutMs);
    }
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();

    if (timedOut)
        throw TransportError(wininet::Timeout, url, reply->errorString());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() == QNetworkReply::ProxyAuthenticationRequiredError && !status.isValid())
        throw HttpStatusError(407, QStringLiteral("Proxy Authentication Required"), url, {});
    if (!status.isValid()) {
        if (!sslErrors.isEmpty() || reply->error() == QNetworkReply::SslHandshakeFailedError)
            throw TransportError(codeForSslErrors(sslErrors), url, reply->errorString());
        throw TransportError(reply->error() == QNetworkReply::NoError ? wininet::InvalidServerResponse
                                                                      : codeForNetworkError(reply->error()),
                             url, reply->errorString());
    }
    HttpAnswer a;
    a.status = status.toInt();
    a.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    a.body = reply->readAll();
    // An answer cut short after its status line is a transport failure.
    if (reply->error() == QNetworkReply::RemoteHostClosedError || reply->error() == QNetworkReply::OperationCanceledError)
        throw TransportError(codeForNetworkError(reply->error()), url, reply->errorString());
    return a;
}

RpcResult HttpTransport::call(const RpcCall& c, std::optional<SoapType> returnType) {
    const QByteArray body = writeRequest(c);
    return readResult(c, returnType, post(c.action, body));
}

RpcResult HttpTransport::readResult(const RpcCall& c, std::optional<SoapType> returnType, HttpAnswer a) const {
    const bool success = a.status >= 200 && a.status < 300;
    const QString url = settings_.url.toString();
    std::shared_ptr<SoapAnswer> parsed;
    if (success) {
        if (hook_)
            hook_(c.method, a.body);
        parsed = std::make_shared<SoapAnswer>(readAnswer(a.body, c.method));
    } else {
        // A fault may come with HTTP 500; anything else unsuccessful is an
        // HTTP status error. Both raise.
        QByteArray raw = a.body;
        try {
            if (hook_)
                hook_(c.method, a.body);
            (void)readAnswer(a.body, c.method);
        } catch (const SoapFault&) {
            throw;
        } catch (const SoapError&) {
        }
        throw HttpStatusError(a.status, a.reason, url, raw);
    }
    RpcResult r;
    r.answer = parsed;
    r.params = c.params;
    if (returnType) {
        const SoapNode* ret = parsed->result();
        if (!ret)
            throw SoapParseError(QStringLiteral("The answer to %1 holds no return value").arg(c.method));
        r.returnValue = parsed->convert(ret, *returnType);
    }
    for (SoapParam& p : r.params) {
        if (!p.inOut)
            continue;
        if (const SoapNode* n = parsed->find(p.name))
            p.value = parsed->convertLike(n, p.value);
    }
    return r;
}

} // namespace arb::soap
