#pragma once
// Shippers dialog: the firms of a broker's client that ship the goods of a
// sale lot, with the volume each ships and from where. The list is kept per
// lot in firmsCargoCDS, with a saved copy (mainFirmsCargoCDS) to undo edits
// that were not saved. One instance, firmsCargo, is kept up to date but
// never shown; TfirmsCargoNew (per-sort volumes) is the one that is shown
// and packed.

#include "platform/table/table.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;

namespace arb::core {
class Tdata_Mod;
}

namespace arb::bidform {

class IMainForm;

// A grid over some rows of a table, given as bookmarks; edits go to a
// writer that applies the dialog's rules.
class CargoGridModel : public QAbstractTableModel {
public:
    struct Column {
        enum Kind { Text, Volume, Check };
        QString field;
        QString caption;
        Kind kind = Text;
        bool editable = false;
        bool key = false; // shown only with Ctrl+9
    };
    using RowSource = std::function<std::vector<table::Bookmark>()>;
    using Writer =
        std::function<bool(table::Bookmark, const QString& field, const QVariant& value)>;

    CargoGridModel(table::Table& table, std::vector<Column> columns, RowSource rows, Writer writer,
                   QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void reload();
    table::Bookmark bookmarkAt(int row) const;
    const std::vector<Column>& columns() const { return columns_; }

private:
    table::Table& table_;
    std::vector<Column> columns_;
    RowSource source_;
    Writer writer_;
    std::vector<table::Bookmark> rows_;
};

class TfirmsCargo : public QDialog {
    Q_OBJECT
public:
    explicit TfirmsCargo(QWidget* parent = nullptr);
    ~TfirmsCargo() override;

    void setDataModule(core::Tdata_Mod* dataMod) { dataMod_ = dataMod; }
    void setMainForm(IMainForm* mainForm) { mainForm_ = mainForm; }
    core::Tdata_Mod* dataModule() const;
    IMainForm* mainFormAccess() const;

    int iIsEdited = 0;
    table::Table firmsCargoCDS{QStringLiteral("firmsCargoCDS")};
    table::Table mainFirmsCargoCDS{QStringLiteral("mainFirmsCargoCDS")};

    // ---- virtual operations (the per-sort dialog fills them in)
    virtual void setSort(const QString& sort, int iIdGood, int iAddGood = 0);
    virtual void delRow(int iIdGood);
    virtual void addRow(int iIdGood, int iAddGood = 0);
    virtual void getSortNo(int iIdGood, int& count);
    virtual void writeToMainCargoSortCDS(bool append);
    virtual void showServiceColumns(bool visible);

    // Shipper rows of one lot (nothing when the goods table has no filter).
    void setFilter(int iIdGood);
    // Every shipper row in view takes the unit.
    void updateEdIzm(const QString& unit);
    // Deletes the shipper rows in view and their saved copies.
    void delLotBasisFull();
    // "Обновить список": the firms of the broker's client for the current lot row.
    virtual void loadFirmsCargoBTNClick();
    // "Сохранить список": the saved copy takes the shipper rows.
    virtual void saveCargoListBTNClick();
    // Before packing: asks whether unsaved edits are kept; "No" puts the
    // saved copy back.
    virtual void checkUnsavedEdits();
    // Empties every table (a bid file is opened).
    virtual void clearAll();
    // A firm checked or not, a location changed; false when refused.
    virtual bool editShipper(int idFirm, int idGood, const QString& field, const QVariant& value);

    // The lot in view (of the last setFilter).
    int lotInView() const { return viewLot_; }
    QTableView* firmsView() const { return firmsView_; }

protected:
    TfirmsCargo(QWidget* parent, bool withSorts);
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    table::Table& goods() const;
    static std::vector<table::Bookmark>
    rowsOf(table::Table& t, const std::function<bool(const table::Table&, int)>& pred);
    // The lot of the current goods row (the head for a position), 0 when none.
    int currentLot() const;
    // Replaces the lot's rows of the saved copy by those of the shipper rows.
    void saveShipperCopy(int lot);
    // Replaces the rows of `to` whose keyField is `lot` by copies of those of `from`.
    void copyLotRows(table::Table& from, table::Table& to, const char* keyField, int lot);
    void restoreShipperCopy(int lot);
    void deleteWhere(table::Table& t, const std::function<bool(const table::Table&, int)>& pred);
    void refreshViews();
    void buildUi();
    int nextShipperId();

    bool withSorts_ = false;
    int viewLot_ = 0;
    CargoGridModel* firmsModel_ = nullptr;
    QTableView* firmsView_ = nullptr;
    QLabel* firmsFooter_ = nullptr;
    QPushButton* loadBtn_ = nullptr;
    QPushButton* saveBtn_ = nullptr;

private:
    core::Tdata_Mod* dataMod_ = nullptr;
    IMainForm* mainForm_ = nullptr;
};

} // namespace arb::bidform
