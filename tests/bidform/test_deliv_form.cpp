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

// Three different conditions are needed, because a lot of this dialog may not have two bases with
// the same one.
const QString kStock = QStringLiteral("Франко-склад продавца");
const QString kWagon = QStringLiteral("Франко-вагон станция отправления");
const QString kStation = QStringLiteral("Франко-станция назначения");

QString S(const char* s) {
    return QString::fromUtf8(s);
}

class DelivForm : public DialogTest {
protected:
    // The form is wired to the fixture's data module and main form before any lot is built, and
    // the goods view shows type 1 only.
    void SetUp() override {
        DialogTest::SetUp();
        form.setDataModule(&dm);
        form.setMainForm(&main);
        filterGoods(QStringLiteral("my_bid_type = 1"));
    }

    // A single lot 10 with its main basis.
    void singleLot() {
        good(10, 0,
             {{"NAME_GOOD", S("Балансы хвойные")},
              {"DELIVERY_CONDITION", kStock},
              {"SORT", S("1 сорт")},
              {"LOT_VALUE", 5.0},
              {"START_PRICE", 40.0}});
        // This call creates the basis and its sort row; the three calls after it only fill that
        // row in, so it has to come first.
        form.setBaseFromMainGrid(0, 10);
        form.setSortFromMainGrid(S("1 сорт"), 10);
        form.setLotValueFromMainGrid(10, 5.0);
        form.setPriceFromMainGrid(S("40"), 10, 0);
        form.setFilter(10);
    }

    // A composite lot: head 1 and positions 2 and 3, main basis only.
    void compositeLot() {
        // The NUM_GOOD values are the exchange's numbers for these rows. Bases loaded from the
        // exchange are matched to local ids 1, 2 and 3 through them.
        good(1, 0,
             {{"BASE_GOOD", true},
              {"NAME_GOOD", S("Лесоматериалы")},
              {"DELIVERY_CONDITION", kStock},
              {"SORT", S("1 сорт")},
              {"LOT_VALUE", 10.0},
              {"START_PRICE", 100.0},
              {"NUM_GOOD", 7001}});
        good(2, 1,
             {{"SORT", S("2 сорт")},
              {"LOT_VALUE", 20.0},
              {"START_PRICE", 80.0},
              {"NUM_GOOD", 7002}});
        good(3, 1,
             {{"SORT", S("3 сорт")},
              {"LOT_VALUE", 30.0},
              {"START_PRICE", 60.0},
              {"NUM_GOOD", 7003}});
        // The head comes first, with 0 for its parent; positions 2 and 3 then name head 1 and add
        // their sort rows to its basis instead of creating their own.
        form.setBaseFromMainGrid(0, 1);
        form.setBaseFromMainGrid(1, 2);
        form.setBaseFromMainGrid(1, 3);
        // Repeats sort, value and price of the goods rows above, since the form receives them by
        // separate calls. The two places must be changed together.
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
        // Adding makes the new basis current, so its id is read before another call can move the
        // cursor.
        form.first_level_CDS.first();
        form.addBasisClick();
        const int id = form.first_level_CDS.value(QStringLiteral("id")).toInt();
        form.chooseBasisCondition(id, cond);
        int k = 0;
        // The ids are collected before the first edit, so editing cannot disturb the walk. Prices
        // are matched by row order, and a list that is too short gives empty text for the
        // remaining rows.
        for (int row : sortRowsOf(id))
            form.editSortPrice(row, QStringLiteral("start_price"), prices.value(k++));
        // Price edits may leave a write to the lot row waiting; running it here keeps it from
        // landing in the middle of a later check.
        runQueued();
        return id;
    }

    // Reads by row index over the current view and leaves the cursor alone. The ids come in view
    // order, so for the composite lot index 0 is the head and index 1 is position 2.
    std::vector<int> sortRowsOf(int basisId) {
        std::vector<int> out;
        Table& s = form.second_level_CDS;
        for (int i = 0; i < s.recordCount(); ++i)
            if (s.valueAt(i, s.fieldIndex(QStringLiteral("id_first_level"))).toInt() == basisId)
                out.push_back(s.valueAt(i, s.fieldIndex(QStringLiteral("id"))).toInt());
        return out;
    }
    // Counts the main bases of a lot across the rows, whatever basis is focused. The rule checked
    // with it is that a lot has exactly one.
    int mainCount(int lot) {
        int n = 0;
        Table& b = form.first_level_CDS;
        for (const auto& r : b.allRows())
            if (r[size_t(b.fieldIndex(QStringLiteral("id_good")))].toInt() == lot &&
                r[size_t(b.fieldIndex(QStringLiteral("main_base")))].toInt() == 1)
                ++n;
        return n;
    }
    // Lets one test build the same lots again. Both basis tables and the goods are emptied
    // together, as leftover rows would be mixed with those of the next lot, and the goods filter
    // returns to type 1.
    void reset() {
        form.first_level_CDS.setFilter(QString());
        form.first_level_CDS.emptyDataSet();
        form.second_level_CDS.emptyDataSet();
        dm.goods_CDS->emptyDataSet();
        filterGoods(QStringLiteral("my_bid_type = 1"));
        prompter.prompts.clear();
    }
    // Hides the size output for tests that need only the result, the strings and the number of
    // bases.
    int packResult(QStringList& arr, int& count, int goodsRows) {
        int size = 0;
        return form.createWStrArray(arr, count, size, goodsRows);
    }

    TdelivForm form;
};

TEST_F(DelivForm, LotRowsBuildTheMainBasisWithOneSortRowPerGoodsRow) {
    compositeLot();
    Table& b = form.first_level_CDS;
    // Three calls, one per goods row, must give one basis and three sort rows, not three bases.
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
    // A price of 60 for a value of 30 gives 1800 without VAT; 20 % of it is 360, and together they
    // make 2160.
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
    // Four strings describe the basis and three each sort row, so one basis with one row gives 4 +
    // 3 = 7.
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
    // Two bases with three sort rows each give 2 * (4 + 3 * 3) = 26. The strings of a basis are
    // followed by its own sort rows before the next basis begins, and the price keeps its decimal
    // comma.
    EXPECT_EQ(size, 26);
    EXPECT_EQ(arr, QStringList({kStock, "",          "", "1",                     //
                                "100",  S("1 сорт"), "", "80",   S("2 сорт"), "", //
                                "60",   S("3 сорт"), "",                          //
                                kWagon, "",          "", "0",                     //
                                "110",  S("1 сорт"), "", "88,5", S("2 сорт"), "",
                                "66",   S("3 сорт"), ""}));
}

TEST_F(DelivForm, PackingRefusals) {
    const QString prefix = S(" Ошибка формирования базисов поставки.");
    struct Case {
        const char* name;
        std::function<void(TdelivForm&)> spoil;
        bool reduction;
        QString message;
    };
    // Writes straight into the first sort row, past the dialog's own input checks, so that packing
    // itself meets the bad value.
    auto setRow = [](TdelivForm& f, const char* field, const QVariant& v) {
        Table& s = f.second_level_CDS;
        s.first();
        s.edit();
        s.setValue(QLatin1String(field), v);
        s.post();
    };
    // A threshold price is demanded only in a reduction, where it must lie below the start price:
    // with a start of 40, the value 40.0005 is refused and 39 passes. Outside a reduction a
    // threshold of 40 is accepted.
    const std::vector<Case> cases = {
        {"no start price", [&](TdelivForm& f) { setRow(f, "start_price", QVariant()); }, false,
         prefix + S("Не заполнено  поле 'Стартовая цена единицы товара без НДС'!")},
        {"zero start price", [&](TdelivForm& f) { setRow(f, "start_price", 0.0); }, false,
         prefix + S("Значение в поле 'Стартовая цена единицы товара без НДС' не должно быть "
                    "равно 0!")},
        {"no sort", [&](TdelivForm& f) { setRow(f, "sort", QVariant()); }, false,
         S("Не заполнена  одна из записей поля Сорт!")},
        {"no condition",
         [&](TdelivForm& f) {
             f.first_level_CDS.edit();
             f.first_level_CDS.setValue("delivery_cond", QVariant());
             f.first_level_CDS.post();
         },
         false,
         prefix + S(" Не заполнена одна из записей поля 'Условия поставки'! Операция не может "
                    "быть выполнена.")},
        {"no threshold in a reduction", [&](TdelivForm&) {}, true,
         prefix + S("Не заполнено  поле 'Пороговая  цена единицы товара без НДС'!")},
        {"threshold equal to the start price",
         [&](TdelivForm& f) { setRow(f, "min_price", 40.0005); }, true,
         prefix + S("Значение в поле 'Пороговая  цена единицы товара без НДС' должно быть меньше "
                    "значения в поле 'Стартовая цена единицы товара без НДС'")},
        {"threshold equal outside a reduction",
         [&](TdelivForm& f) { setRow(f, "min_price", 40.0); }, false, QString()},
        {"threshold below the start price", [&](TdelivForm& f) { setRow(f, "min_price", 39.0); },
         true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tables are rebuilt for every case, because the previous one has spoiled its rows.
        // The session value is set each time as well, so a reduction does not carry over.
        reset();
        singleLot();
        main.iReductionSession = c.reduction ? 3 : 0;
        c.spoil(form);
        form.first_level_CDS.first();
        dm.goods_CDS->first();
        QStringList arr;
        int count = 0;
        const int result = packResult(arr, count, 1);
        if (c.message.isEmpty()) {
            EXPECT_EQ(result, 0) << texts().join("\n").toStdString();
            EXPECT_TRUE(prompter.prompts.isEmpty());
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(texts(), QStringList{c.message});
            // A refusal must leave no working state behind: the error text has been shown and
            // emptied, and the record index is back at 0 for the next packing.
            EXPECT_TRUE(form.sError.isEmpty());
            EXPECT_EQ(form.iRecordIndx, 0);
        }
    }
}

TEST_F(DelivForm, PackingRefusesABasisWhoseSortRowsDoNotMatchTheLot) {
    compositeLot();
    const int basis = form.first_level_CDS.value("id").toInt();
    Table& s = form.second_level_CDS;
    // One sort row too many (a second row for position 2) ...
    s.appendRecord({{"id", 99},
                    {"id_first_level", basis},
                    {"id_good", 2},
                    {"my_bid_type", 1},
                    {"sort", S("2 сорт")},
                    {"start_price", 5.0}});
    // The marker text shows that the mismatch is found before the output array is touched.
    QStringList arr{"untouched"};
    int count = 0;
    EXPECT_EQ(packResult(arr, count, 3), -1);
    EXPECT_EQ(arr, QStringList{"untouched"});
    ASSERT_EQ(prompter.prompts.size(), 1);
    EXPECT_TRUE(prompter.prompts[0].text.contains(S("не соответствуют позициям лота")));
    // ... and one too few.
    s.locate("id", 99);
    // Removing the extra row restores the match; removing the row of position 3 then leaves two
    // sort rows for three goods rows.
    s.deleteRecord();
    s.locate("id_good", 3);
    s.deleteRecord();
    prompter.prompts.clear();
    EXPECT_EQ(packResult(arr, count, 3), -1);
    EXPECT_EQ(prompter.prompts.size(), 1);
}

TEST_F(DelivForm, HiddenBasesButtonSendsTheMainBasisOnlyExceptForType23) {
    compositeLot();
    addBasis(kWagon, {"110", "88", "66"});
    // With the button hidden only the main basis is packed, which makes 4 + 3 * 3 = 13 strings,
    // though the second basis stays in the table.
    main.showTool(MainTool::delivBaseTB, false);
    QStringList arr;
    int count = 0;
    dm.goods_CDS->locate("id_good", 1);
    ASSERT_EQ(packResult(arr, count, 3), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(arr.size(), 13);
    EXPECT_EQ(form.first_level_CDS.recordCount(), 2); // the view is put back

    // Type 23 sends every basis.
    Table& g = *dm.goods_CDS;
    // The goods view is filtered by the very field being changed, so with the filter on a posted
    // row would drop out of it.
    g.setFiltered(false);
    for (int id : {1, 2, 3}) {
        g.locate("id_good", id);
        g.edit();
        g.setValue("my_bid_type", 23);
        g.post();
    }
    Table& b = form.first_level_CDS;
    // The filter is off during the walk, so changing the type cannot take rows out of the view
    // while the loop steps through them.
    b.setFiltered(false);
    for (b.first(); !b.eof(); b.next()) {
        b.edit();
        b.setValue("my_bid_type", 23);
        b.post();
    }
    b.setFiltered(true);
    filterGoods("my_bid_type = 23");
    // The goods now have another type, so the goods view and then the view of the bases are set up
    // again before packing.
    form.setFilter(1);
    g.locate("id_good", 1);
    ASSERT_EQ(packResult(arr, count, 3), 0);
    EXPECT_EQ(count, 2);
    // The same array is passed again and ends with 26 strings, not 13 + 26 = 39, so packing
    // replaces its contents.
    EXPECT_EQ(arr.size(), 26);
}

TEST_F(DelivForm, CheckingAnotherMainBasisCopiesItsConditionAndPricesIntoTheLotRows) {
    compositeLot();
    const int second = addBasis(kWagon, {"110", "88", "66"});
    // Gives the second basis threshold prices too, so that the switch below has more than start
    // prices to carry over.
    for (int row : sortRowsOf(second))
        form.editSortPrice(row, "min_price", "50");
    runQueued();
    // The main basis cannot be unchecked.
    form.mainBaseClicked(1, false);
    runQueued();
    EXPECT_EQ(mainCount(1), 1);
    // Checking the second basis has to uncheck the first one in the same step; the count of main
    // bases stays at 1.
    form.mainBaseClicked(second, true);
    runQueued();
    EXPECT_EQ(mainCount(1), 1);
    ASSERT_TRUE(form.first_level_CDS.locate("id", second));
    EXPECT_EQ(form.first_level_CDS.value("main_base").toInt(), 1);
    EXPECT_EQ(goodsValue(1, "DELIVERY_CONDITION").toString(), kWagon);
    // Each position gets its own row's prices.
    EXPECT_DOUBLE_EQ(goodsValue(1, "START_PRICE").toDouble(), 110);
    EXPECT_DOUBLE_EQ(goodsValue(2, "START_PRICE").toDouble(), 88);
    EXPECT_DOUBLE_EQ(goodsValue(3, "START_PRICE").toDouble(), 66);
    EXPECT_DOUBLE_EQ(goodsValue(3, "min_price").toDouble(), 50);
    // The default start price follows the start price, so both fields of the lot row hold the
    // price of the new main basis.
    EXPECT_DOUBLE_EQ(goodsValue(1, "default_start_price").toDouble(), 110);
    EXPECT_GE(main.updateChildrenCalls, 1); // the head's condition goes to its positions
}

TEST_F(DelivForm, APriceOfTheMainBasisReachesTheLotRowAfterTheGridHasPosted) {
    compositeLot();
    const auto rows = sortRowsOf(1);
    // The edit is stored in the sort row at once, while the write to the lot row only waits in the
    // queue.
    ASSERT_TRUE(form.editSortPrice(rows[1], "start_price", "85,5"));
    EXPECT_DOUBLE_EQ(goodsValue(2, "START_PRICE").toDouble(), 80); // not yet
    runQueued();
    EXPECT_DOUBLE_EQ(goodsValue(2, "START_PRICE").toDouble(), 85.5);
    // The sum is recalculated along with the price: 85.5 * 20 = 1710.
    EXPECT_EQ(goodsValue(2, "price_without_nds").toString(), "1710");
    // Both members serve the pending correction of the lot row and must be back to 0 and empty
    // once it has run.
    EXPECT_EQ(form.iCorrectMainGridPermission, 0);
    EXPECT_TRUE(form.sFieldNameMainGrid.isEmpty());

    // A price that is no number is refused and not stored.
    EXPECT_FALSE(form.editSortPrice(rows[1], "start_price", "12abc"));
    runQueued();
    form.second_level_CDS.locate("id", rows[1]);
    EXPECT_DOUBLE_EQ(form.second_level_CDS.value("start_price").toDouble(), 85.5);
    EXPECT_EQ(prompter.prompts.size(), 1);

    // A lot row that is not in the goods view cannot be corrected.
    prompter.prompts.clear();
    filterGoods("my_bid_type = 2");
    // The edit still succeeds, as it concerns the basis table; only the queued write fails to find
    // position 2 in the goods view and reports it.
    ASSERT_TRUE(form.editSortPrice(rows[1], "start_price", "90"));
    runQueued();
    EXPECT_EQ(texts(), QStringList{S("Запись на найдена. Корректировка данных главной таблицы на "
                                     "основании данных таблицы базисов невозможна!")});
}

TEST_F(DelivForm, ConditionsOfALotStayDistinct) {
    compositeLot();
    const int second = addBasis(kWagon, {"1", "2", "3"});
    // From the lot row: a condition another basis has is refused.
    EXPECT_FALSE(form.setDelivCondFromMainGrid(kWagon, 1, true));
    EXPECT_EQ(texts(), QStringList{S("Неправильный ввод данных! В таблице базисов поставки не "
                                     "должно быть одинаковых значений условий поставки.")});
    form.first_level_CDS.locate("id", 1);
    EXPECT_EQ(form.first_level_CDS.value("delivery_cond").toString(), kStock);
    // A new one is taken and clears the quotation texts of the main basis.
    form.setNameQuotaFromMainGrid(S("котировка"), 2, 1);
    EXPECT_TRUE(form.setDelivCondFromMainGrid(kStation, 1, true));
    form.first_level_CDS.locate("id", 1);
    EXPECT_EQ(form.first_level_CDS.value("delivery_cond").toString(), kStation);
    form.second_level_CDS.locate("id", sortRowsOf(1)[1]);
    EXPECT_EQ(form.second_level_CDS.value("CUR_USL_OPL").toString(), QString());
    // In the grid: choosing a taken condition for a basis is refused.
    prompter.prompts.clear();
    // The same rule holds from the other side: the main basis now has this condition, so the
    // second one may not take it.
    form.chooseBasisCondition(second, kStation);
    EXPECT_EQ(prompter.prompts.size(), 1);
    form.first_level_CDS.locate("id", second);
    EXPECT_EQ(form.first_level_CDS.value("delivery_cond").toString(), kWagon);
    // Choosing a condition for the main basis writes it into the lot row.
    form.chooseBasisCondition(1, kStock);
    EXPECT_EQ(goodsValue(1, "DELIVERY_CONDITION").toString(), kStock);
}

TEST_F(DelivForm, AddingABasisNeedsTheConditionsOfTheOthers) {
    compositeLot();
    // Allowed, because the only existing basis has a condition. The new one gets a sort row for
    // each of the three positions but no condition yet.
    form.addBasisClick();
    EXPECT_EQ(form.first_level_CDS.recordCount(), 2);
    EXPECT_EQ(sortRowsOf(form.first_level_CDS.value("id").toInt()).size(), 3u);
    // The cursor goes back to the main basis, which has its condition. The refusal therefore comes
    // from a basis that is not the current one.
    form.first_level_CDS.first();
    form.addBasisClick(); // the new basis still has no condition
    EXPECT_EQ(form.first_level_CDS.recordCount(), 2);
    EXPECT_EQ(texts(), QStringList{S("Перед добавлением нового базиса все значения поля Условия "
                                     "поставки уже существующих базисов должны быть заполнены.В "
                                     "противном случае операция по добавлению нового базиса "
                                     "невозможна.")});
    // Two bases with three rows each make 6; the refused click has added no sort rows.
    EXPECT_EQ(form.second_level_CDS.recordCount(), 6);
}

TEST_F(DelivForm, DeletesActOnTheLotWhateverTheView) {
    compositeLot();
    const int second = addBasis(kWagon, {"1", "2", "3"});
    singleLot();
    // Building the single lot left the view on lot 10, so it is set back to lot 1.
    form.setFilter(1);
    // Without a goods filter the view shows every lot's bases.
    dm.goods_CDS->setFilter(QString());
    form.first_level_CDS.setFilter(QString());
    // Two bases of lot 1 and one of lot 10.
    EXPECT_EQ(form.first_level_CDS.recordCount(), 3);
    // Unlike the delete and clear buttons, this removes the main basis of the lot as well. Only
    // lot 10 remains, with one basis and one sort row.
    form.delLotBasisFull(1);
    EXPECT_EQ(form.first_level_CDS.totalRowCount(), 1);
    EXPECT_EQ(form.second_level_CDS.totalRowCount(), 1);
    EXPECT_EQ(form.first_level_CDS.value("id_good").toInt(), 10);
    (void)second;

    // "Удалить базис" keeps the main basis; "Очистить" keeps the other lots.
    reset();
    compositeLot();
    addBasis(kWagon, {"1", "2", "3"});
    addBasis(kStation, {"1", "2", "3"});
    singleLot();
    form.first_level_CDS.setFilter(QString());
    // The cursor is put on the main basis on purpose: deleting it must do nothing, so all 3 + 1 =
    // 4 bases stay.
    form.first_level_CDS.locate("id_good;main_base", QVariantList{1, 1});
    form.deleteBasisClick();
    EXPECT_EQ(form.first_level_CDS.recordCount(), 4);
    prompter.answers.enqueue(arb::ui::No);
    form.clearClick();
    EXPECT_EQ(form.first_level_CDS.recordCount(), 4);
    prompter.answers.enqueue(arb::ui::Yes);
    // Clearing works on the lot of the current basis, so the cursor is placed on lot 1 again
    // before the confirmed click.
    form.first_level_CDS.locate("id_good;main_base", QVariantList{1, 1});
    form.clearClick();
    EXPECT_EQ(form.first_level_CDS.recordCount(), 2);
    EXPECT_EQ(mainCount(1), 1);
    EXPECT_EQ(mainCount(10), 1);
    // Three sort rows belong to the main basis of lot 1 and one to that of lot 10; the rows of the
    // cleared bases are gone with them.
    EXPECT_EQ(form.second_level_CDS.totalRowCount(), 4);
}

TEST_F(DelivForm, AFailedBulkWriteIsShown) {
    compositeLot();
    // The text is not a number, so the write fails. The failure is shown as an error and the row
    // keeps its value of 20.
    form.setLotValueFromMainGrid(2, QStringLiteral("много"));
    ASSERT_EQ(prompter.prompts.size(), 1);
    EXPECT_EQ(prompter.prompts[0].kind, arb::ui::MessageKind::Error);
    form.second_level_CDS.locate("id_good", 2);
    EXPECT_DOUBLE_EQ(form.second_level_CDS.value("lot_value").toDouble(), 20);
}

TEST_F(DelivForm, SideFilesRoundTripThroughDataPackets) {
    QTemporaryDir dir;
    compositeLot();
    addBasis(kWagon, {"110", "88,5", "66"});
    // ".cds" elsewhere in the name is kept; only the trailing one is cut.
    const QString bid = dir.filePath("bid.cds.old.cds");
    form.saveToFile(bid);
    ASSERT_TRUE(QFile::exists(dir.filePath("bid.cds.old.cds1")));
    ASSERT_TRUE(QFile::exists(dir.filePath("bid.cds.old.cds2")));
    Table check;
    arb::table::loadFromFile(check, dir.filePath("bid.cds.old.cds2"));
    // The second side file holds the sort rows, three for each of the two bases; the first one
    // holds the bases.
    EXPECT_EQ(check.recordCount(), 6);

    const auto basesBefore = form.first_level_CDS.allRows();
    const auto sortsBefore = form.second_level_CDS.allRows();
    // A separate form with empty tables does the loading, so equal rows can only have come from
    // the files.
    TdelivForm other;
    other.setDataModule(&dm);
    other.setMainForm(&main);
    other.loadFromFile(bid);
    EXPECT_TRUE(prompter.prompts.isEmpty());
    EXPECT_EQ(other.first_level_CDS.allRows(), basesBefore);
    EXPECT_EQ(other.second_level_CDS.allRows(), sortsBefore);
}

TEST_F(DelivForm, ABidWithoutItsBasesFileGetsItsMainBasesRebuilt) {
    QTemporaryDir dir;
    compositeLot();
    addBasis(kWagon, {"110", "88", "66"});
    Table& g = *dm.goods_CDS;
    g.setFiltered(false);
    g.locate("id_good", 2);
    g.edit();
    g.setValue("default_start_price", 70.0); // the smaller one is taken
    g.setValue("CUR_USL_OPL", S("котировка 5"));
    g.post();
    form.saveToFile(dir.filePath("bid.cds"));
    // Only the file of the bases is removed; the file of the sort rows is still there.
    QFile::remove(dir.filePath("bid.cds1"));
    form.loadFromFile(dir.filePath("bid.cds"));
    Table& b = form.first_level_CDS;
    b.setFiltered(false);
    // The lot rows know the condition of the main basis alone, so the additional basis cannot be
    // rebuilt and one basis is left of two.
    ASSERT_EQ(b.recordCount(), 1);
    EXPECT_EQ(b.value("delivery_cond").toString(), kStock);
    EXPECT_EQ(b.value("main_base").toInt(), 1);
    Table& s = form.second_level_CDS;
    ASSERT_EQ(s.recordCount(), 3);
    ASSERT_TRUE(s.locate("id_good", 2));
    // The row has a start price of 80 and a default of 70, so 70 is used.
    EXPECT_DOUBLE_EQ(s.value("start_price").toDouble(), 70);
    EXPECT_DOUBLE_EQ(s.value("lot_value").toDouble(), 20);
    EXPECT_EQ(s.value("sort").toString(), S("2 сорт"));
    EXPECT_EQ(s.value("CUR_USL_OPL").toString(), S("котировка 5"));
}

TEST_F(DelivForm, ABadSideFileIsNamedAndChangesNothing) {
    QTemporaryDir dir;
    compositeLot();
    form.saveToFile(dir.filePath("bid.cds"));
    const auto before = form.first_level_CDS.allRows();
    struct Case {
        const char* name;
        std::function<void()> spoil;
        QString file;
    };
    const std::vector<Case> cases = {
        {"no data packet",
         [&] {
             QFile f(dir.filePath("bid.cds2"));
             // ASSERT_TRUE leaves the enclosing function with a plain return, so these lambdas
             // have to return void.
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("this is no packet");
         },
         dir.filePath("bid.cds2")},
        {"fields that do not fit",
         [&] {
             // The bid table itself, saved under the bases' name.
             arb::table::saveToFile(*dm.goods_CDS, dir.filePath("bid.cds1"));
         },
         dir.filePath("bid.cds1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes both files anew, so the damage of the case before does not reach this one.
        form.saveToFile(dir.filePath("bid.cds"));
        c.spoil();
        prompter.prompts.clear();
        form.loadFromFile(dir.filePath("bid.cds"));
        ASSERT_EQ(prompter.prompts.size(), 1);
        EXPECT_TRUE(prompter.prompts[0].text.contains(c.file))
            << prompter.prompts[0].text.toStdString();
        // In the first case the file of the bases is still good and only the second one is bad,
        // yet neither table changes: a load takes both files or nothing.
        EXPECT_EQ(form.first_level_CDS.allRows(), before);
        EXPECT_EQ(form.second_level_CDS.totalRowCount(), 3);
    }
}

TEST_F(DelivForm, BasesOfASubmittedLotComeFromTheExchange) {
    compositeLot();
    // The number 7001 is the NUM_GOOD of the head, by which the exchange knows the lot. The last
    // argument is 1 here and 0 for the lot of another trader below.
    form.fillGridsFromDB(QString(), 7001, 1, 1, 1);
    EXPECT_TRUE(prompter.prompts.isEmpty()) << texts().join("\n").toStdString();
    Table& b = form.first_level_CDS;
    // The three bases come from the exchange and take the place of the one built locally.
    ASSERT_EQ(b.recordCount(), 3);
    ASSERT_TRUE(b.locate("delivery_cond", kStation));
    EXPECT_EQ(b.value("main_base").toInt(), 0);
    const auto rows = sortRowsOf(b.value("id").toInt());
    ASSERT_EQ(rows.size(), 3u);
    Table& s = form.second_level_CDS;
    s.locate("id", rows[1]);
    EXPECT_EQ(s.value("id_good").toInt(), 2); // server position 7002
    EXPECT_DOUBLE_EQ(s.value("start_price").toDouble(), 96);
    EXPECT_DOUBLE_EQ(s.value("min_price").toDouble(), 85);
    EXPECT_EQ(s.value("sort").toString(), S("2 сорт"));
    const auto* call = service.lastCall("opGetMultiBaseData");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->param("vIdGood")->value, "7001");
    // Another trader's lot comes without threshold prices.
    reset();
    compositeLot();
    form.fillGridsFromDB(QString(), 7001, 1, 1, 0);
    form.first_level_CDS.locate("delivery_cond", kWagon);
    // The references b and s name members of the form, so they remain valid after the reset.
    s.locate("id", sortRowsOf(form.first_level_CDS.value("id").toInt())[0]);
    EXPECT_TRUE(s.value("min_price").isNull());
}

TEST_F(DelivForm, CollapsedBasisTotals) {
    compositeLot();
    const auto t = form.basisTotals(1);
    // Start prices are added up without regard to value: 100 + 80 + 60 = 240. The sum weighs them
    // by lot value, 4400 in all; 20 % VAT is 880 and the total 5280.
    EXPECT_DOUBLE_EQ(t.startPrice.toDouble(), 240);
    EXPECT_DOUBLE_EQ(t.sum.toDouble(), 1000 + 1600 + 1800);
    EXPECT_DOUBLE_EQ(t.sumNds.toDouble(), 880);
    EXPECT_DOUBLE_EQ(t.priceWithNds.toDouble(), 5280);
}

// A quotation request that prices the current sort row, as the start-price
// request does.
struct FixedQuotation : IMultibaseStartPrice {
    TdelivForm& form;
    QStringList seen;
    explicit FixedQuotation(TdelivForm& f) : form(f) {}
    // Relies on the cursor: the caller must have placed the sort table on the row to be priced,
    // because both the position noted here and the basis to write to are read from the current
    // row.
    void setAverageQuotaPriceMultibase(int iIdGood) override {
        seen << QString::number(iIdGood) + ":" +
                    form.second_level_CDS.fieldByName("id_good").asString();
        form.setStartPrice(form.second_level_CDS.value("id_first_level").toInt(), S("55,5"),
                           S("котировка 7"));
    }
};

TEST_F(DelivForm, QuotationPricesGoToTheAdditionalBasesOnly) {
    compositeLot();
    const int second = addBasis(kWagon, {"1", "2", "3"});
    FixedQuotation request(form);
    // The main basis is focused and still must not be priced.
    form.first_level_CDS.locate("id", 1);
    form.setAverageQuotaPriceDelivUnit(1, request);
    // Three calls, one for each sort row of the additional basis, with the lot id first and the
    // position second. Had the main basis been included, there would be six.
    EXPECT_EQ(request.seen, QStringList({"1:1", "1:2", "1:3"}));
    Table& s = form.second_level_CDS;
    for (int row : sortRowsOf(second)) {
        s.locate("id", row);
        EXPECT_DOUBLE_EQ(s.value("start_price").toDouble(), 55.5);
        EXPECT_EQ(s.value("CUR_USL_OPL").toString(), S("котировка 7"));
    }
    s.locate("id", sortRowsOf(1)[0]);
    // The main basis keeps its own price of 100, while the rows of the other basis went from 1, 2
    // and 3 to 55.5.
    EXPECT_DOUBLE_EQ(s.value("start_price").toDouble(), 100);
}

} // namespace
