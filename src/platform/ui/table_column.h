#pragma once
// Columns of the models over a Table: which field a column shows, its
// caption, and how a cell reads and writes the field. Shared by the flat
// and the tree model so that a grid and a tree show a value the same way.

#include "platform/table/table.h"

#include <QString>
#include <QVariant>
#include <vector>

namespace arb::ui {

struct TableColumn {
    QString field; // looked up without regard to case; a missing field shows nothing
    QString caption;
    bool editable = false; // written through the field's set-text handler
    bool checkBox = false; // a Boolean shown and toggled as a check state
};

// Roles beyond Qt's own, answered by both models.
enum TableRole {
    ValueRole = Qt::UserRole + 1, // the field's QVariant as stored (Null = null QVariant)
    BookmarkRole,                 // the row's bookmark (quint64)
    KeyRole,                      // tree model: the row's key as the tree last read it
};

// The text a grid shows for a stored value, as the field's own text would
// read: "," decimals, "dd.mm.yyyy" dates, Null as "".
QString fieldText(table::FieldType type, const QVariant& value);

class TableColumns {
public:
    TableColumns() = default;
    explicit TableColumns(std::vector<TableColumn> columns) : columns_(std::move(columns)) {}

    // Every field of the table, captioned by its name, read-only.
    static std::vector<TableColumn> allFieldsOf(const table::Table& table);

    // Finds the field of every column again (after a change of structure).
    void resolve(const table::Table& table);

    int count() const { return int(columns_.size()); }
    const TableColumn& at(int column) const { return columns_[size_t(column)]; }
    int fieldIndex(int column) const;

    QVariant data(const table::Table& table, int viewIndex, int column, int role) const;
    Qt::ItemFlags flags(int column) const;
    QVariant header(int column, int role) const;

    // Writes a cell of the row `bookmark`: a pending new row is posted, the
    // cursor moves to the row, then edit, Field::setText, post. A failure
    // cancels the edit and rethrows; false when the column or role does not
    // write.
    bool write(table::Table& table, table::Bookmark bookmark, int column, const QVariant& value,
               int role) const;

private:
    std::vector<TableColumn> columns_;
    std::vector<int> fields_; // field index per column, -1 when absent
};

} // namespace arb::ui
