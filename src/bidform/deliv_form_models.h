#pragma once
// Grid models of the delivery-bases dialogs: the bases of the lot in view
// and the sort rows of the focused basis. They read the dialog's tables and
// hand every edit to the dialog, which applies its rules.

#include "platform/table/table.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <vector>

namespace arb::bidform {

class TdelivForm;

struct DelivColumn {
    enum Kind { Text, Money, Quantity, Check, Dash };
    QString field;
    QString caption;
    Kind kind = Text;
    bool editable = false;
    bool key = false;       // shown only with Ctrl+9
    bool hidden = false;    // never shown
    bool threshold = false; // shown in reduction sessions only
    bool vat = false;       // hidden in the export dialog
    bool quota = false;     // shown with the start-price button only
    bool list = false;      // edited from a list (or free text, per row)
};

class DelivGridModel : public QAbstractTableModel {
public:
    // sorts: the sort rows of the focused basis, else the bases in view.
    DelivGridModel(TdelivForm& form, bool sorts, std::vector<DelivColumn> columns,
                   QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void reload();
    const std::vector<DelivColumn>& columns() const { return columns_; }
    int columnOf(const QString& field) const;
    // Id of the basis (or sort row) shown in a model row.
    int idAt(int row) const;
    int rowOfId(int id) const;
    void setEditable(const QString& field, bool on);

private:
    const table::Table& table() const;
    int viewIndex(int row) const;

    TdelivForm& form_;
    bool sorts_;
    std::vector<DelivColumn> columns_;
    std::vector<table::Bookmark> rows_; // sort rows of the focused basis
};

// Editor of a list column: the dialog gives the list per row, and whether
// the cell also takes free text.
class DelivListDelegate : public QStyledItemDelegate {
public:
    DelivListDelegate(TdelivForm& form, DelivGridModel& model, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), form_(form), model_(model) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

private:
    TdelivForm& form_;
    DelivGridModel& model_;
};

} // namespace arb::bidform
