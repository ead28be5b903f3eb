// Start prices of the base bid form from the exchange: the price corridor
// and the quotations, for a single lot or row by row for an expanded
// composite lot.

#include "bidform/deliv_export_form.h"
#include "bidform/main_parent_form.h"
#include "bidform/process_context.h"
#include "bidform/set_price_corridor.h"
#include "bidform/set_start_price.h"
#include "core/data/data_mod.h"
#include "platform/table/table.h"
#include "platform/ui/band_tree_view.h"
#include "platform/ui/prompter.h"
#include "platform/ui/table_tree_model.h"

#include <QTableView>
#include <functional>
#include <vector>

namespace arb::bidform {

namespace {

const QString kPurchase = QStringLiteral("Покупка");
const QString kCorridorCollapsed = QStringLiteral(
    "Для формирования стартовой цены в соответствии с ценовым коридором сборный лот должен быть "
    "развернут! Разверните лот и повторите операцию.");
const QString kQuotaCollapsed = QStringLiteral(
    "Для формирования котировочной стартовой цены сборный лот должен быть развернут! Разверните "
    "лот и повторите операцию.");
const QString kCorridorChanged = QStringLiteral(
    "Значение стартовой цены/цен изменено в сооветствии со значениями ценового коридора! ");
const QString kQuotationChanged = QStringLiteral(
    "Значение стартовой цены/цен изменено в соответствии со значениями биржевых котировок! ");

// While it lives, a table view shows no scroll bars and a tree no updates;
// both come back when it ends, after an error too.
class Frozen {
public:
    Frozen(QTableView* view, QWidget* tree) : view_(view), tree_(tree) {
        if (view_ != nullptr) {
            h_ = view_->horizontalScrollBarPolicy();
            v_ = view_->verticalScrollBarPolicy();
            view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        if (tree_ != nullptr) {
            updates_ = tree_->updatesEnabled();
            tree_->setUpdatesEnabled(false);
        }
    }
    ~Frozen() {
        if (tree_ != nullptr)
            tree_->setUpdatesEnabled(updates_);
        if (view_ != nullptr) {
            view_->setHorizontalScrollBarPolicy(h_);
            view_->setVerticalScrollBarPolicy(v_);
        }
    }
    Frozen(const Frozen&) = delete;
    Frozen& operator=(const Frozen&) = delete;

private:
    QTableView* view_;
    QWidget* tree_;
    Qt::ScrollBarPolicy h_ = Qt::ScrollBarAsNeeded, v_ = Qt::ScrollBarAsNeeded;
    bool updates_ = true;
};

void focus(TMain_Parent_Form& form, const QModelIndex& node) {
    if (form.cxDBTreeList1 != nullptr && node.isValid())
        form.cxDBTreeList1->setCurrentIndex(node.siblingAtColumn(form.cols.name_good_Column));
}

// The id of the good a node shows (Null for none). Nodes are found again by
// it: a request rebuilds the tree when it writes the rows.
QVariant keyOf(const TMain_Parent_Form& form, const QModelIndex& node) {
    ui::TableTreeModel* model = form.treeModel();
    if (model == nullptr || !node.isValid())
        return {};
    const table::Table& t = *model->table();
    return t.valueAt(t.viewIndexOf(model->bookmarkOf(node)),
                     t.fieldIndex(QStringLiteral("ID_GOOD")));
}

void focusKey(TMain_Parent_Form& form, const QVariant& key) {
    if (form.treeModel() != nullptr && !key.isNull())
        focus(form, form.treeModel()->indexOfKey(key));
}

bool isPurchaseRow(const TMain_Parent_Form& form) {
    core::Tdata_Mod* dm = form.dataModule();
    if (dm == nullptr || dm->goods_CDS == nullptr || dm->goods_CDS->isEmpty())
        return false;
    return dm->goods_CDS->fieldByName(QStringLiteral("my_Name_Naprav")).asString() == kPurchase;
}

// Runs `request` for the head and then for each of its positions, each
// focused first; `refocus` is focused at the end.
void forEachRowOfLot(TMain_Parent_Form& form, const QModelIndex& head, QTableView* basesView,
                     const QModelIndex& refocus, const std::function<void()>& request) {
    const QModelIndex lot = head.siblingAtColumn(0);
    std::vector<QVariant> rows{keyOf(form, lot)};
    if (const QAbstractItemModel* model = form.treeModel())
        for (int i = 0; i < model->rowCount(lot); ++i)
            rows.push_back(keyOf(form, model->index(i, 0, lot)));
    Frozen frozen(basesView, form.cxDBTreeList1);
    struct Refocus {
        TMain_Parent_Form& form;
        QVariant key;
        ~Refocus() { focusKey(form, key); }
    } refocusAtEnd{form, keyOf(form, refocus)};
    for (const QVariant& key : rows) {
        focusKey(form, key);
        request();
    }
}

// What a start-price command does with the focused node: a position asks
// for its whole lot, an expanded head for its lot, a collapsed head is
// refused, a single lot asks for itself.
void forFocusedLot(TMain_Parent_Form& form, const QString& collapsedMessage,
                   const std::function<void(const QModelIndex& head)>& lot,
                   const std::function<void()>& single) {
    const QModelIndex node = form.focusedNode();
    const QAbstractItemModel* model = form.treeModel();
    if (node.isValid() && form.IsLevelOne()) {
        const QVariant position = keyOf(form, node);
        {
            Frozen frozen(nullptr, form.cxDBTreeList1);
            lot(node.parent());
        }
        focusKey(form, position);
    } else if (node.isValid() && model != nullptr && model->rowCount(node) > 0) {
        if (form.cxDBTreeList1->isExpanded(node))
            lot(node);
        else
            ui::prompter().inform(collapsedMessage);
    } else {
        single();
    }
}

TdelivExportForm* corridorDialog(const TMain_Parent_Form& form) {
    if (auto* d = dynamic_cast<TdelivExportForm*>(form.delivFormMain))
        return d;
    return processForms().delivExportForm;
}

TdelivForm* quotationDialog(const TMain_Parent_Form& form) {
    return form.delivFormMain != nullptr ? form.delivFormMain : processForms().delivForm;
}

} // namespace

void TMain_Parent_Form::applyPriceCorridor(QString& Value, int bidType) {
    if (isPurchaseRow(*this))
        return;
    TSetPriceCorridor corridor(dataModule(), mainForm(), corridorDialog(*this));
    forFocusedLot(
        *this, kCorridorCollapsed,
        [&](const QModelIndex& head) { applyPriceCorridorToLot(head, corridor, bidType); },
        [&] { corridor.setPriceCorridor(Value, bidType); });
    if (corridor.iPriceWasChanged == 1) {
        corridor.iPriceWasChanged = 0;
        const bool quotations = dataModule() != nullptr && dataModule()->sessionStage() == 32;
        ui::prompter().warn(quotations ? kQuotationChanged : kCorridorChanged);
    }
}

void TMain_Parent_Form::applyPriceCorridorToLot(const QModelIndex& head,
                                                TSetPriceCorridor& corridor, int bidType) {
    TdelivExportForm* dialog = corridorDialog(*this);
    QString value;
    forEachRowOfLot(*this, head, dialog != nullptr ? dialog->basesView() : nullptr, focusedNode(),
                    [&] { corridor.setPriceCorridor(value, bidType); });
}

void TMain_Parent_Form::setAverageQuotaPrice(QString& Value) {
    if (isPurchaseRow(*this))
        return;
    TdelivForm* dialog = quotationDialog(*this);
    TSetStartPrice request(dataModule(), mainForm(), dialog);
    forFocusedLot(
        *this, kQuotaCollapsed,
        [&](const QModelIndex& head) {
            forEachRowOfLot(*this, head, dialog != nullptr ? dialog->basesView() : nullptr, head,
                            [&] { request.setAverageQuotaPrice(Value); });
        },
        [&] { request.setAverageQuotaPrice(Value); });
}

} // namespace arb::bidform
