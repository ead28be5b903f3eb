#pragma once
// A certificate in text form (subject, issuer and extensions as OID=value
// lines, serial, key, validity, a one-line display name), and the
// description of a key container with its certificates.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

class QIODevice;

namespace arb::crypto {

// Line lists read and written as texts: each line followed by CR LF when
// read; a text written is split at CR LF, CR or LF.
QString StringListText(const QStringList& lines);
QStringList StringListFromText(const QString& text);

class TCertInfo {
public:
    TCertInfo();
    virtual ~TCertInfo();
    TCertInfo(const TCertInfo&) = default;
    TCertInfo& operator=(const TCertInfo&) = default;

    // The raw data becomes the stream's whole content (a missing stream is
    // a programming error).
    virtual void LoadCertFromStream(QIODevice* stream);
    // Empties the raw data, the five lists, the name, serial and keys, the
    // key length and the validity; SubjectString, IssuerString, SigningTime
    // and ProviderType keep their values.
    virtual void Clear();

    // When both are given, the raw data becomes those bytes.
    void GetCertificateRawDataFromCertContext(const void* buffer, std::uint32_t size);

    // The value of the first line whose part before "=" is `name` (letter
    // case aside); "" when there is none.
    QString GetSubjectFieldByOIDName(const QString& name) const;
    QString GetSubjectFieldByX500Name(const QString& name) const;
    QString GetIssuerFieldByOIDName(const QString& name) const;
    QString GetIssuerFieldByX500Name(const QString& name) const;
    QString GetExtensionFieldByOIDName(const QString& name) const;

    const QByteArray& CertRawData() const { return certRawData_; }
    QString CertName() const { return certName_; }
    void SetCertName(const QString& v) { certName_ = v; }
    QString SerialNumber() const { return serialNumber_; }
    void SetSerialNumber(const QString& v) { serialNumber_ = v; }
    QDateTime ValidFrom() const { return validFrom_; }
    void SetValidFrom(const QDateTime& v) { validFrom_ = v; }
    QDateTime ValidTo() const { return validTo_; }
    void SetValidTo(const QDateTime& v) { validTo_ = v; }
    QDateTime SigningTime() const { return signingTime_; }
    void SetSigningTime(const QDateTime& v) { signingTime_ = v; }
    std::uint32_t ProviderType() const { return providerType_; }
    void SetProviderType(std::uint32_t v) { providerType_ = v; }
    int PublicKeyLength() const { return publicKeyLength_; }
    void SetPublicKeyLength(int v) { publicKeyLength_ = v; }
    QString PublicKey() const { return publicKey_; }
    void SetPublicKey(const QString& v) { publicKey_ = v; }
    QString PublicKeySHA1() const { return publicKeySHA1_; }
    void SetPublicKeySHA1(const QString& v) { publicKeySHA1_ = v; }

    QString SubjectString() const { return subjectString_; }
    void SetSubjectString(const QString& v) { subjectString_ = v; }
    QString IssuerString() const { return issuerString_; }
    void SetIssuerString(const QString& v) { issuerString_ = v; }

    QString SubjectOIDString() const { return StringListText(subjectOID_); }
    void SetSubjectOIDString(const QString& v) { subjectOID_ = StringListFromText(v); }
    QString SubjectX500String() const { return StringListText(subjectX500_); }
    void SetSubjectX500String(const QString& v) { subjectX500_ = StringListFromText(v); }
    QString IssuerOIDString() const { return StringListText(issuerOID_); }
    void SetIssuerOIDString(const QString& v) { issuerOID_ = StringListFromText(v); }
    QString IssuerX500String() const { return StringListText(issuerX500_); }
    void SetIssuerX500String(const QString& v) { issuerX500_ = StringListFromText(v); }
    QString ExtensionsOIDString() const { return StringListText(extensionsOID_); }
    void SetExtensionsOIDString(const QString& v) { extensionsOID_ = StringListFromText(v); }

    // The lists themselves, for the fillers that add lines one by one.
    QStringList& SubjectOID() { return subjectOID_; }
    const QStringList& SubjectOID() const { return subjectOID_; }
    QStringList& ExtensionsOID() { return extensionsOID_; }
    const QStringList& ExtensionsOID() const { return extensionsOID_; }

private:
    QByteArray certRawData_;
    QString subjectString_;
    QStringList subjectOID_;
    QStringList subjectX500_;
    QString issuerString_;
    QStringList issuerOID_;
    QStringList issuerX500_;
    QStringList extensionsOID_;
    QString certName_;
    QString serialNumber_;
    QString publicKey_;
    int publicKeyLength_ = 0;
    QString publicKeySHA1_;
    QDateTime signingTime_;
    QDateTime validFrom_;
    QDateTime validTo_;
    std::uint32_t providerType_ = 0;
};

// The certificate a container offers for signing. The bytes are a copy:
// they stay valid whatever happens to the container information after.
struct TCertEncodedData {
    bool IsAvailable = false;
    QString CertName;
    QByteArray CertEncodedData;
    std::uint32_t CertEncodedSize = 0;
};

class TContainerInfo {
public:
    TContainerInfo() = default;

    QString ContainerName() const { return containerName_; }
    void SetContainerName(const QString& v) { containerName_ = v; }
    // The unique container name, or the crypto service's certificate identifier.
    QString FQCN() const { return fqcn_; }
    void SetFQCN(const QString& v) { fqcn_ = v; }
    bool IsPasswordSet() const { return isPasswordSet_; }
    void SetIsPasswordSet(bool v) { isPasswordSet_ = v; }
    QString ProviderName() const { return providerName_; }
    void SetProviderName(const QString& v) { providerName_ = v; }
    std::uint32_t ProviderType() const { return providerType_; }
    void SetProviderType(std::uint32_t v) { providerType_ = v; }
    QString CertContName() const { return certContName_; }
    void SetCertContName(const QString& v) { certContName_ = v; }
    QString CertStorName() const { return certStorName_; }
    void SetCertStorName(const QString& v) { certStorName_ = v; }
    // 2 signature key, 1 exchange key.
    std::uint32_t KeySpecification() const { return keySpecification_; }
    void SetKeySpecification(std::uint32_t v) { keySpecification_ = v; }

    bool IsCertInCont() const { return !certContData_.isEmpty(); }
    bool IsCertInStor() const { return !certStorData_.isEmpty(); }

    // When both are given, the container's (the store's) certificate
    // becomes those bytes.
    void LoadCertAsCertCont(const void* buffer, std::uint32_t size);
    void LoadCertAsCertStor(const void* buffer, std::uint32_t size);

    // The container's certificate when there is one, else the store's.
    TCertEncodedData CertData() const;

private:
    QString containerName_;
    QString fqcn_;
    bool isPasswordSet_ = false;
    QString providerName_;
    std::uint32_t providerType_ = 0;
    QString certContName_;
    QString certStorName_;
    QByteArray certContData_;
    QByteArray certStorData_;
    std::uint32_t keySpecification_ = 0;
};

} // namespace arb::crypto
