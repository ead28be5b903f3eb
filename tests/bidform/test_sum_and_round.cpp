#include "bidform/process_context.h"
#include "bidform/sum_and_round.h"
#include "platform/table/table.h"

#include <QLocale>
#include <clocale>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace arb::sumAndRound;
using arb::table::FieldDef;
using arb::table::FieldType;
using arb::table::Table;
using arb::table::TableState;

namespace {

const QChar nbsp(0x00A0);

FieldDef def(const char* name, FieldType type, int size = 0) {
    FieldDef d;
    d.name = QString::fromLatin1(name);
    d.type = type;
    d.size = size;
    return d;
}

// The goods fields the sums touch, typed as in the local bid table.
std::unique_ptr<Table> goodsTable() {
    auto t = std::make_unique<Table>(QStringLiteral("goods_CDS"));
    t->setFieldDefs({
        def("min_price", FieldType::Float),
        def("LOT_VALUE", FieldType::Float),
        def("START_PRICE", FieldType::Float),
        def("ACT", FieldType::Float),
        def("sum_nds", FieldType::String, 20),
        def("price_without_nds", FieldType::String, 20),
        def("price_with_nds", FieldType::String, 20),
        def("min_price_with_nds", FieldType::String, 20),
        def("precision", FieldType::Integer),
    });
    t->createDataSet();
    return t;
}

const QVariant null;

std::unique_ptr<Table> goodsRow(QVariant lot, QVariant price, QVariant precision, QVariant act,
                                QVariant minPrice = null) {
    auto t = goodsTable();
    t->appendRecord({{QStringLiteral("lot_value"), lot},
                     {QStringLiteral("start_price"), price},
                     {QStringLiteral("min_price"), minPrice},
                     {QStringLiteral("precision"), precision},
                     {QStringLiteral("act"), act}});
    return t;
}

QString shown(const Table& t, const char* field) {
    const QVariant v = t.value(QString::fromLatin1(field));
    return v.isNull() ? QStringLiteral("<null>") : v.toString();
}

// "net|vat|gross" after setLotSums.
QString lotSums(QVariant lot, QVariant price, QVariant precision, QVariant act) {
    auto t = goodsRow(lot, price, precision, act);
    setLotSums(*t);
    EXPECT_EQ(t->state(), TableState::Browse);
    return shown(*t, "price_without_nds") + u'|' + shown(*t, "sum_nds") + u'|' +
           shown(*t, "price_with_nds");
}

QString minSums(QVariant lot, QVariant minPrice, QVariant precision, QVariant act) {
    auto t = goodsRow(lot, null, precision, act, minPrice);
    setMinPriceSums(*t);
    return shown(*t, "min_price_with_nds");
}

// A basis row of a bases dialog: its own lot_value and the amount fields.
std::unique_ptr<Table> basisRow(QVariant lot) {
    auto t = std::make_unique<Table>(QStringLiteral("basis"));
    t->setFieldDefs({
        def("lot_value", FieldType::Float),
        def("sum_nds", FieldType::String, 20),
        def("price_without_nds", FieldType::String, 20),
        def("price_with_nds", FieldType::String, 20),
        def("min_price_with_nds", FieldType::String, 20),
    });
    t->createDataSet();
    t->appendRecord({{QStringLiteral("lot_value"), lot}});
    return t;
}

QString lotSumsOf(QVariant goodsLot, QVariant precision, QVariant act, QVariant basisLot,
                  QVariant price) {
    auto goods = goodsRow(goodsLot, null, precision, act);
    auto basis = basisRow(basisLot);
    setLotSumsOf(*goods, *basis, price);
    return shown(*basis, "price_without_nds") + u'|' + shown(*basis, "sum_nds") + u'|' +
           shown(*basis, "price_with_nds");
}

QString minSumsOf(QVariant goodsLot, QVariant precision, QVariant act, QVariant basisLot,
                  QVariant price) {
    auto goods = goodsRow(goodsLot, null, precision, act);
    auto basis = basisRow(basisLot);
    setMinPriceSumsOf(*goods, *basis, price);
    return shown(*basis, "min_price_with_nds");
}

// Exact text of a double, so that a result a hair off its decimal shows.
QString exact(double v) {
    return QString::number(v, 'g', 17);
}

QString spaced(QString text) {
    return text.replace(u'_', nbsp);
}

struct Case {
    const char* what;
    std::function<QString()> actual;
    QString expected;
};

} // namespace

TEST(SumAndRound, Cases) {
    const Case cases[] = {
        // Rounding.
        {"2.675 to hundredths goes up", [] { return exact(roundWithBias(-2, 2.675)); },
         exact(2.68)},
        {"-2.675 goes away from zero", [] { return exact(roundWithBias(-2, -2.675)); },
         exact(-2.68)},
        {"half to whole units", [] { return exact(roundWithBias(0, 2.5)); }, exact(3)},
        {"negative half to whole units", [] { return exact(roundWithBias(0, -2.5)); }, exact(-3)},
        {"below a half goes down", [] { return exact(roundWithBias(-2, 2.674)); }, exact(2.67)},
        {"positive exponent rounds to hundreds", [] { return exact(roundWithBias(2, 1250)); },
         exact(1300)},
        {"scale 100 is hundredths", [] { return exact(roundToScale(100, 8.025)); }, exact(8.03)},
        {"scale 1 is whole units", [] { return exact(roundToScale(1, 8.5)); }, exact(9)},

        // Scale.
        {"precision 2 scale", [] { return QString::number(priceScale(*goodsRow(1, 1, 2, 20))); },
         QStringLiteral("100")},
        {"Null precision counts as 2",
         [] { return QString::number(priceScale(*goodsRow(1, 1, null, 20))); },
         QStringLiteral("100")},
        {"precision 3 is whole units",
         [] { return QString::number(priceScale(*goodsRow(1, 1, 3, 20))); }, QStringLiteral("1")},

        // Lot sums: net | VAT | gross.
        {"3 x 2.675 at 20 %", [] { return lotSums(3, 2.675, 2, 20); },
         QStringLiteral("8,03|1,61|9,64")},
        {"Null precision as 2", [] { return lotSums(3, 2.675, null, 20); },
         QStringLiteral("8,03|1,61|9,64")},
        {"precision 0 whole units", [] { return lotSums(3, 2.675, 0, 20); },
         QStringLiteral("8|2|10")},
        {"precision 3 whole units", [] { return lotSums(3, 2.675, 3, 20); },
         QStringLiteral("8|2|10")},
        {"no VAT: Null VAT, gross = net", [] { return lotSums(3, 2.675, 2, null); },
         QStringLiteral("8,03|<null>|8,03")},
        {"no price: nothing written", [] { return lotSums(3, null, 2, 20); },
         QStringLiteral("<null>|<null>|<null>")},
        {"no quantity: nothing written", [] { return lotSums(null, 2.675, 2, 20); },
         QStringLiteral("<null>|<null>|<null>")},
        {"negative amounts round away from zero", [] { return lotSums(-3, 2.675, 2, 20); },
         QStringLiteral("-8,03|-1,61|-9,64")},

        // Minimum price sums.
        {"min price 3 x 2.675 at 20 %", [] { return minSums(3, 2.675, 2, 20); },
         QStringLiteral("9,64")},
        {"min price without VAT", [] { return minSums(3, 2.675, 2, null); },
         QStringLiteral("8,03")},
        {"min price whole units", [] { return minSums(3, 2.675, 0, 20); }, QStringLiteral("10")},
        {"no min price: nothing written", [] { return minSums(3, null, 2, 20); },
         QStringLiteral("<null>")},

        // Sums into another dataset: quantity of the basis row, scale and
        // VAT of the goods row.
        {"basis row uses its own quantity", [] { return lotSumsOf(3, 2, 20, 10, 2.675); },
         QStringLiteral("26,75|5,35|32,1")},
        {"basis row takes the goods scale", [] { return lotSumsOf(3, 0, 20, 10, 2.675); },
         QStringLiteral("27|5|32")},
        {"basis row without VAT", [] { return lotSumsOf(3, 2, null, 10, 2.675); },
         QStringLiteral("26,75|<null>|26,75")},
        {"basis price as text", [] { return lotSumsOf(3, 2, 20, 10, QStringLiteral("2,675")); },
         QStringLiteral("26,75|5,35|32,1")},
        {"basis row without price", [] { return lotSumsOf(3, 2, 20, 10, null); },
         QStringLiteral("<null>|<null>|<null>")},
        {"min sums of basis use the goods quantity", [] { return minSumsOf(3, 2, 20, 10, 2.675); },
         QStringLiteral("9,64")},
        {"min sums of basis, goods without quantity",
         [] { return minSumsOf(null, 2, 20, 10, 2.675); }, QStringLiteral("<null>")},

        // Thousands.
        {"group with decimals", [] { return groupThousands(QStringLiteral("1234567,5")); },
         spaced(QStringLiteral("1_234_567,5"))},
        {"group six digits", [] { return groupThousands(QStringLiteral("123456")); },
         spaced(QStringLiteral("123_456"))},
        {"group at a point", [] { return groupThousands(QStringLiteral("1234.5")); },
         spaced(QStringLiteral("1_234.5"))},
        {"three digits stay", [] { return groupThousands(QStringLiteral("123")); },
         QStringLiteral("123")},
        {"negative keeps its sign in front",
         [] { return groupThousands(QStringLiteral("-123456")); },
         spaced(QStringLiteral("-123_456"))},
        {"negative four digits", [] { return groupThousands(QStringLiteral("-1234,5")); },
         spaced(QStringLiteral("-1_234,5"))},
        {"a blank means already grouped",
         [] { return groupThousands(QStringLiteral(" 1234 567 ")); }, QStringLiteral("1234 567")},
        {"a no-break space means already grouped",
         [] { return groupThousands(spaced(QStringLiteral("\t12_345\n"))); },
         spaced(QStringLiteral("12_345"))},
        {"empty stays empty", [] { return groupThousands(QString()); }, QString()},

        // Money texts.
        {"money one decimal", [] { return moneyText(QStringLiteral("12,5")); },
         QStringLiteral("12,50")},
        {"money no decimals", [] { return moneyText(QStringLiteral("12")); },
         QStringLiteral("12,00")},
        {"money grouped", [] { return moneyText(QStringLiteral("1234567,5")); },
         spaced(QStringLiteral("1_234_567,50"))},
        {"money two decimals kept", [] { return moneyText(QStringLiteral("1234,56")); },
         spaced(QStringLiteral("1_234,56"))},
        {"money lone minus", [] { return moneyText(QStringLiteral("-")); }, QStringLiteral("-")},
        {"money negative unchanged", [] { return moneyText(QStringLiteral("-1234,5")); },
         QStringLiteral("-1234,5")},
        {"money empty", [] { return moneyText(QString()); }, QString()},
        {"by precision 0 drops decimals",
         [] { return moneyTextByPrecision(QStringLiteral("12,5"), 0); }, QStringLiteral("12")},
        {"by precision 2 pads", [] { return moneyTextByPrecision(QStringLiteral("1234,5"), 2); },
         spaced(QStringLiteral("1_234,50"))},
        {"by Null precision drops decimals",
         [] { return moneyTextByPrecision(QStringLiteral("1234,56"), null); },
         spaced(QStringLiteral("1_234"))},
        {"by precision 2 lone minus", [] { return moneyTextByPrecision(QStringLiteral("-"), 2); },
         QStringLiteral("-")},
        {"trim zeros", [] { return trimZerosText(QStringLiteral("12,500")); },
         QStringLiteral("12,5")},
        {"trim all zeros and comma", [] { return trimZerosText(QStringLiteral("12,00")); },
         QStringLiteral("12")},
        {"trim keeps integer zeros", [] { return trimZerosText(QStringLiteral("1200")); },
         spaced(QStringLiteral("1_200"))},
        {"trim zeros then group", [] { return trimZerosText(QStringLiteral("100000,0")); },
         spaced(QStringLiteral("100_000"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.actual().toStdString(), c.expected.toStdString());
    }
}

// A write outside an edit posts at once, an insert in progress included; an
// edit in progress is left open for its owner.
TEST(SumAndRound, WriteFieldPostsUnlessInEditState) {
    auto t = goodsRow(3, 2.675, 2, 20);
    writeGoodsField(*t, QStringLiteral("1"), QStringLiteral("sum_nds"));
    EXPECT_EQ(t->state(), TableState::Browse);
    EXPECT_EQ(t->value(QStringLiteral("sum_nds")).toString(), QStringLiteral("1"));

    t->edit();
    writeGoodsField(*t, QStringLiteral("2"), QStringLiteral("sum_nds"));
    EXPECT_EQ(t->state(), TableState::Edit);
    t->cancel();
    EXPECT_EQ(t->value(QStringLiteral("sum_nds")).toString(), QStringLiteral("1"));

    t->append();
    writeDataSetField(5.0, QStringLiteral("lot_value"), *t);
    EXPECT_EQ(t->state(), TableState::Browse);
    EXPECT_EQ(t->recordCount(), 2);
    EXPECT_EQ(t->value(QStringLiteral("lot_value")).toDouble(), 5.0);
}

// The texts stay "," texts whatever the system and Qt locales say.
TEST(SumAndRound, SumsIgnoreAPointLocale) {
    const std::string oldC = std::setlocale(LC_ALL, nullptr);
    const QLocale oldQt;
    std::setlocale(LC_ALL, "C.UTF-8");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    auto t = goodsRow(3, 2.675, 2, 20, 2.675);
    setLotSums(*t);
    setMinPriceSums(*t);
    const QString result = shown(*t, "price_without_nds") + u'|' + shown(*t, "sum_nds") + u'|' +
                           shown(*t, "price_with_nds") + u'|' + shown(*t, "min_price_with_nds");

    QLocale::setDefault(oldQt);
    std::setlocale(LC_ALL, oldC.c_str());
    EXPECT_EQ(result.toStdString(), "8,03|1,61|9,64|9,64");
}

// The sums force the process decimal separator to "," while they write and
// put the previous one back, also when a write fails.
TEST(SumAndRound, SeparatorIsForcedWhileWritingAndRestored) {
    auto& settings = arb::bidform::formatSettings();
    settings.DecimalSeparator = QLatin1Char('.');
    auto t = goodsRow(3.0, 2.675, 2, 20.0, 2.5);
    QString seen;
    t->afterPost = [&](Table&) { seen += settings.DecimalSeparator; };
    setLotSums(*t);
    setMinPriceSums(*t);
    EXPECT_EQ(seen, QStringLiteral(",,,,"));
    EXPECT_EQ(settings.DecimalSeparator, QLatin1Char('.'));

    t->beforePost = [](Table&) { throw arb::table::TableError("refused"); };
    EXPECT_THROW(setLotSums(*t), arb::table::TableError);
    t->cancel();
    EXPECT_EQ(settings.DecimalSeparator, QLatin1Char('.'));
    settings.DecimalSeparator = QLatin1Char(',');
}
