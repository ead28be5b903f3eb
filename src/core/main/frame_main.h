#pragma once
// The lot browser frame on the viewing page: the submitted lots of the
// chosen session. The main window creates it once and drives it through
// the members below.

#include <QFrame>
#include <QTreeView>

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTimer;

namespace arb::core {

// A tree that says so when it has no rows (in the grids' localised words).
class TNoDataTreeView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TframeMain : public QFrame {
    Q_OBJECT
public:
    explicit TframeMain(QWidget* parent = nullptr);
    ~TframeMain() override;

    // True when the browser's page of lots has a current row.
    bool hasCurrentRow() const;
    // Redraws the lot tree.
    void refreshTree();

    QWidget* PanelTop = nullptr;
    QWidget* pnlInfoM = nullptr;
    QComboBox* cbMy = nullptr;
    QComboBox* lcbNaprav = nullptr;
    QComboBox* cxComboBox1 = nullptr;
    QPushButton* btnInfo = nullptr;
    QPushButton* depositBtn = nullptr;
    QPushButton* electr_sched_Btn = nullptr;
    QPushButton* cxButton1 = nullptr;
    QPushButton* btnSelFilter = nullptr;
    QLabel* lblLotCount = nullptr;
    TNoDataTreeView* RoundForestIN = nullptr;
    QStandardItemModel* treeModel = nullptr;
    QAction* btnFilter = nullptr;
    QAction* btnFilterClear = nullptr;
    // One-shot repaint after the window was resized or moved.
    QTimer* TimeRepaint = nullptr;

    QString codeSess;
    int iRootWoodSession = 0;
    int iNumPage = 1;
    int iSeekInitError = 0;
    int iDepositBtnVFirst = 0;
};

} // namespace arb::core
