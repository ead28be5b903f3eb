#pragma once
// The lot browser frame on the viewing page: the lots already submitted in
// the chosen session, page by page, as a read-only tree of lots and their
// positions (over frm_goods_CDS), with a row of filter cells kept on the
// visible columns, the view, direction, page-size, market-type and
// display-currency choices, the page scroll bar with the count query, the
// information panel of the focused lot and the session deposit button. The
// main window creates it once and drives it through the members below.
//
// The main window's search command drives the browser this way:
//   frame->setSession(session);   // trader, firm, session stage and types
//   frame->setQuery(query);       // session number, view, direction, page size, ...
//   frame->cbMyPropertiesChange();
//   frame->iSeekInitError = 0;
//   frame->cxButton1Click();      // iSeekInitError 1: the search could not run
//   frame->cxScrollBar1->setValue(1);
// (runSearch does exactly that and says whether the search ran.)

#include "platform/ui/band_tree_view.h"
#include "platform/ui/column_delegate.h"

#include <QFrame>
#include <QPointer>
#include <QVariant>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTableWidget;
class QTimer;
class QToolButton;

namespace arb::ui {
class GridSchema;
class TableTreeModel;
} // namespace arb::ui

namespace arb::core {

class Tdata_Mod;
class TdepositForm;

// What the main window knows of the chosen session and the trader; set at
// session choice (and before each search).
struct TBrowserSession {
    int idSession = 0;        // id_session of the session row
    int idSessionStage = 0;   // ID_SESSION_STAGE; 32: only own bids
    int idSessionType = 0;    // id_session_type: 7/9 owner band, 9 electricity, 10 export
    int typeSession = 0;      // type_session: 2 → deposit direction "1", else "2"
    int idTypeMarket = 0;     // id_type_market
    int idTrader = 0;         // own trader id (login)
    int idFirm = 0;           // own firm id (login)
    bool fromArchive = false; // "Из архива" checked and visible
    int iRootWoodSession = 0; // non-zero: the name column shows code_tnved
};

// The query state of the browser: what the search command sets and what
// every load reads. first/last are the row numbers of the page (1-based);
// the range caption only shows them.
struct TLotQuery {
    QString codeSess;                            // session number text
    QString view = QStringLiteral("Все заявки"); // text of the view combo
    int napravIndex = -1;                   // item index in the direction list; -1: none chosen
    int pageSize = 40;                      // 30, 40, 50 or 60
    QString market = QStringLiteral("Все"); // "Все", "Внутренний", "Экспорт"
    QString currency = QStringLiteral("Валюта заявки"); // or a three-letter code
    int first = 1;
    int last = 40;
};

// The parameters of the count and page queries (the page adds first/last).
struct TLotQueryParams {
    QString vFromOff, vd_off, id_naprav, id_trader, id_firm, type_market, name_currency;
    int sertif = 0;
    // nLot, namegood, lotvalue, edizm, startPrice, codeval, uslopl, delper,
    // delcond, loc, min_price, f_act, sum_nds, price_with_nds, vmarka
    QString nLot, namegood, lotvalue, edizm, startPrice, codeval, uslopl, delper, delcond, loc,
        min_price, f_act, sum_nds, price_with_nds, vmarka;
};

// Cells of the lot tree: the display texts and the drawing rules.
class TLotCellDelegate : public ui::ColumnDelegate {
    Q_OBJECT
public:
    using ui::ColumnDelegate::ColumnDelegate;
    // The text a cell shows (what the tree draws).
    QString shownText(const QModelIndex& index) const { return cellText(index); }
    // The fill of a cell; invalid: the view's own.
    QColor cellFill(const QModelIndex& index) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// The lot tree: read-only, banded, with an indicator strip of 10 pixels
// at the left of every level-0 row (green for a lot of several bases).
class TLotTreeView : public ui::BandTreeView {
    Q_OBJECT
public:
    using ui::BandTreeView::BandTreeView;
    // The indicator's colour of a row; invalid for a row without one.
    QColor indicatorColour(const QModelIndex& index) const;
    std::function<void()> onResized;

protected:
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class TframeMain : public QFrame {
    Q_OBJECT
public:
    explicit TframeMain(Tdata_Mod& dataMod, QWidget* parent = nullptr);
    ~TframeMain() override;

    // ---- what the main window sets and calls
    void setSession(const TBrowserSession& session);
    const TBrowserSession& session() const { return session_; }
    // Sets the controls from the query (view, direction, page size, market,
    // currency, range) and codeSess.
    void setQuery(const TLotQuery& query);
    // The query the controls hold now.
    TLotQuery query() const;
    // The search command's sequence; false when the search could not run
    // (iSeekInitError was set).
    bool runSearch(const TLotQuery& query);

    void cbMyPropertiesChange();
    void cxButton1Click();
    void btnInfoClick();
    void depositBtnClick();
    void FilterAlign();
    // The deposit probe: decides whether the deposit button shows at all.
    void depositProbe();

    // True when the browser's page of lots has a current row.
    bool hasCurrentRow() const;
    // Redraws the lot tree.
    void refreshTree();

    // ---- paging and filtering (the handlers of the controls)
    // Scroll-bar range from the total and the page size.
    void setPageScrollRange(int pageSize);
    int totalLots() const { return totalLots_; }
    void setTotalLots(int total) { totalLots_ = total; }
    // The thumb was released at `position`: loads that page.
    void pageScrollEnded(int position);
    void pageSizeChanged();
    void filterCellEdited();
    void clearFilter();
    // The filter cell under a column (by the column's name); nullptr when
    // the column is not shown.
    QLineEdit* filterCell(const QString& columnName) const;
    // The parameters the filter row and the choices give now.
    TLotQueryParams queryParams();
    // The view lists.
    void fillViewItemsAll();
    void fillViewItemsOwn();
    // The view combo drops down / closes up.
    void viewDropDown();
    void viewCloseUp();
    // The info panel's close button and the schedule button.
    void closeInfoPanel();

    // "-" when the children of a composite head have different units, else "0".
    QString isDateIdent(const QModelIndex& head) const;
    // Display texts of the information panel's rows.
    static QString infoText(const QString& field, const QVariant& value);

    Tdata_Mod& dataMod() const { return dataMod_; }
    ui::TableTreeModel* treeModel() const { return treeModel_; }
    ui::GridSchema* schema() const { return schema_; }
    TLotCellDelegate* cellDelegate() const { return cellDelegate_; }
    TdepositForm* depositWindow() const { return depositForm; }
    // The field a tree row's column reads (frm_goods_CDS), by node.
    QVariant rowValue(const QModelIndex& index, const QString& field) const;

    QWidget* PanelTop = nullptr;
    QWidget* pnlInfoM = nullptr;
    QWidget* RzPanel6 = nullptr;
    QWidget* pnlNameCurrency = nullptr;
    QComboBox* cbMy = nullptr;
    QComboBox* lcbNaprav = nullptr;
    QLabel* lblNaprav = nullptr;
    QComboBox* cxComboBox1 = nullptr;
    QComboBox* comboTypeMarket = nullptr;
    QComboBox* comboCurrency = nullptr;
    QPushButton* btnInfo = nullptr;
    QPushButton* depositBtn = nullptr;
    QPushButton* electr_sched_Btn = nullptr;
    QPushButton* cxButton1 = nullptr;
    QToolButton* btnSelFilter = nullptr;
    QWidget* strGrid = nullptr;
    TLotTreeView* RoundForestIN = nullptr;
    QAction* btnFilterMenu = nullptr;
    QAction* btnFilter = nullptr;
    QAction* btnFilterClear = nullptr;
    QScrollBar* cxScrollBar1 = nullptr;
    QLabel* lblCurList = nullptr;
    QLabel* pnlViewAct = nullptr;
    QLabel* lblTimeUpd = nullptr;
    QLabel* pnlAllLot = nullptr;
    QWidget* grbAbout = nullptr;
    QTableWidget* grbAboutGrid = nullptr;
    QTableWidget* cxDBVerticalGrid1 = nullptr;
    QPushButton* btnCloseInfo = nullptr;
    // One-shot repaint after the window was resized or moved.
    QTimer* TimeRepaint = nullptr;
    // The idle timer (never started) and the transfer hint's timer.
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QLabel* transferHint = nullptr;

    QString codeSess;
    int iRootWoodSession = 0;
    int iNumPage = 1;  // first row of the page
    int iLastRow = 40; // last row of the page
    int type_market = 0;
    int FirstExpand = 1;
    int iPressed = 0;
    int iHitNodeIndx = -1;
    int iSeekInitError = 0;
    int iDepositBtnVFirst = 0;
    TdepositForm* depositForm = nullptr;

signals:
    // The view changed (the main window disables its delete commands).
    void viewChanged();
    // The deposit window's focused row changed or it closed.
    void depositRowChanged();
    void depositClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildSchema();
    void buildTopPanel();
    void buildStatusBar();
    void buildInfoPanel();
    void rebuildFilterCells();
    void loadLotPage(const TLotQueryParams& p);
    // Reloads the page; a failure is shown with its text.
    void guardedReload();
    void applyFilterRow();
    void loadSubGoodData();
    void showLotInfo();
    void focusedNodeChanged(const QModelIndex& current, const QModelIndex& previous);
    void openInfoPanel();
    void setRangeCaption();
    void naprawCloseUp();
    void updateHint(const QPoint& pos);
    int pageSize() const;
    bool ownView() const;

    Tdata_Mod& dataMod_;
    TBrowserSession session_;
    ui::GridSchema* schema_ = nullptr;
    ui::TableTreeModel* treeModel_ = nullptr;
    TLotCellDelegate* cellDelegate_ = nullptr;
    QList<QLineEdit*> cells_; // one per shown column, in visual order
    QList<int> cellColumns_;  // model column of each cell
    bool loading_ = false;
    int totalLots_ = 0;
};

} // namespace arb::core
