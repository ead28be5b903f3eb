#include "platform/soap/http_transport.h"

#include "platform/soap/proxy_auth.h"
#include "platform/soap/soap_error.h"

#include <QAuthenticator>
#include <QElapsedTimer>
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

void HttpTransport::setRunning(QNetworkReply* reply) {
    std::lock_guard lock(abortMutex_);
    current_ = reply;
    if (reply && aborted_)
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

namespace {

// One request on the wire and what came back of it.
struct Exchange {
    QVariant status; // invalid when no HTTP answer arrived
    QString reason;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    QList<QSslError> sslErrors;
    bool timedOut = false;
    QString timeOut;       // which time-out ended it
    bool tooLarge = false; // the answer passed the cap
    QByteArray proxyAuthenticate; // the proxy's challenge of a 407
    QByteArray wwwAuthenticate;
};

// `running` is told the reply while it lives (for an abort from another
// thread) and nullptr when it is gone. `timeoutMs` bounds the whole
// exchange, `connectTimeoutMs` the time until the request is sent; the body
// is taken as it arrives and refused once it passes `maxBytes`, so that Qt
// buffers no more of it. `answerTimeoutMs` bounds the wait from the request
// sent to the whole answer.
Exchange runRequest(QNetworkAccessManager& nam, const QNetworkRequest& req, const QByteArray& body,
                    int timeoutMs, int connectTimeoutMs, int answerTimeoutMs, qsizetype maxBytes,
                    const std::function<void(QNetworkReply*)>& running) {
    Exchange ex;
    QNetworkReply* reply = nam.post(req, body);
    std::unique_ptr<QNetworkReply> owner(reply);
    struct Running {
        const std::function<void(QNetworkReply*)>& tell;
        ~Running() { tell(nullptr); }
    } registered{running};
    running(reply);
    // Certificate errors are recorded and never ignored: the reply then
    // fails with a handshake error.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [&ex](const QList<QSslError>& errors) { ex.sslErrors = errors; });
    const auto refuseLarge = [&ex, reply] {
        ex.tooLarge = true;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes)
            refuseLarge();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&, reply] {
        if (ex.tooLarge)
            return;
        const qsizetype size = ex.body.size() + reply->bytesAvailable();
        if (size > maxBytes) {
            refuseLarge();
            return;
        }
        // A large answer gets room for the most it may hold at once: pages
        // not written to cost nothing, and growing step by step would copy.
        if (size > (1 << 20) && ex.body.capacity() < maxBytes)
            ex.body.reserve(maxBytes);
        ex.body += reply->readAll();
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer timer, connectTimer, answerTimer;
    const auto startTimer = [&](QTimer& t, int ms, const QString& what) {
        if (ms <= 0)
            return;
        t.setSingleShot(true);
        QObject::connect(&t, &QTimer::timeout, reply, [&ex, what, reply] {
            ex.timedOut = true;
            ex.timeOut = what;
            reply->abort();
        });
        t.start(ms);
    };
    startTimer(timer, timeoutMs, QStringLiteral("No answer within %1 ms").arg(timeoutMs));
    startTimer(connectTimer, connectTimeoutMs,
               QStringLiteral("The request was not sent within %1 ms").arg(connectTimeoutMs));
    QObject::connect(reply, &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
    if (answerTimeoutMs > 0) {
        QObject::connect(reply, &QNetworkReply::requestSent, &answerTimer, [&] {
            if (!answerTimer.isActive())
                startTimer(answerTimer, answerTimeoutMs,
                           QStringLiteral("No answer within %1 ms of the request").arg(answerTimeoutMs));
        });
    }
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    connectTimer.stop();
    answerTimer.stop();
    ex.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    ex.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    ex.error = reply->error();
    ex.errorString = reply->errorString();
    ex.proxyAuthenticate = reply->rawHeader("Proxy-Authenticate");
    ex.wwwAuthenticate = reply->rawHeader("WWW-Authenticate");
    if (!ex.tooLarge && reply->isOpen()) {
        ex.body += reply->readAll();
        ex.tooLarge = ex.body.size() > maxBytes;
    }
    return ex;
}

} // namespace

HttpAnswer HttpTransport::post(const QString& soapAction, const QByteArray& body) {
    return send(QByteArrayLiteral("text/xml; charset=\"utf-8\""), '"' + soapAction.toUtf8() + '"', body);
}

HttpAnswer HttpTransport::postPlain(const QByteArray& contentType, const QByteArray& body,
                                    const QList<int>& bodyStatuses) {
    HttpAnswer a = send(contentType, std::nullopt, body);
    if ((a.status < 200 || a.status >= 300) && !bodyStatuses.contains(a.status))
        throw HttpStatusError(a.status, a.reason, settings_.url.toString(), a.body);
    return a;
}

HttpAnswer HttpTransport::send(const QByteArray& contentType, const std::optional<QByteArray>& soapAction,
                               const QByteArray& body) {
    if (aborted())
        throw TransportError(wininet::OperationCancelled, settings_.url.toString());
    if (!nam_) {
        nam_ = std::make_unique<QNetworkAccessManager>();
        nam_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // A tunnel (CONNECT) is authenticated by Qt; it builds Basic from
        // the Latin-1 of what it is given, so it is given our bytes.
        QObject::connect(nam_.get(), &QNetworkAccessManager::proxyAuthenticationRequired,
                         nam_.get(), [this](const QNetworkProxy&, QAuthenticator* auth) {
                             if (!tunnelAuth_.active || tunnelAuth_.offered)
                                 return; // no second try with the same credentials
                             tunnelAuth_.offered = true;
                             auth->setUser(QString::fromLatin1(
                                 credentialBytes(tunnelAuth_.user, tunnelAuth_.utf8)));
                             auth->setPassword(QString::fromLatin1(
                                 credentialBytes(tunnelAuth_.password, tunnelAuth_.utf8)));
                         });
    }
    const QString url = settings_.url.toString();
    const bool tls =
        settings_.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const ProxyRoute route = settings_.direct
                                 ? ProxyRoute{}
                                 : proxyRoute(settings_.url, settings_.proxyHost, settings_.proxyPort,
                                              settings_.proxyUser, settings_.proxyPassword);
    const QString proxyName = route.name();
    nam_->setProxy(route.proxy);
    // Plain HTTP through an HTTP proxy: the Proxy-Authorization header is
    // ours. Through a tunnel Qt answers the proxy's challenge.
    const bool ownProxyAuth = route.httpProxy() && !tls && route.hasCredentials();
    tunnelAuth_ = {route.httpProxy() && tls && route.hasCredentials(), false,
                   challengedProxy_ == proxyName && proxyUtf8_, route.user, route.password};

    QNetworkRequest req(settings_.url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (soapAction)
        req.setRawHeader("SOAPAction", *soapAction);
    req.setHeader(QNetworkRequest::UserAgentHeader, settings_.userAgent);
    // Our own hook decides about compression (with a size cap); keep Qt's
    // transparent decoding out of the way.
    req.setRawHeader("Accept-Encoding", "identity");
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (tls) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!settings_.caCertificates.isEmpty())
            ssl.addCaCertificates(settings_.caCertificates);
        req.setSslConfiguration(ssl);
    }

    // A proxy that challenged before is answered at once; a first challenge
    // costs one round trip.
    const bool knownProxy = ownProxyAuth && challengedProxy_ == proxyName;
    bool sentProxyAuth = false;
    if (knownProxy) {
        req.setRawHeader("Proxy-Authorization",
                         basicCredentials(route.user, route.password, proxyUtf8_));
        sentProxyAuth = true;
    }
    QElapsedTimer clock;
    clock.start();
    const std::function<void(QNetworkReply*)> running = [this](QNetworkReply* r) { setRunning(r); };
    Exchange ex = runRequest(*nam_, req, body, settings_.timeoutMs, settings_.connectTimeoutMs,
                             settings_.answerTimeoutMs, settings_.maxAnswerBytes, running);
    if (ownProxyAuth && !sentProxyAuth && !ex.timedOut && ex.status.toInt() == 407) {
        const BasicChallenge c = parseBasicChallenge(ex.proxyAuthenticate);
        challengedProxy_ = proxyName;
        proxyRealm_ = c.realm;
        proxyUtf8_ = c.utf8;
        req.setRawHeader("Proxy-Authorization",
                         basicCredentials(route.user, route.password, proxyUtf8_));
        sentProxyAuth = true;
        int left = 0;
        if (settings_.timeoutMs > 0) {
            left = settings_.timeoutMs - int(clock.elapsed());
            if (left <= 0)
                throw TransportError(wininet::Timeout, url, QStringLiteral("time-out"), proxyName);
        }
        ex = runRequest(*nam_, req, body, left, settings_.connectTimeoutMs, settings_.answerTimeoutMs,
                        settings_.maxAnswerBytes, running);
    }
    tunnelAuth_ = {};

    if (ex.timedOut)
        throw TransportError(wininet::Timeout, url, ex.timeOut, proxyName);
    if (ex.tooLarge)
        throw TransportError(wininet::InvalidServerResponse, url,
                             QStringLiteral("The answer passes %1 bytes and is refused")
                                 .arg(settings_.maxAnswerBytes),
                             proxyName);
    if (!ex.status.isValid()) {
        if (ex.error == QNetworkReply::ProxyAuthenticationRequiredError)
            throw HttpStatusError(407, QStringLiteral("Proxy Authentication Required"), url, {},
                                  proxyName);
        if (!ex.sslErrors.isEmpty() || ex.error == QNetworkReply::SslHandshakeFailedError)
            throw TransportError(codeForSslErrors(ex.sslErrors), url, ex.errorString, proxyName);
        throw TransportError(ex.error == QNetworkReply::NoError ? wininet::InvalidServerResponse
                                                                : codeForNetworkError(ex.error),
                             url, ex.errorString, proxyName);
    }
    HttpAnswer a;
    a.status = ex.status.toInt();
    a.reason = ex.reason;
    a.body = ex.body;
    // An answer cut short after its status line is a transport failure.
    if (ex.error == QNetworkReply::RemoteHostClosedError ||
        ex.error == QNetworkReply::OperationCanceledError)
        throw TransportError(codeForNetworkError(ex.error), url, ex.errorString, proxyName);
    if (!route.direct()) {
        // The proxy refused: its own 407, or the 401 some proxies answer a
        // wrong password with, challenging in the realm of their 407.
        const bool proxyRefused =
            a.status == 407 || (a.status == 401 && sentProxyAuth && challengedProxy_ == proxyName &&
                                parseBasicChallenge(ex.wwwAuthenticate).basic &&
                                parseBasicChallenge(ex.wwwAuthenticate).realm == proxyRealm_);
        if (proxyRefused) {
            if (a.status == 401) // the next call asks the proxy afresh
                challengedProxy_.clear();
            throw HttpStatusError(407, QStringLiteral("Proxy Authentication Required"), url, a.body,
                                  proxyName);
        }
    }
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
