// Editing the goods tree of the base form over the fake exchange: adding
// lots and positions, the composite-lot box, deleting, a head's values
// carried to its positions, the services on the current row, and the
// column rules (editing permission, checked entries, choices and what
// they carry along).

#include "bidform/column_rules.h"
#include "bidform/deliv_export_form.h"
#include "bidform/deliv_form.h"
#include "bidform/main_parent_form.h"
#include "bidform/process_context.h"
#include "bidform_test_support.h"
#include "platform/ui/band_tree_view.h"
#include "platform/ui/column_delegate.h"
#include "platform/ui/table_tree_model.h"

#include <QComboBox>

using namespace arb;
using namespace arb::bidform;

namespace {

// The Cyrillic literals are UTF-8 bytes, which a Latin-1 conversion would turn into other
// characters.
QString U(const char* s) {
    return QString::fromUtf8(s);
}

// Runs a real form over a goods table, with its own data module and bases dialogs put into the
// process-wide ProcessForms. A test fills rows with good(), calls show(), moves with focus() and
// then reads the table back through goodsValue().
class TreeEdit : public test::DialogTest {
protected:
    // The process-wide pointers are copied before they are overwritten, so TearDown can put them
    // back. The session data must be loaded here because setStage() edits the first row of
    // sessions_CDS.
    void SetUp() override {
        DialogTest::SetUp();
        saved = processForms();
        processForms().data_Mod = &dm;
        processForms().delivForm = &bases;
        processForms().delivExportForm = &exportBases;
        bases.setDataModule(&dm);
        exportBases.setDataModule(&dm);
        dm.GetSessionsData(QString(), 1);
        dm.GetTypeZajavData(101);
    }
    // The form goes first, while processForms() still points at the data module and dialogs it was
    // shown with. The decimal separator is a shared setting, and it is put back to a point so that
    // a comma does not leak into later tests.
    void TearDown() override {
        form.reset();
        processForms() = saved;
        formatSettings().DecimalSeparator = QLatin1Char('.');
    }
    // May be called more than once in a test: the new form is built first, then the assignment
    // destroys the old one. The fixture keeps ownership, and pointers and indexes taken from the
    // earlier form are dead afterwards.
    TMain_Parent_Form* show(int type = 1) {
        form = std::make_unique<TMain_Parent_Form>();
        main.host(form.get(), type);
        form->resize(1200, 400);
        form->show();
        return form.get();
    }
    // A composite lot 1 (species, prices, VAT) with positions 2 and 3.
    void compositeLot() {
        // The second argument is the lot a row belongs to, 0 for a lot of its own. Every amount
        // differs between the rows, so a value that was copied or summed can be told from one that
        // was kept: LOT_VALUE is 10, 5 and 7, which adds up to 22.
        good(1, 0,
             {{"BASE_GOOD", true},
              {"NAME_GOOD", U("Бревна")},
              {"WOOD", U("Сосна")},
              {"SORT", U("1")},
              {"LOT_VALUE", 10.0},
              {"START_PRICE", 100.0},
              {"MIN_PRICE", 30.0},
              {"min_price_with_nds", 330.0},
              {"MARKA", U("сырой")},
              {"my_ed_izm", U("м3")}});
        good(2, 1,
             {{"NAME_GOOD", U("Пиловочник")},
              {"SORT", U("2")},
              {"LOT_VALUE", 5.0},
              {"START_PRICE", 50.0},
              {"MIN_PRICE", 40.0},
              {"my_ed_izm", U("м3")}});
        good(3, 1,
             {{"NAME_GOOD", U("Баланс")},
              {"SORT", U("3")},
              {"LOT_VALUE", 7.0},
              {"START_PRICE", 70.0},
              {"my_ed_izm", U("м3")}});
    }
    // Moves the table's cursor and lets the event loop run so that the tree can follow, then
    // checks that the focused node carries the same id. A failed ASSERT returns from this helper
    // only, so the calling test goes on.
    void focus(int id) {
        ASSERT_TRUE(dm.goods_CDS->locate(QStringLiteral("ID_GOOD"), id));
        QCoreApplication::processEvents();
        ASSERT_EQ(form->focusedNode()
                      .siblingAtColumn(form->cols.id_good_Column)
                      .data(ui::ValueRole)
                      .toInt(),
                  id);
    }
    // Searches lots and their positions, two levels deep, and returns an invalid index when the id
    // is not shown. Callers look the node up anew each time, since a QModelIndex must not be kept
    // across changes of the model.
    QModelIndex node(int id) const {
        ui::TableTreeModel* m = form->treeModel();
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex lot = m->index(r, 0);
            if (lot.siblingAtColumn(form->cols.id_good_Column).data(ui::ValueRole).toInt() == id)
                return lot;
            for (int c = 0; c < m->rowCount(lot); ++c) {
                const QModelIndex p = m->index(c, 0, lot);
                if (p.siblingAtColumn(form->cols.id_good_Column).data(ui::ValueRole).toInt() == id)
                    return p;
            }
        }
        return {};
    }
    // Changes the first session row, so a test can switch the stage in the middle of its run.
    void setStage(int stage) {
        table::Table& s = *dm.sessions_CDS;
        s.first();
        s.edit();
        s.setValue(QStringLiteral("id_session_stage"), stage);
        s.post();
    }
    // Counts over the rows directly instead of stepping through the table, which leaves the
    // current payment row where it was.
    int paymentRows(int id) {
        table::Table& pay = *dm.usl_opl_db_CDS;
        int n = 0;
        for (const auto& r : pay.allRows())
            if (r[size_t(pay.fieldIndex(QStringLiteral("id_good")))].toInt() == id)
                ++n;
        return n;
    }
    // Every column of the positions that the head's values go to, compared
    // with the head's row in the table.
    void expectPositionsFollowHead(int head, const QList<int>& positions) {
        // Fields left out of the comparison because a position has its own value or its own
        // computed sum. MIN_PRICE is listed although the head's value does reach the positions;
        // the test that relies on this checks it separately.
        const QStringList own = {"ID_GOOD",
                                 "ADD_GOOD",
                                 "LOT_VALUE",
                                 "START_PRICE",
                                 "NAME_GOOD",
                                 "THICKNESS",
                                 "SORT",
                                 "BASE_GOOD",
                                 "default_lot_value",
                                 "default_start_price",
                                 "default_min_price",
                                 "MIN_PRICE",
                                 "max_price",
                                 "price_without_nds",
                                 "sum_nds",
                                 "price_with_nds",
                                 "min_price_with_nds"};
        const table::Table& g = *dm.goods_CDS;
        for (int p : positions)
            for (int i = 0; i < g.fieldCount(); ++i) {
                // The loop runs over the table's fields, not over a list of copied ones, so a
                // field added to the table is expected to follow the head until it is named above.
                const QString f = g.field(i).name();
                bool skip = false;
                for (const QString& o : own)
                    skip = skip || o.compare(f, Qt::CaseInsensitive) == 0;
                if (skip)
                    continue;
                EXPECT_EQ(goodsValue(p, f.toLatin1().constData()),
                          goodsValue(head, f.toLatin1().constData()))
                    << "position " << p << " field " << f.toStdString();
            }
    }

    ProcessForms saved;
    TdelivForm bases;
    TdelivExportForm exportBases;
    // Declared after the dialogs and therefore destroyed before them, should it still exist when
    // the fixture goes.
    std::unique_ptr<TMain_Parent_Form> form;
};

} // namespace

// The next id is the highest in the table plus one, counted past the filter: lot 7 is of type 3
// and hidden from a form of type 1, yet the answer is 8 and not 3. Reusing 7 would give two rows
// the same id. The search must also leave the filter and the current row as they were.
TEST_F(TreeEdit, NewIdsAreTakenOverTheWholeTable) {
    show(1);
    EXPECT_EQ(form->nextGoodId(), 1) << "empty table";
    good(7, 0, {{"my_bid_type", 3}});
    good(2, 0);
    // The rows were added behind the first form, so a new one is shown over them.
    show(1);
    focus(2);
    EXPECT_EQ(form->nextGoodId(), 8) << "the other type's lot counts";
    EXPECT_EQ(dm.goods_CDS->filter(), QStringLiteral("my_bid_type = 1"));
    EXPECT_TRUE(dm.goods_CDS->filtered());
    EXPECT_EQ(dm.goods_CDS->value(QStringLiteral("ID_GOOD")).toInt(), 2) << "current row kept";
}

TEST_F(TreeEdit, AddingMakesASingleLotOrAPositionOfTheFocusedLot) {
    struct Case {
        int market;
        int stage;
        double step;
        QVariant naprav;
        int addressDeals;
    };
    // The step depends on the market: 0.5 for market 0 and 2.0 for market 1. Direction 2 and the
    // address-deals mark are preset only for market 0 at stage 32; changing either the stage or
    // the market drops both.
    for (const Case& c : {Case{0, 32, 0.5, 2, 1}, Case{0, 1, 0.5, QVariant(), 0},
                          Case{1, 32, 2.0, QVariant(), 0}}) {
        SCOPED_TRACE(c.market * 100 + c.stage);
        // An empty table makes each added lot get id 1, which the checks below read.
        dm.goods_CDS->emptyDataSet();
        setStage(c.stage);
        show(1);
        form->type_market = c.market;
        form->add_good(1);
        ASSERT_EQ(form->rootCount(), 1);
        // A null ADD_GOOD is what marks a row as a lot of its own; a position holds its head's id
        // there.
        EXPECT_EQ(goodsValue(1, "ADD_GOOD"), QVariant());
        EXPECT_EQ(goodsValue(1, "price_step").toDouble(), c.step);
        EXPECT_EQ(goodsValue(1, "id_naprav").isNull(), c.naprav.isNull());
        if (!c.naprav.isNull()) {
            EXPECT_EQ(goodsValue(1, "my_Name_Naprav").toString(), U("Продажа"));
        }
        EXPECT_EQ(goodsValue(1, "is_address_deals").toInt(), c.addressDeals);
        EXPECT_EQ(goodsValue(1, "my_bid_type").toInt(), 1);
        EXPECT_EQ(goodsValue(1, "is_active").toInt(), 0);
    }
    // A position focused: a new position of its lot with the head's
    // descriptive values and no amounts; on the head: a new single lot.
    dm.goods_CDS->emptyDataSet();
    compositeLot();
    show(1);
    focus(2);
    form->add_good(1);
    // The focused row is position 2, but the new row hangs under lot 1: a position never becomes a
    // parent, so the tree stays two levels deep.
    EXPECT_EQ(goodsValue(4, "ADD_GOOD").toInt(), 1);
    EXPECT_EQ(goodsValue(4, "WOOD").toString(), U("Сосна"));
    // The name comes from the head too, not from the focused position, which is called
    // differently.
    EXPECT_EQ(goodsValue(4, "NAME_GOOD").toString(), U("Бревна"));
    EXPECT_TRUE(goodsValue(4, "LOT_VALUE").isNull());
    EXPECT_TRUE(goodsValue(4, "START_PRICE").isNull());
    EXPECT_FALSE(goodsValue(4, "BASE_GOOD").toBool());
    EXPECT_EQ(paymentRows(4), 1) << "the position gets its payment row";
    EXPECT_EQ(form->treeModel()->rowCount(node(1)), 3);
    EXPECT_EQ(dm.goods_CDS->value(QStringLiteral("ID_GOOD")).toInt(), 4) << "new row current";
    focus(1);
    form->add_good(1);
    EXPECT_EQ(form->rootCount(), 2);
    // Id 5 follows the position that took 4.
    EXPECT_TRUE(goodsValue(5, "ADD_GOOD").isNull());
}

TEST_F(TreeEdit, TheCompositeLotBoxMakesAFirstPositionAndAHeadStaysAHead) {
    good(1, 0, {{"WOOD", U("Сосна")}, {"SORT", U("1")}, {"NAME_GOOD", U("Бревна")}});
    show(1);
    focus(1);
    // The value is written and the handler called by hand, in the order a click on the box would
    // give: the handler reads the new tick from the row.
    form->writeCDS(true, QStringLiteral("BASE_GOOD"));
    form->base_good_ColumnPropertiesEditValueChanged();
    // The request to clear the sort is used up by this one position; left set, it could clear the
    // sort of a later one.
    EXPECT_EQ(form->iSetSortNull, 0);
    ASSERT_EQ(form->treeModel()->rowCount(node(1)), 1);
    EXPECT_EQ(goodsValue(2, "ADD_GOOD").toInt(), 1);
    EXPECT_TRUE(goodsValue(2, "SORT").isNull()) << "the first position starts without a sort";
    EXPECT_EQ(goodsValue(2, "WOOD").toString(), U("Сосна"));
    // Unticking the head with a position: ticked again.
    focus(1);
    // Position 2 still belongs to the lot, so losing the tick would leave a position under a head
    // that is no longer marked as composite.
    form->writeCDS(false, QStringLiteral("BASE_GOOD"));
    form->base_good_ColumnPropertiesEditValueChanged();
    EXPECT_TRUE(goodsValue(1, "BASE_GOOD").toBool());
    // Ticking a position: the tick goes again.
    focus(2);
    form->writeCDS(true, QStringLiteral("BASE_GOOD"));
    form->base_good_ColumnPropertiesEditValueChanged();
    // A ticked position would count as a head inside another lot.
    EXPECT_FALSE(goodsValue(2, "BASE_GOOD").toBool());
}

TEST_F(TreeEdit, DeletingTakesPositionsAndPaymentRowsAlongAndAnEmptyHeadBecomesALot) {
    compositeLot();
    good(9, 0, {{"WOOD", U("Ель")}});
    // The payment rows are added by hand, so that each good has one of its own to lose.
    for (int id : {1, 2, 3, 9})
        dm.usl_opl_db_CDS->appendRecord({{QStringLiteral("id_good"), id}});
    show(1);
    focus(3);
    form->del();
    EXPECT_TRUE(goodsValue(3, "ID_GOOD").isNull());
    EXPECT_EQ(paymentRows(3), 0);
    EXPECT_TRUE(goodsValue(1, "BASE_GOOD").toBool()) << "one position left";
    focus(2);
    form->del();
    // With its last position gone the head stays in the table as a plain lot: the tick is cleared
    // and ADD_GOOD remains null.
    EXPECT_FALSE(goodsValue(1, "BASE_GOOD").toBool()) << "the last position went";
    EXPECT_TRUE(goodsValue(1, "ADD_GOOD").isNull());
    // A head with positions: all of them and all their payment rows.
    dm.goods_CDS->emptyDataSet();
    compositeLot();
    good(9, 0, {{"WOOD", U("Ель")}});
    // Only goods_CDS was emptied above, so the payment rows of 1 and 9 from the first half are
    // still there. Lot 1 now has two, and both have to go; the one of 9 is the row counted at the
    // end.
    for (int id : {1, 2, 3})
        dm.usl_opl_db_CDS->appendRecord({{QStringLiteral("id_good"), id}});
    show(1);
    focus(1);
    form->del();
    EXPECT_EQ(form->rootCount(), 1);
    EXPECT_EQ(dm.goods_CDS->recordCount(), 1);
    for (int id : {1, 2, 3})
        EXPECT_EQ(paymentRows(id), 0) << id;
    EXPECT_EQ(paymentRows(9), 1);
}

TEST_F(TreeEdit, ThePositionsFollowEachEditOfTheHead) {
    compositeLot();
    // A lot of another type, hidden by the filter, that must not be reached by the copy.
    good(9, 0, {{"my_bid_type", 3}, {"WOOD", U("Дуб")}});
    show(1);
    focus(1);
    struct Edit {
        const char* field;
        QVariant value;
    };
    // The edits pile up from pass to pass, so the 10 written to ACT still applies when the sums
    // are checked after the loop. The text of 90 characters would show a copy that cuts long
    // values.
    for (const Edit& e : {Edit{"WOOD", U("Ель")}, Edit{"MARKA", U("сухой")}, Edit{"ACT", 10.0},
                          Edit{"OKSMT_MADE", QString(90, u'x')}, Edit{"my_ed_izm", U("т")}}) {
        SCOPED_TRACE(e.field);
        focus(1);
        form->writeCDS(e.value, QString::fromLatin1(e.field));
        // Runs the copy that the form otherwise owes after an edit; iUpdateChildren is back at 0
        // once it is done.
        form->update_children();
        expectPositionsFollowHead(1, {2, 3});
        EXPECT_EQ(goodsValue(2, "SORT").toString(), U("2")) << "own sort kept";
        EXPECT_EQ(goodsValue(3, "LOT_VALUE").toDouble(), 7.0);
        EXPECT_EQ(goodsValue(3, "NAME_GOOD").toString(), U("Баланс"));
        // The copy needs the table's filter for itself and must give back the form's own, along
        // with the current row.
        EXPECT_EQ(dm.goods_CDS->filter(), QStringLiteral("my_bid_type = 1"));
        EXPECT_EQ(dm.goods_CDS->value(QStringLiteral("ID_GOOD")).toInt(), 1);
        EXPECT_EQ(form->iUpdateChildren, 0);
    }
    EXPECT_EQ(goodsValue(2, "OKSMT_MADE").toString().size(), 90) << "copied whole";
    // Sums of each position from its own amounts; its threshold sum too.
    EXPECT_DOUBLE_EQ(goodsValue(2, "price_without_nds").toDouble(), 250.0);
    // The position began with 40 and now has the head's 30. Its sum without tax stays 5 × 50 =
    // 250, from its own amount and start price.
    EXPECT_DOUBLE_EQ(goodsValue(2, "MIN_PRICE").toDouble(), 30.0) << "the head's threshold";
    // 5 × 30 = 150, and 10 percent on top gives 165. Copying the head's field instead would have
    // given 330.
    EXPECT_DOUBLE_EQ(goodsValue(2, "min_price_with_nds").toDouble(), 165.0)
        << "its own threshold sum, not the head's";
    EXPECT_EQ(goodsValue(9, "WOOD").toString(), U("Дуб")) << "another type's lot untouched";
}

TEST_F(TreeEdit, TheCopyWithoutAKeptFilterAndAfterAnErrorLeavesTheTableAsItWas) {
    compositeLot();
    show(1);
    focus(1);
    // With no filter text to extend, the copy has to use its own condition alone and then leave
    // the filter empty again.
    dm.goods_CDS->setFiltered(false);
    dm.goods_CDS->setFilter(QString());
    form->writeCDS(U("Ель"), QStringLiteral("WOOD"));
    form->update_children();
    EXPECT_EQ(goodsValue(3, "WOOD").toString(), U("Ель")) << "no dangling \"and\"";
    EXPECT_EQ(dm.goods_CDS->filter(), QString());
    // A failing step: the filter, the current row and the flags come back.
    dm.goods_CDS->setFilter(QStringLiteral("my_bid_type = 1"));
    dm.goods_CDS->setFiltered(true);
    focus(1);
    // Both flags are raised beforehand, so the zeros checked at the end prove that the failing run
    // lowered them.
    form->iUpdateChildren = 1;
    form->iSetCurUslOplNull = 1;
    // Refuses position 3 alone, so the copy fails while it is working on the positions.
    dm.goods_CDS->beforePost = [](table::Table& t) {
        if (t.value(QStringLiteral("ID_GOOD")).toInt() == 3)
            throw std::runtime_error("refused");
    };
    EXPECT_THROW(form->update_children(), std::runtime_error);
    // The hook is removed before the checks, since it would refuse every later post of row 3 as
    // well.
    dm.goods_CDS->beforePost = nullptr;
    EXPECT_EQ(dm.goods_CDS->filter(), QStringLiteral("my_bid_type = 1"));
    EXPECT_TRUE(dm.goods_CDS->filtered());
    EXPECT_EQ(dm.goods_CDS->value(QStringLiteral("ID_GOOD")).toInt(), 1);
    // A table left with its controls disabled, or a tree left without updates, would no longer
    // show the user any change.
    EXPECT_FALSE(dm.goods_CDS->controlsDisabled());
    EXPECT_TRUE(form->cxDBTreeList1->updatesEnabled());
    EXPECT_EQ(form->iUpdateChildren, 0);
    EXPECT_EQ(form->iSetCurUslOplNull, 0);
}

// Checks every listed column against six kinds of row. A position may edit its own sort and
// amounts, while the columns it takes from the head are closed to it; a collapsed head is closed
// throughout.
TEST_F(TreeEdit, TheEditingPermissionByColumnRowKindAndState) {
    compositeLot();
    good(5, 0, {{"NAME_GOOD", U("Доска")}}); // no species
    good(6, 0,
         {{"WOOD", U("Ель")},
          {"my_type_prepayment", U("Отсрочка платежа")},
          {"my_prepayment", U("100")}});
    good(7, 0, {{"WOOD", U("Ель")}, {"my_prepayment", U("50")}});
    show(1);
    form->cxDBTreeList1->expandAll();
    const TGoodsColumns& c = form->cols;
    enum Row { Position, Lot, NoWood, Deferral, Partial, Collapsed };
    struct Case {
        int column;
        bool editable[6];
    };
    // Without a species the sort, amounts, humidity and currency are closed, while name, direction
    // and the species itself stay open so the row can be completed. A deferral closes the
    // prepayment and the additional terms; a prepayment of 50 leaves both open.
    const Case cases[] = {
        {c.sort_Column, {true, true, false, true, true, false}},
        {c.lot_value_Column, {true, true, false, true, true, false}},
        {c.start_price_Column, {true, true, false, true, true, false}},
        {c.min_price_Column, {true, true, false, true, true, false}},
        {c.name_good_Column, {false, true, true, true, true, false}},
        {c.id_naprav_Column, {false, true, true, true, true, false}},
        {c.wood_Column, {false, true, true, true, true, false}},
        {c.humidity_Column, {false, true, false, true, true, false}},
        {c.my_code_val_name_eng_Column, {false, true, false, true, true, false}},
        {c.prepayment_Column, {false, true, true, false, true, false}},
        {c.add_term_payment_Column, {false, true, true, false, true, false}},
    };
    // In the order of enum Row. Lot 1 appears twice, once expanded and once collapsed.
    const int ids[6] = {2, 1, 5, 6, 7, 1};
    for (const Case& k : cases)
        for (int r = Position; r <= Collapsed; ++r) {
            SCOPED_TRACE(form->schema()->column(k.column).name.toStdString() + " row " +
                         std::to_string(r));
            // The last pass for the previous column left lot 1 collapsed, and position 2 has to be
            // visible to take the focus. The collapse for this pass therefore comes after focus().
            form->cxDBTreeList1->expandAll();
            focus(ids[r]);
            form->cxDBTreeList1->setExpanded(node(1), r != Collapsed);
            const QModelIndex n = node(ids[r]);
            EXPECT_EQ(form->cxDBTreeList1Editing(n.siblingAtColumn(k.column)), k.editable[r]);
        }
}

TEST_F(TreeEdit, ANumberThatDoesNotFitKeepsTheOldValueAndTellsTheBasesNothing) {
    good(1, 0, {{"WOOD", U("Ель")}, {"START_PRICE", 10.0}, {"LOT_VALUE", 2.0}});
    show(1);
    focus(1);
    // Calling the delegate's validate() directly tests the rule on typed text without opening an
    // editor.
    ui::ColumnDelegate* d = form->cxDBTreeList1->columnDelegate();
    struct Case {
        int column;
        QString text;
        QString message;
    };
    const TGoodsColumns& c = form->cols;
    // With a comma as the decimal sign, "abc" and "1.5" are not numbers and get the short message.
    // "1,234" has three decimals for a price and "1,23456" five for a lot value; these are numbers
    // that do not fit, and their message adds the hint about ESC.
    for (const Case& k : {Case{c.start_price_Column, U("abc"), U("Неправильный ввод данных!")},
                          Case{c.start_price_Column, U("1,234"),
                               U("Неправильный ввод данных! Для отмены нажмите клавишу ESC!")},
                          Case{c.lot_value_Column, U("1,23456"),
                               U("Неправильный ввод данных! Для отмены нажмите клавишу ESC!")},
                          Case{c.min_price_Column, U("1.5"), U("Неправильный ввод данных!")}}) {
        SCOPED_TRACE(k.text.toStdString());
        // Cleared on each pass, so the check below sees exactly one message, the one from this
        // input.
        prompter.prompts.clear();
        QVariant v = k.text;
        EXPECT_FALSE(d->validate(node(1).siblingAtColumn(k.column), v));
        ASSERT_EQ(texts(), QStringList{k.message});
        EXPECT_EQ(goodsValue(1, "START_PRICE").toDouble(), 10.0);
        EXPECT_EQ(goodsValue(1, "LOT_VALUE").toDouble(), 2.0);
    }
    // A good price goes into the row with its sums.
    QVariant v = U("1 234,5");
    // A space between the thousands is accepted and dropped: "1 234,5" is stored as 1234.5.
    EXPECT_TRUE(d->validate(node(1).siblingAtColumn(c.start_price_Column), v));
    // validate() may leave the row in edit state; posting it lets the checks read the stored
    // values.
    if (dm.goods_CDS->state() != table::TableState::Browse)
        dm.goods_CDS->post();
    EXPECT_DOUBLE_EQ(goodsValue(1, "START_PRICE").toDouble(), 1234.5);
    // 1234.5 × 2.0, the lot value kept through all the refused inputs.
    EXPECT_DOUBLE_EQ(goodsValue(1, "price_without_nds").toDouble(), 2469.0);
}

TEST_F(TreeEdit, PrepaymentOverAHundredBecomesAHundredAndClearsTheAdditionalTerms) {
    good(1, 0, {{"WOOD", U("Ель")}, {"my_add_terms_payment", U("10 дней")}});
    show(1);
    focus(1);
    QVariant v = U("150");
    // The value is passed by reference and corrected in place: 150 goes in and 100 comes out,
    // which is also what the row receives.
    EXPECT_TRUE(form->cxDBTreeList1->columnDelegate()->validate(
        node(1).siblingAtColumn(form->cols.prepayment_Column), v));
    EXPECT_EQ(v.toString(), U("100"));
    EXPECT_EQ(goodsValue(1, "my_prepayment").toString(), U("100"));
    EXPECT_EQ(goodsValue(1, "my_add_terms_payment").toString(), QString());
    // The copy to positions is still owed: validating raises the flag, and update_children()
    // lowers it.
    EXPECT_EQ(form->iUpdateChildren, 1);
    QString error;
    form->checkNotZeroInput(0, error);
    // The two spaces inside this text belong to the message, which is compared exactly.
    EXPECT_EQ(error, U("Неправильный ввод данных! Для  отмены нажмите клавишу ESC!"));
    // The same string still holds the message for 0, so this also shows that a valid input clears
    // an earlier error.
    form->checkNotZeroInput(U("5"), error);
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(TreeEdit, ChoosingPurchaseEmptiesTheMaximumPriceAndTheFinancingSource) {
    compositeLot();
    show(1);
    focus(1);
    // Both fields are filled first; otherwise their being empty at the end would prove nothing.
    form->writeCDS(99.0, QStringLiteral("max_price"));
    form->writeCDS(U("Бюджет"), QStringLiteral("name_finance"));
    QComboBox combo;
    combo.addItems({U("Покупка"), U("Продажа")});
    combo.setCurrentIndex(0);
    // Index 0 of the list becomes id_naprav 1. The rule copies the choice to the positions by
    // itself, with no call of update_children() here.
    form->columnRule(form->cols.id_naprav_Column)->closeUp(&combo);
    EXPECT_EQ(goodsValue(1, "id_naprav").toInt(), 1);
    EXPECT_TRUE(goodsValue(1, "max_price").isNull());
    EXPECT_EQ(goodsValue(1, "name_finance").toString(), QString());
    EXPECT_EQ(goodsValue(2, "my_Name_Naprav").toString(), U("Покупка")) << "positions follow";
}

TEST_F(TreeEdit, ANewGoodsNameIsAskedForClearsTheRowAndIsRefusedOnACompositeLot) {
    compositeLot();
    good(5, 0,
         {{"WOOD", U("Ель")}, {"NAME_GOOD", U("Доска")}, {"IS_ACTIVE", 1}, {"long_term_deal", 1}});
    dm.usl_opl_db_CDS->appendRecord({{QStringLiteral("id_good"), 5}});
    show(1);
    // Loads the list of names; its current row is the name the handler takes over.
    dm.GetNameGood(1, 1, 0);
    ASSERT_FALSE(dm.name_good_CDS->isEmpty());
    // The head of a composite lot keeps its name.
    focus(1);
    // The handler works on a name marked as changed, so the flag is set by hand where an editor
    // would have done it.
    form->iNameGoodChanged = 1;
    form->name_good_ColumnPropertiesCloseUp();
    // One message and no question: no answer was queued for the head, and the row stays as it is.
    ASSERT_EQ(texts().size(), 1);
    EXPECT_TRUE(texts()[0].startsWith(U("Для сборного лота")));
    EXPECT_EQ(goodsValue(1, "NAME_GOOD").toString(), U("Бревна"));
    // A single lot: the question; No keeps the row.
    prompter.prompts.clear();
    focus(5);
    form->iNameGoodChanged = 1;
    // Queued before the call, because the handler asks its question while it runs.
    prompter.answers.enqueue(ui::No);
    form->name_good_ColumnPropertiesCloseUp();
    EXPECT_EQ(goodsValue(5, "NAME_GOOD").toString(), U("Доска"));
    EXPECT_EQ(goodsValue(5, "WOOD").toString(), U("Ель"));
    // Yes: the row is cleared, also the fields without a column and the
    // lot's payment terms, and takes the new name.
    focus(5);
    form->iNameGoodChanged = 1;
    prompter.answers.enqueue(ui::Yes);
    form->name_good_ColumnPropertiesCloseUp();
    EXPECT_EQ(goodsValue(5, "NAME_GOOD").toString(),
              dm.name_good_CDS->value(QStringLiteral("GOOD_NAME")).toString());
    EXPECT_TRUE(goodsValue(5, "WOOD").isNull());
    EXPECT_TRUE(goodsValue(5, "IS_ACTIVE").isNull());
    EXPECT_TRUE(goodsValue(5, "long_term_deal").isNull());
    // The type has to survive the clearing, or the filter by my_bid_type would hide the lot from
    // its own form.
    EXPECT_EQ(goodsValue(5, "my_bid_type").toInt(), 1);
    EXPECT_EQ(paymentRows(5), 0);
    // Lowered after use, so that closing the list again does not ask a second time.
    EXPECT_EQ(form->iNameGoodChanged, 0);
}

TEST_F(TreeEdit, ACurrencyOfAnotherPrecisionEmptiesOnlyTheLotRowsStartPrice) {
    compositeLot();
    show(1);
    form->open_code_val_ds();
    table::Table& cur = *dm.code_val_CDS;
    ASSERT_FALSE(cur.isEmpty());
    cur.first();
    cur.edit();
    // The currency is given a precision that lot 1 does not have yet, as it was created without
    // one.
    cur.setValue(QStringLiteral("precision"), 0);
    cur.post();
    focus(1);
    // The combo box is empty, so the currency can come only from the current row of code_val_CDS.
    QComboBox combo;
    form->columnRule(form->cols.my_code_val_name_eng_Column)->closeUp(&combo);
    EXPECT_TRUE(goodsValue(1, "START_PRICE").isNull());
    EXPECT_EQ(goodsValue(1, "precision").toInt(), 0);
    // The new precision does reach the position, as the next check shows, yet its price of 50 is
    // not emptied with the head's.
    EXPECT_EQ(goodsValue(2, "START_PRICE").toDouble(), 50.0) << "positions keep theirs";
    EXPECT_EQ(goodsValue(2, "precision").toInt(), 0);
}

TEST_F(TreeEdit, ServicesOnTheCurrentRow) {
    compositeLot();
    show(1);
    // External start price on a collapsed head: it stays collapsed.
    focus(1);
    form->cxDBTreeList1->collapse(node(1));
    form->setStartPriceFromExternal(123.0, 1, 1);
    EXPECT_EQ(goodsValue(1, "START_PRICE").toDouble(), 123.0);
    // The external price is kept twice, as the start price and as its default.
    EXPECT_EQ(goodsValue(1, "default_start_price").toDouble(), 123.0);
    EXPECT_FALSE(form->cxDBTreeList1->isExpanded(node(1)));
    // Collapsed: the sum over head and positions; "-" when all are Null.
    QString text = QStringLiteral("x");
    form->getDisplayText(form->cols.lot_value_Column, node(1), 4, text);
    // 10 + 5 + 7 = 22, shown with the four decimals asked for and a comma.
    EXPECT_EQ(text, U("22,0000"));
    form->getDisplayText(form->cols.default_lot_value_Column, node(1), 2, text);
    // No row has a default lot value, which must read differently from a sum of zero.
    EXPECT_EQ(text, U("-"));
    form->cxDBTreeList1->expand(node(1));
    // Marked anew because the calls above overwrote it; the mark staying in place shows that the
    // function left the text alone.
    text = QStringLiteral("x");
    form->getDisplayText(form->cols.lot_value_Column, node(1), 4, text);
    EXPECT_EQ(text, U("x")) << "expanded: the grid's text";
    QVariant differ;
    form->isDateIdent(node(1), differ);
    EXPECT_EQ(differ.toString(), U("0"));
    QVariant reg;
    form->getRegNumber(reg);
    EXPECT_TRUE(reg.isNull());
    // Address deals: at stage 32 a changed client empties buyers and clients.
    form->writeCDS(U("Фирма"), QStringLiteral("firm_buyer"));
    setStage(1);
    // The window's client number differs from the empty one passed below, so the call sees a
    // changed client. At stage 1 the buyer stays nevertheless.
    main.reg_number_client = U("123");
    form->addrDealsResetBuyersAfterChangeClientOfBroker(QString());
    EXPECT_EQ(goodsValue(1, "firm_buyer").toString(), U("Фирма"));
    setStage(32);
    // The same call with the same client, so the stage alone makes the difference.
    form->addrDealsResetBuyersAfterChangeClientOfBroker(QString());
    EXPECT_TRUE(goodsValue(1, "firm_buyer").isNull());
}

TEST_F(TreeEdit, ATermAndASizeRangeChosenOnTheHeadGoToItsPositions) {
    compositeLot();
    show(1);
    focus(1);
    form->open_term_ds();
    // The rule takes the term from the current row of term_CDS, so the row is chosen first and the
    // combo box gets the matching text.
    ASSERT_TRUE(dm.term_CDS->locate(QStringLiteral("id_term"), 8));
    QComboBox combo;
    combo.addItem(dm.term_CDS->value(QStringLiteral("term")).toString());
    // The row is put into edit state before the rule writes to it, as it would be with an open
    // editor.
    dm.goods_CDS->edit();
    form->columnRule(form->cols.delivery_period_Column)->closeUp(&combo);
    EXPECT_EQ(goodsValue(1, "my_MaySetReady").toInt(), 0) << "a term above 6 is never ready";
    EXPECT_EQ(goodsValue(3, "DELIVERY_PERIOD").toString(), combo.currentText());
    // A size range: diameter, range and its additional id, on the positions too.
    form->open_size_ds();
    table::Table& size = *dm.size_CDS;
    ASSERT_FALSE(size.isEmpty());
    size.last();
    // Range and id are copied out before the rule runs, so the comparison does not depend on where
    // size_CDS stands afterwards.
    const QString range = size.value(QStringLiteral("goods_size")).toString();
    const int addit = size.value(QStringLiteral("id_addit")).toInt();
    ASSERT_FALSE(range.isEmpty());
    focus(1);
    // The combo box still holds the term's text, so a correct range can only have come from the
    // current row of size_CDS.
    form->columnRule(form->cols.diameter_stat_Column)->closeUp(&combo);
    for (int id : {1, 2, 3}) {
        EXPECT_EQ(goodsValue(id, "DIAMETER_STAT").toString(), range) << id;
        EXPECT_EQ(goodsValue(id, "my_ID_ADDIT").toInt(), addit) << id;
    }
    // Thickness now may be edited on the lot; never on a position.
    form->cxDBTreeList1->expandAll();
    focus(1);
    // The range chosen above is what opens the thickness on the lot. The position has the same
    // range by now and is refused all the same, because it takes this value from its head.
    EXPECT_TRUE(
        form->cxDBTreeList1Editing(node(1).siblingAtColumn(form->cols.my_thickness_Column)));
    focus(2);
    EXPECT_FALSE(
        form->cxDBTreeList1Editing(node(2).siblingAtColumn(form->cols.my_thickness_Column)));
}
