#pragma once
// A detached PKCS #7 signed message (CryptSignMessage with the PKCS #7 and
// X.509 encodings): the signer certificate included, no revocation lists,
// one authenticated attribute besides the mandatory ones, the signing time.

#include "platform/crypto/cert_context.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

typedef struct evp_pkey_st EVP_PKEY;

namespace arb::crypto {

// The hash the certificate's own signature algorithm names (the system's
// OID table: signature algorithm → its hash); "" when it names none.
QString CertificateSignatureHashOid(const CertContext& certificate);

// The signing time a message carries: the date and clock time of
// `signingTime` as they are, written as UTC (no time-zone conversion); the
// local time now when `signingTime` is invalid (the class library's 0).
QDateTime SigningTimeAsWritten(const QDateTime& signingTime);

// Signs `content` detached with `key`, the private key of `signer`, hashing
// with the algorithm `hashOid`; the signing time as SigningTimeAsWritten
// gives it. False with the thread's last error (NTE_BAD_ALGID for a hash
// the layer does not have).
bool SignDetachedMessage(const CertContext& signer, EVP_PKEY* key, const QString& hashOid,
                         const QByteArray& content, const QDateTime& signingTime,
                         QByteArray& signature);

} // namespace arb::crypto
