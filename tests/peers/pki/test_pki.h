#pragma once
// A small certification authority made at test time: a root and the
// certificates it issues (chosen subjects, serials and extensions), and CMS
// signatures made with their keys. For the tests and the fake services.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace arb::testpki {

// A name attribute by its number ("2.5.4.3"), written as a UTF8String
// (PrintableString for the country).
struct NameEntry {
    QString oid;
    QString value;
};

// An extension by its number with its encoded value.
struct Extension {
    QString oid;
    QByteArray value;
    bool critical = false;
};

// An encoded UTF8String, the value of a string-valued extension.
QByteArray Utf8StringDer(const QString& text);

struct CertRequest {
    QList<NameEntry> subject;
    // The serial's content bytes as encoded, most significant first, sign
    // byte included ({0x00, 0x80, 0x01}); empty gives a fresh one.
    QByteArray serial;
    QDateTime notBefore; // default: a day ago
    QDateTime notAfter;  // default: in a year
    QList<Extension> extensions;
    bool ca = false;
};

// A certificate with its private key.
class Issued {
public:
    Issued(X509* cert, EVP_PKEY* key);
    ~Issued();
    Issued(const Issued&) = delete;
    Issued& operator=(const Issued&) = delete;

    QByteArray CertDer() const;
    QByteArray CertPem() const;
    QByteArray KeyPem() const; // unencrypted PKCS#8
    X509* Cert() const { return cert_; }
    EVP_PKEY* Key() const { return key_; }

private:
    X509* cert_;
    EVP_PKEY* key_;
};

class TestPki {
public:
    // A root with the given subject (a default one when empty).
    explicit TestPki(const QList<NameEntry>& rootSubject = {});

    const Issued& Root() const { return *root_; }
    // A certificate signed by the root.
    std::shared_ptr<Issued> Issue(const CertRequest& request) const;

    // A CMS SignedData over `content` by `signer` (its certificate included),
    // detached or with the content inside, with a signing-time attribute.
    static QByteArray SignCms(const Issued& signer, const QByteArray& content, bool detached);

private:
    std::shared_ptr<Issued> root_;
};

} // namespace arb::testpki
