#pragma once
// Filling a TCertInfo from a decoded certificate or from the crypto
// service's description of one.

#include "platform/crypto/cert_context.h"
#include "platform/crypto/cert_info.h"
#include "platform/crypto/service_records.h"

namespace arb::crypto {

// The attribute an identifier stands for in the certification profile: the
// vendor's attribute identifiers and the natural-person and entrepreneur
// subject types are replaced, any other identifier is kept.
QString TranslateAttributeOID(const QString& oid);

// Clears `info` and fills it from the certificate; raises ECryptoError when
// an extension does not decode. Both must be given.
void FillCertInfoFromContext(const CertContext* context, TCertInfo* info);

// Fills `info` from the crypto service's certificate and, when given, the
// signing time of its verification result.
void FillCertInfoFromService(TCertInfo* info, const TCertificateInfo* service,
                             const TVerifyInfo* verify = nullptr);

// A date-time as the class library's day number (days since 30.12.1899,
// the time as the fraction); an invalid one is 0.
double DateTimeToDays(const QDateTime& value);

} // namespace arb::crypto
