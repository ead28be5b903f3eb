/*
 * Keeps a list of shipper firms per lot in a working table and a saved copy of it, and shows the
 * working table in an editable grid. Loading replaces one lot's rows in both tables with firms
 * fetched through the data module. A grid edit runs from CargoGridModel::setData through the
 * writer to editShipper, which marks the row and raises iIsEdited. Saving copies the lot's rows
 * into the saved table, and refusing to save copies them back. The working table is filtered to
 * the lot in view, so the helpers that need a lot's hidden rows lift that filter and then put it
 * back.
 */
#include "bidform/firms_cargo.h"

#include "bidform/main_form_access.h"
#include "bidform/process_context.h"
#include "bidform/sum_and_round.h"
#include "core/data/data_mod.h"
#include "platform/text/text.h"
#include "platform/ui/prompter.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace arb::bidform {

using table::AggregateKind;
using table::Bookmark;
using table::FieldType;
using table::Table;
using table::TableState;

namespace {

QString L(const char* s) {
    return QString::fromLatin1(s);
}

// Reads by view index, so the table's cursor stays where it is and a predicate can scan rows
// without moving it.
QVariant at(const Table& t, int i, const char* field) {
    return t.valueAt(i, t.fieldIndex(QLatin1String(field)));
}

const QString kUnsavedQuestion =
    QStringLiteral("Не сохранен список грузоотправителей для текущей заявки! Сохранить список?");

} // namespace

// ---------------------------------------------------------------- grid model

CargoGridModel::CargoGridModel(Table& table, std::vector<Column> columns, RowSource rows,
                               Writer writer, QObject* parent)
    : QAbstractTableModel(parent), table_(table), columns_(std::move(columns)),
      source_(std::move(rows)), writer_(std::move(writer)) {
    reload();
}

// The bookmarks are a snapshot of the source, replaced inside a model reset so that views drop
// their old indexes. An inactive table gives no rows and the source is not asked.
void CargoGridModel::reload() {
    beginResetModel();
    rows_ = table_.active() ? source_() : std::vector<Bookmark>();
    endResetModel();
}

Bookmark CargoGridModel::bookmarkAt(int row) const {
    return row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)] : 0;
}

int CargoGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int CargoGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant CargoGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    // The bookmark is looked up again on every call, because the snapshot can be older than the
    // table. A row that has no place in the view gives a negative index and a blank cell.
    const int vi = table_.viewIndexOf(bookmarkAt(index.row()));
    const Column& col = columns_[size_t(index.column())];
    const int f = table_.fieldIndex(col.field);
    if (vi < 0 || f < 0)
        return {};
    const QVariant v = table_.valueAt(vi, f);
    if (col.kind == Column::Check) {
        // Only the value 1 counts as checked; Null converts to 0 and shows unchecked. The other
        // roles return nothing, so no digit appears beside the box.
        if (role == Qt::CheckStateRole)
            return v.toInt() == 1 ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::ToolTipRole)
            return v.toInt() == 1 ? QStringLiteral("Не пусто") : QStringLiteral("Пусто");
        return {};
    }
    if (role == Qt::TextAlignmentRole && col.kind == Column::Volume)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    if (v.isNull())
        return QString();
    const QString text = text::variantToText(v);
    // Zeros are trimmed for display only; an editor opens with the full text of the value.
    if (col.kind == Column::Volume && role == Qt::DisplayRole)
        return sumAndRound::trimZerosText(text);
    return text;
}

// Check columns accept only the check-state role and the others only the edit role. The result
// stays false unless the writer returns true. No dataChanged is emitted here: the repaint comes
// from the model reset that editShipper causes through refreshViews.
bool CargoGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || !writer_)
        return false;
    const Column& col = columns_[size_t(index.column())];
    if (!col.editable)
        return false;
    QVariant v = value;
    if (col.kind == Column::Check) {
        if (role != Qt::CheckStateRole)
            return false;
        // Qt::Checked is 2, while the table keeps 1 for a checked firm, so the state is mapped and
        // not stored as it comes.
        v = value.toInt() == Qt::Checked ? 1 : 0;
    } else if (role != Qt::EditRole) {
        return false;
    }
    bool done = false;
    ui::runGuarded([&] { done = writer_(bookmarkAt(index.row()), col.field, v); });
    return done;
}

Qt::ItemFlags CargoGridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    if (!index.isValid())
        return fl;
    const Column& col = columns_[size_t(index.column())];
    // A check column is made checkable and not editable, so a click toggles it and no text editor
    // opens over the box.
    if (col.editable)
        fl |= col.kind == Column::Check ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return fl;
}

QVariant CargoGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < int(columns_.size()))
        return columns_[size_t(section)].caption;
    return QAbstractTableModel::headerData(section, orientation, role);
}

// ---------------------------------------------------------------- dialog

TfirmsCargo::TfirmsCargo(QWidget* parent) : TfirmsCargo(parent, false) {}

TfirmsCargo::TfirmsCargo(QWidget* parent, bool withSorts) : QDialog(parent), withSorts_(withSorts) {
    setObjectName(withSorts ? L("firmsCargoNew") : L("firmsCargo"));
    setWindowTitle(QStringLiteral("Грузоотправители"));
    std::vector<table::FieldDef> defs = {
        {L("id_good"), FieldType::Integer},
        {L("my_bid_type"), FieldType::Integer},
        {L("firmName"), FieldType::WideString, 200},
        {L("isChecked"), FieldType::Integer},
        {L("value"), FieldType::Float},
        {L("ed_izm"), FieldType::WideString, 20},
        {L("id_firm"), FieldType::Integer},
        {L("location"), FieldType::WideString, 200},
        {L("isEdited"), FieldType::WideString, 1},
    };
    if (withSorts)
        defs.push_back({L("id"), FieldType::Integer});
    // Both tables get the same fields because copyLotRows moves whole rows between them. Fields
    // and aggregates are defined before createDataSet.
    for (Table* t : {&firmsCargoCDS, &mainFirmsCargoCDS}) {
        t->setFieldDefs(defs);
        t->addAggregate(L("sum"), AggregateKind::Sum, L("value"));
        if (withSorts)
            t->addAggregate(L("iRecNo"), AggregateKind::Max, L("id"));
        t->createDataSet();
    }
    firmsCargoCDS.setFiltered(true);
    buildUi();
}

// The tables are members and are destroyed before the QWidget base would delete its children,
// while the model holds a reference to one of them. The view and model are therefore deleted here,
// the view first because it uses the model. Disconnecting beforehand keeps a late table signal
// from calling reload on a deleted model.
TfirmsCargo::~TfirmsCargo() {
    disconnect(&firmsCargoCDS, nullptr, this, nullptr);
    delete firmsView_;
    delete firmsModel_;
}

core::Tdata_Mod* TfirmsCargo::dataModule() const {
    return dataMod_ ? dataMod_ : processForms().data_Mod;
}

IMainForm* TfirmsCargo::mainFormAccess() const {
    return mainForm_ ? mainForm_ : processForms().main_Form;
}

Table& TfirmsCargo::goods() const {
    core::Tdata_Mod* dm = dataModule();
    if (!dm || !dm->goods_CDS)
        throw table::TableError("the shippers dialog has no data module");
    return *dm->goods_CDS;
}

// Collects the matching rows, hidden ones included, without changing the table. Callers get
// bookmarks and not indexes, so they can edit or delete afterwards without positions shifting
// under them. The filter state is restored, and the cursor returns to its row if that row is still
// in view.
std::vector<Bookmark> TfirmsCargo::rowsOf(Table& t,
                                          const std::function<bool(const Table&, int)>& pred) {
    std::vector<Bookmark> out;
    if (!t.active())
        return out;
    t.disableControls();
    const bool was = t.filtered();
    const Bookmark current = t.isEmpty() ? 0 : t.bookmark();
    t.setFiltered(false);
    for (int i = 0; i < t.recordCount(); ++i)
        if (pred(t, i))
            out.push_back(t.bookmarkAt(i));
    t.setFiltered(was);
    if (current && t.bookmarkValid(current) && t.viewIndexOf(current) >= 0)
        t.gotoBookmark(current);
    t.enableControls();
    return out;
}

// The rows are gathered first and deleted by bookmark, since each deletion shifts the indexes
// behind it. The filter stays off meanwhile so that hidden rows can be reached. The cursor is not
// put back, so a caller that needs a position must set it.
void TfirmsCargo::deleteWhere(Table& t, const std::function<bool(const Table&, int)>& pred) {
    const auto rows = rowsOf(t, pred);
    t.disableControls();
    const bool was = t.filtered();
    t.setFiltered(false);
    for (Bookmark bm : rows) {
        if (!t.bookmarkValid(bm))
            continue;
        t.gotoBookmark(bm);
        t.deleteRecord();
    }
    t.setFiltered(was);
    t.enableControls();
}

int TfirmsCargo::currentLot() const {
    Table& g = goods();
    if (g.isEmpty() || g.value(L("id_good")).isNull())
        return 0;
    const int addGood = g.value(L("add_good")).toInt();
    // A positive add_good wins: a row with id_good 40 and add_good 17 belongs to lot 17, while
    // with add_good 0 or Null it is lot 40 itself.
    return addGood > 0 ? addGood : g.value(L("id_good")).toInt();
}

int TfirmsCargo::nextShipperId() {
    if (!withSorts_)
        return 0;
    // One above the highest id: 7 gives 8, and a table without ids gives Null and so starts at 1.
    const QVariant m = firmsCargoCDS.aggregate(L("iRecNo")).value();
    return m.isNull() ? 1 : m.toInt() + 1;
}

void TfirmsCargo::setFilter(int iIdGood) {
    // Recorded before the early return, because saving and restoring choose their lot from it even
    // when the filter text is left alone.
    viewLot_ = iIdGood;
    const QString goodsFilter = goods().filter();
    if (goodsFilter.isEmpty())
        return;
    // The goods filter is narrowed to one lot: "my_bid_type = 2" with lot 15 becomes "my_bid_type
    // = 2 and id_good = 15".
    QString f = goodsFilter + L(" ") + L("and id_good = ") + QString::number(iIdGood);
    // The shipper table has no is_address_deals field, so these conditions are cut out. The match
    // is literal: a condition goes only if it follows "and" and has exactly this spacing.
    f.remove(L("and is_address_deals = 1"));
    f.remove(L("and is_address_deals <> 1"));
    firmsCargoCDS.setFilter(f);
    firmsCargoCDS.setFiltered(true);
    refreshViews();
}

// Neither the row marks nor iIsEdited change here, so a new unit alone does not bring up the save
// question.
void TfirmsCargo::updateEdIzm(const QString& unit) {
    Table& t = firmsCargoCDS;
    t.disableControls();
    for (t.first(); !t.eof(); t.next()) {
        t.edit();
        t.setValue(L("ed_izm"), unit);
        t.post();
    }
    t.enableControls();
    refreshViews();
}

void TfirmsCargo::delLotBasisFull() {
    Table& t = firmsCargoCDS;
    std::vector<std::pair<int, int>> keys;
    t.disableControls();
    // Each deletion takes the first row out of the view, so the loop ends when the filter shows
    // nothing more. The lot and firm pairs are noted on the way, because the saved copy is not
    // filtered and its rows must be found by key.
    while (!t.isEmpty()) {
        t.first();
        keys.emplace_back(t.value(L("id_good")).toInt(), t.value(L("id_firm")).toInt());
        t.deleteRecord();
    }
    t.enableControls();
    for (const auto& [good, firm] : keys)
        deleteWhere(mainFirmsCargoCDS, [&](const Table& m, int i) {
            return at(m, i, "id_good").toInt() == good && at(m, i, "id_firm").toInt() == firm;
        });
    refreshViews();
}

void TfirmsCargo::loadFirmsCargoBTNClick() {
    Table& g = goods();
    if (g.isEmpty() || g.value(L("id_good")).isNull())
        return;
    const int lot = currentLot();
    auto ofLot = [lot](const Table& t, int i) { return at(t, i, "id_good").toInt() == lot; };
    // Only this lot's rows go; other lots keep their lists and saved copies.
    deleteWhere(firmsCargoCDS, ofLot);
    // The saved copy goes too, so that rows from the earlier list cannot be restored over the new
    // one.
    deleteWhere(mainFirmsCargoCDS, ofLot);
    core::Tdata_Mod* dm = dataModule();
    IMainForm* mf = mainFormAccess();
    dm->getFirmsCargo(mf ? mf->id_firm : 0);
    Table& firms = *dm->getFirmsCargo_CDS;
    const QVariant bidType = g.value(L("my_bid_type"));
    const QVariant unit = g.value(L("my_ed_izm"));
    Table& t = firmsCargoCDS;
    t.disableControls();
    for (firms.first(); !firms.eof(); firms.next()) {
        t.append();
        if (withSorts_)
            t.setValue(L("id"), nextShipperId());
        t.setValue(L("id_good"), lot);
        t.setValue(L("id_firm"), firms.value(L("id_firm_client")));
        t.setValue(L("my_bid_type"), bidType);
        t.setValue(L("firmName"), firms.value(L("name_sh")));
        // A fresh firm starts unchecked and unedited; its volume and location stay Null until they
        // are filled in.
        t.setValue(L("isChecked"), 0);
        t.setValue(L("ed_izm"), unit);
        t.setValue(L("isEdited"), L("0"));
        t.post();
    }
    t.enableControls();
    // The fresh list is saved at once, so answering "No" to a later save question returns to this
    // list and not to an empty one.
    saveShipperCopy(lot);
    iIsEdited = 0;
    if (!t.isEmpty())
        t.first();
    refreshViews();
}

void TfirmsCargo::copyLotRows(Table& from, Table& to, const char* keyField, int lot) {
    auto ofLot = [&](const Table& t, int i) { return at(t, i, keyField).toInt() == lot; };
    // The target's rows for the lot go first, so the copy replaces and never merges. A source
    // without rows for the lot leaves the target without them as well.
    deleteWhere(to, ofLot);
    const auto rows = rowsOf(from, ofLot);
    from.disableControls();
    to.disableControls();
    const bool was = from.filtered();
    from.setFiltered(false);
    for (Bookmark bm : rows) {
        // copyRowFrom is given the whole table, so the cursor of `from` must stand on the wanted
        // row before each copy.
        from.gotoBookmark(bm);
        to.append();
        to.copyRowFrom(from);
        to.post();
    }
    from.setFiltered(was);
    from.enableControls();
    to.enableControls();
}

// Marks are reset to "0" before the rows are copied, so the saved rows carry no edit mark and a
// later restore brings back unmarked ones. A Null mark reads as empty text, differs from "0" and
// is reset too.
void TfirmsCargo::saveShipperCopy(int lot) {
    Table& t = firmsCargoCDS;
    t.disableControls();
    const bool was = t.filtered();
    t.setFiltered(false);
    for (Bookmark bm : rowsOf(t, [lot](const Table&f, int i) {
             return at(f, i, "id_good").toInt() == lot && at(f, i, "isEdited").toString() != L("0");
         })) {
        t.gotoBookmark(bm);
        t.edit();
        t.setValue(L("isEdited"), L("0"));
        t.post();
    }
    t.setFiltered(was);
    t.enableControls();
    copyLotRows(firmsCargoCDS, mainFirmsCargoCDS, "id_good", lot);
}

void TfirmsCargo::restoreShipperCopy(int lot) {
    copyLotRows(mainFirmsCargoCDS, firmsCargoCDS, "id_good", lot);
}

void TfirmsCargo::saveCargoListBTNClick() {
    // A row still being edited is posted first, otherwise its last value would be missing from the
    // saved copy.
    if (firmsCargoCDS.state() == TableState::Edit)
        firmsCargoCDS.post();
    // The lot in view is preferred; the current goods row decides only while no lot has been set.
    saveShipperCopy(viewLot_ ? viewLot_ : currentLot());
    iIsEdited = 0;
    refreshViews();
}

// A row still open for editing or insertion is posted and counts as an unsaved edit, so the
// question is asked for it too. Either answer ends with iIsEdited at 0, so the same edits are not
// asked about twice.
void TfirmsCargo::checkUnsavedEdits() {
    if (firmsCargoCDS.state() == TableState::Edit || firmsCargoCDS.state() == TableState::Insert) {
        firmsCargoCDS.post();
        iIsEdited = 1;
    }
    if (iIsEdited == 1) {
        const int lot = viewLot_ ? viewLot_ : currentLot();
        if (ui::prompter().ask(kUnsavedQuestion, QString(), ui::Yes | ui::No,
                               ui::MessageKind::Warning) == ui::Yes)
            saveShipperCopy(lot);
        else
            restoreShipperCopy(lot);
    }
    iIsEdited = 0;
    refreshViews();
}

void TfirmsCargo::clearAll() {
    firmsCargoCDS.emptyDataSet();
    mainFirmsCargoCDS.emptyDataSet();
    iIsEdited = 0;
    refreshViews();
}

// The row is found by firm and lot together, since one firm can ship for several lots. If the
// table throws, the edit is cancelled, the error is shown and iIsEdited keeps its value; it is
// raised only after a successful post.
bool TfirmsCargo::editShipper(int idFirm, int idGood, const QString& field, const QVariant& value) {
    Table& t = firmsCargoCDS;
    if (!t.locate(L("id_firm;id_good"), {idFirm, idGood}))
        return false;
    try {
        t.edit();
        t.setValue(field, value);
        t.setValue(L("isEdited"), L("1"));
        t.post();
    } catch (const std::exception& e) {
        t.cancel();
        ui::showException(e);
        return false;
    }
    iIsEdited = 1;
    refreshViews();
    return true;
}

void TfirmsCargo::setSort(const QString&, int, int) {}
void TfirmsCargo::delRow(int) {}
void TfirmsCargo::addRow(int, int) {}
// The count is always written, so a caller never reads an unset value.
void TfirmsCargo::getSortNo(int, int& count) {
    count = 0;
}
void TfirmsCargo::writeToMainCargoSortCDS(bool) {}

// Model and view column numbers agree because the view shows the model directly, with no proxy
// between them.
void TfirmsCargo::showServiceColumns(bool visible) {
    const auto& cols = firmsModel_->columns();
    for (size_t c = 0; c < cols.size(); ++c)
        if (cols[c].key)
            firmsView_->setColumnHidden(int(c), !visible);
}

// ---------------------------------------------------------------- window

void TfirmsCargo::buildUi() {
    using C = CargoGridModel::Column;
    // The volume can be typed only in the dialog without sorts; firm name and unit are read-only
    // in both.
    std::vector<C> cols = {
        {L("firmName"), QStringLiteral("Наименование грузоотправителя")},
        {L("isChecked"), QString(), C::Check, true},
        {L("value"), QStringLiteral("Объем поставки"), C::Volume, !withSorts_},
        {L("ed_izm"), QStringLiteral("Единица  измерения")},
        {L("location"), QStringLiteral("Местонахождение товара"), C::Text, true},
        {L("id_good"), L("id_good"), C::Text, false, true},
        {L("my_bid_type"), L("my_bid_type"), C::Text, false, true},
    };
    if (withSorts_) {
        cols.push_back({L("id_firm"), L("id_firm"), C::Text, false, true});
        cols.push_back({L("id"), L("id"), C::Text, false, true});
    }
    // Runs with the table's filter in force, so the grid lists only the rows in view, unlike
    // rowsOf.
    auto source = [this] {
        std::vector<Bookmark> out;
        for (int i = 0; i < firmsCargoCDS.recordCount(); ++i)
            out.push_back(firmsCargoCDS.bookmarkAt(i));
        return out;
    };
    // Turns the bookmark into the firm and lot key and calls the virtual editShipper, so a derived
    // dialog's rules apply to grid edits as well.
    auto writer = [this](Bookmark bm, const QString& field, const QVariant& value) {
        Table& t = firmsCargoCDS;
        const int vi = t.viewIndexOf(bm);
        if (vi < 0)
            return false;
        return editShipper(at(t, vi, "id_firm").toInt(), at(t, vi, "id_good").toInt(), field,
                           value);
    };
    firmsModel_ = new CargoGridModel(firmsCargoCDS, cols, source, writer, this);
    firmsView_ = new QTableView(this);
    firmsView_->setObjectName(L("cxGrid1DBTableView1"));
    firmsView_->setModel(firmsModel_);
    firmsView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    firmsView_->setSelectionMode(QAbstractItemView::SingleSelection);
    firmsView_->verticalHeader()->hide();
    firmsView_->horizontalHeader()->setStretchLastSection(true);
    // Needs the view and model to exist already. During construction this call reaches the version
    // of this class, not an override.
    showServiceColumns(false);
    firmsFooter_ = new QLabel(this);
    firmsFooter_->setAlignment(Qt::AlignRight);

    loadBtn_ = new QPushButton(QStringLiteral("Обновить список"), this);
    saveBtn_ = new QPushButton(withSorts_ ? QStringLiteral("Сохранить и выйти")
                                          : QStringLiteral("Сохранить список"),
                               this);
    // Buttons in a QDialog are auto-default, so Enter could otherwise press one of them.
    for (QPushButton* b : {loadBtn_, saveBtn_})
        b->setAutoDefault(false);
    connect(loadBtn_, &QPushButton::clicked, this,
            [this] { ui::runGuarded([this] { loadFirmsCargoBTNClick(); }); });
    connect(saveBtn_, &QPushButton::clicked, this,
            [this] { ui::runGuarded([this] { saveCargoListBTNClick(); }); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(firmsView_);
    layout->addWidget(firmsFooter_);
    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(L("buttons"));
    buttons->addWidget(loadBtn_);
    buttons->addWidget(saveBtn_);
    buttons->addStretch();
    layout->addLayout(buttons);
    resize(900, 460);
    // The model's bookmarks go stale when rows come or go, so these signals retake them. They do
    // not touch the footer sum, which changes only in refreshViews.
    connect(&firmsCargoCDS, &Table::modelReset, this, [this] { firmsModel_->reload(); });
    connect(&firmsCargoCDS, &Table::rowsInserted, this, [this] { firmsModel_->reload(); });
    connect(&firmsCargoCDS, &Table::rowsRemoved, this, [this] { firmsModel_->reload(); });
}

void TfirmsCargo::refreshViews() {
    if (!firmsModel_)
        return;
    firmsModel_->reload();
    // The sum starts as Null to tell "no volumes" from zero: Null, 2.5 and 4 give 6.5, while rows
    // with only Null volumes leave the footer blank.
    QVariant total;
    for (int i = 0; i < firmsCargoCDS.recordCount(); ++i) {
        const QVariant v = at(firmsCargoCDS, i, "value");
        if (!v.isNull())
            total = total.toDouble() + v.toDouble();
    }
    firmsFooter_->setText(total.isNull() ? QString()
                                         : sumAndRound::trimZerosText(text::variantToText(total)));
    firmsView_->resizeColumnsToContents();
}

void TfirmsCargo::closeEvent(QCloseEvent* event) {
    // Unsaved edits are settled before the base class handles the close, while the lists are still
    // there to save or restore.
    ui::runGuarded([this] { checkUnsavedEdits(); });
    setResult(QDialog::Accepted);
    QDialog::closeEvent(event);
}

void TfirmsCargo::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_9 && (event->modifiers() & Qt::ControlModifier)) {
        showServiceColumns(true);
        return;
    }
    // Escape is consumed here to hide the service columns; passed on to QDialog, it would reject
    // the dialog.
    if (event->key() == Qt::Key_Escape) {
        showServiceColumns(false);
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace arb::bidform
