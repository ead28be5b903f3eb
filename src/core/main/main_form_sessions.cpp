// The session choice, the archive switch, the application-type choice and
// the hosting of the chosen type's commodity form.

#include "bidform/deliv_export_form.h"
#include "bidform/deliv_form.h"
#include "bidform/firms_cargo.h"
#include "bidform/main_parent_form.h"
#include "bidform/process_context.h"
#include "core/data/data_mod.h"
#include "core/main/frame_main.h"
#include "core/main/main_form.h"
#include "platform/text/text.h"
#include "platform/ui/grid_schema.h"
#include "platform/ui/lookup_combo.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableWidget>
#include <functional>
#include <initializer_list>

namespace arb::core {

using bidform::MainTool;

namespace {

bool isOneOf(int value, std::initializer_list<int> values) {
    for (int v : values) {
        if (v == value)
            return true;
    }
    return false;
}

// Text of a field of a table's current row; "" for Null, a missing field or
// an empty table.
QString currentText(const table::Table* t, const char* name) {
    if (t == nullptr || !t->active() || t->isEmpty())
        return QString();
    const table::Field* f = t->findField(QLatin1String(name));
    return f == nullptr ? QString() : text::variantToText(f->value());
}

// Reloads a lookup combo's list and keeps the combo's value, as a lookup
// does: it stays on the row of the key it had (the list's cursor too), or
// shows none when the list no longer has it. The reload is no change of the
// value, so the combo's change handlers do not run.
void reloadKeepingKey(TLookupComboBox* combo, table::Table* list, const QString& keyField,
                      const std::function<void()>& reload) {
    // The key is read before the reload because a row's position may differ afterwards. Setting
    // the key again below finds the row by value, not by index.
    const QVariant key = combo->EditValue();
    {
        // The blocker has a block of its own, so the combo's signals work again before the list's
        // cursor is moved below.
        const QSignalBlocker quiet(combo);
        reload();
        combo->setEditValue(key);
    }
    // The cursor moves only if the combo found the key again. With a null key or a vanished row
    // the list stays where the reload left it.
    if (!key.isNull() && list != nullptr && list->active() && combo->currentIndex() >= 0)
        list->locate(keyField, key);
}

// Either pointer may be null, and then there is nothing to hide. The dialogs are hidden, not
// destroyed, so the pointers in processForms() stay usable for showing them again.
void hideBasesDialogs() {
    bidform::ProcessForms& forms = bidform::processForms();
    if (forms.delivForm != nullptr)
        forms.delivForm->hide();
    if (forms.delivExportForm != nullptr)
        forms.delivExportForm->hide();
}

} // namespace

// Reads the row under the list's cursor, not the combo. A caller must have the cursor on the
// session it means, or it gets another session's fields.
QString Tmain_Form::sessionField(const char* name) const {
    return currentText(dataMod_.sessions_CDS, name);
}

// A missing field, an empty list or text that is no number gives 0. No type list tested in this
// code contains 0, so such a row falls through to the default of each check.
int Tmain_Form::typeField(const char* name) const {
    return text::textToIntDef(currentText(dataMod_.type_zajav_CDS, name), 0);
}

// The index and text come from the combo, the rest from the list's current row, so both must stand
// on the same session when this is called.
void Tmain_Form::fillSessionData(TSessionData& session, bool withMarket) const {
    session.idSessionIndx = name_session_LookCombo->currentIndex();
    session.sSessionComboText = name_session_LookCombo->currentText();
    session.sSessionNumber = sessionField("id_session");
    session.sSessionDate = sessionField("time_begin");
    session.sSessionStage = sessionField("name_session_stage");
    session.sCurDate = sessionField("cur_date");
    // Without withMarket these two fields keep what the record already held. The archive record is
    // filled that way.
    if (withMarket) {
        session.sIdTypemarket = sessionField("id_type_market");
        session.sIdSection = sessionField("id_section");
    }
}

void Tmain_Form::setWaitCursor(bool on) {
    // QApplication keeps override cursors on a stack, so each set needs exactly one restore. The
    // flag drops repeated calls: on, on, off sets once and restores once.
    if (on == waitCursor_)
        return;
    waitCursor_ = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------- sessions

void Tmain_Form::cxLookupComboBox1PropertiesInitPopup() {
    // A checked box that has been hidden counts as no archive. showSessionData and the browser's
    // fromArchive use the same test, and all of them must agree on which kind of session is meant.
    const bool archive = checkboxArch->isChecked() && !checkboxArch->isHidden();
    reloadKeepingKey(
        name_session_LookCombo, dataMod_.sessions_CDS, QStringLiteral("id_session"),
        [&] { dataMod_.GetSessionsData(archive ? QStringLiteral("YES") : QString(), id_trader); });
    name_session_LookCombo->setReadOnly(false);
    name_session_LookCombo->setWheelEnabled(false);
}

void Tmain_Form::name_session_LookComboPropertiesEditValueChanged() {
    // The types on offer belong to a session, so the chosen type is dropped when the session
    // changes. In archive mode the type stays.
    if (!checkboxArch->isChecked())
        type_bid_ComboBox->setCurrentIndex(-1);
    // The lot browser's own reaction to the view change comes with it.
}

// Carries the chosen session through the form. Old lot data is cleared first, then the labels and
// types are loaded, the session record is filled, and last the display and the lot browser are
// refreshed. Later steps read what earlier ones stored, so the steps cannot be reordered freely.
void Tmain_Form::cxLookupComboBox1PropertiesCloseUp() {
    table::Table* sessions = dataMod_.sessions_CDS;
    // 1. The editing tools of a session at stage 32 stay locked.
    const bool locked = sessionField("id_session_stage") == QLatin1String("32");
    // For open and save this setting lasts only if the handler returns at the empty-list check
    // below. Past that check both are switched off whatever the stage.
    file_open_TB->setEnabled(!locked);
    file_save_TB->setEnabled(!locked);
    delivBaseTB->setEnabled(!locked);
    showTool(MainTool::electr_sched_Btn, false);

    // 2. Closed without a choice: the combo and the list's cursor both go
    // to the session shown, or to the list's current row when none is.
    if (name_session_LookCombo->currentText().isEmpty()) {
        // The number on display is tried first. If 1205 is shown and still listed, the cursor and
        // the combo both go to 1205; if it is no number or is no longer listed, the combo takes
        // the key of the list's current row.
        const QString shown = mainState().number_ses_Label;
        if (isDigit(shown) && sessions != nullptr && sessions->active() &&
            sessions->locate(QStringLiteral("id_session"), text::textToIntDef(shown, 0)))
            name_session_LookCombo->setEditValue(shown);
        else
            name_session_LookCombo->setEditValue(sessionField("id_session"));
    }
    // Everything below describes the current session row, so without one the handler stops after
    // the tool locks.
    if (sessions == nullptr || !sessions->active() || sessions->isEmpty())
        return;

    // 3. The lot browser starts empty.
    andr_Form->lcbNaprav->setCurrentIndex(-1);
    andr_Form->grbAboutGrid->setRowCount(0);
    andr_Form->cxDBVerticalGrid1->setRowCount(0);
    clearLotTree();
    file_open_TB->setEnabled(false);
    file_save_TB->setEnabled(false);
    showTool(MainTool::setStartPriceTlbn, false);
    showTool(MainTool::delivBaseTB, false);
    showTool(MainTool::firmsCargoTB, false);

    // 4. Market type and reduction.
    id_type_market = text::textToIntDef(sessionField("id_type_market"), 0);
    // An empty type_session keeps the earlier iReductionSession, and after that anything but 3
    // becomes 0. So "2" gives 0, "3" gives 3, and an empty text following a 3 leaves 3.
    const QString typeSession = sessionField("type_session");
    if (!typeSession.isEmpty())
        iReductionSession = text::textToIntDef(typeSession, 0);
    if (iReductionSession != 3)
        iReductionSession = 0;

    // 5. The session's labels.
    const QString chosen = sessionField("id_session");
    // The new number has to be in place before loadBidTypes, which takes its session from
    // number_ses_Label of the main state. The time text is passed back as it was; showSessionData
    // replaces it later.
    setSessionTexts(chosen, mainState().time_session_Label);
    for (QLabel* label :
         {number_ses_Label, time_session_Label, stage_session_Label, cur_date_Label})
        label->setVisible(true);
    tool_edit_TB->setEnabled(false);
    tool_edit->setEnabled(false);
    tool_seek_TB->setEnabled(true);
    tool_seek->setEnabled(true);
    edit_del_visible = false;
    name_session_LookCombo->setToolTip(sessionField("name_session"));

    // 6.-7. The session's application types.
    if (!checkboxArch->isChecked())
        loadBidTypes();
    {
        // With the archive box checked the type list was not reloaded, so the result comes from
        // the rows it already held.
        QList<int> types;
        const table::Table* list = dataMod_.type_zajav_CDS;
        // A closed list or a missing id_zajav column gives -1. The loop then does not run and
        // iRootWoodSession becomes 0.
        const int field =
            list != nullptr && list->active() ? list->fieldIndex(QStringLiteral("id_zajav")) : -1;
        for (int r = 0; field >= 0 && r < list->recordCount(); ++r)
            types.append(text::textToIntDef(text::variantToText(list->valueAt(r, field)), 0));
        // The pairs are tested in order and the first hit wins: types 1 and 12 give 2, while 5
        // together with 13 gives 1.
        auto holds = [&types](int a, int b) { return types.contains(a) || types.contains(b); };
        andr_Form->iRootWoodSession = holds(5, 9) ? 1 : holds(11, 12) ? 2 : holds(13, 14) ? 3 : 0;
    }

    // 8.
    type_bid_ComboBox->setEnabled(true);
    GetTradePlace_ComboBox->setEnabled(true);
    if (activePage() == 0)
        page_two_TB->setEnabled(true);

    // 9. Another session: the hosted form is put aside.
    const int chosenId = text::textToIntDef(chosen, 0);
    // Compared before step 10 overwrites id_session. An archive choice made away from page 1 does
    // not change id_session, so the comparison is then with the last session taken for new bids.
    if (chosenId != id_session) {
        if (TMain_Parent_Form* hosted = getCurrentForm()) {
            hosted->hide();
            // Its update marks are cleared by the bid files' code.
            my_bid_Panel->clear();
        }
    }

    // 10. The session for new bids, or the archive one viewed.
    if (!checkboxArch->isChecked() || activePage() == 1) {
        // id_session and rSessionToBe change together here, so the number compared in step 9 and
        // the record shown later describe the same session.
        id_session = chosenId;
        fillSessionData(rSessionToBe, true);
        // A choice made on page 1 leaves archive mode and drops the type, and the tools listed go
        // off with it. Choosing a type later enables adding, for most types, and the Excel output
        // again.
        if (activePage() == 1) {
            checkboxArch->setChecked(false);
            type_bid_ComboBox->setCurrentIndex(-1);
            for (QAction* off :
                 {tool_add_TB, tool_add, tool_del_TB, tool_del, tool_seek_TB, tool_seek,
                  tool_send_TB, tool_send, btExcelOutput, file_open, file_save})
                off->setEnabled(false);
        }
    } else if (!checkboxArch->isHidden()) {
        // Reached with the box checked and away from page 1. rSessionToBe stays untouched, so
        // unchecking the box can bring that session back.
        fillSessionData(rSessionArch, false);
    }

    // 11.
    if (firm_is_broker)
        loadBrokerClients();

    // 12.
    if (activePage() == 0)
        setArchiveBoxState();
    // Comes after step 10, which fills the record, and step 12, which may hide the archive box,
    // because both decide what is shown.
    showSessionData();

    // 13. The lot browser of the session shown.
    andr_Form->cxComboBox1->setEnabled(true);
    andr_Form->lcbNaprav->setEnabled(true);
    andr_Form->cbMy->setEnabled(true);
    andr_Form->codeSess = mainState().number_ses_Label;
    hideBasesDialogs();
    // The deposit button is reset before depositProbe(), so the state of the previous session does
    // not carry over.
    andr_Form->depositBtn->setChecked(false);
    andr_Form->depositBtn->setVisible(false);
    depositProbe();
    andr_Form->electr_sched_Btn->setVisible(false);

    // 14.-15. The browser's owner or location band, the market-type and
    // currency filters and the schedule button follow the session type;
    // electricity sessions take the schedule instead of the deposit.
    TBrowserSession browser = andr_Form->session();
    // The browser takes the session on display, not id_session, because viewing an archive session
    // leaves id_session alone. Fields not assigned here keep the values copied from the browser's
    // current session.
    browser.idSession = text::textToIntDef(mainState().number_ses_Label, 0);
    browser.idSessionStage = text::textToIntDef(sessionField("id_session_stage"), 0);
    browser.idSessionType = text::textToIntDef(sessionField("id_session_type"), 0);
    browser.typeSession = text::textToIntDef(sessionField("type_session"), 0);
    browser.idTypeMarket = id_type_market;
    browser.idTrader = id_trader;
    browser.idFirm = id_firm;
    browser.fromArchive = checkboxArch->isChecked() && !checkboxArch->isHidden();
    browser.iRootWoodSession = andr_Form->iRootWoodSession;
    andr_Form->setSession(browser);
    // Runs after depositProbe(), so for session type 9 the deposit button ends up hidden whatever
    // the probe did.
    if (browser.idSessionType == 9) {
        andr_Form->depositBtn->setVisible(false);
        andr_Form->electr_sched_Btn->setVisible(true);
    }
    andr_Form->FilterAlign();
}

void Tmain_Form::clearLotTree() {
    dataMod_.frm_goods_CDS->close();
    andr_Form->pnlAllLot->clear();
}

// Loads the types of the session on display, so the session's number must be set before the call.
// A number that cannot be read is passed as 0.
void Tmain_Form::loadBidTypes() {
    reloadKeepingKey(type_bid_ComboBox, dataMod_.type_zajav_CDS, QStringLiteral("id_zajav"), [&] {
        dataMod_.GetTypeZajavData(text::textToIntDef(mainState().number_ses_Label, 0));
    });
}

void Tmain_Form::paintSessionBox(bool archive) {
    // The number holds red in its lowest byte, so 255 is the same colour as #ff0000. 6908265 is
    // 0x696969, where the byte order makes no difference.
    sessionBoxBorderColor = archive ? 255 : 6908265;
    const QString border = archive ? QStringLiteral("#ff0000") : QStringLiteral("#696969");
    sessionBox->setStyleSheet(
        QStringLiteral("QGroupBox#sessionBox { border: 1px solid %1; margin-top: 1.2ex; }"
                       "QGroupBox#sessionBox::title { subcontrol-origin: margin; left: 6px; }")
            .arg(border));
    // The font is taken before the style sheet is replaced and put back afterwards, so the label
    // changes colour but keeps its typeface and weight.
    QFont bold = number_ses_Label->font();
    number_ses_Label->setStyleSheet(archive ? QStringLiteral("color: red")
                                            : QStringLiteral("color: navy"));
    number_ses_Label->setFont(bold);
}

// Switches between the new-bid session and the archive. Each side has its own pair of browser
// filter texts: the pair of the side being left is stored first, and the other side's pair is put
// back last.
void Tmain_Form::checkboxArchClick() {
    clearLotTree();
    andr_Form->btnInfo->setChecked(false);
    andr_Form->FilterAlign();
    if (checkboxArch->isChecked()) {
        sWhoseBidsToBe = andr_Form->cbMy->currentText();
        sNapravToBe = andr_Form->lcbNaprav->currentText();
        // The archive record is shown and then emptied, so the archive opens with no session
        // chosen and the user has to pick one.
        showArchiveSession();
        clearArchiveSession();
        andr_Form->cbMy->setCurrentText(sWhoseBidsArch);
        andr_Form->lcbNaprav->setCurrentText(sNapravArch);
        tool_del_TB->setEnabled(false);
    } else {
        sWhoseBidsArch = andr_Form->cbMy->currentText();
        sNapravArch = andr_Form->lcbNaprav->currentText();
        setSessionToBe();
        andr_Form->cbMy->setCurrentText(sWhoseBidsToBe);
        andr_Form->lcbNaprav->setCurrentText(sNapravToBe);
    }
}

// Expects the archive box to be unchecked already, since showSessionData picks the record by that
// box.
void Tmain_Form::setSessionToBe() {
    reloadKeepingKey(name_session_LookCombo, dataMod_.sessions_CDS, QStringLiteral("id_session"),
                     [&] { dataMod_.GetSessionsData(QString(), id_trader); });
    paintSessionBox(false);
    showSessionData();
    stage_session_Label->setVisible(true);
    // Put back last, because a new session value in showSessionData can run the change handler
    // that clears the type. A type no longer listed gives index -1, which means no choice.
    if (!sTypeBidComboText.isEmpty())
        type_bid_ComboBox->setCurrentIndex(type_bid_ComboBox->findText(sTypeBidComboText));
}

void Tmain_Form::showArchiveSession() {
    paintSessionBox(true);
    showSessionData();
    stage_session_Label->setVisible(false);
}

void Tmain_Form::showSessionData() {
    const bool archive = checkboxArch->isChecked() && !checkboxArch->isHidden();
    // The combo is set only when its key differs from the record's, which spares its change
    // handlers a needless run. An empty number sets a null value, so the combo shows nothing.
    const TSessionData& session = archive ? rSessionArch : rSessionToBe;
    // The combo shows the session by its key, so the list's cursor is on it.
    if (name_session_LookCombo->EditValue().toString() != session.sSessionNumber ||
        session.sSessionNumber.isEmpty())
        name_session_LookCombo->setEditValue(
            session.sSessionNumber.isEmpty() ? QVariant() : QVariant(session.sSessionNumber));
    setSessionTexts(session.sSessionNumber, session.sSessionDate);
    stage_session_Label->setText(session.sSessionStage);
    cur_date_Label->setText(session.sCurDate);
}

void Tmain_Form::clearArchiveSession() {
    name_session_LookCombo->setCurrentIndex(-1);
    setSessionTexts(QString(), QString());
    stage_session_Label->clear();
    cur_date_Label->clear();
    // The combo index is the one field that survives the reset of the archive record.
    const int index = rSessionArch.idSessionIndx;
    rSessionArch = TSessionData();
    rSessionArch.idSessionIndx = index;
}

void Tmain_Form::setArchiveBoxState() {
    if (name_session_LookCombo->currentText().isEmpty())
        return;
    const bool offered = sessionField("type_demand") == QLatin1String("2");
    // The box is offered for type_demand "2". With another value it stays only while checked, so
    // that the user can still leave the archive; on page 1 it is hidden even then.
    if ((!offered && !checkboxArch->isChecked()) || activePage() == 1) {
        checkboxArch->setVisible(false);
        checkboxArch->setEnabled(false);
    } else {
        checkboxArch->setVisible(true);
        checkboxArch->setEnabled(true);
    }
}

// ---------------------------------------------------------------- types

void Tmain_Form::type_bid_ComboBoxPropertiesInitPopup() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        // The destructor restores the cursor even if loading the types throws. This pair stands
        // apart from waitCursor_, which setWaitCursor keeps for itself.
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    loadBidTypes();
    // The close-up handler makes the combo read-only once a type is chosen; opening the list lifts
    // that again.
    type_bid_ComboBox->setReadOnly(false);
}

void Tmain_Form::GetTradePlace_ComboBoxPropertiesInitPopup() {
    // Closing first makes open() fetch the places anew instead of keeping the rows already loaded.
    dataMod_.GetTradePlace_CDS->close();
    dataMod_.GetTradePlace_CDS->open();
}

// Sets the tools for the chosen type and requests its form. The wait cursor is still on when the
// handler returns, since the form is made only after that.
void Tmain_Form::type_bid_ComboBoxPropertiesCloseUp() {
    if (type_bid_ComboBox->currentText().isEmpty())
        return;
    // 1. The form is made after this handler has returned.
    form_show();

    // 2.
    setWaitCursor(true);
    setEditTools();
    type_bid_ComboBox->setReadOnly(true);
    tool_seek_TB->setEnabled(false);
    tool_seek->setEnabled(false);
    page_two_TB->setEnabled(false);
    page_two->setEnabled(false);
    page_one_TB->setEnabled(true);
    page_one->setEnabled(true);
    iExcelOutput = 1;
    btExcelOutput->setEnabled(true);

    const int type = typeField("id_zajav");
    const bool locked = sessionField("id_session_stage") == QLatin1String("32");
    // 3.
    OpenDialog1.Filter =
        isOneOf(type, {5, 9})
            ? QStringLiteral("Только файлы  *.cds |*.cds|Только файлы  *.dbf |*.dbf|Все файлы|*.*")
            : QStringLiteral("Только файлы  *.cds |*.cds|Все файлы|*.*");
    // 4. These types take no "Добавить ".
    iToolEditEnable = isOneOf(type, {9, 12, 14}) ? 1 : 0;
    // The flag reads the other way round: 1 switches adding off. Type 12 gives 1 and a disabled
    // button, type 5 gives 0 and an enabled one.
    tool_add_TB->setEnabled(iToolEditEnable == 0);
    // 5.
    showTool(MainTool::setStartPriceTlbn, isOneOf(type, {1, 2, 4}) || locked);
    // 6.
    const int multipleBasis = typeField("multiple_basis");
    // A multiple_basis of 2 in an unlocked session shows the basis tool. 0, which also stands for
    // a missing field, and 1 hide it, as does stage 32.
    const bool additionalBases = multipleBasis != 0 && multipleBasis != 1 && !locked;
    showTool(MainTool::delivBaseTB, additionalBases);
    if (!additionalBases)
        hideBasesDialogs();
    // 7.
    iIdBidType = type;
    showTool(MainTool::firmsCargoTB, iIsVirtualClient == 1 && isOneOf(type, {1, 2, 4}));
    // 8. The maximum-price band follows once the form is hosted.
    // 9.
    if (isOneOf(type, {4, 24}) && locked) {
        // Step 6 has already hidden the basis tool for a locked session; types 4 and 24 lose
        // opening and saving files as well.
        showTool(MainTool::delivBaseTB, false);
        file_open_TB->setEnabled(false);
        file_save_TB->setEnabled(false);
    }
}

void Tmain_Form::form_array_creating() {
    my_bid_Panel->setText(type_bid_ComboBox->currentText());
    const table::Table* types = dataMod_.type_zajav_CDS;
    if (types == nullptr || !types->active() || types->isEmpty())
        return;
    const int a = typeField("id_zajav");
    // Only 2 is passed on as it is; 1, 3 or a missing value all become 0.
    const int b = typeField("multiple_basis") == 2 ? 2 : 0;
    // The form must be hosted before applyMaxPriceBand(), which works on whichever form is
    // current.
    showFormOfType(a, b);
    applyMaxPriceBand();
}

void Tmain_Form::applyMaxPriceBand() {
    // The lumber form shows band 21 (the maximum price) for types whose
    // maximum price is controlled. The rule runs on the hosted form only,
    // and only on the lumber form itself: a type whose own form has not
    // been built yet hosts the base form, whose bands are not the lumber's.
    constexpr int MaxPriceBand = 21;
    TMain_Parent_Form* hosted = getCurrentForm();
    if (lumber_Form == nullptr || hosted != lumber_Form.data())
        return;
    // The class name may carry a namespace, so both the bare name and a "::Tlumber_Form" ending
    // are accepted. A plain suffix test would also match longer names.
    const QString cls = QString::fromLatin1(hosted->metaObject()->className());
    if (cls != QLatin1String("Tlumber_Form") && !cls.endsWith(QLatin1String("::Tlumber_Form")))
        return;
    // Bands count from 0, so band 21 needs at least 22 bands.
    ui::GridSchema* schema = hosted->schema();
    if (schema == nullptr || schema->bandCount() <= MaxPriceBand)
        return;
    // Set in both directions, because the same form can serve one type after another and must lose
    // the band when the next type has no price control.
    schema->setBandVisible(MaxPriceBand, typeField("IS_NEED_CONTROL_MAX_PRICE") == 1);
}

// Shows the price and basis tools by form type and market type together. Type 2 with market type 0
// gets the price tool alone, with market type 1 both; type 4 with market type 1 gets neither.
void Tmain_Form::setPriceAndBasisTools() {
    TMain_Parent_Form* hosted = getCurrentForm();
    if (hosted == nullptr)
        return;
    const int type = current_form;
    bidform::ProcessForms& forms = bidform::processForms();
    if (isOneOf(type, {2, 4, 24, 25, 26}) && id_type_market == 0) {
        showTool(MainTool::setStartPriceTlbn, true);
        showTool(MainTool::delivBaseTB, false);
    } else if (isOneOf(type, {1, 2, 15}) && id_type_market == 1) {
        showTool(MainTool::setStartPriceTlbn, true);
        showTool(MainTool::delivBaseTB, true);
        // Types 1 and 15 lose the cargo tool and its dialog unless the client is virtual. Type 2
        // leaves both as they were.
        if (isOneOf(type, {1, 15}) && iIsVirtualClient != 1) {
            showTool(MainTool::firmsCargoTB, false);
            if (forms.firmsCargo != nullptr)
                forms.firmsCargo->hide();
        }
    } else {
        showTool(MainTool::setStartPriceTlbn, false);
        showTool(MainTool::delivBaseTB, false);
        if (forms.delivForm != nullptr)
            forms.delivForm->hide();
    }
}

// Can only show the basis tool, never hide it. setPriceAndBasisTools hides that tool for every
// type under market type 0, so this has to run after it to have an effect.
void Tmain_Form::setExportBasisBtnState() {
    TMain_Parent_Form* hosted = getCurrentForm();
    if (hosted == nullptr)
        return;
    if (isOneOf(current_form, {2, 4, 6, 10, 22, 24, 25, 26}) && id_type_market == 0 &&
        hosted->iIsMultiBasis > 0)
        showTool(MainTool::delivBaseTB, true);
}

} // namespace arb::core
