/*
 * Makes detached CMS signatures with OpenSSL and supplies two inputs for them: the hash named by a
 * certificate's signature algorithm and the signing time in the form the message carries. Hashes
 * travel as dotted OID text, so the result of CertificateSignatureHashOid can go straight into
 * SignDetachedMessage.
 */
#include "platform/crypto/signed_message.h"

#include "platform/crypto/crypto_error.h"
#include "platform/crypto/provider.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

namespace arb::crypto {

namespace {

// The last argument of OBJ_obj2txt asks for digits instead of a name, so NID_sha256 gives
// "2.16.840.1.101.3.4.2.1".
QString oidText(int nid) {
    ASN1_OBJECT* object = OBJ_nid2obj(nid);
    if (!object)
        return {};
    char buffer[128];
    const int n = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    return n > 0 ? QString::fromLatin1(buffer, n) : QString();
}

bool fail(std::uint32_t code) {
    SetLastCryptoError(code);
    return false;
}

} // namespace

QString CertificateSignatureHashOid(const CertContext& certificate) {
    int hashNid = NID_undef;
    int keyNid = NID_undef;
    if (!OBJ_find_sigid_algs(X509_get_signature_nid(certificate.Handle()), &hashNid, &keyNid) ||
        hashNid == NID_undef)
        return {};
    return oidText(hashNid);
}

// The clock reading is relabelled, not converted: 15:30 local time at UTC+3 becomes 15:30 UTC, not
// 12:30.
QDateTime SigningTimeAsWritten(const QDateTime& signingTime) {
    const QDateTime local = signingTime.isValid() ? signingTime : QDateTime::currentDateTime();
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

bool SignDetachedMessage(const CertContext& signer, EVP_PKEY* key, const QString& hashOid,
                         const QByteArray& content, const QDateTime& signingTime,
                         QByteArray& signature) {
    const QByteArray oid = hashOid.toLatin1();
    ASN1_OBJECT* hashObject = OBJ_txt2obj(oid.constData(), 1);
    const EVP_MD* md = hashObject ? EVP_get_digestbyobj(hashObject) : nullptr;
    ASN1_OBJECT_free(hashObject);
    if (!md)
        return fail(code::NTE_BAD_ALGID);
    if (!key)
        return fail(code::NTE_NO_KEY);
    // CMS_PARTIAL leaves the structure open so that the signer and its attribute can still be
    // added; CMS_BINARY keeps line ends in the content untranslated.
    const unsigned flags = CMS_BINARY | CMS_DETACHED | CMS_PARTIAL | CMS_NOSMIMECAP;
    CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, flags);
    if (!cms)
        return fail(code::NTE_NO_MEMORY);
    bool ok = false;
    BIO* data = BIO_new_mem_buf(content.constData(), static_cast<int>(content.size()));
    BIO* out = BIO_new(BIO_s_mem());
    ASN1_TIME* time = ASN1_TIME_set(nullptr, SigningTimeAsWritten(signingTime).toSecsSinceEpoch());
    CMS_SignerInfo* info =
        data && out && time ? CMS_add1_signer(cms, signer.Handle(), key, md, flags) : nullptr;
    // The signing time has to be attached before CMS_final, because the signature computed there
    // covers the signed attributes.
    if (info &&
        CMS_signed_add1_attr_by_NID(info, NID_pkcs9_signingTime, time->type, time, -1) == 1 &&
        CMS_final(cms, data, nullptr, flags) == 1 && i2d_CMS_bio(out, cms) == 1) {
        char* bytes = nullptr;
        const long n = BIO_get_mem_data(out, &bytes);
        // `bytes` points into memory owned by `out`, so the copy must be made before the BIO is
        // freed.
        signature = QByteArray(bytes, static_cast<qsizetype>(n));
        ok = true;
    }
    ASN1_TIME_free(time);
    BIO_free(out);
    BIO_free(data);
    CMS_ContentInfo_free(cms);
    return ok ? true : fail(code::NTE_FAIL);
}

} // namespace arb::crypto
