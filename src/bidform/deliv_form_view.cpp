// The grids, buttons and window behaviour of the delivery-bases dialogs.
#include "bidform/deliv_form.h"
#include "bidform/deliv_form_models.h"
#include "bidform/main_form_access.h"
#include "bidform/sum_and_round.h"
#include "platform/text/text.h"
#include "platform/ui/prompter.h"

#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace arb::bidform {

using table::Table;

namespace {
// Decodes as Latin-1, so it suits the ASCII field names only. The Russian captions go through
// QStringLiteral instead, because here each byte of their UTF-8 text would become a separate wrong
// character.
QString L(const char* s) {
    return QString::fromLatin1(s);
}
} // namespace

// ---------------------------------------------------------------- model

DelivGridModel::DelivGridModel(TdelivForm& form, bool sorts, std::vector<DelivColumn> columns,
                               QObject* parent)
    : QAbstractTableModel(parent), form_(form), sorts_(sorts), columns_(std::move(columns)) {
    reload();
}

// Both models share one class, and this choice decides which table the index, id and cell lookups
// below run against. The reference is const: edits do not write the table from here but go through
// the dialog.
const Table& DelivGridModel::table() const {
    return sorts_ ? form_.second_level_CDS : form_.first_level_CDS;
}

// The bases model has nothing to collect, since its rows are the table's view rows, so for it this
// is a plain reset. The sorts model gathers anew the rows of the current basis. A reset drops the
// current cell of the attached view, which is why the dialog's handlers set it again afterwards.
void DelivGridModel::reload() {
    beginResetModel();
    rows_.clear();
    if (sorts_) {
        const Table& b = form_.first_level_CDS;
        const Table& s = form_.second_level_CDS;
        if (b.active() && !b.isEmpty() && s.active()) {
            // This reads the current row of the bases table, so the table's cursor, not the grid's
            // selection, decides whose sort rows appear. Move the cursor before calling reload.
            const int basis = b.value(L("id")).toInt();
            const int f = s.fieldIndex(L("id_first_level"));
            for (int i = 0; i < s.recordCount(); ++i)
                if (s.valueAt(i, f).toInt() == basis)
                    rows_.push_back(s.bookmarkAt(i));
        }
    }
    endResetModel();
}

// Translates a model row into a row of the table's view. Bases map one to one; a sort row goes
// through its bookmark, so it is still found after other rows have shifted its position. The
// result can lie outside the view, so callers check it against recordCount before reading.
int DelivGridModel::viewIndex(int row) const {
    if (!sorts_)
        return row;
    if (row < 0 || row >= int(rows_.size()))
        return -1;
    return table().viewIndexOf(rows_[size_t(row)]);
}

int DelivGridModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a request for children of a cell, and a flat table has none.
    if (parent.isValid() || !table().active())
        return 0;
    return sorts_ ? int(rows_.size()) : table().recordCount();
}

int DelivGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

int DelivGridModel::columnOf(const QString& field) const {
    // Letter case is ignored, so "cur_usl_opl" finds the column declared as "CUR_USL_OPL". An
    // unknown field gives -1, which callers must not use as a column number.
    for (size_t c = 0; c < columns_.size(); ++c)
        if (columns_[c].field.compare(field, Qt::CaseInsensitive) == 0)
            return int(c);
    return -1;
}

int DelivGridModel::idAt(int row) const {
    const int vi = viewIndex(row);
    // 0 stands for "no such row"; the selection handler of the sorts grid relies on it to skip the
    // lookup.
    if (vi < 0 || vi >= table().recordCount())
        return 0;
    return table().valueAt(vi, table().fieldIndex(L("id"))).toInt();
}

int DelivGridModel::rowOfId(int id) const {
    // Walks the rows from the top and compares ids, resolving a bookmark for each sort row. Gives
    // -1 when the id is not among the rows now shown, for instance a sort row of another basis.
    for (int r = 0; r < rowCount(); ++r)
        if (idAt(r) == id)
            return r;
    return -1;
}

// flags() and setData() both read this switch, so a change takes effect at the next attempt to
// edit. An unknown field is ignored.
void DelivGridModel::setEditable(const QString& field, bool on) {
    const int c = columnOf(field);
    if (c >= 0)
        columns_[size_t(c)].editable = on;
}

QVariant DelivGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int vi = viewIndex(index.row());
    const Table& t = table();
    // The collected sort rows can lag behind the table until the next reload, so a row that no
    // longer resolves yields an empty cell instead of a read out of range.
    if (vi < 0 || vi >= t.recordCount())
        return {};
    const DelivColumn& col = columns_[size_t(index.column())];
    const int f = t.fieldIndex(col.field);
    if (f < 0)
        return {};
    const QVariant v = t.valueAt(vi, f);
    if (role == Qt::BackgroundRole) {
        // Checked first, so a build error marks its single cell whether or not the row below is
        // marked too.
        if (form_.cellMarked(t, vi, col.field))
            return QColor(170, 0, 0);
        // iRecordIndx is compared with the sort row's id, not with its position. The test ignores
        // the column, so the whole row turns red; 0 means no row is marked.
        if (sorts_ && form_.iRecordIndx != 0 &&
            t.valueAt(vi, t.fieldIndex(L("id"))).toInt() == form_.iRecordIndx)
            return QColor(170, 0, 0);
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        if (col.kind == DelivColumn::Dash)
            return int(Qt::AlignCenter);
        if (col.kind == DelivColumn::Money || col.kind == DelivColumn::Quantity)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    // A check column answers only the check-state role, so no "0" or "1" is drawn beside the box.
    // A null value converts to 0 and shows as unchecked.
    if (col.kind == DelivColumn::Check) {
        if (role == Qt::CheckStateRole)
            return v.toInt() == 1 ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    // The editor gets the stored value as text, without the money format or the zero trimming used
    // for display. The list editor also compares against this text to see whether anything
    // changed.
    if (role == Qt::EditRole)
        return v.isNull() ? QString() : text::variantToText(v);
    if (role != Qt::DisplayRole)
        return {};
    switch (col.kind) {
    // The dash is drawn whatever the field holds. Prices are shown and edited per sort row, in the
    // lower grid.
    case DelivColumn::Dash:
        return L("-");
    case DelivColumn::Money: {
        // An amount not yet known shows as "-" in the VAT and gross columns of a sort row and as
        // an empty cell in the other money columns, including those of the bases grid.
        if (v.isNull())
            return sorts_ && (col.field == L("sum_nds") || col.field == L("price_with_nds"))
                       ? QVariant(L("-"))
                       : QVariant(QString());
        return form_.moneyCell(v);
    }
    case DelivColumn::Quantity:
        return v.isNull() ? QString() : sumAndRound::trimZerosText(text::variantToText(v));
    default:
        return v.isNull() ? QString() : text::variantToText(v);
    }
}

Qt::ItemFlags DelivGridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    if (!index.isValid())
        return fl;
    const DelivColumn& col = columns_[size_t(index.column())];
    // A box is toggled by a click and needs no editor, so an editable check column gets the
    // checkable flag in place of the editable one.
    if (col.kind == DelivColumn::Check && col.editable)
        fl |= Qt::ItemIsUserCheckable;
    else if (col.editable)
        fl |= Qt::ItemIsEditable;
    return fl;
}

bool DelivGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid())
        return false;
    const DelivColumn& col = columns_[size_t(index.column())];
    if (!col.editable)
        return false;
    // The id is taken before the edit because the dialog's changes to the tables can reset this
    // model, after which the index no longer points to a reliable row.
    const int id = idAt(index.row());
    bool done = false;
    // done is set only after the call into the dialog returns, so a call that throws leaves it
    // false and the edit is reported as not made.
    ui::runGuarded([&] {
        if (col.kind == DelivColumn::Check && role == Qt::CheckStateRole) {
            form_.mainBaseClicked(id, value.toInt() == Qt::Checked);
            done = true;
        } else if (role == Qt::EditRole && sorts_) {
            // The only branch where the dialog reports a refusal, which is passed on to the view.
            // The other two calls return nothing, so they count as done even if the dialog kept
            // the old value.
            done = form_.editSortPrice(id, col.field, value.toString());
        } else if (role == Qt::EditRole) {
            form_.chooseBasisText(id, col.field, value.toString());
            done = true;
        }
    });
    return done;
}

QVariant DelivGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal captions are supplied here; other roles, the vertical header and
    // out-of-range sections fall back to Qt's defaults.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= int(columns_.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    return columns_[size_t(section)].caption;
}

// ---------------------------------------------------------------- list editor

QWidget* DelivListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex& index) const {
    // The list is asked for each time an editor opens, so it can depend on the basis and on its
    // current values. The delegate is installed on the bases grid alone, hence idAt gives a basis
    // id here.
    auto* combo = new QComboBox(parent);
    bool freeText = false;
    const QString field = model_.columns()[size_t(index.column())].field;
    const QStringList items = form_.listFor(model_.idAt(index.row()), field, freeText);
    combo->addItems(items);
    combo->setEditable(freeText);
    return combo;
}

void DelivListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // The cast holds because createEditor makes no other kind of editor; a new editor type has to
    // be handled here and in setModelData as well.
    auto* combo = static_cast<QComboBox*>(editor);
    const QString current = index.data(Qt::EditRole).toString();
    // findText matches the whole text and its letter case by default. A stored text that is not in
    // the list can still be shown when the cell takes free text.
    const int i = combo->findText(current);
    if (i >= 0)
        combo->setCurrentIndex(i);
    else if (combo->isEditable())
        combo->setEditText(current);
    else
        combo->setCurrentIndex(-1);
}

void DelivListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
    auto* combo = static_cast<QComboBox*>(editor);
    // A text equal to the stored one is not sent, which spares the dialog a run of its basis rules
    // when nothing was changed.
    if (combo->currentText() != index.data(Qt::EditRole).toString())
        model->setData(index, combo->currentText(), Qt::EditRole);
}

// ---------------------------------------------------------------- dialog

void TdelivForm::setupUi() {
    using C = DelivColumn;
    // The values are positional: field, caption, kind, editable, key. So "id" with false, true is
    // a read-only key column, while the single true of "delivery_cond" makes it editable.
    std::vector<C> bases = {
        {L("id"), QStringLiteral("Номер базиса поставки"), C::Text, false, true},
        {L("id_good"), L("id_good"), C::Text, false, true},
        {L("my_bid_type"), L("my_bid_type"), C::Text, false, true},
        {L("name_good"), QStringLiteral("Наименование товара")},
        {L("delivery_cond"), QStringLiteral("Условия поставки"), C::Text, true},
    };
    // Marks "delivery_cond", which must therefore stay last in the list above; a column added
    // after it would take the list editor instead.
    bases.back().list = true;
    if (exportDialog_) {
        C spec{L("delivery_spec"), QStringLiteral("Уточнение условий поставки"), C::Text, true};
        spec.list = true;
        C place{L("delivery_place"), QStringLiteral("Пункт поставки"), C::Text, true};
        place.list = true;
        bases.push_back(spec);
        bases.push_back(place);
    }
    {
        C price{L("start_price"), QStringLiteral("Цена (без НДС)"), C::Dash};
        C vat{L("sum_nds"), QStringLiteral("Сумма НДС"), C::Money};
        vat.vat = true;
        C net{L("sum"), QStringLiteral("Стоимость (без НДС)"), C::Money};
        net.hidden = true;
        C gross{L("price_with_nds"), QStringLiteral("Стоимость (с учетом НДС)"), C::Money};
        gross.vat = true;
        C minSum{L("min_sum"), QStringLiteral("Пороговая цена (без НДС)"), C::Dash};
        minSum.threshold = true;
        C minGross{L("min_sum_with_nds"), QStringLiteral("Пороговая стоимость  с учетом НДС"),
                   C::Money};
        minGross.hidden = true;
        // The main basis can be switched only in the ordinary dialog; in the export dialog the box
        // is shown but does not react to clicks.
        C main{L("main_base"), QStringLiteral("Основной базис"), C::Check, !exportDialog_};
        for (const C& c : {price, vat, net, gross, minSum, minGross, main})
            bases.push_back(c);
    }
    std::vector<C> sorts;
    {
        C sort{L("sort"), QStringLiteral("Сорт")};
        C value{L("lot_value"), QStringLiteral("Количество товара"), C::Quantity};
        C currency{L("val_name_eng"), QStringLiteral("Валюта платежа")};
        // This price and "min_price" are the editable sort columns, and they are the two fields
        // editSortPrice is declared to take. Making another column editable needs support there
        // too.
        C price{L("start_price"), QStringLiteral("Цена (без НДС)"), C::Money, true};
        C vat{L("sum_nds"), QStringLiteral("Сумма НДС"), C::Money};
        vat.vat = true;
        C net{L("price_without_nds"), QStringLiteral("Стоимость (без НДС)"), C::Money};
        net.hidden = true;
        C gross{L("price_with_nds"), QStringLiteral("Стоимость (с учетом НДС)"), C::Money};
        gross.vat = true;
        C quota{L("CUR_USL_OPL"), QStringLiteral("Основание стартовой цены")};
        quota.quota = true;
        C minPrice{L("min_price"), QStringLiteral("Пороговая цена (без НДС)"), C::Money, true};
        minPrice.threshold = true;
        C minGross{L("min_price_with_nds"), QStringLiteral("Пороговая стоимость  с учетом НДС"),
                   C::Money};
        minGross.hidden = true;
        C maxPrice{L("max_price"), QStringLiteral("Максимально допустимая цена без НДС"), C::Money};
        maxPrice.hidden = true;
        C id{L("id"), L("id"), C::Text, false, true};
        C basis{L("id_first_level"), L("id_first_level"), C::Text, false, true};
        C good{L("id_good"), L("id_good"), C::Text, false, true};
        C bidType{L("my_bid_type"), L("my_bid_type"), C::Text, false, true};
        sorts = {sort,     value,    currency, price, vat,   net,  gross,  quota,
                 minPrice, minGross, maxPrice, id,    basis, good, bidType};
    }

    // The vector is copied, not moved, because the loop that installs the delegates reads it again
    // and relies on its positions being the model's column numbers.
    basesModel_ = new DelivGridModel(*this, false, bases, this);
    sortsModel_ = new DelivGridModel(*this, true, sorts, this);

    basesView_ = new QTableView(this);
    basesView_->setObjectName(L("tableView1"));
    basesView_->setModel(basesModel_);
    sortsView_ = new QTableView(this);
    sortsView_->setObjectName(L("tableView2"));
    sortsView_->setModel(sortsModel_);
    for (QTableView* v : {basesView_, sortsView_}) {
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setSelectionMode(QAbstractItemView::SingleSelection);
        v->horizontalHeader()->setStretchLastSection(true);
        v->horizontalHeader()->setMinimumSectionSize(60);
        v->setWordWrap(false);
        v->verticalHeader()->hide();
        v->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    }
    // A view does not take ownership of its delegates, so each gets the view as parent and is
    // deleted with it.
    for (size_t c = 0; c < bases.size(); ++c)
        if (bases[c].list)
            basesView_->setItemDelegateForColumn(
                int(c), new DelivListDelegate(*this, *basesModel_, basesView_));

    addBtn_ = new QPushButton(QStringLiteral("Добавить базис "), this);
    delBtn_ = new QPushButton(QStringLiteral("Удалить базис"), this);
    clearBtn_ = new QPushButton(QStringLiteral("Очистить"), this);
    closeBtn_ = new QPushButton(QStringLiteral("Закрыть"), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter pressed in a
    // grid could then click one of them, such as the one that adds a basis.
    for (QPushButton* b : {addBtn_, delBtn_, clearBtn_, closeBtn_})
        b->setAutoDefault(false);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(basesView_);
    split->addWidget(sortsView_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(addBtn_);
    buttons->addWidget(delBtn_);
    buttons->addWidget(clearBtn_);
    buttons->addStretch();
    buttons->addWidget(closeBtn_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split);
    layout->addLayout(buttons);
    resize(1200, 420);
    if (exportDialog_)
        setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);

    connect(addBtn_, &QPushButton::clicked, this,
            [this] { ui::runGuarded([this] { addBasisClick(); }); });
    connect(delBtn_, &QPushButton::clicked, this,
            [this] { ui::runGuarded([this] { deleteBasisClick(); }); });
    connect(clearBtn_, &QPushButton::clicked, this,
            [this] { ui::runGuarded([this] { clearClick(); }); });
    // close() runs closeEvent, which posts pending edits and releases the tool button; merely
    // hiding the dialog would skip both.
    connect(closeBtn_, &QPushButton::clicked, this, [this] { close(); });

    // The focused basis row is the bases table's current row.
    connect(basesView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!current.isValid())
                    return;
                ui::runGuarded([&] {
                    // Record numbers start at 1 and model rows at 0, so row 2 is record 3. The
                    // inequality test stops an endless exchange with the currentChanged handler
                    // below, which moves the grid when the table moves.
                    if (first_level_CDS.recNo() != current.row() + 1 &&
                        current.row() < first_level_CDS.recordCount())
                        first_level_CDS.setRecNo(current.row() + 1);
                });
                sortsModel_->reload();
            });
    // The link is to the selection model that setModel created. Calling setModel again would
    // replace that object and silently cut this handler off, so it must stay after setModel.
    connect(sortsView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                const int id = sortsModel_->idAt(current.row());
                if (id)
                    ui::runGuarded([&] { second_level_CDS.locate(L("id"), id); });
            });
    // Resets both models, then puts the focus back on the table's current record, which the reset
    // had cleared in the grid. "name_good" is used as the current column because it is neither a
    // key nor a hidden column.
    auto reloadAll = [this] {
        basesModel_->reload();
        sortsModel_->reload();
        if (!first_level_CDS.isEmpty())
            basesView_->setCurrentIndex(basesModel_->index(first_level_CDS.recNo() - 1,
                                                           basesModel_->columnOf(L("name_good"))));
    };
    for (Table* t : {&first_level_CDS, &second_level_CDS}) {
        connect(t, &Table::modelReset, this, reloadAll);
        connect(t, &Table::rowsInserted, this, reloadAll);
        connect(t, &Table::rowsRemoved, this, reloadAll);
        // A changed value only announces new data, which unlike a reset keeps the current cell.
        // The sort rows are not collected again here, so a change of a row's "id_first_level"
        // would need a reload to show under its new basis.
        connect(t, &Table::rowChanged, this, [this] {
            emit basesModel_->dataChanged(
                basesModel_->index(0, 0),
                basesModel_->index(basesModel_->rowCount() - 1, basesModel_->columnCount() - 1));
            emit sortsModel_->dataChanged(
                sortsModel_->index(0, 0),
                sortsModel_->index(sortsModel_->rowCount() - 1, sortsModel_->columnCount() - 1));
        });
    }
    // The opposite direction of the grid's handler: when code moves the cursor of the bases table,
    // the sort rows and the highlighted basis follow. A negative index means there is no current
    // row to select.
    connect(&first_level_CDS, &Table::currentChanged, this, [this](int viewIndex) {
        sortsModel_->reload();
        if (viewIndex >= 0)
            basesView_->selectionModel()->setCurrentIndex(
                basesModel_->index(viewIndex, basesModel_->columnOf(L("name_good"))),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    });
    applyColumnVisibility();
}

void TdelivForm::refreshViews() {
    // Lets table code call this before setupUi has built the grids.
    if (!basesModel_)
        return;
    // The totals are written into the basis rows first, so that the reload and the column widths
    // below already reflect them.
    refreshBasisTotals();
    basesModel_->reload();
    sortsModel_->reload();
    for (QTableView* v : {basesView_, sortsView_}) {
        v->resizeColumnsToContents();
        // Caps widths after fitting to the contents: a column fitted to 310 pixels goes back to
        // 240, one of 180 stays.
        for (int c = 0; c < v->model()->columnCount(); ++c)
            if (v->columnWidth(c) > 240)
                v->setColumnWidth(c, 240);
    }
    if (!first_level_CDS.isEmpty())
        basesView_->selectionModel()->setCurrentIndex(
            basesModel_->index(first_level_CDS.recNo() - 1, basesModel_->columnOf(L("name_good"))),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TdelivForm::focusBasis(int basisId) {
    // locate moves the table's cursor, and refreshViews then derives both the highlighted row and
    // the sort rows from it. An unknown id changes nothing in the grids.
    if (first_level_CDS.locate(L("id"), basisId))
        refreshViews();
}

void TdelivForm::applyColumnVisibility() {
    // Without a main form both conditions below are false, so the threshold and quota columns stay
    // hidden.
    IMainForm* mf = mainFormAccess();
    const bool reduction = mf && mf->iReductionSession == 3;
    const bool quota = mf && mf->toolVisible(MainTool::setStartPriceTlbn);
    for (auto [view, model] :
         {std::pair{basesView_, basesModel_}, std::pair{sortsView_, sortsModel_}}) {
        const auto& cols = model->columns();
        for (size_t c = 0; c < cols.size(); ++c) {
            const DelivColumn& col = cols[c];
            // Every condition can only hide, so a column shows when none applies. Key columns are
            // hidden again on each call, which undoes an earlier Ctrl+9.
            bool hide = col.hidden || col.key;
            if (col.threshold && !reduction)
                hide = true;
            if (col.quota && !quota)
                hide = true;
            if (col.vat && exportDialog_)
                hide = true;
            view->setColumnHidden(int(c), hide);
        }
    }
}

// Touches key columns alone, so Ctrl+9 does not reveal those marked hidden or those that depend on
// the session.
void TdelivForm::setKeyColumnsVisible(bool on) {
    for (auto [view, model] :
         {std::pair{basesView_, basesModel_}, std::pair{sortsView_, sortsModel_}}) {
        const auto& cols = model->columns();
        for (size_t c = 0; c < cols.size(); ++c)
            if (cols[c].key)
                view->setColumnHidden(int(c), !on);
    }
}

void TdelivForm::showEvent(QShowEvent* event) {
    // The session type and the tool buttons may have changed since the last showing, so visibility
    // is worked out again each time, before refreshViews fits the widths.
    applyColumnVisibility();
    IMainForm* mf = mainFormAccess();
    if (mf && mf->toolVisible(MainTool::setStartPriceTlbn))
        setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    refreshViews();
    QDialog::showEvent(event);
}

void TdelivForm::closeEvent(QCloseEvent* event) {
    // Leaving the dialog ends pending edits of both grids.
    for (Table* t : {&first_level_CDS, &second_level_CDS})
        if (t->state() == table::TableState::Edit || t->state() == table::TableState::Insert)
            ui::runGuarded([t] { t->post(); });
    // Releases the toolbar button so that it matches the closed dialog, whichever way the window
    // was closed.
    if (IMainForm* mf = mainFormAccess())
        mf->setToolDown(MainTool::delivBaseTB, false);
    QDialog::closeEvent(event);
}

void TdelivForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_9 && (event->modifiers() & Qt::ControlModifier)) {
        setKeyColumnsVisible(true);
        return;
    }
    // Escape is consumed here and not passed to QDialog, whose default would dismiss the dialog;
    // it only hides the key columns again.
    if (event->key() == Qt::Key_Escape) {
        setKeyColumnsVisible(false);
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace arb::bidform
