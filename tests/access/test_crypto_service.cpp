#include "access/crypto_service_answer.h"
#include "access/crypto_service_client.h"
#include "access/crypto_service_protocol.h"
#include "peers/crypto/crypto_service_sim.h"
#include "platform/crypto/oids.h"
#include "platform/text/text.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace arb::access;
using arb::crypto::TArrayCertificateInfo;
using arb::crypto::TCertificateInfo;
using arb::crypto::TVerifyInfo;
using arb::peers::CryptoServiceSim;
using arb::peers::SimCertificate;

namespace {

const QString kHost = QStringLiteral("127.0.0.1");

QString L(const char* s) {
    return QString::fromLatin1(s);
}

QString fullExtensions() {
    return "<Ext oid=\"2.5.29.14\">AA11</Ext>"
           "<Ext OID=\"2.5.29.35\">BB22</Ext>"
           "<Ext Oid=\"2.5.29.15\">Digital Signature</Ext>"
           "<Ext Oid=\"2.5.29.19\">End Entity</Ext>"
           "<Ext Oid=\"2.5.29.37\">1.3.6.1.5.5.7.3.4</Ext>"
           "<Ext Oid=\"" +
           L(arb::crypto::oid::NationalPassportSerial) +
           "\">МР1234567</Ext>"
           "<Ext Oid=\"" +
           L(arb::crypto::oid::VendorTaxNumber) +
           "\">190000001</Ext>"
           "<ExtKeyUsage><PrivatePerson Description=\"Физическое лицо\"/></ExtKeyUsage>"
           "<Quorb-TradePermissions><Quorb-VisitorPermission/></Quorb-TradePermissions>"
           "<Procuration><ProcurationType>Доверенность</ProcurationType><ProcurationNumber>15</"
           "ProcurationNumber>"
           "<ProcurationIssueDate>2024-02-03</ProcurationIssueDate>"
           "<PrivilegesStartTime>2024-02-04T08:00:00Z</PrivilegesStartTime>"
           "<PrivilegesEndTime>2026-02-03</PrivilegesEndTime></Procuration>";
}

QString certificate(const QString& cn, const QString& org,
                    const QString& extensions = fullExtensions()) {
    return CryptoServiceSim::certificateElement(
        {{"2.5.4.3", cn}, {"2.5.4.10", org}, {"2.5.4.4", "Иванов"}}, {{"2.5.4.3", "Тестовый УЦ"}},
        extensions, "2025-01-10T00:00:00Z", "2026-01-10T00:00:00Z", "04ABCD");
}

struct Service {
    CryptoServiceSim sim;
    std::shared_ptr<arb::testpki::Issued> key;
    Service() {
        arb::testpki::CertRequest request;
        request.subject = {{"2.5.4.3", "Иванов Иван"}};
        key = sim.pki().Issue(request);
        sim.setCertificates({{"AA11", "секрет", certificate("Иванов Иван", "ООО Фирма"), key}});
    }
    int port() const { return sim.port(); }
};

bool list(Service& s, TArrayCertificateInfo& certificates, QString& error,
          int receiveTimeout = 10) {
    return GetCertificateListCS(certificates, error, kHost, s.port(), 10, receiveTimeout);
}

} // namespace

TEST(CryptoServiceTime, SigningTimeTexts) {
    const struct {
        QDateTime value;
        const char* text;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 5), QTime(9, 7, 0)), "2024-3-5T9:7:0Z"},
        {QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58)), "2000-1-1T0:0:0Z"},
        {QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0)), "2000-1-1T0:0:0Z"},
        {QDateTime(QDate(2127, 12, 31), QTime(23, 59, 58)), "2127-12-31T23:59:58Z"},
        {QDateTime(QDate(2128, 1, 1), QTime(0, 0, 0)), "2127-12-31T23:59:59Z"},
        {QDateTime(QDate(2130, 1, 1), QTime(12, 30, 15)), "2127-12-31T23:59:59Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TTimeManager::FormattedTimeForCS(c.value), L(c.text)) << c.text;
    EXPECT_EQ(TTimeManager::ConvertWithoutColon(QDateTime(QDate(1990, 2, 3), QTime(4, 5, 6))),
              "1990-2-3T4_5_6Z");
}

TEST(CryptoServiceTime, AnswerTimeTexts) {
    const QDateTime expected(QDate(2024, 3, 5), QTime(9, 7, 1), Qt::UTC);
    EXPECT_EQ(TTimeManager::ConvertDateTimeStringToTDateTime("2024-03-05T09:07:01Z", "yyyy-mm-dd"),
              expected);
    EXPECT_EQ(TTimeManager::ConvertDateTimeStringToTDateTime("2024-3-5 9:7:1", "yyyy-mm-dd"),
              expected);
    EXPECT_EQ(TTimeManager::ConvertDateTimeStringToTDateTime("05-03-2024", "dd-mm-yyyy"),
              QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC));
    EXPECT_FALSE(TTimeManager::ConvertDateTimeStringToTDateTime("", "yyyy-mm-dd").isValid());
    for (const char* bad :
         {"вчера", "2024-13-01", "2024-02-30", "05-03-2024", "2024-03-05T25:00:00Z", "2024-03"})
        EXPECT_THROW(TTimeManager::ConvertDateTimeStringToTDateTime(L(bad), "yyyy-mm-dd"),
                     arb::text::ConvertError)
            << bad;
}

TEST(CryptoServiceRequests, PackageLayoutAndTexts) {
    TRequestsCreatorForCS creator;
    // "ü" is not in the code page; "€" is.
    creator.CreateBufForSignString("AA11", "pässü€", QDateTime(QDate(2024, 3, 5), QTime(9, 7, 0)),
                                   "QUJD");
    const QByteArray package = creator.BufferForPackage();
    const QByteArray body = creator.XmlBuffer();
    ASSERT_EQ(creator.SizeBufferForPackage(), body.size() + 5);
    EXPECT_EQ(package.at(0), 'b');
    const auto n = quint32(quint8(package[1])) | quint32(quint8(package[2])) << 8 |
                   quint32(quint8(package[3])) << 16 | quint32(quint8(package[4])) << 24;
    EXPECT_EQ(n, quint32(body.size()));
    EXPECT_EQ(package.mid(5), body);
    EXPECT_TRUE(body.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    EXPECT_TRUE(body.contains(
        "<OperationRequest Type=\"sign\"><CertificateId>AA11</CertificateId>"
        "<Password>p?ss?€</Password><SigningTime>2024-3-5T9:7:0Z</SigningTime>"
        "<Content>QUJD</Content><ReturnCertType>xml</ReturnCertType></OperationRequest>"))
        << body.toStdString();

    creator.CreateBufForVerifySignature("QUJD", QByteArray("\xC0\xE1", 2));
    EXPECT_EQ(creator.BufferForPackage().at(0), 'c');
    EXPECT_TRUE(creator.XmlBuffer().contains("<Signature>Аб</Signature>"));
    creator.CreateBufForCreateIapString("QUJD");
    EXPECT_TRUE(creator.XmlBuffer().contains("<SOAP Encoding=\"Base64\">QUJD</SOAP>"));
    creator.CreateBufForAllCertificateList();
    EXPECT_TRUE(creator.XmlBuffer().contains("<KeyUsageMask>0xFF</KeyUsageMask>"));
    creator.CreateBufForCryptCertificateList();
    EXPECT_TRUE(creator.XmlBuffer().contains("<KeyUsageMask>0x08</KeyUsageMask>"));
}

TEST(CryptoServiceClient, ListsTheSigningCertificates) {
    Service s;
    TArrayCertificateInfo certificates;
    QString error;
    ASSERT_TRUE(list(s, certificates, error)) << error.toStdString();
    ASSERT_EQ(certificates.size(), 1);
    const TCertificateInfo& c = *certificates.front();
    EXPECT_EQ(c.IDCertificate, "AA11");
    EXPECT_EQ(c.Keyldentifier, "AA11");
    EXPECT_EQ(c.IssuerKeyldentifier, "BB22");
    EXPECT_EQ(c.KeyUsage, "Digital Signature");
    EXPECT_EQ(c.SubjectType, "End Entity");
    EXPECT_EQ(c.ExtendedKeyUsage, "1.3.6.1.5.5.7.3.4");
    EXPECT_EQ(c.PassportSerial, "МР1234567");
    EXPECT_EQ(c.UNP, "190000001");
    EXPECT_EQ(c.IncorporationForm, "Физическое лицо");
    EXPECT_TRUE(c.IsCanBeVisitor);
    EXPECT_EQ(c.SubjectCredentialDocum, "Доверенность");
    EXPECT_EQ(c.SubjectCredentialNum, "15");
    EXPECT_EQ(c.SubjectCredentialDate, QDateTime(QDate(2024, 2, 3), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(c.SubjectCredentialDateBegin, QDateTime(QDate(2024, 2, 4), QTime(8, 0), Qt::UTC));
    EXPECT_EQ(c.SubjectCredentialDateEnd, QDateTime(QDate(2026, 2, 3), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(c.PublicKey, "04ABCD");
    EXPECT_EQ(c.SubjectSurName, "Иванов");
    EXPECT_EQ(c.CertSubjectName(),
              "Иванов Иван (ООО Фирма) на период с 10.01.2025 по 10.01.2026 Тестовый УЦ");

    const auto requests = s.sim.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].type, 'a');
    EXPECT_EQ(requests[0].operation, "privateKeysEnumeration");
    EXPECT_EQ(requests[0].fields.value("KeyUsageMask"), "0x80");
    EXPECT_EQ(requests[0].fields.value("Restrictions"), "valid");
    EXPECT_EQ(requests[0].fields.value("ReturnCertType"), "xml");
}

TEST(CryptoServiceClient, ValidAmountBoundsTheList) {
    Service s;
    const QString one = certificate("Первый", "");
    const QString two = certificate("Второй", "Фирма");
    const struct {
        QList<QString> elements;
        int amount;
        int expected;
    } cases[] = {
        {{}, 0, 0}, {{one}, 1, 1}, {{one, two}, 2, 2}, {{one, two}, 1, 1}, {{one, two}, 5, 2}};
    for (const auto& c : cases) {
        QList<SimCertificate> certificates;
        for (const QString& e : c.elements)
            certificates.append({"X", "", e, s.key});
        s.sim.setCertificates(certificates, c.amount);
        TArrayCertificateInfo got;
        QString error;
        ASSERT_TRUE(list(s, got, error)) << error.toStdString();
        ASSERT_EQ(got.size(), c.expected);
        if (c.expected > 0) {
            EXPECT_EQ(got.front()->SubjectCommonName, "Первый");
        }
    }
    // No organisation: no parentheses.
    s.sim.setCertificates({{"X", "", one, s.key}});
    TArrayCertificateInfo got;
    QString error;
    ASSERT_TRUE(list(s, got, error));
    EXPECT_EQ(got.front()->CertSubjectName(),
              "Первый на период с 10.01.2025 по 10.01.2026 Тестовый УЦ");
}

TEST(CryptoServiceAnswers, CertificateFieldRules) {
    using namespace arb::crypto;
    const QString contactDates = "<contact-Procuration><A Oid=\"" + L(oid::ProfileCredentialDate) +
                                 "\">07-08-2023</A><A Oid=\"" + L(oid::ProfileCredentialDocument) +
                                 "\">Приказ</A></contact-Procuration>";
    const struct {
        const char* what;
        QString extensions;
        std::function<void(const TCertificateInfo&)> check;
    } cases[] = {
        {"LegalStatus is read before ExtKeyUsage",
         "<LegalStatus><SmallUndertaker Description=\"ИП\"/></LegalStatus>"
         "<ExtKeyUsage><PrivatePerson Description=\"ФЛ\"/></ExtKeyUsage>",
         [](const TCertificateInfo& c) {
             EXPECT_EQ(c.IncorporationForm, "ИП");
             EXPECT_FALSE(c.IsCanBeVisitor);
         }},
        {"the subject type OID wins",
         "<E Oid=\"1.2.643.6.3.1.2.1\">ЮЛ</E><LegalStatus><ArtificalPerson "
         "Description=\"x\"/></LegalStatus>",
         [](const TCertificateInfo& c) { EXPECT_EQ(c.IncorporationForm, "ЮЛ"); }},
        {"permissions without the visitor child",
         "<Quorb-TradePermissions><Other/></Quorb-TradePermissions>",
         [](const TCertificateInfo& c) { EXPECT_FALSE(c.IsCanBeVisitor); }},
        {"the profile's and A's dates in day-first form", contactDates,
         [](const TCertificateInfo& c) {
             EXPECT_EQ(c.SubjectCredentialDate.date(), QDate(2023, 8, 7));
             EXPECT_EQ(c.SubjectCredentialDocum, "Приказ");
             EXPECT_FALSE(c.SubjectCredentialDateEnd.isValid());
         }},
        {"tax number order",
         "<E Oid=\"" + L(oid::NationalTaxNumber) + "\">4</E><E Oid=\"" +
             L(oid::NationalTaxNumber2) + "\">3</E><E Oid=\"" + L(oid::ProfileTaxNumber) +
             "\">1</E>",
         [](const TCertificateInfo& c) { EXPECT_EQ(c.UNP, "1"); }},
        {"trailing LF and TAB go, CR and blanks stay; LF and TAB alone stay",
         "<E Oid=\"2.5.29.15\">\n\t ключ &#13;\n\t</E><E Oid=\"2.5.29.19\">\n\t</E><E "
         "Oid=\"2.5.29.37\"></E>",
         [](const TCertificateInfo& c) {
             EXPECT_EQ(c.KeyUsage, " ключ \r");
             EXPECT_EQ(c.SubjectType, "\n\t");
             EXPECT_EQ(c.ExtendedKeyUsage, "");
         }},
        {"8-bit fields", "<E Oid=\"2.5.29.15\">Schlüssel €</E>",
         [](const TCertificateInfo& c) { EXPECT_EQ(c.KeyUsage, "Schl?ssel €"); }},
    };
    for (const auto& c : cases) {
        const QByteArray body = CryptoServiceSim::answer(
            "privateKeysEnumeration", "<Certificates ValidAmount=\"1\">" +
                                          certificate("Иванов", "", c.extensions) +
                                          "</Certificates>");
        TArrayCertificateInfo got;
        QString error;
        TResponseManager answers;
        ASSERT_TRUE(
            answers.XmlBufWithCertificatesToCertificateList(body, int(body.size()), got, error))
            << c.what << ": " << error.toStdString();
        ASSERT_EQ(got.size(), 1);
        SCOPED_TRACE(c.what);
        c.check(*got.front());
    }
}

TEST(CryptoServiceAnswers, FailuresOfTheCheckAndTheReading) {
    const QString cert = certificate("Иванов", "");
    const struct {
        int kind; // 0 list, 1 sign, 2 verify, 3 envelop, 4 IAP
        QByteArray body;
        const char* error;
    } cases[] = {
        {0, "<OperationResponse Type=\"x\"/>", "НЕ удалось получить корневой элемент из xml: "},
        {0, "<?xml version=\"1.0\"?><!-- c --><OperationResponse Type=\"x\"/>",
         "НЕ удалось получить корневой элемент из xml: "},
        {0, "<?xml version=\"1.0\"?><Answer Type=\"x\"/>",
         "НЕ удалось найти тэг: OperationResponse"},
        {0, "<?xml version=\"1.0\"?><OperationResponse/>",
         "НЕ удалось определить тип ответа от CryptoService"},
        {1, "<?xml version=\"1.0\"?><OperationResponse Type=\"errorReport\"/>",
         "НЕ удалось прочесть ошибку от CryptoService"},
        {2, CryptoServiceSim::errorReport("Нет ключа"), "Нет ключа"},
        {0, CryptoServiceSim::answer("privateKeysEnumeration", ""),
         "НЕ удалось найти тэг: Certificates"},
        {0, CryptoServiceSim::answer("privateKeysEnumeration", "<Certificates/>"),
         "НЕ удалось найти aтрибут: ValidAmountв тэге: Certificates"},
        {0,
         CryptoServiceSim::answer("privateKeysEnumeration",
                                  "<Certificates ValidAmount=\"2\">" + cert +
                                      certificate("Петров", "",
                                                  "<Procuration><ProcurationIssueDate>завтра"
                                                  "</ProcurationIssueDate></Procuration>") +
                                      "</Certificates>"),
         "Ошибка при заполнении списка сертификатов"},
        {0, "<?xml version=\"1.0\"?><OperationResponse Type=\"x\">",
         "Ошибка при получении списка сертификатов из xml-буфера. "},
        {1, CryptoServiceSim::answer("sign", "<Signature>abc</Signature>"),
         "НЕ удалось найти тэг: Certificate"},
        {1, CryptoServiceSim::answer("sign", cert + "<Signature></Signature>"),
         "НЕ удалось извлечь подпись из ответа CryptoService "},
        {2, CryptoServiceSim::answer("verify", cert + "<SignatureValid>yes</SignatureValid>"),
         "НЕ удалось извлечь валидность сертификата из ответа CryptoService "},
        {2, CryptoServiceSim::answer("verify", cert + "<CertificateValid>yes</CertificateValid>"),
         "НЕ удалось извлечь валидность подписи из ответа CryptoService "},
        {3, CryptoServiceSim::answer("envelopSubscriber", "<SOAP Encoding=\"Base64\"/>"),
         "НЕ удалось извлечь soap из ответа CryptoService "},
        {3, CryptoServiceSim::answer("envelopSubscriber", "<SOAP Encoding=\"hex\">AB</SOAP>"),
         "НЕизвестная кодировка контента"},
        {4, CryptoServiceSim::answer("createIAP", "<PublicKey>k</PublicKey>"),
         "НЕ удалось извлечь iap из ответа CryptoService "},
        {4, CryptoServiceSim::answer("createIAP", "<IAP>QUJD</IAP><PublicKey>k</PublicKey>"),
         "НЕизвестная кодировка контента"},
        {4,
         CryptoServiceSim::answer(
             "createIAP", "<IAP Encoding=\"Base64\">QUJD</IAP><CrptPublicKey>c</CrptPublicKey>"),
         "НЕ удалось извлечь SignPublicKey из ответа CryptoService "},
    };
    for (const auto& c : cases) {
        TResponseManager answers;
        QString error;
        bool ok = true;
        const int n = int(c.body.size());
        TCertificateInfo info;
        QByteArray bytes;
        QString a;
        QString b;
        TArrayCertificateInfo certificates;
        TVerifyInfo verify;
        switch (c.kind) {
        case 0:
            ok = answers.XmlBufWithCertificatesToCertificateList(c.body, n, certificates, error);
            EXPECT_TRUE(certificates.isEmpty());
            break;
        case 1:
            ok = answers.GetSignatureAndCertificateInfoFromXmlBuff(c.body, n, bytes, info, error);
            break;
        case 2:
            ok = answers.GetVerifyInfoAndCertificateInfoFromXmlBuff(c.body, n, verify, info, error);
            break;
        case 3:
            ok = answers.GetSoapFromXmlBuff(c.body, n, bytes, error);
            break;
        default:
            ok = answers.GetIapFromXmlBuff(c.body, n, bytes, a, b, error);
            break;
        }
        EXPECT_FALSE(ok) << c.body.toStdString();
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error)))
            << c.body.toStdString() << " -> " << error.toStdString();
    }
}

TEST(CryptoServiceAnswers, KeysOfTheIapAnswer) {
    TResponseManager answers;
    QByteArray iap;
    QString sign;
    QString crypt;
    QString error;
    QByteArray body =
        CryptoServiceSim::answer("createIAP", "<IAP "
                                              "Encoding=\"Base64\">QUJD</IAP><SignPublicKey>s</"
                                              "SignPublicKey><CrptPublicKey>c</CrptPublicKey>");
    ASSERT_TRUE(answers.GetIapFromXmlBuff(body, int(body.size()), iap, sign, crypt, error));
    EXPECT_EQ(iap, "ABC");
    EXPECT_EQ(sign, "s");
    EXPECT_EQ(crypt, "c");
    body = CryptoServiceSim::answer("createIAP",
                                    "<IAP Encoding=\"Base64\">QUJD</IAP><PublicKey>p</PublicKey>"
                                    "<CrptPublicKey>c</CrptPublicKey>");
    ASSERT_TRUE(answers.GetIapFromXmlBuff(body, int(body.size()), iap, sign, crypt, error));
    EXPECT_EQ(sign, "p");
    EXPECT_EQ(crypt, "");
}

TEST(CryptoServiceClient, SignsAndVerifiesWithTheTestPki) {
    Service s;
    const QByteArray content = "текст заявки";
    const QDateTime now(QDate(2025, 6, 1), QTime(10, 20, 30));
    QString error;
    TCertificateInfo signer;
    QByteArray signature;
    ASSERT_TRUE(SignStreamCS("AA11", "секрет", content, kHost, s.port(), 10, 10, error, signer,
                             signature, now))
        << error.toStdString();
    EXPECT_EQ(signer.IDCertificate, "AA11");
    const auto requests = s.sim.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].fields.value("SigningTime"), "2025-6-1T10:20:30Z");
    EXPECT_EQ(requests[0].fields.value("Password"), "секрет");
    EXPECT_EQ(QByteArray::fromBase64(requests[0].fields.value("Content").toLatin1()), content);

    TVerifyInfo verify;
    TCertificateInfo certificate;
    ASSERT_TRUE(
        VerifySignatureCS(content, signature, verify, kHost, s.port(), 10, 10, error, certificate))
        << error.toStdString();
    EXPECT_TRUE(verify.CertificateValid);
    EXPECT_TRUE(verify.SignatureValid);
    EXPECT_EQ(verify.SigningDate, QDateTime(QDate(2025, 6, 1), QTime(10, 20, 30), Qt::UTC));

    ASSERT_TRUE(VerifySignatureCS("другой текст", signature, verify, kHost, s.port(), 10, 10, error,
                                  certificate));
    EXPECT_TRUE(verify.CertificateValid);
    EXPECT_FALSE(verify.SignatureValid);
    EXPECT_EQ(verify.SignatureValidDescription, "Подпись не верна");

    // A refusal of the service is its text.
    EXPECT_FALSE(SignStreamCS("AA11", "неверный", content, kHost, s.port(), 10, 10, error, signer,
                              signature, now));
    EXPECT_EQ(error, "Неверный пароль");
}

TEST(CryptoServiceClient, ContentProblemsFailBeforeAnyConnection) {
    Service s;
    QString error;
    TCertificateInfo signer;
    QByteArray signature;
    EXPECT_FALSE(SignStreamCS("AA11", "секрет", QByteArray(), kHost, s.port(), 10, 10, error,
                              signer, signature, QDateTime::currentDateTime()));
    EXPECT_EQ(error, "Ошибка при считывании потока");
    TCryptoOperation operation(kHost, s.port(), 10, 10);
    const QString missing = QStringLiteral("/nonexistent/заявка.xml");
    EXPECT_FALSE(operation.SignFile("AA11", "секрет", QDateTime::currentDateTime(), missing,
                                    signature, signer, error));
    EXPECT_EQ(error, "Файл " + missing + " не найден");
    EXPECT_TRUE(s.sim.requests().isEmpty());
}

TEST(CryptoServiceClient, WrapsSubscriberDataAndMakesAnIap) {
    Service s;
    TCryptoOperation operation(kHost, s.port(), 10, 10);
    QByteArray soap;
    QString error;
    ASSERT_TRUE(operation.EnvelopSubscriberStream(
        "AA11", "секрет", QDateTime(QDate(2025, 1, 1), QTime(0, 0)), "абонент", soap, error))
        << error.toStdString();
    EXPECT_EQ(soap, QByteArray("<soap>абонент</soap>"));
    EXPECT_EQ(s.sim.requests().back().encodings.value("Subscriber"), "Base64");

    QByteArray iap;
    QString signKey;
    QString crptKey;
    ASSERT_TRUE(CreateIAPCS("данные", iap, signKey, kHost, s.port(), 10, 10, error, crptKey))
        << error.toStdString();
    EXPECT_EQ(iap, QByteArray("IAP:данные"));
    EXPECT_EQ(signKey, "04AABB");
    EXPECT_EQ(s.sim.requests().back().type, 'e');
}

TEST(CryptoServiceClient, WireFaults) {
    const QByteArray good =
        CryptoServiceSim::answer("privateKeysEnumeration", "<Certificates ValidAmount=\"0\"/>");
    const struct {
        const char* what;
        QList<QByteArray> pieces;
        const char* error; // nullptr: success
    } cases[] = {
        {"wrong type byte",
         {CryptoServiceSim::package('b', good)},
         "НЕ удалось получить пакет от CryptoServise"},
        {"N = 0",
         {CryptoServiceSim::package('a', QByteArray())},
         "НЕ удалось получить пакет от CryptoServise"},
        {"short body",
         {CryptoServiceSim::package('a', good).left(20)},
         "НЕ удалось получить пакет от CryptoServise"},
        {"N = FFFFFFFF",
         {QByteArray("a\xFF\xFF\xFF\xFF", 5) + good},
         "НЕ удалось получить пакет от CryptoServise"},
        {"N just above 16 MiB",
         {QByteArray("a\x01\x00\x00\x01", 5) + good},
         "НЕ удалось получить пакет от CryptoServise"},
        {"no declaration",
         {CryptoServiceSim::package(
             'a', "<OperationResponse Type=\"x\"><Certificates ValidAmount=\"0\"/>"
                  "</OperationResponse>")},
         "НЕ удалось получить корневой элемент из xml: "},
        {"error answer",
         {CryptoServiceSim::package('`', CryptoServiceSim::errorReport("Служба занята"))},
         "Служба занята"},
        {"answer Type not compared",
         {CryptoServiceSim::package('a',
                                    CryptoServiceSim::answer("sign", "<C ValidAmount=\"0\"/>"))},
         nullptr},
        {"length and body in pieces",
         {"a", CryptoServiceSim::package('a', good).mid(1, 2),
          CryptoServiceSim::package('a', good).mid(3, 2), good.left(10), good.mid(10)},
         nullptr},
    };
    for (const auto& c : cases) {
        Service s;
        s.sim.queueAnswer(c.pieces, 30);
        TArrayCertificateInfo got;
        QString error;
        const bool ok = list(s, got, error);
        EXPECT_EQ(ok, c.error == nullptr) << c.what;
        if (c.error != nullptr) {
            EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.what;
        }
    }
}

TEST(CryptoServiceClient, SilenceEndsWithTheReceiveTimeOut) {
    Service s;
    s.sim.queueSilence();
    TArrayCertificateInfo got;
    QString error;
    EXPECT_FALSE(list(s, got, error, 1));
    EXPECT_EQ(error, "НЕ удалось получить пакет от CryptoServise");
}

TEST(CryptoServiceClient, NoServiceOrNoAddress) {
    int port = 0;
    {
        Service gone;
        port = gone.port();
    }
    TArrayCertificateInfo got;
    QString error;
    EXPECT_FALSE(GetCertificateListCS(got, error, kHost, port, 10, 10));
    EXPECT_EQ(error, "Winsock НЕ удалось установить связь с CryptoServise");
    Service s;
    // A name is never looked up.
    EXPECT_FALSE(GetCertificateListCS(got, error, "localhost", s.port(), 10, 10));
    EXPECT_EQ(error, "Winsock НЕ удалось установить связь с CryptoServise");
    EXPECT_TRUE(s.sim.requests().isEmpty());
}

TEST(CryptoServiceClient, TheEventLoopTurnsWhileWaiting) {
    Service s;
    const QByteArray good =
        CryptoServiceSim::answer("privateKeysEnumeration", "<Certificates ValidAmount=\"0\"/>");
    const QByteArray package = CryptoServiceSim::package('a', good);
    s.sim.queueAnswer({package.left(3), package.mid(3)}, 300);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    TArrayCertificateInfo got;
    QString error;
    EXPECT_TRUE(list(s, got, error)) << error.toStdString();
    EXPECT_GT(ticks, 3);
}
