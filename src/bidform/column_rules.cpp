// The rules of the goods tree's columns, one object per column, and the
// grid's editing permission.

#include "bidform/column_rules.h"

#include "bidform/deliv_form.h"
#include "bidform/delivery_period_frame.h"
#include "bidform/firms_cargo.h"
#include "bidform/firms_cargo_new.h"
#include "bidform/main_parent_form.h"
#include "bidform/process_context.h"
#include "bidform/sum_and_round.h"
#include "core/data/data_mod.h"
#include "platform/text/text.h"
#include "platform/ui/band_tree_view.h"
#include "platform/ui/column_delegate.h"
#include "platform/ui/grid_schema.h"
#include "platform/ui/prompter.h"
#include "platform/ui/table_tree_model.h"

#include <QComboBox>

namespace arb::bidform {

namespace {

// The Cyrillic literals are UTF-8 bytes, so they must pass through fromUtf8. Field names are plain
// ASCII and go through fromLatin1 or QStringLiteral instead.
QString L(const char* s) {
    return QString::fromUtf8(s);
}

// Insert counts as editing, so a caller that tests this before edit() does not start a second edit
// on a freshly inserted row.
bool isEditing(const table::Table& t) {
    return t.state() == table::TableState::Edit || t.state() == table::TableState::Insert;
}

// Yields an empty string both for a null editor (qobject_cast passes null through) and for an
// editor that is not a combo box. Callers therefore can't tell "no editor" from "nothing chosen".
QString comboText(QWidget* editor) {
    auto* combo = qobject_cast<QComboBox*>(editor);
    return combo == nullptr ? QString() : combo->currentText();
}

// A missing, closed or empty table and an unknown field all read as empty text, so the handlers
// below can query a lookup without checking first that it was opened or found a row.
QString dsText(table::Table* t, const char* field) {
    if (t == nullptr || !t->active() || t->isEmpty())
        return {};
    const table::Field* f = t->findField(QString::fromLatin1(field));
    return f == nullptr ? QString() : text::variantToText(f->value());
}

// Same guards as dsText, but the value keeps its type. An invalid QVariant stands for "nothing
// there". The close-up handlers mostly write the result straight into the goods row, so an empty
// lookup clears the field there.
QVariant dsValue(table::Table* t, const char* field) {
    if (t == nullptr || !t->active() || t->isEmpty())
        return {};
    const table::Field* f = t->findField(QString::fromLatin1(field));
    return f == nullptr ? QVariant() : f->value();
}

// Digits after the first ",".
int decimalsOf(const QString& text) {
    // For "12,345" the comma is at index 2 and the size is 6, giving 6 - 2 - 1 = 3. A trailing
    // comma as in "12," gives 0, the same as no comma at all.
    const int comma = text.indexOf(u',');
    return comma < 0 ? 0 : int(text.size()) - comma - 1;
}

// Removes the no-break space (U+00A0) as well as the plain one, since either can separate
// thousands in a formatted number.
QString noBlanks(QString text) {
    text.remove(u' ');
    text.remove(QChar(0x00A0));
    return text;
}

// The entered number with "," as decimal separator; false for no number.
bool toNumber(const QVariant& value, double& out) {
    // Double and int are taken as they are. Every other type, a 64-bit integer included, goes
    // through its text form below, where "1 234,5" becomes "1234,5" before parsing.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int) {
        out = value.toDouble();
        return true;
    }
    return text::tryTextToFloat(noBlanks(text::variantToText(value)), out);
}

} // namespace

// Null has two causes: an index outside the schema, or a column for which buildColumnRules created
// no rule and whose slot stayed empty. Callers must test for it. The pointer belongs to rules_ and
// dies when the rules are rebuilt.
TColumnRule* TMain_Parent_Form::columnRule(int column) const {
    if (column < 0 || column >= int(rules_.size()))
        return nullptr;
    return rules_[size_t(column)].get();
}

// The result is the error text, and an empty string means the entry is accepted. Blank text, "0"
// and anything that parses to zero, such as "0,00", are refused. Text that is no number at all
// passes here, because only a successful parse can make it count as zero.
void TMain_Parent_Form::checkNotZeroInput(const QVariant& value, QString& error) const {
    const QString t = text::variantToText(value).trimmed();
    double d = 0;
    const bool zero = t.isEmpty() || t == QLatin1String("0") || (toNumber(value, d) && d == 0);
    error = zero ? L("Неправильный ввод данных! Для  отмены нажмите клавишу ESC!") : QString();
}

// Decides in a fixed order, first match wins: a collapsed node with children is locked, a position
// needs onPositions, then the rule's own allow decides, then always, and last the wood test. A
// rule's allow and always therefore have no effect on positions.
bool TMain_Parent_Form::cxDBTreeList1Editing(const QModelIndex& index) {
    if (!index.isValid() || !model_)
        return false;
    // Children hang on column 0 in Qt's tree models, so the clicked cell is mapped there before it
    // is asked for children, expansion or parent.
    const QModelIndex node = index.siblingAtColumn(0);
    if (model_->hasChildren(node) && !cxDBTreeList1->isExpanded(node))
        return false;
    const TColumnRule* rule = columnRule(index.column());
    if (node.parent().isValid())
        return rule != nullptr && rule->onPositions;
    if (rule != nullptr && rule->allow)
        return rule->allow();
    if (rule != nullptr && rule->always)
        return true;
    // Columns with neither allow nor always stay locked until the lot has a wood value. The name,
    // direction and wood columns set always, which lets the user fill a new lot up to the point
    // where the others open.
    return !text::variantToText(node.siblingAtColumn(cols.wood_Column).data(ui::ValueRole))
                .trimmed()
                .isEmpty();
}

// Deferred copy to the positions. Validators and some change handlers only raise iUpdateChildren,
// and the copy happens here once the editor is finished. While a position is focused the flag is
// left raised, not dropped.
void TMain_Parent_Form::cxDBTreeList1Edited(const QModelIndex&) {
    if (!IsLevelOne() && iUpdateChildren == 1) {
        update_children();
        iUpdateChildren = 0;
    }
}

// Empties the focused lot before a new goods name is put in. How much goes depends on the type:
// type 5 loses only wood and diameter, type 11 nothing, and the others everything except NAME_GOOD
// and the fields in keptNames, along with the lot's dependent rows.
void TMain_Parent_Form::clearRowForNewName() {
    table::Table& g = *goods();
    const char* keptNames[] = {"my_id_name_good", "code_tnved", "my_bid_type", "ID_GOOD",
                               "add_good",        "base_good",  "price_step"};
    // Values are read before any field is cleared and written back by position, so kept[i] belongs
    // to keptNames[i]. The index 3 used further down for ID_GOOD relies on that order too;
    // inserting a name before it would hand the wrong id to the deletions.
    QVariantList kept;
    for (const char* f : keptNames)
        kept << g.value(QString::fromLatin1(f));
    // Must come before the clearing below, while the row still holds its old values.
    copy_focused_row();
    const int type = ownType();
    if (!isEditing(g))
        g.edit();
    if (type == 5) {
        g.setValue(QStringLiteral("wood"), QVariant());
        g.setValue(QStringLiteral("diameter"), QVariant());
    } else if (type != 11) {
        // Every field, also those without a column (is_active,
        // long_term_deal), starts empty for the new good.
        for (int i = 0; i < g.fieldCount(); ++i)
            if (g.field(i).name().compare(QLatin1String("NAME_GOOD"), Qt::CaseInsensitive) != 0)
                g.field(i).clear();
        int i = 0;
        for (const char* f : keptNames)
            g.setValue(QString::fromLatin1(f), kept[i++]);
        // The direction is emptied, then preset to 2 with its display name when the session stage
        // is 32. The code and the name are two separate fields and have to be set together.
        g.setValue(QStringLiteral("id_naprav"), QVariant());
        if (sessionValue(QStringLiteral("id_session_stage")) == 32) {
            g.setValue(QStringLiteral("id_naprav"), 2);
            g.setValue(QStringLiteral("my_name_naprav"), L("Продажа"));
        }
        clearTempRow();
        // Uses the saved id to remove what hangs on this lot elsewhere: its entry in the
        // firmsCargoNew form if that exists, the quarter rows and the payment rows.
        const int id = kept[3].toInt();
        if (processForms().firmsCargoNew != nullptr)
            processForms().firmsCargoNew->delLot(id);
        // The lot's quarter rows and payment terms belong to the old good.
        if (deliv_period) {
            // The filter is set first, so that delRecords works on the filtered rows.
            deliv_period->setFilter();
            deliv_period->delRecords();
        }
        deletePaymentRows({id});
        cxDBTreeList1->viewport()->update();
    }
}

// Completes a change of goods name. It acts only if valueChanged raised iNameGoodChanged, so
// opening and closing the list without a change does nothing. A lot with no name takes the new one
// at once, a composite lot refuses it, and any other lot asks first, because accepting clears the
// row.
void TMain_Parent_Form::name_good_ColumnPropertiesCloseUp() {
    table::Table* g = goods();
    QWidget* editor = cxDBTreeList1->activeEditor();
    // The text the editor shows; without one, the name chosen in the list.
    const QString newName =
        comboText(editor).isEmpty() ? dsText(dm_->name_good_CDS, "GOOD_NAME") : comboText(editor);
    if (g == nullptr || iNameGoodChanged != 1 || newName.trimmed().isEmpty())
        return;
    ui::ColumnDelegate* d = cxDBTreeList1->columnDelegate();
    // Both values are copied out of the lookup now, before the questions and the clearing below
    // run.
    stat_good = dsValue(dm_->name_good_CDS, "stat_good").toInt();
    const QVariant tnved = dsValue(dm_->name_good_CDS, "tnved");
    if (!isEditing(*g))
        g->edit();
    // An empty old name means there is nothing to lose, so the question is skipped.
    bool take = rowText(QStringLiteral("name_good")).isEmpty();
    if (!take) {
        const QModelIndex node = focusedNode();
        // A node with children is a composite lot. The warning is shown and the editor is set back
        // to the stored name, with the row left uncleared.
        if (node.isValid() && model_->rowCount(node) > 0) {
            ui::prompter().warn(L("Для сборного лота значение поля \"Наименование товара\" не "
                                  "может быть изменено!"),
                                L("Подача заявок"));
            if (editor != nullptr)
                d->setEditorValue(editor, g->value(QStringLiteral("name_good")));
        } else if (ui::prompter().ask(L("При изменении значения поля  \"Наименование товара\" "
                                        "все или некоторые поля этой заявки будут очищены. "
                                        "Продолжить операцию?"),
                                      L("Подача заявок"), ui::Yes | ui::No,
                                      ui::MessageKind::Warning) == ui::Yes) {
            clearRowForNewName();
            take = true;
        } else if (editor != nullptr) {
            // On refusal the editor still shows the new text, so the stored name is put back and
            // the editor is locked.
            d->setEditorValue(editor, g->value(QStringLiteral("name_good")));
            ui::ColumnDelegate::setEditorReadOnly(editor, true);
        }
    }
    if (take) {
        if (editor != nullptr)
            ui::ColumnDelegate::setEditorReadOnly(editor, true);
        block_name_good = true;
        // Posts the cleared row first, then reopens it, so the clearing and the new name's values
        // go in as two separate changes.
        g->post();
        g->edit();
        g->setValue(QStringLiteral("code_tnved"), tnved);
        g->setValue(QStringLiteral("my_id_name_good"), stat_good);
        // The lookup depends on the lot type and the chosen good, so it is closed, given both
        // parameters and opened again before id_addit_good is read from it. An exception on
        // opening is shown and the change goes on; if the table is then not active, dsValue gives
        // an empty my_ID_ADDIT.
        dm_->good_id_addit_CDS->close();
        dm_->good_id_addit_CDS->setParamValue(QStringLiteral("id_zajav"), ownType());
        dm_->good_id_addit_CDS->setParamValue(QStringLiteral("stat_good"), stat_good);
        try {
            dm_->good_id_addit_CDS->open();
        } catch (const std::exception& e) {
            ui::showException(e);
        }
        g->setValue(QStringLiteral("name_good"), newName);
        g->setValue(QStringLiteral("my_ID_ADDIT"),
                    dsValue(dm_->good_id_addit_CDS, "id_addit_good"));
        g->setValue(QStringLiteral("reg_number"), dsValue(dm_->name_good_CDS, "id"));
        const int id = g->value(QStringLiteral("ID_GOOD")).toInt();
        // The delivery form keeps its own copy of the name and condition per lot id. The new name
        // is passed on and the condition is reset with an empty string.
        if (delivFormMain != nullptr) {
            delivFormMain->setNameGoodFromMainGrid(newName, id);
            delivFormMain->setDelivCondFromMainGrid(QString(), id,
                                                    g->value(QStringLiteral("base_good")).toBool());
            if (iNameGoodChanged == 1)
                delivFormMain->nameGoodChanged(id);
        }
    }
    if (isEditing(*g))
        g->post();
    // Reached after a refusal as well, so a rejected name is not offered again by the next
    // close-up unless the value changes once more.
    iNameGoodChanged = 0;
    sNameGood.clear();
}

// Fills rules_ with one object per column that needs special behaviour; the remaining slots stay
// null. The schema, the tree and dm_ must exist beforehand. The hooks outlive this function, so
// they capture the small helpers by value; a reference capture of a local would dangle.
void TMain_Parent_Form::buildColumnRules() {
    rules_.clear();
    rules_.resize(size_t(schema_->columnCount()));
    // Creates the rule and stores it at the column's schema index, so the column must lie within
    // the schema. A second call for the same column replaces the first rule and invalidates
    // references to it. The returned reference stays good otherwise, since the object lives on the
    // heap.
    auto rule = [this](int column) -> TColumnRule& {
        auto r = std::make_unique<TColumnRule>();
        r->column = schema_->column(column).name;
        rules_[size_t(column)] = std::move(r);
        return *rules_[size_t(column)];
    };
    ui::ColumnDelegate* d = cxDBTreeList1->columnDelegate();
    auto g = [this]() -> table::Table& { return *goods(); };
    auto id = [this]() { return rowInt(QStringLiteral("ID_GOOD")); };
    // Copies the lot's values to its positions. It does nothing while a position is focused, so
    // handlers that also run on positions may call it unconditionally.
    auto copy = [this] {
        if (!IsLevelOne())
            update_children();
    };
    // A lookup read-only on positions: the switch, then the lookup reopened.
    auto lotLookup = [this](void (TMain_Parent_Form::*opener)()) {
        // The editor is switched first and the lookup reopened only for a lot, which spares a
        // query for an editor nobody can change. A null opener means just the switch.
        return [this, opener](QWidget* editor) {
            const bool position = IsLevelOne();
            ui::ColumnDelegate::setEditorReadOnly(editor, position);
            if (!position && opener != nullptr)
                (this->*opener)();
        };
    };
    auto readOnly = [](QWidget* editor) { ui::ColumnDelegate::setEditorReadOnly(editor, true); };

    // ---- goods name
    {
        TColumnRule& r = rule(cols.name_good_Column);
        r.always = true;
        r.valueChanged = [this](QWidget*) { iNameGoodChanged = 1; };
        r.initPopup = [this](QWidget* editor) {
            const int t = ownType();
            // On a position the popup is left untouched unless the type is 5, 11, 13 or 16 to 21.
            // With type 14, for example, this returns early, so the editor is not unlocked and
            // sNameGood is not refreshed.
            if (IsLevelOne() && !(t == 5 || t == 11 || t == 13 || (t >= 16 && t <= 21)))
                return;
            ui::ColumnDelegate::setEditorReadOnly(editor, false);
            sNameGood = rowText(QStringLiteral("name_good"));
        };
        r.closeUp = [this](QWidget*) { name_good_ColumnPropertiesCloseUp(); };
    }
    {
        TColumnRule& r = rule(cols.id_naprav_Column);
        r.always = true;
        r.initPopup = [this](QWidget* editor) {
            // Once num_lot_update has a value, the direction can no longer be changed. The
            // close-up handler tests the same read-only state before it writes.
            ui::ColumnDelegate::setEditorReadOnly(
                editor, !rowValue(QStringLiteral("num_lot_update")).isNull());
        };
        r.closeUp = [this, g, copy](QWidget* editor) {
            auto* combo = qobject_cast<QComboBox*>(editor);
            if (combo == nullptr || ui::ColumnDelegate::isEditorReadOnly(editor) ||
                combo->currentText() == rowText(QStringLiteral("my_Name_Naprav")))
                return;
            if (!isEditing(g()))
                g().edit();
            // The code is the list index plus one: the first entry gives 1, the second 2. The
            // order of the combo's entries is therefore part of the stored data.
            g().setValue(QStringLiteral("id_naprav"), combo->currentIndex() + 1);
            g().setValue(QStringLiteral("my_Name_Naprav"), combo->currentText());
            g().setValue(QStringLiteral("name_finance"), QString());
            // Choosing the first direction drops max_price. The field is looked up first because
            // not every goods table need have it.
            if (combo->currentIndex() == 0 && g().findField(QStringLiteral("max_price")))
                g().setValue(QStringLiteral("max_price"), QVariant());
            setNotFlicker();
            copy();
        };
    }
    {
        TColumnRule& r = rule(cols.wood_Column);
        r.always = true;
        r.initPopup = lotLookup(&TMain_Parent_Form::open_wood_ds);
        r.closeUp = [this, g, copy, readOnly](QWidget* editor) {
            if (IsLevelOne())
                return;
            // Filling wood is also what opens the columns without their own permission, see the
            // last test in cxDBTreeList1Editing.
            writeCDS(dsValue(dm_->type_wood_CDS, "type_wood"), QStringLiteral("wood"));
            readOnly(editor);
            copy();
        };
    }
    // ---- the composite-lot check box
    rule(cols.base_good_Column).valueChanged = [this](QWidget*) {
        base_good_ColumnPropertiesEditValueChanged();
    };
    // ---- simple lookups: copy to positions on close-up
    struct Simple {
        // One row per lookup column whose close-up needs no more than a copy. With onlyWhenEditing
        // set, the copy is skipped if the row is not being edited, that is, if nothing is pending
        // in it.
        int column;
        void (TMain_Parent_Form::*opener)();
        bool onlyWhenEditing;
    };
    for (const Simple& s :
         {Simple{cols.standart_Column, &TMain_Parent_Form::open_standart_qva_ds, false},
          Simple{cols.humidity_Column, &TMain_Parent_Form::open_damp_ds, true},
          Simple{cols.length_Column, &TMain_Parent_Form::open_length_ds, true},
          Simple{cols.limit_deviations_Column, &TMain_Parent_Form::open_dev_ds, true},
          Simple{cols.goods_tenders_Column, &TMain_Parent_Form::open_goods_tenders_ds, false}}) {
        TColumnRule& r = rule(s.column);
        r.initPopup = lotLookup(s.opener);
        r.closeUp = [this, g, copy, readOnly, s](QWidget* editor) {
            if (IsLevelOne() || (s.onlyWhenEditing && !isEditing(g())))
                return;
            copy();
            readOnly(editor);
        };
    }
    {
        TColumnRule& r = rule(cols.stand_vol_Column);
        r.initPopup = lotLookup(&TMain_Parent_Form::open_standart_vol_ds);
        r.closeUp = [this, copy, readOnly](QWidget* editor) {
            if (IsLevelOne())
                return;
            // The lookup's value wins. If it has none, because the table is closed, empty or the
            // field is null, the text shown in the editor is stored instead.
            writeCDS(dsValue(dm_->standart_vol_CDS, "OKSMT_MADE").isNull()
                         ? QVariant(comboText(editor))
                         : dsValue(dm_->standart_vol_CDS, "OKSMT_MADE"),
                     QStringLiteral("OKSMT_MADE"));
            copy();
            readOnly(editor);
        };
    }
    {
        TColumnRule& r = rule(cols.nds_Column);
        r.initPopup = lotLookup(&TMain_Parent_Form::open_nds_ds);
        r.closeUp = [this, copy](QWidget*) {
            if (IsLevelOne())
                return;
            writeCDS(dsValue(dm_->nds_CDS, "nds_val").toDouble(), QStringLiteral("act"));
            copy();
        };
    }
    {
        TColumnRule& r = rule(cols.name_NDS_Column);
        r.initPopup = lotLookup(&TMain_Parent_Form::open_nds_ds);
        r.closeUp = [this, g, id, copy](QWidget*) {
            if (IsLevelOne())
                return;
            if (!isEditing(g()))
                g().edit();
            g().setValue(QStringLiteral("act"), dsValue(dm_->nds_CDS, "nds_val"));
            g().setValue(QStringLiteral("name_nds"), dsValue(dm_->nds_CDS, "nds_name"));
            // The sums are recomputed after the new rate is in the row, and the delivery form is
            // told last. Moving these calls above the setValue lines would calculate with the old
            // rate.
            sumAndRound::setLotSums(g());
            sumAndRound::setMinPriceSums(g());
            if (delivFormMain != nullptr)
                delivFormMain->setPricesWhenNdsChanged(id());
            setNotFlicker();
            copy();
        };
    }
    {
        TColumnRule& r = rule(cols.my_code_val_name_eng_Column);
        r.initPopup = lotLookup(&TMain_Parent_Form::open_code_val_ds);
        r.closeUp = [this, g, id, copy, readOnly](QWidget* editor) {
            if (IsLevelOne())
                return;
            if (delivFormMain != nullptr)
                delivFormMain->setCurrencyFromMainGrid(comboText(editor), id());
            if (!isEditing(g()))
                g().edit();
            readOnly(editor);
            g().setValue(QStringLiteral("code_val"), dsValue(dm_->code_val_CDS, "code_val"));
            g().setValue(QStringLiteral("my_code_val_name_eng"),
                         dsValue(dm_->code_val_CDS, "name_eng"));
            // The precisions are compared as text, so the same number held in two different types
            // does not count as a change. Going from "2" to "0" clears the start price, while a
            // currency with the same precision leaves it. The comparison has to come before the
            // new precision is stored.
            const QVariant precision = dsValue(dm_->code_val_CDS, "precision");
            // Only the lot row's start price goes; the positions keep theirs.
            if (text::variantToText(g().value(QStringLiteral("precision"))) !=
                text::variantToText(precision))
                g().setValue(QStringLiteral("start_price"), QVariant());
            g().setValue(QStringLiteral("precision"), precision);
            sumAndRound::setLotSums(g());
            copy();
            if (isEditing(g()))
                g().post();
            // A one-shot request to blank the price in the delivery form. It is served after the
            // row is posted and then lowered, so the next currency change does not repeat it.
            if (iSetNullStartPriceDelivBasisNull == 1) {
                if (delivFormMain != nullptr)
                    delivFormMain->setPriceFromMainGrid(QString(), id(),
                                                        rowInt(QStringLiteral("add_good")));
                iSetNullStartPriceDelivBasisNull = 0;
            }
        };
    }
    {
        TColumnRule& r = rule(cols.my_ed_izm_Column);
        r.initPopup = [this](QWidget* editor) {
            const bool position = IsLevelOne();
            // The unit is chosen on one level only: on positions for type 5, on the lot for the
            // other types.
            if ((ownType() != 5 && !position) || (ownType() == 5 && position)) {
                ui::ColumnDelegate::setEditorReadOnly(editor, false);
                open_ed_izm_ds();
            } else {
                ui::ColumnDelegate::setEditorReadOnly(editor, true);
            }
        };
        // Unlike its neighbours this handler has no early return for positions, because with type
        // 5 that is where the unit is chosen. copy() itself skips positions.
        r.closeUp = [this, g, copy, readOnly](QWidget* editor) {
            readOnly(editor);
            if (!isEditing(g()))
                g().edit();
            g().setValue(QStringLiteral("ed_izm"), dsValue(dm_->ed_izm_CDS, "code"));
            g().setValue(QStringLiteral("my_ed_izm"), dsValue(dm_->ed_izm_CDS, "name_sh"));
            setNotFlicker();
            copy();
            if (processForms().firmsCargo != nullptr)
                processForms().firmsCargo->updateEdIzm(dsText(dm_->ed_izm_CDS, "name_sh"));
        };
    }
    {
        TColumnRule& r = rule(cols.vid_oplaty_Column);
        r.initPopup = lotLookup(&TMain_Parent_Form::open_usl_opl_ds);
        r.closeUp = [this, g, copy](QWidget*) {
            if (IsLevelOne())
                return;
            if (!isEditing(g()))
                g().edit();
            const QVariant kind = dsValue(dm_->usl_opl_CDS, "usl_opl");
            g().setValue(QStringLiteral("my_type_prepayment"), kind);
            g().setValue(QStringLiteral("my_id_payment"), dsValue(dm_->usl_opl_CDS, "id_usl_opl"));
            // A chosen payment kind starts the terms afresh: percent and additional terms are
            // blanked so that they don't survive from the previous kind. An empty kind leaves them
            // alone.
            if (!text::variantToText(kind).isEmpty()) {
                g().setValue(QStringLiteral("my_prepayment"), QString());
                g().setValue(QStringLiteral("my_add_terms_payment"), QString());
            }
            setNotFlicker();
            copy();
        };
    }
    {
        TColumnRule& r = rule(cols.transport_Column);
        r.initPopup = [this](QWidget* editor) {
            // The list can be opened on a position too, but the close-up below stores nothing
            // there.
            ui::ColumnDelegate::setEditorReadOnly(editor, false);
            open_transport_ds();
        };
        r.closeUp = [this, copy](QWidget*) {
            if (IsLevelOne())
                return;
            writeCDS(dsValue(dm_->getTransport_CDS, "name_transp"),
                     QStringLiteral("CUR_DELIVERY_CONDITION"));
            copy();
        };
    }
    {
        TColumnRule& r = rule(cols.location_Column);
        r.initPopup = readOnly;
        r.closeUp = [this](QWidget* editor) {
            if (IsLevelOne())
                return;
            writeCDS(comboText(editor), QStringLiteral("location"));
            // The copy to the positions is left to cxDBTreeList1Edited, which runs when editing
            // ends, instead of being made here.
            iUpdateChildren = 1;
        };
    }
    {
        TColumnRule& r = rule(cols.packet_Column);
        r.initPopup = lotLookup(&TMain_Parent_Form::open_packet_ds);
        r.closeUp = [this, g, copy](QWidget* editor) {
            const QModelIndex node = focusedNode();
            // Writes only into a row that is already being edited and never starts an edit itself.
            // The level is taken from the focused node, where a valid parent means a position.
            if (!isEditing(g()) || (node.isValid() && node.parent().isValid()))
                return;
            g().setValue(QStringLiteral("packet"), comboText(editor));
            copy();
        };
    }
    {
        TColumnRule& r = rule(cols.delivery_period_Column);
        r.initPopup = lotLookup(&TMain_Parent_Form::open_term_ds);
        r.closeUp = [this, g, copy](QWidget* editor) {
            if (IsLevelOne() || g().state() == table::TableState::Browse)
                return;
            g().setValue(QStringLiteral("delivery_period"), comboText(editor));
            // An id_term above 6 turns the flag off: 6 gives 1 and 7 gives 0. With no row in the
            // lookup, toInt gives 0 and the flag is 1. The result is kept both in the member and
            // in the row.
            iMaySetReady = dsValue(dm_->term_CDS, "id_term").toInt() > 6 ? 0 : 1;
            g().setValue(QStringLiteral("add_information"), QString());
            g().setValue(QStringLiteral("my_MaySetReady"), iMaySetReady);
            copy();
        };
    }
    {
        TColumnRule& r = rule(cols.okrb_Column);
        r.initPopup = [this](QWidget* editor) {
            ui::ColumnDelegate::setEditorReadOnly(editor, false);
        };
        r.closeUp = [this](QWidget*) {
            if (!IsLevelOne())
                okrbChosen();
        };
    }
    {
        TColumnRule& r = rule(cols.name_finance_Column1);
        r.closeUp = [this, copy](QWidget*) {
            if (IsLevelOne())
                return;
            writeCDS(dsValue(dm_->cdsFinanceProv, "name_finance"), QStringLiteral("name_finance"));
            copy();
        };
    }
    {
        TColumnRule& r = rule(cols.diameter_stat_Column);
        r.initPopup = [this](QWidget*) { diameter_stat_ColumnPropertiesInitPopup(); };
        r.closeUp = [this, g, copy, readOnly](QWidget* editor) {
            if (!isEditing(g()))
                g().edit();
            const QVariant size = dsValue(dm_->size_CDS, "goods_size");
            // The size goes into two fields. A value in diameter_stat is also what makes thickness
            // and width editable, see their allow hook below.
            g().setValue(QStringLiteral("diameter"), size);
            g().setValue(QStringLiteral("my_ID_ADDIT"), dsValue(dm_->size_CDS, "id_addit"));
            g().setValue(QStringLiteral("diameter_stat"), size);
            setNotFlicker();
            readOnly(editor);
            copy();
            iDiameterStatChanged = 0;
        };
    }
    // Thickness and width: only on a lot with a size range; a checked entry
    // goes to the positions.
    for (int column : {cols.my_thickness_Column, cols.my_width_Column}) {
        TColumnRule& r = rule(column);
        r.allow = [this] { return !rowValue(QStringLiteral("diameter_stat")).isNull(); };
        // The value is accepted unchanged. The hook is used only to mark that the positions need a
        // copy once editing ends.
        r.validate = [this](QVariant&) {
            if (!IsLevelOne())
                iUpdateChildren = 1;
            return true;
        };
    }
    // ---- sort: forwarded once, on the value change or on close-up
    {
        TColumnRule& r = rule(cols.sort_Column);
        r.onPositions = true;
        // Posts the row first, then passes the sort to the other two forms where they exist. With
        // an editor its text is used, even if empty; without one, the row's own value.
        auto forward = [this, g, id](QWidget* editor) {
            if (isEditing(g()))
                g().post();
            const QString sort = rowText(QStringLiteral("sort"));
            const QString chosen = editor != nullptr ? comboText(editor) : sort;
            if (delivFormMain != nullptr)
                delivFormMain->setSortFromMainGrid(chosen, id());
            if (processForms().firmsCargoNew != nullptr)
                processForms().firmsCargoNew->setSort(chosen, id(),
                                                      rowInt(QStringLiteral("add_good")));
        };
        r.initPopup = [this](QWidget* editor) {
            ui::ColumnDelegate::setEditorReadOnly(editor, false);
            open_sort_ds();
        };
        r.valueChanged = [this, forward](QWidget* editor) {
            // The flag is 0 while the change is forwarded and 1 afterwards, which makes the
            // close-up that follows skip its own forwarding. If forwarding throws, the flag stays
            // 0 and the close-up forwards the sort instead.
            iBlockSetSort = 0;
            forward(editor);
            iBlockSetSort = 1;
        };
        r.closeUp = [this, forward, readOnly](QWidget* editor) {
            readOnly(editor);
            if (iBlockSetSort == 1)
                return;
            forward(editor);
        };
    }
    // ---- numbers: the entry is checked before anything is forwarded
    auto number = [this, g, id, &rule](int column, int maxDecimals, const char* field,
                                       std::function<void(const QString&)> forward) {
        TColumnRule& r = rule(column);
        r.onPositions = true;
        r.validate = [this, g, id, maxDecimals, field, forward](QVariant& value) {
            const QString t = noBlanks(text::variantToText(value));
            // With a limit of 2, "1 234,567" loses its blank, has 3 decimals and is refused with
            // the cell unchanged. With a limit of 4 the same entry passes and is stored as
            // 1234.567.
            if (decimalsOf(t) > maxDecimals) {
                ui::prompter().warn(gridInputError());
                return false;
            }
            double n = 0;
            if (!t.isEmpty() && !toNumber(t, n)) {
                ui::prompter().warn(L("Неправильный ввод данных!"));
                return false;
            }
            // An empty entry is valid and clears the field. The field is written before forward is
            // called, because the sums computed there work on the goods row.
            value = t.isEmpty() ? QVariant() : QVariant(n);
            if (!isEditing(g()))
                g().edit();
            g().setValue(QString::fromLatin1(field), value);
            forward(t);
            (void)id;
            return true;
        };
    };
    number(cols.start_price_Column, 2, "start_price", [this, g, id](const QString& t) {
        if (delivFormMain != nullptr)
            delivFormMain->setPriceFromMainGrid(t, id(), rowInt(QStringLiteral("add_good")));
        sumAndRound::setLotSums(g());
    });
    number(cols.lot_value_Column, 4, "lot_value", [this, g, id](const QString& t) {
        double n = 0;
        // The text is parsed again since forward receives only the string. An empty entry gives an
        // invalid QVariant, which reports the quantity as removed.
        const QVariant v = text::tryTextToFloat(t, n) ? QVariant(n) : QVariant();
        if (delivFormMain != nullptr)
            delivFormMain->setLotValueFromMainGrid(id(), v);
        // A changed quantity refreshes both groups of sums, whereas the start price and the
        // minimum price refresh one each.
        sumAndRound::setLotSums(g());
        sumAndRound::setMinPriceSums(g());
    });
    number(cols.min_price_Column, 4, "min_price", [this, g, id](const QString& t) {
        if (delivFormMain != nullptr)
            delivFormMain->setMinPriceFromMainGrid(t, id(), rowInt(QStringLiteral("add_good")));
        sumAndRound::setMinPriceSums(g());
    });
    // ---- payment percent and additional terms
    {
        TColumnRule& r = rule(cols.prepayment_Column);
        // Payment kinds whose text contains this word, in any letter case, take no prepayment
        // percent.
        r.allow = [this] {
            return !rowText(QStringLiteral("my_type_prepayment"))
                        .contains(L("отсрочка"), Qt::CaseInsensitive);
        };
        r.valueChanged = [d](QWidget* editor) {
            double v = 0;
            // Caps the entry while it is typed: 150 becomes 100. The test is strictly greater, so
            // a change signal caused by this very correction finds 100 and stops.
            if (text::tryTextToFloat(text::variantToText(d->editorValue(editor)), v) && v > 100)
                d->setEditorValue(editor, QStringLiteral("100"));
        };
        r.validate = [this, g](QVariant& value) {
            if (IsLevelOne() || text::variantToText(value).trimmed().isEmpty())
                return true;
            double v = 0;
            // Full prepayment leaves no room for additional terms, so at 100 or more these are
            // emptied. The next column's allow hook then keeps them locked for as long as the
            // percent contains "100".
            if (text::tryTextToFloat(text::variantToText(value).trimmed(), v) && v >= 100) {
                value = QStringLiteral("100");
                writeCDS(QString(), QStringLiteral("my_add_terms_payment"));
            }
            // Stores the text itself, not the parsed number, so an entry such as "30,5" keeps its
            // form.
            writeCDS(text::variantToText(value), QStringLiteral("my_prepayment"));
            iUpdateChildren = 1;
            (void)g;
            return true;
        };
    }
    {
        TColumnRule& r = rule(cols.add_term_payment_Column);
        r.allow = [this] { return !rowText(QStringLiteral("my_prepayment")).contains(u"100"); };
        r.validate = [this](QVariant&) {
            if (!IsLevelOne())
                iUpdateChildren = 1;
            return true;
        };
    }
    // ---- delivery condition
    {
        TColumnRule& r = rule(cols.nsi_stat_delivery_Column);
        r.initPopup = [this](QWidget* editor) {
            ui::ColumnDelegate::setEditorReadOnly(editor, IsLevelOne());
            if (!IsLevelOne())
                refreshDelivCondLookup();
        };
        r.valueChanged = [this](QWidget*) {
            if (!IsLevelOne())
                iUpdateChildren = 1;
        };
        r.closeUp = [this, g, id, d](QWidget* editor) {
            if (IsLevelOne())
                return;
            const QString t = comboText(editor);
            // Compared with the stored condition before the delivery form is called, as that call
            // comes ahead of the write to the row.
            iNsiDelivCondIsChanged = t != rowText(QStringLiteral("delivery_condition")) ? 1 : 0;
            // The delivery form may refuse the condition by returning false. The editor then goes
            // back to the stored value and the row is not touched.
            if (delivFormMain != nullptr &&
                !delivFormMain->setDelivCondFromMainGrid(
                    t, id(), g().value(QStringLiteral("base_good")).toBool())) {
                d->setEditorValue(editor, g().value(QStringLiteral("delivery_condition")));
                return;
            }
            if (iNsiDelivCondIsChanged != 1)
                return;
            iNsiDelivCondIsChanged = 0;
            // Remembers the row's state so that an edit begun here is also posted here, while one
            // already under way is left open for its owner.
            const bool wasEditing = isEditing(g());
            if (!wasEditing)
                g().edit();
            g().setValue(QStringLiteral("delivery_condition"), t);
            // Basis terms, additional terms and place belong to the previous condition and are
            // emptied with it.
            for (const char* f : {"cur_usl_opl", "my_add_terms_delivery", "delivery_place"})
                g().setValue(QString::fromLatin1(f), QVariant());
            if (!wasEditing)
                g().post();
            const QModelIndex node = focusedNode();
            // Raised ahead of update_children, and only for a lot that has positions.
            if (node.isValid() && model_->rowCount(node) > 0)
                iSetCurUslOplNull = 1;
            update_children();
            // The copy has just been made, so the request raised by valueChanged is withdrawn;
            // otherwise the end of editing would copy a second time.
            iUpdateChildren = 0;
        };
    }
}

// Connects the tree's and the delegate's events to the rules. Call it once per form: connecting
// lambdas again adds further connections, and every hook would then run twice. The rule is looked
// up at each event, so rebuilding the rules needs no new connections.
void TMain_Parent_Form::bindColumnRules() {
    ui::ColumnDelegate* d = cxDBTreeList1->columnDelegate();
    cxDBTreeList1->setEditFilter([this](const QModelIndex& index) {
        // Starts as false, so if the guarded call ends early the cell is not opened for editing.
        bool ok = false;
        ui::runGuarded([&] { ok = cxDBTreeList1Editing(index); });
        return ok;
    });
    connect(cxDBTreeList1, &ui::BandTreeView::editingEnded, this,
            [this](const QModelIndex& i) { ui::runGuarded([&] { cxDBTreeList1Edited(i); }); });
    // Takes a pointer to one of the rule's hook members and returns a slot for it, which lets
    // three signals share one lookup. A column without a rule, or a rule without that hook, is
    // passed over silently.
    auto dispatch = [this](std::function<void(QWidget*)> TColumnRule::*hook) {
        return [this, hook](const QModelIndex& index, QWidget* editor) {
            TColumnRule* rule = columnRule(index.column());
            if (rule != nullptr && rule->*hook)
                ui::runGuarded([&] { (rule->*hook)(editor); });
        };
    };
    connect(d, &ui::ColumnDelegate::popupOpening, this, dispatch(&TColumnRule::initPopup));
    connect(d, &ui::ColumnDelegate::popupClosed, this, dispatch(&TColumnRule::closeUp));
    connect(d, &ui::ColumnDelegate::valueChanged, this, dispatch(&TColumnRule::valueChanged));
    d->validate = [this](const QModelIndex& index, QVariant& value) {
        TColumnRule* rule = columnRule(index.column());
        // Columns without a validator accept any entry. Where there is one, it may also rewrite
        // value, as the percent column does with its cap, and a guarded call that does not finish
        // counts as a refusal.
        if (rule == nullptr || !rule->validate)
            return true;
        bool ok = false;
        ui::runGuarded([&] { ok = rule->validate(value); });
        return ok;
    };
}

} // namespace arb::bidform
