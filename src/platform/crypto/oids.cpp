/*
 * Derives the text prefix shared by two private arcs, once per process.
 */
#include "platform/crypto/oids.h"

namespace arb::crypto::oid {

QString PrivateArcPrefix() {
    static const QString prefix = [] {
        const QString enterprise = QStringLiteral("1.3.6.1.4.1.");
        const QString a = QString::fromLatin1(ProfileArc).mid(enterprise.size());
        const QString b = QString::fromLatin1(VendorArc).mid(enterprise.size());
        qsizetype n = 0;
        // Stops at the first difference or dot: "32473.1" and "32479.1" share "3247", giving
        // "1.3.6.1.4.1.3247".
        while (n < a.size() && n < b.size() && a[n] == b[n] && a[n].isDigit())
            ++n;
        return enterprise + a.left(n);
    }();
    return prefix;
}

} // namespace arb::crypto::oid
