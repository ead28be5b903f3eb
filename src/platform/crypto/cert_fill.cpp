/*
 * Turns a certificate, either decoded from its bytes or described by the crypto service, into the
 * text form held by TCertInfo: OID=value and X.500 lines, serial, key, validity and a display
 * name. Values are brought down to one line before they join a list, because the TCertInfo setters
 * split their text at CR and LF. The path from a decoded certificate clears the target, stores the
 * names, appends subject attributes found among the extensions, and only then looks fields up for
 * the display name. The path from the service writes its fields over whatever the target already
 * holds.
 */
#include "platform/crypto/cert_fill.h"

#include "platform/crypto/crypto_error.h"
#include "platform/crypto/oids.h"
#include "platform/text/text.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cmath>

namespace arb::crypto {

namespace {

// Extensions that carry a subject attribute as a character string.
bool isStringAttribute(const QString& oid) {
    // An identifier listed here takes the DecodeUnicodeString path in FillCertInfoFromContext and
    // becomes a subject line; a value under it that is no encoded character string makes that fill
    // raise.
    static const char* const oids[] = {
        oid::VendorTaxNumber,      oid::NationalTaxNumber,      oid::VendorAttribute106_101,
        oid::VendorPassportSerial, oid::NationalPassportSerial, oid::VendorAttribute5_1,
        oid::NationalAttribute5_1,
    };
    for (const char* o : oids) {
        if (oid == QLatin1String(o))
            return true;
    }
    return false;
}

// CR and LF each become one blank, so a CR LF pair leaves two. Without this a break inside a value
// would start a false line when the joined text is split again.
QString oneLine(QString text) {
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString dateText(const QDateTime& value) {
    return value.isValid() ? text::dateToText(value.date()) : QString();
}

// CR LF goes between lines, not after the last. StringListFromText gives the same list back as
// long as no line holds a break and the last one is not empty.
QString lines(const QStringList& list) {
    return list.join(QStringLiteral("\r\n"));
}

} // namespace

// A single lookup, not a chain: the replacement is not looked up again. Natural person and
// entrepreneur both become the legal-entity identifier, so the three cannot be told apart
// afterwards.
QString TranslateAttributeOID(const QString& oidText) {
    static const struct {
        const char* from;
        const char* to;
    } table[] = {
        {oid::VendorCredentialDocument, oid::ProfileCredentialDocument},
        {oid::VendorCredentialNumber, oid::ProfileCredentialNumber},
        {oid::VendorCredentialDate, oid::ProfileCredentialDate},
        {oid::VendorCredentialStart, oid::ProfileCredentialStart},
        {oid::VendorCredentialEnd, oid::ProfileCredentialEnd},
        {oid::VendorPassportInfo, oid::ProfilePassportInfo},
        {oid::VendorDistrict, oid::ProfileDistrict},
        {oid::SubjectTypeNaturalPerson, oid::SubjectTypeLegalEntity},
        {oid::SubjectTypeEntrepreneur, oid::SubjectTypeLegalEntity},
    };
    for (const auto& row : table) {
        if (oidText == QLatin1String(row.from))
            return QString::fromLatin1(row.to);
    }
    return oidText;
}

// The fraction moves away from zero on both sides of the base day. 01.01.1900 12:00 is 2 + 0.5 =
// 2.5, while 29.12.1899 06:00 is -1 - 0.25 = -1.25, not -0.75. The date and time are taken as the
// value holds them, with no zone conversion.
double DateTimeToDays(const QDateTime& value) {
    if (!value.isValid())
        return 0;
    static const QDate base(1899, 12, 30);
    const double days = static_cast<double>(base.daysTo(value.date()));
    const double fraction = static_cast<double>(value.time().msecsSinceStartOfDay()) / 86400000.0;
    return days >= 0 ? days + fraction : days - fraction;
}

// When an extension raises, the target stays partly filled: the raw data, serial, key and names
// are already set, but the display name is still empty from Clear.
void FillCertInfoFromContext(const CertContext* context, TCertInfo* info) {
    Q_ASSERT(context != nullptr && info != nullptr);
    if (context == nullptr || info == nullptr)
        return;
    info->Clear();
    const QByteArray& raw = context->Encoded();
    info->GetCertificateRawDataFromCertContext(raw.constData(),
                                               static_cast<std::uint32_t>(raw.size()));

    QByteArray serial = context->SerialNumber();
    // The context gives the least significant byte first, while the text form reads from the most
    // significant: bytes 34 12 become "1234".
    std::reverse(serial.begin(), serial.end());
    info->SetSerialNumber(HexUpper(serial));

    const QByteArray key = context->PublicKeyBits();
    // The length counts bytes, so it is half the number of digits in the hexadecimal text.
    info->SetPublicKeyLength(static_cast<int>(key.size()));
    info->SetPublicKey(HexUpper(key));
    // The digest covers the whole encoded public key info, not just the key bits stored above.
    info->SetPublicKeySHA1(
        HexUpper(QCryptographicHash::hash(context->PublicKeyInfo(), QCryptographicHash::Sha1)));

    QDateTime from;
    QDateTime to;
    QString fromText;
    QString toText;
    // A time that does not convert leaves the validity field invalid, as Clear set it, and its
    // place in the display name empty.
    if (context->NotBefore(from)) {
        info->SetValidFrom(from);
        fromText = dateText(from);
    }
    if (context->NotAfter(to)) {
        info->SetValidTo(to);
        toText = dateText(to);
    }

    info->SetSubjectX500String(context->SubjectText(NameForm::X500));
    // This replaces the whole list, so it has to come before the loop that appends extension lines
    // to it.
    info->SetSubjectOIDString(context->SubjectText(NameForm::OID));
    info->SetIssuerX500String(context->IssuerText(NameForm::X500));
    const QString issuerOid = context->IssuerText(NameForm::OID);
    info->SetIssuerOIDString(issuerOid);
    info->SetIssuerString(issuerOid);

    const QString prefix = oid::PrivateArcPrefix();
    QStringList extensionLines;
    for (const CertExtension& ext : context->Extensions()) {
        if (isStringAttribute(ext.oid)) {
            QString value;
            if (!DecodeUnicodeString(ext.value, value))
                RaiseCryptoError(code::CRYPT_E_BAD_ENCODE);
            info->SubjectOID().append(TranslateAttributeOID(ext.oid) + QLatin1Char('=') +
                                      oneLine(value));
            continue;
        }
        QString text;
        if (!FormatExtension(ext, text))
            RaiseCryptoError(code::CRYPT_E_BAD_ENCODE);
        text = oneLine(text);
        // Extensions whose identifier contains the private arc prefix count as subject attributes
        // and get the translated identifier; the others stay extensions under their own.
        if (ext.oid.contains(prefix))
            info->SubjectOID().append(TranslateAttributeOID(ext.oid) + QLatin1Char('=') + text);
        else
            extensionLines.append(ext.oid + QLatin1Char('=') + text);
    }
    info->SetExtensionsOIDString(lines(extensionLines));
    // Taken after the loop so that the text includes the appended attributes.
    info->SetSubjectString(StringListText(info->SubjectOID()));

    // Lookups return the first match, so an attribute of the subject name wins over an extension
    // line appended later under the same identifier.
    QString name = info->GetSubjectFieldByOIDName(QStringLiteral("2.5.4.10"));
    if (name.isEmpty())
        name = info->GetSubjectFieldByOIDName(QStringLiteral("2.5.4.3"));
    const QString surname = info->GetSubjectFieldByOIDName(QStringLiteral("2.5.4.4")).trimmed();
    const QString personal = info->GetSubjectFieldByOIDName(QStringLiteral("2.5.4.41")).trimmed();
    // With organization "Org", surname "A" and name "B C" the result is "A B C (Org)". When the
    // chosen name already reads "A B C", letter case aside, it is kept alone instead of being
    // repeated in brackets. The common name stands in for a missing surname.
    if (name.trimmed().toUpper() != (surname + QLatin1Char(' ') + personal).toUpper()) {
        const QString person =
            surname.isEmpty() ? info->GetSubjectFieldByOIDName(QStringLiteral("2.5.4.3")).trimmed()
                              : surname;
        name = QStringLiteral("%1 %2 (%3)").arg(person, personal, name);
    }
    QString issuer = info->GetIssuerFieldByOIDName(QStringLiteral("2.5.4.10"));
    if (issuer.isEmpty())
        issuer = info->GetIssuerFieldByOIDName(QStringLiteral("2.5.4.3"));
    // All four values go into one arg call, so a "%2" inside a name is not taken for a place
    // marker.
    info->SetCertName(
        QStringLiteral("%1 на период с %2 по %3 выдан %4").arg(name, fromText, toText, issuer));
}

// Nothing is cleared first: the raw data and the key's SHA-1 keep earlier values, as does the
// signing time when `verify` is null.
void FillCertInfoFromService(TCertInfo* info, const TCertificateInfo* service,
                             const TVerifyInfo* verify) {
    Q_ASSERT(info != nullptr && service != nullptr);
    if (info == nullptr || service == nullptr)
        return;
    const TCertificateInfo& s = *service;
    info->SetValidFrom(s.ValidFrom);
    info->SetValidTo(s.ValidTo);
    info->SetProviderType(99999);
    info->SetPublicKey(s.PublicKey);
    info->SetPublicKeyLength(static_cast<int>(s.PublicKey.size()));
    info->SetSerialNumber(s.IDCertificate);

    auto line = [](const QString& key, const QString& value) {
        return key + QLatin1Char('=') + oneLine(value);
    };
    auto latin = [](const char* o) { return QString::fromLatin1(o); };

    QStringList subject = {
        line(QStringLiteral("2.5.4.3"), s.SubjectCommonName),
        line(QStringLiteral("2.5.4.10"), s.SubjectOrganizationName),
        line(QStringLiteral("2.5.4.6"), s.SubjectCountryName),
        line(QStringLiteral("2.5.4.8"), s.SubjectRegion),
        line(QStringLiteral("2.5.4.7"), s.SubjectCity),
        line(QStringLiteral("2.5.4.9"), s.SubjectStreet),
        line(QStringLiteral("2.5.4.4"), s.SubjectSurName),
        line(QStringLiteral("2.5.4.11"), s.SubjectOrganizationUnit),
        line(QStringLiteral("2.5.4.12"), s.SubjectTitle),
        line(QStringLiteral("2.5.4.41"), s.SubjectSubjectName),
        line(QStringLiteral("2.5.4.17"), s.SubjectZip),
        line(latin(oid::ProfileDistrict), s.SubjectDistrict),
        line(QStringLiteral("1.2.840.113549.1.9.1"), s.IssuerMail),
        line(latin(oid::VendorTaxNumber), s.UNP),
        line(latin(oid::VendorPassportSerial), s.PassportSerial),
        line(latin(oid::ProfilePassportInfo), s.PassportInfo),
        line(latin(oid::ProfileCredentialDocument), s.SubjectCredentialDocum),
        line(latin(oid::ProfileCredentialNumber), s.SubjectCredentialNum),
        line(latin(oid::SubjectTypeLegalEntity), s.IncorporationForm),
    };
    const struct {
        const char* oid;
        const QDateTime* value;
    } dates[] = {
        {oid::ProfileCredentialDate, &s.SubjectCredentialDate},
        {oid::ProfileCredentialStart, &s.SubjectCredentialDateBegin},
        {oid::ProfileCredentialEnd, &s.SubjectCredentialDateEnd},
    };
    for (const auto& d : dates) {
        const double days = DateTimeToDays(*d.value);
        // Day number 0 stands for an unset date and adds no line; 30.12.1899 at any hour is
        // skipped too. Other dates are written as day numbers, not as calendar dates.
        if (std::trunc(days) != 0)
            subject.append(line(latin(d.oid), text::floatToText(days)));
    }
    subject.append(line(latin(oid::TradePermission),
                        s.IsCanBeVisitor ? QStringLiteral("99") : QStringLiteral("11")));
    info->SetSubjectString(lines(subject));
    info->SetSubjectOIDString(info->SubjectString());

    info->SetSubjectX500String(lines({
        line(QStringLiteral("CN"), s.SubjectCommonName),
        line(QStringLiteral("O"), s.SubjectOrganizationName),
        line(QStringLiteral("C"), s.SubjectCountryName),
        line(QStringLiteral("S"), s.SubjectRegion),
        line(QStringLiteral("L"), s.SubjectCity),
        line(QStringLiteral("STREET"), s.SubjectStreet),
        line(QStringLiteral("OU"), s.SubjectOrganizationUnit),
        line(QStringLiteral("T"), s.SubjectTitle),
        line(QStringLiteral("SN"), s.SubjectSurName + QLatin1Char(' ') + s.SubjectSubjectName),
        line(QStringLiteral("E"), s.IssuerMail),
    }));

    const QString issuer = lines({
        line(QStringLiteral("2.5.4.3"), s.IssuerCommonName),
        line(QStringLiteral("2.5.4.10"), s.IssuerOrganizationName),
        line(QStringLiteral("2.5.4.6"), s.IssuerCountryName),
        line(QStringLiteral("2.5.4.8"), s.IssuerRegion),
        line(QStringLiteral("2.5.4.7"), s.IssuerCity),
        line(QStringLiteral("2.5.4.9"), s.IssuerStreet),
        line(QStringLiteral("1.2.840.113549.1.9.1"), s.IssuerMail),
    });
    info->SetIssuerString(issuer);
    info->SetIssuerOIDString(issuer);
    info->SetIssuerX500String(lines({
        line(QStringLiteral("CN"), s.IssuerCommonName),
        line(QStringLiteral("O"), s.IssuerOrganizationName),
        line(QStringLiteral("C"), s.IssuerCountryName),
        line(QStringLiteral("S"), s.IssuerRegion),
        line(QStringLiteral("L"), s.IssuerCity),
        line(QStringLiteral("STREET"), s.IssuerStreet),
        line(QStringLiteral("E"), s.IssuerMail),
    }));

    // The values are the service's own texts and do not pass through FormatExtension.
    info->SetExtensionsOIDString(lines({
        line(QStringLiteral("2.5.29.35"), s.IssuerKeyldentifier),
        line(QStringLiteral("2.5.29.19"), s.SubjectType),
        line(QStringLiteral("2.5.29.15"), s.KeyUsage),
        line(QStringLiteral("2.5.29.14"), s.Keyldentifier),
        line(QStringLiteral("2.5.29.37"), s.ExtendedKeyUsage),
    }));

    info->SetCertName(s.CertSubjectName());
    if (verify != nullptr)
        info->SetSigningTime(verify->SigningDate);
}

} // namespace arb::crypto
