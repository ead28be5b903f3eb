/*
 * Keeps the delivery bases of the lots in two linked tables: first_level_CDS has a row per basis,
 * and second_level_CDS has the sort rows under it, tied by id_first_level. Values from the main
 * grid come in through the setters, mostly by writeSortRows. Edits in the dialog travel back: they
 * leave field and value in sFieldNameMainGrid and vValue, raise iCorrectMainGridPermission, and
 * the after-post handlers write the goods row. The filter normally shows one lot, so work on other
 * rows collects bookmarks with rowsWhere and lifts the filter. createWStrArray checks the tables
 * and flattens them into strings.
 */
#include "bidform/deliv_form.h"

#include "bidform/deliv_form_models.h"
#include "bidform/form_texts.h"
#include "bidform/main_form_access.h"
#include "bidform/main_parent_form.h"
#include "bidform/process_context.h"
#include "bidform/sum_and_round.h"
#include "core/data/data_mod.h"
#include "platform/table/datapacket.h"
#include "platform/text/text.h"
#include "platform/ui/prompter.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>
#include <set>

namespace arb::bidform {

using table::AggregateKind;
using table::Bookmark;
using table::FieldDef;
using table::FieldType;
using table::KeyViolation;
using table::Table;
using table::TableState;

namespace {

QString L(const char* s) {
    return QString::fromLatin1(s);
}

const QString kDuplicateCond = QStringLiteral(
    "Неправильный ввод данных! В окне базисов поставки не должно быть одинаковых значений "
    "условий поставки.");
const QString kDuplicateBasis = QStringLiteral(
    "Неправильный ввод данных! В таблице базисов поставки не должно быть одинаковых значений "
    "условий поставки.");
const QString kNotFound = QStringLiteral(
    "Запись на найдена. Корректировка данных главной таблицы на основании данных таблицы "
    "базисов невозможна!");
const QString kAddRefused = QStringLiteral(
    "Перед добавлением нового базиса все значения поля Условия поставки уже существующих "
    "базисов должны быть заполнены.В противном случае операция по добавлению нового базиса "
    "невозможна.");
const QString kClearQuestion = QStringLiteral(
    "Вы действительно хотите удалить все базисы поставки (кроме основного) в заявке? ");
const QString kBuildError = QStringLiteral(" Ошибка формирования базисов поставки.");

void showPostError(const std::exception& e) {
    ui::prompter().inform(exceptionClassName(e) + QStringLiteral(" ошибка с сообщением : ") +
                          QString::fromUtf8(e.what()));
}

// Goods rows of these types, or without a type, get no bases in rebuildFromGoods, and
// createWStrArray accepts a basis of these types without a condition.
bool isSkippedBidType(const QVariant& bidType) {
    if (bidType.isNull())
        return true;
    const int t = bidType.toInt();
    return t == 5 || t == 9 || t == 11 || t == 12;
}

void refusePrice(const QString& text) {
    ui::prompter().inform(
        QStringLiteral("Неправильный ввод данных! Значение \"%1\" не является числом.").arg(text));
}

} // namespace

// Switches a table's filter off for a walk over all its rows and back on at
// the end; views stay frozen meanwhile. With restorePosition the row that
// was current becomes current again (when it is still there and shown).
class Unfiltered {
public:
    // Views are frozen before the filter changes, and the bookmark is taken while the old row is
    // still current. On an inactive table only the freezing takes place.
    explicit Unfiltered(Table& t, bool restorePosition = true) : t_(t), restore_(restorePosition) {
        t_.disableControls();
        was_ = t_.filtered();
        if (t_.active() && !t_.isEmpty())
            bm_ = t_.bookmark();
        if (t_.active())
            t_.setFiltered(false);
    }
    // An unfinished edit is dropped before the filter returns. Errors are swallowed because a
    // destructor must not throw, and enableControls stands outside the try block so that the
    // freeze ends in any case.
    ~Unfiltered() {
        try {
            if (t_.active()) {
                if (t_.state() == TableState::Edit || t_.state() == TableState::Insert)
                    t_.cancel();
                t_.setFiltered(was_);
                // The row may have been deleted, or the restored filter may hide it; the position
                // then stays where the filter change left it.
                if (restore_ && bm_ && t_.bookmarkValid(bm_) && t_.viewIndexOf(bm_) >= 0)
                    t_.gotoBookmark(bm_);
            }
        } catch (...) {
        }
        t_.enableControls();
    }
    // A copy would restore the filter and release the views a second time.
    Unfiltered(const Unfiltered&) = delete;
    Unfiltered& operator=(const Unfiltered&) = delete;

private:
    Table& t_;
    bool restore_;
    bool was_ = false;
    // Zero means there was no row to return to.
    Bookmark bm_ = 0;
};

// ---------------------------------------------------------------- creation

TdelivForm::TdelivForm(QWidget* parent) : TdelivForm(parent, false) {}

TdelivForm::TdelivForm(QWidget* parent, bool exportDialog)
    : QDialog(parent), exportDialog_(exportDialog) {
    setObjectName(exportDialog ? L("delivExportForm") : L("delivForm"));
    setWindowTitle(QStringLiteral("Базисы поставки"));
    // The tables come first, because the grids read them.
    setupTables();
    setupUi();
}

TdelivForm::~TdelivForm() {
    // The grids go first: they read the tables, which are members.
    for (Table* t : {&first_level_CDS, &second_level_CDS})
        disconnect(t, nullptr, this, nullptr);
    // Each view goes before the model it shows.
    delete basesView_;
    delete sortsView_;
    delete basesModel_;
    delete sortsModel_;
}

// Defines both tables and the handlers that link them. The VAT columns of a basis are text, unlike
// those of a sort row, because refreshBasisTotals may store a dash there.
void TdelivForm::setupTables() {
    const int placeSize = exportDialog_ ? 300 : 350;
    first_level_CDS.setFieldDefs({
        {L("id"), FieldType::Integer},
        {L("id_good"), FieldType::Integer},
        {L("my_bid_type"), FieldType::Integer},
        {L("name_good"), FieldType::WideString, 300},
        {L("delivery_cond"), FieldType::WideString, 200},
        {L("sum"), FieldType::Float},
        {L("main_base"), FieldType::Integer},
        {L("min_sum"), FieldType::Float},
        {L("sum_nds"), FieldType::WideString, 20},
        {L("price_with_nds"), FieldType::WideString, 20},
        {L("min_sum_with_nds"), FieldType::WideString, 20},
        {L("price_without_nds"), FieldType::WideString, 20},
        {L("start_price"), FieldType::Float},
        {L("delivery_spec"), FieldType::WideString, 300},
        {L("delivery_place"), FieldType::WideString, placeSize},
    });
    // The unique index is what makes a post fail with KeyViolation on a duplicate. In the export
    // dialog bases may share a condition if specification or place differs; in the plain one they
    // may not. The lot is part of both keys, so lots do not collide.
    if (exportDialog_)
        first_level_CDS.addUniqueIndex(L("delivSpecIdx"),
                                       L("delivery_cond;delivery_spec;delivery_place;id_good"));
    else
        first_level_CDS.addUniqueIndex(L("uslPosIdx"), L("delivery_cond;id_good"));
    // nextId takes new ids from this maximum.
    first_level_CDS.addAggregate(L("id_count"), AggregateKind::Max, L("id"));
    first_level_CDS.createDataSet();
    first_level_CDS.setFiltered(true);

    const std::vector<FieldDef> sortDefs = {
        {L("id"), FieldType::Integer},
        {L("sort"), FieldType::WideString, 100},
        {L("start_price"), FieldType::Float},
        {L("val_name_eng"), FieldType::WideString, 50},
        {L("CUR_USL_OPL"), FieldType::WideString, 500},
        {L("id_first_level"), FieldType::Integer},
        {L("id_good"), FieldType::Integer},
        {L("my_bid_type"), FieldType::Integer},
        {L("lot_value"), FieldType::Float},
        {L("min_price"), FieldType::Float},
        {L("sum_nds"), FieldType::Float},
        {L("price_without_nds"), FieldType::Float},
        {L("price_with_nds"), FieldType::Float},
        {L("min_price_with_nds"), FieldType::Float},
        {L("max_price"), FieldType::Float},
    };
    second_level_CDS.setFieldDefs(sortDefs);
    second_level_CDS.setIndexFieldNames(exportDialog_ ? L("id_first_level;id;id_good")
                                                      : L("id_first_level;id_good"));
    second_level_CDS.addAggregate(L("id_count"), AggregateKind::Max, L("id"));
    second_level_CDS.createDataSet();
    // Has the same fields in the same order as the sort rows, so basisTotals can load copies of
    // them unchanged.
    tempCDS.setFieldDefs(sortDefs);
    tempCDS.createDataSet();

    // A deleted basis takes its sort rows with it.
    first_level_CDS.beforeDelete = [this](Table& t) {
        // Both values are kept now, because the row is gone by the time the after-delete handler
        // runs.
        vIdFirstLevel = t.value(L("id"));
        vIdGood = t.value(L("id_good"));
    };
    first_level_CDS.afterDelete = [this](Table&) {
        // A basis id that is not positive becomes -100000, for which delSecondLevelRecords removes
        // nothing. Passed as it is, an id of 0 would remove the sort rows of the current goods row
        // instead.
        if (!vIdFirstLevel.isNull())
            delSecondLevelRecords(vIdFirstLevel.toInt() > 0 ? vIdFirstLevel.toInt() : -100000);
        vIdFirstLevel = -10;
        vIdGood = -10;
    };
    first_level_CDS.afterPost = [this](Table& t) {
        // Only a post that was announced by raising the permission is copied, and only from the
        // main basis. Other posts, such as those that clear a specification, stay inside this
        // table.
        if (iCorrectMainGridPermission == 1 && t.value(L("main_base")).toInt() == 1) {
            syncMainGrid();
            iCorrectMainGridPermission = 0;
        }
    };
    // The copy is queued instead of made at once, so the post has finished before other tables are
    // moved and edited. Field name, value and key must stay as they are until umMyMessage has run.
    second_level_CDS.afterPost = [this](Table&) {
        if (iCorrectMainGridPermission == 1)
            QMetaObject::invokeMethod(this, &TdelivForm::umMyMessage, Qt::QueuedConnection);
    };
}

core::Tdata_Mod* TdelivForm::dataModule() const {
    // A data module set on this dialog takes precedence over the process-wide one; mainFormAccess
    // follows the same rule.
    return dataMod_ ? dataMod_ : processForms().data_Mod;
}

IMainForm* TdelivForm::mainFormAccess() const {
    return mainForm_ ? mainForm_ : processForms().main_Form;
}

// Throws when there is no table, so callers can use the reference without a test. Callers that
// must not fail, such as moneyCell, catch the error.
Table& TdelivForm::goods() const {
    core::Tdata_Mod* dm = dataModule();
    if (!dm || !dm->goods_CDS)
        throw table::TableError("the delivery-bases dialog has no data module");
    return *dm->goods_CDS;
}

// ---------------------------------------------------------------- helpers

std::vector<Bookmark> TdelivForm::rowsWhere(Table& t,
                                            const std::function<bool(const RowAt&)>& pred) {
    // Returns bookmarks, not indexes, because indexes shift when the filter changes. Hidden rows
    // are searched too, and filter and position are restored before the return, so a caller may
    // need to lift the filter before going to a result.
    std::vector<Bookmark> out;
    if (!t.active())
        return out;
    Unfiltered all(t);
    for (int i = 0; i < t.recordCount(); ++i)
        if (pred(RowAt{t, i}))
            out.push_back(t.bookmarkAt(i));
    return out;
}

// A table whose highest id is 7 gives 8, and an empty one gives 1. Zero is thus never handed out
// and can mean "no basis".
int TdelivForm::nextId(Table& t) const {
    const QVariant m = t.aggregate(L("id_count")).value();
    return m.isNull() ? 1 : m.toInt() + 1;
}

bool TdelivForm::locateGoods(int iIdGood) {
    Table& g = goods();
    if (g.locate(L("id_good"), iIdGood))
        return true;
    return false;
}

bool TdelivForm::locateMainBasis(int iIdGood) {
    if (first_level_CDS.locate(L("id_good;main_base"), {iIdGood, 1}))
        return true;
    // The view may show another lot: look again over all rows.
    const auto rows = rowsWhere(first_level_CDS, [&](const RowAt& r) {
        return r.integer("id_good") == iIdGood && r.integer("main_base") == 1;
    });
    if (rows.empty())
        return false;
    // The filter stays off on this path. Switching it on again would hide the row that was just
    // found, and callers edit the current row next.
    first_level_CDS.setFiltered(false);
    first_level_CDS.gotoBookmark(rows.front());
    return true;
}

// With no basis in view the lot comes from the last setFilter call.
int TdelivForm::lotOfCurrentBasis() const {
    if (first_level_CDS.isEmpty())
        return viewLot_;
    return first_level_CDS.value(L("id_good")).toInt();
}

// Makes the row without sort, prices and sums; those are written later, by writeSortRows for
// example.
void TdelivForm::appendSortRow(int basisId, int iIdGood, int myBidType, const QVariant& currency) {
    Table& s = second_level_CDS;
    s.append();
    s.setValue(L("id"), nextId(s));
    s.setValue(L("id_good"), iIdGood);
    s.setValue(L("id_first_level"), basisId);
    s.setValue(L("my_bid_type"), myBidType);
    s.setValue(L("val_name_eng"), currency);
    s.post();
}

// Works on the sort row being edited and reads the goods row that is current, so callers position
// both first. With emptyPriceAsZero a missing start price is calculated as 0 instead of being
// passed on as null.
void TdelivForm::recomputeSortSums(bool emptyPriceAsZero) {
    Table& g = goods();
    Table& s = second_level_CDS;
    QVariant price = s.value(L("start_price"));
    if (price.isNull() && emptyPriceAsZero)
        price = 0.0;
    sumAndRound::setLotSumsOf(g, s, price);
    sumAndRound::setMinPriceSumsOf(g, s, s.value(L("min_price")));
}

// ---------------------------------------------------------------- algorithm 1

void TdelivForm::setFilter(int iIdGood) {
    // Stored before the early return below, so lotOfCurrentBasis knows the lot even when the
    // filter is not changed or shows no basis.
    viewLot_ = iIdGood;
    const QString goodsFilter = goods().filter();
    if (goodsFilter.isEmpty())
        return;
    // Extends the goods filter by the lot: for lot 12, " and id_good = 12" is added to it. The two
    // address-deal conditions are cut out because the bases table has no such field.
    QString f = goodsFilter + L(" ") + L("and id_good = ") + QString::number(iIdGood);
    f.remove(L("and is_address_deals = 1"));
    f.remove(L("and is_address_deals <> 1"));
    first_level_CDS.setFilter(f);
    first_level_CDS.setFiltered(true);
    if (!first_level_CDS.isEmpty())
        first_level_CDS.first();
    refreshViews();
}

// ---------------------------------------------------------------- algorithm 2

void TdelivForm::setBaseFromMainGrid(int iAddGood, int iIdGood) {
    // Zero in iAddGood means iIdGood is a lot of its own and gets a main basis. A positive value
    // means it is a position of that lot, which gets only sort rows under the lot's existing
    // bases.
    Table& g = goods();
    Unfiltered goodsAll(g);
    Unfiltered basesAll(first_level_CDS, false);
    second_level_CDS.disableControls();
    // Releases the sort table on the early return as well.
    struct Resume {
        Table& t;
        ~Resume() { t.enableControls(); }
    } resume{second_level_CDS};

    if (!g.locate(L("id_good"), iIdGood))
        return;
    if (iAddGood == 0) {
        Table& b = first_level_CDS;
        try {
            b.append();
            b.setValue(L("id"), nextId(b));
            b.setValue(L("name_good"), g.value(L("name_good")));
            b.setValue(L("my_bid_type"), g.value(L("my_bid_type")));
            b.setValue(L("id_good"), iIdGood);
            b.setValue(L("main_base"), 1);
            const QString cond = g.value(L("delivery_condition")).toString();
            // A blank condition is stored as null, as in the other places that write this field.
            b.setValue(L("delivery_cond"), cond.isEmpty() ? QVariant() : QVariant(cond));
            b.setValue(L("delivery_spec"), g.value(L("my_add_terms_delivery")));
            b.setValue(L("delivery_place"), g.value(L("delivery_place")));
            b.post();
        } catch (const std::exception& e) {
            // The failed row is dropped and the error shown. The sort rows below are still
            // completed for the bases the lot has.
            b.cancel();
            showPostError(e);
        }
    }
    // For position 15 of lot 12 the bases are those of lot 12, while the new sort rows carry
    // id_good 15.
    const int lot = iAddGood > 0 ? iAddGood : iIdGood;
    const QVariant currency = g.value(L("my_code_val_name_eng"));
    const auto bases =
        rowsWhere(first_level_CDS, [&](const RowAt& r) { return r.integer("id_good") == lot; });
    for (Bookmark bm : bases) {
        first_level_CDS.gotoBookmark(bm);
        const int basisId = first_level_CDS.value(L("id")).toInt();
        const auto have = rowsWhere(second_level_CDS, [&](const RowAt& r) {
            return r.integer("id_first_level") == basisId && r.integer("id_good") == iIdGood;
        });
        // A sort row that already exists is kept, so a repeated call for a position does not
        // double it.
        if (have.empty())
            appendSortRow(basisId, iIdGood, first_level_CDS.value(L("my_bid_type")).toInt(),
                          currency);
    }
}

// ---------------------------------------------------------------- algorithm 3

void TdelivForm::writeSortRows(SortRows mode, int iIdGood, int iAddGood, const QString& fieldName,
                               const QVariant& value) {
    // Common path of the main-grid setters: finds the lot and its main basis, picks sort rows by
    // mode, writes the field and recalculates the sums where they depend on it.
    Table& g = goods();
    Table& s = second_level_CDS;
    // The old goods row is not restored, because the row of iIdGood is made current at the end.
    Unfiltered goodsAll(g, false);
    int lot = iAddGood > 0 ? iAddGood : iIdGood;
    QVariant bidType;
    if (g.locate(L("id_good"), iIdGood)) {
        bidType = g.value(L("my_bid_type"));
        // A position given without its lot is traced to it: with add_good 12 on row 15, the rows
        // under the bases of lot 12 are meant.
        if (iAddGood <= 0 && g.value(L("add_good")).toInt() > 0 && mode == SortRows::AllOfLot)
            lot = g.value(L("add_good")).toInt();
    }
    // The sums are calculated from the current goods row, so in this mode that must be the lot's
    // row.
    if (mode == SortRows::AllOfLot && lot != iIdGood)
        g.locate(L("id_good"), lot);
    std::set<int> lotBases;
    int mainBasis = 0;
    {
        // The dialog may be showing another lot, so its filter is lifted while the bases are
        // collected.
        Unfiltered basesAll(first_level_CDS);
        for (int i = 0; i < first_level_CDS.recordCount(); ++i) {
            const RowAt r{first_level_CDS, i};
            if (r.integer("id_good") != lot)
                continue;
            lotBases.insert(r.integer("id"));
            if (r.integer("main_base") == 1)
                mainBasis = r.integer("id");
        }
    }
    const auto rows = rowsWhere(s, [&](const RowAt& r) {
        const int basis = r.integer("id_first_level");
        // The bid type must match too, unless the goods row was not found or has none.
        const bool samePosition = r.integer("id_good") == iIdGood &&
                                  (bidType.isNull() || r["my_bid_type"].toInt() == bidType.toInt());
        switch (mode) {
        case SortRows::PositionUnderMain:
            // Zero means the lot has no main basis; no row is picked then, not even one whose own
            // link is 0.
            return samePosition && mainBasis != 0 && basis == mainBasis;
        case SortRows::AllOfPosition:
            return samePosition;
        case SortRows::AllUnderMain:
            return mainBasis != 0 && basis == mainBasis;
        case SortRows::AllOfLot:
            return lotBases.count(basis) > 0;
        }
        return false;
    });
    // An empty field name asks for a recalculation alone. Fields such as sort or currency do not
    // start one.
    const bool sums = fieldName.isEmpty() || fieldName == L("lot_value") ||
                      fieldName == L("start_price") || fieldName == L("min_price");
    QStringList errors;
    s.disableControls();
    for (Bookmark bm : rows) {
        try {
            s.gotoBookmark(bm);
            s.edit();
            if (!fieldName.isEmpty())
                s.setValue(fieldName, value);
            // A stored CUR_USL_OPL does not outlive a change of sort.
            if (fieldName == L("sort"))
                s.setValue(L("CUR_USL_OPL"), QVariant());
            if (sums)
                recomputeSortSums();
            s.post();
        } catch (const std::exception& e) {
            // A failing row is restored and the loop goes on, so one bad row does not keep the
            // others from being written. The errors are gathered into one message.
            if (s.state() != TableState::Browse)
                s.cancel();
            errors << QString::fromUtf8(e.what());
        }
    }
    s.enableControls();
    g.locate(L("id_good"), iIdGood);
    // A failed write would leave an old value to be sent later: say so.
    if (!errors.isEmpty())
        ui::prompter().error(QStringLiteral("Не удалось изменить данные базисов поставки: %1")
                                 .arg(errors.join(L("; "))));
    refreshViews();
}

// Reaches the position's row under each basis, whereas the price setters below change only the row
// under the main basis.
void TdelivForm::setSortFromMainGrid(const QString& sort, int iIdGood) {
    writeSortRows(SortRows::AllOfPosition, iIdGood, 0, L("sort"),
                  sort.isEmpty() ? QVariant() : QVariant(sort));
}

void TdelivForm::setPriceFromMainGrid(const QString& text, int iIdGood, int iAddGood) {
    QVariant v;
    // Text that is no price is reported and nothing is written, so the old price stays.
    if (!priceOf(text, v))
        return refusePrice(text);
    writeSortRows(SortRows::PositionUnderMain, iIdGood, iAddGood, L("start_price"), v);
}

void TdelivForm::setMinPriceFromMainGrid(const QString& text, int iIdGood, int iAddGood) {
    QVariant v;
    if (!priceOf(text, v))
        return refusePrice(text);
    writeSortRows(SortRows::PositionUnderMain, iIdGood, iAddGood, L("min_price"), v);
}

void TdelivForm::setMaxPriceFromMainGrid(const QString& text, int iIdGood, int iAddGood) {
    QVariant v;
    if (!priceOf(text, v))
        return refusePrice(text);
    writeSortRows(SortRows::PositionUnderMain, iIdGood, iAddGood, L("max_price"), v);
}

void TdelivForm::setNameQuotaFromMainGrid(const QString& text, int iIdGood, int iAddGood) {
    writeSortRows(SortRows::PositionUnderMain, iIdGood, iAddGood, L("CUR_USL_OPL"),
                  text.isEmpty() ? QVariant() : QVariant(text));
}

void TdelivForm::eraseNameQuotaFromMainGrid(int iIdGood) {
    writeSortRows(SortRows::AllOfLot, iIdGood, 0, L("CUR_USL_OPL"), QVariant());
}

void TdelivForm::setCurrencyFromMainGrid(const QString& name, int iIdGood) {
    writeSortRows(SortRows::AllOfLot, iIdGood, 0, L("val_name_eng"),
                  name.isEmpty() ? QVariant() : QVariant(name));
    // Needed as a separate pass, because writing the currency does not recalculate the sums by
    // itself.
    setPricesWhenNdsChanged(iIdGood);
}

void TdelivForm::setLotValueFromMainGrid(int iIdGood, const QVariant& value) {
    writeSortRows(SortRows::AllOfPosition, iIdGood, 0, L("lot_value"), value);
}

void TdelivForm::setPricesWhenNdsChanged(int iIdGood) {
    // No field name means no value is written: each sort row under the lot's bases is posted with
    // newly calculated sums.
    writeSortRows(SortRows::AllOfLot, iIdGood, 0, QString(), QVariant());
}

void TdelivForm::setNameGoodFromMainGrid(const QString& sNameGood, int iIdGood) {
    Unfiltered all(first_level_CDS);
    try {
        // Looks for a main basis of this goods row, so for a position of a lot nothing is found
        // and nothing changes.
        if (first_level_CDS.locate(L("id_good;main_base"), {iIdGood, 1})) {
            first_level_CDS.edit();
            first_level_CDS.setValue(L("name_good"), sNameGood);
            first_level_CDS.post();
        }
    } catch (const std::exception& e) {
        first_level_CDS.cancel();
        showPostError(e);
    }
}

// ---------------------------------------------------------------- algorithm 4

bool TdelivForm::setDelivCondFromMainGrid(const QString& sDelivCond, int iIdGood, bool bBaseGood) {
    (void)bBaseGood;
    // Repaints on each way out, refusals included.
    struct Repaint {
        TdelivForm* f;
        ~Repaint() { f->refreshViews(); }
    } repaint{this};
    // In the plain dialog this is always false and asks nothing; the export dialog asks when
    // additional bases would be lost.
    if (cancelMainBasisChange())
        return false;
    // False from this method means the new condition was refused. A lot without a main basis has
    // nothing to refuse, so it is accepted.
    if (!locateMainBasis(iIdGood))
        return true;
    const QVariant newCond = sDelivCond.isEmpty() ? QVariant() : QVariant(sDelivCond);
    if (first_level_CDS.value(L("delivery_cond")) == newCond)
        return true;
    if (!recheckBasisField(newCond, L("delivery_cond")))
        return false;
    try {
        first_level_CDS.edit();
        first_level_CDS.setValue(L("delivery_cond"), newCond);
        first_level_CDS.post();
    } catch (const KeyViolation&) {
        first_level_CDS.cancel();
        // Marks that the index refused the post, as opposed to the check above.
        iErrorSetUslPost = 1;
        showDuplicateCondMessage();
        return false;
    }
    // Comes after the successful post, since in the export dialog it deletes the additional bases
    // and a refused condition must not cost them.
    clearSpecAndPlace(iIdGood);
    writeSortRows(SortRows::AllUnderMain, iIdGood, 0, L("CUR_USL_OPL"), QString());
    return true;
}

// The plain dialog has no rules for specification and place, so these defaults accept or do
// nothing. TdelivExportForm overrides them.
bool TdelivForm::setDelivSpecFromMainGrid(const QString&, int, bool) {
    return true;
}
bool TdelivForm::setDelivPlaceFromMainGrid(const QString&, int, bool) {
    return true;
}
void TdelivForm::showDuplicateCondMessage() {
    ui::prompter().inform(kDuplicateCond);
}
void TdelivForm::clearSpecAndPlace(int) {}
bool TdelivForm::cancelMainBasisChange() {
    // False means "do not cancel".
    return false;
}
void TdelivForm::applyMainDelivSpec(const QString&) {}
void TdelivForm::showDuplicateBasisMessage() {
    ui::prompter().inform(kDuplicateBasis);
}
int TdelivForm::checkBasisRow() {
    return 0;
}

// Here the condition alone decides. If basis 3 of lot 12 has FCA, testing FCA for basis 5 of that
// lot fails, while another lot may use it. Rows in view are compared, and a null condition equals
// an empty one.
bool TdelivForm::isBasisUnique(const QVariant& value, const QString& fieldName, int flag,
                               int mode) {
    (void)fieldName;
    (void)mode;
    Table& b = first_level_CDS;
    const int self = b.value(L("id")).toInt();
    const int lot = b.value(L("id_good")).toInt();
    for (int i = 0; i < b.recordCount(); ++i) {
        const RowAt r{b, i};
        if (r.integer("id") != self && r.integer("id_good") == lot &&
            r["delivery_cond"].toString() == value.toString()) {
            // A flag of 1 asks for the answer without the message.
            if (flag != 1)
                showDuplicateBasisMessage();
            return false;
        }
    }
    return true;
}

bool TdelivForm::recheckBasisField(const QVariant& value, const QString& fieldName) {
    // An unfinished entry is discarded first, so the check compares against the stored row.
    if (first_level_CDS.state() == TableState::Edit ||
        first_level_CDS.state() == TableState::Insert)
        first_level_CDS.cancel();
    return isBasisUnique(value, fieldName, 0, 0);
}

// ---------------------------------------------------------------- algorithm 5

bool TdelivForm::editSortPrice(int sortRowId, const QString& fieldName, const QString& text) {
    QVariant v;
    if (!priceOf(text, v)) {
        refusePrice(text);
        return false;
    }
    Table& s = second_level_CDS;
    if (!s.locate(L("id"), sortRowId))
        return false;
    const int basisId = s.value(L("id_first_level")).toInt();
    // Kept as the key under which syncMainGrid later finds the goods row for a price.
    iSecondLevelIdGood = s.value(L("id_good")).toInt();
    iSecondLevelMyBidType = s.value(L("my_bid_type")).toInt();
    // Prices of additional bases stay in this dialog; only those of the main basis go on to the
    // goods row.
    bool isMain = false;
    for (Bookmark bm : rowsWhere(first_level_CDS, [&](const RowAt& r) {
             return r.integer("id") == basisId && r.integer("main_base") == 1;
         })) {
        (void)bm;
        isMain = true;
    }
    Table& g = goods();
    Unfiltered goodsAll(g);
    // recomputeSortSums reads the current goods row, which has to be the one this sort row belongs
    // to.
    g.locate(L("id_good"), iSecondLevelIdGood);
    try {
        s.edit();
        s.setValue(fieldName, v);
        // After the price has been cleared the sums are calculated from 0.
        recomputeSortSums(true);
        if (isMain) {
            // Set before the post, because the after-post handler checks the permission and queues
            // the copy.
            vValue = v;
            sFieldNameMainGrid = fieldName;
            iCorrectMainGridPermission = 1;
        }
        s.post();
    } catch (const std::exception& e) {
        s.cancel();
        // A permission left raised would make the next post of a sort row copy this refused value.
        iCorrectMainGridPermission = 0;
        sFieldNameMainGrid.clear();
        vValue = QVariant();
        showPostError(e);
        return false;
    }
    refreshViews();
    return true;
}

// Runs from the event loop after a main-basis price was posted. Position is saved and restored
// around the copy, since writing the goods row can move the grids away from the cell the user was
// in.
void TdelivForm::umMyMessage() {
    ui::runGuarded([&] {
        const int basis = first_level_CDS.isEmpty() ? 0 : first_level_CDS.value(L("id")).toInt();
        const Bookmark sortRow = second_level_CDS.isEmpty() ? 0 : second_level_CDS.bookmark();
        syncMainGrid();
        iCorrectMainGridPermission = 0;
        if (basis)
            focusBasis(basis);
        // The row may have gone, or may not be in view under the basis that is now shown.
        if (sortRow && second_level_CDS.bookmarkValid(sortRow) &&
            second_level_CDS.viewIndexOf(sortRow) >= 0)
            second_level_CDS.gotoBookmark(sortRow);
    });
}

// Writes to the current basis, so the caller must have located it. A duplicate key is handled here
// and gives false; other errors pass through to the caller.
bool TdelivForm::postBasisCondition(const QVariant& newCond, bool isMain, bool clearSpecAndPlace) {
    Table& b = first_level_CDS;
    try {
        b.edit();
        // Cleared in the same post as the condition, so the unique index judges the final
        // combination and not a mix of new condition and old specification.
        if (clearSpecAndPlace) {
            b.setValue(L("delivery_spec"), QVariant());
            b.setValue(L("delivery_place"), QVariant());
        }
        // The main basis's condition goes on to the lot row through the
        // main-grid permission the post handler reads.
        if (isMain) {
            // The same value has two names: delivery_condition in the goods table, delivery_cond
            // in the bases.
            sFieldNameMainGrid = L("delivery_condition");
            vValue = newCond;
            iCorrectMainGridPermission = 1;
        }
        b.setValue(L("delivery_cond"), newCond);
        b.post();
    } catch (const KeyViolation&) {
        b.cancel();
        // The copy to the goods row did not take place, so what was prepared for it is withdrawn.
        iCorrectMainGridPermission = 0;
        sFieldNameMainGrid.clear();
        vValue = QVariant();
        showDuplicateBasisMessage();
        return false;
    }
    iCorrectMainGridPermission = 0;
    return true;
}

void TdelivForm::chooseBasisCondition(int basisId, const QString& cond) {
    Table& b = first_level_CDS;
    if (!b.locate(L("id"), basisId))
        return;
    const QVariant newCond = cond.isEmpty() ? QVariant() : QVariant(cond);
    // Choosing the condition that is already there leaves the quota of the sort rows alone.
    if (b.value(L("delivery_cond")) == newCond)
        return;
    if (!recheckBasisField(newCond, L("delivery_cond")))
        return;
    const bool isMain = b.value(L("main_base")).toInt() == 1;
    if (!postBasisCondition(newCond, isMain, false))
        return;
    const int lot = b.value(L("id_good")).toInt();
    // vValue is shared with the main-grid copy, so the loop works with a value of its own. For a
    // main basis syncMainGrid has already reset it to null.
    const QVariant quota = vValue;
    for (Bookmark bm : rowsWhere(second_level_CDS, [&](const RowAt& r) {
             return r.integer("id_first_level") == basisId && r.integer("id_good") == lot;
         })) {
        second_level_CDS.gotoBookmark(bm);
        sumAndRound::writeDataSetField(quota, L("CUR_USL_OPL"), second_level_CDS);
    }
    refreshViews();
}

void TdelivForm::syncMainGrid() {
    // An empty name means nothing is waiting to be copied. The name is cleared after each copy, so
    // a second call does nothing.
    if (sFieldNameMainGrid.isEmpty())
        return;
    QVariantList key;
    // The field name decides the row. "start_price" and "min_price" belong to a sort row and use
    // the key kept from it; "delivery_condition" and "delivery_place" belong to the lot of the
    // current basis.
    if (sFieldNameMainGrid.contains(L("start")) || sFieldNameMainGrid.contains(L("min")))
        key = {iSecondLevelIdGood, iSecondLevelMyBidType};
    else
        key = {first_level_CDS.value(L("id_good")), first_level_CDS.value(L("my_bid_type"))};
    Table& g = goods();
    if (g.locate(L("id_good;my_bid_type"), key))
        writeMainGridField();
    else
        ui::prompter().inform(kNotFound);
    vValue = QVariant();
    sFieldNameMainGrid.clear();
}

// Expects the goods row to be current for a price. For other fields it locates the lot of the
// current basis itself.
void TdelivForm::writeMainGridField() {
    Table& g = goods();
    if (IMainForm* mf = mainFormAccess())
        if (TMain_Parent_Form* form = mf->getCurrentForm())
            if (!form->isFocusedExpanded())
                form->setFocusedExpanded(true);
    const QString& f = sFieldNameMainGrid;
    try {
        if (f.contains(L("start")) || f.contains(L("min"))) {
            const bool start = f.contains(L("start"));
            g.edit();
            // A new price voids the goods row's stored cur_usl_opl.
            g.setValue(L("cur_usl_opl"), QVariant());
            g.setValue(f, vValue);
            // On a head row the price also becomes the default, the value rebuildFromGoods
            // compares the price with.
            if (g.value(L("base_good")).toBool())
                g.setValue(start ? L("default_start_price") : L("default_min_price"), vValue);
            g.post();
            // The sums are calculated after the post, from the price now stored.
            if (start)
                sumAndRound::setLotSums(g);
            else
                sumAndRound::setMinPriceSums(g);
        } else {
            // The row of the basis's lot, whatever row was current.
            g.locate(L("id_good"), first_level_CDS.value(L("id_good")));
            g.edit();
            // A change of condition keeps cur_usl_opl; other fields written here reset it.
            if (f != L("delivery_condition"))
                g.setValue(L("cur_usl_opl"), QVariant());
            g.setValue(f, vValue);
            g.post();
            // A head row has dependent rows, which the main form is asked to update.
            if (g.value(L("base_good")).toBool())
                if (IMainForm* mf = mainFormAccess())
                    mf->UpdateChildren();
        }
    } catch (const std::exception& e) {
        if (g.state() != TableState::Browse)
            g.cancel();
        showPostError(e);
    }
}

// ---------------------------------------------------------------- algorithm 6

void TdelivForm::mainBaseClicked(int basisId, bool checked) {
    Table& b = first_level_CDS;
    if (!b.locate(L("id"), basisId))
        return;
    if (b.value(L("main_base")).toInt() == 1)
        return; // the main basis cannot be unchecked
    // A main basis is replaced by checking another one, so an unchecked box needs no action.
    if (!checked)
        return;
    // The row is left in edit mode on purpose of order: umMyMessage1 posts it from the event loop,
    // once the click has been handled, and then takes the mark off the old main basis.
    b.edit();
    b.setValue(L("main_base"), 1);
    iIdMainbase = basisId;
    iMainBaseRecNo = b.recNo();
    iMainBaseRecIndx = b.recNo() - 1;
    QMetaObject::invokeMethod(this, &TdelivForm::umMyMessage1, Qt::QueuedConnection);
}

void TdelivForm::umMyMessage1() {
    ui::runGuarded([&] {
        Table& b = first_level_CDS;
        b.disableControls();
        struct Resume {
            Table& t;
            ~Resume() { t.enableControls(); }
        } resume{b};
        // Stores the mark that mainBaseClicked left unposted. For a moment the lot has two main
        // bases, until the loop below clears the old one.
        if (b.state() == TableState::Edit || b.state() == TableState::Insert)
            b.post();
        if (!b.locate(L("id"), iIdMainbase))
            return;
        const int lot = b.value(L("id_good")).toInt();
        for (b.first(); !b.eof(); b.next()) {
            // The lot is compared as well, so the main bases of other lots in view keep their
            // mark.
            if (b.value(L("id")).toInt() != iIdMainbase && b.value(L("id_good")).toInt() == lot &&
                b.value(L("main_base")).toInt() == 1) {
                b.edit();
                b.setValue(L("main_base"), 0);
                b.post();
                // The lot had one main basis before the click, so the search ends with the first
                // one found.
                break;
            }
        }
        // The walk has moved the table, and applyNewMainBasis reads the current basis.
        if (b.locate(L("id"), iIdMainbase))
            applyNewMainBasis();
    });
    focusBasis(iIdMainbase);
}

void TdelivForm::applyNewMainBasis() {
    Table& b = first_level_CDS;
    const int basisId = b.value(L("id")).toInt();
    sFieldNameMainGrid = L("delivery_condition");
    vValue = b.value(L("delivery_cond"));
    // Called directly, without syncMainGrid, because for a condition it finds the lot's goods row
    // on its own.
    writeMainGridField();
    vValue = QVariant();
    sFieldNameMainGrid.clear();
    Table& s = second_level_CDS;
    for (Bookmark bm :
         rowsWhere(s, [&](const RowAt& r) { return r.integer("id_first_level") == basisId; })) {
        s.gotoBookmark(bm);
        // Each row's prices go into the lot row under that row's own key.
        iSecondLevelIdGood = s.value(L("id_good")).toInt();
        iSecondLevelMyBidType = s.value(L("my_bid_type")).toInt();
        // Both prices are read before the first copy, since writing the goods row may move the
        // sort table. The row is located again afterwards for the same reason.
        const QVariant start = s.value(L("start_price"));
        const QVariant minPrice = s.value(L("min_price"));
        sFieldNameMainGrid = L("start_price");
        vValue = start;
        syncMainGrid();
        // Each syncMainGrid call clears field name and value, so both are set anew for the second
        // price.
        sFieldNameMainGrid = L("min_price");
        vValue = minPrice;
        syncMainGrid();
        s.gotoBookmark(bm);
        // Empties CUR_USL_OPL of the row, once its prices have become those of the main basis.
        sumAndRound::writeDataSetField(QVariant(), L("CUR_USL_OPL"), s);
    }
    b.locate(L("id"), basisId);
}

// ---------------------------------------------------------------- algorithm 7

int TdelivForm::addBasis(int iIdBasis, const QString& sDelivCond, int iIdGood,
                         const QString& sDelivSpec, const QString& sDelivPlace) {
    // Appends an additional basis and returns its id, or 0 on failure. Name and bid type come from
    // the lot's main basis, or from the goods row if that gives no type.
    Table& b = first_level_CDS;
    QVariant nameGood, bidType;
    {
        // The inner block ends the unfiltered walk, so the filter is back before the new row is
        // appended.
        Unfiltered all(b);
        if (b.locate(L("id_good;main_base"), {iIdGood, 1})) {
            nameGood = b.value(L("name_good"));
            bidType = b.value(L("my_bid_type"));
        }
    }
    if (bidType.isNull()) {
        Table& g = goods();
        Unfiltered all(g);
        if (g.locate(L("id_good"), iIdGood)) {
            nameGood = g.value(L("name_good"));
            bidType = g.value(L("my_bid_type"));
        }
    }
    const int id = nextId(b);
    try {
        b.append();
        b.setValue(L("id"), id);
        b.setValue(L("name_good"), nameGood);
        b.setValue(L("my_bid_type"), bidType);
        b.setValue(L("id_good"), iIdGood);
        b.setValue(L("main_base"), 0);
        b.setValue(L("delivery_cond"), sDelivCond.isEmpty() ? QVariant() : QVariant(sDelivCond));
        b.setValue(L("delivery_spec"), sDelivSpec.isEmpty() ? QVariant() : QVariant(sDelivSpec));
        b.setValue(L("delivery_place"), sDelivPlace.isEmpty() ? QVariant() : QVariant(sDelivPlace));
        b.post();
    } catch (const KeyViolation&) {
        b.cancel();
        // The dialog is hidden while the message is open and comes back only if it was visible
        // before. The message asks for the existing conditions to be filled in, since a basis
        // added by the button starts with a blank one.
        const bool wasVisible = isVisible();
        if (wasVisible)
            hide();
        ui::prompter().inform(kAddRefused);
        if (wasVisible)
            show();
        return 0;
    } catch (const std::exception& e) {
        b.cancel();
        showPostError(e);
        return 0;
    }
    // Sort rows are copied only for a blank basis made from an existing one. A basis read from the
    // server arrives with source 0 and gets its own rows from fillGridsFromDB.
    if (sDelivCond.isEmpty() && iIdBasis > 0) {
        Table& s = second_level_CDS;
        std::vector<table::Row> copies;
        for (Bookmark bm : rowsWhere(
                 s, [&](const RowAt& r) { return r.integer("id_first_level") == iIdBasis; })) {
            const int i = s.viewIndexOf(bm);
            table::Row r(size_t(s.fieldCount()));
            // Prices and sums are not on this list, so the new basis starts without them while
            // sort, quantity and currency are taken over.
            for (const char* f : {"sort", "lot_value", "id_good", "my_bid_type", "val_name_eng"})
                r[size_t(s.fieldIndex(L(f)))] = s.valueAt(i, s.fieldIndex(L(f)));
            copies.push_back(std::move(r));
        }
        s.disableControls();
        // Appending starts only after the copies are complete, so the search never meets the new
        // rows.
        for (const table::Row& r : copies) {
            s.append();
            s.setValue(L("id"), nextId(s));
            s.setValue(L("id_first_level"), id);
            for (const char* f : {"sort", "lot_value", "id_good", "my_bid_type", "val_name_eng"})
                s.setValue(L(f), r[size_t(s.fieldIndex(L(f)))]);
            s.post();
        }
        s.enableControls();
    }
    focusBasis(id);
    refreshViews();
    return id;
}

void TdelivForm::addBasisClick() {
    if (first_level_CDS.isEmpty())
        return;
    // Raised only while the basis is being added, and lowered again before the dialog is resized.
    iBlockInvalidate = 1;
    addBasis(first_level_CDS.value(L("id")).toInt(), QString(),
             first_level_CDS.value(L("id_good")).toInt(), QString(), QString());
    iBlockInvalidate = 0;
    // One pixel taller and back again leaves the size as it was but makes Qt lay the dialog out
    // anew.
    resize(width(), height() + 1);
    resize(width(), height() - 1);
}

void TdelivForm::deleteBasisRow() {
    // The table's delete handlers remove the basis's sort rows, so callers need not do it.
    first_level_CDS.deleteRecord();
}

void TdelivForm::deleteBasisClick() {
    // The main basis cannot be deleted by the user; delLotBasisFull is the way that removes it.
    if (first_level_CDS.isEmpty() || first_level_CDS.value(L("main_base")).toInt() == 1)
        return;
    deleteBasisRow();
    refreshViews();
}

void TdelivForm::deleteAdditionalBases(int iIdGood) {
    Table& b = first_level_CDS;
    const auto rows = rowsWhere(b, [&](const RowAt& r) {
        return r.integer("id_good") == iIdGood && r.integer("main_base") != 1;
    });
    // Lifted after the search, because the bookmarks may point to bases of a lot that is not
    // shown.
    Unfiltered all(b);
    for (Bookmark bm : rows) {
        b.gotoBookmark(bm);
        deleteBasisRow();
    }
}

void TdelivForm::clearClick() {
    if (first_level_CDS.isEmpty())
        return;
    if (ui::prompter().ask(kClearQuestion, QString(), ui::Yes | ui::No) != ui::Yes)
        return;
    deleteAdditionalBases(lotOfCurrentBasis());
    refreshViews();
}

// The argument has three ranges. A positive id such as 7 removes the rows of basis 7; a value from
// 0 down to -99999 removes the rows of the current goods row under all bases; -100000 and below
// removes nothing.
void TdelivForm::delSecondLevelRecords(int iIdFirstLevel) {
    Table& s = second_level_CDS;
    std::vector<Bookmark> rows;
    if (iIdFirstLevel > 0) {
        rows = rowsWhere(
            s, [&](const RowAt& r) { return r.integer("id_first_level") == iIdFirstLevel; });
    } else if (iIdFirstLevel > -100000) {
        Table& g = goods();
        if (g.isEmpty())
            return;
        const int good = g.value(L("id_good")).toInt();
        rows = rowsWhere(s, [&](const RowAt& r) { return r.integer("id_good") == good; });
    }
    // For -100000 and below the list is still empty here, so the loop has nothing to do.
    s.disableControls();
    for (Bookmark bm : rows) {
        if (!s.bookmarkValid(bm))
            continue;
        s.gotoBookmark(bm);
        s.deleteRecord();
    }
    s.enableControls();
}

// Removes the main basis too, unlike deleteAdditionalBases. The view is left filtered to this lot
// and so ends up empty when a goods filter is set.
void TdelivForm::delLotBasisFull(int iIdGood) {
    setFilter(iIdGood);
    Table& b = first_level_CDS;
    const auto rows = rowsWhere(b, [&](const RowAt& r) { return r.integer("id_good") == iIdGood; });
    Unfiltered all(b);
    for (Bookmark bm : rows) {
        b.gotoBookmark(bm);
        deleteBasisRow();
    }
}

void TdelivForm::nameGoodChanged(int iIdGood) {
    int lot = iIdGood;
    {
        Table& g = goods();
        Unfiltered all(g);
        // A position stands for its lot here: for row 15 with add_good 12, the additional bases of
        // lot 12 are removed, but only the sort rows of row 15 are reset.
        if (g.locate(L("id_good"), iIdGood) && g.value(L("add_good")).toInt() > 0)
            lot = g.value(L("add_good")).toInt();
    }
    deleteAdditionalBases(lot);
    Table& s = second_level_CDS;
    s.disableControls();
    for (Bookmark bm :
         rowsWhere(s, [&](const RowAt& r) { return r.integer("id_good") == iIdGood; })) {
        s.gotoBookmark(bm);
        s.edit();
        s.setValue(L("sort"), QVariant());
        s.setValue(L("start_price"), QVariant());
        s.setValue(L("val_name_eng"), QVariant());
        // The quantity is set to 0, while sort, price and currency become null.
        s.setValue(L("lot_value"), 0.0);
        s.post();
    }
    s.enableControls();
    refreshViews();
}

void TdelivForm::writeFromEditFilling(int iAddGood, int iIdGood, int isMyLot) {
    core::Tdata_Mod* dm = dataModule();
    if (!dm || !dm->full_goods_CDS)
        return;
    Table& full = *dm->full_goods_CDS;
    // A field that full_goods_CDS does not have reads as empty text, so the setters below receive
    // an empty value instead of failing.
    auto text = [&](const char* f) {
        table::Field* fld = full.findField(L(f));
        return fld ? fld->asString() : QString();
    };
    setSortFromMainGrid(text("sort"), iIdGood);
    setPriceFromMainGrid(text("start_price"), iIdGood, iAddGood);
    // Only a lot has a basis row that carries its name; for a position the name is left alone.
    if (iAddGood <= 0)
        setNameGoodFromMainGrid(text("name_good"), iIdGood);
    // Also recalculates the sums of the lot, including those from the price written above.
    setCurrencyFromMainGrid(text("name_eng"), iIdGood);
    if (table::Field* lv = full.findField(L("lot_value")))
        setLotValueFromMainGrid(iIdGood, lv->value());
    if (isMyLot == 1)
        setMinPriceFromMainGrid(text("min_price"), iIdGood, iAddGood);
}

// ---------------------------------------------------------------- algorithm 8

int TdelivForm::showBuildError(const QString& fieldName, const QString& text) {
    // Always returns -1, so a check can report and leave in one statement. The dialog is brought
    // to the front if the bases button is available and hidden otherwise.
    IMainForm* mf = mainFormAccess();
    if (mf && mf->toolVisible(MainTool::delivBaseTB)) {
        showNormal();
        activateWindow();
        refreshViews();
    } else {
        hide();
    }
    // Set while the message is open, so that cellMarked highlights the faulty cells. It is cleared
    // afterwards and the grids are painted again without marks.
    sError = fieldName;
    refreshViews();
    ui::prompter().inform(kBuildError + text);
    sError.clear();
    iRecordIndx = 0;
    refreshViews();
    return -1;
}

int TdelivForm::createWStrArray(core::TWideStringArray& wStrArray, int& iBasisCnt, int& iWStrSize,
                                int iGoodNumber) {
    // Produces for each basis its condition, specification, place and main flag, then start price,
    // sort and minimum price of each sort row. One basis with two sort rows gives 4 + 2 * 3 = 10
    // strings. A failed check returns -1 and leaves the output array as it was.
    Table& b = first_level_CDS;
    Table& s = second_level_CDS;
    Table& g = goods();
    const QString savedFilter = b.filter();
    const bool savedFiltered = b.filtered();
    const Bookmark savedBasis = b.isEmpty() ? 0 : b.bookmark();
    b.disableControls();
    // Puts filter and position back on each way out, the many refusals included.
    struct Restore {
        TdelivForm* f;
        Table& b;
        QString filter;
        bool filtered;
        Bookmark bm;
        ~Restore() {
            try {
                b.setFilter(filter);
                b.setFiltered(filtered);
                if (bm && b.bookmarkValid(bm) && b.viewIndexOf(bm) >= 0)
                    b.gotoBookmark(bm);
            } catch (...) {
            }
            b.enableControls();
        }
    } restore{this, b, savedFilter, savedFiltered, savedBasis};

    IMainForm* mf = mainFormAccess();
    const bool basesButton = mf && mf->toolVisible(MainTool::delivBaseTB);
    // Without the bases button only the main basis is used, except for bid type 23. A filter
    // "id_good = 12" becomes "id_good = 12 and  main_base = 1".
    if (!basesButton && g.value(L("my_bid_type")).toInt() != 23) {
        b.setFilter(savedFilter.trimmed().isEmpty() ? L("main_base = 1")
                                                    : savedFilter + L(" and  main_base = 1"));
        b.setFiltered(true);
    }
    // The minimum price is checked only in this session type, and not for purchases.
    const bool thresholdShown =
        mf && mf->iReductionSession == 3 &&
        g.value(L("my_Name_Naprav"))
                .toString()
                .compare(QStringLiteral("Покупка"), Qt::CaseInsensitive) != 0;

    // The goods rows of a lot: the lot itself and its positions.
    auto lotRows = [&](int lot) {
        std::set<int> ids;
        Unfiltered all(g);
        for (int i = 0; i < g.recordCount(); ++i) {
            const RowAt r{g, i};
            // The test for 0 matters because rows outside a lot can have add_good 0; without it, a
            // lot id of 0 would gather them all.
            if (r.integer("id_good") == lot || (r.integer("add_good") == lot && lot != 0))
                ids.insert(r.integer("id_good"));
        }
        return ids;
    };

    // Counted after the filter was narrowed, so it matches the bases that are written out.
    iBasisCnt = b.recordCount();
    QStringList out;
    for (b.first(); !b.eof(); b.next()) {
        const QString cond = b.value(L("delivery_cond")).toString();
        const int bidType = b.value(L("my_bid_type")).toInt();
        if (cond.isEmpty() && !isSkippedBidType(bidType))
            return showBuildError(L("deliv_cond"),
                                  QStringLiteral(" Не заполнена одна из записей поля 'Условия "
                                                 "поставки'! Операция не может быть выполнена."));
        // checkBasisRow has already shown its message, so nothing is added here.
        if (checkBasisRow() == -1)
            return -1;
        const int basisId = b.value(L("id")).toInt();
        const auto rows =
            rowsWhere(s, [&](const RowAt& r) { return r.integer("id_first_level") == basisId; });
        // Every basis carries one sort row per goods row of the lot, no more, no less.
        std::set<int> sortGoods;
        for (Bookmark bm : rows)
            sortGoods.insert(s.valueAt(s.viewIndexOf(bm), s.fieldIndex(L("id_good"))).toInt());
        const std::set<int> expected = lotRows(b.value(L("id_good")).toInt());
        // The row count is compared besides the set, because a set hides duplicates: two rows for
        // goods 15 give the set {15}, yet 2 rows against 1 expected. A positive iGoodNumber must
        // match as well.
        if (sortGoods != expected || int(rows.size()) != int(expected.size()) ||
            (iGoodNumber > 0 && int(rows.size()) != iGoodNumber))
            return showBuildError(
                QString(), QStringLiteral(" Строки сортов базиса поставки '%1' не соответствуют "
                                          "позициям лота! Операция не может быть выполнена.")
                               .arg(cond));
        out << cond << b.value(L("delivery_spec")).toString()
            << b.value(L("delivery_place")).toString()
            << (b.value(L("main_base")).toInt() == 1 ? L("1") : L("0"));
        for (Bookmark bm : rows) {
            s.gotoBookmark(bm);
            const QVariant start = s.value(L("start_price"));
            const QVariant minPrice = s.value(L("min_price"));
            // Missing and zero prices are told apart, as each has its own message.
            if (start.isNull())
                return showBuildError(
                    L("start_price"),
                    QStringLiteral("Не заполнено  поле 'Стартовая цена единицы товара без НДС'!"));
            if (start.toDouble() == 0)
                return showBuildError(L("start_price"),
                                      QStringLiteral("Значение в поле 'Стартовая цена единицы "
                                                     "товара без НДС' не должно быть равно 0!"));
            if (s.value(L("sort")).isNull()) {
                ui::prompter().inform(QStringLiteral("Не заполнена  одна из записей поля Сорт!"));
                return -1;
            }
            if (thresholdShown) {
                if (minPrice.isNull())
                    return showBuildError(L("min_price"),
                                          QStringLiteral("Не заполнено  поле 'Пороговая  цена "
                                                         "единицы товара без НДС'!"));
                if (minPrice.toDouble() == 0)
                    return showBuildError(
                        L("min_price"), QStringLiteral("Значение в поле 'Пороговая  цена единицы "
                                                       "товара без НДС' не должно быть равно 0!"));
                // The minimum price must be lower by at least 0.001. With a start price of 100, a
                // minimum of 99.9995 is refused since the gap is only 0.0005.
                if (minPrice.toDouble() > start.toDouble() ||
                    std::fabs(minPrice.toDouble() - start.toDouble()) < 0.001) {
                    // Here the price is filled in, so cellMarked cannot find the cell by its being
                    // blank or zero and needs the row's id.
                    iRecordIndx = s.value(L("id")).toInt();
                    return showBuildError(
                        L("min_price"),
                        QStringLiteral("Значение в поле 'Пороговая  цена единицы товара без НДС' "
                                       "должно быть меньше значения в поле 'Стартовая цена "
                                       "единицы товара без НДС'"));
                }
            }
            out << s.fieldByName(L("start_price")).asString() << s.value(L("sort")).toString()
                << s.fieldByName(L("min_price")).asString();
        }
    }
    // Assigned only once all bases have passed, so the caller never receives a partial list.
    wStrArray = out;
    iWStrSize = int(out.size());
    return 0;
}

// ---------------------------------------------------------------- algorithm 9

void TdelivForm::fillGridsFromDB(const QString& sFromOff, int iIdGood, int iIdGoodLocal,
                                 int iBidType, int isMyLot) {
    // Adds the lot's additional bases as read from the server, with their sort rows. iIdGood is
    // the lot's id for the query, iIdGoodLocal its id in the local tables.
    core::Tdata_Mod* dm = dataModule();
    Table& b = first_level_CDS;
    Table& s = second_level_CDS;
    Table& g = goods();
    const QString savedFilter = b.filter();
    const bool savedFiltered = b.filtered();
    b.setFilter(L("id_good = ") + QString::number(iIdGoodLocal) + L(" and  main_base = 1"));
    b.setFiltered(true);
    // Restores the caller's filter on return, also when the query throws.
    struct Restore {
        Table& b;
        QString filter;
        bool filtered;
        ~Restore() {
            try {
                b.setFilter(filter);
                b.setFiltered(filtered);
            } catch (...) {
            }
        }
    } restore{b, savedFilter, savedFiltered};

    dm->getMuliBaseData(sFromOff, iIdGood);
    Table& r = *dm->getMultiBaseData_CDS;
    QVariant lastBasis;
    int current = 0;
    QString lastCond;
    QStringList missing;
    for (r.first(); !r.eof(); r.next()) {
        // Rows of the main basis are left out, since addBasis creates additional bases only.
        if (r.value(L("pr_basic")).toInt() == 1)
            continue;
        const QVariant basis = r.value(L("id_good_basis"));
        // A new basis starts when id_good_basis changes, so the rows of one basis must be
        // adjacent: 7, 7, 9 makes two bases with two rows and one. After a failed addBasis the
        // next row tries again.
        if (current == 0 || basis != lastBasis) {
            lastBasis = basis;
            lastCond = r.value(L("delivery_conditions")).toString();
            current = addBasis(0, lastCond, iIdGoodLocal, r.value(L("delivery_spec")).toString(),
                               r.value(L("delivery_place")).toString());
        }
        // The basis could not be added, so its row would have nothing to hang on.
        if (current == 0)
            continue;
        // The position whose server id is the row's id_good.
        int local = 0;
        {
            Unfiltered all(g);
            for (int i = 0; i < g.recordCount(); ++i) {
                const RowAt gr{g, i};
                if (!gr["num_good"].isNull() && gr["num_good"] == r.value(L("id_good")) &&
                    (gr.integer("id_good") == iIdGoodLocal ||
                     gr.integer("add_good") == iIdGoodLocal)) {
                    local = gr.integer("id_good");
                    break;
                }
            }
        }
        // Zero means the lot has no position with this number. Such rows are skipped and named in
        // one message at the end.
        if (local == 0) {
            missing << r.fieldByName(L("id_good")).asString();
            continue;
        }
        Unfiltered goodsAll(g);
        // The sums below are calculated from the lot's goods row, not from the position's.
        g.locate(L("id_good"), iIdGoodLocal);
        s.append();
        s.setValue(L("id"), nextId(s));
        s.setValue(L("id_first_level"), current);
        s.setValue(L("id_good"), local);
        s.setValue(L("my_bid_type"), iBidType);
        s.setValue(L("val_name_eng"), r.value(L("val_name_eng")));
        s.setValue(L("lot_value"), r.value(L("lot_value")));
        s.setValue(L("sort"), r.value(L("sort")));
        s.setValue(L("start_price"), r.value(L("start_price")));
        // The minimum price is taken over only for the user's own lot.
        if (isMyLot == 1)
            s.setValue(L("min_price"), r.value(L("min_price")));
        s.post();
        s.edit();
        recomputeSortSums();
        s.post();
    }
    if (!missing.isEmpty())
        ui::prompter().inform(QStringLiteral("Базисы поставки лота прочитаны не полностью: нет "
                                             "позиций лота с номерами %1.")
                                  .arg(missing.join(L(", "))));
    // The bases are already stored at this point, so a failure of this query is shown but undoes
    // nothing.
    try {
        if (!lastCond.isEmpty())
            dm->GetDelivSpecExp(lastCond, 1, QString(), QString(), QString(),
                                QString::number(iBidType), -1, QString(), 0, 0, QString(),
                                QString(), QString(), QString());
    } catch (const std::exception& e) {
        ui::showException(e);
    }
    refreshViews();
}

// ---------------------------------------------------------------- algorithm 10

QString TdelivForm::sideFileStem(const QString& fileName) {
    // "bid.cds" gives "bid", and saveToFile then writes "bid.cds1" and "bid.cds2". A name with
    // another ending is kept whole and the endings are added to it.
    if (fileName.endsWith(L(".cds"), Qt::CaseInsensitive))
        return fileName.left(fileName.size() - 4);
    return fileName;
}

void TdelivForm::saveToFile(const QString& fileName) {
    const QString stem = sideFileStem(fileName);
    table::saveToFile(first_level_CDS, stem + L(".cds1"));
    table::saveToFile(second_level_CDS, stem + L(".cds2"));
}

namespace {

// The rows of a side file in the layout of `target`: every field the file
// also has is taken by name. Throws with a message naming the file when it
// is no packet or its fields do not fit.
std::vector<table::Row> sideFileRows(const Table& target, const QString& path,
                                     const QStringList& keys) {
    Table file(QStringLiteral("side"));
    table::loadFromFile(file, path);
    // Only the key fields are required. A file without delivery_place, for instance, still loads
    // and leaves that field null.
    for (const QString& k : keys)
        if (!file.findField(k))
            throw table::TableError(QStringLiteral("в файле нет поля %1").arg(k).toStdString());
    // Has the target's fields but no unique index, so duplicates pass here and are left to the
    // check in loadFromFile.
    Table staged(QStringLiteral("staged"));
    staged.setFieldDefs(target.fieldDefs());
    staged.createDataSet();
    for (file.first(); !file.eof(); file.next()) {
        staged.append();
        for (int f = 0; f < staged.fieldCount(); ++f)
            if (table::Field* src = file.findField(staged.field(f).name()))
                staged.field(f).setValue(src->value());
        staged.post();
    }
    return staged.allRows();
}

} // namespace

void TdelivForm::loadFromFile(const QString& fileName) {
    const QString stem = sideFileStem(fileName);
    const QString p1 = stem + L(".cds1");
    const QString p2 = stem + L(".cds2");
    // One file without the other is of no use, because sort rows refer to bases by id. The bases
    // are then built from the goods table.
    if (!QFileInfo::exists(p1) || !QFileInfo::exists(p2)) {
        rebuildFromGoods();
        return;
    }
    std::vector<table::Row> bases, sorts;
    // Follows the file being worked on, so that the error message names the right one.
    QString current = p1;
    try {
        bases = sideFileRows(first_level_CDS, p1, {L("id"), L("id_good"), L("main_base")});
        current = p2;
        sorts = sideFileRows(second_level_CDS, p2, {L("id"), L("id_first_level"), L("id_good")});
        // Both are checked before either table changes.
        Table check(QStringLiteral("check"));
        check.setFieldDefs(first_level_CDS.fieldDefs());
        // The same key as in setupTables, so rows with duplicate bases fail in this trial table
        // while the real ones still hold their data.
        check.addUniqueIndex(L("key"), exportDialog_
                                           ? L("delivery_cond;delivery_spec;delivery_place;id_good")
                                           : L("delivery_cond;id_good"));
        current = p1;
        check.loadRows(bases);
    } catch (const std::exception& e) {
        ui::prompter().error(
            QStringLiteral("Файл базисов поставки \"%1\" не может быть прочитан: %2")
                .arg(current, QString::fromUtf8(e.what())));
        return;
    }
    // Past this point both files have been read in full, so the two tables are replaced together.
    first_level_CDS.loadRows(std::move(bases));
    second_level_CDS.loadRows(std::move(sorts));
    refreshViews();
}

void TdelivForm::rebuildFromGoods() {
    // Makes one main basis per lot and fills the sort rows under it from the goods rows.
    // Additional bases are not recreated.
    first_level_CDS.emptyDataSet();
    second_level_CDS.emptyDataSet();
    Table& g = goods();
    Unfiltered all(g);
    const QString savedIndex = g.indexFieldNames();
    // A position needs the bases of its lot to exist already. Going by id_good handles a lot
    // before its positions when the lot has the lower id.
    g.setIndexFieldNames(L("id_good"));
    // The loop moves the goods table, so the rows are fixed beforehand.
    std::vector<Bookmark> rows;
    for (int i = 0; i < g.recordCount(); ++i)
        rows.push_back(g.bookmarkAt(i));
    // A null value stays null, and a default that is null or 0 is ignored. Thus 100 with default
    // 90 gives 90, but 100 with default 0 gives 100.
    auto smaller = [](const QVariant& v, const QVariant& def) {
        if (v.isNull())
            return QVariant();
        if (!def.isNull() && def.toDouble() != 0)
            return QVariant(std::min(v.toDouble(), def.toDouble()));
        return v;
    };
    for (Bookmark bm : rows) {
        g.gotoBookmark(bm);
        if (isSkippedBidType(g.value(L("my_bid_type"))))
            continue;
        const int id = g.value(L("id_good")).toInt();
        const int addGood = g.value(L("add_good")).toInt();
        const bool head = g.value(L("base_good")).toBool();
        // Zero makes setBaseFromMainGrid create a main basis for this row; otherwise the row joins
        // the bases of its lot.
        const int lot = (head || addGood <= 0) ? 0 : addGood;
        const QVariant sort = g.value(L("sort"));
        const QVariant quota = g.value(L("cur_usl_opl"));
        const QVariant start =
            smaller(g.value(L("start_price")), g.value(L("default_start_price")));
        const QVariant value = smaller(g.value(L("lot_value")), g.value(L("default_lot_value")));
        const QVariant minPrice = smaller(g.value(L("min_price")), g.value(L("default_min_price")));
        setBaseFromMainGrid(lot, id);
        const int lotId = lot > 0 ? lot : id;
        int mainBasis = 0;
        for (Bookmark fb : rowsWhere(first_level_CDS, [&](const RowAt& r) {
                 return r.integer("id_good") == lotId && r.integer("main_base") == 1;
             })) {
            // The filter is lifted so that a hidden basis can become current, and it is switched
            // on again at the very end.
            first_level_CDS.setFiltered(false);
            first_level_CDS.gotoBookmark(fb);
            mainBasis = first_level_CDS.value(L("id")).toInt();
        }
        for (Bookmark sb : rowsWhere(second_level_CDS, [&](const RowAt& r) {
                 return r.integer("id_first_level") == mainBasis && r.integer("id_good") == id;
             })) {
            // The sums are calculated from the current goods row, so the table returns to the row
            // whose values are being written.
            g.gotoBookmark(bm);
            second_level_CDS.gotoBookmark(sb);
            second_level_CDS.edit();
            second_level_CDS.setValue(L("sort"), sort);
            second_level_CDS.setValue(L("CUR_USL_OPL"), quota);
            second_level_CDS.setValue(L("start_price"), start);
            second_level_CDS.setValue(L("lot_value"), value);
            second_level_CDS.setValue(L("min_price"), minPrice);
            recomputeSortSums();
            second_level_CDS.post();
        }
    }
    g.setIndexFieldNames(savedIndex);
    first_level_CDS.setFiltered(true);
    refreshViews();
}

// ---------------------------------------------------------------- algorithm 11

void TdelivForm::setAverageQuotaPriceDelivUnit(int iIdGood, IMultibaseStartPrice& request) {
    // Goes through the additional bases of the lot in view and makes each sort row current before
    // the request is called for it.
    Table& b = first_level_CDS;
    const int lot = lotOfCurrentBasis();
    const auto bases = rowsWhere(b, [&](const RowAt& r) {
        return r.integer("main_base") == 0 && r.integer("id_good") == lot;
    });
    for (Bookmark bm : bases) {
        Unfiltered all(b);
        b.gotoBookmark(bm);
        const int basisId = b.value(L("id")).toInt();
        for (Bookmark sb : rowsWhere(second_level_CDS, [&](const RowAt& r) {
                 return r.integer("id_first_level") == basisId;
             })) {
            second_level_CDS.gotoBookmark(sb);
            request.setAverageQuotaPriceMultibase(iIdGood);
        }
    }
    refreshViews();
}

void TdelivForm::setStartPrice(int iIdFirstLevel, const QVariant& vStartPrice,
                               const QVariant& vCurUslOpl) {
    (void)iIdFirstLevel;
    // Writes to the current sort row, so the caller must have positioned the table; the basis id
    // passed in plays no part.
    Table& s = second_level_CDS;
    if (s.isEmpty())
        return;
    QVariant price;
    // Blank text keeps the old price and updates only CUR_USL_OPL. Other text must be a price or
    // is refused, and a value that is not text is taken as it is, so a null clears the price.
    const bool emptyText =
        vStartPrice.typeId() == QMetaType::QString && vStartPrice.toString().trimmed().isEmpty();
    if (!emptyText && vStartPrice.typeId() == QMetaType::QString &&
        !priceOf(vStartPrice.toString(), price))
        return refusePrice(vStartPrice.toString());
    if (!emptyText && vStartPrice.typeId() != QMetaType::QString)
        price = vStartPrice;
    Table& g = goods();
    Unfiltered all(g);
    // Brings up the goods row of this sort row, from which the sums are calculated.
    g.locate(L("id_good"), s.value(L("id_good")));
    try {
        s.edit();
        if (!emptyText)
            s.setValue(L("start_price"), price);
        s.setValue(L("CUR_USL_OPL"), vCurUslOpl);
        recomputeSortSums();
        s.post();
    } catch (const std::exception& e) {
        s.cancel();
        showPostError(e);
    }
}

void TdelivForm::setStartPriceDisplayFormat(const QString& format) {
    startPriceFormat_ = format;
    refreshViews();
}

// ---------------------------------------------------------------- algorithm 12

TdelivForm::BasisTotals TdelivForm::basisTotals(int basisId) {
    BasisTotals t;
    // A copy of the basis's sort rows.
    tempCDS.emptyDataSet();
    std::vector<table::Row> rows;
    {
        const Table& s = second_level_CDS;
        const int f = s.fieldIndex(L("id_first_level"));
        // The stored rows are copied without moving the sort table, so totals can be worked out
        // while the user stands on any row.
        for (const table::Row& r : s.allRows())
            if (r[size_t(f)].toInt() == basisId)
                rows.push_back(r);
    }
    tempCDS.loadRows(rows);
    auto sum = [&](const char* field) {
        QVariant total;
        const int f = tempCDS.fieldIndex(L(field));
        for (int i = 0; i < tempCDS.recordCount(); ++i) {
            const QVariant v = tempCDS.valueAt(i, f);
            // Nulls are skipped, and the total stays null if there was nothing to add: 10, null
            // and 5 give 15, while nulls alone leave the cell blank instead of showing 0.
            if (!v.isNull())
                total = total.toDouble() + v.toDouble();
        }
        return total;
    };
    t.startPrice = sum("start_price");
    t.sum = sum("price_without_nds");
    t.sumNds = sum("sum_nds");
    t.priceWithNds = sum("price_with_nds");
    t.minSum = sum("min_price");
    t.minSumWithNds = sum("min_price_with_nds");
    bool noVat = false;
    try {
        Table& g = goods();
        // If the current goods row has no act value, a dash replaces the VAT sum. A missing data
        // module is caught and leaves the calculated sum.
        noVat = !g.isEmpty() && g.value(L("act")).isNull();
    } catch (...) {
    }
    if (noVat)
        t.sumNds = L("-");
    return t;
}

void TdelivForm::refreshBasisTotals() {
    // Posting the totals can lead back here through the refresh of the views; the flag stops that
    // second run.
    if (syncingTotals_)
        return;
    syncingTotals_ = true;
    Table& b = first_level_CDS;
    // The handler is taken off while totals are posted, so they cannot set off a copy to the goods
    // row. Errors are caught below, so it is put back in any case.
    auto saved = b.afterPost;
    b.afterPost = nullptr;
    const Bookmark current = b.isEmpty() ? 0 : b.bookmark();
    b.disableControls();
    try {
        for (b.first(); !b.eof(); b.next()) {
            const BasisTotals t = basisTotals(b.value(L("id")).toInt());
            b.edit();
            b.setValue(L("start_price"), t.startPrice);
            b.setValue(L("sum"), t.sum);
            // These columns are text: a dash goes in unchanged, numbers are converted, and null
            // stays null.
            auto asText = [](const QVariant& v) {
                if (v.isNull())
                    return QVariant();
                return QVariant(v.typeId() == QMetaType::QString ? v.toString()
                                                                 : text::variantToText(v));
            };
            b.setValue(L("sum_nds"), asText(t.sumNds));
            b.setValue(L("price_with_nds"), asText(t.priceWithNds));
            b.setValue(L("min_sum"), t.minSum);
            b.setValue(L("min_sum_with_nds"), asText(t.minSumWithNds));
            b.post();
        }
        // The walk ends after the last row, so the basis that was current is selected again if it
        // is still shown.
        if (current && b.bookmarkValid(current) && b.viewIndexOf(current) >= 0)
            b.gotoBookmark(current);
    } catch (...) {
        if (b.state() != TableState::Browse)
            b.cancel();
    }
    b.enableControls();
    b.afterPost = saved;
    syncingTotals_ = false;
}

QString TdelivForm::moneyCell(const QVariant& value) const {
    if (value.isNull())
        return QString();
    QVariant precision;
    // A missing data module must not keep a cell from being painted; the precision is then null.
    try {
        Table& g = goods();
        if (!g.isEmpty())
            precision = g.value(L("precision"));
    } catch (...) {
    }
    const QString t =
        value.typeId() == QMetaType::QString ? value.toString() : text::variantToText(value);
    return sumAndRound::moneyTextByPrecision(t, precision);
}

// Tells the grids which cells to highlight while showBuildError has its message open. Without an
// error no cell is marked.
bool TdelivForm::cellMarked(const Table& t, int viewIndex, const QString& fieldName) const {
    if (sError.isEmpty() && iRecordIndx == 0)
        return false;
    const QVariant v = t.valueAt(viewIndex, t.fieldIndex(fieldName));
    const bool empty = v.isNull() || v.toString().isEmpty();
    if (&t == &first_level_CDS) {
        // The error name "deliv_cond" differs from the column name "delivery_cond", so both are
        // compared separately.
        if (sError == L("deliv_cond") && fieldName == L("delivery_cond"))
            return empty;
        return false;
    }
    if (sError == L("start_price") && fieldName == L("start_price"))
        return empty || v.toDouble() == 0;
    if (sError == L("min_price") && fieldName == L("min_price")) {
        // With a row id set, the fault is a minimum price too close to the start price, and just
        // that row is marked. Otherwise each blank or zero minimum price is.
        if (iRecordIndx != 0)
            return t.valueAt(viewIndex, t.fieldIndex(L("id"))).toInt() == iRecordIndx;
        return empty || v.toDouble() == 0;
    }
    return false;
}

QStringList TdelivForm::conditionList() {
    QStringList out;
    core::Tdata_Mod* dm = dataModule();
    if (!dm || !dm->delivery_cond_CDS)
        return out;
    ui::runGuarded([&] {
        auto* ds = dm->delivery_cond_CDS;
        // Closed and opened again with the bid type of the current basis, so the list fits that
        // type; an empty view asks with 0.
        ds->close();
        ds->setParamValue(L("id_zajav"), first_level_CDS.isEmpty()
                                             ? QVariant(0)
                                             : first_level_CDS.value(L("my_bid_type")));
        ds->open();
        for (ds->first(); !ds->eof(); ds->next())
            out << ds->value(L("DELIVERY_TERMS")).toString();
    });
    return out;
}

QStringList TdelivForm::listFor(int basisId, const QString& fieldName, bool& freeText) {
    (void)basisId;
    // In the plain dialog only the condition has a list, and no field takes free text.
    freeText = false;
    if (fieldName == L("delivery_cond"))
        return conditionList();
    return {};
}

void TdelivForm::chooseBasisText(int basisId, const QString& fieldName, const QString& text) {
    // Other fields are ignored here; the export dialog handles them in its override.
    if (fieldName == L("delivery_cond"))
        chooseBasisCondition(basisId, text);
}

} // namespace arb::bidform
