#include "goods_fixture.h"
#include "platform/ui/table_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace arb::ui;
using namespace goods_fixture;

namespace {

std::vector<TableColumn> gridColumns() {
    return {
        {QStringLiteral("ID_GOOD"), QStringLiteral("Код"), false, false},
        {QStringLiteral("name_good"), QStringLiteral("Наименование товара"), true, false},
        {QStringLiteral("LOT_VALUE"), QStringLiteral("Количество  товара"), true, false},
        {QStringLiteral("BASE_GOOD"), QStringLiteral("Сборный лот"), false, true},
        {QStringLiteral("NO_SUCH_FIELD"), QStringLiteral("x"), true, false},
    };
}

// Every cell of the model against the table's visible rows.
void expectMirrors(const TableModel& m, const Table& t) {
    ASSERT_EQ(m.rowCount(), t.recordCount());
    for (int r = 0; r < t.recordCount(); ++r)
        EXPECT_EQ(m.index(r, 0).data().toString(), QString::number(t.valueAt(r, 0).toInt()))
            << "row " << r;
}

} // namespace

TEST(TableModel, ShowsFieldsAsTheClassLibraryWritesThemWithCaptionsAndCheckStates) {
    auto t = makeGoods();
    add(*t, 1, 0);
    add(*t, 2, 1);
    setField(*t, 1, "LOT_VALUE", 2.5);
    setField(*t, 1, "BASE_GOOD", true);
    setField(*t, 2, "LOT_VALUE", 1e-5);
    TableModel m(t.get(), gridColumns());
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);

    EXPECT_EQ(m.columnCount(), 5);
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Наименование товара"));
    EXPECT_EQ(m.index(0, 2).data().toString(), QStringLiteral("2,5"));
    EXPECT_EQ(m.index(1, 2).data().toString(), QStringLiteral("1E-5"));
    EXPECT_EQ(m.index(1, 2).data(ValueRole).toDouble(), 1e-5);
    EXPECT_EQ(m.index(0, 3).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(m.index(1, 3).data(Qt::CheckStateRole).toInt(), Qt::Unchecked) << "Null is unchecked";
    EXPECT_FALSE(m.index(0, 3).data().isValid()) << "a check column shows no text";
    EXPECT_FALSE(m.index(0, 4).data().isValid()) << "a missing field shows nothing";

    EXPECT_TRUE(m.flags(m.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m.flags(m.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m.flags(m.index(0, 3)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(m.flags(m.index(0, 4)) & Qt::ItemIsEditable);

    TableModel all(t.get(), {});
    EXPECT_EQ(all.columnCount(), t->fieldCount());
    EXPECT_EQ(all.headerData(2, Qt::Horizontal).toString(), QStringLiteral("NAME_GOOD"));
}

TEST(TableModel, FollowsInsertsDeletesEditsFiltersAndDetailLinks) {
    auto t = makeGoods();
    Table types(QStringLiteral("types"));
    types.setFieldDefs({{QStringLiteral("ID_TYPE"), FieldType::Integer}});
    types.createDataSet();
    types.appendRecord({{QStringLiteral("ID_TYPE"), 1}});
    types.appendRecord({{QStringLiteral("ID_TYPE"), 2}});

    TableModel m(t.get(), gridColumns());
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);

    for (int id = 1; id <= 6; ++id)
        add(*t, id, 0, id % 2 + 1);
    EXPECT_EQ(inserted.count(), 6);
    expectMirrors(m, *t);

    t->setRecNo(3);
    t->insert();
    t->setValue(QStringLiteral("ID_GOOD"), 10);
    t->post();
    expectMirrors(m, *t);
    EXPECT_EQ(m.index(2, 0).data().toString(), QStringLiteral("10"));

    t->setRecNo(1);
    t->deleteRecord();
    EXPECT_EQ(removed.count(), 1);
    expectMirrors(m, *t);

    setField(*t, 4, "NAME_GOOD", QStringLiteral("renamed"));
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).toModelIndex().row(), t->recNo() - 1);

    t->setFilter(QStringLiteral("ID_TYPE = 1"));
    t->setFiltered(true);
    expectMirrors(m, *t);
    setField(*t, 4, "ID_TYPE", 2); // leaves the filter: the row goes
    expectMirrors(m, *t);
    t->setFiltered(false);
    expectMirrors(m, *t);

    t->setIndexFieldNames(QStringLiteral("NAME_GOOD"));
    setField(*t, 2, "NAME_GOOD", QStringLiteral("zzz")); // moves to the end
    expectMirrors(m, *t);
    t->setIndexFieldNames(QString());

    t->setMaster(&types, QStringLiteral("ID_TYPE"), QStringLiteral("ID_TYPE"));
    expectMirrors(m, *t);
    types.next();
    expectMirrors(m, *t);
    t->setMasterLinkActive(false);
    expectMirrors(m, *t);
    t->setMasterLinkActive(true);
    t->emptyDataSet();
    expectMirrors(m, *t);
    t->close();
    EXPECT_EQ(m.rowCount(), 0);
}

TEST(TableModel, StaysFrozenWhileControlsAreDisabledAndRefreshesOnceAfter) {
    auto t = makeGoods();
    for (int id = 1; id <= 5; ++id)
        add(*t, id, 0);
    TableModel m(t.get(), gridColumns());
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy any(&m, &QAbstractItemModel::rowsRemoved);
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);

    t->disableControls();
    t->disableControls();
    t->last();
    t->deleteRecord();
    t->deleteRecord();
    t->deleteRecord();
    add(*t, 9, 0);
    EXPECT_EQ(m.rowCount(), 5) << "the view keeps the count it was told";
    EXPECT_EQ(m.index(3, 0).data().toString(), QString()) << "a row that has gone reads empty";
    EXPECT_FALSE(m.index(4, 2).data().isValid());
    t->enableControls();
    EXPECT_EQ(resets.count(), 0) << "the inner resume does not refresh";
    t->enableControls();
    EXPECT_EQ(any.count(), 0);
    EXPECT_EQ(resets.count(), 1);
    expectMirrors(m, *t);
}

TEST(TableModel, EditsWriteThroughTheSetTextHandlerAndFailuresLeaveTheRowAsItWas) {
    auto t = makeGoods();
    add(*t, 1, 0);
    add(*t, 2, 0);
    QStringList seen;
    t->fieldByName(QStringLiteral("NAME_GOOD")).onSetText = [&](arb::table::Field& f,
                                                                const QString& text) {
        seen << text;
        f.setValue(text.toUpper());
    };
    TableModel m(t.get(), gridColumns());
    QSignalSpy failed(&m, &TableModel::editFailed);
    t->first();

    EXPECT_TRUE(m.setData(m.index(1, 1), QStringLiteral("pine")));
    EXPECT_EQ(seen, QStringList{QStringLiteral("pine")});
    EXPECT_EQ(m.index(1, 1).data().toString(), QStringLiteral("PINE"));
    EXPECT_EQ(t->recNo(), 2) << "the cursor goes to the edited row";
    EXPECT_EQ(t->state(), arb::table::TableState::Browse) << "the edit is posted";

    EXPECT_TRUE(m.setData(m.index(0, 2), QStringLiteral("1,25")));
    EXPECT_EQ(t->valueAt(0, 3).toDouble(), 1.25);

    EXPECT_TRUE(m.setData(m.index(0, 3), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(t->valueAt(0, 4).toBool());
    EXPECT_FALSE(m.setData(m.index(0, 3), QStringLiteral("x"), Qt::EditRole))
        << "a check column is not edited as text";
    EXPECT_FALSE(m.setData(m.index(0, 0), 5)) << "read-only column";

    EXPECT_FALSE(m.setData(m.index(0, 2), QStringLiteral("1.5"))) << "'.' is no decimal separator";
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.at(0).at(0).toString().contains(QStringLiteral("LOT_VALUE")));
    EXPECT_EQ(t->valueAt(0, 3).toDouble(), 1.25);
    EXPECT_EQ(t->state(), arb::table::TableState::Browse);

    t->beforePost = [](Table&) { throw arb::table::TableError("refused by the form"); };
    EXPECT_FALSE(m.setData(m.index(1, 1), QStringLiteral("oak")));
    EXPECT_EQ(failed.count(), 2);
    EXPECT_EQ(m.index(1, 1).data().toString(), QStringLiteral("PINE"));
    EXPECT_EQ(t->state(), arb::table::TableState::Browse);
}

TEST(TableModel, EmptiesWhenTheTableGoes) {
    auto t = makeGoods();
    add(*t, 1, 0);
    TableModel m(t.get(), gridColumns());
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    t.reset();
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_FALSE(m.index(0, 0).isValid());
}
