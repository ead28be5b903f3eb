/*
 * Converts numbers, dates, Booleans and variants to text and most of them back, translates to and
 * from windows-1251 and offers string helpers that count from 1. Floats are written by one routine
 * that takes its digits from decimalDigits; the display and wire forms differ in the separator and
 * the NaN text. Reading rests on parseInteger and parseFloat, which report failure as false, and
 * the public functions turn that into an exception, a fallback or a false of their own.
 * variantToText picks the matching writer by the type of the value.
 */
#include "platform/text/text.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

// Nothing in this file reads the system locale or any process-wide setting:
// digits are produced with std::to_chars / std::from_chars (locale-free by
// definition) and everything else is spelled out by hand.

namespace arb::text {

namespace {

// Also the index of the first digit dropped in rounding and the largest exponent written without
// scientific form.
constexpr int kPrecision = 15; // FloatToStr's significant digits

// Does not return, so callers need no value after it. Both parts go in with one arg call, so a
// "%2" inside the text is not taken for a placeholder.
[[noreturn]] void fail(const QString& text, const char* what) {
    throw ConvertError(
        QStringLiteral("'%1' is not a valid %2").arg(text, QLatin1String(what)).toStdString());
}

// Decimal digits of |value| rounded to 15 significant digits the way the
// class library's FloatToDecimal does it: first to an 18-digit integer (what
// the x87 FBSTP gives it), then half away from zero at the 15th digit.
// Returns digits without trailing zeros and the exponent e with
// |value| = 0.d1d2d3... * 10^e. value must be finite and not zero.
void decimalDigits(double value, std::string& digits, int& exponent) {
    // The longest result has 24 characters (digit, point, 17 digits, "e", sign, three exponent
    // digits), so the conversion cannot run out of room.
    char buf[64];
    // 1 + 17 digits in scientific form: "d.ddddddddddddddddde+XXX".
    auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 17);
    std::string s(buf, res.ptr);
    const auto ePos = s.find('e');
    int exp10 = std::stoi(s.substr(ePos + 1));
    std::string d;
    d.push_back(s[0]);
    // Skips the point at index 1 and takes the 17 digits up to the "e".
    d.append(s, 2, ePos - 2); // 18 digits
    // The 16th digit alone decides. 0.1 + 0.2 gives 3.00000000000000044e-01, whose 16th digit is
    // 0, so the text becomes "0,3".
    bool roundUp = d[kPrecision] >= '5';
    d.resize(kPrecision);
    if (roundUp) {
        int i = kPrecision - 1;
        // The carry runs left through nines, turning each into 0.
        while (i >= 0 && d[static_cast<size_t>(i)] == '9') {
            d[static_cast<size_t>(i)] = '0';
            --i;
        }
        // All 15 digits were nines: the number becomes 1 followed by zeros, one power of ten
        // higher. 9.999999999999999 ends as digit "1" with exponent 2, that is "10".
        if (i < 0) {
            d.insert(d.begin(), '1');
            d.pop_back();
            ++exp10;
        } else {
            ++d[static_cast<size_t>(i)];
        }
    }
    // generalFloat lays the number out by the count of digits, so zeros at the end must not be
    // counted.
    while (d.size() > 1 && d.back() == '0')
        d.pop_back();
    digits = d;
    // Scientific form has the point after the first digit, the form returned here before it.
    exponent = exp10 + 1;
}

QString generalFloat(double value, QChar sep, const char* nanText) {
    // NaN, infinities and zero must be dealt with first, as decimalDigits cannot take them.
    if (std::isnan(value))
        return QLatin1String(nanText);
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0)
        return QStringLiteral("0"); // also negative zero
    std::string digits;
    int e = 0;
    decimalDigits(value, digits, e);
    const int n = static_cast<int>(digits.size());
    QString out;
    if (value < 0)
        out += QLatin1Char('-');
    // e is the count of digits before the separator. 1e14 (e = 15) is written in full and 1e15 as
    // "1E15"; 0.0001 (e = -3) gives "0,0001" and 0.00001 gives "1E-5".
    if (e > kPrecision || e < -3) {
        // Scientific: d[,ddd]E[-]x
        out += QLatin1Char(digits[0]);
        if (n > 1) {
            out += sep;
            out += QLatin1String(digits.data() + 1, n - 1);
        }
        out += QLatin1Char('E');
        // One digit already stands before the separator, hence e - 1; a positive exponent gets no
        // plus sign.
        out += QString::number(e - 1);
    } else if (e <= 0) {
        out += QLatin1Char('0');
        out += sep;
        // The zeros between the separator and the first digit: 0.0012 has e = -2 and gets two.
        out += QString(-e, QLatin1Char('0'));
        out += QLatin1String(digits.data(), n);
    } else if (e >= n) {
        out += QLatin1String(digits.data(), n);
        // Puts back the zeros that were stripped: 1200 is "12" with e = 4.
        out += QString(e - n, QLatin1Char('0'));
    } else {
        // The separator falls inside the digits: "125" with e = 2 gives "12,5".
        out += QLatin1String(digits.data(), e);
        out += sep;
        out += QLatin1String(digits.data() + e, n - e);
    }
    return out;
}

// A tab or a no-break space is not a blank here, so the parsers refuse a text containing one.
bool isBlank(QChar c) {
    return c == QLatin1Char(' ');
}

// Takes ASCII digits alone; QChar::isDigit would also accept those of other scripts, which the
// arithmetic on u'0' cannot handle.
bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Val as StrToInt/StrToInt64 use it: blanks before, sign, "$"/"0x"/"0X" hex
// prefix, digits to the end. Decimal values must fit [min, max]; hexadecimal
// ones may use the full unsigned width (bits) and wrap, as in the class
// library ("$FFFFFFFF" is -1).
bool parseInteger(const QString& text, int bits, qint64& out) {
    const qsizetype len = text.size();
    qsizetype i = 0;
    while (i < len && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < len && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    bool hex = false;
    if (i < len && text[i] == QLatin1Char('$')) {
        hex = true;
        ++i;
    } else if (i + 1 < len && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    // Nothing after the blanks, sign or prefix: "", "-" and "$" are refused.
    if (i >= len)
        return false;
    // Shifting a 64-bit one by 64 would be undefined, hence the separate case.
    const quint64 unsignedMax =
        bits == 64 ? std::numeric_limits<quint64>::max() : (quint64{1} << bits) - 1;
    quint64 acc = 0;
    for (; i < len; ++i) {
        int d = hex ? hexValue(text[i]) : (isDigit(text[i]) ? text[i].unicode() - u'0' : -1);
        // Blanks after the number end up here as well: " 5" is read, "5 " is refused.
        if (d < 0)
            return false;
        const quint64 base = hex ? 16 : 10;
        // Tested before multiplying, so acc cannot wrap. At 32 bits, after 429496729 a digit 5
        // still fits ((4294967295 - 5) / 10 = 429496729) and a 6 does not.
        if (acc > (unsignedMax - static_cast<quint64>(d)) / base)
            return false;
        acc = acc * base + static_cast<quint64>(d);
    }
    const quint64 signedMax = (quint64{1} << (bits - 1)) - 1;
    if (hex) {
        // Two's complement reinterpretation at the given width.
        const quint64 v = negative ? (~acc + 1) : acc;
        out = bits == 64 ? static_cast<qint64>(v)
                         : static_cast<qint64>(static_cast<qint32>(static_cast<quint32>(v)));
        return true;
    }
    if (negative) {
        // The negative range reaches one further than the positive one. That lowest value is built
        // as -max - 1, because at 64 bits its magnitude does not fit a qint64.
        if (acc > signedMax + 1)
            return false;
        out =
            acc == signedMax + 1 ? -static_cast<qint64>(signedMax) - 1 : -static_cast<qint64>(acc);
    } else {
        if (acc > signedMax)
            return false;
        out = static_cast<qint64>(acc);
    }
    return true;
}

// TextToFloat with "," as separator: blanks, sign, digits [, digits],
// [E|e [sign] digits], blanks. "INF", "-INF" and "NAN" (any case) are read
// back as the values floatToText writes for them.
bool parseFloat(const QString& text, double& out) {
    const qsizetype len = text.size();
    qsizetype i = 0;
    while (i < len && isBlank(text[i]))
        ++i;
    qsizetype end = len;
    while (end > i && isBlank(text[end - 1]))
        --end;
    if (i >= end)
        return false;
    // The number rewritten for from_chars: "." for the separator and no sign, since from_chars
    // refuses a leading plus.
    std::string s;
    bool negative = false;
    if (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // The special words must fill everything after the sign, so "INFO" is not taken for INF.
    const QString rest = text.mid(i, end - i);
    if (rest.compare(QLatin1String("INF"), Qt::CaseInsensitive) == 0) {
        out = negative ? -std::numeric_limits<double>::infinity()
                       : std::numeric_limits<double>::infinity();
        return true;
    }
    if (rest.compare(QLatin1String("NAN"), Qt::CaseInsensitive) == 0) {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    int mantissaDigits = 0;
    int intDigits = 0; // significant digits before the separator
    for (; i < end && isDigit(text[i]); ++i) {
        // Zeros in front do not count: "0012" has two significant digits.
        if (intDigits > 0 || text[i] != QLatin1Char('0'))
            ++intDigits;
        s.push_back(static_cast<char>(text[i].unicode()));
        ++mantissaDigits;
    }
    // Needed, like intDigits, to tell overflow from underflow further down.
    int leadingFractionZeros = 0;
    bool significantSeen = intDigits > 0;
    if (i < end && text[i] == QLatin1Char(',')) {
        s.push_back('.');
        ++i;
        for (; i < end && isDigit(text[i]); ++i) {
            if (!significantSeen && text[i] == QLatin1Char('0'))
                ++leadingFractionZeros;
            else
                significantSeen = true;
            s.push_back(static_cast<char>(text[i].unicode()));
            ++mantissaDigits;
        }
    }
    // Digits on one side of the separator are enough: "5," and ",5" pass, "," does not.
    if (mantissaDigits == 0)
        return false;
    long long exp10 = 0;
    if (i < end && (text[i] == QLatin1Char('E') || text[i] == QLatin1Char('e'))) {
        s.push_back('e');
        ++i;
        bool expNegative = false;
        if (i < end && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
            expNegative = text[i] == QLatin1Char('-');
            s.push_back(static_cast<char>(text[i].unicode()));
            ++i;
        }
        int expDigits = 0;
        for (; i < end && isDigit(text[i]); ++i) {
            s.push_back(static_cast<char>(text[i].unicode()));
            // Stops growing once it has six digits, far beyond the range of a double, so a very
            // long exponent cannot overflow it.
            if (exp10 < 100000)
                exp10 = exp10 * 10 + (text[i].unicode() - u'0');
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
        if (expNegative)
            exp10 = -exp10;
    }
    if (i != end)
        return false;
    double v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // On a range error the pointer still stands behind the number, so this test holds for that
    // case too.
    if (res.ptr != s.data() + s.size())
        return false;
    // from_chars gives one code for too large and too small and leaves v unset, so the case is
    // worked out from the text. "1E400" has magnitude 400 and is refused; "0,001E-400" has -400 -
    // 3 = -403 and reads as zero.
    if (res.ec == std::errc::result_out_of_range) {
        // A zero mantissa is zero whatever its exponent.
        if (!significantSeen) {
            v = 0;
        } else {
            // Decimal magnitude of the first significant digit decides.
            const long long magnitude =
                exp10 + (intDigits > 0 ? intDigits - 1 : -(leadingFractionZeros + 1));
            if (magnitude > 0)
                return false; // overflow
            v = 0;            // underflow reads as zero
        }
    } else if (res.ec != std::errc{}) {
        return false;
    }
    if (std::isinf(v))
        return false;
    out = negative ? -v : v;
    return true;
}

QString two(int v) {
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

// The year is padded to four digits, the count that textToDate asks for.
QString dateDigits(const QDate& d) {
    return two(d.day()) + QLatin1Char('.') + two(d.month()) + QLatin1Char('.') +
           QString::number(d.year()).rightJustified(4, QLatin1Char('0'));
}

// Milliseconds are dropped, not rounded.
QString timeDigits(const QTime& t) {
    return two(t.hour()) + QLatin1Char(':') + two(t.minute()) + QLatin1Char(':') + two(t.second());
}

// Windows-1251, 0x80..0xFF (Microsoft's code chart; 0x98 is unassigned and,
// as in Windows' own conversion, stands for U+0098).
constexpr std::array<char16_t, 128> kCp1251High = {
    u'\u0402', u'\u0403', u'\u201A', u'\u0453', u'\u201E', u'\u2026', u'\u2020', u'\u2021', // 80
    u'\u20AC', u'\u2030', u'\u0409', u'\u2039', u'\u040A', u'\u040C', u'\u040B', u'\u040F', // 88
    u'\u0452', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014', // 90
    u'\u0098', u'\u2122', u'\u0459', u'\u203A', u'\u045A', u'\u045C', u'\u045B', u'\u045F', // 98
    u'\u00A0', u'\u040E', u'\u045E', u'\u0408', u'\u00A4', u'\u0490', u'\u00A6', u'\u00A7', // A0
    u'\u0401', u'\u00A9', u'\u0404', u'\u00AB', u'\u00AC', u'\u00AD', u'\u00AE', u'\u0407', // A8
    u'\u00B0', u'\u00B1', u'\u0406', u'\u0456', u'\u0491', u'\u00B5', u'\u00B6', u'\u00B7', // B0
    u'\u0451', u'\u2116', u'\u0454', u'\u00BB', u'\u0458', u'\u0405', u'\u0455', u'\u0457', // B8
    u'\u0410', u'\u0411', u'\u0412', u'\u0413', u'\u0414', u'\u0415', u'\u0416', u'\u0417', // C0
    u'\u0418', u'\u0419', u'\u041A', u'\u041B', u'\u041C', u'\u041D', u'\u041E', u'\u041F', // C8
    u'\u0420', u'\u0421', u'\u0422', u'\u0423', u'\u0424', u'\u0425', u'\u0426', u'\u0427', // D0
    u'\u0428', u'\u0429', u'\u042A', u'\u042B', u'\u042C', u'\u042D', u'\u042E', u'\u042F', // D8
    u'\u0430', u'\u0431', u'\u0432', u'\u0433', u'\u0434', u'\u0435', u'\u0436', u'\u0437', // E0
    u'\u0438', u'\u0439', u'\u043A', u'\u043B', u'\u043C', u'\u043D', u'\u043E', u'\u043F', // E8
    u'\u0440', u'\u0441', u'\u0442', u'\u0443', u'\u0444', u'\u0445', u'\u0446', u'\u0447', // F0
    u'\u0448', u'\u0449', u'\u044A', u'\u044B', u'\u044C', u'\u044D', u'\u044E', u'\u044F', // F8
};

char toCp1251Byte(char32_t cp) {
    if (cp < 0x80)
        return static_cast<char>(cp);
    // Reverse of the table above for the basic plane, built once; 0 = not in
    // the code page (0x00 itself is below 0x80 and never looked up here).
    static const std::array<unsigned char, 0x10000> reverse = [] {
        // U+0410 is entry 64 of the table, so its slot gets 0x80 + 64 = 0xC0.
        std::array<unsigned char, 0x10000> r{};
        for (size_t i = 0; i < kCp1251High.size(); ++i)
            r[kCp1251High[i]] = static_cast<unsigned char>(0x80 + i);
        return r;
    }();
    // Values beyond the basic plane must not index the array; they count as not in the code page.
    const unsigned char b = cp < 0x10000 ? reverse[cp] : 0;
    return b ? static_cast<char>(b) : '?';
}

} // namespace

QString floatToText(double value) {
    return generalFloat(value, QLatin1Char(','), "NAN");
}

// textToFloat expects "," and refuses a text written here with a fraction.
QString floatToWireText(double value) {
    // soap-wire.md: "." separator, up to 15 significant digits, "NaN", "INF", "-INF".
    return generalFloat(value, QLatin1Char('.'), "NaN");
}

double textToFloat(const QString& text) {
    double v = 0;
    if (!parseFloat(text, v))
        fail(text, "floating point value");
    return v;
}

// out keeps its old value when the text is refused.
bool tryTextToFloat(const QString& text, double& out) {
    return parseFloat(text, out);
}

int textToInt(const QString& text) {
    // Parsed at 32 bits, so the narrowing cast below loses nothing.
    qint64 v = 0;
    if (!parseInteger(text, 32, v))
        fail(text, "integer value");
    return static_cast<int>(v);
}

qint64 textToInt64(const QString& text) {
    qint64 v = 0;
    if (!parseInteger(text, 64, v))
        fail(text, "integer value");
    return v;
}

int textToIntDef(const QString& text, int fallback) {
    int v = 0;
    return tryTextToInt(text, v) ? v : fallback;
}

bool tryTextToInt(const QString& text, int& out) {
    qint64 v = 0;
    if (!parseInteger(text, 32, v))
        return false;
    out = static_cast<int>(v);
    return true;
}

QString intToText(qint64 value) {
    return QString::number(value);
}

QString boolToText(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

bool textToBool(const QString& text) {
    // StrToBool: a number first (0 is False, any other True), then the
    // Boolean texts without regard to case.
    double v = 0;
    // Any number form is accepted: "0,0" is False, "1,5" is True.
    if (parseFloat(text, v))
        return v != 0;
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    fail(text, "boolean value");
}

// An invalid date becomes a null text, which textToDate does not read back but refuses.
QString dateToText(const QDate& date) {
    return date.isValid() ? dateDigits(date) : QString();
}

QDate textToDate(const QString& text) {
    // d[d].m[m].yyyy with blanks around.
    const qsizetype len = text.size();
    qsizetype i = 0;
    while (i < len && isBlank(text[i]))
        ++i;
    qsizetype end = len;
    while (end > i && isBlank(text[end - 1]))
        --end;
    int parts[3] = {0, 0, 0};
    const int maxDigits[3] = {2, 2, 4};
    const int minDigits[3] = {1, 1, 4};
    for (int p = 0; p < 3; ++p) {
        if (p > 0) {
            if (i >= end || text[i] != QLatin1Char('.'))
                fail(text, "date");
            ++i;
        }
        int digits = 0;
        // Stops at the longest allowed length, so a surplus digit fails the next test:
        // "123.1.2024" finds "3" where the dot should be.
        while (i < end && isDigit(text[i]) && digits < maxDigits[p]) {
            parts[p] = parts[p] * 10 + (text[i].unicode() - u'0');
            ++digits;
            ++i;
        }
        // Days and months may have one digit, but the year needs four: "1.2.24" is refused.
        if (digits < minDigits[p])
            fail(text, "date");
    }
    // Catches a fifth year digit or a time after the date.
    if (i != end)
        fail(text, "date");
    // QDate takes year, month, day; its own check refuses dates such as 31.02.2024.
    const QDate d(parts[2], parts[1], parts[0]);
    if (!d.isValid())
        fail(text, "date");
    return d;
}

QDate incMonth(const QDate& date, int months) {
    if (!date.isValid())
        return date;
    // Months counted from year 0 so that negative steps carry into years.
    const int total = date.year() * 12 + (date.month() - 1) + months;
    // Division in C++ rounds toward zero, but the year must round down: a total of -1 gives year
    // -1, month 12, where plain division would give month 0.
    const int year = total >= 0 ? total / 12 : (total - 11) / 12;
    const int month = total - year * 12 + 1;
    const int day = std::min(date.day(), QDate(year, month, 1).daysInMonth());
    return QDate(year, month, day);
}

// The distance without its sign; 0 stands for equal dates as well as for an invalid one.
int daysBetween(const QDate& a, const QDate& b) {
    if (!a.isValid() || !b.isValid())
        return 0;
    return static_cast<int>(std::abs(a.daysTo(b)));
}

int quarterOf(const QDate& date) {
    // April gives (4 - 1) / 3 + 1 = 2; 0 marks an invalid date.
    return date.isValid() ? (date.month() - 1) / 3 + 1 : 0;
}

QString dateTimeToText(const QDateTime& value) {
    if (!value.isValid())
        return QString();
    const QTime t = value.time();
    // Milliseconds count in this test though they are not written: half a second past midnight
    // gives the date followed by "00:00:00".
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0 && t.msec() == 0)
        return dateDigits(value.date());
    return dateDigits(value.date()) + QLatin1Char(' ') + timeDigits(t);
}

QString variantToText(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return boolToText(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Kept apart from the signed types, because the upper half of the unsigned 64-bit range
        // does not fit a qlonglong.
        return QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        // A float is widened first and shows its binary error within 15 digits: 0.1f becomes
        // "0,100000001490116".
        return floatToText(value.toDouble());
    case QMetaType::QDate:
        return dateToText(value.toDate());
    case QMetaType::QDateTime:
        return dateTimeToText(value.toDateTime());
    case QMetaType::QTime: {
        const QTime t = value.toTime();
        return t.isValid() ? timeDigits(t) : QString();
    }
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return fromCp1251(value.toByteArray());
    default:
        return value.toString();
    }
}

int pos(const QString& needle, const QString& haystack) {
    // indexOf finds an empty text at 0, which would become 1; here it counts as not found.
    // Otherwise its -1 for "not found" turns into 0.
    if (needle.isEmpty())
        return 0;
    return static_cast<int>(haystack.indexOf(needle)) + 1;
}

QString copy(const QString& text, int index, int count) {
    // An index below 1 moves to the start without shortening count.
    if (index < 1)
        index = 1;
    const qsizetype len = text.size();
    if (count <= 0 || index > len)
        return QString();
    const qsizetype start = index - 1;
    // Compared with what is left rather than by adding index and count, which could overflow:
    // copy("abcd", 3, 5) takes min(5, 2) characters, "cd".
    const qsizetype n = std::min<qsizetype>(count, len - start);
    return text.mid(start, n);
}

void remove(QString& text, int index, int count) {
    const qsizetype len = text.size();
    // Unlike copy, an index below 1 removes nothing.
    if (index < 1 || index > len || count <= 0)
        return;
    const qsizetype start = index - 1;
    text.remove(start, std::min<qsizetype>(count, len - start));
}

// Takes a single UTF-16 unit; a surrogate is not in the table and gives "?".
char toCp1251Char(char16_t c) {
    return toCp1251Byte(c);
}

QByteArray toCp1251(const QString& text) {
    const qsizetype len = text.size();
    // One byte per UTF-16 unit is the most that can be needed; a surrogate pair takes one for its
    // two units, so the end is cut to what was written.
    QByteArray out(len, Qt::Uninitialized);
    char* d = out.data();
    const QChar* p = text.constData();
    for (qsizetype i = 0; i < len; ++i) {
        const QChar c = p[i];
        if (c.isHighSurrogate() && i + 1 < len && p[i + 1].isLowSurrogate()) {
            *d++ = '?'; // no character outside the BMP is in the code page
            ++i;
            continue;
        }
        *d++ = toCp1251Byte(c.unicode());
    }
    out.truncate(d - out.data());
    return out;
}

QString fromCp1251(const QByteArray& bytes) {
    // Each byte gives exactly one character, so the size is final and no input can fail. toCp1251
    // turns the result back into the same bytes.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        *d++ = b < 0x80 ? QChar(b) : QChar(kCp1251High[b - 0x80u]);
    }
    return out;
}

} // namespace arb::text
