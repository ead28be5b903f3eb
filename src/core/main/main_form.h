#pragma once
// The client's main window: header grid with the trader's and firm's data,
// session box, toolbar and menu, and two pages (submitted lots and the
// hosted commodity form of the bids being prepared).

#include "bidform/bid_type_registry.h"
#include "bidform/main_form_access.h"
#include "bidform/main_parent_form.h"
#include "core/data/main_form_state.h"
#include "core/main/connect_parts.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QStackedWidget;
class QStandardItemModel;
class QTableView;
class QToolBar;

namespace arb::ui {
class TLookupComboBox;
}

namespace arb::core {

class Tdata_Mod;
class TframeMain;

using bidform::TMain_Parent_Form;
using bidform::TSessionData;
using ui::TLookupComboBox;

// A file dialog as the form describes it; run through the prompter.
struct TFileDialog {
    QString Filter;
    QString DefaultExt;
    QString InitialDir;
    QString FileName;
    int FilterIndex = 1;
};

class Tmain_Form : public QMainWindow, public bidform::IMainForm {
    Q_OBJECT
public:
    explicit Tmain_Form(Tdata_Mod& dataMod, QWidget* parent = nullptr);
    ~Tmain_Form() override;

    Tdata_Mod& dataMod() const { return dataMod_; }

    // --- operations the bid forms call
    TMain_Parent_Form* getCurrentForm() const override;
    bool isDigit(const QString& text) const override;
    void UpdateChildren() override;
    void resetDepositBtn() override;
    void repaint() override;
    QVariant headerValue(HeaderColumn column) const override;
    void setHeaderValue(HeaderColumn column, const QVariant& value) override;
    bool headerColumnVisible(HeaderColumn column) const override;

    void mainIsExpanded(bool& expanded) const;
    void mainSetExpanded(bool expanded);
    void mainRepaint(const QVariant& value, const QVariant& id_good, const QVariant& my_bid_type);

    // --- page switching and tool states
    void page_one_TBClick();
    void page_two_TBClick();
    // Runs before the page control turns to `newPage`.
    void cxPageControl1PageChanging(int newPage);
    void FirstShow();
    void SecondShow();
    void setViewTools();
    void setEditTools();
    // Turns the page control to `page` (0 viewing, 1 editing).
    void setActivePage(int page);
    int activePage() const;

    // Creates the commodity form of the chosen type on the main thread, after
    // the type combo's handler has returned.
    void form_show();
    // Hosts the form of the type chosen in the type combo.
    virtual void form_array_creating();
    // Hosts the form of `type` with `iIsMultiBasis` := multiBasis: the hosted
    // form when it is of that type, else a new one made through the
    // registry (the other type's form is closed and freed first). Nothing is
    // hosted for a type without an entry; returns the hosted form or nullptr.
    TMain_Parent_Form* showFormOfType(int type, int multiBasis);
    // Parents `form` into first_TS, sets its type, market type and session,
    // shows it and enters it in FormArray as the hosted form.
    void hostForm(TMain_Parent_Form* form, int type);

    // The application types the window creates forms from (the program's
    // registry unless a test gives its own; it must outlive the window).
    void setBidTypes(const bidform::BidTypeRegistry& registry) { bidTypes_ = &registry; }
    const bidform::BidTypeRegistry& bidTypes() const { return *bidTypes_; }
    // The member a registry entry names ("round_timber_Form"), or nullptr.
    QPointer<TMain_Parent_Form>* formMember(const QString& name);

    // --- handlers filled by the connect, session, command and bid-file code
    // --- the connect
    // The connect, then the toolbar's extra steps (keyboard layout, broker
    // state, deposit button, session controls) whatever its result.
    void tool_connect_TBClick();
    // The connect alone.
    void Connect_DBClick();
    // True when connected: path loader, update check, login, transports,
    // notices and the header.
    bool connectToExchange();
    // Path loader, update check and login; false when the application was
    // told to terminate.
    bool checkUpdateAndLogin();
    // The ini file's settings and the path loader; its failures are shown.
    // False when the application was told to terminate.
    bool runPathLoader();
    // Reads the client's ini file into PathLoader1.
    void readLoaderSettings();
    // The header row's trader and firm cells from firm_name_CDS.
    void fillHeader();
    void resetBrokerState();
    // The client's ini file: beside the program, named like it, ".ini".
    QString iniFilePath() const;
    // The program's full path (tests give another).
    QString programPath() const { return programPath_; }
    void setProgramPath(const QString& path) { programPath_ = path; }
    // The network components the connect runs (tests replace them; the
    // window keeps ownership of none but its own).
    void setConnectComponents(TConnectComponents* components) {
        components_ = components != nullptr ? components : &ownComponents_;
    }
    // The broker commands (none: not called).
    void setMainCommands(IMainCommands* commands) { commands_ = commands; }
    // Tells the application to end after the current event (the
    // application context installs it; tests record it).
    void setTerminate(std::function<void()> terminate) { terminate_ = std::move(terminate); }
    void file_open_TBClick();
    void file_save_TBClick();
    void tool_add_TBClick();
    void tool_edit_TBClick();
    void tool_del_TBClick();
    void tool_seek_TBClick();
    void archTlbnClick();
    void tbNoticeClick();
    void client_show_TBClick();
    void tool_send_TBClick();
    void btExcelOutputClick();
    void setStartPriceTlbnClick();
    void delivBaseTBClick();
    void firmsCargoTBClick();
    void electr_sched_BtnClick();
    void cxLookupComboBox1PropertiesInitPopup();
    void name_session_LookComboPropertiesEditValueChanged();
    void cxLookupComboBox1PropertiesCloseUp();
    void checkboxArchClick();
    void type_bid_ComboBoxPropertiesInitPopup();
    void type_bid_ComboBoxPropertiesCloseUp();
    void GetTradePlace_ComboBoxPropertiesInitPopup();
    void setArchiveBoxState();
    void showArchiveSession();
    void setSessionToBe();
    // Writes the session viewed (the archive one while the archive box is
    // ticked and shown, else rSessionToBe) into the combo and the labels.
    void showSessionData();
    // Empties the combo, the session labels and rSessionArch.
    void clearArchiveSession();
    // Reloads the application types of the session shown.
    void loadBidTypes();
    void loadBrokerClients();
    void setPriceAndBasisTools();
    void setExportBasisBtnState();
    void depositProbe();
    void aboutClick();

    // --- members (the shared ones are in IMainForm); the per-class form
    // members name the hosted form while it is of their class, else none.
    QPointer<TMain_Parent_Form> round_timber_Form;
    QPointer<TMain_Parent_Form> round_timber_export_Form;
    QPointer<TMain_Parent_Form> lumber_Form;
    QPointer<TMain_Parent_Form> lumber_export_Form;
    QPointer<TMain_Parent_Form> root_wood_Form;
    QPointer<TMain_Parent_Form> veneer_export_new_Form;
    QPointer<TMain_Parent_Form> veneer_Form;
    QPointer<TMain_Parent_Form> paper_Form;
    QPointer<TMain_Parent_Form> root_wood_buy_Form;
    QPointer<TMain_Parent_Form> paper_export_Form;
    QPointer<TMain_Parent_Form> root_service_form;
    QPointer<TMain_Parent_Form> root_service_buy_Form;
    QPointer<TMain_Parent_Form> forestry_service_form;
    QPointer<TMain_Parent_Form> forestry_service_buy_form;
    QPointer<TMain_Parent_Form> srvc_harvest_form;
    QPointer<TMain_Parent_Form> srvc_cargo_handling_form;
    QPointer<TMain_Parent_Form> srvc_forest_culturing_form;
    QPointer<TMain_Parent_Form> srvc_forest_fire_safety_form;
    QPointer<TMain_Parent_Form> srvc_forest_buck_lumber_Form;
    QPointer<TMain_Parent_Form> srvc_forest_other_things_form;
    QPointer<TMain_Parent_Form> lumber_exp_new_Form;
    QPointer<TMain_Parent_Form> lumber_exp_imp_Form;
    QPointer<TMain_Parent_Form> lumber_export_china_Form;
    QPointer<TMain_Parent_Form> petrol_form;
    TframeMain* andr_Form = nullptr;
    QString Version;
    bool edit_del_visible = false;
    int iShowAgreementsComboBox = 0;
    // Indexed by application type, 1..32 (entry 0 unused).
    std::array<QPointer<TMain_Parent_Form>, 33> FormArray;
    int iToolEditEnable = 0;
    int iBlockSendButton = 0;
    int iExcelOutput = 0;
    QString LKL; // keyboard layout active before the connect
    QString sTypeBidComboText;
    QString sNapravArch, sWhoseBidsArch, sNapravToBe, sWhoseBidsToBe;
    int iMyBids = 0;
    QString sProxy, sUserProxy, sPasswordProxy;
    TSessionData rSessionArch;
    // Border colour of the session box (6908265 for the current sessions,
    // 255 = red for the archive, as the colour numbers of the form store them).
    int sessionBoxBorderColor = 6908265;
    QPointer<TMain_Parent_Form> electric_power_Form;

    // --- controls
    QToolBar* ToolBar1 = nullptr;
    QAction* tool_connect_TB = nullptr;
    QAction* file_open_TB = nullptr;
    QAction* file_save_TB = nullptr;
    QAction* tool_add_TB = nullptr;
    QAction* tool_edit_TB = nullptr;
    QAction* tool_del_TB = nullptr;
    QAction* tool_seek_TB = nullptr;
    QAction* archTlbn = nullptr;
    QAction* page_one_TB = nullptr;
    QAction* page_two_TB = nullptr;
    QAction* info_TB = nullptr;
    QAction* tbNotice = nullptr;
    QAction* tool_send_TB = nullptr;
    QAction* btExcelOutput = nullptr;
    QAction* send_update_TB = nullptr;
    QAction* tool_clear_is_send_TB = nullptr;
    // These five follow the window state's tools (see IMainForm).
    QAction* setStartPriceTlbn = nullptr;
    QAction* delivBaseTB = nullptr;
    QAction* firmsCargoTB = nullptr;
    QAction* client_show_TB = nullptr;
    QAction* electr_sched_Btn = nullptr;

    // Menu items.
    QAction* Connect_DB = nullptr;
    QAction* file_open = nullptr;
    QAction* file_save = nullptr;
    QAction* file_import = nullptr;
    QAction* file_export = nullptr;
    QAction* file_exit = nullptr;
    QAction* page_two = nullptr;
    QAction* page_one = nullptr;
    QAction* tool_add = nullptr;
    QAction* tool_edit = nullptr;
    QAction* tool_del = nullptr;
    QAction* tool_seek = nullptr;
    QAction* tool_send = nullptr;
    QAction* client_show = nullptr;
    QAction* about = nullptr;

    // Header grid.
    QTableView* cxGrid1 = nullptr;
    QStandardItemModel* cxGrid1Model = nullptr;

    // Session box.
    QGroupBox* sessionBox = nullptr;
    TLookupComboBox* name_session_LookCombo = nullptr;
    QCheckBox* checkboxArch = nullptr;
    QLabel* stage_session_Label = nullptr;
    QLabel* cur_date_Label = nullptr;
    // These two show the window state's session texts.
    QLabel* number_ses_Label = nullptr;
    QLabel* time_session_Label = nullptr;

    // Pages.
    QStackedWidget* cxPageControl1 = nullptr;
    QWidget* First = nullptr;
    QWidget* Second = nullptr;
    TLookupComboBox* type_bid_ComboBox = nullptr;
    // Its text is the window state's trade place; the counter shows the
    // state's bids counter.
    TLookupComboBox* GetTradePlace_ComboBox = nullptr;
    QLabel* lblBidsCounter = nullptr;
    QLabel* my_bid_Panel = nullptr;
    QStackedWidget* second_TC = nullptr;
    QWidget* first_TS = nullptr;

    TFileDialog OpenDialog1;
    TFileDialog SaveDialog1;
    TFileDialog sdSaveExcel;

    // Edit repository lists of the header cells.
    QStringList ClientComboBox;
    QStringList ClAgreementsComboBox;
    QStringList FirmBranchComboBox;

signals:
    // The window was closed (the keyboard layout is restored by then); the
    // process ends with it, whatever dialog is still open.
    void closed();

protected:
    void FormCreate();
    void FormShow();
    void FormClose();
    void mainStateChanged() override;

    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The data module reads these three through its own interface.
    class StateView : public IMainFormState {
    public:
        explicit StateView(const Tmain_Form& form) : form_(form) {}
        int show_client_combo() const override { return form_.show_client_combo; }
        QString reg_number_client() const override { return form_.reg_number_client; }
        QString reg_number_broker() const override { return form_.reg_number_broker; }

    private:
        const Tmain_Form& form_;
    };

    void buildLayout();
    void buildActions();
    void buildMenu();
    QWidget* buildHeaderGrid();
    QWidget* buildSessionBox();
    QWidget* buildEditingPage();
    void localize();
    // Starts the lot browser's repaint timer while the viewing page shows.
    void startRepaintTimer(bool onlyWhenIdle);
    // Runs a handler; an error goes to the application's handler.
    void guarded(void (Tmain_Form::*handler)());
    // A field of the session list's current row as text ("" for Null or a
    // list without the field or rows).
    QString sessionField(const char* name) const;
    // A field of the application-type list's current row as an integer (0
    // for Null or a text that is not one).
    int typeField(const char* name) const;
    void fillSessionData(TSessionData& data, bool withMarket) const;
    // Colours the session box and the number label for the current (false)
    // or the archive (true) sessions.
    void paintSessionBox(bool archive);
    // The hosted lumber form shows its maximum-price band when the chosen
    // type asks for the control of the maximum price.
    void applyMaxPriceBand();
    // Empties the lot browser's tree and its lot count.
    void clearLotTree();
    // Hourglass while a type's form is being made.
    void setWaitCursor(bool on);

    Tdata_Mod& dataMod_;
    StateView stateView_;
    const bidform::BidTypeRegistry* bidTypes_ = &bidform::bidTypes();
    bool firstShowDone_ = false;
    void terminateApplication();
    QString programPath_;
    TConnectComponents ownComponents_;
    TConnectComponents* components_ = &ownComponents_;
    IMainCommands* commands_ = nullptr;
    std::function<void()> terminate_;
    bool waitCursor_ = false;
};

} // namespace arb::core
