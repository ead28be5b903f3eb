// Start prices of the hosted base form against the fake exchange: the price
// corridor and the quotations for a single lot and row by row for a
// composite lot, the refusal of a collapsed one, purchase rows, the wording
// of the announcement, and the tree and bases view given back after an
// error.

#include "bidform/deliv_export_form.h"
#include "bidform/deliv_form.h"
#include "bidform/main_parent_form.h"
#include "bidform/process_context.h"
#include "bidform_test_support.h"
#include "peers/loader_service.h"
#include "peers/price_answers.h"
#include "platform/ui/band_tree_view.h"
#include "platform/ui/table_tree_model.h"

#include <QTableView>

using namespace arb;
using namespace arb::bidform;
namespace prices = arb::sim::prices;

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

const QString kDAP = S("DAP (поставка в месте назначения)");
const QString kStock = S("Франко-склад продавца");
// The messages are compared whole, so the trailing space of the first two belongs to the expected
// text.
const QString kCorridorChanged =
    S("Значение стартовой цены/цен изменено в сооветствии со значениями ценового коридора! ");
const QString kQuotationChanged =
    S("Значение стартовой цены/цен изменено в соответствии со значениями биржевых котировок! ");
const QString kCorridorCollapsed =
    S("Для формирования стартовой цены в соответствии с ценовым коридором сборный лот должен "
      "быть развернут! Разверните лот и повторите операцию.");
const QString kQuotaCollapsed =
    S("Для формирования котировочной стартовой цены сборный лот должен быть развернут! "
      "Разверните лот и повторите операцию.");

// Fixture with an ordinary and an export bases dialog, both registered process-wide, and a base
// form created by host(). A test calls lots() and then host() with the same type, sets expansion
// and focus, and scripts the loader's answers before asking for prices.
class FormPrices : public test::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // Kept whole so that TearDown can put back the pointers that are about to be aimed at
        // members of this fixture.
        saved = processForms();
        processForms().data_Mod = &dm;
        processForms().delivForm = &ordinary;
        processForms().delivExportForm = &exportBases;
        ordinary.setDataModule(&dm);
        ordinary.setMainForm(&main);
        exportBases.setDataModule(&dm);
        exportBases.setMainForm(&main);
        main.setSessionTexts(QStringLiteral("101"), QStringLiteral("20.03.2024 10:00"));
        dm.GetSessionsData(QString(), 1);
        dm.GetTypeZajavData(101);
    }
    void TearDown() override {
        // The form goes first, while the dialogs and process-wide pointers it was bound to are
        // still in place.
        form.reset();
        processForms() = saved;
        // The separator is process-wide and would otherwise carry over into later tests.
        formatSettings().DecimalSeparator = QLatin1Char('.');
    }

    // Reloads the sessions and moves to the given one, replacing the position SetUp left.
    void openSession(int id) {
        dm.GetSessionsData(QString(), 1);
        ASSERT_TRUE(dm.sessions_CDS->locate(QStringLiteral("id_session"), id));
    }

    // The lots of one type, every field both requests need filled: the
    // composite lot 1 with positions 2 and 3, the single lot 4 and the
    // purchase lot 5; each with its main basis.
    void lots(int type, const QString& cond) {
        struct Row {
            int id, head;
            const char* name;
            double price;
            const char* naprav;
        };
        // The prices are the yardstick of the tests: a corridor of 85 lifts the 80 of position 2
        // but not the 100 of the head.
        const Row rows[] = {{1, 0, "Голова", 100, "Продажа"},
                            {2, 1, "Первая", 80, "Продажа"},
                            {3, 1, "Вторая", 60, "Продажа"},
                            {4, 0, "Одна", 50, "Продажа"},
                            {5, 0, "Покупаю", 40, "Покупка"}};
        for (const Row& r : rows) {
            QVariantMap v{{"my_bid_type", type},
                          {"NAME_GOOD", S(r.name)},
                          {"DIAMETER_STAT", S("14-24")},
                          {"DIAMETER", S("14-24")},
                          {"SIZE_GOOD", S("4,0")},
                          {"DELIVERY_CONDITION", cond},
                          {"SORT", S("1 сорт")},
                          {"WOOD", S("сосна")},
                          {"my_Width", S("14")},
                          {"STANDART", S("СТБ 1711")},
                          {"OKSMT_MADE", S("Беларусь")},
                          {"my_ed_izm", S("м3")},
                          {"my_code_val_name_eng", S("EUR")},
                          {"my_Name_Naprav", S(r.naprav)},
                          {"LOT_VALUE", 5.0},
                          {"START_PRICE", r.price}};
            if (r.id == 1)
                v.insert("BASE_GOOD", true);
            good(r.id, r.head, v);
        }
        // Both dialogs are emptied, not just the one in use, because a test may call lots() again
        // with another type.
        for (TdelivForm* d :
             {static_cast<TdelivForm*>(&ordinary), static_cast<TdelivForm*>(&exportBases)})
            d->first_level_CDS.emptyDataSet();
        TdelivForm& d = dialog(type);
        for (const Row& r : rows) {
            d.setBaseFromMainGrid(r.head, r.id);
            d.setSortFromMainGrid(S("1 сорт"), r.id);
        }
    }
    TdelivForm& dialog(int type) {
        return type == 1 ? static_cast<TdelivForm&>(ordinary) : exportBases;
    }

    // FormPaint() is called directly because painting is what binds the form to its bases dialog;
    // waiting for a paint event would leave that to chance. The ASSERT confirms that the type led
    // to the right dialog.
    void host(int type) {
        form = std::make_unique<TMain_Parent_Form>();
        main.host(form.get(), type);
        form->resize(1200, 400);
        form->show();
        form->FormPaint();
        ASSERT_EQ(form->delivFormMain, &dialog(type));
    }
    QModelIndex node(int id) {
        return form->treeModel()->indexOfKey(id, form->cols.name_good_Column);
    }
    void focus(int id) { form->cxDBTreeList1->setCurrentIndex(node(id)); }
    // Expansion is set on column 0, where Qt tree views keep it, while node() returns an index in
    // the name column.
    void expand(int id, bool on) {
        form->cxDBTreeList1->setExpanded(node(id).siblingAtColumn(0), on);
    }
    // Read from the goods table, not from the tree, so it also shows that the table's cursor
    // followed the focus.
    int focusedId() { return dm.goods_CDS->value("ID_GOOD").toInt(); }
    // The names the exchange was asked for, in order (the name's index in
    // the request).
    QStringList askedNames(int index) {
        // The list covers the calls since the loader was created, so a second run in the same test
        // has to skip the earlier names.
        QStringList out;
        for (const auto& c : loader.calls())
            out << c.items("str_arr").value(index);
        return out;
    }

    ProcessForms saved;
    sim::LoaderService loader{sim};
    TdelivForm ordinary;
    TdelivExportForm exportBases;
    std::unique_ptr<TMain_Parent_Form> form;
};

// A price is raised to its corridor but never lowered: 100 stays above 90, 80 becomes 85, and 60
// stays above 0.009, the answer for names not listed. The names sit at index 3 of this request.
TEST_F(FormPrices, CorridorOfAnExpandedCompositeLotRowByRowHeadFirst) {
    lots(2, kDAP);
    host(2);
    expand(1, true);
    focus(2);
    loader.script(QStringLiteral("getPriceCorridor"),
                  prices::byItem(
                      3, {{S("Голова"), prices::corridor(90)}, {S("Первая"), prices::corridor(85)}},
                      prices::corridor(0.009)));
    QTableView* bases = exportBases.basesView();
    // A policy other than Qt's default, so that a view reset to the default would not pass for one
    // given back.
    bases->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QString value;
    EXPECT_TRUE(ui::runGuarded([&] { form->applyPriceCorridor(value, 2); }));
    EXPECT_EQ(askedNames(3), QStringList({S("Голова"), S("Первая"), S("Вторая")}));
    EXPECT_DOUBLE_EQ(goodsValue(1, "START_PRICE").toDouble(), 100); // above its corridor
    EXPECT_DOUBLE_EQ(goodsValue(2, "START_PRICE").toDouble(), 85);
    EXPECT_DOUBLE_EQ(goodsValue(3, "START_PRICE").toDouble(), 60);
    // One message for the whole lot, not one per row.
    EXPECT_EQ(texts(), QStringList{kCorridorChanged});
    EXPECT_EQ(prompter.prompts[0].kind, ui::MessageKind::Warning);
    EXPECT_TRUE(prompter.prompts[0].caption.isEmpty());
    EXPECT_EQ(focusedId(), 2) << "the position is focused again";
    EXPECT_TRUE(form->cxDBTreeList1->updatesEnabled());
    EXPECT_EQ(bases->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // From the expanded head alike; nothing raised, nothing announced.
    loader.answer(QStringLiteral("getPriceCorridor"), prices::corridor(10));
    // A corridor of 10 lies below the prices 100, 85 and 60, so nothing changes and no message is
    // due.
    focus(1);
    prompter.prompts.clear();
    form->applyPriceCorridor(value, 2);
    EXPECT_EQ(askedNames(3).mid(3), QStringList({S("Голова"), S("Первая"), S("Вторая")}));
    EXPECT_TRUE(prompter.prompts.isEmpty());
    EXPECT_EQ(focusedId(), 1);
}

// Type 2 goes through the corridor and type 1 through the quotations; both must stop before a
// request is sent.
TEST_F(FormPrices, ACollapsedCompositeLotIsRefusedAndAPurchaseRowLeftAlone) {
    for (const int type : {2, 1}) {
        SCOPED_TRACE(type);
        // The loop builds the same ids twice, so the rows of the first type have to go.
        dm.goods_CDS->emptyDataSet();
        lots(type, type == 2 ? kDAP : kStock);
        host(type);
        expand(1, false);
        focus(1);
        prompter.prompts.clear();
        QString value;
        if (type == 2)
            form->applyPriceCorridor(value, 2);
        else
            form->setAverageQuotaPrice(value);
        EXPECT_EQ(texts(), QStringList{type == 2 ? kCorridorCollapsed : kQuotaCollapsed});
        EXPECT_TRUE(loader.calls().isEmpty());

        // Lot 5 is a purchase: no message and no request, in contrast to the refusal above.
        focus(5);
        prompter.prompts.clear();
        if (type == 2)
            form->applyPriceCorridor(value, 2);
        else
            form->setAverageQuotaPrice(value);
        EXPECT_TRUE(prompter.prompts.isEmpty());
        EXPECT_TRUE(loader.calls().isEmpty());
    }
}

// The request is still getPriceCorridor; in this session only the wording of the message changes.
// The price goes from 50 to 150.5.
TEST_F(FormPrices, ASingleLotAtStage32IsAnnouncedAsQuotations) {
    openSession(103);
    lots(2, kDAP);
    host(2);
    focus(4);
    loader.answer(QStringLiteral("getPriceCorridor"), prices::corridor(150.5));
    QString value;
    form->applyPriceCorridor(value, 2);
    ASSERT_EQ(loader.calls().size(), 1);
    EXPECT_EQ(loader.calls().at(0).items("str_arr").size(), 13);
    EXPECT_DOUBLE_EQ(goodsValue(4, "START_PRICE").toDouble(), 150.5);
    EXPECT_EQ(texts(), QStringList{kQuotationChanged});
}

TEST_F(FormPrices, AnErrorInTheMiddleOfALotGivesTheTreeAndTheBasesViewBack) {
    lots(2, kDAP);
    host(2);
    expand(1, true);
    focus(1);
    // The head gets the general answer of 120 and passes; the fault comes with the first position,
    // in the middle of the lot.
    loader.script(QStringLiteral("getPriceCorridor"),
                  prices::byItem(3, {{S("Первая"), prices::fault(S("Коридор недоступен"))}},
                                 prices::corridor(120)));
    QTableView* bases = exportBases.basesView();
    bases->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QString value;
    // runGuarded() returns false because the error left applyPriceCorridor(); its text reaches the
    // user as the one message.
    EXPECT_FALSE(ui::runGuarded([&] { form->applyPriceCorridor(value, 2); }));
    EXPECT_EQ(texts(), QStringList{S("Коридор недоступен")});
    // The second position is never asked for once the first has failed.
    EXPECT_EQ(askedNames(3), QStringList({S("Голова"), S("Первая")}));
    EXPECT_DOUBLE_EQ(goodsValue(2, "START_PRICE").toDouble(), 80);
    // The goods table must not be left in edit mode, or the half-made change could be posted
    // later.
    EXPECT_EQ(dm.goods_CDS->state(), table::TableState::Browse);
    EXPECT_TRUE(form->cxDBTreeList1->updatesEnabled());
    EXPECT_EQ(bases->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(focusedId(), 1);
}

TEST_F(FormPrices, QuotationsOfACompositeLotGiveTheHeadItsDefaultPriceOnly) {
    lots(1, kStock);
    host(1);
    expand(1, true);
    focus(3);
    // Here the name is at index 2. An answer with "0" brings a text and a price, "81,5" being read
    // as 81.5. The answer with "1" brings no price, so position 3 keeps 60 and gets the text about
    // the missing quotation.
    loader.script(QStringLiteral("getStartPriceQuota"),
                  prices::byItem(2,
                                 {{S("Голова"), prices::quota("0", S("Котировка Г"), S("111"))},
                                  {S("Первая"), prices::quota("0", S("Котировка П"), S("81,5"))}},
                                 prices::quota("1")));
    QString value;
    EXPECT_TRUE(ui::runGuarded([&] { form->setAverageQuotaPrice(value); }));
    EXPECT_EQ(askedNames(2), QStringList({S("Голова"), S("Первая"), S("Вторая")}));
    EXPECT_DOUBLE_EQ(goodsValue(1, "START_PRICE").toDouble(), 111);
    EXPECT_DOUBLE_EQ(goodsValue(1, "default_start_price").toDouble(), 111);
    EXPECT_EQ(goodsValue(1, "CUR_USL_OPL").toString(), S("Котировка Г"));
    EXPECT_DOUBLE_EQ(goodsValue(2, "START_PRICE").toDouble(), 81.5);
    // The position's start price did change, but the default price is stored for the head alone.
    EXPECT_TRUE(goodsValue(2, "default_start_price").isNull());
    EXPECT_DOUBLE_EQ(goodsValue(3, "START_PRICE").toDouble(), 60);
    EXPECT_EQ(goodsValue(3, "CUR_USL_OPL").toString(), S("Отсутствует биржевая котировка."));
    // Unlike the corridor, changed prices are not announced here.
    EXPECT_TRUE(prompter.prompts.isEmpty()) << texts().join("\n").toStdString();
    EXPECT_EQ(focusedId(), 3) << "the position is focused again";
    EXPECT_TRUE(form->cxDBTreeList1->updatesEnabled());
}

} // namespace
