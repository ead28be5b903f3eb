#pragma once
// The fake exchange: one HTTP (or HTTPS) server on 127.0.0.1 with a registry
// of service handlers by path and SOAPAction. Services install their
// handlers (the loader service now; the provider engine, path loader,
// update, login and notice services later). Wire-level switches turn any
// SOAP answer into a compressed one, a fault, an HTTP error, garbage, a
// truncated zlib stream, a zlib bomb, or delay it. With EXCHANGE_SIM_LOG=DIR
// every exchange is written to DIR as a numbered file.

#include "peers/sim_soap.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace arb::sim {

struct HttpRequest {
    QByteArray method;  // "POST"
    QByteArray target;  // as on the request line
    QByteArray version; // "HTTP/1.1"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray raw; // request line, headers and body as received

    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
    bool hasHeader(const QByteArray& name) const;
    QString path() const;       // target without query; an absolute URI gives its path
    QString soapAction() const; // SOAPAction without its quotes
    bool soapActionQuoted() const;
};

struct HttpResponse {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray contentType = "text/xml";
    QByteArray body;
    bool isSoap = true;          // the wire switches apply to SOAP answers only
    bool dropConnection = false; // close the connection without an answer
    int delayMs = 0;             // delay before this answer (beside the switch's)
};

// The answer a switch makes of every SOAP answer while it is set.
enum class Failure {
    None,
    Fault,        // a SOAP fault with faultString, HTTP 500
    FaultHttp200, // the same fault with HTTP 200
    Http500,      // plain-text 500 Internal Server Error
    Http502,
    Http503,
    Garbage,       // HTTP 200 with bytes that are neither XML nor zlib
    TruncatedZlib, // the answer compressed and cut in half
    OverCap,       // a zlib stream inflating beyond 64 MiB
    Close,         // the connection closed without an answer
};

struct Switches {
    bool compress = false; // zlib-compress the answer (RFC 1950)
    Failure failure = Failure::None;
    QString faultCode = QStringLiteral("SOAP-ENV:Server");
    QString faultString = QStringLiteral("Fault switched on");
    int delayMs = 0; // delay before answering
};

using Handler = std::function<HttpResponse(const HttpRequest&)>;

class ExchangeSim : public QObject {
    Q_OBJECT
public:
    explicit ExchangeSim(QObject* parent = nullptr);
    ~ExchangeSim() override;

    // TLS with the given PEM certificate and key (call before start).
    bool useTls(const QString& certPemPath, const QString& keyPemPath);
    // Listens on 127.0.0.1; port 0 picks a free port. Returns false on failure.
    bool start(quint16 port = 0);
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>" (https with TLS)

    // Handler registry: exact path and SOAPAction (unquoted); an empty
    // action is the path's fallback for any action.
    void addHandler(const QString& path, const QString& action, Handler handler);
    bool hasPath(const QString& path) const;

    Switches& switches() { return switches_; }
    void resetSwitches() { switches_ = Switches{}; }

    // Requests refused by a service's checks (the texts of the faults sent).
    const QStringList& rejections() const { return rejections_; }
    void reject(const QString& text) { rejections_.append(text); }
    int exchanges() const { return exchanges_; }
    // Request line and headers of the last request received (no body).
    const HttpRequest& lastRequest() const { return lastRequest_; }
    QString fixtureDir() const { return fixtureDir_; }
    void setFixtureDir(const QString& d) { fixtureDir_ = d; }

    // Generates a self-signed certificate for 127.0.0.1 with the openssl
    // command line into dir (cert.pem, key.pem). Returns false on failure.
    static bool generateSelfSignedCertificate(const QString& dir);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void dispatch(QTcpSocket* socket, const HttpRequest& request);
    QByteArray serialize(const HttpResponse& r, bool close) const;
    HttpResponse applySwitches(HttpResponse r) const;
    void log(const HttpRequest& request, const QByteArray& answer);

    std::unique_ptr<QTcpServer> server_;
    bool tls_ = false;
    QHash<QString, QHash<QString, Handler>> handlers_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    Switches switches_;
    QStringList rejections_;
    int exchanges_ = 0;
    HttpRequest lastRequest_;
    QString fixtureDir_;
    QString logDir_;
};

// SOAP helpers for services.
// The headers every SOAP request must carry: SOAPAction in quotes and the
// UTF-8 text/xml content type; throws SimError.
void checkSoapHeaders(const HttpRequest& request);
// A request as every service takes it: SOAPAction in quotes, the UTF-8
// content type, and a body the fake's parser reads and the signature
// accepts; throws SimError.
SimCall checkRpcRequest(const HttpRequest& request, const QString& nsUri,
                        const MethodSignature& signature);
HttpResponse soapAnswer(const QByteArray& xml);
HttpResponse soapFault(const QString& code, const QString& text);
QByteArray zlibCompress(const QByteArray& data);

} // namespace arb::sim
