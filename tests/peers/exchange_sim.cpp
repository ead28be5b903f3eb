/*
 * Accepts connections on the loopback address, collects bytes per socket until a whole request has
 * arrived, and passes it to the handler registered for its path and SOAPAction. The handler's
 * answer goes through the wire switches, is serialized and logged, and is then sent at once or
 * from a timer. An entry in buffers_ marks a socket as live and disappears when the socket
 * disconnects, so code that may have closed a connection looks there again. useTls must run before
 * start, which creates a plain server if none exists yet. The members have no lock and rely on the
 * object's event loop.
 */
#include "peers/exchange_sim.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <zlib.h>

namespace arb::sim {

namespace {
// Shared by the process rather than held per server, so several servers logging to one directory
// never pick the same number.
std::atomic<int> g_logCounter{0};

// Maximum request size the fake accepts (head and body).
constexpr qsizetype kMaxRequest = 256 * 1024 * 1024;

// Built on first use and kept, because compressing 65 MiB is slow. The zeros shrink to a small
// body that inflates to 68157440 bytes, just past 64 MiB (67108864).
const QByteArray& overCapStream() {
    static const QByteArray stream = [] {
        const QByteArray zeros(65 * 1024 * 1024, '\0');
        return zlibCompress(zeros);
    }();
    return stream;
}
} // namespace

// Returns an empty array when zlib reports an error. compressBound gives the worst-case size for
// the buffer, compress2 overwrites len with the size really used, and the truncate drops the
// unused, uninitialized tail.
QByteArray zlibCompress(const QByteArray& data) {
    uLongf len = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(len), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &len,
                  reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        return {};
    out.truncate(qsizetype(len));
    return out;
}

// The first match wins when a header is repeated. An absent header and one with an empty value
// look the same here; hasHeader tells them apart.
QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool HttpRequest::hasHeader(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString HttpRequest::path() const {
    QString t = QString::fromLatin1(target);
    if (t.startsWith(QLatin1String("http://")) || t.startsWith(QLatin1String("https://")))
        t = QUrl(t).path();
    const qsizetype q = t.indexOf(u'?');
    return q < 0 ? t : t.left(q);
}

// A value without quotes is returned as it is, so dispatch can still find its handler and leave
// the complaint to checkSoapHeaders. A value of two quotes gives an empty action, which selects
// the path's fallback.
QString HttpRequest::soapAction() const {
    QByteArray a = header("SOAPAction").trimmed();
    if (a.size() >= 2 && a.startsWith('"') && a.endsWith('"'))
        a = a.mid(1, a.size() - 2);
    return QString::fromUtf8(a);
}

// The size test keeps a lone quote character, which both starts and ends with a quote, from
// counting as quoted.
bool HttpRequest::soapActionQuoted() const {
    const QByteArray a = header("SOAPAction").trimmed();
    return a.size() >= 2 && a.startsWith('"') && a.endsWith('"');
}

// The content type is compared byte for byte, so another letter case, other spacing or an unquoted
// charset is refused too.
void checkSoapHeaders(const HttpRequest& r) {
    if (!r.soapActionQuoted())
        throw SimError(QStringLiteral("SOAPAction is not in quotes"));
    const QByteArray ct = r.header("Content-Type");
    if (ct != "text/xml; charset=\"utf-8\"")
        throw SimError(QStringLiteral("Content-Type is '%1'").arg(QString::fromLatin1(ct)));
}

// Headers are checked before the body is parsed, so a request wrong in both reports the header
// error. dispatch calls handlers without a try block, so a handler using this has to turn SimError
// into an answer itself.
SimCall checkRpcRequest(const HttpRequest& r, const QString& nsUri,
                        const MethodSignature& signature) {
    checkSoapHeaders(r);
    SimCall call = parseRequest(r.body);
    validate(call, nsUri, signature);
    return call;
}

HttpResponse soapAnswer(const QByteArray& xml) {
    HttpResponse r;
    r.body = xml;
    return r;
}

// isSoap keeps its default of true, so a fault returned by a handler is still subject to the
// switches, compression included.
HttpResponse soapFault(const QString& code, const QString& text) {
    HttpResponse r;
    r.status = 500;
    r.reason = "Internal Server Error";
    r.body = buildFault(code, text);
    return r;
}

// The variable is read once, at construction; an empty logDir_ turns logging off for the life of
// the object.
ExchangeSim::ExchangeSim(QObject* parent) : QObject(parent) {
    logDir_ = qEnvironmentVariable("EXCHANGE_SIM_LOG");
    if (!logDir_.isEmpty())
        QDir().mkpath(logDir_);
}

// The sockets belong to server_, which is destroyed after buffers_ because members go in reverse
// order. Without this disconnect, a socket closing at that point would run the disconnected lambda
// on a destroyed hash.
ExchangeSim::~ExchangeSim() {
    for (auto it = buffers_.keyBegin(); it != buffers_.keyEnd(); ++it)
        QObject::disconnect(*it, nullptr, this, nullptr);
}

// server_ and tls_ change only after both files have loaded, so a failed call leaves the object as
// it was.
bool ExchangeSim::useTls(const QString& certPemPath, const QString& keyPemPath) {
    QFile cf(certPemPath), kf(keyPemPath);
    if (!cf.open(QIODevice::ReadOnly) || !kf.open(QIODevice::ReadOnly))
        return false;
    const auto certs = QSslCertificate::fromData(cf.readAll(), QSsl::Pem);
    const QByteArray keyPem = kf.readAll();
    // QSslKey must be told the algorithm, so EC is tried first and RSA when that gives a null key.
    QSslKey key(keyPem, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Rsa, QSsl::Pem);
    if (certs.isEmpty() || key.isNull())
        return false;
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(certs.first());
    conf.setPrivateKey(key);
    // Clients are not asked for a certificate.
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(conf);
    server->setHandshakeTimeout(5000);
    server_ = std::move(server);
    tls_ = true;
    return true;
}

bool ExchangeSim::start(quint16 port) {
    if (!server_)
        server_ = std::make_unique<QTcpServer>();
    // A QSslServer installed by useTls is driven through the same base-class signal, so the rest
    // of the code does not distinguish TLS sockets from plain ones.
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this,
            &ExchangeSim::onNewConnection);
    return server_->listen(QHostAddress::LocalHost, port);
}

quint16 ExchangeSim::port() const {
    return server_ ? server_->serverPort() : 0;
}

// Useful only after start has succeeded: before that the port is 0, and with start(0) the real
// port is known only once listening.
QString ExchangeSim::baseUrl() const {
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port());
}

// Registering the same path and action again replaces the earlier handler.
void ExchangeSim::addHandler(const QString& path, const QString& action, Handler handler) {
    handlers_[path].insert(action, std::move(handler));
}

bool ExchangeSim::hasPath(const QString& path) const {
    return handlers_.contains(path);
}

void ExchangeSim::onNewConnection() {
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QTcpSocket* s = server_->nextPendingConnection()) {
        buffers_.insert(s, {});
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadyRead(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            // Removing the entry tells onReadyRead that the socket is gone. Deletion is deferred
            // because the socket is still emitting this signal.
            buffers_.remove(s);
            s->deleteLater();
        });
    }
}

void ExchangeSim::onReadyRead(QTcpSocket* s) {
    // Without this test, operator[] below would create a new entry for a socket already dropped.
    if (!buffers_.contains(s))
        return;
    buffers_[s] += s->readAll();
    // One read may hold several requests or only part of one; the loop answers the complete ones
    // and leaves the remainder buffered for the next readyRead.
    for (;;) {
        if (!buffers_.contains(s)) // the answer closed the connection
            return;
        QByteArray& buf = buffers_[s];
        const qsizetype headEnd = buf.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            // Bounds a head that never ends. abort may emit disconnected at once and remove the
            // entry behind buf, so nothing touches buf afterwards.
            if (buf.size() > 64 * 1024)
                s->abort();
            return;
        }
        HttpRequest req;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes.
        const QList<QByteArray> lines = buf.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (first.size() != 3) {
            s->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            s->disconnectFromHost();
            buf.clear();
            return;
        }
        req.method = first[0];
        req.target = first[1];
        req.version = first[2];
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                req.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        bool ok = true;
        // A missing header means an empty body; text that is not a number clears ok and ends in
        // the 400 below.
        const qsizetype length =
            req.hasHeader("Content-Length") ? req.header("Content-Length").toLongLong(&ok) : 0;
        if (!ok || length < 0 || length > kMaxRequest) {
            s->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            s->disconnectFromHost();
            buf.clear();
            return;
        }
        // Nothing has been consumed yet, so the head is parsed again when more arrives. With
        // headEnd 100 and length 20, the body starts at 104 and 124 bytes are needed.
        if (buf.size() < headEnd + 4 + length)
            return;
        req.body = buf.mid(headEnd + 4, length);
        req.raw = buf.left(headEnd + 4 + length);
        // The request leaves the buffer before dispatch, which may close the socket and remove the
        // entry. buf must not be used after that call; the loop looks it up anew.
        buf.remove(0, headEnd + 4 + length);
        dispatch(s, req);
    }
}

// Cases that return early skip the compression at the end; the two fault cases break out and can
// be compressed. Close changes nothing here because dispatch acts on it.
HttpResponse ExchangeSim::applySwitches(HttpResponse r) const {
    if (!r.isSoap)
        return r;
    const Switches& sw = switches_;
    switch (sw.failure) {
    case Failure::None:
    case Failure::Close:
        break;
    case Failure::Fault:
        // This replaces the whole response, so a delay or dropConnection set by the handler is
        // lost with it.
        r = soapFault(sw.faultCode, sw.faultString);
        break;
    case Failure::FaultHttp200:
        r = soapFault(sw.faultCode, sw.faultString);
        r.status = 200;
        r.reason = "OK";
        break;
    case Failure::Http500:
    case Failure::Http502:
    case Failure::Http503: {
        static const QHash<Failure, QPair<int, QByteArray>> st = {
            {Failure::Http500, {500, "Internal Server Error"}},
            {Failure::Http502, {502, "Bad Gateway"}},
            {Failure::Http503, {503, "Service Unavailable"}}};
        r.status = st.value(sw.failure).first;
        r.reason = st.value(sw.failure).second;
        r.contentType = "text/html";
        r.body = "<html><body>" + r.reason + "</body></html>";
        return r;
    }
    case Failure::Garbage:
        r.status = 200;
        r.body = QByteArray("\x13\x37 this is not an answer \xff\xfe", 28);
        return r;
    case Failure::TruncatedZlib: {
        const QByteArray z = zlibCompress(r.body);
        // Only the zlib stream is cut short. serialize counts the halved body, so the HTTP message
        // itself is complete and the client fails on inflating, not on reading.
        r.body = z.left(z.size() / 2);
        return r;
    }
    case Failure::OverCap:
        r.status = 200;
        r.body = overCapStream();
        return r;
    }
    if (sw.compress)
        r.body = zlibCompress(r.body);
    return r;
}

// Content-Length is taken from the body after the switches have run, which keeps the framing right
// on a kept-alive connection.
QByteArray ExchangeSim::serialize(const HttpResponse& r, bool close) const {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + r.reason + "\r\n";
    out += "Content-Type: " + r.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    out += "Server: exchange_sim\r\n";
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    out += r.body;
    return out;
}

void ExchangeSim::dispatch(QTcpSocket* s, const HttpRequest& req) {
    ++exchanges_;
    // The last two fields, body and raw, are left empty so that a large request is not kept in
    // memory.
    lastRequest_ = HttpRequest{req.method, req.target, req.version, req.headers, {}, {}};
    HttpResponse resp;
    const auto pathIt = handlers_.constFind(req.path());
    // The method is tested before the path, so a GET to an unknown path gets 405, not 404. Both
    // answers have isSoap false and escape the switches.
    if (req.method != "POST") {
        resp = {405, "Method Not Allowed", "text/plain", "POST only\n", false};
    } else if (pathIt == handlers_.constEnd()) {
        resp = {404, "Not Found", "text/plain", "No service at " + req.path().toUtf8() + "\n",
                false};
    } else {
        const QString action = req.soapAction();
        auto h = pathIt->constFind(action);
        // An exact action wins; the handler stored under the empty action is tried only after it.
        if (h == pathIt->constEnd())
            h = pathIt->constFind(QString());
        if (h == pathIt->constEnd()) {
            const QString text =
                QStringLiteral("No handler for SOAPAction '%1' at %2").arg(action, req.path());
            rejections_.append(text);
            resp = soapFault(QStringLiteral("SOAP-ENV:Client"), text);
        } else {
            resp = (*h)(req);
        }
        resp = applySwitches(resp);
    }
    const bool close = req.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
    // A handler's dropConnection closes the connection whatever the switches say, while the Close
    // switch affects SOAP answers only.
    const Failure failure = resp.dropConnection ? Failure::Close
                            : resp.isSoap       ? switches_.failure
                                                : Failure::None;
    const QByteArray answer = failure == Failure::Close ? QByteArray() : serialize(resp, close);
    // Logged before any delay, so the file appears even if the client leaves before the answer is
    // sent. A dropped connection shows an empty answer.
    log(req, answer);
    // The socket may be deleted while a delayed answer waits, so the lambda holds a guarded
    // pointer and its own copies of the other values.
    QPointer<QTcpSocket> guard(s);
    auto send = [guard, answer, close, failure] {
        QTcpSocket* sock = guard.data();
        if (!sock)
            return;
        if (failure == Failure::Close) {
            sock->abort();
            return;
        }
        sock->write(answer);
        // disconnectFromHost lets the pending bytes go out first, unlike the abort used for Close.
        if (close)
            sock->disconnectFromHost();
    };
    // The two delays add up: 200 ms from the handler and 300 ms from the switch give 500 ms. With
    // no delay, send runs inside this call and may close the socket before dispatch returns.
    const int delay = resp.delayMs + (resp.isSoap ? switches_.delayMs : 0);
    if (delay > 0)
        QTimer::singleShot(delay, this, send);
    else
        send();
}

void ExchangeSim::log(const HttpRequest& req, const QByteArray& answer) {
    if (logDir_.isEmpty())
        return;
    const int n = ++g_logCounter;
    // The process id keeps parallel test processes apart; process 4242 writes its third exchange
    // to 4242-00003.http.
    const QString name = QStringLiteral("%1/%2-%3.http")
                             .arg(logDir_)
                             .arg(QCoreApplication::applicationPid())
                             .arg(n, 5, 10, QLatin1Char('0'));
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write("=== request ===\n");
    f.write(req.raw);
    f.write("\n=== answer ===\n");
    f.write(answer);
}

bool ExchangeSim::generateSelfSignedCertificate(const QString& dir) {
    QProcess p;
    // The key is written without a passphrase because useTls supplies none. The alternative name
    // carries the IP address since baseUrl addresses the server by it.
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
             QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
             QStringLiteral("-keyout"), dir + QStringLiteral("/key.pem"), QStringLiteral("-out"),
             dir + QStringLiteral("/cert.pem"), QStringLiteral("-days"), QStringLiteral("2"),
             QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
    // Also false when openssl cannot be started, not only after 30 seconds.
    if (!p.waitForFinished(30000))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace arb::sim
