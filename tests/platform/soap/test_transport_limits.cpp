// The transport's bounds against a server that is silent, drips its answer
// or sends more than any answer may hold: each call ends with a
// TransportError instead of hanging or buffering without end.
#include "platform/soap/compress_helper.h"
#include "platform/soap/http_transport.h"
#include "platform/soap/soap_error.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace arb::soap;

namespace {

// A loopback server that does what it is told with each connection (and
// reads whatever the client sends, so that closing does not reset it).
class Server : public QTcpServer {
public:
    explicit Server(std::function<void(QTcpSocket*)> act) : act_(std::move(act)) {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
                act_(s);
            }
        });
        listen(QHostAddress::LocalHost, 0);
    }
    QUrl url(const char* scheme = "http") const {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2/soap/x")
                        .arg(QLatin1String(scheme))
                        .arg(serverPort()));
    }

private:
    std::function<void(QTcpSocket*)> act_;
};

// Body bytes written to the socket in pieces, as fast as it takes them; an
// answer without a length ends with the connection.
void stream(QTcpSocket* s, const QByteArray& head, qint64 total, bool close) {
    s->write(head);
    auto left = std::make_shared<qint64>(total);
    const QByteArray chunk(64 * 1024, 'x');
    auto more = [s, left, chunk, close] {
        while (*left > 0 && s->bytesToWrite() < 4 * chunk.size()) {
            const qint64 n = std::min<qint64>(*left, chunk.size());
            s->write(chunk.constData(), n);
            *left -= n;
        }
        if (*left == 0 && close)
            s->disconnectFromHost();
    };
    QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
    more();
}

TransportError failure(TransportSettings s) {
    HttpTransport t(std::move(s));
    try {
        (void)t.post(QStringLiteral("urn:x#y"), "<a/>");
    } catch (const TransportError& e) {
        return e;
    }
    ADD_FAILURE() << "the call succeeded";
    return TransportError(0, {});
}

} // namespace

TEST(TransportLimits, EveryTransportHasATimeOutAndTheInflatersCap) {
    const TransportSettings s;
    EXPECT_EQ(s.timeoutMs, 60000);
    EXPECT_EQ(s.connectTimeoutMs, 60000);
    EXPECT_EQ(s.maxAnswerBytes, kMaxInflatedSize);
}

TEST(TransportLimits, SilentDrippingAndHandshakelessServersTimeOut) {
    Server silent([](QTcpSocket*) {});
    Server dripping([](QTcpSocket* s) {
        s->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100000\r\n\r\n<");
        auto* drip = new QTimer(s);
        QObject::connect(drip, &QTimer::timeout, s, [s] { s->write("a"); });
        drip->start(20);
    });
    TransportSettings s;
    s.url = silent.url();
    s.timeoutMs = 300;
    TransportError e = failure(s);
    EXPECT_EQ(e.code(), wininet::Timeout);
    EXPECT_EQ(e.detail(), QStringLiteral("No answer within 300 ms"));

    s.url = dripping.url();
    e = failure(s);
    EXPECT_EQ(e.code(), wininet::Timeout);

    // TLS that never starts: the request is never sent.
    s.url = silent.url("https");
    s.timeoutMs = 30000;
    s.connectTimeoutMs = 200;
    e = failure(s);
    EXPECT_EQ(e.code(), wininet::Timeout);
    EXPECT_EQ(e.detail(), QStringLiteral("The request was not sent within 200 ms"));
}

TEST(TransportLimits, AnAnswerPastTheCapIsRefusedAsItArrives) {
    constexpr qint64 kCap = 1024 * 1024;
    Server unsized([](QTcpSocket* s) {
        stream(s, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n",
               8 * kCap, true);
    });
    Server announced([](QTcpSocket* s) {
        s->write(
            "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 3000000000\r\n\r\n<a>");
    });
    Server justRight([](QTcpSocket* s) {
        stream(s, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1048576\r\n\r\n",
               kCap, false);
    });
    TransportSettings s;
    s.timeoutMs = 20000;
    s.maxAnswerBytes = kCap;
    for (const Server* server : {&unsized, &announced}) {
        s.url = server->url();
        const TransportError e = failure(s);
        EXPECT_EQ(e.code(), wininet::InvalidServerResponse);
        EXPECT_EQ(e.detail(), QStringLiteral("The answer passes 1048576 bytes and is refused"));
    }
    s.url = justRight.url();
    HttpTransport t(s);
    const HttpAnswer a = t.post(QStringLiteral("urn:x#y"), "<a/>");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body.size(), kCap);
}
