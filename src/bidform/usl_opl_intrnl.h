#pragma once
// The payment terms frame: how much of a lot is paid in advance, within how
// many days and from which moment, and what is paid later. The terms of a
// good are kept as numbers in its row of the data module's usl_opl_db_CDS
// (a detail of goods_CDS, so its current row belongs to the current good);
// the frame composes the Russian text of the terms that the goods tree's
// payment cell shows and the bid carries, and packs the numbers into the
// side array usl_post_arr of every submitted lot. Its choice lists come
// from the exchange: usl_opl_volms_CDS (delivery volumes),
// usl_opl_moment_CDS (prepayment moments) and usl_opl_delay_moment_CDS
// (deferral moments).
//
// Every bid form owns one (as uslOplInt) and shows it as the popup of the
// payment cell; the standing timber, forest service and electric power
// forms use refinements that override the virtual operations below.
//
// The frame expects, whenever it is filled or saved, that the bid table's
// current row is the good whose terms are edited and that iBidType is set.
// Messages go through the prompter; the operations called directly raise
// the data module's errors to the caller, the handlers of the controls show
// them.

#include "core/data/arbolant_gate.h"
#include "platform/table/table.h"
#include "platform/ui/lookup_combo.h"

#include <QFrame>
#include <QString>
#include <QVariant>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace arb::core {
class Tdata_Mod;
}

namespace arb::bidform {

// A lookup combo over a list table that also follows the table: a move of
// the table's cursor (a locate, a reload) shows its row. The key of the
// choice is the key field of the table's current row, whatever the combo
// shows.
class TUslOplLookupCombo : public ui::TLookupComboBox {
    Q_OBJECT
public:
    TUslOplLookupCombo(table::Table* list, const QString& listField, const QString& keyField,
                       QWidget* parent = nullptr);

    table::Table* list() const { return list_; }
    // The key field of the list's current row; Null when the list is closed
    // or empty.
    QVariant keyValue() const;
    // True when the list is open and has rows.
    bool hasRows() const;
    // Empties the shown text; the list's cursor stays where it is.
    void clearText();
    // Shows the list's current row again.
    void showListRow();

private:
    table::Table* list_;
};

class TUslOplIntrnl : public QFrame {
    Q_OBJECT
public:
    explicit TUslOplIntrnl(core::Tdata_Mod& dataMod, QWidget* parent = nullptr);
    ~TUslOplIntrnl() override;

    // ---- controls, top to bottom
    QLabel* Label1;                        // "Объем поставки"
    TUslOplLookupCombo* cxLookupComboBox1; // volumes
    QGroupBox* GroupBox1;                  // "Предоплата"
    QLabel* Label2;
    QLineEdit* cxMaskEditPrep; // prepayment percent, 0 to 100
    QLabel* Label3;
    QLineEdit* cxMaskEditPrepDay; // prepayment days, up to three digits
    QComboBox* cxComboBox3;       // prepayment day kind
    QLabel* Label4;
    TUslOplLookupCombo* cxLookupComboBox2; // prepayment moments
    QGroupBox* GroupBox2;                  // "Отсрочка"
    QLabel* Label5;
    QLineEdit* cxMaskEditDelay; // deferral percent
    QLabel* Label6;
    QLineEdit* cxMaskEditDelayDay; // deferral days
    QComboBox* cxComboBox5;        // deferral day kind
    QLabel* Label7;
    TUslOplLookupCombo* cxLookupComboBox3; // deferral moments
    QPushButton* Button2;                  // "Отменить"
    QPushButton* Button1;                  // "Сохранить"
    QPlainTextEdit* cxMemo1;               // the composed text, read-only

    // ---- fields
    // Asking mode of the moment lists: 2 asks them without a volume ("-1").
    int iTypeApp = 0;
    // Application type of the form that uses the frame; 0: not set, and then
    // no moment list is asked.
    int iBidType = 0;
    // Set by a save that composed a text; cleared by "Отменить" and by the
    // popup's opening. The form writes the text back only when it is set.
    bool bIsEdited = false;
    // 1 while the frame is being filled from stored data: the percent rule
    // then neither recomputes the deferral percent nor asks the lists.
    int iIsInitInterface = 0;
    // Set by a failed day check, cleared at the start of each check.
    bool bIsError = false;

    // ---- virtual operations, in the order the refinements rely on
    virtual QString stringForm();
    virtual void getPrepMoment(int typeApp);
    virtual void getPrepDelay(int typeApp);
    virtual void setContent();
    virtual void prepaymentText(QString& text);
    virtual void deferralText(QString& text);
    virtual void mixedPaymentText(QString& text);
    virtual void saveToUslOplDb();
    virtual void saveDeliveries();
    virtual void saveSecondStage();
    virtual void loadSecondStage();
    virtual void savePrepaymentTerm();

    // ---- operations
    // Reopens the volume list for iBidType; its first item is chosen.
    void openVolumes();
    void setTypeApp(int iTypeAppl) { iTypeApp = iTypeAppl; }
    // Both moment lists, prepayment first.
    void getDBNsiData();
    // Day checks: a failure shows its message and sets bIsError.
    bool checkPrepDay();
    bool checkDelayDay();
    // 1: the prepayment check, 2: the deferral check, other: both (the
    // deferral one only when the prepayment one passed).
    bool checkDays(int kind);
    // Percent 100: the prepayment check; otherwise both.
    bool checkUslOpl();
    // "Сохранить": composes the text; when there is one, stores the terms,
    // marks the frame as saved and hides the popup.
    void Button1Click();
    // "Отменить": not saved, the popup is hidden.
    void Button2Click();
    // The 11 strings of usl_post_arr from the current stored row (Null and
    // a missing row give empty strings); always 1.
    int createWStrArray(core::TWideStringArray& wStrArray);
    // Deletes the current stored row when it belongs to iIdGood.
    void delRecord(int iIdGood);
    // The text of the terms for the given percent kind (0, 100, other).
    QString formGoodsUslOpl(int iProcents);
    // "1" full prepayment, "3" deferral only, "2" both; narrows the volume
    // list to volumes 2 and 3 for deferral only where the type asks for it.
    QString prepaymentKindCode();

    // ---- handlers
    void cxMaskEditPrepPropertiesChange(); // the percent rule
    void cxMaskEditPrepEnterExit();        // an empty percent becomes "100"
    void cxLookupComboBox1PropertiesCloseUp();
    void cxLookupComboBox2PropertiesChange();
    void cxLookupComboBox2PropertiesCloseUp();

protected:
    core::Tdata_Mod& dataMod() const { return dm_; }
    // usl_opl_db_CDS: the stored row of the current good.
    table::Table& stored() const;
    // The text of the terms by the prepayment percent; empty after a
    // refused check.
    QString buildTermsText();
    // The volume text of the asking mode: "-1" for mode 2, else the chosen
    // volume's id.
    QString volumeParam(int typeApp) const;
    // The prepayment percent when the text is a whole number from 0 to 100.
    bool percentValue(int& value) const;
    void hidePopup();
    // A days text must be a whole number other than 0; otherwise the
    // message, bIsError and false.
    bool checkDayText(const QLineEdit* days, const QString& message);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void wireHandlers();

    core::Tdata_Mod& dm_;
};

// Day words after a day count: the kind adjective and the day word, each
// with a leading blank (dayKind 1 bank days, other calendar days; caseForm
// 1 after " в течение ", other after " за ").
QString declineDays(int dayKind, int caseForm, int count);

// The stored terms of a submitted good (idSubmitted) become a new stored
// row of the local good idLocal.
void loadUslOplFromDB(core::Tdata_Mod& dataMod, int idSubmitted, int idLocal);

} // namespace arb::bidform
