/*
 * Turns price text into a nullable number and an exception into the class name shown before its
 * message; neither function keeps state.
 */
#include "bidform/form_texts.h"

#include "platform/soap/soap_error.h"
#include "platform/table/table.h"
#include "platform/text/text.h"

#include <cmath>

namespace arb::bidform {

bool priceOf(const QString& text, QVariant& out) {
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        out = QVariant();
        return true;
    }
    double d = 0;
    QString c = t;
    // Both separators reach the converter as a comma: "12.50" and "12,50" each give 12.5.
    c.replace(QLatin1Char('.'), QLatin1Char(','));
    if (!text::tryTextToFloat(c, d) || !std::isfinite(d))
        return false;
    out = d;
    return true;
}

QString exceptionClassName(const std::exception& e) {
    // The first cast that matches decides the name, so a class must be tested before any base
    // class of it.
    if (dynamic_cast<const table::KeyViolation*>(&e))
        return QStringLiteral("EDBClient");
    if (dynamic_cast<const table::TableError*>(&e))
        return QStringLiteral("EDatabaseError");
    if (dynamic_cast<const text::ConvertError*>(&e))
        return QStringLiteral("EConvertError");
    if (dynamic_cast<const soap::SoapFault*>(&e))
        return QStringLiteral("ERemotableException");
    if (dynamic_cast<const soap::TransportError*>(&e) ||
        dynamic_cast<const soap::HttpStatusError*>(&e))
        return QStringLiteral("ESOAPHTTPException");
    return QStringLiteral("Exception");
}

} // namespace arb::bidform
