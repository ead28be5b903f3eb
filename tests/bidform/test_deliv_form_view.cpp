// The grids of both bases dialogs: which columns show, what the cells read,
// and editing through the models. With ARB_SHOT_DIR set, the dialogs are
// also saved as pictures there.
#include "bidform/deliv_export_form.h"
#include "bidform/deliv_form.h"
#include "bidform/deliv_form_models.h"
#include "bidform_test_support.h"

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTableView>
#include <memory>

using namespace arb::bidform;
using arb::bidform::test::DialogTest;

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Walks the model's columns by logical index and leaves out the hidden ones, so the captions come
// out in model order even if header sections were moved on screen.
QStringList shownCaptions(QTableView* view) {
    QStringList out;
    for (int c = 0; c < view->model()->columnCount(); ++c)
        if (!view->isColumnHidden(c))
            out << view->model()->headerData(c, Qt::Horizontal).toString();
    return out;
}

// Returns before anything is rendered when the variable is unset or empty. The result of save() is
// not looked at, so a folder that can't be written does not fail a test.
void shoot(QWidget& w, const char* name) {
    const QString dir = qEnvironmentVariable("ARB_SHOT_DIR");
    if (dir.isEmpty())
        return;
    w.grab().save(QDir(dir).filePath(QLatin1String(name)));
}

class DelivFormView : public DialogTest {
protected:
    // Sets up two lots of one bid type and hands them to the form the way the main grid would. The
    // data module and main form go in first, the rows follow, and the form's filter is set last,
    // once both lots have their sort, volume and price. Only lot 1 carries BASE_GOOD and a
    // delivery condition.
    void composite(TdelivForm& form, int bidType, const QString& cond) {
        form.setDataModule(&dm);
        form.setMainForm(&main);
        filterGoods(QStringLiteral("my_bid_type = %1").arg(bidType));
        good(1, 0,
             {{"my_bid_type", bidType},
              {"BASE_GOOD", true},
              {"NAME_GOOD", S("Лесоматериалы круглые хвойных пород")},
              {"DELIVERY_CONDITION", cond}});
        good(2, 1,
             {{"my_bid_type", bidType}, {"NAME_GOOD", S("Лесоматериалы круглые хвойных пород")}});
        form.setBaseFromMainGrid(0, 1);
        form.setBaseFromMainGrid(1, 2);
        // Indexed by id - 1. The prices are text with a decimal comma, the volumes are numbers.
        // Lot 1 costs 120 x 85.5 = 10260 and lot 2 costs 60.5 x 70 = 4235, together 14495. A fifth
        // of that is the 2899,00 that the domestic test expects in the basis row.
        const char* sorts[] = {"1 сорт", "2 сорт"};
        const double values[] = {120, 60.5};
        const char* prices[] = {"85,5", "70"};
        for (int id : {1, 2}) {
            form.setSortFromMainGrid(S(sorts[id - 1]), id);
            form.setLotValueFromMainGrid(id, values[id - 1]);
            form.setPriceFromMainGrid(S(prices[id - 1]), id, id == 1 ? 0 : 1);
        }
        form.setFilter(1);
    }
};

TEST_F(DelivFormView, DomesticGrids) {
    TdelivForm form;
    composite(form, 1, S("Франко-склад продавца"));
    // value("id") below reads the table's current row, and the test takes that row to be the basis
    // just added. Moving to the first row beforehand gives the click a known starting point.
    form.first_level_CDS.first();
    form.addBasisClick();
    const int second = form.first_level_CDS.value("id").toInt();
    form.chooseBasisCondition(second, S("Франко-вагон станция отправления"));
    // Switched off before show(), so the first caption lists hold neither the threshold price nor
    // the quotation. Both are looked for after the tool is switched on further down.
    main.showTool(MainTool::setStartPriceTlbn, false);
    form.show();
    form.focusBasis(1);

    EXPECT_EQ(shownCaptions(form.basesView()),
              QStringList({S("Наименование товара"), S("Условия поставки"), S("Цена (без НДС)"),
                           S("Сумма НДС"), S("Стоимость (с учетом НДС)"), S("Основной базис")}));
    EXPECT_EQ(shownCaptions(form.sortsView()),
              QStringList({S("Сорт"), S("Количество товара"), S("Валюта платежа"),
                           S("Цена (без НДС)"), S("Сумма НДС"), S("Стоимость (с учетом НДС)")}));
    auto* bases = form.basesView()->model();
    auto* sorts = form.sortsView()->model();
    EXPECT_EQ(bases->rowCount(), 2);
    EXPECT_EQ(sorts->rowCount(), 2);
    // A basis row shows its totals; its price is a "-".
    EXPECT_EQ(bases->index(0, 5).data().toString(), "-");
    // VAT of 20 % on 120 x 85,5 and 60,5 x 70.
    EXPECT_EQ(bases->index(0, 6).data().toString(), S("2\u00a0899,00"));
    // Cells are addressed by model column, hidden ones included, which is why index 11 is in use
    // although six captions are shown. Row 0 is the main basis, row 1 the added one.
    EXPECT_EQ(bases->index(0, 11).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(bases->index(1, 11).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(sorts->index(1, 1).data().toString(), S("60,5"));
    EXPECT_EQ(sorts->index(1, 3).data().toString(), S("70,00"));

    // Editing a price through the grid.
    ASSERT_TRUE(sorts->setData(sorts->index(1, 3), S("72,5")));
    // The lot's price is read only after the queued calls have run, so the check also holds when
    // the edit reaches the goods table through one of them.
    runQueued();
    EXPECT_DOUBLE_EQ(goodsValue(2, "START_PRICE").toDouble(), 72.5);
    // Text that is no number makes setData return false.
    EXPECT_FALSE(sorts->setData(sorts->index(1, 3), S("abc")));

    // The condition cell edits from the exchange's list of the lot's type.
    const QModelIndex cond = bases->index(1, 4);
    auto* delegate = form.basesView()->itemDelegateForColumn(4);
    ASSERT_NE(delegate, nullptr);
    // The delegate is called directly, without opening an editor in the view, so the test owns the
    // widget. It is declared after the form and therefore destroyed before it, which takes it out
    // of the view's children in time and avoids a double delete.
    std::unique_ptr<QWidget> editor(delegate->createEditor(form.basesView(), {}, cond));
    auto* combo = qobject_cast<QComboBox*>(editor.get());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 3);
    EXPECT_FALSE(combo->isEditable());
    const auto* call = service.lastCall("delivery_cond_OP");
    ASSERT_NE(call, nullptr);
    // The parameter carries the bid type that composite() gave both lots, here 1.
    EXPECT_EQ(call->param("id_zajav")->value, "1");
    combo->setCurrentText(S("Франко-станция назначения"));
    delegate->setModelData(combo, bases, cond);
    // value() reads the current row, so the table is put on the added basis again before its
    // condition is checked.
    form.first_level_CDS.locate("id", second);
    EXPECT_EQ(form.first_level_CDS.value("delivery_cond").toString(),
              S("Франко-станция назначения"));

    // A reduction session shows the threshold; the start-price button the quotation.
    main.iReductionSession = 3;
    main.showTool(MainTool::setStartPriceTlbn, true);
    // The main form's state changed while this form was open. The columns are compared after a
    // hide and a show, which lets the form go through its show handling again.
    form.hide();
    form.show();
    EXPECT_TRUE(shownCaptions(form.sortsView()).contains(S("Пороговая цена (без НДС)")));
    EXPECT_TRUE(shownCaptions(form.sortsView()).contains(S("Основание стартовой цены")));
    EXPECT_TRUE(shownCaptions(form.basesView()).contains(S("Пороговая цена (без НДС)")));
    form.resize(1240, 380);
    shoot(form, "delivForm.png");
}

TEST_F(DelivFormView, ExportGrids) {
    TdelivExportForm form;
    composite(form, 2, S("FCA (франко-перевозчик)"));
    form.chooseSpec(1, S("за пределами РБ"));
    form.first_level_CDS.first();
    form.addBasisClickExport();
    const int second = form.first_level_CDS.value("id").toInt();
    // The added basis gets its condition, then the specification, then the place, each addressed
    // by the id read above. Row 1 of the grid is checked for that place later.
    form.chooseBasisCondition(second, S("DAP (поставка в месте назначения)"));
    form.chooseSpec(second, S("погранпереход"));
    form.choosePlace(second, S("Брест"));
    form.show();
    EXPECT_EQ(shownCaptions(form.basesView()),
              QStringList({S("Наименование товара"), S("Условия поставки"),
                           S("Уточнение условий поставки"), S("Пункт поставки"),
                           S("Цена (без НДС)"), S("Основной базис")}));
    EXPECT_FALSE(shownCaptions(form.sortsView()).contains(S("Сумма НДС")));
    auto* bases = form.basesView()->model();
    // The main basis is not switched in this dialog.
    ASSERT_EQ(bases->headerData(13, Qt::Horizontal).toString(), S("Основной базис"));
    // The caption of column 13 is asserted first. Without that, a shifted column could satisfy
    // this check just by not being checkable itself.
    EXPECT_FALSE(bases->flags(bases->index(1, 13)) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(bases->index(1, 6).data().toString(), S("Брест"));
    form.focusBasis(second);
    form.resize(1240, 380);
    shoot(form, "delivExportForm.png");
}

} // namespace
