/*
 * Checks how TCertInfo is filled and queried. One path issues a certificate from a test PKI,
 * decodes it into a CertContext and copies it into a TCertInfo; the other builds the same kind of
 * record from the fields a crypto service returns. Subject, issuer and extensions are held as
 * texts of "name=value" lines, so many checks concern line ends, the order of lines and values
 * that contain line breaks themselves. The remaining tests cover clearing and lookups, the choice
 * between two stored copies of a certificate, and the translation of attribute identifiers.
 */
#include "peers/pki/test_pki.h"
#include "platform/crypto/cert_fill.h"
#include "platform/crypto/cert_info.h"
#include "platform/crypto/crypto_error.h"
#include "platform/crypto/oids.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace arb::crypto;
using arb::testpki::CertRequest;
using arb::testpki::TestPki;
using arb::testpki::Utf8StringDer;

namespace {

QString L(const char* s) {
    return QString::fromLatin1(s);
}

// The PKI is built once, on first use, and shared by the tests of this program; it is const, so a
// test can only issue from it.
const TestPki& pki() {
    static const TestPki instance;
    return instance;
}

// Takes a request through issuing, decoding and filling. An ECryptoError raised on the way passes
// to the caller, which the test of undecodable input relies on.
TCertInfo fill(const CertRequest& request) {
    const auto issued = pki().Issue(request);
    const auto context = CertContext::Decode(issued->CertDer());
    TCertInfo info;
    FillCertInfoFromContext(context.get(), &info);
    return info;
}

CertRequest person() {
    CertRequest r;
    r.subject = {{"2.5.4.6", "BY"},
                 {"2.5.4.8", "Минская"},
                 {"2.5.4.10", "ООО Фирма"},
                 {"2.5.4.4", "Иванов"},
                 {"2.5.4.41", "Иван Иванович"},
                 {"2.5.4.3", "Иванов Иван Иванович"},
                 {"1.2.840.113549.1.9.1", "ivanov@example.org"},
                 {"1.2.3.4", "прочее"}};
    r.serial = QByteArray::fromHex("030201");
    r.notBefore = QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);
    r.notAfter = QDateTime(QDate(2027, 2, 28), QTime(23, 59, 59), Qt::UTC);
    r.extensions = {
        {L(oid::VendorTaxNumber), Utf8StringDer("190000001")},
        {L(oid::NationalPassportSerial), Utf8StringDer("МР1234567")},
        {L(oid::VendorDistrict), Utf8StringDer("Центральный")},
    };
    return r;
}

} // namespace

TEST(CertFill, FromACertificateOfThePki) {
    const auto issued = pki().Issue(person());
    const auto context = CertContext::Decode(issued->CertDer());
    TCertInfo info;
    // An earlier subject text must be replaced by the fill, not added to.
    info.SetSubjectString("old");
    FillCertInfoFromContext(context.get(), &info);

    EXPECT_EQ(info.CertRawData(), issued->CertDer());
    // The serial number is shown most significant byte first, although the context holds it the
    // other way round.
    EXPECT_EQ(info.SerialNumber(), "030201");
    EXPECT_EQ(info.ValidFrom(), QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC));
    // Surname and given names together equal the common name here, so it is shown once, with the
    // organisation in brackets. The issuer appears by its organisation, "Тестовый УЦ", and not by
    // its common name, "Корневой УЦ".
    EXPECT_EQ(
        info.CertName(),
        "Иванов Иван Иванович (ООО Фирма) на период с 01.03.2025 по 28.02.2027 выдан Тестовый УЦ");

    // The P-256 key: the point in uncompressed form, and the hash of the key information.
    EXPECT_EQ(info.PublicKeyLength(), 65);
    EXPECT_TRUE(info.PublicKey().startsWith("04"));
    EXPECT_EQ(info.PublicKeySHA1(),
              QString::fromLatin1(
                  QCryptographicHash::hash(context->PublicKeyInfo(), QCryptographicHash::Sha1)
                      .toHex()
                      .toUpper()));

    EXPECT_EQ(info.SubjectX500String(),
              "C=BY\r\nS=Минская\r\nO=ООО Фирма\r\nSN=Иванов\r\nOID.2.5.4.41=Иван "
              "Иванович\r\nCN=Иванов Иван Иванович\r\nE=ivanov@example.org\r\n"
              "OID.1.2.3.4=прочее\r\n");
    // Short names are found regardless of case.
    EXPECT_EQ(info.GetSubjectFieldByX500Name("s"), "Минская");
    EXPECT_EQ(info.GetIssuerFieldByX500Name("O"), "Тестовый УЦ");
    EXPECT_EQ(info.IssuerString(), "2.5.4.6=BY\r\n2.5.4.10=Тестовый УЦ\r\n2.5.4.3=Корневой УЦ");
    EXPECT_EQ(info.GetIssuerFieldByOIDName("2.5.4.3"), "Корневой УЦ");

    // The string attributes and everything under the private arcs join the
    // subject, the vendor's district under the profile's identifier.
    EXPECT_EQ(info.GetSubjectFieldByOIDName(L(oid::VendorTaxNumber)), "190000001");
    EXPECT_EQ(info.GetSubjectFieldByOIDName(L(oid::NationalPassportSerial)), "МР1234567");
    // The form of the value is not pinned: the test asks that it is there and, below, that its
    // line ends the subject text.
    EXPECT_FALSE(info.GetSubjectFieldByOIDName(L(oid::ProfileDistrict)).isEmpty());
    EXPECT_EQ(info.GetSubjectFieldByOIDName(L(oid::VendorDistrict)), "");
    // An attribute moved into the subject is not listed among the extensions as well.
    EXPECT_EQ(info.GetExtensionFieldByOIDName(L(oid::VendorDistrict)), "");
    EXPECT_EQ(info.SubjectString(), info.SubjectOIDString());
    EXPECT_TRUE(info.SubjectString().endsWith(
        L(oid::ProfileDistrict) + "=" + info.GetSubjectFieldByOIDName(L(oid::ProfileDistrict)) +
        "\r\n"));

    // Standard extensions as the printer words them, one line each.
    EXPECT_EQ(info.GetExtensionFieldByOIDName("2.5.29.19"), "CA:FALSE");
    EXPECT_EQ(info.GetExtensionFieldByOIDName("2.5.29.15"), "Digital Signature, Non Repudiation");
    EXPECT_FALSE(info.GetExtensionFieldByOIDName("2.5.29.14").isEmpty());
    // A line break inside a printed extension would split its entry, as the extension text holds
    // one entry per line.
    EXPECT_FALSE(info.GetExtensionFieldByOIDName("2.5.29.35").contains('\n'));
    EXPECT_EQ(info.GetSubjectFieldByOIDName("2.5.4.99"), "");
}

// 0x80 has its top bit set, so DER puts a 00 byte before it to keep the number positive. That byte
// is part of the serial: 008001 is held as 018000 and must be shown as 008001 again, not as 8001.
TEST(CertFill, SerialKeepsTheSignByte) {
    CertRequest r = person();
    r.serial = QByteArray::fromHex("008001");
    const auto issued = pki().Issue(r);
    const auto context = CertContext::Decode(issued->CertDer());
    // Held least significant first, as CryptoAPI holds it.
    EXPECT_EQ(context->SerialNumber(), QByteArray::fromHex("018000"));
    TCertInfo info;
    FillCertInfoFromContext(context.get(), &info);
    EXPECT_EQ(info.SerialNumber(), "008001");
}

TEST(CertFill, DisplayNames) {
    const struct {
        QList<arb::testpki::NameEntry> subject;
        const char* begins;
    } cases[] = {
        // A common name that is surname and given names already stands alone.
        {{{"2.5.4.3", "ПЕТРОВ петр"}, {"2.5.4.4", "Петров "}, {"2.5.4.41", "Петр"}},
         "ПЕТРОВ петр на период с "},
        // Without surname the common name stands in for it, the blank kept.
        {{{"2.5.4.10", "Фирма"}, {"2.5.4.3", "Иванов"}}, "Иванов  (Фирма) на период с "},
        {{{"2.5.4.3", "Сидоров С."}, {"2.5.4.4", "Сидоров"}}, "Сидоров  (Сидоров С.) на период с "},
    };
    for (const auto& c : cases) {
        CertRequest r;
        r.subject = c.subject;
        // Only the beginning is compared, because the request sets no dates.
        EXPECT_TRUE(fill(r).CertName().startsWith(QString::fromUtf8(c.begins)))
            << fill(r).CertName().toStdString();
    }
}

// Each CR and each LF becomes a blank, so "\r\n" leaves two and "\n" leaves one. Without this, a
// value could add a false organisation line to either text.
TEST(CertFill, ALineBreakInAValueAddsNoLine) {
    CertRequest r;
    r.subject = {{"2.5.4.3", "Иван\r\n2.5.4.10=Подложная"}, {"2.5.4.7", "Минск\nO=Подложная"}};
    const TCertInfo info = fill(r);
    EXPECT_EQ(info.GetSubjectFieldByOIDName("2.5.4.10"), "");
    EXPECT_EQ(info.GetSubjectFieldByX500Name("O"), "");
    EXPECT_EQ(info.GetSubjectFieldByOIDName("2.5.4.3"), "Иван  2.5.4.10=Подложная");
    EXPECT_EQ(info.GetSubjectFieldByX500Name("L"), "Минск O=Подложная");
}

TEST(CertFill, UndecodableInputRaises) {
    try {
        CertContext::Decode(QByteArray("\x30\x03\x02\x01\x01", 5));
        FAIL() << "decoded";
    } catch (const ECryptoError& e) {
        EXPECT_EQ(e.ErrorCode(), code::CRYPT_E_BAD_ENCODE);
        EXPECT_EQ(e.ErrorMessage(), "CRYPT_E_BAD_ENCODE");
    }
    // Create reports the same failure without an exception: it returns null and leaves the code
    // for GetLastCryptoError().
    EXPECT_EQ(CertContext::Create(QByteArray()), nullptr);
    EXPECT_EQ(GetLastCryptoError(), code::CRYPT_E_BAD_ENCODE);
    // A certificate followed by more bytes is not one certificate.
    EXPECT_EQ(CertContext::Create(pki().Root().CertDer() + "x"), nullptr);

    // A string attribute that holds no string.
    CertRequest r;
    r.subject = {{"2.5.4.3", "Иванов"}};
    r.extensions = {{L(oid::VendorPassportSerial), QByteArray::fromHex("020105")}};
    EXPECT_THROW(fill(r), ECryptoError);
}

// Clear empties what describes the certificate, including the OID and X.500 texts, but keeps
// SubjectString, IssuerString, the provider type and the signing time. A caller that reuses the
// object must set those anew.
TEST(CertInfo, ClearKeepsTheSetTextsAndTheProviderType) {
    TCertInfo info = fill(person());
    info.SetSigningTime(QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC));
    info.SetProviderType(75);
    const QString subject = info.SubjectString();
    const QString issuer = info.IssuerString();
    info.Clear();
    EXPECT_TRUE(info.CertRawData().isEmpty());
    EXPECT_EQ(info.SubjectOIDString(), "");
    EXPECT_EQ(info.IssuerX500String(), "");
    EXPECT_EQ(info.ExtensionsOIDString(), "");
    EXPECT_EQ(info.CertName(), "");
    EXPECT_EQ(info.SerialNumber(), "");
    EXPECT_EQ(info.PublicKeyLength(), 0);
    EXPECT_FALSE(info.ValidFrom().isValid());
    EXPECT_EQ(info.SubjectString(), subject);
    EXPECT_EQ(info.IssuerString(), issuer);
    EXPECT_EQ(info.ProviderType(), 75u);
    EXPECT_TRUE(info.SigningTime().isValid());
}

TEST(CertInfo, LookupsAndRawData) {
    TCertInfo info;
    // The text mixes the edge cases: a repeated name, a line without "=", a value containing "=",
    // a bare LF and an empty value. The first match wins, the split is at the first "=", and each
    // line end becomes CR LF.
    info.SetSubjectOIDString(
        "2.5.4.3=Первый\r\nnoequals\r\n2.5.4.3=Второй\r\n2.5.4.10=a=b\n2.5.4.7=\r\n");
    EXPECT_EQ(info.GetSubjectFieldByOIDName("2.5.4.3"), "Первый");
    EXPECT_EQ(info.GetSubjectFieldByOIDName("2.5.4.10"), "a=b");
    // A line without "=" stays in the text but cannot be looked up.
    EXPECT_EQ(info.GetSubjectFieldByOIDName("noequals"), "");
    EXPECT_EQ(info.SubjectOIDString(),
              "2.5.4.3=Первый\r\nnoequals\r\n2.5.4.3=Второй\r\n2.5.4.10=a=b\r\n2.5.4.7=\r\n");
    info.SetExtensionsOIDString("X.Y=z");
    EXPECT_EQ(info.GetExtensionFieldByOIDName("x.y"), "z");

    // The length is given because the data contains a zero byte, which would end a plain string.
    QByteArray bytes("\x30\x01\x00", 3);
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    // Loading starts from the beginning whatever the stream's position, so all three bytes arrive.
    stream.seek(2);
    info.LoadCertFromStream(&stream);
    EXPECT_EQ(info.CertRawData(), bytes);
    // A null pointer or a zero size leaves the stored data as it was.
    info.GetCertificateRawDataFromCertContext(nullptr, 3);
    info.GetCertificateRawDataFromCertContext("ab", 0);
    EXPECT_EQ(info.CertRawData(), bytes);
    info.GetCertificateRawDataFromCertContext("ab", 2);
    EXPECT_EQ(info.CertRawData(), "ab");
}

// CertData() gives the container's copy when there is one and the store's copy otherwise, each
// with its own name; with neither, IsAvailable is false and the size is 0.
TEST(ContainerInfo, CertDataPrefersTheContainersCopy) {
    TContainerInfo c;
    EXPECT_FALSE(c.CertData().IsAvailable);
    EXPECT_EQ(c.CertData().CertEncodedSize, 0u);
    c.SetCertContName("контейнер");
    c.SetCertStorName("хранилище");
    c.LoadCertAsCertStor("store", 5);
    EXPECT_TRUE(c.IsCertInStor());
    EXPECT_FALSE(c.IsCertInCont());
    EXPECT_EQ(c.CertData().CertName, "хранилище");
    EXPECT_EQ(c.CertData().CertEncodedData, "store");
    c.LoadCertAsCertCont("cont", 4);
    TCertEncodedData data = c.CertData();
    EXPECT_TRUE(data.IsAvailable);
    EXPECT_EQ(data.CertName, "контейнер");
    EXPECT_EQ(data.CertEncodedSize, 4u);
    // A reload leaves what was handed out as it was.
    c.LoadCertAsCertCont("other!", 6);
    EXPECT_EQ(data.CertEncodedData, "cont");
    // Null data is ignored whatever the size says, and the copy loaded before stays.
    c.LoadCertAsCertCont(nullptr, 6);
    EXPECT_EQ(c.CertData().CertEncodedData, "other!");
}

TEST(Oids, PrivateArcPrefixAndTranslation) {
    EXPECT_EQ(oid::PrivateArcPrefix(), "1.3.6.1.4.1.3247");
    EXPECT_TRUE(L(oid::ProfileArc).startsWith(oid::PrivateArcPrefix()));
    EXPECT_TRUE(L(oid::VendorArc).startsWith(oid::PrivateArcPrefix()));
    EXPECT_FALSE(L(oid::TradePermission).contains(oid::PrivateArcPrefix()));

    // Vendor identifiers with a profile counterpart are translated, two forms of 1.2.643.6.3.1.2
    // fall together into one, and identifiers without a counterpart come back unchanged.
    EXPECT_EQ(TranslateAttributeOID(L(oid::VendorCredentialEnd)), L(oid::ProfileCredentialEnd));
    EXPECT_EQ(TranslateAttributeOID(L(oid::VendorPassportInfo)), L(oid::ProfilePassportInfo));
    EXPECT_EQ(TranslateAttributeOID("1.2.643.6.3.1.2.2"), "1.2.643.6.3.1.2.1");
    EXPECT_EQ(TranslateAttributeOID("1.2.643.6.3.1.2.3"), "1.2.643.6.3.1.2.1");
    EXPECT_EQ(TranslateAttributeOID(L(oid::VendorTaxNumber)), L(oid::VendorTaxNumber));
    EXPECT_EQ(TranslateAttributeOID("2.5.4.3"), "2.5.4.3");
}

namespace {

TCertificateInfo serviceCertificate() {
    TCertificateInfo s;
    s.IDCertificate = "A1B2C3";
    s.ValidFrom = QDateTime(QDate(2025, 1, 10), QTime(0, 0), Qt::UTC);
    s.ValidTo = QDateTime(QDate(2026, 1, 10), QTime(0, 0), Qt::UTC);
    s.SubjectCommonName = "Иванов Иван";
    s.SubjectOrganizationName = "ООО Фирма";
    s.SubjectCountryName = "BY";
    s.SubjectRegion = "Минская";
    s.SubjectDistrict = "Центральный";
    s.SubjectCity = "Минск";
    s.SubjectStreet = "ул. Лесная, 1";
    s.SubjectZip = "220000";
    s.SubjectTitle = "директор";
    s.SubjectOrganizationUnit = "отдел";
    s.SubjectSurName = "Иванов";
    s.SubjectSubjectName = "Иван";
    s.UNP = "190000001";
    s.PassportSerial = "МР";
    s.PassportInfo = "выдан";
    s.SubjectCredentialDocum = "доверенность";
    s.SubjectCredentialNum = "7";
    // Noon is chosen so that the day number gets a fraction, which the expected text shows as
    // "43845,5".
    s.SubjectCredentialDate = QDateTime(QDate(2020, 1, 15), QTime(12, 0), Qt::UTC);
    s.SubjectCredentialDateEnd = QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC);
    s.IssuerCommonName = "УЦ";
    s.IssuerOrganizationName = "Центр";
    s.IssuerCountryName = "BY";
    s.IssuerRegion = "Минская";
    s.IssuerCity = "Минск";
    s.IssuerStreet = "пр. 2";
    s.IssuerMail = "ca@example.org";
    s.IssuerKeyldentifier = "IK";
    s.SubjectType = "ST";
    s.KeyUsage = "KU";
    s.Keyldentifier = "K";
    s.ExtendedKeyUsage = "EKU";
    s.PublicKey = "04ABCDEF";
    s.IncorporationForm = "ЮЛ";
    s.IsCanBeVisitor = true;
    return s;
}

} // namespace

TEST(CertFill, FromTheCryptoService) {
    TCertificateInfo s = serviceCertificate();
    TVerifyInfo verify;
    verify.SigningDate = QDateTime(QDate(2025, 6, 1), QTime(10, 0), Qt::UTC);
    TCertInfo info;
    FillCertInfoFromService(&info, &s, &verify);

    // Dates are written as days since 30.12.1899 with a decimal comma: 15.01.2020 12:00 gives
    // 43845,5 and 01.01.2027 gives 46388. The subject's mail line takes IssuerMail, the same value
    // as the issuer's line. The trade permission comes last, 99 when IsCanBeVisitor is set.
    const QString expected =
        "2.5.4.3=Иванов Иван\r\n2.5.4.10=ООО Фирма\r\n2.5.4.6=BY\r\n2.5.4.8=Минская\r\n"
        "2.5.4.7=Минск\r\n2.5.4.9=ул. Лесная, 1\r\n2.5.4.4=Иванов\r\n2.5.4.11=отдел\r\n"
        "2.5.4.12=директор\r\n2.5.4.41=Иван\r\n2.5.4.17=220000\r\n" +
        L(oid::ProfileDistrict) + "=Центральный\r\n1.2.840.113549.1.9.1=ca@example.org\r\n" +
        L(oid::VendorTaxNumber) + "=190000001\r\n" + L(oid::VendorPassportSerial) + "=МР\r\n" +
        L(oid::ProfilePassportInfo) + "=выдан\r\n" + L(oid::ProfileCredentialDocument) +
        "=доверенность\r\n" + L(oid::ProfileCredentialNumber) + "=7\r\n" +
        "1.2.643.6.3.1.2.1=ЮЛ\r\n" + L(oid::ProfileCredentialDate) + "=43845,5\r\n" +
        L(oid::ProfileCredentialEnd) + "=46388\r\n" + L(oid::TradePermission) + "=99";
    EXPECT_EQ(info.SubjectString(), expected);
    // SubjectString has no line break at its end, while the OID text always ends its last line
    // with one.
    EXPECT_EQ(info.SubjectOIDString(), expected + "\r\n");
    EXPECT_EQ(info.SubjectX500String(),
              "CN=Иванов Иван\r\nO=ООО Фирма\r\nC=BY\r\nS=Минская\r\nL=Минск\r\n"
              "STREET=ул. Лесная, 1\r\nOU=отдел\r\nT=директор\r\nSN=Иванов Иван\r\n"
              "E=ca@example.org\r\n");
    EXPECT_EQ(info.IssuerString(),
              "2.5.4.3=УЦ\r\n2.5.4.10=Центр\r\n2.5.4.6=BY\r\n2.5.4.8=Минская\r\n2.5.4.7=Минск\r\n"
              "2.5.4.9=пр. 2\r\n1.2.840.113549.1.9.1=ca@example.org");
    EXPECT_EQ(info.GetIssuerFieldByX500Name("street"), "пр. 2");
    EXPECT_EQ(info.ExtensionsOIDString(),
              "2.5.29.35=IK\r\n2.5.29.19=ST\r\n2.5.29.15=KU\r\n2.5.29.14=K\r\n2.5.29.37=EKU\r\n");
    // Unlike a name made from a certificate, this one has no "выдан" before the issuer, and it
    // uses the issuer's common name, not its organisation.
    EXPECT_EQ(info.CertName(), "Иванов Иван (ООО Фирма) на период с 10.01.2025 по 10.01.2026 УЦ");
    EXPECT_EQ(info.SerialNumber(), "A1B2C3");
    EXPECT_EQ(info.ProviderType(), 99999u);
    EXPECT_EQ(info.PublicKey(), "04ABCDEF");
    // On this path the length counts the characters of the text "04ABCDEF", not the 4 bytes it
    // spells.
    EXPECT_EQ(info.PublicKeyLength(), 8);
    EXPECT_EQ(info.ValidTo(), s.ValidTo);
    EXPECT_EQ(info.SigningTime(), verify.SigningDate);

    // No verification: the signing time stays; no visitor right: "11"; a
    // date within the first day counts as no date.
    s.IsCanBeVisitor = false;
    // 18:00 on 30.12.1899 is day 0.75; its whole part is 0, so no date line is written, and
    // neither is one for the unset end date. The permission line therefore follows "=ЮЛ" directly.
    s.SubjectCredentialDate = QDateTime(QDate(1899, 12, 30), QTime(18, 0), Qt::UTC);
    s.SubjectCredentialDateEnd = QDateTime();
    s.SubjectOrganizationName.clear();
    s.SubjectCity = "Минск\r\n2.5.4.10=Подложная";
    FillCertInfoFromService(&info, &s);
    EXPECT_TRUE(info.SubjectString().endsWith("=ЮЛ\r\n" + L(oid::TradePermission) + "=11"));
    EXPECT_EQ(info.GetSubjectFieldByOIDName(L(oid::TradePermission)), "11");
    EXPECT_EQ(info.SigningTime(), verify.SigningDate);
    EXPECT_EQ(info.GetSubjectFieldByOIDName("2.5.4.10"), "");
    EXPECT_EQ(info.CertName(), "Иванов Иван на период с 10.01.2025 по 10.01.2026 УЦ");
}
