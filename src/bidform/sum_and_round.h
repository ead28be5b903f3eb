#pragma once
// Amounts of a bid row (net, VAT and gross sums from lot value, price and VAT
// rate), rounding to the currency's precision, and money display texts with
// no-break spaces between thousands.
//
// Routines that work on "the goods row" take the goods table (the data
// module's goods_CDS) and use its current row.

#include "platform/table/table.h"

#include <QString>
#include <QVariant>

namespace arb::sumAndRound {

// p * Int(x / p +- 0.500000001) with p = 10^e: halves away from zero, and a
// value a hair below a half (2.675 held as 2.67499...) still goes up.
double roundWithBias(int e, double x);
// x rounded to log10(scale) decimals: 100 gives hundredths, 1 whole units.
double roundToScale(int scale, double x);
// 100 when the goods row's precision is Null or 2, else 1.
int priceScale(const arb::table::Table& goods);

// Writes price_without_nds, sum_nds and price_with_nds of the goods row from
// its lot_value, start_price and act.
void setLotSums(arb::table::Table& goods);
// Writes min_price_with_nds of the goods row from lot_value, min_price, act.
void setMinPriceSums(arb::table::Table& goods);
// As setLotSums with the given price and the dataset's own lot_value; scale
// and act come from the goods row; results go into the dataset's current row.
void setLotSumsOf(arb::table::Table& goods, arb::table::Table& dataset, const QVariant& price);
// As setMinPriceSums with the given price; lot_value, scale and act all come
// from the goods row; min_price_with_nds goes into the dataset's current row.
void setMinPriceSumsOf(arb::table::Table& goods, arb::table::Table& dataset, const QVariant& price);

// Sets a field of the current row: directly while the table is in edit
// state, else with edit, set and post (which posts a row being inserted).
void writeGoodsField(arb::table::Table& goods, const QVariant& value, const QString& fieldName);
void writeDataSetField(const QVariant& value, const QString& fieldName, arb::table::Table& dataset);

// "12,5" -> "12,50", "1234" -> "1 234,00"; a text with "-" stays as it is.
QString moneyText(const QString& text);
// As moneyText for precision 2; any other precision (Null too) drops the decimals.
QString moneyTextByPrecision(const QString& text, const QVariant& precision);
// "12,500" -> "12,5", "12,00" -> "12", then thousands grouped.
QString trimZerosText(const QString& text);
// No-break space before every third digit of the integer part; a text that
// already has a blank or a no-break space is only trimmed.
QString groupThousands(const QString& text);

} // namespace arb::sumAndRound
