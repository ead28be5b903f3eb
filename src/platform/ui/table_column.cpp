#include "platform/ui/table_column.h"

#include "platform/text/text.h"

#include <QTime>

namespace arb::ui {

using table::FieldType;

QString fieldText(FieldType type, const QVariant& value) {
    if (value.isNull())
        return QString();
    if (type == FieldType::Bcd || type == FieldType::FmtBcd)
        return value.toString().replace(QLatin1Char('.'), QLatin1Char(','));
    if (type == FieldType::Time)
        return value.toTime().toString(QStringLiteral("hh:mm:ss"));
    return text::variantToText(value);
}

std::vector<TableColumn> TableColumns::allFieldsOf(const table::Table& table) {
    std::vector<TableColumn> out;
    for (const auto& def : table.fieldDefs())
        out.push_back({def.name, def.name, false, false});
    return out;
}

void TableColumns::resolve(const table::Table& table) {
    fields_.clear();
    for (const auto& c : columns_)
        fields_.push_back(table.fieldIndex(c.field));
}

int TableColumns::fieldIndex(int column) const {
    return column >= 0 && column < int(fields_.size()) ? fields_[size_t(column)] : -1;
}

QVariant TableColumns::data(const table::Table& table, int viewIndex, int column, int role) const {
    const int f = fieldIndex(column);
    if (f < 0 || f >= table.fieldCount())
        return QVariant();
    const TableColumn& c = at(column);
    switch (role) {
    case Qt::DisplayRole:
        if (c.checkBox)
            return QVariant();
        [[fallthrough]];
    case Qt::EditRole:
        return fieldText(table.field(f).type(), table.valueAt(viewIndex, f));
    case Qt::CheckStateRole:
        if (!c.checkBox)
            return QVariant();
        return table.valueAt(viewIndex, f).toBool() ? Qt::Checked : Qt::Unchecked;
    case ValueRole:
        return table.valueAt(viewIndex, f);
    default:
        return QVariant();
    }
}

Qt::ItemFlags TableColumns::flags(int column) const {
    Qt::ItemFlags out = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (column < 0 || column >= count() || fieldIndex(column) < 0)
        return out;
    if (at(column).checkBox)
        out |= Qt::ItemIsUserCheckable;
    else if (at(column).editable)
        out |= Qt::ItemIsEditable;
    return out;
}

QVariant TableColumns::header(int column, int role) const {
    if (role != Qt::DisplayRole || column < 0 || column >= count())
        return QVariant();
    return at(column).caption;
}

bool TableColumns::write(table::Table& table, table::Bookmark bookmark, int column,
                         const QVariant& value, int role) const {
    const int f = fieldIndex(column);
    if (f < 0 || bookmark == 0)
        return false;
    const TableColumn& c = at(column);
    QString textValue;
    if (c.checkBox && role == Qt::CheckStateRole)
        textValue = text::boolToText(value.toInt() == Qt::Checked);
    else if (c.editable && !c.checkBox && role == Qt::EditRole)
        textValue =
            value.typeId() == QMetaType::QString ? value.toString() : text::variantToText(value);
    else
        return false;
    // A pending new row is not the shown row the cell belongs to, even
    // while the cursor still stands on that row: post it first.
    if (table.state() == table::TableState::Insert)
        table.post();
    if (table.bookmark() != bookmark)
        table.gotoBookmark(bookmark);
    table.edit();
    try {
        table.field(f).setText(textValue);
        table.post();
    } catch (...) {
        table.cancel();
        throw;
    }
    return true;
}

} // namespace arb::ui
