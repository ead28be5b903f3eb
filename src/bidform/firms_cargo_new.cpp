/*
 * Keeps delivery volumes for the shippers of a lot, broken down by sort, on top of the base
 * dialog's shipper list. Sort rows live in a working table and a saved copy: edits go to the
 * working one, and saving or declining to save copies a lot's rows one way or the other. An edited
 * volume is summed into its shipper's row, sumBtnClick adds up the checked shippers per position,
 * and writeTotalsIntoLot carries those sums into the goods table, so the summing has to come
 * first. Shippers can also be loaded from the server answer, and createWStrArray packs the checked
 * ones into a flat string array.
 */
#include "bidform/firms_cargo_new.h"

#include "bidform/deliv_form.h"
#include "bidform/main_form_access.h"
#include "bidform/main_parent_form.h"
#include "bidform/sum_and_round.h"
#include "core/data/data_mod.h"
#include "platform/text/text.h"
#include "platform/ui/prompter.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QVBoxLayout>
#include <map>
#include <set>

namespace arb::bidform {

using table::AggregateKind;
using table::Bookmark;
using table::FieldType;
using table::Table;
using table::TableState;

namespace {

// Meant for plain ASCII names such as field and object names; Cyrillic text would be garbled by
// fromLatin1, which is why the captions use QStringLiteral.
QString L(const char* s) {
    return QString::fromLatin1(s);
}

// The index i is a position in the current view, so filter and sort order apply. Loops that must
// see hidden rows either go through allRows() or switch the filter off first.
QVariant at(const Table& t, int i, const char* field) {
    return t.valueAt(i, t.fieldIndex(QLatin1String(field)));
}

// The forms whose lots name shippers: round timber (and its export form,
// which derives from it) and the lumber export forms.
bool isShipperForm(const QObject* form) {
    // Climbing the superclass chain makes a derived form count as its base. The namespace is cut
    // off before comparing, so "arb::bidform::Tround_timber_Form" is tested as
    // "Tround_timber_Form". A null form gives false.
    for (const QMetaObject* m = form ? form->metaObject() : nullptr; m; m = m->superClass()) {
        const QString name = QString::fromLatin1(m->className()).section(QLatin1String("::"), -1);
        if (name == QLatin1String("Tround_timber_Form") ||
            name == QLatin1String("Tlumber_export_Form"))
            return true;
    }
    return false;
}

// Digits, an optional decimal comma and up to four digits after it: "12", "12,5" and ",5" match,
// while "1.5", "-3" and "1,23456" do not. The empty string and a lone comma match as well, so
// editSortValue deals with those two itself.
const QRegularExpression kVolumeMask(QStringLiteral("^[0-9]*,?[0-9]{0,4}$"));

} // namespace

TfirmsCargoNew::TfirmsCargoNew(QWidget* parent) : TfirmsCargo(parent, true) {
    // Both sort tables share these definitions, which lets rows be copied between them. Here
    // id_good is the position and add_good the lot it belongs to, whereas in firmsCargoCDS the lot
    // is held in id_good. Mixing up the two keys would select the wrong rows for a composite lot.
    const std::vector<table::FieldDef> defs = {
        {L("id"), FieldType::Integer},       {L("sort"), FieldType::WideString, 100},
        {L("id_firm"), FieldType::Integer},  {L("my_bid_type"), FieldType::Integer},
        {L("sort_value"), FieldType::Float}, {L("id_good"), FieldType::Integer},
        {L("isEdited"), FieldType::Integer}, {L("add_good"), FieldType::Integer},
    };
    cargoSortCDS.setFieldDefs(defs);
    cargoSortCDS.setIndexFieldNames(L("id_firm;add_good"));
    cargoSortCDS.addAggregate(L("sum"), AggregateKind::Sum, L("sort_value"));
    // Despite its name this aggregate is the largest id, not a count; nextSortId builds on it.
    cargoSortCDS.addAggregate(L("id_count"), AggregateKind::Max, L("id"));
    cargoSortCDS.createDataSet();
    mainCargoSortCDS.setFieldDefs(defs);
    mainCargoSortCDS.setIndexFieldNames(L("id_firm;id_good"));
    mainCargoSortCDS.createDataSet();
    total_CDS.setFieldDefs({{L("id_good"), FieldType::Integer},
                            {L("sort"), FieldType::WideString, 20},
                            {L("sort_value"), FieldType::Float}});
    total_CDS.createDataSet();

    using C = CargoGridModel::Column;
    // Supplies the sort grid with the rows of the focused shipper within the lot of that shipper's
    // row. With no shipper focused the list is empty and so is the grid.
    auto sortRows = [this] {
        std::vector<Bookmark> out;
        const int firm = focusedFirm();
        if (!firm)
            return out;
        const int good = firmsCargoCDS.value(L("id_good")).toInt();
        for (int i = 0; i < cargoSortCDS.recordCount(); ++i)
            if (at(cargoSortCDS, i, "id_firm").toInt() == firm &&
                at(cargoSortCDS, i, "add_good").toInt() == good)
                out.push_back(cargoSortCDS.bookmarkAt(i));
        return out;
    };
    // The grid hands over a bookmark, which is turned into the row's own id because editSortValue
    // looks the row up by id. A bookmark no longer in view gives a negative index and the edit is
    // turned down.
    auto sortWriter = [this](Bookmark bm, const QString&, const QVariant& value) {
        const int vi = cargoSortCDS.viewIndexOf(bm);
        return vi >= 0 && editSortValue(at(cargoSortCDS, vi, "id").toInt(), value.toString());
    };
    sortsModel_ =
        new CargoGridModel(cargoSortCDS,
                           {{L("sort"), QStringLiteral("Сорт")},
                            {L("sort_value"), QStringLiteral("Объем поставки"), C::Volume, true},
                            {L("id"), L("id"), C::Text, false, true},
                            {L("id_firm"), L("id_firm"), C::Text, false, true},
                            {L("id_good"), L("id_good"), C::Text, false, true},
                            {L("add_good"), L("add_good"), C::Text, false, true},
                            {L("my_bid_type"), L("my_bid_type"), C::Text, false, true}},
                           sortRows, sortWriter, this);
    totalsModel_ = new CargoGridModel(
        total_CDS,
        {{L("sort"), QStringLiteral("Сорт")},
         {L("sort_value"), QStringLiteral("Объем"), C::Volume}},
        [this] {
            std::vector<Bookmark> out;
            for (int i = 0; i < total_CDS.recordCount(); ++i)
                out.push_back(total_CDS.bookmarkAt(i));
            return out;
        },
        nullptr, this);
    sortsView_ = new QTableView(this);
    sortsView_->setObjectName(L("cxGrid1DBTableView2"));
    sortsView_->setModel(sortsModel_);
    totalsView_ = new QTableView(this);
    totalsView_->setObjectName(L("cxGrid2"));
    totalsView_->setModel(totalsModel_);
    for (QTableView* v : {sortsView_, totalsView_}) {
        v->verticalHeader()->hide();
        v->horizontalHeader()->setStretchLastSection(true);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
    totalsFooter_ = new QLabel(this);
    totalsFooter_->setAlignment(Qt::AlignRight);
    sumBtn_ = new QPushButton(QStringLiteral("Суммировать"), this);
    changeSortsVal_ = new QPushButton(QStringLiteral("Изменить объемы сортов лота"), this);
    changeSortsVal_->hide();
    // Without this a QPushButton in a dialog is an auto-default button, so pressing Enter, for
    // example after typing a volume, could trigger it.
    for (QPushButton* b : {sumBtn_, changeSortsVal_})
        b->setAutoDefault(false);
    connect(sumBtn_, &QPushButton::clicked, this,
            [this] { ui::runGuarded([this] { sumBtnClick(); }); });
    connect(changeSortsVal_, &QPushButton::clicked, this,
            [this] { ui::runGuarded([this] { changeSortsValClick(); }); });

    // Relies on the base constructor having installed a QVBoxLayout; the positions 2 used below
    // for the grids and for the sum button count from what the base put there.
    auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
    auto* lower = new QHBoxLayout;
    auto* sortsBox = new QVBoxLayout;
    sortsBox->addWidget(sortsView_);
    auto* totalsBox = new QVBoxLayout;
    totalsBox->addWidget(new QLabel(QStringLiteral("Суммарные объемы "), this));
    totalsBox->addWidget(totalsView_);
    totalsBox->addWidget(totalsFooter_);
    lower->addLayout(sortsBox, 3);
    lower->addLayout(totalsBox, 2);
    layout->insertLayout(2, lower);
    if (auto* buttons = layout->findChild<QHBoxLayout*>(L("buttons")))
        buttons->insertWidget(2, sumBtn_);
    // Has to come after the models are created, because the override leaves the sort grid alone
    // while sortsModel_ is null.
    showServiceColumns(false);

    // Grid to table: view rows count from 0 and record numbers from 1, hence the + 1. The row is
    // checked against recordCount() because grid and table may briefly differ in length during a
    // reload.
    connect(firmsView()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                ui::runGuarded([&] {
                    if (current.isValid() && current.row() < firmsCargoCDS.recordCount())
                        firmsCargoCDS.setRecNo(current.row() + 1);
                });
                sortsModel_->reload();
            });
    // The per-sort grid follows the focused shipper.
    connect(&firmsCargoCDS, &Table::currentChanged, this, [this](int viewIndex) {
        // Table to grid, the opposite direction of the connection above. The two do not chase each
        // other endlessly, since the selection model emits currentRowChanged only when the current
        // row really changes.
        sortsModel_->reload();
        if (viewIndex >= 0 && viewIndex < firmsView()->model()->rowCount())
            firmsView()->selectionModel()->setCurrentIndex(
                firmsView()->model()->index(viewIndex, 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    });
    // These signals cover rows coming, going or being reset. A changed value in an existing row is
    // not among them, so methods such as editSortValue and setSort call refreshSortViews
    // themselves.
    for (Table* t : {&cargoSortCDS, &total_CDS}) {
        connect(t, &Table::modelReset, this, [this] { refreshSortViews(); });
        connect(t, &Table::rowsInserted, this, [this] { refreshSortViews(); });
        connect(t, &Table::rowsRemoved, this, [this] { refreshSortViews(); });
    }
}

TfirmsCargoNew::~TfirmsCargoNew() {
    // The slots use the models deleted below, so the tables must be silenced first. Views and
    // models are deleted here, views before the models they show, because Qt would otherwise
    // destroy these children after the members of this class, including the tables the models
    // read, are gone.
    for (Table* t : {&cargoSortCDS, &total_CDS, &firmsCargoCDS})
        disconnect(t, nullptr, this, nullptr);
    delete sortsView_;
    delete totalsView_;
    delete sortsModel_;
    delete totalsModel_;
}

// Zero stands for "no shipper": it is returned for an empty list and also for a row whose id_firm
// is null.
int TfirmsCargoNew::focusedFirm() const {
    if (firmsCargoCDS.isEmpty())
        return 0;
    return firmsCargoCDS.value(L("id_firm")).toInt();
}

// One above the largest id, so ids 1, 2 and 7 give 8, and an empty table starts at 1. The value is
// not reserved: a row has to be stored with it before the next call, or the same id comes back.
int TfirmsCargoNew::nextSortId() {
    const QVariant m = cargoSortCDS.aggregate(L("id_count")).value();
    return m.isNull() ? 1 : m.toInt() + 1;
}

void TfirmsCargoNew::refreshSortViews() {
    if (!sortsModel_)
        return;
    sortsModel_->reload();
    totalsModel_->reload();
    // Starts out null rather than 0 so that the footer stays blank when no position has a volume,
    // while real volumes adding up to 0 still show a number.
    QVariant total;
    for (int i = 0; i < total_CDS.recordCount(); ++i) {
        const QVariant v = at(total_CDS, i, "sort_value");
        if (!v.isNull())
            total = total.toDouble() + v.toDouble();
    }
    totalsFooter_->setText(total.isNull() ? QString()
                                          : sumAndRound::trimZerosText(text::variantToText(total)));
}

void TfirmsCargoNew::showServiceColumns(bool visible) {
    TfirmsCargo::showServiceColumns(visible);
    if (!sortsModel_)
        return;
    // Key columns are the service ones. The column number in the model equals the one in the view,
    // so the loop index can be used directly.
    const auto& cols = sortsModel_->columns();
    for (size_t c = 0; c < cols.size(); ++c)
        if (cols[c].key)
            sortsView_->setColumnHidden(int(c), !visible);
}

// ---------------------------------------------------------------- rows of the lot

void TfirmsCargoNew::addRow(int iIdGood, int iAddGood) {
    // Adds one sort row per shipper of lot iAddGood for the new position iIdGood. The sort text
    // comes from the goods row, so that row must exist beforehand or the sort stays null. A lot
    // without shippers gets no rows here; loadFirmsCargoBTNClick builds them once there are
    // shippers.
    QVariant sort;
    const Table& g = goods();
    for (const auto& r : g.allRows())
        if (r[size_t(g.fieldIndex(L("id_good")))].toInt() == iIdGood)
            sort = r[size_t(g.fieldIndex(L("sort")))];
    // Every shipper of the lot, whatever rows are in view.
    const Table& f = firmsCargoCDS;
    std::vector<std::pair<int, QVariant>> firms;
    for (const auto& r : f.allRows())
        if (r[size_t(f.fieldIndex(L("id_good")))].toInt() == iAddGood)
            firms.emplace_back(r[size_t(f.fieldIndex(L("id_firm")))].toInt(),
                               r[size_t(f.fieldIndex(L("my_bid_type")))]);
    for (const auto& [firm, bidType] : firms) {
        // Taken once per shipper and used for both tables, so a row and its saved copy carry the
        // same id. It must be asked for again on each pass, after the previous row has raised the
        // maximum.
        const int id = nextSortId();
        // The saved copy gets the row too: it is structure, not an edit.
        for (Table* t : {&cargoSortCDS, &mainCargoSortCDS})
            t->appendRecord({{L("id"), id},
                             {L("sort"), sort},
                             {L("id_good"), iIdGood},
                             {L("id_firm"), firm},
                             {L("add_good"), iAddGood},
                             {L("my_bid_type"), bidType}});
    }
    refreshSortViews();
}

void TfirmsCargoNew::setSort(const QString& sort, int iIdGood, int) {
    // The saved copy is renamed as well, so declining to save later does not bring the former sort
    // text back. An empty text is stored as null.
    for (Table* t : {&cargoSortCDS, &mainCargoSortCDS}) {
        t->disableControls();
        for (Bookmark bm : rowsOf(*t, [&](const Table&s, int i) {
                 return at(s, i, "id_good").toInt() == iIdGood;
             })) {
            t->gotoBookmark(bm);
            t->edit();
            t->setValue(L("sort"), sort.isEmpty() ? QVariant() : QVariant(sort));
            t->post();
        }
        t->enableControls();
    }
    refreshSortViews();
}

void TfirmsCargoNew::delRow(int iIdGood) {
    // Removes a single position by its own key; delLot below matches add_good instead and takes
    // all positions of the lot.
    auto ofGood = [&](const Table& s, int i) { return at(s, i, "id_good").toInt() == iIdGood; };
    deleteWhere(cargoSortCDS, ofGood);
    deleteWhere(mainCargoSortCDS, ofGood);
    // With the position's volumes gone the shipper totals no longer add up, so they are rebuilt.
    // The set drops repeated shipper and lot pairs, and allRows() brings in lots that are not in
    // view.
    std::set<std::pair<int, int>> firms;
    for (const auto& r : firmsCargoCDS.allRows())
        firms.emplace(r[size_t(firmsCargoCDS.fieldIndex(L("id_firm")))].toInt(),
                      r[size_t(firmsCargoCDS.fieldIndex(L("id_good")))].toInt());
    for (const auto& [firm, good] : firms)
        recomputeFirmValue(firm, good);
    refreshViews();
    refreshSortViews();
}

void TfirmsCargoNew::delLot(int iIdGood) {
    // The same number is compared with add_good in the sort tables but with id_good in the shipper
    // tables, because each kind of table keeps the lot under a different field.
    auto ofLot = [&](const Table& s, int i) { return at(s, i, "add_good").toInt() == iIdGood; };
    deleteWhere(cargoSortCDS, ofLot);
    deleteWhere(mainCargoSortCDS, ofLot);
    // The lot's shippers by its key, whatever rows are in view.
    auto firmsOfLot = [&](const Table& s, int i) { return at(s, i, "id_good").toInt() == iIdGood; };
    deleteWhere(firmsCargoCDS, firmsOfLot);
    deleteWhere(mainFirmsCargoCDS, firmsOfLot);
    refreshViews();
    refreshSortViews();
}

// Counts sort rows of the position over all its shippers, so a position offered by three shippers
// gives 3.
void TfirmsCargoNew::getSortNo(int iIdGood, int& count) {
    count = int(rowsOf(cargoSortCDS, [&](const Table& s, int i) {
                    return at(s, i, "id_good").toInt() == iIdGood;
                }).size());
}

// Working to saved: this makes the present volumes of the lot the state that restoreSortRows goes
// back to.
void TfirmsCargoNew::copySortRows(int lot) {
    copyLotRows(cargoSortCDS, mainCargoSortCDS, "add_good", lot);
}

void TfirmsCargoNew::restoreSortRows(int lot) {
    copyLotRows(mainCargoSortCDS, cargoSortCDS, "add_good", lot);
}

void TfirmsCargoNew::writeToMainCargoSortCDS(bool append) {
    // The lot loaded by fillGridsFromDB wins over the one focused in the goods table; zero means
    // none was loaded.
    const int lot = viewLot_ ? viewLot_ : currentLot();
    if (!append) {
        copySortRows(lot);
        return;
    }
    // The append branch adds the lot's working rows and leaves rows already in the saved copy
    // where they are.
    Table& s = cargoSortCDS;
    for (Bookmark bm :
         rowsOf(s, [&](const Table&t, int i) { return at(t, i, "add_good").toInt() == lot; })) {
        s.gotoBookmark(bm);
        mainCargoSortCDS.append();
        mainCargoSortCDS.copyRowFrom(s);
        mainCargoSortCDS.post();
    }
}

void TfirmsCargoNew::clearAll() {
    cargoSortCDS.emptyDataSet();
    mainCargoSortCDS.emptyDataSet();
    total_CDS.emptyDataSet();
    TfirmsCargo::clearAll();
}

// ---------------------------------------------------------------- the firm list

void TfirmsCargoNew::loadFirmsCargoBTNClick() {
    Table& g = goods();
    if (g.isEmpty() || g.value(L("id_good")).isNull())
        return;
    // The sort rows depend on the shipper list, so those of this lot are dropped before the base
    // reloads it. The sums go as well, since they were worked out from the old list.
    const int lot = currentLot();
    auto ofLot = [&](const Table& s, int i) { return at(s, i, "add_good").toInt() == lot; };
    deleteWhere(cargoSortCDS, ofLot);
    deleteWhere(mainCargoSortCDS, ofLot);
    total_CDS.emptyDataSet();
    // Remembered before the reload and the filter change below, either of which may move the goods
    // cursor.
    const Bookmark goodsRow = g.bookmark();
    TfirmsCargo::loadFirmsCargoBTNClick();
    // The positions of the lot: the lot itself and, for a composite lot, its positions.
    std::vector<std::pair<int, QVariant>> positions;
    {
        g.disableControls();
        const bool was = g.filtered();
        // With the filter on, positions of the lot hidden from view would be missed and would get
        // no sort rows.
        g.setFiltered(false);
        for (int i = 0; i < g.recordCount(); ++i)
            if (at(g, i, "id_good").toInt() == lot || at(g, i, "add_good").toInt() == lot)
                positions.emplace_back(at(g, i, "id_good").toInt(), at(g, i, "sort"));
        g.setFiltered(was);
        if (g.bookmarkValid(goodsRow) && g.viewIndexOf(goodsRow) >= 0)
            g.gotoBookmark(goodsRow);
        g.enableControls();
    }
    Table& f = firmsCargoCDS;
    std::vector<std::pair<int, QVariant>> firms;
    for (const auto& r : f.allRows())
        if (r[size_t(f.fieldIndex(L("id_good")))].toInt() == lot)
            firms.emplace_back(r[size_t(f.fieldIndex(L("id_firm")))].toInt(),
                               r[size_t(f.fieldIndex(L("my_bid_type")))]);
    cargoSortCDS.disableControls();
    // Every shipper gets a row for every position, with no volume yet: 2 shippers and 3 positions
    // make 6 rows. Controls are off meanwhile so the grid is not rebuilt for each one.
    for (const auto& [firm, bidType] : firms)
        for (const auto& [position, sort] : positions) {
            cargoSortCDS.append();
            cargoSortCDS.setValue(L("id"), nextSortId());
            cargoSortCDS.setValue(L("sort"), sort);
            cargoSortCDS.setValue(L("id_good"), position);
            cargoSortCDS.setValue(L("id_firm"), firm);
            cargoSortCDS.setValue(L("add_good"), lot);
            cargoSortCDS.setValue(L("my_bid_type"), bidType);
            cargoSortCDS.post();
        }
    cargoSortCDS.enableControls();
    // Saved and working rows now agree, so the freshly loaded list counts as unedited.
    copySortRows(lot);
    iIsEdited = 0;
    refreshSortViews();
}

bool TfirmsCargoNew::editSortValue(int sortRowId, const QString& text) {
    const QString t = text.trimmed();
    // A lone comma passes the mask without holding a digit, so it is refused separately. Refused
    // input changes nothing and returns false.
    if (!kVolumeMask.match(t).hasMatch() || t == L(",")) {
        ui::prompter().inform(QStringLiteral("Неправильный ввод данных! Значение \"%1\" не "
                                             "является объемом поставки: объем задается "
                                             "неотрицательным числом, не более четырех знаков "
                                             "после запятой.")
                                  .arg(text));
        return false;
    }
    // An empty cell clears the volume to null, which is kept apart from an entered 0. A leading
    // comma gets a zero in front, so ",5" is converted as "0,5".
    QVariant value;
    if (!t.isEmpty())
        value = text::textToFloat(t.startsWith(u',') ? L("0") + t : t);
    Table& s = cargoSortCDS;
    if (!s.locate(L("id"), sortRowId))
        return false;
    const int firm = s.value(L("id_firm")).toInt();
    const int lot = s.value(L("add_good")).toInt();
    s.edit();
    s.setValue(L("sort_value"), value);
    s.setValue(L("isEdited"), 1);
    s.post();
    iPostSumValue = 1;
    // Must be set before recomputeFirmValue, which marks the shipper's row as edited only while
    // this flag is 1.
    iIsEdited = 1;
    recomputeFirmValue(firm, lot);
    iPostSumValue = 0;
    refreshSortViews();
    return true;
}

void TfirmsCargoNew::recomputeFirmValue(int idFirm, int idGood) {
    // Rebuilds the shipper's volume from all its sort rows in the lot instead of adding a
    // difference, so it can be repeated without drift. Null volumes count as 0: 12.5, null and 7.5
    // give 20.
    double total = 0;
    for (const auto& r : cargoSortCDS.allRows())
        if (r[size_t(cargoSortCDS.fieldIndex(L("id_firm")))].toInt() == idFirm &&
            r[size_t(cargoSortCDS.fieldIndex(L("add_good")))].toInt() == idGood)
            total += r[size_t(cargoSortCDS.fieldIndex(L("sort_value")))].toDouble();
    Table& f = firmsCargoCDS;
    for (Bookmark bm : rowsOf(f, [&](const Table&t, int i) {
             return at(t, i, "id_firm").toInt() == idFirm && at(t, i, "id_good").toInt() == idGood;
         })) {
        f.disableControls();
        const bool was = f.filtered();
        const Bookmark current = f.isEmpty() ? 0 : f.bookmark();
        // The shipper's row may be hidden by the filter, and gotoBookmark needs it in view. Filter
        // and cursor are put back afterwards, the cursor only if its row is still visible.
        f.setFiltered(false);
        f.gotoBookmark(bm);
        f.edit();
        // A total of 0 is stored as null, and createWStrArray leaves out shippers whose value is
        // null. A shipper with nothing but empty or zero volumes is therefore not packed.
        f.setValue(L("value"), total == 0 ? QVariant() : QVariant(total));
        if (iIsEdited == 1)
            f.setValue(L("isEdited"), L("1"));
        f.post();
        f.setFiltered(was);
        if (current && f.bookmarkValid(current) && f.viewIndexOf(current) >= 0)
            f.gotoBookmark(current);
        f.enableControls();
    }
    refreshViews();
}

void TfirmsCargoNew::sumBtnClick() {
    total_CDS.emptyDataSet();
    // A tick still being edited is not in the stored rows yet; posting it first lets it count
    // below.
    if (firmsCargoCDS.state() == TableState::Edit)
        firmsCargoCDS.post();
    // The focused shipper's row decides the lot. With an empty list it falls back to the loaded
    // lot and then to the one focused in the goods table.
    const int lot = !firmsCargoCDS.isEmpty() ? firmsCargoCDS.value(L("id_good")).toInt()
                                             : (viewLot_ ? viewLot_ : currentLot());
    std::set<int> checked;
    for (const auto& r : firmsCargoCDS.allRows())
        if (r[size_t(firmsCargoCDS.fieldIndex(L("id_good")))].toInt() == lot &&
            r[size_t(firmsCargoCDS.fieldIndex(L("isChecked")))].toInt() == 1)
            checked.insert(r[size_t(firmsCargoCDS.fieldIndex(L("id_firm")))].toInt());
    Table& g = goods();
    std::vector<std::pair<int, QVariant>> positions;
    {
        g.disableControls();
        const bool was = g.filtered();
        const Bookmark current = g.isEmpty() ? 0 : g.bookmark();
        g.setFiltered(false);
        for (int i = 0; i < g.recordCount(); ++i)
            if (at(g, i, "id_good").toInt() == lot || at(g, i, "add_good").toInt() == lot)
                positions.emplace_back(at(g, i, "id_good").toInt(), at(g, i, "sort"));
        g.setFiltered(was);
        if (current && g.bookmarkValid(current) && g.viewIndexOf(current) >= 0)
            g.gotoBookmark(current);
        g.enableControls();
    }
    const Table& s = cargoSortCDS;
    total_CDS.disableControls();
    for (const auto& [position, sort] : positions) {
        // Stays null when no checked shipper has a volume for the position, which
        // writeTotalsIntoLot takes as "leave the lot alone". With checked shippers at 10 and null
        // and an unchecked one at 5, the sum is 10; a single entered 0 gives 0, which is written.
        QVariant sum;
        for (const auto& r : s.allRows()) {
            if (r[size_t(s.fieldIndex(L("id_good")))].toInt() != position ||
                r[size_t(s.fieldIndex(L("add_good")))].toInt() != lot ||
                !checked.count(r[size_t(s.fieldIndex(L("id_firm")))].toInt()))
                continue;
            const QVariant v = r[size_t(s.fieldIndex(L("sort_value")))];
            if (!v.isNull())
                sum = sum.toDouble() + v.toDouble();
        }
        total_CDS.appendRecord(
            {{L("id_good"), position}, {L("sort"), sort}, {L("sort_value"), sum}});
    }
    total_CDS.enableControls();
    refreshSortViews();
}

bool TfirmsCargoNew::writeTotalsIntoLot() {
    // Works from whatever total_CDS holds, so sumBtnClick must have run for the same lot.
    Table& g = goods();
    IMainForm* mf = mainFormAccess();
    TMain_Parent_Form* form = mf ? mf->getCurrentForm() : nullptr;
    if (form && !form->isFocusedExpanded())
        form->setFocusedExpanded(true);
    // The cast gives null when the open delivery form is of another kind; the goods table is then
    // still updated, and just the delivery grid is passed over.
    auto* bases = form ? qobject_cast<TdelivForm*>(form->delivFormMain) : nullptr;
    for (total_CDS.first(); !total_CDS.eof(); total_CDS.next()) {
        const QVariant value = total_CDS.value(L("sort_value"));
        if (value.isNull())
            continue; // no checked shipper ships this sort: the next one still counts
        if (total_CDS.value(L("sort")).isNull()) {
            ui::prompter().inform(
                QStringLiteral("Не заполнено поле Сорт! Операция не может быть выполнена."));
            return false;
        }
        const int id = total_CDS.value(L("id_good")).toInt();
        {
            g.disableControls();
            const bool was = g.filtered();
            // Lets locate find positions the current filter hides. The lot sums are recalculated
            // after each stored volume, while the filter is still off.
            g.setFiltered(false);
            const bool found = g.locate(L("id_good"), id);
            if (found) {
                g.edit();
                g.setValue(L("lot_value"), value);
                g.post();
                sumAndRound::setLotSums(g);
                sumAndRound::setMinPriceSums(g);
            }
            g.setFiltered(was);
            g.enableControls();
            // A position no longer in the goods table is passed over, and the delivery form is not
            // told about it either.
            if (!found)
                continue;
        }
        if (bases)
            bases->setLotValueFromMainGrid(id, value);
    }
    return true;
}

void TfirmsCargoNew::changeSortsValClick() {
    writeTotalsIntoLot();
}

void TfirmsCargoNew::saveCargoListBTNClick() {
    if (firmsCargoCDS.state() == TableState::Edit)
        firmsCargoCDS.post();
    // Fills total_CDS from the current ticks and volumes, which writeTotalsIntoLot reads further
    // down.
    sumBtnClick();
    const int lot = !firmsCargoCDS.isEmpty() ? firmsCargoCDS.value(L("id_good")).toInt()
                                             : (viewLot_ ? viewLot_ : currentLot());
    saveShipperCopy(lot);
    copySortRows(lot);
    writeTotalsIntoLot();
    // Cleared before accept(), so a close event that follows finds nothing left to save.
    iIsEdited = 0;
    refreshViews();
    if (isVisible())
        accept();
}

void TfirmsCargoNew::checkUnsavedEdits() {
    // A row still being typed or inserted is stored first and counted as an edit; otherwise it
    // would escape the question below.
    if (firmsCargoCDS.state() == TableState::Edit || firmsCargoCDS.state() == TableState::Insert) {
        firmsCargoCDS.post();
        iIsEdited = 1;
    }
    if (iIsEdited == 1) {
        const int lot = viewLot_ ? viewLot_ : currentLot();
        if (ui::prompter().ask(QStringLiteral("Не сохранен список грузоотправителей для текущей "
                                              "заявки! Сохранить список?"),
                               QString(), ui::Yes | ui::No, ui::MessageKind::Warning) == ui::Yes) {
            // Yes updates just the saved copies. Unlike saveCargoListBTNClick, this path neither
            // sums the positions nor writes volumes into the lot.
            saveShipperCopy(lot);
            copySortRows(lot);
        } else {
            // Back to the saved list: the shippers and their volumes per sort.
            restoreShipperCopy(lot);
            restoreSortRows(lot);
        }
    }
    iIsEdited = 0;
    refreshViews();
    refreshSortViews();
}

void TfirmsCargoNew::closeEvent(QCloseEvent* event) {
    // Closing with unsaved edits saves them without asking, whereas checkUnsavedEdits puts the
    // question to the user.
    if (iIsEdited == 1)
        ui::runGuarded([this] { saveCargoListBTNClick(); });
    QDialog::closeEvent(event);
}

// ---------------------------------------------------------------- a submitted lot

void TfirmsCargoNew::fillGridsFromDB(const QString& sFromOff, int iIdGood, int iIdGoodLocal,
                                     int iBidType) {
    (void)sFromOff;
    // Other bid types leave before the server is queried, so the lists already loaded stay as they
    // are.
    if (iBidType != 1 && iBidType != 2 && iBidType != 4 && iBidType != 24 && iBidType != 25 &&
        iBidType != 26)
        return;
    core::Tdata_Mod* dm = dataModule();
    dm->getFirmsCargoData(QString(), iIdGood);
    Table& r = *dm->getFirmsCargoData_CDS;

    // The lot's positions by their server id.
    Table& g = goods();
    // Translates server position ids into local ones. Positions without a num_good are unknown to
    // the server and are left out, so they do not count towards the number of rows expected from
    // each shipper.
    std::map<int, std::pair<int, QVariant>> positions; // num_good -> local id, sort
    for (const auto& row : g.allRows()) {
        const int id = row[size_t(g.fieldIndex(L("id_good")))].toInt();
        const int add = row[size_t(g.fieldIndex(L("add_good")))].toInt();
        const QVariant num = row[size_t(g.fieldIndex(L("num_good")))];
        if ((id == iIdGoodLocal || add == iIdGoodLocal) && !num.isNull())
            positions[num.toInt()] = {id, row[size_t(g.fieldIndex(L("sort")))]};
    }
    struct Group {
        std::vector<int> rows; // record numbers of the answer
    };
    std::vector<Group> groups;
    QVariant lastFirm;
    QString refusal;
    // A new group starts whenever id_firm changes from one row to the next, so the rows of one
    // shipper have to arrive together. Record numbers are kept so the rows can be read again after
    // checking.
    for (r.first(); !r.eof(); r.next()) {
        if (groups.empty() || r.value(L("id_firm")) != lastFirm) {
            groups.push_back({});
            lastFirm = r.value(L("id_firm"));
        }
        groups.back().rows.push_back(r.recNo());
    }
    // The whole answer is checked before anything is deleted. Known positions, no repeats and an
    // equal count together mean a shipper covers exactly the lot's positions: for a lot of 3, a
    // shipper with 2 rows is refused, and so is one naming the same position twice.
    for (const Group& grp : groups) {
        std::set<int> seen;
        for (int rec : grp.rows) {
            r.setRecNo(rec);
            const int server = r.value(L("id_good")).toInt();
            if (!positions.count(server))
                refusal = QStringLiteral("позиции %1 нет в лоте").arg(server);
            else if (!seen.insert(server).second)
                refusal = QStringLiteral("позиция %1 указана дважды").arg(server);
        }
        if (refusal.isEmpty() && grp.rows.size() != positions.size())
            refusal = QStringLiteral("у грузоотправителя %1 строк, у лота %2 позиций")
                          .arg(grp.rows.size())
                          .arg(positions.size());
        if (!refusal.isEmpty())
            break;
    }
    if (!refusal.isEmpty()) {
        ui::prompter().inform(QStringLiteral("Данные грузоотправителей лота не соответствуют его "
                                             "позициям (%1). Грузоотправители лота не загружены.")
                                  .arg(refusal));
        return;
    }
    auto firmsOfLot = [&](const Table& t, int i) {
        return at(t, i, "id_good").toInt() == iIdGoodLocal;
    };
    auto sortsOfLot = [&](const Table& t, int i) {
        return at(t, i, "add_good").toInt() == iIdGoodLocal;
    };
    // Reached only once the answer has passed, so a refusal keeps the previous lists. An empty
    // answer passes too and leaves the lot without shippers.
    deleteWhere(firmsCargoCDS, firmsOfLot);
    deleteWhere(mainFirmsCargoCDS, firmsOfLot);
    deleteWhere(cargoSortCDS, sortsOfLot);
    deleteWhere(mainCargoSortCDS, sortsOfLot);
    Table& f = firmsCargoCDS;
    for (const Group& grp : groups) {
        // The shipper's own fields are read from the first row of its group; the rows after it
        // serve just for their position and volume.
        r.setRecNo(grp.rows.front());
        f.append();
        f.setValue(L("id"), nextShipperId());
        f.setValue(L("id_good"), iIdGoodLocal);
        f.setValue(L("id_firm"), r.value(L("id_firm")));
        f.setValue(L("my_bid_type"), iBidType);
        f.setValue(L("firmName"), r.value(L("name_sh")));
        f.setValue(L("value"), r.value(L("cargo_value")));
        f.setValue(L("ed_izm"), r.value(L("name_ed_izm")));
        f.setValue(L("isChecked"), r.value(L("isChecked")));
        f.setValue(L("location"), r.value(L("location")));
        f.setValue(L("isEdited"), L("0"));
        f.post();
        for (int rec : grp.rows) {
            r.setRecNo(rec);
            // The check above proved that this key exists, so operator[] does not insert an empty
            // entry here.
            const auto& pos = positions[r.value(L("id_good")).toInt()];
            cargoSortCDS.append();
            cargoSortCDS.setValue(L("id"), nextSortId());
            cargoSortCDS.setValue(L("sort_value"), r.value(L("sort_value")));
            cargoSortCDS.setValue(L("id_good"), pos.first);
            cargoSortCDS.setValue(L("sort"), pos.second);
            cargoSortCDS.setValue(L("id_firm"), r.value(L("id_firm")));
            cargoSortCDS.setValue(L("add_good"), iIdGoodLocal);
            cargoSortCDS.setValue(L("my_bid_type"), iBidType);
            cargoSortCDS.post();
        }
    }
    // The loaded data becomes the saved state at once, so declining a later save returns to what
    // the server sent.
    saveShipperCopy(iIdGoodLocal);
    copySortRows(iIdGoodLocal);
    if (IMainForm* mf = mainFormAccess())
        mf->iIdBidType = iBidType;
    // From here on, saving and restoring work on this lot rather than on the one focused in the
    // goods table.
    viewLot_ = iIdGoodLocal;
    // Narrows the list to this lot and bid type; type 2 and local lot 15 give "my_bid_type = 2 and
    // id_good = 15".
    firmsCargoCDS.setFilter(
        QStringLiteral("my_bid_type = %1 and id_good = %2").arg(iBidType).arg(iIdGoodLocal));
    firmsCargoCDS.setFiltered(true);
    refreshViews();
    refreshSortViews();
}

// ---------------------------------------------------------------- cargo_arr

int TfirmsCargoNew::createWStrArray(core::TWideStringArray& wStrArray, int& iBasisCnt,
                                    int& iWStrSize, int iGoodNumber) {
    (void)iGoodNumber;
    // The outputs are reset first, so the early exits return an empty array and zero counts. The
    // result is 0 when there is nothing to pack or packing succeeded, and -1 when no shipper
    // qualifies or a qualifying one has no location.
    wStrArray.clear();
    iBasisCnt = 0;
    iWStrSize = 0;
    Table& g = goods();
    IMainForm* mf = mainFormAccess();
    if (g.isEmpty() || g.value(L("id_naprav")).toInt() == 1)
        return 0;
    if (!mf || mf->iIsVirtualClient == 0)
        return 0;
    // Comes before any row is read, because the user's answer may put the saved shippers and
    // volumes back in place of the edited ones.
    checkUnsavedEdits();
    if (!mf->toolVisible(MainTool::firmsCargoTB) || !mf->toolDown(MainTool::client_show_TB))
        return 0;
    TMain_Parent_Form* form = mf->getCurrentForm();
    if (!form || !isShipperForm(form) || !form->isVisible())
        return 0;

    // Filters, bookmark and controls come back however the packing ends.
    Table& f = firmsCargoCDS;
    struct Restore {
        Table& t;
        bool filtered;
        Bookmark bm;
        // Runs on each return below and on an exception. Errors are swallowed because one leaving
        // a destructor during unwinding would end the program, and enableControls sits outside the
        // try so that it still pairs with disableControls.
        ~Restore() {
            try {
                t.setFiltered(filtered);
                if (bm && t.bookmarkValid(bm) && t.viewIndexOf(bm) >= 0)
                    t.gotoBookmark(bm);
            } catch (...) {
            }
            t.enableControls();
        }
    } restore{f, f.filtered(), f.isEmpty() ? 0 : f.bookmark()};
    f.disableControls();

    const int lot = currentLot();
    // A shipper qualifies if it belongs to the lot, is ticked and has a volume. The current view
    // is tried first, and the filter comes off only when that finds none.
    std::vector<Bookmark> shippers;
    for (int i = 0; i < f.recordCount(); ++i)
        if (at(f, i, "id_good").toInt() == lot && at(f, i, "isChecked").toInt() == 1 &&
            !at(f, i, "value").isNull())
            shippers.push_back(f.bookmarkAt(i));
    if (shippers.empty()) {
        // The view may not be on the lot: look over every row.
        f.setFiltered(false);
        for (int i = 0; i < f.recordCount(); ++i)
            if (at(f, i, "id_good").toInt() == lot && at(f, i, "isChecked").toInt() == 1 &&
                !at(f, i, "value").isNull())
                shippers.push_back(f.bookmarkAt(i));
    }
    // Counts shippers, not strings, and is set before the checks that return -1, so it may be
    // nonzero although the array stayed empty.
    iBasisCnt = int(shippers.size());
    if (shippers.empty())
        return -1;
    QStringList out;
    for (Bookmark bm : shippers) {
        f.gotoBookmark(bm);
        const QString location = f.value(L("location")).toString();
        if (location.isEmpty())
            return -1;
        const int firm = f.value(L("id_firm")).toInt();
        const QString total = f.fieldByName(L("value")).asString();
        const Table& s = cargoSortCDS;
        for (int i = 0; i < s.recordCount(); ++i) {
            if (at(s, i, "id_firm").toInt() != firm || at(s, i, "add_good").toInt() != lot)
                continue;
            const QVariant v = at(s, i, "sort_value");
            // Five strings per sort row, with shipper, total and location repeated in each. Two
            // shippers with 3 sorts apiece give 30 strings and an iBasisCnt of 2. A missing volume
            // becomes an empty string, which keeps the groups of five aligned.
            out << QString::number(firm) << total << location << at(s, i, "sort").toString()
                << (v.isNull() ? QString() : text::variantToText(v));
        }
    }
    // Handed over only after all shippers have been packed, so a missing location halfway leaves
    // no partial array behind.
    wStrArray = out;
    iWStrSize = int(out.size());
    return 0;
}

} // namespace arb::bidform
