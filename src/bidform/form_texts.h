#pragma once
// Texts the bid-form dialogs and requests share: prices typed or received as
// text, and the class name an error message of a guard starts with.

#include <QString>
#include <QVariant>
#include <exception>

namespace arb::bidform {

// Null for an empty text; a number with "," (or ".") decimals; false when
// the text is no finite number.
bool priceOf(const QString& text, QVariant& out);

// The class-library name of an error's class, as the guards of the dialogs
// and price requests put it before the message ("EConvertError",
// "ERemotableException" ...).
QString exceptionClassName(const std::exception& e);

} // namespace arb::bidform
