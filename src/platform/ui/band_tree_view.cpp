/*
 * Joins a tree view to a GridSchema: the schema goes to the header and the delegate, and
 * applySchema() turns it into hidden columns and widths once both a schema and a model are set, in
 * either order. Edits pass through edit() and closeEditor(), which keep editing_ in step with the
 * view's state; editingIndex(), activeEditor() and openDropDown() rest on that. Outside an edit,
 * keyPressEvent() takes the keys for editing, lists and nodes, and the base class turns the
 * movement keys into calls of moveCursor(), which steps over hidden columns.
 */
#include "platform/ui/band_tree_view.h"

#include "platform/ui/table_cursor_link.h"

#include <QKeyEvent>

namespace arb::ui {

BandTreeView::BandTreeView(QWidget* parent) : QTreeView(parent) {
    header_ = new BandHeaderView(this);
    setHeader(header_);
    delegate_ = new ColumnDelegate(nullptr, this);
    setItemDelegate(delegate_);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    // A double click already starts an edit (see the triggers above), so it must not open or close
    // the node as well.
    setExpandsOnDoubleClick(false);
    setAlternatingRowColors(true);
    setItemsExpandable(true);
}

void BandTreeView::setSchema(GridSchema* schema) {
    // Without this, changes of the previous schema would go on calling applySchema().
    if (schema_ != nullptr)
        disconnect(schema_, nullptr, this, nullptr);
    schema_ = schema;
    header_->setSchema(schema);
    delegate_->setSchema(schema);
    // A change reported by the schema refreshes which columns are hidden but not the widths, so
    // columns the user has resized keep their size.
    if (schema_ != nullptr)
        connect(schema_, &GridSchema::changed, this, [this] { applySchema(false); });
    applySchema(true);
}

void BandTreeView::setModel(QAbstractItemModel* model) {
    QTreeView::setModel(model);
    // The old link belongs to the previous model. The new one is made after the base call, when
    // model() already answers with the new model; a model of another type, or a TableRowModel
    // without a table, leaves link_ null.
    delete link_;
    link_ = nullptr;
    if (dynamic_cast<TableRowModel*>(model) != nullptr &&
        dynamic_cast<TableRowModel*>(model)->table() != nullptr)
        link_ = new TableCursorLink(this, this);
    applySchema(true);
}

void BandTreeView::applySchema(bool widths) {
    const GridSchema* schema = schema_.data();
    const QAbstractItemModel* rows = model();
    // Called from both setters, so the first call usually finds one half still unset and the
    // second does the work.
    if (schema == nullptr || rows == nullptr)
        return;
    const int columns = rows->columnCount();
    for (int c = 0; c < columns; ++c) {
        setColumnHidden(c, !schema->isColumnShown(c));
        // The model may have more columns than the schema; those extra ones keep the width they
        // have.
        if (widths && c < schema->columnCount())
            setColumnWidth(c, schema->column(c).width);
    }
    header_->updateGeometry();
    updateGeometries();
    viewport()->update();
}

QModelIndex BandTreeView::editingIndex() const {
    // The state is checked first because editing_ alone does not prove that an edit is running.
    // The index is persistent, so it follows its cell when rows are inserted or removed above it.
    return state() == QAbstractItemView::EditingState ? QModelIndex(editing_) : QModelIndex();
}

QWidget* BandTreeView::activeEditor() const {
    const QModelIndex index = editingIndex();
    return index.isValid() ? delegate_->editorFor(index) : nullptr;
}

bool BandTreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // The filter runs before the base call, which also hands the event to the delegate, so a
    // refused cell cannot have its check box toggled through here either.
    if (index.isValid() && editFilter_ && !editFilter_(index))
        return false;
    const bool started = QTreeView::edit(index, trigger, event);
    // The base call also answers true when the delegate merely handled the event, as with a
    // toggled check box. Only the editing state shows that an editor is open.
    if (started && state() == QAbstractItemView::EditingState)
        editing_ = index;
    return started;
}

void BandTreeView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // Copied first, because the base call may start the next edit (Tab in an editor) and edit()
    // would then overwrite editing_.
    const QModelIndex index = editing_;
    QTreeView::closeEditor(editor, hint);
    delegate_->editorClosed(editor);
    // If the base call has already opened the next cell's editor, editing_ names that new cell and
    // must stay.
    if (state() != QAbstractItemView::EditingState)
        editing_ = QPersistentModelIndex();
    if (index.isValid())
        emit editingEnded(index);
}

bool BandTreeView::openDropDown() {
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return false;
    if (QWidget* editor = activeEditor())
        return ColumnDelegate::openDropDown(editor);
    // The request has to come before edit(): createEditor() reads it while the editor is being
    // built.
    delegate_->requestDropDown();
    if (edit(current, QAbstractItemView::EditKeyPressed, nullptr))
        return true;
    // No editor came: the request must not reach the next one.
    delegate_->cancelDropDown();
    return false;
}

int BandTreeView::nextShownColumn(int from, int step) const {
    if (model() == nullptr)
        return -1;
    const int columns = model()->columnCount();
    // Starts one step beyond from, so from may lie just outside the range: -1 with step 1 begins
    // at column 0, and columnCount() with step -1 begins at the last column.
    for (int c = from + step; c >= 0 && c < columns; c += step) {
        if (!isColumnHidden(c))
            return c;
    }
    return -1;
}

QModelIndex BandTreeView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || model() == nullptr)
        return QTreeView::moveCursor(cursorAction, modifiers);
    switch (cursorAction) {
    case MoveLeft:
    case MoveRight: {
        const int c = nextShownColumn(current.column(), cursorAction == MoveRight ? 1 : -1);
        // At the first or last shown column the cursor stays where it is.
        return c < 0 ? current : current.siblingAtColumn(c);
    }
    case MoveNext:
    case MovePrevious: {
        const int step = cursorAction == MoveNext ? 1 : -1;
        const int c = nextShownColumn(current.column(), step);
        if (c >= 0)
            return current.siblingAtColumn(c);
        // Past the row's end: the first (last) cell of the next (previous) row.
        const QModelIndex row = step > 0 ? indexBelow(current.siblingAtColumn(0))
                                         : indexAbove(current.siblingAtColumn(0));
        if (!row.isValid())
            return current;
        // Restarts the search from outside the row, so the cursor lands on the first shown column
        // going forward and the last one going back.
        const int edge = nextShownColumn(step > 0 ? -1 : model()->columnCount(), step);
        return edge < 0 ? current : row.siblingAtColumn(edge);
    }
    default: {
        // Up, Down, pages: the row moves, the column stays.
        const QModelIndex moved = QTreeView::moveCursor(cursorAction, modifiers);
        return moved.isValid() ? moved.siblingAtColumn(current.column()) : moved;
    }
    }
}

void BandTreeView::keyPressEvent(QKeyEvent* event) {
    if (state() != QAbstractItemView::EditingState && currentIndex().isValid()) {
        const bool alt = event->modifiers() & Qt::AltModifier;
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!alt) {
                // The key is accepted even if no edit starts, so Enter does not travel on to a
                // parent. Alt+Enter is left to the base class.
                edit(currentIndex(), QAbstractItemView::EditKeyPressed, event);
                event->accept();
                return;
            }
            break;
        case Qt::Key_F4:
            openDropDown();
            event->accept();
            return;
        case Qt::Key_Down:
            if (alt) {
                openDropDown();
                event->accept();
                return;
            }
            break;
        case Qt::Key_Plus:
            // Child rows hang from the first column, so the node is addressed there whichever cell
            // is current.
            expand(currentIndex().siblingAtColumn(0));
            event->accept();
            return;
        case Qt::Key_Minus:
            collapse(currentIndex().siblingAtColumn(0));
            event->accept();
            return;
        default:
            break;
        }
    }
    QTreeView::keyPressEvent(event);
}

} // namespace arb::ui
