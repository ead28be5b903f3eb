#include "platform/ui/table_cursor_link.h"

#include "platform/ui/table_tree_model.h"

#include <QTimer>
#include <QTreeView>
#include <stdexcept>

namespace arb::ui {

TableCursorLink::TableCursorLink(QAbstractItemView* view, QObject* parent)
    : QObject(parent ? parent : view), view_(view), model_(view ? view->model() : nullptr),
      rows_(dynamic_cast<TableRowModel*>(model_.data())) {
    if (!rows_ || !rows_->table() || !view->selectionModel())
        throw std::invalid_argument("TableCursorLink: the view's model is not a table model");
    connect(rows_->table(), &table::Table::currentChanged, this, [this] { showTableCursor(); });
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { followView(current); });
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { saveExpanded(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        restoreExpanded();
        showTableCursor();
    });
    showTableCursor();
}

void TableCursorLink::showTableCursor() {
    const table::Table* table = model_ ? rows_->table() : nullptr;
    QAbstractItemView* view = view_;
    if (syncing_ || !view || !table)
        return;
    const table::Table& t = *table;
    const QModelIndex current = view->currentIndex();
    const int column = current.isValid() ? current.column() : 0;
    const QModelIndex target = rows_->indexOfViewRow(t.recNo() - 1, column);
    if (!target.isValid() || rows_->bookmarkOf(current) == rows_->bookmarkOf(target))
        return;
    syncing_ = true;
    view->setCurrentIndex(target);
    view->scrollTo(target); // a tree opens the parents of the node
    syncing_ = false;
}

void TableCursorLink::followView(const QModelIndex& current) {
    // Moves the view makes while the model changes its rows are not the
    // user's: the table says where its cursor went afterwards.
    table::Table* table = model_ ? rows_->table() : nullptr;
    if (syncing_ || !table || rows_->changingRows())
        return;
    table::Table& t = *table;
    const table::Bookmark b = rows_->bookmarkOf(current);
    if (!b || t.bookmark() == b)
        return;
    QString failure;
    syncing_ = true;
    // Qt cannot carry an exception through the view: it ends here.
    try {
        t.gotoBookmark(b);
    } catch (const std::exception& e) {
        failure = QString::fromStdString(e.what());
    }
    syncing_ = false;
    if (!failure.isEmpty())
        emit moveFailed(failure);
    // A refused move, or a scroll handler that moved on, leaves the table
    // elsewhere: the view follows once the current change has settled.
    if (t.bookmark() != b)
        QTimer::singleShot(0, this, [this] { showTableCursor(); });
}

void TableCursorLink::saveExpanded() {
    expanded_.clear();
    auto* tree = qobject_cast<QTreeView*>(view_.data());
    if (!tree || !qobject_cast<TableTreeModel*>(model_.data()))
        return;
    std::vector<QModelIndex> stack{QModelIndex()};
    while (!stack.empty()) {
        const QModelIndex parent = stack.back();
        stack.pop_back();
        const int n = model_->rowCount(parent);
        for (int r = 0; r < n; ++r) {
            const QModelIndex i = model_->index(r, 0, parent);
            if (!model_->hasChildren(i) || !tree->isExpanded(i))
                continue;
            const QVariant key = i.data(KeyRole);
            if (!key.isNull())
                expanded_ << key;
            stack.push_back(i);
        }
    }
}

void TableCursorLink::restoreExpanded() {
    auto* tree = qobject_cast<QTreeView*>(view_.data());
    auto* model = qobject_cast<TableTreeModel*>(model_.data());
    if (tree && model)
        for (const QVariant& key : std::as_const(expanded_)) {
            const QModelIndex i = model->indexOfKey(key);
            if (i.isValid())
                tree->expand(i);
        }
    expanded_.clear();
}

} // namespace arb::ui
