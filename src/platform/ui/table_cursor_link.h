#pragma once
// Binds a view's current index to the cursor of the table behind its model
// (a TableModel or TableTreeModel): when the table's current row changes the
// view's current index moves to its row or node (a tree opens the node's
// parents), and when the user moves the current index the table's cursor
// follows (gotoBookmark). A tree view also keeps its open nodes across the
// model's resets (display suspension, filters, detail links).

#include "platform/ui/table_model.h"

#include <QAbstractItemView>
#include <QObject>
#include <QPointer>
#include <QVariantList>

namespace arb::ui {

class TableCursorLink : public QObject {
    Q_OBJECT
public:
    // The view's model must be set before, and stay; the link lives as a
    // child of the view unless given another parent.
    explicit TableCursorLink(QAbstractItemView* view, QObject* parent = nullptr);

    // Moves the view's current index to the table's current row.
    void showTableCursor();

signals:
    // The table refused to move (a pending edit that does not post); the
    // view goes back to the table's row.
    void moveFailed(const QString& message);

private:
    void followView(const QModelIndex& current);
    void saveExpanded();
    void restoreExpanded();

    QPointer<QAbstractItemView> view_;
    QPointer<QAbstractItemModel> model_;
    TableRowModel* rows_ = nullptr;
    bool syncing_ = false;
    QVariantList expanded_; // keys of the open nodes over a reset
};

} // namespace arb::ui
