// Table tests of the class library's number, date and text conventions.
// The program runs with a "." locale (see CMakeLists.txt) and additionally
// sets the C locale and Qt's default locale to English below: any code that
// read either would write "." and fail the "," expectations.
#include "platform/text/text.h"

#include <QDateTime>
#include <QLocale>
#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace arb::text;

namespace {

class DotLocale : public testing::Environment {
public:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        if (!std::setlocale(LC_ALL, "en_US.UTF-8"))
            std::setlocale(LC_ALL, "C.UTF-8");
    }
};
[[maybe_unused]] testing::Environment* const dotLocale =
    testing::AddGlobalTestEnvironment(new DotLocale);

constexpr double kInf = std::numeric_limits<double>::infinity();

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

template <typename F> std::string errorOf(F&& f) {
    try {
        f();
    } catch (const ConvertError& e) {
        return e.what();
    }
    return "no error";
}

TEST(Text, LocaleIsDotLocale) {
    // The environment the other tests run in really has "." separators.
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral("."));
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
}

struct FloatCase {
    double value;
    const char* text;
};

TEST(Text, FloatToText) {
    const FloatCase cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {100.0, "100"},
        {-1.5, "-1,5"},
        {0.1, "0,1"},
        {0.1 + 0.2, "0,3"},
        {2.675, "2,675"},
        {123.456, "123,456"},
        {1234567.89, "1234567,89"},
        {1.0 / 3, "0,333333333333333"},
        {2.0 / 3, "0,666666666666667"},
        {-2.0 / 3, "-0,666666666666667"},
        {1.0000000000000002, "1"},
        {12345678901234.5, "12345678901234,5"},
        {123456789012345.6, "123456789012346"},
        // Small numbers: fixed down to 4 leading zeros (exponent -4).
        {0.0001, "0,0001"},
        {0.00012345, "0,00012345"},
        {std::nextafter(0.0001, 0.0), "0,0001"}, // rounds up into fixed range
        {0.00001, "1E-5"},
        {0.000012345, "1,2345E-5"},
        {-0.00001, "-1E-5"},
        {-2.5e-10, "-2,5E-10"},
        {1e-300, "1E-300"},
        {5e-324, "4,94065645841247E-324"},
        // Large numbers: fixed up to 15 integer digits.
        {999999999999999.0, "999999999999999"},
        {-999999999999999.0, "-999999999999999"},
        {1e14, "100000000000000"},
        {99999999999999.99, "100000000000000"},
        {1e15, "1E15"},
        {std::nextafter(1e15, 0.0), "1E15"}, // 999999999999999.875 rounds to 16 digits
        {1234567890123456.0, "1,23456789012346E15"},
        {1000000000000005.0, "1,00000000000001E15"}, // exact half: away from zero
        {123456789012345678.0, "1,23456789012346E17"},
        {1.5e20, "1,5E20"},
        {1e21, "1E21"},
        {-1e100, "-1E100"},
        {std::numeric_limits<double>::max(), "1,79769313486232E308"},
        {kInf, "INF"},
        {-kInf, "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(floatToText(c.value).toStdString(), c.text) << "value " << c.value;
}

TEST(Text, FloatToWireText) {
    const FloatCase cases[] = {
        {12.5, "12.5"},
        {0.1, "0.1"},
        {1e-5, "1E-5"},
        {1234567.89, "1234567.89"},
        {-0.0, "0"},
        {1e15, "1E15"},
        {1.5e20, "1.5E20"},
        {-2.5e-10, "-2.5E-10"},
        {1.0 / 3, "0.333333333333333"},
        {kInf, "INF"},
        {-kInf, "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(floatToWireText(c.value).toStdString(), c.text) << "value " << c.value;
}

TEST(Text, TextToFloat) {
    const FloatCase cases[] = {
        {1.5, "1,5"},
        {1.5, "  1,5  "},
        {-1.5, "-1,5"},
        {2.0, "+2"},
        {7.0, "007"},
        {0.0, "0"},
        {0.5, ",5"},
        {5.0, "5,"},
        {1e5, "1E5"},
        {1e-5, "1e-5"},
        {1500.0, "1,5E+3"},
        {-2.5e-10, "-2,5E-10"},
        {123456789012346000.0, "1,23456789012346E17"},
        {0.0, "1E-400"}, // underflow reads as zero
        {0.0, "0E999"},
        {kInf, "INF"},
        {-kInf, "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textToFloat(u(c.text)), c.value) << c.text;
        double out = -99;
        EXPECT_TRUE(tryTextToFloat(u(c.text), out)) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
    }
    EXPECT_TRUE(std::isnan(textToFloat(QStringLiteral("NaN"))));

    const char* bad[] = {"",    "   ",    "1.5",   "1,5.",   "abc",  "1,2,3", "1E",
                         "1E+", "E5",     ",",     "-",      "+",    "1 000", "1,5x",
                         "--1", "1,5 e3", "1E400", "-1E400", "0x10", "$10",   "1,5\t"};
    for (const char* b : bad) {
        double out = 42;
        EXPECT_FALSE(tryTextToFloat(u(b), out)) << b;
        EXPECT_EQ(out, 42) << b;
        EXPECT_THROW(textToFloat(u(b)), ConvertError) << b;
    }
    EXPECT_EQ(errorOf([] { textToFloat(QStringLiteral("1.5")); }),
              "'1.5' is not a valid floating point value");
    EXPECT_EQ(errorOf([] { textToFloat(QString()); }), "'' is not a valid floating point value");
}

TEST(Text, FloatTextRoundTrip) {
    const double values[] = {0.1,    2.675,   -1234567.89, 1e-5, 0.0001, 999999999999999.0,
                             1.5e20, 123.456, 1e-300,      1e300};
    for (double v : values)
        EXPECT_EQ(textToFloat(floatToText(v)), v) << v;
}

struct IntCase {
    const char* text;
    qint64 value;
};

TEST(Text, TextToInt) {
    const IntCase cases[] = {
        {"0", 0},
        {"42", 42},
        {"   42", 42},
        {"-42", -42},
        {"+42", 42},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"$FF", 255},
        {"$ff", 255},
        {"0x1F", 31},
        {"0X1f", 31},
        {"-$10", -16},
        {"$7FFFFFFF", 2147483647},
        {"$80000000", -2147483647 - 1}, // hex uses the full 32 bits, as the class library
        {"$FFFFFFFF", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textToInt(u(c.text)), c.value) << c.text;
        int out = 99;
        EXPECT_TRUE(tryTextToInt(u(c.text), out)) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
        EXPECT_EQ(textToIntDef(u(c.text), 99), c.value) << c.text;
    }
    const char* bad[] = {
        "",    " ",   "42 ",        "2147483648", "-2147483649", "1.0",
        "1,0", "abc", "$",          "0x",         "-",           "+-1",
        "- 1", "1e3", "$100000000", "$G",         "0x1G",        "99999999999999999999",
        "\t1", "１"};
    for (const char* b : bad) {
        int out = 99;
        EXPECT_FALSE(tryTextToInt(u(b), out)) << b;
        EXPECT_EQ(out, 99) << b;
        EXPECT_THROW(textToInt(u(b)), ConvertError) << b;
        EXPECT_EQ(textToIntDef(u(b), -1), -1) << b; // isDigit's fallback
    }
    EXPECT_EQ(errorOf([] { textToInt(QStringLiteral("12a")); }),
              "'12a' is not a valid integer value");
}

TEST(Text, TextToInt64) {
    const IntCase cases[] = {
        {"2147483648", 2147483648LL},
        {" -9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"$FFFFFFFFFFFFFFFF", -1},
        {"0x100000000", 4294967296LL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textToInt64(u(c.text)), c.value) << c.text;
    const char* bad[] = {"", "9223372036854775808", "-9223372036854775809", "$10000000000000000",
                         "1 "};
    for (const char* b : bad)
        EXPECT_THROW(textToInt64(u(b)), ConvertError) << b;
}

TEST(Text, IntToText) {
    EXPECT_EQ(intToText(0), QStringLiteral("0"));
    EXPECT_EQ(intToText(-42), QStringLiteral("-42"));
    EXPECT_EQ(intToText(std::numeric_limits<qint64>::min()),
              QStringLiteral("-9223372036854775808"));
    EXPECT_EQ(intToText(1234567), QStringLiteral("1234567")); // no group separators
}

TEST(Text, Booleans) {
    EXPECT_EQ(boolToText(true), QStringLiteral("True"));
    EXPECT_EQ(boolToText(false), QStringLiteral("False"));
    const struct {
        const char* text;
        bool value;
    } cases[] = {{"True", true},   {"true", true}, {"TRUE", true}, {"False", false},
                 {"fALSE", false}, {"0", false},   {"1", true},    {"-1", true},
                 {"2", true},      {"0,0", false}, {"1,5", true}};
    for (const auto& c : cases)
        EXPECT_EQ(textToBool(u(c.text)), c.value) << c.text;
    const char* bad[] = {"", "yes", " True", "True ", "T", "1.5", "Truee"};
    for (const char* b : bad)
        EXPECT_THROW(textToBool(u(b)), ConvertError) << b;
    EXPECT_EQ(errorOf([] { textToBool(QStringLiteral("yes")); }),
              "'yes' is not a valid boolean value");
}

TEST(Text, Dates) {
    EXPECT_EQ(dateToText(QDate(2024, 2, 1)), QStringLiteral("01.02.2024"));
    EXPECT_EQ(dateToText(QDate(1899, 12, 30)), QStringLiteral("30.12.1899"));
    EXPECT_EQ(dateToText(QDate()), QString());

    const struct {
        const char* text;
        QDate value;
    } cases[] = {{"01.02.2024", QDate(2024, 2, 1)},
                 {"1.2.2024", QDate(2024, 2, 1)},
                 {" 1.12.2024 ", QDate(2024, 12, 1)},
                 {"29.02.2024", QDate(2024, 2, 29)},
                 {"31.12.9999", QDate(9999, 12, 31)}};
    for (const auto& c : cases)
        EXPECT_EQ(textToDate(u(c.text)), c.value) << c.text;
    const char* bad[] = {"",
                         "29.02.2023",
                         "32.01.2024",
                         "1.13.2024",
                         "0.1.2024",
                         "2024-02-01",
                         "01.02.24",
                         "01/02/2024",
                         "01.02.2024x",
                         "1..2024",
                         "001.02.2024",
                         "01.02.20245",
                         "01.02.2024 10:00:00",
                         "01.02"};
    for (const char* b : bad)
        EXPECT_THROW(textToDate(u(b)), ConvertError) << b;
    EXPECT_EQ(errorOf([] { textToDate(QStringLiteral("31.02.2024")); }),
              "'31.02.2024' is not a valid date");
}

TEST(Text, DateTimes) {
    const QDate d(2024, 2, 1);
    EXPECT_EQ(dateTimeToText(QDateTime(d, QTime(0, 0))), QStringLiteral("01.02.2024"));
    EXPECT_EQ(dateTimeToText(QDateTime(d, QTime(9, 5, 3))), QStringLiteral("01.02.2024 09:05:03"));
    EXPECT_EQ(dateTimeToText(QDateTime(d, QTime(23, 59, 59))),
              QStringLiteral("01.02.2024 23:59:59"));
    EXPECT_EQ(dateTimeToText(QDateTime(d, QTime(0, 0, 1))), QStringLiteral("01.02.2024 00:00:01"));
    EXPECT_EQ(dateTimeToText(QDateTime()), QString());
}

TEST(Text, VariantToText) {
    const struct {
        QVariant value;
        QString text;
    } cases[] = {
        {QVariant(), QString()},
        {QVariant::fromValue(nullptr), QString()},
        {QVariant(true), QStringLiteral("True")},
        {QVariant(false), QStringLiteral("False")},
        {QVariant(-42), QStringLiteral("-42")},
        {QVariant(qlonglong(12345678901234LL)), QStringLiteral("12345678901234")},
        {QVariant(4294967295u), QStringLiteral("4294967295")},
        {QVariant(2.5), QStringLiteral("2,5")},
        {QVariant(0.00001), QStringLiteral("1E-5")},
        {QVariant(QDate(2024, 2, 1)), QStringLiteral("01.02.2024")},
        {QVariant(QDateTime(QDate(2024, 2, 1), QTime(10, 0))),
         QStringLiteral("01.02.2024 10:00:00")},
        {QVariant(QStringLiteral("abc")), QStringLiteral("abc")},
        {QVariant(QString()), QString()},
        {QVariant(QByteArray("\xCF\xF0\xE8", 3)), u("При")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(variantToText(c.value), c.text) << c.value.typeName();
}

TEST(Text, Pos) {
    const struct {
        const char* needle;
        const char* haystack;
        int value;
    } cases[] = {{"b", "abc", 2},    {"a", "abc", 1},       {"c", "abc", 3}, {"bc", "abcbc", 2},
                 {"x", "abc", 0},    {"", "abc", 0},        {"a", "", 0},    {"B", "abc", 0},
                 {"abcd", "abc", 0}, {"до", "от 1 до 2", 6}};
    for (const auto& c : cases)
        EXPECT_EQ(pos(u(c.needle), u(c.haystack)), c.value) << c.needle << " in " << c.haystack;
}

TEST(Text, Copy) {
    const struct {
        const char* text;
        int index;
        int count;
        const char* result;
    } cases[] = {{"abcdef", 1, 3, "abc"},
                 {"abcdef", 3, 2, "cd"},
                 {"abcdef", 4, 100, "def"},
                 {"abcdef", 6, 1, "f"},
                 {"abcdef", 7, 1, ""},
                 {"abcdef", 0, 2, "ab"},
                 {"abcdef", -5, 2, "ab"},
                 {"abcdef", 2, 0, ""},
                 {"abcdef", 2, -1, ""},
                 {"", 1, 1, ""},
                 {"abcdef", 1, 2147483647, "abcdef"}};
    for (const auto& c : cases)
        EXPECT_EQ(copy(u(c.text), c.index, c.count), u(c.result))
            << c.text << " " << c.index << " " << c.count;
}

TEST(Text, Remove) {
    const struct {
        const char* text;
        int index;
        int count;
        const char* result;
    } cases[] = {{"abcdef", 1, 3, "def"},       {"abcdef", 3, 2, "abef"},
                 {"abcdef", 4, 100, "abc"},     {"abcdef", 6, 1, "abcde"},
                 {"abcdef", 7, 1, "abcdef"},    {"abcdef", 0, 2, "abcdef"},
                 {"abcdef", -1, 2, "abcdef"},   {"abcdef", 2, 0, "abcdef"},
                 {"abcdef", 2, -3, "abcdef"},   {"", 1, 1, ""},
                 {"abcdef", 2, 2147483647, "a"}};
    for (const auto& c : cases) {
        QString t = u(c.text);
        remove(t, c.index, c.count);
        EXPECT_EQ(t, u(c.result)) << c.text << " " << c.index << " " << c.count;
    }
}

TEST(Text, Cp1251) {
    const struct {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {QStringLiteral("abc 123"), QByteArray("abc 123")},
        {u("№"), QByteArray("\xB9")},
        {u("€"), QByteArray("\x88")},
        {u("Ёё"), QByteArray("\xA8\xB8")},
        {u("Ђ‚ѓ„…†‡‰Љ‹ЊЌЋЏ"),
         QByteArray("\x80\x82\x83\x84\x85\x86\x87\x89\x8A\x8B\x8C\x8D\x8E\x8F")},
        {u("ђ‘’“”•–—™љ›њќћџ"),
         QByteArray("\x90\x91\x92\x93\x94\x95\x96\x97\x99\x9A\x9B\x9C\x9D\x9E\x9F")},
        {u("\u00A0ЎўЈ¤Ґ¦§©Є«¬\u00AD®Ї"),
         QByteArray("\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA9\xAA\xAB\xAC\xAD\xAE\xAF")},
        {u("°±Ііґµ¶·єјЅѕї"), QByteArray("\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xBA\xBC\xBD\xBE\xBF")},
        {u("Цена 5 €"), QByteArray("\xD6\xE5\xED\xE0 5 \x88")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toCp1251(c.text), c.bytes) << c.text.toStdString();
        EXPECT_EQ(fromCp1251(c.bytes), c.text) << c.text.toStdString();
    }

    // The whole Cyrillic alphabet sits at 0xC0..0xFF in alphabetical order.
    const QString upper = u("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    const QString lower = u("абвгдежзийклмнопрстуфхцчшщъыьэюя");
    QByteArray alphabet;
    for (int b = 0xC0; b <= 0xFF; ++b)
        alphabet.push_back(static_cast<char>(b));
    EXPECT_EQ(toCp1251(upper + lower), alphabet);
    EXPECT_EQ(fromCp1251(alphabet), upper + lower);

    // Every byte decodes to a distinct character that encodes back to it.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const QString decoded = fromCp1251(all);
    ASSERT_EQ(decoded.size(), 256);
    EXPECT_EQ(toCp1251(decoded), all);

    // Characters outside the code page become "?", one per character.
    EXPECT_EQ(toCp1251(u("é中ä")), QByteArray("???"));
    EXPECT_EQ(toCp1251(u("a😀b")), QByteArray("a?b"));
    EXPECT_EQ(toCp1251(QString()), QByteArray());
    EXPECT_EQ(fromCp1251(QByteArray()), QString());
}

} // namespace
