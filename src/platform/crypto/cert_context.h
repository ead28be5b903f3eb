#pragma once
// A decoded X.509 certificate in place of the CryptoAPI certificate context:
// the encoded bytes, the serial as CryptoAPI holds it, and the names and
// extensions rendered the way the CryptoAPI formatters render them.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

typedef struct x509_st X509;
typedef struct X509_name_st X509_NAME;

namespace arb::crypto {

// Name forms of CertNameToStr: attribute identifiers as numbers, or as
// CryptoAPI's X.500 short names ("CN", "O", "S", "T", "E" …; others as
// "OID." and the number).
enum class NameForm { OID, X500 };

struct CertExtension {
    QString oid;
    QByteArray value; // the extension's encoded value (the octet string's content)
    bool critical = false;
};

class CertContext {
public:
    // nullptr with the thread's last error CRYPT_E_BAD_ENCODE when the bytes
    // are no certificate.
    static std::shared_ptr<const CertContext> Create(const QByteArray& encoded);
    // The same, raising ECryptoError.
    static std::shared_ptr<const CertContext> Decode(const QByteArray& encoded);

    ~CertContext();
    CertContext(const CertContext&) = delete;
    CertContext& operator=(const CertContext&) = delete;

    const QByteArray& Encoded() const { return encoded_; }
    X509* Handle() const { return x509_; }

    // The serial's content bytes as the encoding holds them (sign byte kept),
    // least significant first, as CryptoAPI stores them.
    QByteArray SerialNumber() const;
    // The public key bit string's bytes, and the encoded public key info.
    QByteArray PublicKeyBits() const;
    QByteArray PublicKeyInfo() const;
    // Not-before and not-after as UTC; false when a time does not convert.
    bool NotBefore(QDateTime& out) const;
    bool NotAfter(QDateTime& out) const;

    // One attribute per line, CR LF between, values not quoted; a CR or LF
    // inside a value is written as a blank so no value adds a line.
    QString SubjectText(NameForm form) const;
    QString IssuerText(NameForm form) const;

    QList<CertExtension> Extensions() const;

private:
    CertContext(X509* x509, QByteArray encoded);
    X509* x509_;
    QByteArray encoded_;
};

// Renders a name as CertNameToStr does with the CR LF and no-quoting flags.
QString CertNameToStr(const X509_NAME* name, NameForm form);

// Decodes an encoded character string (UTF8String, BMPString,
// PrintableString …) to text; false when the bytes are no string.
bool DecodeUnicodeString(const QByteArray& encoded, QString& out);

// An extension value as text on one line (OpenSSL's printer for the known
// extensions, the bytes in hexadecimal for the others); false when the value
// does not decode.
bool FormatExtension(const CertExtension& extension, QString& out);

// Upper-case hexadecimal, two digits a byte.
QString HexUpper(const QByteArray& bytes);

} // namespace arb::crypto
