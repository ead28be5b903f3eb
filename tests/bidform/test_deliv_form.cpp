// The delivery-bases dialog over the local bid table and the fake exchange:
// bases built from the lot rows, the two-way sync with the lot row, the main
// basis switch, adding, deleting and clearing, basis_arr string by string,
// the side files, and the bases of a submitted lot.
#include "bidform/deliv_form.h"
#include "bidform_test_support.h"
#include "platform/table/datapacket.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace arb::bidform;
using arb::bidform::test::DialogTest;
using arb::table::Table;

namespace {

const QString kStock = QStringLiteral("Франко-склад продавца");
const QString kWagon = QStringLiteral("Франко-вагон станция отправления");
const QString kStation = QStringLiteral("Франко-станция назначения");

QString S(const char* s) { return QString::fromUtf8(s); }

class DelivForm : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        form.setDataModule(&dm);
        form.setMainForm(&main);
        filterGoods(QStringLiteral("my_bid_type = 1"));
    }

    // A single lot 10 with its main basis.
    void singleLot() {
        good(10, 0, {{"NAME_GOOD", S("Балансы хвойные")}, {"DELIVERY_CONDITION", kStock},
                     {"SORT", S("1 сорт")}, {"LOT_VALUE", 5.0}, {"START_PRICE", 40.0}});
        form.setBaseFromMainGrid(0, 10);
        form.setSortFromMainGrid(S("1 сорт"), 10);
        form.setLotValueFromMainGrid(10, 5.0);
        form.setPriceFromMainGrid(S("40"), 10, 0);
        form.setFilter(10);
    }

    // A composite lot: head 1 and positions 2 and 3, main basis only.
    void compositeLot() {
        good(1, 0, {{"BASE_GOOD", true}, {"NAME_GOOD", S("Лесоматериалы")},
                    {"DELIVERY_CONDITION", kStock}, {"SORT", S("1 сорт")}, {"LOT_VALUE", 10.0},
                    {"START_PRICE", 100.0}, {"NUM_GOOD", 7001}});
        good(2, 1, {{"SORT", S("2 сорт")}, {"LOT_VALUE", 20.0}, {"START_PRICE", 80.0},
                    {"NUM_GOOD", 7002}});
        good(3, 1, {{"SORT", S("3 сорт")}, {"LOT_VALUE", 30.0}, {"START_PRICE", 60.0},
                    {"NUM_GOOD", 7003}});
        form.setBaseFromMainGrid(0, 1);
        form.setBaseFromMainGrid(1, 2);
        form.setBaseFromMainGrid(1, 3);
        const struct {
            int id;
            const char* sort;
            double value;
            const char* price;
        } rows[] = {{1, "1 сорт", 10, "100"}, {2, "2 сорт", 20, "80"}, {3, "3 сорт", 30, "60"}};
        for (const auto& r : rows) {
            form.setSortFromMainGrid(S(r.sort), r.id);
            form.setLotValueFromMainGrid(r.id, r.value);
            form.setPriceFromMainGrid(S(r.price), r.id, r.id == 1 ? 0 : 1);
        }
        form.setFilter(1);
    }

    // Adds a basis after the focused one and gives it a condition and prices.
    int addBasis(const QString& cond, const QStringList& prices) {
        form.first_level_CDS.first();
        form.addBasisClick();
        const int id = form.first_level_CDS.value(QStringLiteral("id")).toInt();
        form.chooseBasisCondition(id, cond);
        int k = 0;
        for (int row : sortRowsOf(id))
            form.editSortPrice(row, QStringLiteral("start_price"), prices.value(k++));
        runQueued();
        return id;
    }

    std::vector<int> sortRowsOf(int basisId) {
        std::vector<int> out;
        Table& s = form.second_level_CDS;
        for (int i = 0; i < s.recordCount(); ++i)
            if (s.valueAt(i, s.fieldIndex(QStringLiteral("id_first_level"))).toInt() == basisId)
                out.push_back(s.valueAt(i, s.fieldIndex(QStringLiteral("id"))).toInt());
        return out;
    }
    int mainCount(int lot) {
        int n = 0;
        Table& b = form.first_level_CDS;
        for (const auto& r : b.allRows())
            if (r[size_t(b.fieldIndex(QStringLiteral("id_good")))].toInt() == lot &&
                r[size_t(b.fieldIndex(QStringLiteral("main_base")))].toInt() == 1)
                ++n;
        return n;
    }
    int packResult(QStringList& arr, int& count, int goodsRows) {
        int size = 0;
        return form.createWStrArray(arr, count, size, goodsRows);
    }

    TdelivForm form;
};

TEST_F(DelivForm, LotRowsBuildTheMainBasisWithOneSortRowPerGoodsRow) {
    compositeLot();
    Table& b = form.first_level_CDS;
    ASSERT_EQ(b.recordCount(), 1);
    EXPECT_EQ(b.value("delivery_cond").toString(), kStock);
    EXPECT_EQ(b.value("main_base").toInt(), 1);
    EXPECT_EQ(b.value("name_good").toString(), S("Лесоматериалы"));
    const auto rows = sortRowsOf(b.value("id").toInt());
    ASSERT_EQ(rows.size(), 3u);
    Table& s = form.second_level_CDS;
    ASSERT_TRUE(s.locate("id", rows[2]));
    EXPECT_EQ(s.value("id_good").toInt(), 3);
    EXPECT_EQ(s.value("sort").toString(), S("3 сорт"));
    EXPECT_EQ(s.value("val_name_eng").toString(), "BYN");
    EXPECT_DOUBLE_EQ(s.value("start_price").toDouble(), 60);
    // Sums of the row with the lot row's VAT of 20 %.
    EXPECT_DOUBLE_EQ(s.value("price_without_nds").toDouble(), 1800);
    EXPECT_DOUBLE_EQ(s.value("sum_nds").toDouble(), 360);
    EXPECT_DOUBLE_EQ(s.value("price_with_nds").toDouble(), 2160);
    // A second call for the same position adds nothing.
    form.setBaseFromMainGrid(1, 3);
    EXPECT_EQ(sortRowsOf(b.value("id").toInt()).size(), 3u);
}

TEST_F(DelivForm, BasisArrayOfASingleLotStringByString) {
    singleLot();
    QStringList arr;
    int count = 0, size = 0;
    ASSERT_EQ(form.createWStrArray(arr, count, size, 1), 0) << texts().join("\n").toStdString();
    EXPECT_EQ(count, 1);
    EXPECT_EQ(size, 7);
    EXPECT_EQ(arr, QStringList({kStock, "", "", "1", "40", S("1 сорт"), ""}));
}

TEST_F(DelivForm, BasisArrayOfACompositeLotWithTwoBases) {
    compositeLot();
    addBasis(kWagon, {"110", "88,5", "66"});
    QStringList arr;
    int count = 0, size = 0;
    ASSERT_EQ(form.createWStrArray(arr, count, size, 3), 0) << texts().join("\n").toStdString();
    EXPECT_EQ(count, 2);
    EXPECT_EQ(size, 26);
    EXPECT_EQ(arr, QStringList({kStock, "", "", "1",                         //
                                "100", S("1 сорт"), "", "80", S("2 сорт"), "", //
                                "60", S("3 сорт"), "",                       //
                                kWagon, "", "", "0",                         //
                                "110", S("1 сорт"), "", "88,5", S("2 сорт"), "", "66",
                                S("3 сорт"), ""}));
}

} // namespace
