#pragma once
// What the bid forms see of the main window. The main window implements it;
// the forms hold only this, so the bid form library does not depend on the
// window. The state the forms read (and iIdBidType, which the round-timber
// and lumber forms also set) lives here as plain members, so that both
// sides read the same values and nothing is read back from widgets.

#include <QString>
#include <QVariant>

class QAction;
class QComboBox;
class QLabel;

namespace arb::bidform {

class TMain_Parent_Form;

// A trading session as the main window keeps it (filled from the session row).
struct TSessionData {
    int idSessionIndx = -1; // item index in the session combo
    QString sSessionComboText;
    QString sSessionNumber;
    QString sSessionDate;
    QString sSessionStage;
    QString sCurDate;
    QString sIdTypemarket;
    QString sIdSection;
};

class IMainForm {
public:
    // Cells of the one-row header grid.
    enum HeaderColumn {
        FIOColumn,
        TrRegNumColumn,
        FirmColumn,
        FirmRegNumColumn,
        ClientColumn,
        ClRegNumColumn,
        TypeAgreementColumn,
        FirmBranchColumn,
        HeaderColumnCount
    };

    virtual ~IMainForm() = default;

    // The hosted commodity form, or nullptr.
    virtual TMain_Parent_Form* getCurrentForm() const = 0;
    // True when the text converts to an integer other than -1 (the
    // conversion's fallback).
    virtual bool isDigit(const QString& text) const = 0;
    virtual void UpdateChildren() = 0;
    // "Клиенты брокера" visible and not pressed.
    virtual bool isBrokerAsVisitor() const = 0;
    virtual void resetDepositBtn() = 0;
    // Refreshes the lot browser's tree.
    virtual void repaint() = 0;
    virtual QVariant headerValue(HeaderColumn column) const = 0;
    virtual void setHeaderValue(HeaderColumn column, const QVariant& value) = 0;
    virtual bool headerColumnVisible(HeaderColumn column) const = 0;

    int id_session = 0;
    bool firm_is_broker = false;
    int iBidType = 0;
    int current_form = 0;
    int id_trader = 0;
    int id_firm = 0;
    int iMyBidsDOff = 0;
    QString reg_number_client;
    QString reg_number_broker;
    int show_client_combo = 0;
    TSessionData rSessionToBe;
    int id_firm_client = 0;
    int id_type_market = 0;
    int iIsVirtualClient = 0;
    int iIdBidType = 0;
    int iReductionSession = 0;
    QVariant vid_firm_branch; // null QVariant = Null

    // Controls the forms show, hide or fill.
    QAction* delivBaseTB = nullptr;
    QAction* setStartPriceTlbn = nullptr;
    QAction* firmsCargoTB = nullptr;
    QAction* client_show_TB = nullptr;
    QAction* electr_sched_Btn = nullptr;
    QLabel* lblBidsCounter = nullptr;
    QLabel* number_ses_Label = nullptr;
    QLabel* time_session_Label = nullptr;
    QComboBox* GetTradePlace_ComboBox = nullptr;

protected:
    IMainForm() = default;
    IMainForm(const IMainForm&) = delete;
    IMainForm& operator=(const IMainForm&) = delete;
};

} // namespace arb::bidform
