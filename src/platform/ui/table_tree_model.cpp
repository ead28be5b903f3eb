#include "platform/ui/table_tree_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace arb::ui {

using table::Table;

struct TableTreeModel::Node {
    Node* parent = nullptr;      // null while not in the tree; root_ at the top level
    std::vector<Node*> children; // in the table's row order
    int row = 0;                 // position among the parent's children
    int viewIndex = -1;          // position among the table's visible rows
    table::Bookmark bookmark = 0;
    KeyText key;
    KeyText parentKey;
    QVariant keyValue;
    bool inCycle = false;
    int visit = 0; // cycle search: 0 new, 1 on the current path, 2 done
};

namespace {

// Keys of the same number meet whatever their type: an integer key field and
// a float or text parent field still pair.
// "n" and the whole number, made in one allocation (the tree builds one
// key per row).
template <typename Int> QString numberKey(Int value) {
    char buf[24];
    buf[0] = 'n';
    const auto end = std::to_chars(buf + 1, buf + sizeof buf, value).ptr;
    return QString::fromLatin1(buf, qsizetype(end - buf));
}

QString normaliseKey(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
        return numberKey(v.toLongLong());
    case QMetaType::ULongLong:
        return numberKey(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
            return numberKey(qint64(d));
        return QLatin1Char('n') + QString::number(d, 'g', 17);
    }
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        bool ok = false;
        const double d = s.toDouble(&ok);
        if (ok)
            return normaliseKey(d);
        return QLatin1Char('s') + v.toString();
    }
    default:
        return QLatin1Char('s') + v.toString();
    }
}

} // namespace

TableTreeModel::TableTreeModel(Table* table, QString keyField, QString parentField,
                               std::vector<TableColumn> columns, QObject* parent)
    : QAbstractItemModel(parent), table_(table), keyName_(std::move(keyField)),
      parentName_(std::move(parentField)),
      columns_(columns.empty() && table ? TableColumns::allFieldsOf(*table) : std::move(columns)),
      root_(std::make_unique<Node>()) {
    rebuild();
    if (table_)
        connectTable();
}

TableTreeModel::~TableTreeModel() = default;

void TableTreeModel::connectTable() {
    Table* t = table_;
    connect(t, &Table::modelAboutToBeReset, this, [this] {
        changing_ = true;
        beginResetModel();
    });
    connect(t, &Table::modelReset, this, [this] {
        rebuild();
        endResetModel();
        changing_ = false;
    });
    connect(t, &Table::rowsInserted, this, &TableTreeModel::onRowsInserted);
    connect(t, &Table::rowsAboutToBeRemoved, this, &TableTreeModel::onRowsAboutToBeRemoved);
    connect(t, &Table::rowsRemoved, this, &TableTreeModel::onRowsRemoved);
    connect(t, &Table::rowChanged, this, &TableTreeModel::onRowChanged);
    connect(t, &QObject::destroyed, this, [this] {
        beginResetModel();
        table_ = nullptr;
        rebuild();
        endResetModel();
    });
}

// ---- building

TableTreeModel::KeyText TableTreeModel::keyAt(int viewIndex, int field) const {
    return field < 0 ? KeyText() : normaliseKey(table_->valueAt(viewIndex, field));
}

TableTreeModel::Node* TableTreeModel::parentFor(const KeyText& parentKey) const {
    if (parentKey.isEmpty())
        return nullptr;
    auto it = byKey_.find(parentKey);
    return it == byKey_.end() || it->second.empty() ? nullptr : it->second.front();
}

size_t TableTreeModel::holders(const KeyText& key) const {
    auto it = byKey_.find(key);
    return it == byKey_.end() ? 0 : it->second.size();
}

void TableTreeModel::addKeys(Node* node) {
    if (!node->key.isEmpty())
        byKey_[node->key].push_back(node);
    if (!node->parentKey.isEmpty())
        ++parentRefs_[node->parentKey];
}

void TableTreeModel::removeKeys(Node* node) {
    if (!node->key.isEmpty()) {
        auto it = byKey_.find(node->key);
        if (it != byKey_.end()) {
            auto& v = it->second;
            v.erase(std::remove(v.begin(), v.end(), node), v.end());
            if (v.empty())
                byKey_.erase(it);
        }
    }
    if (!node->parentKey.isEmpty()) {
        auto it = parentRefs_.find(node->parentKey);
        if (it != parentRefs_.end() && --it->second <= 0)
            parentRefs_.erase(it);
    }
}

void TableTreeModel::rebuild() {
    root_->children.clear();
    byKey_.clear();
    parentRefs_.clear();
    byView_.clear();
    removing_ = nullptr;
    if (!table_)
        return;
    columns_.resolve(*table_);
    keyField_ = table_->fieldIndex(keyName_);
    parentField_ = table_->fieldIndex(parentName_);
    const int n = table_->recordCount();
    byView_.reserve(size_t(n));
    byKey_.reserve(size_t(n));
    parentRefs_.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        auto node = std::make_unique<Node>();
        node->viewIndex = i;
        node->bookmark = table_->bookmarkAt(i);
        node->key = keyAt(i, keyField_);
        node->parentKey = keyAt(i, parentField_);
        if (keyField_ >= 0)
            node->keyValue = table_->valueAt(i, keyField_);
        addKeys(node.get());
        byView_.push_back(std::move(node));
    }
    // Each row names at most one parent, so a circle is found by walking up
    // from every row once; the rows on a circle go to the root.
    std::vector<Node*> path;
    for (auto& start : byView_) {
        path.clear();
        Node* x = start.get();
        while (x && x->visit == 0) {
            x->visit = 1;
            path.push_back(x);
            x = parentFor(x->parentKey);
        }
        if (x && x->visit == 1)
            for (auto it = std::find(path.begin(), path.end(), x); it != path.end(); ++it)
                (*it)->inCycle = true;
        for (Node* p : path)
            p->visit = 2;
    }
    for (auto& node : byView_) {
        Node* p = node->inCycle ? nullptr : parentFor(node->parentKey);
        if (!p)
            p = root_.get();
        node->parent = p;
        node->row = int(p->children.size());
        p->children.push_back(node.get());
    }
}

void TableTreeModel::resetFromTable() {
    changing_ = true;
    beginResetModel();
    rebuild();
    endResetModel();
    changing_ = false;
}

void TableTreeModel::renumberFrom(Node* parent, int fromRow) {
    for (size_t i = size_t(fromRow); i < parent->children.size(); ++i)
        parent->children[i]->row = int(i);
}

void TableTreeModel::renumberViewFrom(int from) {
    for (size_t i = size_t(from); i < byView_.size(); ++i)
        byView_[i]->viewIndex = int(i);
}

void TableTreeModel::attach(Node* node, Node* parent) {
    auto& c = parent->children;
    auto pos = std::lower_bound(c.begin(), c.end(), node->viewIndex,
                                [](const Node* a, int vi) { return a->viewIndex < vi; });
    const int row = int(pos - c.begin());
    c.insert(pos, node);
    node->parent = parent;
    renumberFrom(parent, row);
}

void TableTreeModel::detach(Node* node) {
    Node* p = node->parent;
    p->children.erase(p->children.begin() + node->row);
    renumberFrom(p, node->row);
    node->parent = nullptr;
}

// ---- following the table

void TableTreeModel::onRowsInserted(int first, int last) {
    if (first != last || first < 0 || first > int(byView_.size())) {
        resetFromTable();
        return;
    }
    const KeyText key = keyAt(first, keyField_);
    // A key that rows already name (waiting orphans) or that another row
    // holds changes more than this row: rebuild.
    if (!key.isEmpty() && (byKey_.count(key) || parentRefs_.count(key))) {
        resetFromTable();
        return;
    }
    auto owned = std::make_unique<Node>();
    Node* node = owned.get();
    node->bookmark = table_->bookmarkAt(first);
    node->key = key;
    node->parentKey = keyAt(first, parentField_);
    if (keyField_ >= 0)
        node->keyValue = table_->valueAt(first, keyField_);
    byView_.insert(byView_.begin() + first, std::move(owned));
    renumberViewFrom(first);
    addKeys(node);
    // Nobody names this row as parent, so it cannot close a circle.
    Node* parent = parentFor(node->parentKey);
    if (!parent)
        parent = root_.get();
    auto& c = parent->children;
    const int row = int(std::lower_bound(c.begin(), c.end(), first,
                                         [](const Node* a, int vi) { return a->viewIndex < vi; }) -
                        c.begin());
    changing_ = true;
    beginInsertRows(indexOf(parent), row, row);
    attach(node, parent);
    endInsertRows();
    changing_ = false;
}

void TableTreeModel::onRowsAboutToBeRemoved(int first, int last) {
    Node* node = first == last && first >= 0 && first < int(byView_.size())
                     ? byView_[size_t(first)].get()
                     : nullptr;
    // A row that others hang under, or that is on a circle, takes more rows
    // with it than itself: rebuild once the table has removed it.
    const bool precise =
        node && node->parent && !node->inCycle &&
        (node->key.isEmpty() || (holders(node->key) == 1 && !parentRefs_.count(node->key)));
    changing_ = true;
    if (!precise) {
        resetPending_ = true;
        beginResetModel();
        return;
    }
    removing_ = node;
    beginRemoveRows(indexOf(node->parent), node->row, node->row);
}

void TableTreeModel::onRowsRemoved(int, int) {
    if (resetPending_ || !removing_) {
        const bool begun = resetPending_;
        resetPending_ = false;
        if (!begun) {
            resetFromTable();
            return;
        }
        rebuild();
        endResetModel();
        changing_ = false;
        return;
    }
    Node* node = removing_;
    removing_ = nullptr;
    detach(node);
    removeKeys(node);
    const int vi = node->viewIndex;
    byView_.erase(byView_.begin() + vi);
    renumberViewFrom(vi);
    endRemoveRows();
    changing_ = false;
}

void TableTreeModel::onRowChanged(int viewIndex) {
    if (viewIndex < 0 || viewIndex >= int(byView_.size()) ||
        byView_[size_t(viewIndex)]->bookmark != table_->bookmarkAt(viewIndex)) {
        resetFromTable();
        return;
    }
    Node* node = byView_[size_t(viewIndex)].get();
    const KeyText key = keyAt(viewIndex, keyField_);
    const KeyText parentKey = keyAt(viewIndex, parentField_);
    if (key != node->key || parentKey != node->parentKey) {
        // A new key re-parents the rows that name the old or the new one; a
        // row on a circle may free the others: rebuild in those cases.
        if (node->inCycle) {
            resetFromTable();
            return;
        }
        if (key != node->key &&
            ((!node->key.isEmpty() && (holders(node->key) > 1 || parentRefs_.count(node->key))) ||
             (!key.isEmpty() && (byKey_.count(key) || parentRefs_.count(key))))) {
            resetFromTable();
            return;
        }
        removeKeys(node);
        node->key = key;
        node->parentKey = parentKey;
        if (keyField_ >= 0)
            node->keyValue = table_->valueAt(viewIndex, keyField_);
        addKeys(node);
        Node* newParent = parentFor(parentKey);
        if (!newParent)
            newParent = root_.get();
        for (Node* x = newParent; x && x != root_.get(); x = x->parent)
            if (x == node) { // the row would hang under itself
                resetFromTable();
                return;
            }
        if (newParent != node->parent) {
            Node* oldParent = node->parent;
            auto& c = newParent->children;
            const int to =
                int(std::lower_bound(c.begin(), c.end(), node->viewIndex,
                                     [](const Node* a, int vi) { return a->viewIndex < vi; }) -
                    c.begin());
            changing_ = true;
            if (!beginMoveRows(indexOf(oldParent), node->row, node->row, indexOf(newParent), to)) {
                changing_ = false;
                resetFromTable();
                return;
            }
            detach(node);
            attach(node, newParent);
            endMoveRows();
            changing_ = false;
        }
    } else if (keyField_ >= 0) {
        node->keyValue = table_->valueAt(viewIndex, keyField_);
    }
    if (columns_.count() > 0)
        emit dataChanged(indexOf(node, 0), indexOf(node, columns_.count() - 1));
}

// ---- model

TableTreeModel::Node* TableTreeModel::nodeOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<Node*>(index.internalPointer());
}

QModelIndex TableTreeModel::indexOf(const Node* node, int column) const {
    if (!node || node == root_.get() || !node->parent)
        return QModelIndex();
    return createIndex(node->row, column, const_cast<Node*>(node));
}

QModelIndex TableTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    const Node* p = parent.isValid() ? nodeOf(parent) : root_.get();
    return createIndex(row, column, p->children[size_t(row)]);
}

QModelIndex TableTreeModel::parent(const QModelIndex& child) const {
    const Node* n = nodeOf(child);
    if (!n || !n->parent || n->parent == root_.get())
        return QModelIndex();
    return indexOf(n->parent, 0);
}

int TableTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0)
        return 0;
    const Node* p = parent.isValid() ? nodeOf(parent) : root_.get();
    return p ? int(p->children.size()) : 0;
}

int TableTreeModel::columnCount(const QModelIndex&) const {
    return columns_.count();
}

bool TableTreeModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant TableTreeModel::data(const QModelIndex& index, int role) const {
    const Node* n = nodeOf(index);
    if (!n || !table_)
        return QVariant();
    if (role == BookmarkRole)
        return QVariant::fromValue(n->bookmark);
    if (role == KeyRole)
        return n->keyValue;
    // While the table's controls are disabled the tree is frozen: a row that
    // has gone or moved reads as empty until the reset.
    if (table_->bookmarkAt(n->viewIndex) != n->bookmark)
        return QVariant();
    return columns_.data(*table_, n->viewIndex, index.column(), role);
}

bool TableTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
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

Qt::ItemFlags TableTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = columns_.flags(index.column());
    if (index.column() > 0)
        f |= Qt::ItemNeverHasChildren;
    return f;
}

QVariant TableTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal)
        return columns_.header(section, role);
    return QAbstractItemModel::headerData(section, orientation, role);
}

QModelIndex TableTreeModel::indexOfViewRow(int viewIndex, int column) const {
    if (viewIndex < 0 || viewIndex >= int(byView_.size()))
        return QModelIndex();
    return indexOf(byView_[size_t(viewIndex)].get(), column);
}

table::Bookmark TableTreeModel::bookmarkOf(const QModelIndex& index) const {
    const Node* n = nodeOf(index);
    return n && table_ ? n->bookmark : 0;
}

QModelIndex TableTreeModel::indexOfKey(const QVariant& key, int column) const {
    return indexOf(parentFor(normaliseKey(key)), column);
}

} // namespace arb::ui
