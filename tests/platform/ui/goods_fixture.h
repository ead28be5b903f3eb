#pragma once
// A goods-like table for the model tests: key ID_GOOD, parent ADD_GOOD, a
// text, a float, a Boolean and the type the rows belong to.

#include "platform/table/table.h"
#include "platform/ui/table_tree_model.h"

#include <QAbstractItemModel>
#include <QStringList>
#include <memory>

namespace goods_fixture {

using arb::table::FieldType;
using arb::table::Table;

inline std::unique_ptr<Table> makeGoods() {
    auto t = std::make_unique<Table>(QStringLiteral("goods_CDS"));
    t->setFieldDefs({
        {QStringLiteral("ID_GOOD"), FieldType::Integer},
        {QStringLiteral("ADD_GOOD"), FieldType::Integer},
        {QStringLiteral("NAME_GOOD"), FieldType::WideString, 50},
        {QStringLiteral("LOT_VALUE"), FieldType::Float},
        {QStringLiteral("BASE_GOOD"), FieldType::Boolean},
        {QStringLiteral("ID_TYPE"), FieldType::Integer},
    });
    t->createDataSet();
    return t;
}

// Appends a row; parent 0 stands for Null.
inline void add(Table& t, int id, int parent, int type = 1, const QString& name = QString()) {
    t.appendRecord(
        {{QStringLiteral("ID_GOOD"), id},
         {QStringLiteral("ADD_GOOD"), parent ? QVariant(parent) : QVariant()},
         {QStringLiteral("NAME_GOOD"), name.isEmpty() ? QStringLiteral("good %1").arg(id) : name},
         {QStringLiteral("ID_TYPE"), type}});
}

inline void setField(Table& t, int id, const char* field, const QVariant& v) {
    if (!t.locate(QStringLiteral("ID_GOOD"), id))
        throw std::runtime_error("no such row");
    t.edit();
    t.setValue(QString::fromLatin1(field), v);
    t.post();
}

// The tree as text: keys in order, children in parentheses: "1(2,3),4".
inline QString shape(const QAbstractItemModel& m, const QModelIndex& parent = QModelIndex()) {
    QStringList parts;
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, 0, parent);
        QString s = i.data(arb::ui::KeyRole).toString();
        if (m.rowCount(i) > 0)
            s += QLatin1Char('(') + shape(m, i) + QLatin1Char(')');
        parts << s;
    }
    return parts.join(QLatin1Char(','));
}

// The shape a model built afresh over the table shows now.
inline QString freshShape(Table& t) {
    arb::ui::TableTreeModel fresh(&t, QStringLiteral("id_good"), QStringLiteral("add_good"), {});
    return shape(fresh);
}

} // namespace goods_fixture
