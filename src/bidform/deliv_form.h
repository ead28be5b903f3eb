#pragma once
// Delivery-bases dialog; one instance for the process. It keeps the bases of
// every lot of the current bid in two local tables: first_level_CDS (one row
// per basis: the main basis, which is the lot row's own delivery condition,
// and any additional ones) and second_level_CDS (one row per basis and
// position of the lot, with the start and threshold prices on that basis).
// The bid forms keep it in step with the lot rows by explicit calls; edits
// made here go back into the lot row. It packs the bases into basis_arr and
// keeps them beside a bid file as ".cds1"/".cds2".

#include "core/data/arbolant_gate.h"
#include "platform/table/table.h"

#include <QDialog>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

class QTableView;
class QPushButton;

namespace arb::core {
class Tdata_Mod;
}

namespace arb::bidform {

class IMainForm;
class DelivGridModel;
class DelivListDelegate;

// The start-price request as the bases dialog uses it: for the current sort
// row of the current additional basis it finds the price and calls back
// setStartPrice of the dialog.
class IMultibaseStartPrice {
public:
    virtual ~IMultibaseStartPrice() = default;
    virtual void setAverageQuotaPriceMultibase(int iIdGood) = 0;
};

// The price-corridor request as the export dialog uses it, alike.
class IMultibasePriceCorridor {
public:
    virtual ~IMultibasePriceCorridor() = default;
    virtual void setPriceCorridorMultibase(int iIdGood) = 0;
};

// A row of a table's view as the walks read it.
struct RowAt {
    const table::Table& t;
    int i;
    QVariant operator[](const char* field) const {
        return t.valueAt(i, t.fieldIndex(QLatin1String(field)));
    }
    int integer(const char* field) const { return (*this)[field].toInt(); }
};

class TdelivForm : public QDialog {
    Q_OBJECT
public:
    explicit TdelivForm(QWidget* parent = nullptr);
    ~TdelivForm() override;

    // The data module and main window this dialog works with; by default
    // the process-wide ones.
    void setDataModule(core::Tdata_Mod* dataMod) { dataMod_ = dataMod; }
    void setMainForm(IMainForm* mainForm) { mainForm_ = mainForm; }
    core::Tdata_Mod* dataModule() const;
    IMainForm* mainFormAccess() const;

    bool isExportDialog() const { return exportDialog_; }

    // ---- the tables
    table::Table first_level_CDS{QStringLiteral("first_level_CDS")};
    table::Table second_level_CDS{QStringLiteral("second_level_CDS")};
    table::Table tempCDS{QStringLiteral("tempCDS")};

    // ---- state
    QVariant vValue;
    int iCorrectMainGridPermission = 0;
    int iSecondLevelIdGood = 0;
    int iSecondLevelMyBidType = 0;
    int iIdMainbase = 0;
    int iMainBaseRecNo = 0;
    int iMainBaseRecIndx = 0;
    int iBlockInvalidate = 0;
    int iShow = 0;
    int iRecordIndx = 0;
    QVariant vIdFirstLevel;
    QVariant vIdGood;
    int iErrorSetUslPost = 0;
    QString sFieldNameMainGrid;
    QString sError;

    // ---- virtual operations
    virtual void setBaseFromMainGrid(int iAddGood, int iIdGood);
    virtual bool setDelivCondFromMainGrid(const QString& sDelivCond, int iIdGood, bool bBaseGood);
    virtual void setNameGoodFromMainGrid(const QString& sNameGood, int iIdGood);
    virtual bool setDelivSpecFromMainGrid(const QString& sDelivSpec, int iIdGood, bool bBaseGood);
    virtual bool setDelivPlaceFromMainGrid(const QString& sDelivPlace, int iIdGood, bool bBaseGood);
    virtual void showDuplicateCondMessage();
    virtual void clearSpecAndPlace(int iIdGood);
    virtual bool cancelMainBasisChange();
    virtual void applyMainDelivSpec(const QString& sDelivSpec);
    virtual void showDuplicateBasisMessage();
    // Writes the condition chosen for the current basis (clearing its
    // specification and place first when asked); false after a duplicate,
    // which is reported and leaves the row as it was.
    bool postBasisCondition(const QVariant& newCond, bool isMain, bool clearSpecAndPlace);
    virtual int checkBasisRow();
    virtual bool isBasisUnique(const QVariant& value, const QString& fieldName, int flag, int mode);
    virtual bool recheckBasisField(const QVariant& value, const QString& fieldName);

    // ---- lot row to bases
    void setSortFromMainGrid(const QString& sort, int iIdGood);
    void setPriceFromMainGrid(const QString& text, int iIdGood, int iAddGood);
    void setMinPriceFromMainGrid(const QString& text, int iIdGood, int iAddGood);
    void setMaxPriceFromMainGrid(const QString& text, int iIdGood, int iAddGood);
    void setNameQuotaFromMainGrid(const QString& text, int iIdGood, int iAddGood);
    void eraseNameQuotaFromMainGrid(int iIdGood);
    void setCurrencyFromMainGrid(const QString& name, int iIdGood);
    void setLotValueFromMainGrid(int iIdGood, const QVariant& value);
    void setPricesWhenNdsChanged(int iIdGood);
    void setFilter(int iIdGood);
    void delLotBasisFull(int iIdGood);
    void delSecondLevelRecords(int iIdFirstLevel);
    void nameGoodChanged(int iIdGood);
    void writeFromEditFilling(int iAddGood, int iIdGood, int isMyLot);
    void fillGridsFromDB(const QString& sFromOff, int iIdGood, int iIdGoodLocal, int iBidType,
                         int isMyLot);
    int createWStrArray(core::TWideStringArray& wStrArray, int& iBasisCnt, int& iWStrSize,
                        int iGoodNumber);
    void saveToFile(const QString& fileName);
    void loadFromFile(const QString& fileName);
    void rebuildFromGoods();
    void setAverageQuotaPriceDelivUnit(int iIdGood, IMultibaseStartPrice& request);
    void setStartPrice(int iIdFirstLevel, const QVariant& vStartPrice, const QVariant& vCurUslOpl);
    void setStartPriceDisplayFormat(const QString& format);

    // ---- edits made in the dialog (the grids call these)
    // A sort row's "Цена (без НДС)" or "Пороговая цена (без НДС)"
    // (field "start_price" or "min_price"); false when refused.
    bool editSortPrice(int sortRowId, const QString& fieldName, const QString& text);
    // A condition chosen in a basis row.
    virtual void chooseBasisCondition(int basisId, const QString& cond);
    // The "Основной базис" box of a basis clicked to `checked`.
    virtual void mainBaseClicked(int basisId, bool checked);
    void addBasisClick();    // "Добавить базис "
    void deleteBasisClick(); // "Удалить базис"
    void clearClick();       // "Очистить"
    // Appends a basis of the lot iIdGood; with an empty condition it takes
    // the sort rows of the basis iIdBasis (without prices). Returns the new
    // basis's id, 0 when refused.
    int addBasis(int iIdBasis, const QString& sDelivCond, int iIdGood, const QString& sDelivSpec,
                 const QString& sDelivPlace);

    // Display totals of a basis as a collapsed basis row shows them.
    struct BasisTotals {
        QVariant startPrice, sum, sumNds, priceWithNds, minSum, minSumWithNds;
    };
    BasisTotals basisTotals(int basisId);
    // Writes the totals into the basis rows in view (collapsed rows).
    void refreshBasisTotals();

    // Money text of a value with the lot row's precision.
    QString moneyCell(const QVariant& value) const;
    // True while a build error marks this cell red.
    bool cellMarked(const table::Table& t, int viewIndex, const QString& fieldName) const;

    // Focuses the basis with this id in the bases grid (and its sort rows).
    void focusBasis(int basisId);
    // The side-file names of a bid file (".cds" at the end cut once).
    static QString sideFileStem(const QString& fileName);

    // Per row: the list of a list column and whether it takes free text.
    virtual QStringList listFor(int basisId, const QString& fieldName, bool& freeText);
    // A text chosen or typed in a list column of a basis row.
    virtual void chooseBasisText(int basisId, const QString& fieldName, const QString& text);

    QTableView* basesView() const { return basesView_; }
    QTableView* sortsView() const { return sortsView_; }

public slots:
    void umMyMessage();  // 2025: a price of the main basis into the lot row
    void umMyMessage1(); // 2026: a new main basis

protected:
    TdelivForm(QWidget* parent, bool exportDialog);
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // ---- helpers the export dialog shares
    table::Table& goods() const;
    // Bookmarks of the rows of a table that pass `pred`, in view order.
    // Every row of the table counts, whatever the filter.
    std::vector<table::Bookmark> rowsWhere(table::Table& t,
                                           const std::function<bool(const RowAt&)>& pred);
    bool locateMainBasis(int iIdGood);
    int lotOfCurrentBasis() const;
    void deleteBasisRow(); // the current basis and its sort rows
    void deleteAdditionalBases(int iIdGood);
    int showBuildError(const QString& fieldName, const QString& text);
    void writeMainGridField();
    void syncMainGrid();
    void applyNewMainBasis();
    // Walks the sort rows by mode and writes a field (lot row to sort rows).
    enum class SortRows { PositionUnderMain, AllOfPosition, AllUnderMain, AllOfLot };
    void writeSortRows(SortRows mode, int iIdGood, int iAddGood, const QString& fieldName,
                       const QVariant& value);
    void recomputeSortSums(bool emptyPriceAsZero = false);
    bool locateGoods(int iIdGood);
    void appendSortRow(int basisId, int iIdGood, int myBidType, const QVariant& currency);
    int nextId(table::Table& t) const;
    void refreshViews();
    void setKeyColumnsVisible(bool on);
    virtual void applyColumnVisibility();
    virtual QStringList conditionList();

    bool exportDialog_ = false;
    int viewLot_ = 0; // lot of the last setFilter
    DelivGridModel* basesModel_ = nullptr;
    DelivGridModel* sortsModel_ = nullptr;
    QTableView* basesView_ = nullptr;
    QTableView* sortsView_ = nullptr;
    QPushButton* addBtn_ = nullptr;
    QPushButton* delBtn_ = nullptr;
    QPushButton* clearBtn_ = nullptr;
    QPushButton* closeBtn_ = nullptr;
    QString startPriceFormat_;

private:
    void setupTables();
    void setupUi();
    core::Tdata_Mod* dataMod_ = nullptr;
    IMainForm* mainForm_ = nullptr;
    bool syncingTotals_ = false;

    friend class DelivGridModel;
    friend class DelivListDelegate;
};

} // namespace arb::bidform
