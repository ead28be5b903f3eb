/*
 * Builds a certificate's one-line caption from its record: the subject, the validity period and
 * the issuer, using only the dates of the period, without clock times.
 */
#include "platform/crypto/service_records.h"

#include "platform/text/text.h"

namespace arb::crypto {

QString TCertificateInfo::CertSubjectName() const {
    QString name = SubjectCommonName;
    if (!SubjectOrganizationName.isEmpty())
        name += QStringLiteral(" (") + SubjectOrganizationName + QStringLiteral(")");
    return name + QStringLiteral(" на период с ") + text::dateToText(ValidFrom.date()) +
           QStringLiteral(" по ") + text::dateToText(ValidTo.date()) + QStringLiteral(" ") +
           IssuerCommonName;
}

} // namespace arb::crypto
