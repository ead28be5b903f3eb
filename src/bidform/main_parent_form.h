#pragma once
// Base of every commodity bid form. It shows the rows of the local bid table
// goods_CDS that belong to one application type as a two-level tree (single
// lots and composite-lot heads at the root, a head's positions below it),
// opens the reference lookups a row is filled from, hosts the payment-terms
// and delivery-period frames, is bound to one of the two delivery-bases
// dialogs, and declares the virtual operations through which each commodity
// form supplies its own texts, checks and packet strings. The main window
// reaches the hosted form only through these operations.

#include "core/data/arbolant_gate.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <vector>

class QComboBox;
class QPainter;
class QPlainTextEdit;
class QStyleOptionViewItem;

namespace arb::table {
class Table;
}
namespace arb::core {
class Tdata_Mod;
}
namespace arb::ui {
class BandTreeView;
class GridSchema;
class TableTreeModel;
} // namespace arb::ui

namespace arb::bidform {

class IMainForm;
class TdelivForm;
class TdeliveryPeriodFrame;
class TSetPriceCorridor;
class TUslOplIntrnl;
struct TColumnRule;

// The columns of the goods tree by their names, as model (schema) indexes.
struct TGoodsColumns {
    int indicator = -1;
    int name_good_Column = -1, my_bid_type_Column = -1, default_start_price_Column = -1,
        default_lot_value_Column = -1, default_min_price_Column = -1, num_lot_update_Column = -1,
        sertificate_Column = -1, sum_nds_Column = -1, price_without_nds_Column = -1,
        price_with_nds_Column = -1, min_price_with_nds_Column = -1, precision_Column = -1,
        usl_opl_Column = -1, code_tnved_Column = -1, id_naprav_Column = -1, wood_Column = -1,
        diameter_stat_Column = -1, my_width_Column = -1, my_thickness_Column = -1,
        base_good_Column = -1, sort_Column = -1, length_Column = -1, standart_Column = -1,
        stand_vol_Column = -1, humidity_Column = -1, limit_deviations_Column = -1,
        packet_Column = -1, id_good_Column = -1, lot_value_Column = -1, my_ed_izm_Column = -1,
        start_price_Column = -1, name_NDS_Column = -1, nds_Column = -1, min_price_Column = -1,
        my_code_val_name_eng_Column = -1, price_step_Column = -1, delivery_period_new_Column = -1,
        delivery_period_Column = -1, nsi_stat_delivery_Column = -1, vid_oplaty_Column = -1,
        prepayment_Column = -1, add_term_payment_Column = -1, location_Column = -1,
        goods_tenders_Column = -1, transport_Column = -1, okrb_Column = -1,
        name_finance_Column1 = -1;
};

// The bands of the goods tree whose columns the commodity forms fill.
struct TGoodsBands {
    int readiness = -1; // "Готовность товара, дополнительные условия"
    int certificate = -1; // "Наличие сертификата"
    int transport = -1;   // "Вид транспорта"
    int finance = -1;     // "Источник финансирования"
};

class TMain_Parent_Form : public QWidget {
    Q_OBJECT
public:
    // Makes the form over the process-wide data module (none: the form
    // shows an empty tree and opens no lookup).
    explicit TMain_Parent_Form(QWidget* parent = nullptr);
    ~TMain_Parent_Form() override;

    // The main window this form reads; set before the form is shown.
    void setMainForm(IMainForm* mainForm) { mainForm_ = mainForm; }
    IMainForm* mainForm() const { return mainForm_; }
    core::Tdata_Mod* dataModule() const { return dm_; }

    // ---- the goods tree
    ui::BandTreeView* cxDBTreeList1 = nullptr;
    ui::GridSchema* schema() const { return schema_; }
    ui::TableTreeModel* treeModel() const { return model_.get(); }
    TGoodsColumns cols;
    TGoodsBands bands;
    // The tree node of the current goods_CDS row (invalid when none).
    QModelIndex focusedNode() const;
    // Root nodes of the tree (the lots shown).
    int rootCount() const;
    // "-" when the units of the head and its positions are not all equal
    // (head to first position, then each position to the previous), else "0".
    void isDateIdent(const QModelIndex& head, QVariant& value) const;

    // ---- operations other parts call on the form
    // Takes the composite lot head's values over into its positions.
    virtual void update_children();
    // Expanded state of the focused tree node.
    virtual bool isFocusedExpanded() const;
    virtual void setFocusedExpanded(bool expanded);
    virtual void setStartPriceFromExternal(const QVariant& value, const QVariant& id_good,
                                           const QVariant& my_bid_type);
    virtual void add_good(int bidType);
    virtual void del();
    // "Отправить": asks for confirmation and submits the focused lot.
    virtual void send();
    // The submission loop for the given number of entries (each the focused
    // lot). Errors of the exchange reach the caller after the final messages.
    void submitBids(int count);
    // Packs the composite lot of the head into wstr_arr; false when a check
    // refused it.
    bool packCollectiveLot(const QModelIndex& head);
    // Writes the 64 strings of the current goods_CDS row into the packet at
    // the index and advances the index by 64.
    void add_packet_indx(core::TWideStringArray& packet, int& index);
    // The confirmation of a broker's trader filing as a visitor.
    bool attentionIsForBrokersTrader();
    // The confirmation of a shipper list the exchange will not keep.
    bool checkFirmsCargo();

    // The current goods_CDS row is a position of a composite lot: add_good
    // is 1 or more and base_good is not set.
    bool IsLevelOne() const;
    // Always false; the isOkrbRequired overrides of commodity forms use it.
    bool okrbNotRequired() const { return false; }
    // Writes the value into the current row's field (edit, write, post
    // unless the row is already being edited).
    void writeCDS(const QVariant& value, const QString& fieldName);
    // The row's reg_number (Null for a good never chosen nor reloaded).
    void getRegNumber(QVariant& value) const;

    // ---- start prices from the exchange (nothing for a purchase row). The
    // focused lot: a single lot, or every row of an expanded composite lot,
    // head first; a collapsed one is refused with a message. Errors of the
    // exchange reach the caller.
    // The price corridor; a raised price is announced.
    void applyPriceCorridor(QString& Value, int bidType);
    // The corridor for the head node and each of its positions in turn.
    void applyPriceCorridorToLot(const QModelIndex& head, TSetPriceCorridor& corridor, int bidType);
    // Quoted start prices; the export forms bring the price into the
    // corridor instead.
    virtual void setAverageQuotaPrice(QString& Value);

    // ---- goods tree editing (goods_tree_edit.cpp)
    // Runs update_children (the main window before saving or sending).
    virtual void execUpdateChildren();
    // The text of an amount cell: a collapsed lot shows the sum over head
    // and positions ("-" when all are Null); otherwise the text stays.
    void getDisplayText(int column, const QModelIndex& node, int digits, QString& text) const;
    // Posts the current row with the tree's redraw off; not on a head with positions.
    void setNotFlicker();
    // At session stage 32, when the window's client differs from the
    // power's client, every row loses its buyer and client.
    void addrDealsResetBuyersAfterChangeClientOfBroker(const QString& regNumber);
    // The id a new row takes, over the whole table (1 for an empty one).
    int nextGoodId();
    // Appends a position of the current lot or a single lot.
    void appendGoodRow(bool position);
    // The copy row: the head's values, and those a new position starts with.
    void copyRowToTemp();
    void copy_focused_row();
    void clearTempRow();
    void spreadTempToChildren(int headId);
    void deleteFocusedNode();
    void resetEmptyLotHeads();
    // Payment-terms rows of the given goods.
    void deletePaymentRows(const QList<int>& ids);
    // The composite-lot check box of the focused row changed.
    void base_good_ColumnPropertiesEditValueChanged();
    void clearRowForNewName();
    // "Неправильный ввод данных! ..." for a zero or empty value, else empty.
    void checkNotZeroInput(const QVariant& value, QString& error) const;
    // Which cell may be edited, and what follows a finished edit.
    bool cxDBTreeList1Editing(const QModelIndex& index);
    void cxDBTreeList1Edited(const QModelIndex& index);

    // ---- lookup openers: each reopens one provider dataset for the
    // current row. Errors of the exchange reach the caller.
    void open_datasets();
    void open_damp_ds();
    void open_sort_ds();
    void open_standart_qva_ds();
    void open_standart_vol_ds();
    void open_wood_ds();
    void open_dev_ds();
    void open_packet_ds();
    void open_location_ds();
    void open_size_ds();
    void open_length_ds();
    void open_usl_opl_ds();
    void open_ed_izm_ds();
    void open_code_val_ds();
    void open_term_ds();
    void open_delivery_cond_ds();
    void openUslPost() { open_delivery_cond_ds(); }
    void open_nds_ds();
    void open_goods_tenders_ds();
    void open_sertificate_ds();
    void open_transport_ds();
    void open_deliv_cond_exp_ds();
    // The additional id of the goods name into the row's my_ID_ADDIT.
    void SetIdAddIt();
    // GetOKRB for the row's name code; a single code is taken as chosen.
    void getOKRB_IfIt_onlyOne();
    // The OKRB code chosen in the list (cdsOKRB's current row) into the row.
    void okrbChosen();

    // The resident flag and the for-ready flag the openers pass.
    int residentFlag() const;
    int forReadyFlag();

    // ---- the life cycle the widget events run
    void FormCreate();
    void FormShow();
    void FormPaint();
    void FormHide();
    void FormDeactivate();
    // The focused node changed: the bases and shippers dialogs follow it.
    void cxDBTreeList1FocusedNodeChanged();
    // The delivery-period frame asks for a new height.
    void periodFrameResizeRequested();

    // ---- fields
    int bid_type = 0;
    int type_market = 0;
    int id_session = 0;
    int session_stage = 0;
    int stat_good = 0;
    int iIsMultiBasis = 0;
    TdelivForm* delivFormMain = nullptr;
    TUslOplIntrnl* uslOplInt = nullptr;
    QPointer<TdeliveryPeriodFrame> deliv_period;
    core::TWideStringArray wstr_arr;
    core::TWideStringArray uslOpl_arr;
    std::unique_ptr<QStringList> empty_column;
    std::unique_ptr<QStringList> lSortList;
    float fSumLotValue = 0;
    int iUpdateChildren = 0;
    int iSetSortNull = 0;
    int iSetCurUslOplNull = 0;
    int iSetNullStartPriceDelivBasisNull = 0;
    int iSetNullWoodRootService = 0;
    int iUpdateChildrenRootServiceNew = 0;
    int iBlockPost = 0;
    int iBlockSetSort = 0;
    int iNameGoodChanged = 0;
    int iDiameterStatChanged = 0;
    int iNsiDelivCondIsChanged = 0;
    int iMaySetReady = 0;
    QString sNameGood;
    QString sNameErrorField;
    int set_color_focused_node = 0;
    bool block_name_good = false;
    int iIdGood = 0;
    QPersistentModelIndex nFocused, nTopVisible;
    QPointer<QPlainTextEdit> my_memo;
    int my_column = -1;

    // ---- virtual operations, in the order the commodity forms rely on
    virtual void name_good_ColumnPropertiesCloseUp();
    virtual void diameter_stat_ColumnPropertiesInitPopup();
    virtual void good_selection();
    virtual void is_node_full();
    virtual QString add_inf_forming();
    virtual QString delivery_cond();
    virtual QString location();
    virtual QString set_code_tnved();
    virtual QString set_name_good();
    virtual QString set_diameter();
    virtual bool is_lot_is_full(QString& text);
    virtual bool is_lot_is_full_new(QString& text);
    virtual bool CheckNameNds();
    virtual void setCurUslOplNull();
    virtual void SetTransportString(QString& text);
    virtual int SetTypeApp();
    virtual QString set_location();
    virtual QString set_root_volume();
    virtual QString set_id_passable();
    virtual QString set_id_naprav();
    virtual QString set_price_with_act();
    virtual void fitRangeToLimits(const QString& text, int decimals, double lower, double upper,
                                  QString& out);
    virtual void restoreRowFromTemp();
    virtual void saveRowToTemp();
    virtual void readinessItemsByMaySetReady(QComboBox* combo);
    virtual QString uslOplText();
    virtual void clearTempSort();
    virtual void clearSortIfNeeded();
    virtual bool checkNotReadySizes();
    virtual bool checkBeforeSend();
    virtual bool isMinTransportLotReached();
    virtual QString set_delivery_condition();
    virtual int checkSortDoubles();
    virtual bool hasNsiLengthReady();
    virtual QString set_diameter_stat();
    virtual QString sertificateText();
    virtual int sortLength();
    virtual int deliveryConditionLength();
    virtual QString set_delivery_period();
    virtual QString set_price_step();
    virtual bool checkNameGoodDoubles();
    virtual bool confirmSpeciesVolumes();
    virtual void afterRowPacked();
    virtual void afterBidSent();
    virtual QString getIdAddit();
    virtual QString getReadinessForTerm();
    virtual QString set_goods_on_the_tenders();
    virtual void saveMinPriceToTemp();
    virtual QVariant emptyVariant();
    virtual void getBandCaption(const QString& fieldName, QString& caption);
    virtual bool isFieldSkipped(const QString& fieldName);
    virtual bool isReadinessFilled();
    virtual void checkUslOplFilled(int mode, QString& text);
    virtual void setActByIsActive();
    virtual int getPeriodWindowHeight();
    virtual void beforeLotDelete(int absoluteIndex);
    virtual bool isGoodReady();
    virtual bool applySizeReadiness(const QVariant& value);
    virtual bool applyFieldReadiness(const QVariant& value, const QString& fieldName);
    virtual bool keepReadiness();
    virtual QVariant getReadinessValue();
    virtual QString getReadinessFieldName();
    virtual bool isReadinessLocked();
    virtual QString set_act();
    virtual void setWithoutNds();
    virtual void setFirmsCargoButton();
    virtual void createPaymentTermsFrame();
    virtual void setUslOplBidType();
    virtual bool isOkrbRequired();
    virtual bool isNameFinanceRequired();
    virtual void refreshDelivCondLookup();
    virtual void showNameGoodDoublesMessage();
    virtual void afterActDefaults();
    virtual QString set_type_market();
    virtual QString getWood();
    virtual int bidTypeNumber();
    virtual QString bidTypeText();
    virtual void saveMaxPriceToTemp();
    virtual QString set_extra_value1();
    virtual QString set_extra_value2();
    virtual QString set_add_information();
    virtual QString set_readiness();

signals:
    // The form painted: the tree counted its lots (the indicator's paint).
    void indicatorPainted(int rootCount);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The goods_CDS row as the openers and packet strings read it.
    table::Table* goods() const;
    QVariant rowValue(const QString& field) const;
    QString rowText(const QString& field) const;  // trimmed text, "" for Null
    int rowInt(const QString& field) const;       // 0 when Null or not a number
    int sessionValue(const QString& field) const; // of sessions_CDS, 0 when none
    int nameCode() const { return rowInt(QStringLiteral("my_id_name_good")); }
    int rowType() const { return rowInt(QStringLiteral("my_bid_type")); }
    // The type the form is of: its bid_type, or before the window set it
    // the type chosen in the window (type_zajav_CDS).
    int ownType() const;
    // Digits of the start price on the node's row (its precision, 2 when Null).
    int rowPrecision(const QModelIndex& index) const;

private:
    void buildSchema();
    void buildColumnRules(); // column_rules.cpp
    void bindColumnRules();
    void buildTree();
    void bindTree();
    bool paintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index);
    void reportError(const QString& text);

    IMainForm* mainForm_ = nullptr;
    core::Tdata_Mod* dm_ = nullptr;
    ui::GridSchema* schema_ = nullptr;
    std::unique_ptr<ui::TableTreeModel> model_;
    QWidget* treeViewport_ = nullptr;                 // the tree's viewport, watched for its paints
    std::vector<std::unique_ptr<TColumnRule>> rules_; // by model column, null for none

public:
    // The rule object of a column (null for a column without rules).
    TColumnRule* columnRule(int column) const;
};

} // namespace arb::bidform
