// The models under the sequences a bid form runs on its goods table.

#include "goods_fixture.h"
#include "platform/ui/table_model.h"
#include "platform/ui/table_tree_model.h"

#include <gtest/gtest.h>

using namespace arb::ui;
using namespace goods_fixture;

namespace {

std::vector<TableColumn> columns() {
    return {{QStringLiteral("ID_GOOD"), QStringLiteral("id"), false, false},
            {QStringLiteral("NAME_GOOD"), QStringLiteral("name"), true, false}};
}

int idOf(const Table& t) {
    return t.value(QStringLiteral("ID_GOOD")).toInt();
}

} // namespace

// A cell edited on the current row while the form has a new row pending
// before it writes that row; the pending row is posted as it was.
TEST(TableModelsForms, ACellEditDuringAPendingInsertWritesItsOwnRow) {
    auto t = makeGoods();
    add(*t, 1, 0);
    add(*t, 2, 0);
    TableModel flat(t.get(), columns());
    TableTreeModel tree(t.get(), QStringLiteral("ID_GOOD"), QStringLiteral("ADD_GOOD"), columns());
    QAbstractItemModel* models[] = {&flat, &tree};
    int newId = 10;
    for (QAbstractItemModel* m : models) {
        t->first();
        const int currentId = idOf(*t);
        t->insert();
        t->setValue(QStringLiteral("ID_GOOD"), ++newId);
        const QModelIndex cell = m->index(0, 1);
        ASSERT_EQ(cell.siblingAtColumn(0).data().toInt(), currentId);
        EXPECT_TRUE(m->setData(cell, QStringLiteral("pine")));
        EXPECT_EQ(t->state(), arb::table::TableState::Browse);
        ASSERT_TRUE(t->locate(QStringLiteral("ID_GOOD"), currentId));
        EXPECT_EQ(t->value(QStringLiteral("NAME_GOOD")).toString(), QStringLiteral("pine"));
        ASSERT_TRUE(t->locate(QStringLiteral("ID_GOOD"), newId));
        EXPECT_TRUE(t->value(QStringLiteral("NAME_GOOD")).isNull());
    }
}
