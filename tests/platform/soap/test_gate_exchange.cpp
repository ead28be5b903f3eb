// Iarbolant_Gate against the fake exchange over loopback HTTP: every method
// round-trips, the wire switches reach the caller as typed errors, TLS is
// verified, the proxy settings are used.
#include "core/data/arbolant_gate.h"
#include "peers/exchange_sim.h"
#include "peers/loader_service.h"
#include "peers/tinyproxy.h"
#include "platform/soap/soap_error.h"
#include "platform/text/text.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using arb::core::GetIarbolant_Gate;
using arb::core::TWideStringArray;
using namespace arb::soap;
using arb::sim::ExchangeSim;
using arb::sim::Failure;
using arb::sim::LoaderAnswer;
using arb::sim::LoaderService;

namespace {

const QString kCyr = QStringLiteral("Сосна обыкновенная, 3 сорт «ГОСТ» & <лиственница>");
const QString kCrLf = QStringLiteral("первая строка\r\nвторая\rтретья\nконец");

TWideStringArray packet64() {
    TWideStringArray a;
    for (int i = 0; i < 64; ++i)
        a << (i % 3 == 0 ? QString() : QStringLiteral("поле %1; значение=%2,5").arg(i).arg(i * 7));
    a[1] = kCyr;
    a[2] = kCrLf;
    return a;
}

class GateExchange : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start(0));
        ASSERT_NE(sim.port(), 0);
        settings.url = QUrl(sim.baseUrl() + LoaderService::kPath);
        settings.timeoutMs = 5000;
    }
    void TearDown() override { EXPECT_TRUE(sim.rejections().isEmpty()) << qPrintable(sim.rejections().join(u'\n')); }

    ExchangeSim sim;
    LoaderService loader{sim};
    TransportSettings settings;
};

// Runs a del_record and returns the error it raised (or nullptr).
template <class E>
void expectError(TransportSettings s, const std::function<void(const E&)>& check) {
    auto gate = GetIarbolant_Gate(s);
    QString err;
    try {
        gate->del_record(1, 2, 3, QStringLiteral("u"), err);
        ADD_FAILURE() << "no error raised";
    } catch (const E& e) {
        check(e);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "wrong error: " << e.what();
    }
}

} // namespace

TEST_F(GateExchange, InsertFuncNewOneRoundTripsPacketAndSideArrays) {
    loader.script(QStringLiteral("insert_func_new_one"), [](const arb::sim::SimCall& c) {
        LoaderAnswer a;
        a.result = true;
        a.outs[QStringLiteral("ErrorMes")] = QStringLiteral("Заявка №%1 принята\r\nок").arg(c.text(QStringLiteral("iNumLot")));
        return a;
    });
    auto gate = GetIarbolant_Gate(settings);
    const TWideStringArray pkt = packet64();
    const TWideStringArray basis{QStringLiteral("ст. Лена"), QStringLiteral("порт Находка")};
    const TWideStringArray cargo{kCrLf};
    const TWideStringArray graphic{QStringLiteral("I кв."), QString(), QStringLiteral("10,5")};
    QString err = QStringLiteral("исходный");
    EXPECT_TRUE(gate->insert_func_new_one(3, 8, pkt, 12, basis, 2, cargo, 1, graphic, 3, {}, {}, err));
    EXPECT_EQ(err, QStringLiteral("Заявка №12 принята\r\nок"));
    const auto* call = loader.lastCall(QStringLiteral("insert_func_new_one"));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->items(QStringLiteral("str_arr")), pkt);
    EXPECT_EQ(call->items(QStringLiteral("str_arr")).size(), 64);
    EXPECT_EQ(call->items(QStringLiteral("basis_arr")), basis);
    EXPECT_EQ(call->items(QStringLiteral("cargo_arr")), cargo);
    EXPECT_EQ(call->items(QStringLiteral("deliv_graphic_arr")), graphic);
    EXPECT_TRUE(call->items(QStringLiteral("usl_post_arr")).isEmpty());
    EXPECT_EQ(call->param(QStringLiteral("electr_sched_arr"))->declaredLength, 0);
    EXPECT_EQ(call->text(QStringLiteral("number_packet")), QStringLiteral("3"));
    EXPECT_EQ(call->text(QStringLiteral("ErrorMes")), QStringLiteral("исходный"));
}

TEST_F(GateExchange, RefusedLotComesBackAsFalseWithTheText) {
    loader.answer(QStringLiteral("insert_func_new_one"), {false, {{QStringLiteral("ErrorMes"), kCyr}}, {}});
    auto gate = GetIarbolant_Gate(settings);
    QString err;
    EXPECT_FALSE(gate->insert_func_new_one(1, 1, packet64(), 1, {}, 0, {}, 0, {}, 0, {}, {}, err));
    EXPECT_EQ(err, kCyr);
}

TEST_F(GateExchange, DelRecordRoundTrips) {
    loader.answer(QStringLiteral("del_record"), {true, {{QStringLiteral("ErrorMes"), kCrLf}}, {}});
    auto gate = GetIarbolant_Gate(settings);
    QString err;
    EXPECT_TRUE(gate->del_record(1001, 7, -1, kCyr, err));
    EXPECT_EQ(err, kCrLf);
    const auto* call = loader.lastCall(QStringLiteral("del_record"));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->text(QStringLiteral("id_good")), QStringLiteral("1001"));
    EXPECT_EQ(call->text(QStringLiteral("id_sel")), QStringLiteral("-1"));
    EXPECT_EQ(call->text(QStringLiteral("idu")), kCyr);
}

TEST_F(GateExchange, GetPriceCorridorRoundTripsTheDouble) {
    loader.answer(QStringLiteral("getPriceCorridor"),
                  {{}, {{QStringLiteral("fResult"), 1234567.89}, {QStringLiteral("ErrMes"), kCyr}}, {}});
    auto gate = GetIarbolant_Gate(settings);
    double f = 0.1;
    QString err;
    gate->getPriceCorridor({QStringLiteral("12"), QString()}, f, err);
    EXPECT_DOUBLE_EQ(f, 1234567.89);
    EXPECT_EQ(err, kCyr);
    EXPECT_EQ(loader.lastCall(QStringLiteral("getPriceCorridor"))->text(QStringLiteral("fResult")), QStringLiteral("0.1"));
}

TEST_F(GateExchange, GetStartPriceQuotaRoundTripsFourInOuts) {
    loader.answer(QStringLiteral("getStartPriceQuota"),
                  {{}, {{QStringLiteral("sIdQuota"), QStringLiteral("5;6")},
                        {QStringLiteral("sNameQuota"), kCyr},
                        {QStringLiteral("sPriceAvrg"), QStringLiteral("101,25")},
                        {QStringLiteral("sResult"), kCrLf}}, {}});
    auto gate = GetIarbolant_Gate(settings);
    QString id, name, avg, res = QStringLiteral("x");
    gate->getStartPriceQuota(packet64(), id, name, avg, res);
    EXPECT_EQ(id, QStringLiteral("5;6"));
    EXPECT_EQ(name, kCyr);
    EXPECT_EQ(avg, QStringLiteral("101,25"));
    EXPECT_EQ(res, kCrLf);
    EXPECT_EQ(loader.lastCall(QStringLiteral("getStartPriceQuota"))->text(QStringLiteral("sResult")), QStringLiteral("x"));
}

TEST_F(GateExchange, UncalledMethodsAreDeclaredAndShapedAsTheService) {
    auto gate = GetIarbolant_Gate(settings);
    QString e1 = kCrLf, v = QStringLiteral("1.0"), r = QStringLiteral("r"), e2;
    EXPECT_TRUE(gate->insert_func(1, 2, {}, 3, e1));
    EXPECT_EQ(e1, kCrLf);
    loader.answer(QStringLiteral("ConnectToTS"), {42, {{QStringLiteral("Version"), QStringLiteral("2.0")}}, {}});
    EXPECT_EQ(gate->ConnectToTS(QStringLiteral("трейдер"), QStringLiteral("p"), QStringLiteral("c"), v, r, e2), 42);
    EXPECT_EQ(v, QStringLiteral("2.0"));
    EXPECT_EQ(r, QStringLiteral("r"));
    EXPECT_TRUE(gate->rem_record(1, 2, 3, QStringLiteral("u")));
    EXPECT_TRUE(gate->upd_record(1, 2, 10.5f, 0.25f, kCyr, QStringLiteral("l"), QStringLiteral("d"), QStringLiteral("p"),
                                 QStringLiteral("u"), e2));
    EXPECT_EQ(loader.lastCall(QStringLiteral("upd_record"))->text(QStringLiteral("fStartPrice")), QStringLiteral("10.5"));
    EXPECT_TRUE(gate->insert_func_new(1, 2, {QStringLiteral("a")}, 3, {QStringLiteral("b")}, 1, e2));
    EXPECT_EQ(loader.calls().size(), 5);
}

TEST_F(GateExchange, CompressedAnswersAreInflated) {
    sim.switches().compress = true;
    loader.answer(QStringLiteral("del_record"), {true, {{QStringLiteral("ErrorMes"), kCyr}}, {}});
    auto gate = GetIarbolant_Gate(settings);
    QString err;
    EXPECT_TRUE(gate->del_record(1, 2, 3, QStringLiteral("u"), err));
    EXPECT_EQ(err, kCyr);
}

TEST_F(GateExchange, FaultTextReachesTheCallerWith500And200) {
    for (Failure f : {Failure::Fault, Failure::FaultHttp200}) {
        sim.switches().failure = f;
        sim.switches().faultString = QStringLiteral("Торговая сессия закрыта");
        expectError<SoapFault>(settings, [](const SoapFault& e) {
            EXPECT_EQ(e.faultString(), QStringLiteral("Торговая сессия закрыта"));
            EXPECT_EQ(e.faultCode(), QStringLiteral("SOAP-ENV:Server"));
        });
    }
    sim.switches().compress = true;
    sim.switches().failure = Failure::Fault;
    expectError<SoapFault>(settings, [](const SoapFault& e) { EXPECT_EQ(e.faultString(), QStringLiteral("Торговая сессия закрыта")); });
    sim.resetSwitches();
    loader.answer(QStringLiteral("del_record"), {{}, {}, QStringLiteral("Лот не найден")});
    expectError<SoapFault>(settings, [](const SoapFault& e) { EXPECT_EQ(e.message(), QStringLiteral("Лот не найден")); });
}

TEST_F(GateExchange, HttpErrorsReachTheCallerWithTheirStatus) {
    for (auto [f, status] : {std::pair{Failure::Http500, 500}, std::pair{Failure::Http502, 502}, std::pair{Failure::Http503, 503}}) {
        sim.switches().failure = f;
        expectError<HttpStatusError>(settings, [status = status](const HttpStatusError& e) { EXPECT_EQ(e.status(), status); });
    }
}

TEST_F(GateExchange, GarbageTruncationAndZlibBombAreRefused) {
    sim.switches().failure = Failure::Garbage;
    expectError<SoapParseError>(settings, [](const SoapParseError& e) {
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("The answer is neither a SOAP envelope nor a compressed one")))
            << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("13 37 20 74 68 69 73"))) << e.what();
    });
    sim.switches().failure = Failure::TruncatedZlib;
    expectError<InflateError>(settings, [](const InflateError& e) { EXPECT_TRUE(e.message().contains(QStringLiteral("end"))) << e.what(); });
    sim.switches().failure = Failure::OverCap;
    expectError<InflateError>(settings, [](const InflateError& e) { EXPECT_TRUE(e.message().contains(QStringLiteral("64 MiB"))) << e.what(); });
}

TEST_F(GateExchange, DelayBeyondTheTimeOutIsTransportError12002) {
    sim.switches().delayMs = 400;
    TransportSettings s = settings;
    s.timeoutMs = 100;
    QElapsedTimer clock;
    clock.start();
    expectError<TransportError>(s, [](const TransportError& e) {
        EXPECT_EQ(e.code(), wininet::Timeout);
        EXPECT_EQ(e.text(), QStringLiteral("The operation timed out"));
    });
    EXPECT_LT(clock.elapsed(), 380);
    s.timeoutMs = 3000; // a delay within the time-out is fine
    auto gate = GetIarbolant_Gate(s);
    QString err;
    EXPECT_TRUE(gate->del_record(1, 2, 3, QStringLiteral("u"), err));
}

TEST_F(GateExchange, ClosedConnectionAndRefusedConnectionAreTransportErrors) {
    sim.switches().failure = Failure::Close;
    expectError<TransportError>(settings, [](const TransportError& e) { EXPECT_EQ(e.code(), wininet::ConnectionAborted); });
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    TransportSettings s = settings;
    s.url = QUrl(QStringLiteral("http://127.0.0.1:%1/soap/Iarbolant_Gate").arg(probe.serverPort()));
    probe.close();
    expectError<TransportError>(s, [](const TransportError& e) {
        EXPECT_EQ(e.code(), wininet::CannotConnect);
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("A connection with the server could not be established")));
    });
}

TEST_F(GateExchange, WrongNamespaceOrActionIsRefusedByTheFake) {
    HttpTransport t(settings);
    RpcCall bad{QStringLiteral("del_record"), QStringLiteral("urn:wrong"), LoaderService::kNamespace + QStringLiteral("#del_record"),
                {{QStringLiteral("id_good"), SoapValue::integer(1), false}}};
    EXPECT_THROW(t.call(bad, SoapType::Boolean), SoapFault);
    RpcCall order{QStringLiteral("rem_record"), LoaderService::kNamespace, LoaderService::kNamespace + QStringLiteral("#rem_record"),
                  {{QStringLiteral("id_group"), SoapValue::integer(1), false}, {QStringLiteral("id_good"), SoapValue::integer(1), false},
                   {QStringLiteral("id_sel"), SoapValue::integer(1), false}, {QStringLiteral("idu"), SoapValue::string({}), false}}};
    EXPECT_THROW(t.call(order, SoapType::Boolean), SoapFault);
    RpcCall type{QStringLiteral("rem_record"), LoaderService::kNamespace, LoaderService::kNamespace + QStringLiteral("#rem_record"),
                 {{QStringLiteral("id_good"), SoapValue::string(QStringLiteral("1")), false}, {QStringLiteral("id_group"), SoapValue::integer(1), false},
                  {QStringLiteral("id_sel"), SoapValue::integer(1), false}, {QStringLiteral("idu"), SoapValue::string({}), false}}};
    EXPECT_THROW(t.call(type, SoapType::Boolean), SoapFault);
    RpcCall action = type;
    action.params[0].value = SoapValue::integer(1);
    action.action = QStringLiteral("urn:arbolant_GateIntf-Iarbolant_Gate#nothing");
    EXPECT_THROW(t.call(action, SoapType::Boolean), SoapFault);
    EXPECT_EQ(sim.rejections().size(), 4);
    EXPECT_TRUE(sim.rejections()[1].contains(QStringLiteral("expected 'id_good'"))) << qPrintable(sim.rejections()[1]);
    EXPECT_TRUE(sim.rejections()[2].contains(QStringLiteral("xsd:int"))) << qPrintable(sim.rejections()[2]);
    const_cast<QStringList&>(sim.rejections()).clear();
}

TEST_F(GateExchange, ExchangeLogHoldsRawRequestsAndAnswers) {
    QTemporaryDir dir;
    qputenv("EXCHANGE_SIM_LOG", dir.path().toUtf8());
    ExchangeSim logged;
    LoaderService l2(logged);
    ASSERT_TRUE(logged.start(0));
    qunsetenv("EXCHANGE_SIM_LOG");
    TransportSettings s = settings;
    s.url = QUrl(logged.baseUrl() + LoaderService::kPath);
    auto gate = GetIarbolant_Gate(s);
    QString err;
    gate->del_record(1, 2, 3, kCyr, err);
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile f(dir.filePath(files.first()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("POST /soap/Iarbolant_Gate HTTP/1.1\r\n"));
    EXPECT_TRUE(text.contains("SOAPAction: \"urn:arbolant_GateIntf-Iarbolant_Gate#del_record\"\r\n"));
    EXPECT_TRUE(text.contains("Content-Type: text/xml; charset=\"utf-8\"\r\n"));
    EXPECT_TRUE(text.contains("User-Agent: Borland SOAP 1.2\r\n"));
    EXPECT_TRUE(text.contains("<NS1:del_record>"));
    EXPECT_TRUE(text.contains("=== answer ===\nHTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(text.contains("<NS1:del_recordResponse>"));
}

// --- TLS -------------------------------------------------------------------

class GateTls : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(ExchangeSim::generateSelfSignedCertificate(dir.path()));
        ASSERT_TRUE(sim.useTls(dir.filePath(QStringLiteral("cert.pem")), dir.filePath(QStringLiteral("key.pem"))));
        ASSERT_TRUE(sim.start(0));
        settings.url = QUrl(sim.baseUrl() + LoaderService::kPath);
        settings.timeoutMs = 5000;
    }
    QTemporaryDir dir;
    ExchangeSim sim;
    LoaderService loader{sim};
    TransportSettings settings;
};

TEST_F(GateTls, SelfSignedCertificateIsRefused) {
    ASSERT_TRUE(settings.url.toString().startsWith(QStringLiteral("https://127.0.0.1:")));
    expectError<TransportError>(settings, [](const TransportError& e) {
        EXPECT_EQ(e.code(), wininet::InvalidCa) << e.what();
        EXPECT_TRUE(e.isSecurityFailure());
    });
    EXPECT_TRUE(loader.calls().isEmpty());
}

TEST_F(GateTls, TrustedCertificateIsAccepted) {
    QFile cf(dir.filePath(QStringLiteral("cert.pem")));
    ASSERT_TRUE(cf.open(QIODevice::ReadOnly));
    settings.caCertificates = QSslCertificate::fromData(cf.readAll(), QSsl::Pem);
    auto gate = GetIarbolant_Gate(settings);
    QString err;
    EXPECT_TRUE(gate->del_record(1, 2, 3, kCyr, err));
    EXPECT_EQ(loader.calls().size(), 1);
}

// --- proxy -----------------------------------------------------------------

namespace {
// A tiny HTTP proxy on loopback: asks for Basic proxy credentials with the
// given challenge, records what it saw, and forwards authorised requests to
// the target. A wrong login is answered 407, or 401 as tinyproxy does.
class LoopbackProxy : public QObject {
public:
    QByteArray expectedAuth;
    QByteArray challenge = "Basic realm=\"test\"";
    bool refuseWith401 = false;
    QList<QByteArray> requestLines;
    QList<QByteArray> authHeaders;
    int forwarded = 0;

    bool start() {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* c = server_.nextPendingConnection())
                connect(c, &QTcpSocket::readyRead, this, [this, c] { onData(c); });
        });
        return server_.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server_.serverPort(); }
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

private:
    void onData(QTcpSocket* c) {
        QByteArray& buf = buffers_[c];
        buf += c->readAll();
        for (;;) {
            const qsizetype end = buf.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buf.left(end);
            qsizetype length = 0;
            QByteArray auth;
            for (const QByteArray& line : head.split('\n')) {
                const QByteArray l = line.trimmed();
                if (l.toLower().startsWith("content-length:"))
                    length = l.mid(15).trimmed().toLongLong();
                if (l.toLower().startsWith("proxy-authorization:"))
                    auth = l.mid(20).trimmed();
            }
            if (buf.size() < end + 4 + length)
                return;
            QByteArray request = buf.left(end + 4 + length);
            buf.remove(0, end + 4 + length);
            const QByteArray requestLine = request.left(request.indexOf("\r\n"));
            requestLines << requestLine;
            authHeaders << auth;
            if (auth != expectedAuth) {
                if (refuseWith401 && !auth.isEmpty())
                    c->write("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: " + challenge +
                             "\r\nContent-Length: 0\r\n\r\n");
                else
                    c->write("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: " +
                             challenge + "\r\nContent-Length: 0\r\n\r\n");
                continue;
            }
            // absolute-form to origin-form, one upstream connection per request
            const QList<QByteArray> parts = requestLine.split(' ');
            const QUrl target(QString::fromLatin1(parts.value(1)));
            QByteArray rest = request.mid(request.indexOf("\r\n"));
            rest.replace("Proxy-Connection: keep-alive", "Connection: close");
            QByteArray upstreamRequest = parts.value(0) + ' ' + target.path().toLatin1() + ' ' + parts.value(2) + rest;
            auto* up = new QTcpSocket(this);
            QPointer<QTcpSocket> client(c);
            connect(up, &QTcpSocket::readyRead, this, [up, client] {
                if (client)
                    client->write(up->readAll());
            });
            connect(up, &QTcpSocket::disconnected, up, &QObject::deleteLater);
            up->connectToHost(QHostAddress::LocalHost, quint16(target.port()));
            up->write(upstreamRequest);
            ++forwarded;
        }
    }
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

// Sets a proxy variable for one scope.
class EnvVar {
public:
    EnvVar(const char* name, const QString& value) : name_(name) { qputenv(name, value.toUtf8()); }
    ~EnvVar() { qunsetenv(name_); }

private:
    const char* name_;
};

bool callDelRecord(const TransportSettings& s) {
    auto gate = GetIarbolant_Gate(s);
    QString err;
    return gate->del_record(5, 6, 7, QStringLiteral("u"), err);
}
} // namespace

TEST_F(GateExchange, ProxyHostPortAndCredentialsAreUsed) {
    LoopbackProxy proxy;
    proxy.expectedAuth = "Basic " + QByteArray("trader:pass 1").toBase64();
    ASSERT_TRUE(proxy.start());
    TransportSettings s = settings;
    s.setProxy(proxy.hostPort());
    EXPECT_EQ(s.proxyPort, proxy.port());
    s.proxyUser = QStringLiteral("trader");
    s.proxyPassword = QStringLiteral("pass 1");
    loader.answer(QStringLiteral("del_record"), {true, {{QStringLiteral("ErrorMes"), kCyr}}, {}});
    auto gate = GetIarbolant_Gate(s);
    QString err;
    EXPECT_TRUE(gate->del_record(5, 6, 7, QStringLiteral("u"), err));
    EXPECT_EQ(err, kCyr);
    ASSERT_FALSE(proxy.requestLines.isEmpty());
    EXPECT_EQ(proxy.requestLines.last(),
              QStringLiteral("POST %1 HTTP/1.1").arg(settings.url.toString()).toLatin1());
    EXPECT_EQ(proxy.forwarded, 1);
    EXPECT_EQ(loader.calls().size(), 1);
    // the next call of the same transport answers the known proxy at once
    const qsizetype asked = proxy.requestLines.size();
    EXPECT_TRUE(gate->del_record(5, 6, 7, QStringLiteral("u"), err));
    EXPECT_EQ(proxy.requestLines.size(), asked + 1);

    // wrong credentials: the proxy's refusal names the proxy, keeps 407 and
    // never shows the password
    for (bool with401 : {false, true}) {
        SCOPED_TRACE(with401 ? "refused with 401" : "refused with 407");
        proxy.refuseWith401 = with401;
        s.proxyPassword = QStringLiteral("wrong-secret");
        expectError<HttpStatusError>(s, [&](const HttpStatusError& e) {
            EXPECT_EQ(e.status(), 407) << e.what();
            EXPECT_EQ(e.proxy(), proxy.hostPort());
            EXPECT_TRUE(e.message().contains(QStringLiteral("Proxy:") + proxy.hostPort()))
                << e.what();
            EXPECT_FALSE(e.message().contains(QStringLiteral("wrong-secret"))) << e.what();
        });
    }
}

TEST_F(GateExchange, ProxyCredentialsOutsideLatin1FollowTheChallengesCharset) {
    const QString user = QStringLiteral("трейдер");
    const QString password = QStringLiteral("пароль №1");
    struct Case {
        const char* label;
        QByteArray challenge;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"charset UTF-8", "Basic realm=\"office\", charset=\"UTF-8\"",
         (user + u':' + password).toUtf8()},
        {"charset utf-8 unquoted", "Basic charset=utf-8, realm=\"office\"",
         (user + u':' + password).toUtf8()},
        {"no charset: windows-1251", "Basic realm=\"office\"",
         arb::text::toCp1251(user + u':' + password)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LoopbackProxy proxy;
        proxy.challenge = c.challenge;
        proxy.expectedAuth = "Basic " + c.bytes.toBase64();
        ASSERT_TRUE(proxy.start());
        TransportSettings s = settings;
        s.setProxy(proxy.hostPort());
        s.proxyUser = user;
        s.proxyPassword = password;
        EXPECT_TRUE(callDelRecord(s));
        EXPECT_EQ(proxy.forwarded, 1);
        EXPECT_FALSE(
            proxy.authHeaders.contains("Basic " + QByteArray("???????:?????? ?1").toBase64()));
    }
}

TEST_F(GateExchange, EmptyProxySettingTakesTheSystemProxy) {
    LoopbackProxy proxy;
    proxy.expectedAuth = "Basic " + QByteArray("office:secret").toBase64();
    ASSERT_TRUE(proxy.start());
    TransportSettings s = settings;
    s.setProxy(QString());
    ASSERT_TRUE(s.proxyHost.isEmpty());
    {
        // credentials from the variable itself
        EnvVar var("http_proxy", QStringLiteral("http://office:secret@%1").arg(proxy.hostPort()));
        EXPECT_TRUE(callDelRecord(s));
        EXPECT_EQ(proxy.forwarded, 1);
        // credentials of the settings win over the variable's
        proxy.expectedAuth = "Basic " + QByteArray("trader:pass").toBase64();
        s.proxyUser = QStringLiteral("trader");
        s.proxyPassword = QStringLiteral("pass");
        EXPECT_TRUE(callDelRecord(s));
        EXPECT_EQ(proxy.forwarded, 2);
        // the system's exceptions hold
        EnvVar no("no_proxy", QStringLiteral("127.0.0.1"));
        EXPECT_TRUE(callDelRecord(s));
        EXPECT_EQ(proxy.forwarded, 2);
    }
    // no variable: straight to the service
    EXPECT_TRUE(callDelRecord(s));
    EXPECT_EQ(proxy.forwarded, 2);
    EXPECT_EQ(loader.calls().size(), 4);
}

TEST_F(GateExchange, ProxyThatIsDownIsNamedWithTheConnectCode) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString down = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    TransportSettings s = settings;
    s.setProxy(down);
    s.proxyUser = QStringLiteral("trader");
    s.proxyPassword = QStringLiteral("top-secret");
    expectError<TransportError>(s, [&](const TransportError& e) {
        EXPECT_EQ(e.code(), wininet::CannotConnect) << e.what();
        EXPECT_EQ(e.proxy(), down);
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("A connection with the server could not be established - Proxy:") +
            down))
            << e.what();
        EXPECT_FALSE(e.message().contains(QStringLiteral("top-secret")));
    });
    EXPECT_TRUE(loader.calls().isEmpty());
}

// The same against a real proxy, tinyproxy, found through the proxy variable.
TEST_F(GateExchange, RealProxyThroughTheSystemSetting) {
    if (!arb::sim::TinyProxy::available())
        GTEST_SKIP() << "tinyproxy is not installed (scripts/setup.sh installs it)";
    arb::sim::TinyProxy proxy;
    ASSERT_TRUE(proxy.start(QStringLiteral("trader"), QStringLiteral("pass1")));
    EnvVar var("http_proxy", QStringLiteral("http://%1").arg(proxy.hostPort()));
    TransportSettings s = settings;
    s.proxyUser = QStringLiteral("trader");
    s.proxyPassword = QStringLiteral("pass1");
    EXPECT_TRUE(callDelRecord(s));
    EXPECT_TRUE(sim.lastRequest().header("Via").contains("tinyproxy"))
        << sim.lastRequest().header("Via").constData();
    EXPECT_EQ(loader.calls().size(), 1);

    // a wrong password: tinyproxy answers 401; the error is the proxy's
    s.proxyPassword = QStringLiteral("wrong-secret");
    expectError<HttpStatusError>(s, [&](const HttpStatusError& e) {
        EXPECT_EQ(e.status(), 407) << e.what();
        EXPECT_EQ(e.proxy(), proxy.hostPort());
        EXPECT_FALSE(e.message().contains(QStringLiteral("wrong-secret")));
    });
    // no password at all: its 407
    s.proxyUser.clear();
    s.proxyPassword.clear();
    expectError<HttpStatusError>(s, [&](const HttpStatusError& e) {
        EXPECT_EQ(e.status(), 407) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("Proxy:") + proxy.hostPort())) << e.what();
    });
    // the proxy down
    const QString name = proxy.hostPort();
    proxy.stop();
    expectError<TransportError>(s, [&](const TransportError& e) {
        EXPECT_EQ(e.code(), wininet::CannotConnect) << e.what();
        EXPECT_EQ(e.proxy(), name);
    });
    EXPECT_EQ(loader.calls().size(), 1);
}

// HTTPS through a proxy goes through its tunnel (CONNECT), with the
// credentials presented to the proxy only.
TEST_F(GateTls, TunnelThroughARealProxyWithCredentials) {
    if (!arb::sim::TinyProxy::available())
        GTEST_SKIP() << "tinyproxy is not installed (scripts/setup.sh installs it)";
    arb::sim::TinyProxy proxy;
    ASSERT_TRUE(proxy.start(QStringLiteral("trader"), QStringLiteral("pass1")));
    QFile cf(dir.filePath(QStringLiteral("cert.pem")));
    ASSERT_TRUE(cf.open(QIODevice::ReadOnly));
    settings.caCertificates = QSslCertificate::fromData(cf.readAll(), QSsl::Pem);
    settings.setProxy(proxy.hostPort());
    settings.proxyUser = QStringLiteral("trader");
    settings.proxyPassword = QStringLiteral("pass1");
    EXPECT_TRUE(callDelRecord(settings));
    EXPECT_EQ(loader.calls().size(), 1);
    EXPECT_TRUE(proxy.log().contains(QStringLiteral("CONNECT"))) << qPrintable(proxy.log());
    EXPECT_FALSE(sim.lastRequest().hasHeader("Proxy-Authorization"));

    settings.proxyPassword = QStringLiteral("wrong-secret");
    expectError<SoapError>(settings, [&](const SoapError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Proxy:") + proxy.hostPort())) << e.what();
        EXPECT_FALSE(e.message().contains(QStringLiteral("wrong-secret")));
    });
    EXPECT_EQ(loader.calls().size(), 1);
}
