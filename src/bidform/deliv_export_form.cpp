/*
 * Runs the export variant of the delivery-bases dialog, in which condition, delivery specification
 * and place together identify a basis of a lot. A choice made in the dialog enters through
 * chooseBasisText and goes to the handler of its field, which posts it to first_level_CDS. Changes
 * of the main basis also reach the goods row, either by a direct edit here or through
 * sFieldNameMainGrid, vValue and iCorrectMainGridPermission, which the base class reads after a
 * post. A new main condition or a border specification can delete additional bases, after a
 * question to the user. The handlers work on the current row of shared tables, so they locate the
 * row again after steps that move it.
 */
#include "bidform/deliv_export_form.h"

#include "bidform/main_form_access.h"
#include "bidform/sum_and_round.h"
#include "core/data/data_mod.h"
#include "platform/ui/prompter.h"

#include <QPushButton>

namespace arb::bidform {

using table::Bookmark;
using table::KeyViolation;
using table::Table;
using table::TableState;

namespace {

// Meant for ASCII names of fields and objects. Cyrillic text needs QStringLiteral, because
// fromLatin1 would turn each UTF-8 byte into a character of its own.
QString L(const char* s) {
    return QString::fromLatin1(s);
}

// These are searched for as substrings, with case respected. "граница РБ" contains kBorder and so
// passes both tests, while "погранпереход" does not contain "граница" and matches kBorderCrossing
// alone.
const QString kBorderCrossing = QStringLiteral("погранпереход");
const QString kBorderRB = QStringLiteral("граница РБ");
const QString kBorder = QStringLiteral("граница");

// A substring test, so a condition that carries a place name after its code still matches, in
// upper or lower case.
bool has(const QString& text, const char* code) {
    return text.contains(QLatin1String(code), Qt::CaseInsensitive);
}

// These conditions must have a place before the bases can be built (checkBasisRow), and their
// specification is filled in at once when the list offers just one (chooseBasisCondition).
bool isSeaCondition(const QString& cond) {
    return has(cond, "FOB") || has(cond, "CFR") || has(cond, "CIF");
}

// Turns an empty choice into a null value. The callers that compare a field with the new value as
// variants depend on this, since null and an empty string are not the same there.
QVariant orNull(const QString& text) {
    return text.isEmpty() ? QVariant() : QVariant(text);
}

} // namespace

// Passing true makes the base constructor create the tables with the export layout: the unique
// index over condition, specification, place and lot, and the export size of the place field.
TdelivExportForm::TdelivExportForm(QWidget* parent) : TdelivForm(parent, true) {
    // Adding a basis needs a main basis with a condition.
    disconnect(addBtn_, &QPushButton::clicked, nullptr, nullptr);
    // The call above removed the button's earlier receivers. If one stayed connected, a click
    // would run both paths and add two bases.
    connect(addBtn_, &QPushButton::clicked, this,
            [this] { ui::runGuarded([this] { addBasisClickExport(); }); });
}

TdelivExportForm::~TdelivExportForm() = default;

// Scans the stored rows instead of moving the table, so callers keep their current row. The result
// is a null value when the lot has no main basis; if several rows were marked as main, the last
// would win.
QVariant TdelivExportForm::mainValue(int lot, const char* field) {
    Table& b = first_level_CDS;
    const int f = b.fieldIndex(L(field));
    QVariant out;
    for (const table::Row& r : b.allRows())
        if (r[size_t(b.fieldIndex(L("id_good")))].toInt() == lot &&
            r[size_t(b.fieldIndex(L("main_base")))].toInt() == 1)
            out = r[size_t(f)];
    return out;
}

void TdelivExportForm::addBasisClickExport() {
    if (first_level_CDS.isEmpty())
        return;
    // A lot without a main basis stops here too, because mainValue then returns null and its text
    // is empty.
    if (mainValue(lotOfCurrentBasis(), "delivery_cond").toString().isEmpty())
        return;
    addBasisClick();
}

// delivSpecCloseUp works on the current row, so the main basis has to be located first. The answer
// is true even when the lot has no main basis or the specification was not applied.
bool TdelivExportForm::setDelivSpecFromMainGrid(const QString& sDelivSpec, int iIdGood, bool) {
    if (locateMainBasis(iIdGood))
        delivSpecCloseUp(sDelivSpec);
    return true;
}

// Returns false only when the duplicate check refuses the entry. A lot without a main basis counts
// as accepted.
bool TdelivExportForm::setDelivPlaceFromMainGrid(const QString& sDelivPlace, int iIdGood, bool) {
    if (!locateMainBasis(iIdGood))
        return true;
    // With one row in view there is nothing to compare with, so the check and its message are
    // skipped.
    if (first_level_CDS.recordCount() > 1 &&
        !recheckBasisField(orNull(sDelivPlace), L("delivery_place")))
        return false;
    choosePlace(first_level_CDS.value(L("id")).toInt(), sDelivPlace);
    return true;
}

void TdelivExportForm::showDuplicateCondMessage() {
    ui::prompter().inform(QStringLiteral(
        "Неправильный ввод данных! В окне базисов поставки не должно быть одинаковых значений в "
        "поле уточнений условий поставки."));
}

void TdelivExportForm::showDuplicateBasisMessage() {
    ui::prompter().inform(QStringLiteral(
        "Неправильный ввод данных! В таблице дополнительных базисов поставки не могут "
        "присутствовать записи с одинаковыми значениями полей Условия поставки, Уточнение условий "
        "поставки, Пункт/пункты поставки."));
}

// Runs after the main condition has changed: the old specification and place no longer belong to
// it, and the additional bases of the lot are dropped with them.
void TdelivExportForm::clearSpecAndPlace(int iIdGood) {
    Table& b = first_level_CDS;
    {
        const auto mains = rowsWhere(b, [&](const RowAt& r) {
            return r.integer("id_good") == iIdGood && r.integer("main_base") == 1;
        });
        for (Bookmark bm : mains) {
            // rowsWhere also returns rows the filter hides, and such a row can only be made
            // current with the filter off.
            b.setFiltered(false);
            b.gotoBookmark(bm);
            try {
                b.edit();
                b.setValue(L("delivery_spec"), QVariant());
                b.setValue(L("delivery_place"), QVariant());
                b.post();
            } catch (const std::exception& e) {
                b.cancel();
                ui::showException(e);
            }
            b.setFiltered(true);
        }
    }
    // Reached even if clearing the main row failed, since that error is caught and shown inside
    // the loop.
    deleteAdditionalBases(iIdGood);
}

// True means the user refused and the caller must stop. With a single basis in view nothing would
// be lost, so no question is asked; closing the question without Yes counts as a refusal.
bool TdelivExportForm::cancelMainBasisChange() {
    if (first_level_CDS.recordCount() == 1)
        return false;
    return ui::prompter().ask(QStringLiteral("При изменении основного базиса поставки "
                                             "дополнительные базисы поставки будут сброшены. "
                                             "Продолжить операцию?"),
                              QString(), ui::Yes | ui::No, ui::MessageKind::Warning) != ui::Yes;
}

void TdelivExportForm::applyMainDelivSpec(const QString& sDelivSpec) {
    // An empty specification, or one that names the border crossing, leaves the bases as they are.
    if (sDelivSpec.isEmpty() || sDelivSpec.contains(kBorderCrossing))
        return;
    Table& b = first_level_CDS;
    // Walks the rows in view, so the filter decides which bases lose their specification and
    // place.
    for (b.first(); !b.eof(); b.next()) {
        b.edit();
        b.setValue(L("delivery_spec"), QVariant());
        b.setValue(L("delivery_place"), QVariant());
        b.post();
    }
}

// Judges the current row as if `value` already stood in the named field. Say the row holds DAP
// with "граница РБ" and the new condition is FCA: the other bases of the lot are then searched for
// FCA with "граница РБ". A flag of 1 suppresses the message.
bool TdelivExportForm::isBasisUnique(const QVariant& value, const QString& fieldName, int flag,
                                     int mode) {
    Table& b = first_level_CDS;
    if (b.isEmpty())
        return true;
    QString cond = b.value(L("delivery_cond")).toString();
    QString spec = b.value(L("delivery_spec")).toString();
    QString place = b.value(L("delivery_place")).toString();
    if (fieldName.compare(L("delivery_cond"), Qt::CaseInsensitive) == 0)
        cond = value.toString();
    else if (fieldName.compare(L("delivery_spec"), Qt::CaseInsensitive) == 0)
        spec = value.toString();
    else if (fieldName.compare(L("delivery_place"), Qt::CaseInsensitive) == 0)
        place = value.toString();
    const int self = b.value(L("id")).toInt();
    const int lot = b.value(L("id_good")).toInt();
    for (int i = 0; i < b.recordCount(); ++i) {
        // Rows are read by view index, so the current row, whose fields were copied above, does
        // not move.
        const RowAt r{b, i};
        if (r.integer("id") == self || r.integer("id_good") != lot)
            continue;
        bool same = r["delivery_cond"].toString() == cond && r["delivery_spec"].toString() == spec;
        // Mode 3 compares the place as well. In other modes two bases with equal condition and
        // specification count as duplicates whatever their places are.
        if (mode == 3)
            same = same && r["delivery_place"].toString() == place;
        if (same) {
            if (flag != 1)
                showDuplicateBasisMessage();
            return false;
        }
    }
    return true;
}

// Called for each basis while the bid is being built. It returns 0 for an acceptable row, or the
// -1 of showBuildError, which has by then told the user the reason.
int TdelivExportForm::checkBasisRow() {
    Table& b = first_level_CDS;
    const QString cond = b.value(L("delivery_cond")).toString();
    const QString spec = b.value(L("delivery_spec")).toString();
    const QString place = b.value(L("delivery_place")).toString();
    if (isSeaCondition(cond) && place.isEmpty())
        return showBuildError(L("delivery_place"),
                              QStringLiteral(" Для условий поставки '") + cond +
                                  QStringLiteral("' ") +
                                  QStringLiteral("не заполнена запись поля 'Пункт поставки'! "
                                                 "Операция не может быть выполнена."));
    // DAP needs a specification, and a place too unless the specification speaks of the border.
    // DAP with "граница РБ" and no place passes; DAP with "погранпереход" and no place is refused.
    if (has(cond, "DAP")) {
        if (spec.isEmpty())
            return showBuildError(L("delivery_spec"),
                                  QStringLiteral(" Не заполнена одна из записей поля 'Уточнение "
                                                 "условий поставки'! Операция не может быть "
                                                 "выполнена."));
        if (!spec.contains(kBorder) && place.isEmpty())
            return showBuildError(L("delivery_place"),
                                  QStringLiteral(" Не заполнена одна из записей поля 'Пункт "
                                                 "поставки'! Операция не может быть выполнена."));
    }
    return 0;
}

// False covers two cases, no matching basis and a question not answered with Yes. Callers that
// must tell them apart test for matching bases beforehand.
bool TdelivExportForm::resetBasesBySpec(const QString& spec, int mainFlag, bool ask) {
    Table& b = first_level_CDS;
    // Zero stands for an empty view; the row is then not located again at the end.
    const int self = b.isEmpty() ? 0 : b.value(L("id")).toInt();
    const int lot = lotOfCurrentBasis();
    // Compared as a value: the delivery specification text never becomes filter syntax.
    const auto rows = rowsWhere(b, [&](const RowAt& r) {
        return r.integer("id_good") == lot && r.integer("main_base") == mainFlag &&
               r["delivery_spec"].toString() == spec;
    });
    std::vector<Bookmark> doomed;
    for (Bookmark bm : rows) {
        const int i = b.viewIndexOf(bm);
        (void)i;
        doomed.push_back(bm);
    }
    if (doomed.empty())
        return false;
    if (ask) {
        const QString text =
            (mainFlag == 0
                 ? QStringLiteral("При изменении значения поля Уточнение условий поставки "
                                  "данного базиса поставки  некоторые дополнительные "
                                  "базисы могут быть удалены.")
                 : QStringLiteral("При изменении значения поля Уточнение условий поставки "
                                  "основного базиса поставки  дополнительные базисы могут "
                                  "быть удалены.")) +
            QStringLiteral(" Продолжить операцию?");
        if (ui::prompter().ask(text, QString(), ui::Yes | ui::No, ui::MessageKind::Warning) !=
            ui::Yes)
            return false;
    }
    b.disableControls();
    const bool wasFiltered = b.filtered();
    // The collected bases may be hidden by the filter, and they must be reachable to be deleted.
    // The earlier filter state is put back after the loop.
    b.setFiltered(false);
    for (Bookmark bm : doomed) {
        // Deletions are under way in this loop, so each bookmark is tested before it is used.
        if (!b.bookmarkValid(bm))
            continue;
        b.gotoBookmark(bm);
        // The main basis and the basis the user is working on survive even when their
        // specification matches.
        if (b.value(L("main_base")).toInt() == 1 || b.value(L("id")).toInt() == self)
            continue;
        // The sort rows of the basis go with it, through the delete handlers that setupTables
        // installs.
        deleteBasisRow();
    }
    b.setFiltered(wasFiltered);
    if (self)
        b.locate(L("id"), self);
    b.enableControls();
    return true;
}

// Settles conflicts with other bases first, then writes the specification, then copies it to the
// goods row if the basis is the main one. An unfinished edit of the current basis is discarded at
// the start.
void TdelivExportForm::delivSpecCloseUp(const QString& sDelivSpec) {
    Table& b = first_level_CDS;
    if (b.state() == TableState::Edit || b.state() == TableState::Insert)
        b.cancel();
    if (b.isEmpty())
        return;
    // Everything needed later is copied now, because the searches and deletions below may move the
    // current row.
    const int id = b.value(L("id")).toInt();
    const bool isMain = b.value(L("main_base")).toInt() == 1;
    const int lot = b.value(L("id_good")).toInt();
    const QString cond = b.value(L("delivery_cond")).toString();
    const QString mainCond = mainValue(lot, "delivery_cond").toString();
    // Looks through all the lot's bases except the current one, hidden ones included. With
    // sameCond set, a basis counts only if its condition equals the current one.
    auto exists = [&](const QString& spec, bool sameCond) {
        return !rowsWhere(b, [&](const RowAt& r) {
                    return r.integer("id_good") == lot && r.integer("id") != id &&
                           r["delivery_spec"].toString() == spec &&
                           (!sameCond || r["delivery_cond"].toString() == cond);
                }).empty();
    };
    // Under an FCA main condition the two border texts exclude each other within a lot. Choosing
    // "граница РБ" while another basis has "погранпереход" asks whether to delete that basis, and
    // any answer but Yes leaves the current basis unchanged.
    if (has(mainCond, "FCA")) {
        if (b.value(L("delivery_spec")).toString() == sDelivSpec)
            return;
        if (sDelivSpec.contains(kBorder)) {
            // Another basis already has this condition and specification, so the choice is dropped
            // without a message.
            if (exists(sDelivSpec, true))
                return;
            if (exists(kBorderCrossing, false) && !resetBasesBySpec(kBorderCrossing, 0, true))
                return;
        }
        if (sDelivSpec.contains(kBorderCrossing)) {
            if (exists(kBorderRB, false) && !resetBasesBySpec(kBorderRB, 0, true))
                return;
        }
    } else if (isMain && sDelivSpec.contains(kBorder)) {
        // Under other main conditions, only a choice on the main basis removes the border-crossing
        // bases.
        resetBasesBySpec(kBorderCrossing, 0, true);
    }
    b.locate(L("id"), id);
    try {
        b.edit();
        // The list of places depends on condition and specification, so a place chosen for the old
        // specification cannot stay.
        b.setValue(L("delivery_place"), QString());
        b.setValue(L("delivery_spec"), orNull(sDelivSpec));
        b.post();
        // The goods row is written directly here. The main-grid permission is not raised, so the
        // post handler of the bases does not copy anything itself.
        if (isMain) {
            Table& g = goods();
            if (g.locate(L("id_good"), lot)) {
                g.edit();
                g.setValue(L("my_add_terms_delivery"), sDelivSpec);
                g.setValue(L("delivery_place"), QString());
                g.post();
            }
        }
    } catch (const KeyViolation&) {
        // The error may also come from the goods table, when the basis has already been posted.
        // There is something to cancel only if the basis is still being edited.
        if (b.state() != TableState::Browse)
            b.cancel();
        showDuplicateBasisMessage();
    } catch (const std::exception& e) {
        if (b.state() != TableState::Browse)
            b.cancel();
        ui::showException(e);
    }
    refreshViews();
}

void TdelivExportForm::chooseBasisCondition(int basisId, const QString& cond) {
    Table& b = first_level_CDS;
    if (!b.locate(L("id"), basisId))
        return;
    const QVariant newCond = orNull(cond);
    if (b.value(L("delivery_cond")) == newCond)
        return;
    // The duplicate check comes before the question and the deletions, so a refused condition
    // costs the lot nothing.
    if (!recheckBasisField(newCond, L("delivery_cond")))
        return;
    const bool isMain = b.value(L("main_base")).toInt() == 1;
    const int lot = b.value(L("id_good")).toInt();
    if (isMain) {
        // Last exit before data changes: from here on the additional bases are deleted.
        if (cancelMainBasisChange())
            return;
        deleteAdditionalBases(lot);
        // Deleting rows may leave another basis current, while the post below writes to the
        // current one.
        b.locate(L("id"), basisId);
        Table& g = goods();
        if (g.locate(L("id_good"), lot)) {
            try {
                g.edit();
                // The lot's specification and place belonged to the old condition. The condition
                // itself reaches this row later, from the post handler.
                g.setValue(L("my_add_terms_delivery"), QString());
                g.setValue(L("delivery_place"), QString());
                g.post();
            } catch (const std::exception& e) {
                g.cancel();
                ui::showException(e);
            }
        }
    }
    // Clears the basis's specification and place in the same post as the new condition. On a
    // duplicate key the old values stay and the sort rows are not touched.
    if (!postBasisCondition(newCond, isMain, true))
        return;
    // Takes just the sort row of the lot itself under this basis; the rows of the lot's positions
    // keep their CUR_USL_OPL.
    for (Bookmark bm : rowsWhere(second_level_CDS, [&](const RowAt& r) {
             return r.integer("id_first_level") == basisId && r.integer("id_good") == lot;
         })) {
        second_level_CDS.gotoBookmark(bm);
        sumAndRound::writeDataSetField(vValue, L("CUR_USL_OPL"), second_level_CDS);
    }
    if (isSeaCondition(cond)) {
        b.locate(L("id"), basisId);
        // specList moves the bases table and the goods table, hence the new locate before the
        // specification is applied.
        const QStringList specs = specList(basisId);
        if (specs.size() == 1) {
            b.locate(L("id"), basisId);
            delivSpecCloseUp(specs.front());
        }
    }
    refreshViews();
}

void TdelivExportForm::mainBaseClicked(int, bool) {
    // The main basis is never switched in this dialog.
}

void TdelivExportForm::chooseSpec(int basisId, const QString& spec) {
    if (!first_level_CDS.locate(L("id"), basisId))
        return;
    // Outside the FCA branch delivSpecCloseUp would write an equal specification again and empty
    // the place with it, so an unchanged choice ends here.
    if (first_level_CDS.value(L("delivery_spec")).toString() == spec)
        return;
    delivSpecCloseUp(spec);
}

void TdelivExportForm::choosePlace(int basisId, const QString& place) {
    Table& b = first_level_CDS;
    if (!b.locate(L("id"), basisId))
        return;
    const QVariant newPlace = orNull(place);
    // Compared as text, so a null place and an empty choice count as equal.
    if (b.value(L("delivery_place")).toString() == place)
        return;
    const bool isMain = b.value(L("main_base")).toInt() == 1;
    try {
        b.edit();
        if (isMain) {
            // These three must be set before the post, because the handler that copies the place
            // to the goods row reads them while the post runs.
            sFieldNameMainGrid = L("delivery_place");
            vValue = place;
            iCorrectMainGridPermission = 1;
        }
        b.setValue(L("delivery_place"), newPlace);
        b.post();
    } catch (const KeyViolation&) {
        b.cancel(); // the old place stays
        // Left in place, these values would be written to the goods row by the next post of a main
        // basis.
        iCorrectMainGridPermission = 0;
        sFieldNameMainGrid.clear();
        vValue = QVariant();
        showDuplicateBasisMessage();
    }
    iCorrectMainGridPermission = 0;
    refreshViews();
}

QStringList TdelivExportForm::conditionList() {
    QStringList out;
    core::Tdata_Mod* dm = dataModule();
    if (!dm || first_level_CDS.isEmpty())
        return out;
    ui::runGuarded([&] {
        const int lot = first_level_CDS.value(L("id_good")).toInt();
        const int bidType = first_level_CDS.value(L("my_bid_type")).toInt();
        const bool isMain = first_level_CDS.value(L("main_base")).toInt() == 1;
        const QString mainCond = mainValue(lot, "delivery_cond").toString();
        const QString mainSpec = mainValue(lot, "delivery_spec").toString();
        // The list for an additional basis takes the main basis's condition and specification into
        // account. For the main basis, or while the main condition is blank, both are passed as
        // empty.
        const bool withMain = !isMain && !mainCond.isEmpty();
        dm->GetDelivCondExp(bidType, withMain ? mainCond : QString(),
                            withMain ? mainSpec : QString(), bidType == 23 ? 45 : 4, -1, QString(),
                            0, 0, QString(), QString(), QString(), QString());
        auto* ds = dm->deliv_cond_exp_CDS;
        for (ds->first(); !ds->eof(); ds->next())
            out << ds->value(L("DELIVERY_TERMS")).toString();
    });
    return out;
}

// Besides reading the list, this makes the given basis and its lot's goods row current. Without a
// data module, or for an unknown basis, the list is empty.
QStringList TdelivExportForm::specList(int basisId) {
    QStringList out;
    core::Tdata_Mod* dm = dataModule();
    Table& b = first_level_CDS;
    if (!dm || !b.locate(L("id"), basisId))
        return out;
    ui::runGuarded([&] {
        const int lot = b.value(L("id_good")).toInt();
        const bool isMain = b.value(L("main_base")).toInt() == 1;
        const QString own = b.value(L("delivery_cond")).toString();
        Table& g = goods();
        g.locate(L("id_good"), lot); // the list goes by the lot's application type
        dm->GetDelivSpecExp(mainValue(lot, "delivery_cond").toString(), isMain ? 1 : 0,
                            isMain ? QString() : own, mainValue(lot, "delivery_spec").toString(),
                            QString(), b.fieldByName(L("my_bid_type")).asString(), -1, QString(), 0,
                            0, QString(), QString(), QString(), QString());
        auto* ds = dm->deliv_spec_exp_CDS;
        for (ds->first(); !ds->eof(); ds->next())
            out << ds->value(L("delivery_specification")).toString();
    });
    return out;
}

// The three fields depend on each other: specifications follow the condition, and places follow
// both. freeText starts as false, so only the place branch can allow typed text.
QStringList TdelivExportForm::listFor(int basisId, const QString& fieldName, bool& freeText) {
    freeText = false;
    if (fieldName == L("delivery_cond"))
        return conditionList();
    if (fieldName == L("delivery_spec"))
        return specList(basisId);
    if (fieldName == L("delivery_place")) {
        Table& b = first_level_CDS;
        if (!b.locate(L("id"), basisId))
            return {};
        const QString cond = b.value(L("delivery_cond")).toString();
        const QString spec = b.value(L("delivery_spec")).toString();
        // No list is offered in these cases and the place is typed in. The two Russian words must
        // match in case, the FCA code need not.
        if (spec.contains(QStringLiteral("пределами")) || spec.contains(QStringLiteral("порт")) ||
            has(cond, "FCA")) {
            freeText = true;
            return {};
        }
        QStringList out;
        core::Tdata_Mod* dm = dataModule();
        if (!dm)
            return out;
        ui::runGuarded([&] {
            dm->GetDelivPlaceExp(cond, spec, 0, -1, QString(), 0, 0, QString(), QString(),
                                 QString(), QString());
            auto* ds = dm->deliv_place_exp_CDS;
            for (ds->first(); !ds->eof(); ds->next())
                out << ds->value(L("delivery_place")).toString();
        });
        return out;
    }
    return {};
}

// An unknown field name is ignored. Each handler locates the basis by its id, so the caller need
// not make it current.
void TdelivExportForm::chooseBasisText(int basisId, const QString& fieldName, const QString& text) {
    if (fieldName == L("delivery_cond"))
        chooseBasisCondition(basisId, text);
    else if (fieldName == L("delivery_spec"))
        chooseSpec(basisId, text);
    else if (fieldName == L("delivery_place"))
        choosePlace(basisId, text);
}

void TdelivExportForm::setAverageQuotaPriceDelivUnit(int iIdGood,
                                                     IMultibasePriceCorridor& request) {
    Table& b = first_level_CDS;
    const int lot = lotOfCurrentBasis();
    // The bases are collected before the loop, because the filter is switched off and on for each
    // of them.
    const auto bases = rowsWhere(b, [&](const RowAt& r) {
        return r.integer("main_base") == 0 && r.integer("id_good") == lot;
    });
    for (Bookmark bm : bases) {
        b.setFiltered(false);
        b.gotoBookmark(bm);
        const int basisId = b.value(L("id")).toInt();
        for (Bookmark sb : rowsWhere(second_level_CDS, [&](const RowAt& r) {
                 return r.integer("id_first_level") == basisId;
             })) {
            // Basis and sort row are both made current before each request, which is given no
            // other sign of the row it is meant for than the goods id.
            second_level_CDS.gotoBookmark(sb);
            request.setPriceCorridorMultibase(iIdGood);
        }
        b.setFiltered(true);
    }
    refreshViews();
}

} // namespace arb::bidform
