/*
 * Builds P-256 keys, X.509 certificates and CMS signatures with OpenSSL. Certificates come from
 * make: without an issuer it produces a self-signed one, which TestPki uses for its root, and
 * Issue passes that root as the issuer. An Issued object owns the certificate and key together.
 * Failures caught by check are thrown as std::runtime_error, so a test stops at the step that went
 * wrong.
 */
#include "test_pki.h"

#include <atomic>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace arb::testpki {

namespace {

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test PKI: ") + what);
}

// Takes over the BIO and frees it. The data pointer leads into the BIO's own buffer, so the bytes
// are copied out first.
QByteArray bioBytes(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    QByteArray bytes(data, static_cast<qsizetype>(n));
    BIO_free(bio);
    return bytes;
}

EVP_PKEY* newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "key");
    return key;
}

// The last argument 1 accepts dotted numbers alone, so a short name such as "CN" throws. The
// caller frees the result.
ASN1_OBJECT* object(const QString& oid) {
    ASN1_OBJECT* o = OBJ_txt2obj(oid.toLatin1().constData(), 1);
    check(o != nullptr, "object identifier");
    return o;
}

void setName(X509_NAME* name, const QList<NameEntry>& entries) {
    for (const NameEntry& e : entries) {
        ASN1_OBJECT* o = object(e.oid);
        const QByteArray value = e.value.toUtf8();
        const int type =
            e.oid == QLatin1String("2.5.4.6") ? V_ASN1_PRINTABLESTRING : V_ASN1_UTF8STRING;
        // Position -1 with set 0 appends each entry as a separate name component, so the list
        // order is kept in the certificate.
        const int ok = X509_NAME_add_entry_by_OBJ(
            name, o, type, reinterpret_cast<const unsigned char*>(value.constData()),
            static_cast<int>(value.size()), -1, 0);
        // Freed before the check so that a throw does not leak it; the entry has its own copy.
        ASN1_OBJECT_free(o);
        check(ok == 1, "name entry");
    }
}

// Wraps the content bytes in a DER INTEGER by hand and lets OpenSSL parse it, so the caller
// controls the sign byte: {0x00, 0x80, 0x01} becomes 02 03 00 80 01. The length takes one byte in
// short form, which limits the content to 127 bytes.
void setSerial(X509* cert, QByteArray content) {
    if (content.isEmpty()) {
        // The counter is shared by the whole process and atomic, so tests on several threads get
        // different serials. The first is 0x100000, or the bytes 10 00 00.
        static std::atomic<unsigned> next{0x100000};
        const unsigned n = next++;
        content = QByteArray::fromHex(QByteArray::number(n, 16).rightJustified(6, '0'));
    }
    QByteArray der;
    der.append(char(0x02));
    der.append(static_cast<char>(content.size()));
    der.append(content);
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    ASN1_INTEGER* serial = d2i_ASN1_INTEGER(nullptr, &p, der.size());
    check(serial != nullptr, "serial");
    X509_set_serialNumber(cert, serial);
    ASN1_INTEGER_free(serial);
}

// The value must already be encoded; it goes into the extension's OCTET STRING unchanged and
// unchecked.
void addExtension(X509* cert, const Extension& e) {
    ASN1_OBJECT* o = object(e.oid);
    ASN1_OCTET_STRING* data = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(data, reinterpret_cast<const unsigned char*>(e.value.constData()),
                          static_cast<int>(e.value.size()));
    X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, o, e.critical ? 1 : 0, data);
    ASN1_OCTET_STRING_free(data);
    ASN1_OBJECT_free(o);
    check(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, "extension");
    X509_EXTENSION_free(ext);
}

// OpenSSL parses the value in its configuration syntax, where a leading "critical," sets the
// critical flag. The context supplies the two certificates from which key identifiers are derived.
void addNidExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, "standard extension");
    X509_EXTENSION_free(ext);
}

void setTime(ASN1_TIME* field, const QDateTime& when) {
    check(ASN1_TIME_set(field, static_cast<time_t>(when.toSecsSinceEpoch())) != nullptr, "time");
}

std::shared_ptr<Issued> make(const CertRequest& request, const Issued* issuer) {
    EVP_PKEY* key = newKey();
    X509* cert = X509_new();
    // Ownership passes to Issued at once, so a throw from a later step frees both the certificate
    // and the key.
    auto issued = std::make_shared<Issued>(cert, key);
    // Versions are counted from zero: 2 means v3, which extensions require.
    X509_set_version(cert, 2);
    setSerial(cert, request.serial);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    setTime(X509_getm_notBefore(cert),
            request.notBefore.isValid() ? request.notBefore : now.addDays(-1));
    setTime(X509_getm_notAfter(cert),
            request.notAfter.isValid() ? request.notAfter : now.addYears(1));
    setName(X509_get_subject_name(cert), request.subject);
    // A self-signed certificate copies its own subject as issuer, so the subject has to be set
    // before this line.
    X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer->Cert())
                                                 : X509_get_subject_name(cert));
    // The "hash" key identifier below is computed from this public key, so the key must be in
    // place first.
    X509_set_pubkey(cert, key);
    X509* issuerCert = issuer != nullptr ? issuer->Cert() : cert;
    addNidExtension(cert, issuerCert, NID_basic_constraints,
                    request.ca ? "critical,CA:TRUE" : "CA:FALSE");
    addNidExtension(cert, issuerCert, NID_key_usage,
                    request.ca ? "critical,keyCertSign,cRLSign"
                               : "critical,digitalSignature,nonRepudiation");
    addNidExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    // The identifier is copied from the issuer's subject key identifier; a self-signed certificate
    // goes without it.
    if (issuer != nullptr)
        addNidExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    for (const Extension& e : request.extensions)
        addExtension(cert, e);
    // Signing comes last because the signature covers all the fields set above. The issuer's key
    // is used, or the certificate's own when there is no issuer.
    check(X509_sign(cert, issuer != nullptr ? issuer->Key() : key, EVP_sha256()) > 0, "signing");
    return issued;
}

} // namespace

// Returns tag, length and bytes: "AB" becomes 0C 02 41 42. OpenSSL allocates the output buffer
// because der starts as null, hence OPENSSL_free.
QByteArray Utf8StringDer(const QString& text) {
    ASN1_UTF8STRING* s = ASN1_UTF8STRING_new();
    const QByteArray utf8 = text.toUtf8();
    ASN1_STRING_set(s, utf8.constData(), static_cast<int>(utf8.size()));
    unsigned char* der = nullptr;
    const int n = i2d_ASN1_UTF8STRING(s, &der);
    ASN1_UTF8STRING_free(s);
    check(n > 0, "UTF8String");
    QByteArray bytes(reinterpret_cast<const char*>(der), n);
    OPENSSL_free(der);
    return bytes;
}

// Takes ownership of both pointers; the caller must not free them.
Issued::Issued(X509* cert, EVP_PKEY* key) : cert_(cert), key_(key) {}

Issued::~Issued() {
    X509_free(cert_);
    EVP_PKEY_free(key_);
}

QByteArray Issued::CertDer() const {
    unsigned char* der = nullptr;
    const int n = i2d_X509(cert_, &der);
    check(n > 0, "certificate encoding");
    QByteArray bytes(reinterpret_cast<const char*>(der), n);
    OPENSSL_free(der);
    return bytes;
}

QByteArray Issued::CertPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert_);
    return bioBytes(bio);
}

QByteArray Issued::KeyPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key_, nullptr, nullptr, 0, nullptr, nullptr);
    return bioBytes(bio);
}

TestPki::TestPki(const QList<NameEntry>& rootSubject) {
    CertRequest request;
    request.subject =
        rootSubject.isEmpty()
            ? QList<NameEntry>{{QStringLiteral("2.5.4.6"), QStringLiteral("BY")},
                               {QStringLiteral("2.5.4.10"), QStringLiteral("Тестовый УЦ")},
                               {QStringLiteral("2.5.4.3"), QStringLiteral("Корневой УЦ")}}
            : rootSubject;
    // Each root has serial 1 and a new key, so two default authorities look alike by issuer and
    // serial but cannot verify each other's certificates.
    request.serial = QByteArray::fromHex("01");
    request.ca = true;
    root_ = make(request, nullptr);
}

// The root is read during the call and not kept by the result, so the certificate may outlive this
// object.
std::shared_ptr<Issued> TestPki::Issue(const CertRequest& request) const {
    return make(request, root_.get());
}

QByteArray TestPki::SignCms(const Issued& signer, const QByteArray& content, bool detached) {
    // CMS_BINARY signs the bytes as they are, matching the flag CheckDetachedCms verifies with;
    // without CMS_DETACHED the content is embedded in the message.
    BIO* in = BIO_new_mem_buf(content.constData(), static_cast<int>(content.size()));
    unsigned flags = CMS_BINARY;
    if (detached)
        flags |= CMS_DETACHED;
    CMS_ContentInfo* cms = CMS_sign(signer.Cert(), signer.Key(), nullptr, in, flags);
    BIO_free(in);
    check(cms != nullptr, "CMS signature");
    BIO* out = BIO_new(BIO_s_mem());
    const int ok = i2d_CMS_bio(out, cms);
    CMS_ContentInfo_free(cms);
    if (ok != 1) {
        // On failure the BIO is freed here, before check throws; on success bioBytes frees it.
        BIO_free(out);
        check(false, "CMS encoding");
    }
    return bioBytes(out);
}

} // namespace arb::testpki
