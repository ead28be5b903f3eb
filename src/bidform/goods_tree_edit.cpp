// Row operations of the goods tree: adding lots and positions, deleting,
// copying a head's values into its positions through the copy row, and the
// services the main window calls on the current row.

#include "bidform/column_rules.h"
#include "bidform/deliv_form.h"
#include "bidform/delivery_period_frame.h"
#include "bidform/firms_cargo.h"
#include "bidform/firms_cargo_new.h"
#include "bidform/main_form_access.h"
#include "bidform/main_parent_form.h"
#include "bidform/process_context.h"
#include "bidform/sum_and_round.h"
#include "bidform/usl_opl_intrnl.h"
#include "core/data/data_mod.h"
#include "platform/text/text.h"
#include "platform/ui/band_tree_view.h"
#include "platform/ui/table_tree_model.h"

#include <cmath>

namespace arb::bidform {

namespace {

using table::TableState;

// A new row not yet posted counts as being edited, just like a changed one.
bool isEditing(const table::Table& t) {
    return t.state() == TableState::Edit || t.state() == TableState::Insert;
}

// Lets callers ask for a post at any moment: a table that is only being browsed is left alone.
void postIfEditing(table::Table& t) {
    if (isEditing(t))
        t.post();
}

const QString kId = QStringLiteral("ID_GOOD");

} // namespace

// ---------------------------------------------------------------- batch guard

TGoodsBatch::TGoodsBatch(table::Table& goods, QWidget* view)
    : goods_(goods), view_(view), filter_(goods.filter()), filtered_(goods.filtered()),
      id_(goods.active() && !goods.isEmpty() ? goods.value(kId) : QVariant()),
      updates_(view == nullptr || view->updatesEnabled()) {
    // The view is optional; nextGoodId passes none because it only reads a maximum and has nothing
    // to hold still on screen.
    if (view_ != nullptr)
        view_->setUpdatesEnabled(false);
    goods_.disableControls();
}

TGoodsBatch::~TGoodsBatch() {
    try {
        // An edit still open here is dropped, not saved. Whoever works under the guard must post
        // its rows before the guard goes out of scope, and a caller with a pending edit must post
        // it before creating the guard.
        if (isEditing(goods_))
            goods_.cancel();
        if (goods_.filter() != filter_ || goods_.filtered() != filtered_) {
            // Filtering is switched off before the text changes and set back last, so the old text
            // is never combined with the new state.
            goods_.setFiltered(false);
            goods_.setFilter(filter_);
            goods_.setFiltered(filtered_);
        }
        // Goes back to the row that was current when the guard was made; an empty or closed table
        // gave a null id and is left where it stands.
        if (!id_.isNull())
            goods_.locate(kId, id_);
    } catch (...) {
        // The table's own state is restored as far as it goes; the rest follows.
    }
    // Stands outside the try block so that it runs even when restoring the filter or the row
    // failed; otherwise the controls would stay disabled for good.
    goods_.enableControls();
    if (view_ != nullptr) {
        // Puts back the earlier setting instead of plain true, so a guard used inside another
        // block with redrawing off does not switch it on early.
        view_->setUpdatesEnabled(updates_);
        view_->update();
    }
}

QString gridInputError() {
    return QString::fromUtf8("Неправильный ввод данных! Для отмены нажмите клавишу ESC!");
}

// ---------------------------------------------------------------- ids and the copy row

int TMain_Parent_Form::nextGoodId() {
    table::Table* g = goods();
    if (g == nullptr)
        return 1;
    QVariant max;
    {
        // The inner block ends the guard before the return, so the caller gets its filter and
        // current row back. The guard also cancels an open edit, which is why appendGoodRow posts
        // first.
        TGoodsBatch batch(*g, nullptr);
        // Lots of other bid types live in the same table behind the form's filter. The maximum has
        // to cover them too, or a new id could repeat one of theirs.
        g->setFiltered(false);
        max = g->aggregate(QStringLiteral("max_id_good")).value();
    }
    // A table without rows has no maximum and starts at 1; with 7 as the highest id the next is 8.
    return max.isNull() ? 1 : max.toInt() + 1;
}

void TMain_Parent_Form::copyRowToTemp() {
    // The copy table holds a single row that is reused: it is appended the first time and edited
    // from then on, so the helpers below can rely on one current row.
    table::Table& temp = *dm_->temp_goods_CDS;
    if (!temp.active())
        temp.createDataSet();
    if (temp.isEmpty())
        temp.append();
    else
        temp.edit();
    temp.copyRowFrom(*goods());
    temp.post();
}

// Prepares the copy row for a new position: everything describing the goods is inherited from the
// current row, while volumes, prices, sums and the head mark are emptied because they belong to
// one row only. Fields the copy table does not have are passed over.
void TMain_Parent_Form::copy_focused_row() {
    copyRowToTemp();
    table::Table& temp = *dm_->temp_goods_CDS;
    temp.edit();
    temp.setValue(QStringLiteral("base_good"), false);
    for (const char* f : {"default_lot_value", "default_start_price", "default_min_price",
                          "lot_value", "start_price", "cur_usl_opl", "min_price", "max_price",
                          "sum_nds", "price_with_nds", "price_without_nds", "min_price_with_nds"})
        if (table::Field* field = temp.findField(QString::fromLatin1(f)))
            field->clear();
    temp.post();
}

// Empties the fields but keeps the row itself, so the next copyRowToTemp edits it again instead of
// appending a second one.
void TMain_Parent_Form::clearTempRow() {
    table::Table& temp = *dm_->temp_goods_CDS;
    if (!temp.active() || temp.isEmpty())
        return;
    temp.edit();
    for (int i = 0; i < temp.fieldCount(); ++i)
        temp.field(i).clear();
    temp.post();
}

// Called with the goods table standing on a position. It overwrites in the copy row what the
// position must keep of its own (ids, volume, start price, name, thickness, normally the sort), so
// that restoreRowFromTemp afterwards brings in the head's values for the remaining fields only.
void TMain_Parent_Form::saveRowToTemp() {
    table::Table& g = *goods();
    table::Table& temp = *dm_->temp_goods_CDS;
    temp.edit();
    for (const char* f : {"id_good", "add_good", "lot_value", "start_price"})
        temp.setValue(QString::fromLatin1(f), g.value(QString::fromLatin1(f)));
    // With iSetSortNull at 1 the position's sort is not saved, because restoreRowFromTemp is going
    // to empty it anyway.
    if (iSetSortNull == 0)
        temp.setValue(QStringLiteral("sort"), g.value(QStringLiteral("sort")));
    temp.setValue(QStringLiteral("base_good"), false);
    for (const char* f : {"default_lot_value", "default_start_price", "default_min_price"})
        temp.fieldByName(QString::fromLatin1(f)).clear();
    temp.setValue(QStringLiteral("name_good"), g.value(QStringLiteral("name_good")));
    temp.setValue(QStringLiteral("thickness"), g.value(QStringLiteral("thickness")));
    // These three calls still work on the open copy row, so they stand before the post. The two
    // price hooks do nothing in the base form.
    setCurUslOplNull();
    saveMinPriceToTemp();
    saveMaxPriceToTemp();
    temp.post();
}

// Writes the copy row into each position of the given head, except for the fields saveRowToTemp
// protects. The copy row must already hold the head's values, which update_children sees to.
void TMain_Parent_Form::spreadTempToChildren(int headId) {
    table::Table& g = *goods();
    const QString kept = g.filter();
    g.setFiltered(false);
    // An empty kept filter adds no " and ".
    QString filter = QStringLiteral("add_good = %1 and base_good <> 1").arg(headId);
    // With head 12 and the form's own filter in place the text becomes "add_good = 12 and
    // base_good <> 1 and my_bid_type = 3", so the walk stays within the rows the form shows.
    if (!kept.trimmed().isEmpty())
        filter += QStringLiteral(" and ") + kept;
    g.setFilter(filter);
    g.setFiltered(true);
    g.first();
    while (!g.eof()) {
        // The order matters: the position's own values must be saved before the restore overwrites
        // the row, and the sums are set after it, from the row as it then stands. The saved
        // add_good and the false base_good keep the posted row inside the filter, so next() moves
        // on to the following position.
        saveRowToTemp();
        g.edit();
        restoreRowFromTemp();
        sumAndRound::setLotSums(g);
        // The position's threshold sum follows its own threshold price.
        sumAndRound::setMinPriceSums(g);
        g.post();
        g.next();
    }
    g.setFiltered(false);
    g.setFilter(kept);
    g.setFiltered(true);
    // Emptying the sorts is a one-time request; left at 1, the flag would wipe them again at the
    // next spread.
    iSetSortNull = 0;
}

// ---------------------------------------------------------------- update_children

void TMain_Parent_Form::update_children() {
    table::Table* g = goods();
    // Only a head passes its values down; for a position, or for a lot without positions, there is
    // nothing to do.
    if (g == nullptr || !g->active() || g->isEmpty() || IsLevelOne())
        return;
    const QModelIndex node = focusedNode();
    if (!node.isValid() || !model_ || model_->rowCount(node) == 0)
        return;
    // The flags are cleared in a destructor so that an early end or an exception cannot leave one
    // of them set for the next, unrelated update.
    struct Flags {
        TMain_Parent_Form& f;
        ~Flags() {
            f.iUpdateChildren = 0;
            f.iSetNullWoodRootService = 0;
            f.iSetCurUslOplNull = 0;
            f.iUpdateChildrenRootServiceNew = 0;
        }
    } flags{*this};
    iUpdateChildrenRootServiceNew = 1;
    const int headId = g->value(kId).toInt();
    // Changing the rows may rebuild the tree, so the head's open or closed state is remembered
    // here and applied to the freshly looked-up node at the end.
    const bool expanded = cxDBTreeList1->isExpanded(node);
    {
        TGoodsBatch batch(*g, cxDBTreeList1);
        copyRowToTemp();
        // Takes the head out of the edit state before the spread refilters the table and moves the
        // cursor away from it.
        g->edit();
        g->post();
        spreadTempToChildren(headId);
        clearTempRow();
    }
    const QModelIndex head = focusedNode();
    if (head.isValid())
        cxDBTreeList1->setExpanded(head, expanded);
}

void TMain_Parent_Form::execUpdateChildren() {
    update_children();
}

// ---------------------------------------------------------------- adding

void TMain_Parent_Form::appendGoodRow(bool position) {
    table::Table& g = *goods();
    // Must come before nextGoodId, whose guard would cancel a pending edit and lose what was
    // typed.
    postIfEditing(g);
    const int newId = nextGoodId();
    g.disableControls();
    struct Enable {
        table::Table& g;
        ~Enable() { g.enableControls(); }
    } enable{g};
    const ProcessForms& forms = processForms();
    if (position) {
        // From a position the cursor first goes to its head, so the new row becomes a sibling:
        // with position 12 of head 10 current, the new row gets add_good 10, not 12.
        if (IsLevelOne())
            g.locate(kId, g.value(QStringLiteral("add_good")));
        const int headId = g.value(kId).toInt();
        copy_focused_row();
        // The copy row carries the new keys, so a write of the restore
        // (the emptied sort) never posts the row under the head's id.
        table::Table& temp = *dm_->temp_goods_CDS;
        temp.edit();
        temp.setValue(kId, newId);
        temp.setValue(QStringLiteral("add_good"), headId);
        temp.post();
        g.append();
        restoreRowFromTemp();
        clearTempRow();
        // Emptying the sort inside restoreRowFromTemp may already have ended the edit; the keys
        // below need an editable row.
        if (!isEditing(g))
            g.edit();
        g.setValue(QStringLiteral("add_good"), headId);
        g.setValue(kId, newId);
        g.post();
        if (delivFormMain != nullptr)
            delivFormMain->setBaseFromMainGrid(headId, newId);
        // Each new position gets its own payment row, which deletePaymentRows removes again by the
        // same id.
        dm_->usl_opl_db_CDS->appendRecord({{QStringLiteral("id_good"), newId}});
        if (forms.firmsCargoNew != nullptr)
            forms.firmsCargoNew->addRow(newId, headId);
    } else {
        g.append();
        // A null add_good is what makes the row a lot: IsLevelOne gives false for it and the tree
        // shows it at the top level.
        g.setValue(QStringLiteral("add_good"), QVariant());
        g.setValue(kId, newId);
        g.setValue(QStringLiteral("is_address_deals"), 0);
        // The step is 0.5 for market type 0 and 2.0 for the others; set_price_step gives the same
        // pair as text.
        if (type_market != 0) {
            g.setValue(QStringLiteral("price_step"), 2.0);
        } else {
            g.setValue(QStringLiteral("price_step"), 0.5);
            if (sessionValue(QStringLiteral("id_session_stage")) == 32) {
                g.setValue(QStringLiteral("id_naprav"), 2);
                g.setValue(QStringLiteral("my_Name_Naprav"), QString::fromUtf8("Продажа"));
                g.setValue(QStringLiteral("is_address_deals"), 1);
            }
        }
        g.setValue(QStringLiteral("id_session"), id_session);
        g.setValue(QStringLiteral("my_bid_type"), bid_type);
        g.setValue(QStringLiteral("is_active"), 0);
        g.post();
        if (delivFormMain != nullptr)
            delivFormMain->setBaseFromMainGrid(0, newId);
    }
    // Leaves the new row current, wherever the calls above moved the cursor, so callers can go on
    // with it.
    g.locate(kId, newId);
}

void TMain_Parent_Form::add_good(int) {
    table::Table* g = goods();
    if (g == nullptr || !model_)
        return;
    const QModelIndex node = focusedNode();
    if (rowText(QStringLiteral("thickness")).contains(u'+') && node.isValid() &&
        node.parent().isValid())
        return;
    // With a position current the new row joins the same head; with a lot current, or in an empty
    // tree, a new lot is made. The first position of a lot comes from ticking its "Сборный лот"
    // box instead.
    const bool position = model_->rowCount() > 0 && IsLevelOne();
    const bool updates = cxDBTreeList1->updatesEnabled();
    cxDBTreeList1->setUpdatesEnabled(false);
    struct Redraw {
        ui::BandTreeView* v;
        bool on;
        ~Redraw() {
            v->setUpdatesEnabled(on);
            v->viewport()->update();
        }
    } redraw{cxDBTreeList1, updates};
    appendGoodRow(position);
}

// Keeps the head mark in step with the tree. A lot that has positions cannot lose the mark and a
// position cannot get it, so in both cases the change is written back; ticking it on a lot without
// positions creates the first position.
void TMain_Parent_Form::base_good_ColumnPropertiesEditValueChanged() {
    table::Table* g = goods();
    const QModelIndex node = focusedNode();
    if (g == nullptr || !node.isValid() || g->isEmpty())
        return;
    if (model_->rowCount(node) > 0) {
        // A head with positions stays a head.
        if (!g->value(QStringLiteral("base_good")).toBool())
            writeCDS(true, QStringLiteral("base_good"));
        return;
    }
    if (node.parent().isValid() || IsLevelOne()) {
        if (g->value(QStringLiteral("base_good")).toBool())
            writeCDS(false, QStringLiteral("base_good"));
        return;
    }
    if (!g->value(QStringLiteral("base_good")).toBool())
        return;
    // The first position starts with an empty sort: appendGoodRow restores the copy row, and this
    // flag makes that restore clear the sort. The destructor below resets it even if the append
    // throws.
    iSetSortNull = 1;
    struct Reset {
        TMain_Parent_Form& f;
        bool on;
        ~Reset() {
            f.iSetSortNull = 0;
            f.cxDBTreeList1->setUpdatesEnabled(on);
            f.cxDBTreeList1->viewport()->update();
        }
    } reset{*this, cxDBTreeList1->updatesEnabled()};
    cxDBTreeList1->setUpdatesEnabled(false);
    appendGoodRow(true);
}

// ---------------------------------------------------------------- deleting

void TMain_Parent_Form::deletePaymentRows(const QList<int>& ids) {
    table::Table& pay = *dm_->usl_opl_db_CDS;
    if (!pay.active())
        return;
    // The link to the current goods row is lifted for the walk so that payment rows of the other
    // ids are reached as well; the destructor sets it back as it was.
    const bool linked = pay.masterLinkActive();
    pay.setMasterLinkActive(false);
    struct Relink {
        table::Table& t;
        bool on;
        ~Relink() { t.setMasterLinkActive(on); }
    } relink{pay, linked};
    postIfEditing(pay);
    pay.first();
    // After a deletion the following row becomes current by itself, so the cursor moves on only
    // when a row is kept.
    while (!pay.eof() && !pay.isEmpty()) {
        if (ids.contains(pay.value(QStringLiteral("id_good")).toInt()))
            pay.deleteRecord();
        else
            pay.next();
    }
}

void TMain_Parent_Form::deleteFocusedNode() {
    table::Table& g = *goods();
    const QModelIndex node = focusedNode();
    const int id = g.value(kId).toInt();
    if (IsLevelOne() && delivFormMain != nullptr) {
        delivFormMain->delLotBasisFull(id);
        delivFormMain->delSecondLevelRecords(-1);
    }
    postIfEditing(g);
    // The ids are collected before anything is deleted, because each deletion changes the tree
    // these indexes point into.
    QList<int> children;
    for (int i = 0; i < model_->rowCount(node); ++i)
        children << model_->index(i, cols.id_good_Column, node).data(ui::ValueRole).toInt();
    g.disableControls();
    struct Enable {
        table::Table& g;
        ~Enable() { g.enableControls(); }
    } enable{g};
    // Positions go before their head, so no position is left pointing at a lot that no longer
    // exists.
    for (int child : children)
        if (g.locate(kId, child))
            g.deleteRecord();
    if (g.locate(kId, id))
        g.deleteRecord();
    // Payment terms of the row and of its positions go with them.
    children << id;
    deletePaymentRows(children);
}

// A lot whose last position was deleted still carries the head mark. It is turned back into a
// plain lot here, with the mark off and no parent.
void TMain_Parent_Form::resetEmptyLotHeads() {
    table::Table& g = *goods();
    if (g.isEmpty())
        return;
    const QVariant current = g.value(kId);
    // Ids are gathered first and edited in a second pass, since posting a row may change the tree
    // during the count.
    QList<int> emptyHeads;
    for (int i = 0; i < model_->rowCount(); ++i) {
        const QModelIndex lot = model_->index(i, 0);
        if (model_->rowCount(lot) == 0 &&
            lot.siblingAtColumn(cols.base_good_Column).data(ui::ValueRole).toBool())
            emptyHeads << lot.siblingAtColumn(cols.id_good_Column).data(ui::ValueRole).toInt();
    }
    for (int id : emptyHeads) {
        if (!g.locate(kId, id))
            continue;
        g.edit();
        g.setValue(QStringLiteral("base_good"), false);
        g.setValue(QStringLiteral("add_good"), QVariant());
        // Posts the edit opened above with redrawing off; without it the next locate would leave a
        // row still in edit.
        setNotFlicker();
    }
    if (!current.isNull())
        g.locate(kId, current);
}

void TMain_Parent_Form::del() {
    table::Table* g = goods();
    const QModelIndex node = focusedNode();
    if (g == nullptr || !model_ || !node.isValid() || g->isEmpty())
        return;
    if (rowText(QStringLiteral("thickness")).contains(u'+') && IsLevelOne())
        return;
    // The open cell editor is committed and closed while its row still exists.
    if (QWidget* editor = cxDBTreeList1->activeEditor()) {
        emit cxDBTreeList1->columnDelegate()->commitData(editor);
        emit cxDBTreeList1->columnDelegate()->closeEditor(editor);
    }
    const int id = g->value(kId).toInt();
    const bool position = IsLevelOne();
    const ProcessForms& forms = processForms();
    if (!position) {
        if (forms.firmsCargoNew != nullptr)
            forms.firmsCargoNew->delLot(id);
        // Counts the visible rows above the lot, so the third visible row gives 2. It must be
        // taken before the deletion; the base form's hook ignores it.
        int absolute = 0;
        for (QModelIndex i = cxDBTreeList1->indexAbove(node); i.isValid();
             i = cxDBTreeList1->indexAbove(i))
            ++absolute;
        beforeLotDelete(absolute);
    }
    if (position) {
        if (forms.firmsCargoNew != nullptr)
            forms.firmsCargoNew->delRow(id);
    } else {
        // The lot's dependent records go while its row is still current, since some of these calls
        // take no id.
        if (delivFormMain != nullptr)
            delivFormMain->delLotBasisFull(id);
        if (forms.firmsCargo != nullptr)
            forms.firmsCargo->delLotBasisFull();
        if (deliv_period) {
            deliv_period->setFilter();
            deliv_period->delRecords();
        }
        if (uslOplInt != nullptr)
            uslOplInt->delRecord(id);
        if (forms.firmsCargoNew != nullptr)
            forms.firmsCargoNew->delLot(id);
    }
    const bool updates = cxDBTreeList1->updatesEnabled();
    cxDBTreeList1->setUpdatesEnabled(false);
    struct Redraw {
        ui::BandTreeView* v;
        bool on;
        ~Redraw() {
            v->setUpdatesEnabled(on);
            v->viewport()->update();
        }
    } redraw{cxDBTreeList1, updates};
    deleteFocusedNode();
    // Another row is current now, so the shippers dialog is pointed at that row's lot: the parent
    // id for a position, its own id for a lot.
    if (forms.firmsCargoNew != nullptr && !g->isEmpty()) {
        const QVariant head = g->value(QStringLiteral("add_good"));
        forms.firmsCargoNew->setFilter(IsLevelOne() ? head.toInt() : g->value(kId).toInt());
    }
    resetEmptyLotHeads();
}

// ---------------------------------------------------------------- services

void TMain_Parent_Form::setNotFlicker() {
    table::Table* g = goods();
    const QModelIndex node = focusedNode();
    if (g == nullptr || (node.isValid() && model_->rowCount(node) > 0))
        return;
    const bool updates = cxDBTreeList1->updatesEnabled();
    cxDBTreeList1->setUpdatesEnabled(false);
    g->disableControls();
    struct Restore {
        table::Table& g;
        ui::BandTreeView* v;
        bool on;
        ~Restore() {
            g.enableControls();
            v->setUpdatesEnabled(on);
            v->viewport()->update();
        }
    } restore{*g, cxDBTreeList1, updates};
    postIfEditing(*g);
}

void TMain_Parent_Form::setStartPriceFromExternal(const QVariant& value, const QVariant&,
                                                  const QVariant&) {
    table::Table* g = goods();
    const QModelIndex node = focusedNode();
    if (g == nullptr || !node.isValid() || g->isEmpty())
        return;
    const bool head = model_->rowCount(node) > 0;
    if (!head) {
        writeCDS(value, QStringLiteral("start_price"));
        return;
    }
    // The head is opened while its price is written and closed again afterwards if it was closed
    // before. The node is looked up anew because the post may have made the old index stale.
    const bool expanded = cxDBTreeList1->isExpanded(node);
    if (!expanded)
        cxDBTreeList1->setExpanded(node, true);
    g->edit();
    g->setValue(QStringLiteral("default_start_price"), value);
    g->setValue(QStringLiteral("start_price"), value);
    g->post();
    const QModelIndex again = focusedNode();
    if (!expanded && again.isValid())
        cxDBTreeList1->setExpanded(again, false);
    cxDBTreeList1->viewport()->update();
}

// Gives a collapsed head the total of one column over itself and everything below it. For an
// expanded node, a node without children or a table in edit the text passed in stays unchanged.
void TMain_Parent_Form::getDisplayText(int column, const QModelIndex& node, int digits,
                                       QString& text) const {
    if (!model_ || !node.isValid())
        return;
    const QModelIndex first = node.siblingAtColumn(0);
    table::Table* g = goods();
    if (!model_->hasChildren(first) || cxDBTreeList1->isExpanded(first) ||
        (g != nullptr && isEditing(*g)))
        return;
    bool any = false;
    double sum = 0;
    std::function<void(const QModelIndex&)> add = [&](const QModelIndex& n) {
        const QVariant v = n.siblingAtColumn(column).data(ui::ValueRole);
        if (!v.isNull()) {
            double d = 0;
            bool ok = false;
            d = v.toDouble(&ok);
            // Values kept as text, such as "12,5", are converted too; whatever is no number is
            // left out of the total.
            if (!ok)
                ok = text::tryTextToFloat(text::variantToText(v), d);
            if (ok) {
                sum += d;
                any = true;
            }
        }
        for (int i = 0; i < model_->rowCount(n); ++i)
            add(model_->index(i, 0, n));
    };
    add(first);
    if (!any) {
        text = QStringLiteral("-");
        return;
    }
    // Rounding to four decimals removes binary noise before the formatting: 0.1 + 0.2 becomes 0.3.
    // With two digits asked for, 1.5 and 2.25 show as "3,75".
    const double rounded = std::round(sum * 10000.0) / 10000.0;
    text = sumAndRound::groupThousands(QString::number(rounded, 'f', digits).replace(u'.', u','));
}

void TMain_Parent_Form::addrDealsResetBuyersAfterChangeClientOfBroker(const QString&) {
    table::Table* g = goods();
    if (g == nullptr || mainForm_ == nullptr ||
        sessionValue(QStringLiteral("id_session_stage")) != 32)
        return;
    QString powerClient;
    // Stays true when the client table is closed, empty or lacks the number, and then the buyers
    // are reset as well. Only a known number equal to the window's client leaves them alone.
    bool missing = true;
    soap::ProviderDataSet& power = *dm_->client_power_CDS;
    if (power.active() && !power.isEmpty())
        if (const table::Field* f = power.findField(QStringLiteral("CLIENT_REGNUM"))) {
            missing = f->isNull();
            powerClient = text::variantToText(f->value());
        }
    if (!missing && mainForm_->reg_number_client == powerClient)
        return;
    // Clears the buyer fields in the rows that pass the current filter; the guard then returns to
    // the row the user was on.
    TGoodsBatch batch(*g, cxDBTreeList1);
    g->first();
    while (!g->eof() && !g->isEmpty()) {
        g->edit();
        for (const char* f : {"firm_buyer", "firm_client", "firm_client_subunit"})
            g->fieldByName(QString::fromLatin1(f)).clear();
        g->post();
        g->next();
    }
}

} // namespace arb::bidform
