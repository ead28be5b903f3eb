#include "platform/ui/table_model.h"

namespace arb::ui {

using table::Table;

TableModel::TableModel(Table* table, std::vector<TableColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), table_(table),
      columns_(columns.empty() && table ? TableColumns::allFieldsOf(*table) : std::move(columns)) {
    if (!table_)
        return;
    columns_.resolve(*table_);
    rows_ = table_->recordCount();
    connectTable();
}

void TableModel::connectTable() {
    Table* t = table_;
    connect(t, &Table::modelAboutToBeReset, this, [this] {
        changing_ = true;
        beginResetModel();
    });
    connect(t, &Table::modelReset, this, [this] {
        columns_.resolve(*table_);
        rows_ = table_->recordCount();
        endResetModel();
        changing_ = false;
    });
    connect(t, &Table::rowsAboutToBeInserted, this, [this](int first, int last) {
        changing_ = true;
        beginInsertRows(QModelIndex(), first, last);
    });
    connect(t, &Table::rowsInserted, this, [this](int first, int last) {
        rows_ += last - first + 1;
        endInsertRows();
        changing_ = false;
    });
    connect(t, &Table::rowsAboutToBeRemoved, this, [this](int first, int last) {
        changing_ = true;
        beginRemoveRows(QModelIndex(), first, last);
    });
    connect(t, &Table::rowsRemoved, this, [this](int first, int last) {
        rows_ -= last - first + 1;
        endRemoveRows();
        changing_ = false;
    });
    connect(t, &Table::rowChanged, this, [this](int row) {
        if (row >= 0 && row < rows_ && columns_.count() > 0)
            emit dataChanged(index(row, 0), index(row, columns_.count() - 1));
    });
    connect(t, &QObject::destroyed, this, [this] {
        beginResetModel();
        table_ = nullptr;
        rows_ = 0;
        endResetModel();
    });
}

int TableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !table_ ? 0 : rows_;
}

int TableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_.count();
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    // Rows that went while the view was frozen read as empty.
    if (!table_ || !index.isValid() || index.row() >= table_->recordCount())
        return QVariant();
    if (role == BookmarkRole)
        return QVariant::fromValue(table_->bookmarkAt(index.row()));
    return columns_.data(*table_, index.row(), index.column(), role);
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const table::Bookmark b = bookmarkOf(index);
    if (!b)
        return false;
    // Qt cannot carry an exception through the view: it ends here.
    try {
        return columns_.write(*table_, b, index.column(), value, role);
    } catch (const std::exception& e) {
        emit editFailed(QString::fromStdString(e.what()));
        return false;
    }
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return columns_.flags(index.column()) | Qt::ItemNeverHasChildren;
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal)
        return columns_.header(section, role);
    return QAbstractTableModel::headerData(section, orientation, role);
}

QModelIndex TableModel::indexOfViewRow(int viewIndex, int column) const {
    return viewIndex >= 0 && viewIndex < rows_ ? index(viewIndex, column) : QModelIndex();
}

table::Bookmark TableModel::bookmarkOf(const QModelIndex& index) const {
    if (!table_ || !index.isValid() || index.model() != this)
        return 0;
    return table_->bookmarkAt(index.row());
}

} // namespace arb::ui
