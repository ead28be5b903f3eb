#pragma once
// What the local crypto service says about a certificate and about a
// signature it verified, as plain records.

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

namespace arb::crypto {

// Text fields hold what the service sent, already narrowed to the 8-bit
// code page and widened again.
struct TCertificateInfo {
    QString IDCertificate; // the subject key identifier text
    QDateTime ValidFrom;
    QDateTime ValidTo;
    QString SubjectCommonName;
    QString SubjectOrganizationName;
    QString SubjectCountryName;
    QString SubjectRegion;
    QString SubjectDistrict;
    QString SubjectCity;
    QString SubjectStreet;
    QString SubjectZip;
    QString SubjectTitle;
    QString SubjectOrganizationUnit;
    QString SubjectSurName;
    QString SubjectSubjectName;
    QString UNP;
    QString PassportSerial;
    QString PassportInfo;
    QString SubjectCredentialDocum;
    QString SubjectCredentialNum;
    QDateTime SubjectCredentialDate;
    QDateTime SubjectCredentialDateBegin;
    QDateTime SubjectCredentialDateEnd;
    QString IssuerCommonName;
    QString IssuerOrganizationName;
    QString IssuerCountryName;
    QString IssuerRegion;
    QString IssuerCity;
    QString IssuerStreet;
    QString IssuerMail;
    QString IssuerKeyldentifier;
    QString SubjectType;
    QString KeyUsage;
    QString Keyldentifier;
    QString ExtendedKeyUsage;
    QString PublicKey;
    QString IncorporationForm;
    bool IsCanBeVisitor = false;

    // The common name, " (" organisation ")" when there is one, then
    // " на период с " from " по " to, a blank and the issuer's common name.
    QString CertSubjectName() const;
};

// A list of certificates; the receiver owns them.
using TArrayCertificateInfo = QList<std::shared_ptr<TCertificateInfo>>;

struct TVerifyInfo {
    bool CertificateValid = false;
    QString CertificateValidDescription;
    bool SignatureValid = false;
    QString SignatureValidDescription;
    QDateTime SigningDate;
};

} // namespace arb::crypto
