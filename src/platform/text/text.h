#pragma once
// Number, date and text conventions of the class library the exchange was
// built with. The exchange parses the texts we send, so every conversion is
// done here, the same way, whatever the system locale says: "," decimal
// separator, "dd.mm.yyyy" dates, "True"/"False".

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QVariant>
#include <stdexcept>

namespace arb::text {

// A text that does not convert; the message names the text, e.g.
// "'abc' is not a valid integer value".
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Float to text: 15 significant digits, general format, "," separator,
// exponent written "1E-5" / "1,5E20" (no "+", no leading zeros in the exponent).
QString floatToText(double value);
// Same with "." as separator (the SOAP wire writes floats so).
QString floatToWireText(double value);

// Text to float: blanks around allowed, "," separator ("." is refused, as in
// the class library with a "," setting), optional sign and exponent; "INF",
// "-INF" and "NAN" (any case) read back what floatToText writes. Overflow
// raises, underflow gives 0.
double textToFloat(const QString& text); // throws ConvertError
bool tryTextToFloat(const QString& text, double& out);

// Text to integer (32-bit): optional blanks before (none after), sign,
// "$"/"0x" hex prefix. Decimal texts out of range raise; hex texts may use
// the full unsigned width and wrap as in the class library ("$FFFFFFFF" = -1).
int textToInt(const QString& text);      // throws ConvertError
qint64 textToInt64(const QString& text); // throws ConvertError
int textToIntDef(const QString& text, int fallback);
bool tryTextToInt(const QString& text, int& out);
QString intToText(qint64 value);

// "True" / "False"; text to Boolean accepts those (any case) and, as
// StrToBool, any number text (0 is False, anything else True).
QString boolToText(bool value);
bool textToBool(const QString& text); // throws ConvertError

// "dd.mm.yyyy"; an invalid date gives "".
QString dateToText(const QDate& date);
QDate textToDate(const QString& text); // throws ConvertError
// "dd.mm.yyyy hh:mm:ss"; midnight shows the date only; invalid gives "".
QString dateTimeToText(const QDateTime& value);

// Month arithmetic as the class library's IncMonth: the day is kept and
// clamped to the last day of the target month (31.01 plus one month is the
// last day of February); months may be negative. An invalid date stays
// invalid.
QDate incMonth(const QDate& date, int months);
// Whole days between two dates, whatever their order (DaysBetween); 0 when
// either is invalid.
int daysBetween(const QDate& a, const QDate& b);
// Calendar quarter 1..4 of a date (Quarter); 0 when it is invalid.
int quarterOf(const QDate& date);

// Variant to text as the class library's VarToStr: Null gives "", numbers and
// dates as above, Booleans "True"/"False".
QString variantToText(const QVariant& value);

// 1-based helpers for marker texts: pos gives 0 when absent; copy and remove
// clamp their range to the text like the class library's Copy and Delete.
int pos(const QString& needle, const QString& haystack);
QString copy(const QString& text, int index, int count);
void remove(QString& text, int index, int count);

// 8-bit text in the "windows-1251" code page.
QByteArray toCp1251(const QString& text);
// One character of the basic plane in the code page, "?" when it is not there.
char toCp1251Char(char16_t c);
QString fromCp1251(const QByteArray& bytes);

} // namespace arb::text
