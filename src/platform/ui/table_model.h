#pragma once
// Flat model of a Table for grids: one model row per visible row of the
// table (after filter and detail link), kept in step by the table's change
// notifications.

#include "platform/table/table.h"
#include "platform/ui/table_column.h"

#include <QAbstractTableModel>

namespace arb::ui {

// What binds a view's current index to the table cursor needs of a model
// over a Table (TableCursorLink).
class TableRowModel {
public:
    virtual ~TableRowModel() = default;
    virtual table::Table* table() const = 0;
    // Index of the table's visible row `viewIndex`; invalid when the model
    // does not show it (yet).
    virtual QModelIndex indexOfViewRow(int viewIndex, int column = 0) const = 0;
    virtual table::Bookmark bookmarkOf(const QModelIndex& index) const = 0;
    // True while the model itself is changing its rows: current-index moves
    // the view makes then are not the user's.
    virtual bool changingRows() const = 0;
};

class TableModel : public QAbstractTableModel, public TableRowModel {
    Q_OBJECT
public:
    // Empty `columns`: every field of the table, read-only.
    TableModel(table::Table* table, std::vector<TableColumn> columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    table::Table* table() const override { return table_; }
    QModelIndex indexOfViewRow(int viewIndex, int column = 0) const override;
    table::Bookmark bookmarkOf(const QModelIndex& index) const override;
    bool changingRows() const override { return changing_; }
    const TableColumns& columns() const { return columns_; }

signals:
    // An edit through the model was refused (conversion, key violation, a
    // handler's error); the table is back as it was.
    void editFailed(const QString& message);

private:
    void connectTable();

    table::Table* table_ = nullptr; // null once the table is destroyed
    TableColumns columns_;
    // Rows as last announced: the table changes silently while its controls
    // are disabled, and the view must see a stable count until the reset.
    int rows_ = 0;
    bool changing_ = false;
};

} // namespace arb::ui
