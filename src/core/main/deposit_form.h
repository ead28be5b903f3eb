#pragma once
// The deposit window "Задаток": the trader's deposit for the chosen session
// (the firm's, or a broker's clients'): minimum, calculated, free and
// blocked amounts and the currency, from DepositCDS (rows of deposit_type 1
// only). The lot browser's deposit button creates it and shows or hides it.

#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

namespace arb::core {

class Tdata_Mod;

class TdepositForm : public QWidget {
    Q_OBJECT
public:
    explicit TdepositForm(Tdata_Mod& dataMod, QWidget* parent = nullptr);

    // Closes DepositCDS, re-creates its parameters (viIdSession, viIdTrader,
    // viIdFirm, vsIdNaprav, vsDepositSumMin out, vpCursor), sets them and
    // opens it; the grid then shows its rows. Errors reach the caller.
    void GetDepositInfoData(int id_trader, int id_firm, int id_session, const QString& vsIdnaprav);
    // True when DepositCDS has a current row.
    bool hasRows() const;

    // Column indexes of the grid, in order.
    enum Column {
        numColumn,
        firmNameColumn,
        regNumColumn,
        minDepositColumn,
        requiredDepositColumn,
        freeDepositColumn,
        lockedDepositColumn,
        currencyColumn,
        precisionColumn,
        ColumnCount
    };
    QTableWidget* grid = nullptr;
    QWidget* topPanel = nullptr;
    QLabel* minSumLabel = nullptr;
    QWidget* bottomPanel = nullptr;
    QPushButton* btnRefresh = nullptr;
    QPushButton* btnClose = nullptr;

signals:
    // FormClose: the main window releases the deposit button and repaints.
    void formClosed();
    // The focused row changed.
    void rowChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fillGrid();

    Tdata_Mod& dataMod_;
};

} // namespace arb::core
