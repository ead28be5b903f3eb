#pragma once
// A tree over a table model drawn from a GridSchema: band captions above
// the column headers (the column captions may be switched off), the
// schema's shown columns, one ColumnDelegate for the editors, and the
// keyboard a trader expects of a grid: the arrows move between cells
// (Left and Right between columns, never collapsing the node), Tab and
// Shift+Tab to the next and previous cell, Enter or F2 edits, Escape
// cancels the edit, F4 or Alt+Down opens a cell's list or popup, "+" and
// "-" open and close a node. Over a TableRowModel the focused node and the
// table's cursor follow each other.

#include "platform/ui/band_header.h"
#include "platform/ui/column_delegate.h"
#include "platform/ui/grid_schema.h"

#include <QPointer>
#include <QTreeView>
#include <functional>

namespace arb::ui {

class TableCursorLink;

class BandTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit BandTreeView(QWidget* parent = nullptr);

    // The schema stays the caller's; the view follows its changes.
    void setSchema(GridSchema* schema);
    GridSchema* schema() const { return schema_; }
    void setModel(QAbstractItemModel* model) override;

    BandHeaderView* bandHeader() const { return header_; }
    ColumnDelegate* columnDelegate() const { return delegate_; }
    TableCursorLink* cursorLink() const { return link_; }

    // Decides per cell whether an edit may start; without it every
    // editable cell may be edited.
    void setEditFilter(std::function<bool(const QModelIndex& index)> filter) {
        editFilter_ = std::move(filter);
    }
    // The cell edited now, and its editor; invalid and nullptr when none.
    QModelIndex editingIndex() const;
    QWidget* activeEditor() const;

    // Starts editing the current cell and opens its list or popup.
    bool openDropDown();

signals:
    // An edit of the cell ended (committed or cancelled).
    void editingEnded(const QModelIndex& index);

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applySchema(bool widths);
    int nextShownColumn(int from, int step) const;

    QPointer<GridSchema> schema_;
    BandHeaderView* header_ = nullptr;
    ColumnDelegate* delegate_ = nullptr;
    TableCursorLink* link_ = nullptr;
    std::function<bool(const QModelIndex&)> editFilter_;
    QPersistentModelIndex editing_;
};

} // namespace arb::ui
