#pragma once
// Tree model of a Table over a key field / parent field pair (the goods
// tree: ID_GOOD / ADD_GOOD). A row whose parent is not among the visible
// rows (Null, or a key no visible row has) sits at the root, and so does a
// row whose parent chain runs in a circle. Children keep the table's row
// order. Single-row inserts, deletes and edits arrive as precise changes;
// what cannot be followed precisely (a key that other rows refer to, a
// circle) rebuilds the tree in one reset.

#include "platform/table/table.h"
#include "platform/ui/table_column.h"
#include "platform/ui/table_model.h"

#include <QAbstractItemModel>
#include <memory>
#include <unordered_map>
#include <vector>

namespace arb::ui {

class TableTreeModel : public QAbstractItemModel, public TableRowModel {
    Q_OBJECT
public:
    // Empty `columns`: every field of the table, read-only.
    TableTreeModel(table::Table* table, QString keyField, QString parentField,
                   std::vector<TableColumn> columns, QObject* parent = nullptr);
    ~TableTreeModel() override;

    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    table::Table* table() const override { return table_; }
    QModelIndex indexOfViewRow(int viewIndex, int column = 0) const override;
    table::Bookmark bookmarkOf(const QModelIndex& index) const override;
    bool changingRows() const override { return changing_; }
    // The node of the first visible row with this key.
    QModelIndex indexOfKey(const QVariant& key, int column = 0) const;
    const TableColumns& columns() const { return columns_; }

signals:
    // An edit through the model was refused; the table is back as it was.
    void editFailed(const QString& message);

private:
    struct Node;
    using KeyText = QString; // a key normalised so that 5, 5.0 and "5" meet; empty = Null

    void connectTable();
    void rebuild();
    void resetFromTable();
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(const Node* node, int column = 0) const;
    KeyText keyAt(int viewIndex, int field) const;
    Node* parentFor(const KeyText& parentKey) const;
    void attach(Node* node, Node* parent);
    void detach(Node* node);
    void renumberFrom(Node* parent, int fromRow);
    void addKeys(Node* node);
    void removeKeys(Node* node);
    void renumberViewFrom(int from);
    size_t holders(const KeyText& key) const; // rows that hold this key

    void onRowsInserted(int first, int last);
    void onRowsAboutToBeRemoved(int first, int last);
    void onRowsRemoved(int first, int last);
    void onRowChanged(int viewIndex);

    table::Table* table_ = nullptr; // null once the table is destroyed
    QString keyName_;
    QString parentName_;
    int keyField_ = -1;
    int parentField_ = -1;
    TableColumns columns_;

    std::unique_ptr<Node> root_;
    std::vector<std::unique_ptr<Node>> byView_; // every node, in the table's row order
    std::unordered_map<KeyText, std::vector<Node*>> byKey_;
    std::unordered_map<KeyText, int> parentRefs_; // how many rows name each parent key

    bool changing_ = false;
    bool resetPending_ = false; // a removal turned into a reset, ended on rowsRemoved
    Node* removing_ = nullptr;  // a removal announced, done on rowsRemoved
};

} // namespace arb::ui
