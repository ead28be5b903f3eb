#include "bidform/sum_and_round.h"

#include "bidform/process_context.h"
#include "platform/text/text.h"

#include <cmath>
#include <stdexcept>

namespace arb::sumAndRound {

using arb::table::Table;
using arb::table::TableState;

namespace {

constexpr QChar kNoBreakSpace(0x00A0);

// Each sum routine forces the process decimal separator to "," while it
// works and puts the previous one back. The amount texts themselves come from
// arb::text::floatToText, which writes "," whatever any setting says.
class SeparatorForced {
public:
    SeparatorForced() : saved_(bidform::formatSettings().DecimalSeparator) {
        bidform::formatSettings().DecimalSeparator = QLatin1Char(',');
    }
    ~SeparatorForced() { bidform::formatSettings().DecimalSeparator = saved_; }
    SeparatorForced(const SeparatorForced&) = delete;
    SeparatorForced& operator=(const SeparatorForced&) = delete;

private:
    QChar saved_;
};

// Number of a value as the sums read it; a text is read with "," decimals.
double numberOf(const QVariant& value) {
    if (value.typeId() == QMetaType::QString)
        return arb::text::textToFloat(value.toString());
    return value.toDouble();
}

// Trims characters up to the blank at both ends; a no-break space is kept.
QString trimControls(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 0x20)
        ++first;
    while (last > first && text[last - 1].unicode() <= 0x20)
        --last;
    return text.mid(first, last - first);
}

// 10^e in extended precision, the way the rounding needs it.
long double powerOfTen(int e) {
    long double result = 1.0L;
    long double base = 10.0L;
    for (unsigned n = e < 0 ? 0u - unsigned(e) : unsigned(e); n != 0; n >>= 1) {
        if (n & 1u)
            result *= base;
        base *= base;
    }
    return e < 0 ? 1.0L / result : result;
}

bool isPrecisionTwo(const QVariant& precision) {
    return !precision.isNull() && numberOf(precision) == 2.0;
}

// "12" -> "12,00", "12,5" -> "12,50".
QString padToTwoDecimals(QString text) {
    if (text.isEmpty())
        return text;
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0)
        text += QStringLiteral(",00");
    else if (text.size() - comma - 1 == 1)
        text += u'0';
    return text;
}

// Amounts were always computed in extended precision and rounded once to a
// double when passed on; doing the same keeps half-cent cases of large lots
// rounding as they always did.
double product(double a, double b) {
    return static_cast<double>(static_cast<long double>(a) * b);
}

double percentOf(double rate, double amount) {
    return static_cast<double>(static_cast<long double>(rate) * amount / 100);
}

} // namespace

double roundWithBias(int e, double x) {
    const long double p = powerOfTen(e);
    const long double q = static_cast<long double>(x) / p;
    const long double n = x >= 0 ? std::trunc(q + 0.500000001L) : std::trunc(q - 0.500000001L);
    return static_cast<double>(p * n);
}

double roundToScale(int scale, double x) {
    if (scale <= 0)
        throw std::invalid_argument("roundToScale: scale must be positive");
    const int e = static_cast<int>(std::trunc(std::log10(static_cast<double>(scale))));
    return roundWithBias(-e, x);
}

int priceScale(const Table& goods) {
    const QVariant precision = goods.value(QStringLiteral("precision"));
    if (precision.isNull() || numberOf(precision) == 2.0)
        return 100;
    // Every other precision counts whole units, three decimals included.
    return 1;
}

void setLotSums(Table& goods) {
    const QVariant startPrice = goods.value(QStringLiteral("start_price"));
    const QVariant lotValue = goods.value(QStringLiteral("lot_value"));
    if (startPrice.isNull() || lotValue.isNull())
        return;
    const int scale = priceScale(goods);
    const SeparatorForced separator;
    const double net = roundToScale(scale, product(numberOf(lotValue), numberOf(startPrice)));
    writeGoodsField(goods, arb::text::floatToText(net), QStringLiteral("price_without_nds"));
    const QVariant act = goods.value(QStringLiteral("act"));
    if (!act.isNull()) {
        const double vat = roundToScale(scale, percentOf(numberOf(act), net));
        writeGoodsField(goods, vat, QStringLiteral("sum_nds"));
        writeGoodsField(goods, arb::text::floatToText(vat + net), QStringLiteral("price_with_nds"));
    } else {
        writeGoodsField(goods, QVariant(), QStringLiteral("sum_nds"));
        writeGoodsField(goods, goods.value(QStringLiteral("price_without_nds")),
                        QStringLiteral("price_with_nds"));
    }
}

void setMinPriceSums(Table& goods) {
    const QVariant minPrice = goods.value(QStringLiteral("min_price"));
    const QVariant lotValue = goods.value(QStringLiteral("lot_value"));
    if (minPrice.isNull() || lotValue.isNull())
        return;
    const int scale = priceScale(goods);
    const SeparatorForced separator;
    const double net = roundToScale(scale, product(numberOf(lotValue), numberOf(minPrice)));
    const QVariant act = goods.value(QStringLiteral("act"));
    const double gross =
        act.isNull() ? net : roundToScale(scale, percentOf(numberOf(act), net)) + net;
    writeGoodsField(goods, arb::text::floatToText(gross), QStringLiteral("min_price_with_nds"));
}

void setLotSumsOf(Table& goods, Table& dataset, const QVariant& price) {
    const QVariant lotValue = dataset.value(QStringLiteral("lot_value"));
    if (price.isNull() || lotValue.isNull())
        return;
    const int scale = priceScale(goods);
    const SeparatorForced separator;
    const double net = roundToScale(scale, product(numberOf(lotValue), numberOf(price)));
    writeDataSetField(arb::text::floatToText(net), QStringLiteral("price_without_nds"), dataset);
    const QVariant act = goods.value(QStringLiteral("act"));
    if (!act.isNull()) {
        const double vat = roundToScale(scale, percentOf(numberOf(act), net));
        writeDataSetField(vat, QStringLiteral("sum_nds"), dataset);
        writeDataSetField(arb::text::floatToText(vat + net), QStringLiteral("price_with_nds"),
                          dataset);
    } else {
        writeDataSetField(QVariant(), QStringLiteral("sum_nds"), dataset);
        writeDataSetField(dataset.value(QStringLiteral("price_without_nds")),
                          QStringLiteral("price_with_nds"), dataset);
    }
}

void setMinPriceSumsOf(Table& goods, Table& dataset, const QVariant& price) {
    // The quantity is the goods row's, not the dataset's: the minimum price
    // sum of a basis row is that of the whole lot.
    const QVariant lotValue = goods.value(QStringLiteral("lot_value"));
    if (price.isNull() || lotValue.isNull())
        return;
    const int scale = priceScale(goods);
    const SeparatorForced separator;
    const double net = roundToScale(scale, product(numberOf(lotValue), numberOf(price)));
    const QVariant act = goods.value(QStringLiteral("act"));
    const double gross =
        act.isNull() ? net : roundToScale(scale, percentOf(numberOf(act), net)) + net;
    writeDataSetField(arb::text::floatToText(gross), QStringLiteral("min_price_with_nds"), dataset);
}

void writeGoodsField(Table& goods, const QVariant& value, const QString& fieldName) {
    writeDataSetField(value, fieldName, goods);
}

void writeDataSetField(const QVariant& value, const QString& fieldName, Table& dataset) {
    // Only an edit under way takes the value as it is. During an insert
    // edit() changes nothing and the new row is posted with the value.
    if (dataset.state() == TableState::Edit) {
        dataset.setValue(fieldName, value);
        return;
    }
    dataset.edit();
    dataset.setValue(fieldName, value);
    dataset.post();
}

QString groupThousands(const QString& text) {
    if (text.contains(u' ') || text.contains(kNoBreakSpace))
        return trimControls(text);
    if (text.isEmpty())
        return text;

    qsizetype split = text.indexOf(u',');
    if (split < 0)
        split = text.indexOf(u'.');
    QString integerPart = split < 0 ? text : text.left(split);
    const QString rest = split < 0 ? QString() : text.mid(split);

    // The sign stays in front of the grouped digits: "-123 456".
    QString sign;
    if (integerPart.startsWith(u'-')) {
        sign = QStringLiteral("-");
        integerPart.remove(0, 1);
    }
    const qsizetype n = integerPart.size();
    for (qsizetype k = 1; k <= n / 3; ++k)
        integerPart.insert(n - 3 * k, kNoBreakSpace);
    if (integerPart.startsWith(kNoBreakSpace))
        integerPart.remove(0, 1);

    return trimControls(sign + integerPart + rest);
}

QString moneyText(const QString& text) {
    if (text.contains(u'-'))
        return text;
    return groupThousands(padToTwoDecimals(text));
}

QString moneyTextByPrecision(const QString& text, const QVariant& precision) {
    if (text.contains(u'-'))
        return text;
    QString result = text;
    if (!result.isEmpty()) {
        if (isPrecisionTwo(precision)) {
            result = padToTwoDecimals(result);
        } else {
            const qsizetype comma = result.indexOf(u',');
            if (comma >= 0)
                result.truncate(comma);
        }
    }
    return groupThousands(result);
}

QString trimZerosText(const QString& text) {
    QString result = text;
    const qsizetype comma = result.indexOf(u',');
    if (comma >= 0) {
        while (result.size() > comma + 1 && result.endsWith(u'0'))
            result.chop(1);
        if (result.size() == comma + 1)
            result.chop(1);
    }
    return groupThousands(result);
}

} // namespace arb::sumAndRound
