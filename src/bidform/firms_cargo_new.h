#pragma once
// Shippers dialog with per-sort volumes; one instance for the process, the
// one the main window shows and the send packs. Every shipper row of a lot
// has one per-sort row per goods row of the lot; the shipper's volume is
// the sum of its per-sort volumes, and the checked shippers' volumes per
// sort become the lot rows' quantities when the list is saved.

#include "bidform/firms_cargo.h"
#include "core/data/arbolant_gate.h"

namespace arb::bidform {

class TfirmsCargoNew : public TfirmsCargo {
    Q_OBJECT
public:
    explicit TfirmsCargoNew(QWidget* parent = nullptr);
    ~TfirmsCargoNew() override;

    int iPostSumValue = 0;
    int recExpIndx = 0;
    table::Table cargoSortCDS{QStringLiteral("cargoSortCDS")};
    table::Table mainCargoSortCDS{QStringLiteral("mainCargoSortCDS")};
    table::Table total_CDS{QStringLiteral("total_CDS")};

    void setSort(const QString& sort, int iIdGood, int iAddGood = 0) override;
    void delRow(int iIdGood) override;
    void addRow(int iIdGood, int iAddGood = 0) override;
    void getSortNo(int iIdGood, int& count) override;
    void writeToMainCargoSortCDS(bool append) override;
    void showServiceColumns(bool visible) override;

    void delLot(int iIdGood);
    void clearAll() override;
    void loadFirmsCargoBTNClick() override;
    // "Сохранить и выйти": saves the list and writes the per-sort totals into the lot.
    void saveCargoListBTNClick() override;
    void checkUnsavedEdits() override;
    // "Суммировать": the per-sort totals of the checked shippers.
    void sumBtnClick();
    // "Изменить объемы сортов лота": the totals into the lot rows.
    void changeSortsValClick();
    void fillGridsFromDB(const QString& sFromOff, int iIdGood, int iIdGoodLocal, int iBidType);
    int createWStrArray(core::TWideStringArray& wStrArray, int& iBasisCnt, int& iWStrSize,
                        int iGoodNumber);
    // A per-sort volume typed in the grid; false when refused.
    bool editSortValue(int sortRowId, const QString& text);
    // The shipper's volume := the sum of its per-sort volumes (Null for none or 0).
    void recomputeFirmValue(int idFirm, int idGood);

    QTableView* sortsView() const { return sortsView_; }
    QTableView* totalsView() const { return totalsView_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refreshSortViews();
    void copySortRows(int lot);    // the lot's per-sort rows into the saved copy
    void restoreSortRows(int lot); // and back
    bool writeTotalsIntoLot();
    int nextSortId();
    int focusedFirm() const;

    CargoGridModel* sortsModel_ = nullptr;
    CargoGridModel* totalsModel_ = nullptr;
    QTableView* sortsView_ = nullptr;
    QTableView* totalsView_ = nullptr;
    QLabel* totalsFooter_ = nullptr;
    QPushButton* sumBtn_ = nullptr;
    QPushButton* changeSortsVal_ = nullptr;
};

} // namespace arb::bidform
