#pragma once
// What the bid forms see of the main window. The main window implements it;
// the forms hold only this, so the bid form library does not depend on the
// window. The forms get values and give intents, never widgets: what they
// read of the window (the session shown, the trade place, the tool buttons'
// states) is the window's explicit state below, and what they do to it goes
// through the operations below, which change that state; the window's
// widgets follow it. The other members the forms read (and iIdBidType, which
// the round-timber and lumber forms also set) are plain members.

#include <QString>
#include <QVariant>
#include <array>
#include <optional>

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

// The toolbar buttons the forms show, hide or release.
enum class MainTool {
    delivBaseTB,       // "Базис поставки" (check button)
    setStartPriceTlbn, // "Сформировать котировочные цены"
    firmsCargoTB,      // "Грузоотправители"
    client_show_TB,    // "Клиенты брокера" (check button)
    electr_sched_Btn,  // "График поставки"
};
inline constexpr int MainToolCount = 5;

struct TToolState {
    bool visible = false;
    bool down = false; // pressed; only check buttons are ever down
};

// The main window's state that the forms read. The window's labels, combo
// and buttons show exactly this.
struct TMainWindowState {
    // Text of the session number label ("Номер сессии:").
    QString number_ses_Label;
    // Text of the session date label ("Дата проведения сессии: ").
    QString time_session_Label;
    // Text of the trade-place combo ("Торговое место").
    QString GetTradePlace_ComboBox;
    // The trade-place combo is coloured as a missing entry.
    bool tradePlaceMarked = false;
    // The bids counter ("К-во заявок:"); empty until a form has counted.
    std::optional<int> lblBidsCounter;
    std::array<TToolState, MainToolCount> tools{};

    const TToolState& tool(MainTool t) const { return tools[size_t(t)]; }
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
    virtual void resetDepositBtn() = 0;
    // Refreshes the lot browser's tree.
    virtual void repaint() = 0;
    virtual QVariant headerValue(HeaderColumn column) const = 0;
    virtual void setHeaderValue(HeaderColumn column, const QVariant& value) = 0;
    virtual bool headerColumnVisible(HeaderColumn column) const = 0;

    // --- the window's state, as the forms read it
    const TMainWindowState& mainState() const { return mainState_; }
    bool toolVisible(MainTool tool) const { return mainState_.tool(tool).visible; }
    bool toolDown(MainTool tool) const { return mainState_.tool(tool).down; }
    // "Клиенты брокера" visible and not pressed.
    bool isBrokerAsVisitor() const {
        return toolVisible(MainTool::client_show_TB) && !toolDown(MainTool::client_show_TB);
    }

    // --- what the forms do to the window
    // Shows or hides a tool button; a hidden button keeps its pressed state.
    void showTool(MainTool tool, bool visible) { setTool(tool, visible, toolDown(tool)); }
    // Presses or releases a check button (delivBaseTB, client_show_TB).
    void setToolDown(MainTool tool, bool down) { setTool(tool, toolVisible(tool), down); }
    // Writes the number of bids into the bids counter.
    void setBidsCounter(int count) {
        if (mainState_.lblBidsCounter == count)
            return;
        mainState_.lblBidsCounter = count;
        mainStateChanged();
    }
    // Colours the trade-place combo as a missing entry, or back to normal.
    void markTradePlace(bool missing) {
        if (mainState_.tradePlaceMarked == missing)
            return;
        mainState_.tradePlaceMarked = missing;
        mainStateChanged();
    }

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

protected:
    IMainForm() = default;
    IMainForm(const IMainForm&) = delete;
    IMainForm& operator=(const IMainForm&) = delete;

    // The window's own changes of what it shows (the session chosen, the
    // trade place picked).
    void setSessionTexts(const QString& number, const QString& time) {
        if (mainState_.number_ses_Label == number && mainState_.time_session_Label == time)
            return;
        mainState_.number_ses_Label = number;
        mainState_.time_session_Label = time;
        mainStateChanged();
    }
    void setTradePlaceText(const QString& text) {
        if (mainState_.GetTradePlace_ComboBox == text)
            return;
        mainState_.GetTradePlace_ComboBox = text;
        mainStateChanged();
    }
    void setTool(MainTool tool, bool visible, bool down) {
        TToolState& s = mainState_.tools[size_t(tool)];
        if (s.visible == visible && s.down == down)
            return;
        s.visible = visible;
        s.down = down;
        mainStateChanged();
    }

    // Makes the window's widgets show the state; runs after every change.
    virtual void mainStateChanged() = 0;

private:
    TMainWindowState mainState_;
};

} // namespace arb::bidform
