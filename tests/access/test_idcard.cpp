// The ID-card service client against the fake ID-card service on loopback:
// the code table, the answers of the service, the request on the wire, the
// signature the fake makes with a key of the test PKI.
#include "access/idcard.h"
#include "peers/idcard/idcard_service.h"
#include "platform/soap/soap_error.h"
#include "platform/text/text.h"
#include "test_pki.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <functional>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/x509.h>
#include <set>

using namespace arb::access;
using arb::sim::IdCardService;

namespace {

// Runs the client against a fake card service that lives inside the simulated exchange. sim is
// declared before service because service holds on to it: members are built top down and destroyed
// bottom up. A failed start in SetUp is fatal, so the test body is then skipped.
class IdCard : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.start(0)); }

    // The signature, or the text of the error raised.
    QString sign(const QString& data, IdCardTimeouts timeouts = {}) {
        // Only EIdCardError becomes a string with the "error: " prefix, which lets a table compare
        // signatures and errors alike. Tests that expect another exception type call
        // SignStringByIdCard themselves.
        QString sig;
        try {
            SignStringByIdCard(data, sig, service.url(), timeouts);
        } catch (const EIdCardError& e) {
            return QStringLiteral("error: ") + e.message();
        }
        return sig;
    }

    arb::sim::ExchangeSim sim;
    IdCardService service{sim};
};

} // namespace

TEST(IdCardCodes, TableRowsRangeEndsAndFallback) {
    const auto& rows = IdCardCodeTable();
    // Rows are ranges with both ends included, so there are more codes than rows: 82 rows cover 96
    // codes. A row from 212 to 213, for example, counts as two codes. Adding or widening a row
    // means updating both numbers.
    EXPECT_EQ(rows.size(), 82u);
    std::set<int> codes;
    for (const IdCardCodeRow& r : rows) {
        // Fatal on purpose: with first above last the loop below would run zero times and the bad
        // row would only show up in the total.
        ASSERT_LE(r.first, r.last);
        for (int c = r.first; c <= r.last; ++c)
            EXPECT_TRUE(codes.insert(c).second) << "code " << c << " twice";
    }
    EXPECT_EQ(codes.size(), 96u);
    // The success code must have no error text, or a good answer could be reported as a failure.
    EXPECT_EQ(codes.count(kIdCardSuccess), 0u);
    struct Case {
        int code;
        const char* text;
    };
    // The cases take both ends of spans that share a text, such as 919 and 926, and their
    // neighbours 918 and 927 with texts of their own. The fallback rows sit just outside known
    // codes: 200 and 220 around 201 to 219, 800 and 810 around 801 to 809, 25537 below 25538.
    const Case cases[] = {
        {-1, "Неверный PIN 2"},
        {1, "Нет карты"},
        {100, "Не удалось инициализировать TLS-соединение"},
        {201, "Ошибка получения структуры EVP_MD"},
        {205,
         "Ошибка установки ctx контекста проверки для использования дайджеста с именем «mdname» и "
         "открытым ключом «pkey»"},
        {212, "Не удалось установить значение по умолчанию для соответствующих значений, "
              "используемых при "
              "проверке цепочки СОК"},
        {213, "Не удалось установить значение по умолчанию для соответствующих значений, "
              "используемых при "
              "проверке цепочки СОК"},
        {219, "Не удалось извлечь ЭЦП, связанную с si, в указателе на структуру ASN1_OCTET_STRING"},
        {801, "Не получена команда на инициализацию"},
        {804, "Отменен ввод пароля"},
        {809, "Ошибка получения OID алгоритма хэширования"},
        {900, "Не совпали данные ЭЦП и Scope_ПС"},
        {903, "ЭЦП вычислена позже, чем 300\u00a0с"}, // a no-break space, as the service writes it
        {908, "Не удалось прочитать данные с идентификационной карты (КТА)"},
        {909, "Не удалось прочитать данные с идентификационной карты (КТА)"},
        {918, "Отменено подтверждение списка запрашиваемых разрешений"},
        {919, "Не удалось загрузить CRL"},
        {926, "Не удалось загрузить CRL"},
        {927, "Отменено подтверждение отсутствия роли в СОК"},
        {928, "Не удалось загрузить открытый ключ"},
        {929, "Не удалось загрузить открытый ключ"},
        {930, "Не удалось создать"},
        {940, "Не удалось найти роль в СОК"},
        {943, "Не удалось найти роль в СОК"},
        {946, "Не удалось расшифровать данные через криптопровайдер"},
        {947, "Не удалось расшифровать данные через криптопровайдер"},
        {954, "Универсальный считыватель КТА СУ-1"},
        {963, "Не удалось хэшировать байт данных в контекст ЭЦП"},
        {25538, "Неверный PIN 1"},
        // the fallback
        {0, "Неизвестная ошибка, код 0"},
        {2, "Неизвестная ошибка, код 2"},
        {200, "Неизвестная ошибка, код 200"},
        {220, "Неизвестная ошибка, код 220"},
        {800, "Неизвестная ошибка, код 800"},
        {810, "Неизвестная ошибка, код 810"},
        {964, "Неизвестная ошибка, код 964"},
        {-99, "Неизвестная ошибка, код -99"},
        {-2, "Неизвестная ошибка, код -2"},
        {25537, "Неизвестная ошибка, код 25537"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IdCardErrorText(c.code), QString::fromUtf8(c.text)) << c.code;
}

TEST_F(IdCard, AnswersOfTheService) {
    struct Case {
        const char* label;
        IdCardService::Answer answer;
        const char* errorText;
        const char* expected;
    };
    // The second string is used by the ErrorAsText rows, which send the code as text instead of a
    // number. An answer with HTTP status 400 is still read for its code, so 804 gives its card
    // text; a missing "error" member counts as code -99; and "36864" as text is success, with
    // "c2ln" (Base64 of "sig") as the signature.
    const Case cases[] = {
        {"success without sig", IdCardService::Answer::SuccessWithoutSig, "",
         "error: Не удалось получить выработанную подпись"},
        {"400 with 804", IdCardService::Answer::PinCancelled400, "", "error: Отменен ввод пароля"},
        {"no error member", IdCardService::Answer::NoErrorMember, "",
         "error: Неизвестная ошибка, код -99"},
        {"919 as text", IdCardService::Answer::ErrorAsText, "919",
         "error: Не удалось загрузить CRL"},
        {"926 as text", IdCardService::Answer::ErrorAsText, "926",
         "error: Не удалось загрузить CRL"},
        {"927 as text", IdCardService::Answer::ErrorAsText, "927",
         "error: Отменено подтверждение отсутствия роли в СОК"},
        {"36864 as text", IdCardService::Answer::ErrorAsText, "36864", "c2ln"},
        {"not JSON", IdCardService::Answer::NotJson, "",
         "error: Не удалось получить выработанную подпись"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        service.setAnswer(c.answer, QString::fromUtf8(c.errorText));
        EXPECT_EQ(sign(QStringLiteral("dGVzdA==")), QString::fromUtf8(c.expected));
    }
    // One request for each row, so no answer made the client try again. The count is taken here
    // because the next call adds another.
    EXPECT_EQ(service.requests().size(), qsizetype(std::size(cases)));

    // an "error" that is not an integer fails with the conversion's text
    service.setAnswer(IdCardService::Answer::ErrorAsText, QStringLiteral("abc"));
    QString sig;
    try {
        SignStringByIdCard(QStringLiteral("dGVzdA=="), sig, service.url());
        ADD_FAILURE() << "no error";
    } catch (const arb::text::ConvertError& e) {
        // The expected wording is taken from textToInt itself, so this test checks that the
        // conversion error passes through unchanged without fixing its text.
        QString expected;
        try {
            (void)arb::text::textToInt(QStringLiteral("abc"));
        } catch (const arb::text::ConvertError& conv) {
            expected = QString::fromUtf8(conv.what());
        }
        EXPECT_EQ(QString::fromUtf8(e.what()), expected);
    }
}

TEST_F(IdCard, SignatureIsTheSigMemberAndVerifiesOverTheData) {
    const QByteArray data = QByteArrayLiteral("временный ключ 0123456789");
    const QString sig = sign(QString::fromLatin1(data.toBase64()));
    // sign returns errors as ordinary strings, and fromBase64 skips invalid characters by default,
    // so an error text has to be ruled out before decoding or it would turn into meaningless
    // bytes.
    ASSERT_FALSE(sig.startsWith(QStringLiteral("error: "))) << qPrintable(sig);
    // a detached CMS signature over the decoded data by the test PKI's key
    const QByteArray der = QByteArray::fromBase64(sig.toLatin1());
    // d2i_CMS_ContentInfo moves the pointer past the bytes it has read, hence a separate variable
    // instead of der's own pointer.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, long(der.size()));
    ASSERT_NE(cms, nullptr);
    // The memory BIO reads data in place without copying, so data must outlive it.
    BIO* content = BIO_new_mem_buf(data.constData(), int(data.size()));
    // No certificate store is passed, so the check of the signer's chain is switched off and only
    // the signature over data is verified. With no certificates passed either, the signer's one
    // must be inside the CMS. Who signed is settled by the comparison below.
    EXPECT_EQ(
        CMS_verify(cms, nullptr, nullptr, content, nullptr, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY),
        1);
    // The returned stack belongs to the caller but the certificates in it belong to cms. That is
    // why sk_X509_free releases only the stack, and why cms is freed last.
    STACK_OF(X509)* signers = CMS_get0_signers(cms);
    ASSERT_NE(signers, nullptr);
    EXPECT_EQ(X509_cmp(sk_X509_value(signers, 0), service.SigningKey()->Cert()), 0);
    sk_X509_free(signers);
    BIO_free(content);
    CMS_ContentInfo_free(cms);

    // a signer of the test's own
    service.setSigner([](const QByteArray& d) { return "signed:" + d; });
    // "YWJj" is Base64 of "abc": the signer gets the decoded bytes, and its result travels back as
    // Base64 again.
    EXPECT_EQ(sign(QStringLiteral("YWJj")),
              QString::fromLatin1(QByteArray("signed:abc").toBase64()));
}

TEST_F(IdCard, RequestOnTheWire) {
    // The value contains '+', '/' and '=', so the exact body comparison below also shows that
    // Base64 characters are sent unescaped.
    const QString data = QStringLiteral("MIIBkzCCATmgAwIBAgIUa+/=");
    service.setAnswer(IdCardService::Answer::SuccessWithoutSig);
    TIdCardPostRequestManager manager(service.url());
    QString answer;
    // The part before the colon becomes the member name and the rest its value. The manager hands
    // back the raw answer; it does not judge the error code as SignStringByIdCard does.
    manager.SendRequestAndReceiveResponse(QStringLiteral("data:") + data, answer);
    EXPECT_EQ(answer, QStringLiteral("{\"error\":36864}"));
    ASSERT_EQ(service.requests().size(), 1);
    const auto& r = service.requests().front();
    EXPECT_EQ(r.body, "{\"data\":\"" + data.toLatin1() + "\"}");
    // fsJSON keeps the body last sent, and is overwritten by each of the requests below.
    EXPECT_EQ(manager.fsJSON, QString::fromLatin1(r.body));
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.contentType, "application/json; charset=utf-8");
    EXPECT_FALSE(sim.lastRequest().hasHeader("SOAPAction"));

    // split at the first colon; the value travels as UTF-8
    manager.SendRequestAndReceiveResponse(QStringLiteral("data:a:b «в»"), answer);
    EXPECT_EQ(service.requests().last().body, QByteArray("{\"data\":\"a:b «в»\"}"));
    // no colon: an empty object, as the service's client always wrote it
    manager.SendRequestAndReceiveResponse(QStringLiteral("data"), answer);
    EXPECT_EQ(service.requests().last().body, QByteArray("{}"));
    EXPECT_EQ(manager.fsJSON, QStringLiteral("{}"));
}

// Three failures that must leave SignStringByIdCard as exceptions of the transport layer: a bad
// HTTP status, a refused connection and a time-out. Only the first and the last reach the fake,
// which is why it has seen two requests at the end.
TEST_F(IdCard, TransportFailuresReachTheCaller) {
    QString sig;
    // another status than 400
    service.setAnswer(IdCardService::Answer::Http500);
    try {
        SignStringByIdCard(QStringLiteral("YQ=="), sig, service.url());
        ADD_FAILURE() << "no error";
    } catch (const arb::soap::HttpStatusError& e) {
        EXPECT_EQ(e.status(), 500);
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Internal Server Error (500)")))
            << e.what();
    }
    // the service is not running; a system proxy is not used for it
    QTcpServer probe;
    // Port 0 makes the system pick a free port. The number is read while the probe still listens;
    // after close() nobody answers at that address, so connecting is refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString closed =
        QStringLiteral("http://127.0.0.1:%1/sign_kta_cms").arg(probe.serverPort());
    probe.close();
    // A proxy address that must be ignored: had it been used, the error would name it and
    // e.proxy() would not be empty. The variable holds for the whole process, so it is removed
    // again below for the tests that follow.
    qputenv("http_proxy", "http://127.0.0.1:1");
    try {
        SignStringByIdCard(QStringLiteral("YQ=="), sig, closed);
        ADD_FAILURE() << "no error";
    } catch (const arb::soap::TransportError& e) {
        EXPECT_EQ(e.code(), arb::soap::wininet::CannotConnect) << e.what();
        EXPECT_TRUE(e.proxy().isEmpty()) << e.what();
    }
    qunsetenv("http_proxy");
    // a silent service ends at the answer time-out, as WinINet's 12002
    service.setAnswer(IdCardService::Answer::Silence);
    QElapsedTimer clock;
    clock.start();
    try {
        // The pair is the connect and the answer time-out in milliseconds; only the answer limit
        // is cut, to 300, so the silent service is what ends the call.
        SignStringByIdCard(QStringLiteral("YQ=="), sig, service.url(), {10000, 300});
        ADD_FAILURE() << "no error";
    } catch (const arb::soap::TransportError& e) {
        EXPECT_EQ(e.code(), arb::soap::wininet::Timeout) << e.what();
        EXPECT_EQ(e.text(), QStringLiteral("The operation timed out"));
    }
    // Shows that the call really waited. The bound lies 50 ms under the limit of 300 to allow for
    // timer inaccuracy.
    EXPECT_GE(clock.elapsed(), 250);
    // nothing is retried
    EXPECT_EQ(service.requests().size(), 2);
}

TEST(IdCardDefaults, AddressAndTimeOuts) {
    EXPECT_EQ(kDefaultIdCardReaderUrl, QStringLiteral("http://localhost:8084/sign_kta_cms"));
    // A default-constructed value waits 10 seconds for the connection and 5 minutes for the
    // answer.
    const IdCardTimeouts t;
    EXPECT_EQ(t.connectMs, 10000);
    EXPECT_EQ(t.answerMs, 300000);
}
