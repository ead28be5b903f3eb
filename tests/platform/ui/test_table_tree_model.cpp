#include "goods_fixture.h"
#include "platform/ui/table_tree_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

using namespace arb::ui;
using namespace goods_fixture;

namespace {

std::unique_ptr<TableTreeModel> treeOver(Table& t) {
    return std::make_unique<TableTreeModel>(
        &t, QStringLiteral("ID_GOOD"), QStringLiteral("ADD_GOOD"),
        std::vector<TableColumn>{
            {QStringLiteral("ID_GOOD"), QStringLiteral("id"), false, false},
            {QStringLiteral("NAME_GOOD"), QStringLiteral("name"), true, false},
            {QStringLiteral("LOT_VALUE"), QStringLiteral("value"), true, false}});
}

struct ShapeCase {
    const char* name;
    std::vector<std::pair<int, int>> rows; // id, parent (0 = Null)
    const char* expected;
};

// Signals one model sent, by kind.
struct Spies {
    explicit Spies(QAbstractItemModel& m)
        : inserted(&m, &QAbstractItemModel::rowsInserted),
          removed(&m, &QAbstractItemModel::rowsRemoved), moved(&m, &QAbstractItemModel::rowsMoved),
          resets(&m, &QAbstractItemModel::modelReset),
          changed(&m, &QAbstractItemModel::dataChanged) {}
    void clear() {
        inserted.clear();
        removed.clear();
        moved.clear();
        resets.clear();
        changed.clear();
    }
    QSignalSpy inserted, removed, moved, resets, changed;
};

} // namespace

TEST(TableTreeModel, BuildsTheTreeFromKeyAndParentFields) {
    const ShapeCase cases[] = {
        {"heads with positions, in table order",
         {{1, 0}, {2, 0}, {3, 2}, {4, 2}, {5, 0}, {6, 5}},
         "1,2(3,4),5(6)"},
        {"a position listed before its head", {{3, 2}, {1, 0}, {2, 0}, {4, 2}}, "1,2(3,4)"},
        {"orphans sit at the root", {{1, 99}, {2, 0}, {3, -1}, {4, 2}}, "1,2(4),3"},
        {"deeper levels", {{1, 0}, {2, 1}, {3, 2}, {4, 3}}, "1(2(3(4)))"},
        {"a row naming itself", {{1, 1}, {2, 1}}, "1(2)"},
        {"a circle goes to the root, rows under it stay",
         {{1, 2}, {2, 3}, {3, 1}, {4, 1}, {5, 4}},
         "1(4(5)),2,3"},
        {"two rows with one key: children go under the first", {{7, 0}, {8, 7}, {7, 0}}, "7(8),7"},
    };
    for (const auto& c : cases) {
        auto t = makeGoods();
        for (auto [id, parent] : c.rows)
            add(*t, id, parent);
        auto m = treeOver(*t);
        QAbstractItemModelTester tester(m.get(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        EXPECT_EQ(shape(*m), QString::fromLatin1(c.expected)) << c.name;
    }
}

TEST(TableTreeModel, ShowsValuesPerColumnAndFindsNodesByKeyAndRow) {
    auto t = makeGoods();
    add(*t, 1, 0, 1, QStringLiteral("Сборный"));
    add(*t, 2, 1);
    setField(*t, 2, "LOT_VALUE", 12.75);
    auto m = treeOver(*t);
    const QModelIndex head = m->index(0, 0);
    const QModelIndex pos = m->index(0, 2, head);
    EXPECT_EQ(m->index(0, 1).data().toString(), QStringLiteral("Сборный"));
    EXPECT_EQ(pos.data().toString(), QStringLiteral("12,75"));
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("name"));
    EXPECT_EQ(m->indexOfKey(2), m->index(0, 0, head));
    EXPECT_EQ(m->indexOfKey(QStringLiteral("2")), m->index(0, 0, head)) << "keys meet as numbers";
    EXPECT_FALSE(m->indexOfKey(3).isValid());
    EXPECT_EQ(m->indexOfViewRow(1), m->index(0, 0, head));
    EXPECT_EQ(m->bookmarkOf(m->index(0, 0, head)), t->bookmarkAt(1));
    EXPECT_EQ(m->rowCount(m->index(0, 1)), 0) << "only the first column has children";
}

// Each step changes the table; the tree must then look as a tree built
// afresh does, and plain edits and single inserts must not reset it.
TEST(TableTreeModel, FollowsEveryKindOfTableChangeAsAFreshTreeWould) {
    auto t = makeGoods();
    Table types(QStringLiteral("types"));
    types.setFieldDefs({{QStringLiteral("ID_TYPE"), FieldType::Integer}});
    types.createDataSet();
    types.appendRecord({{QStringLiteral("ID_TYPE"), 1}});
    types.appendRecord({{QStringLiteral("ID_TYPE"), 2}});
    types.first();

    auto m = treeOver(*t);
    QAbstractItemModelTester tester(m.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    Spies spy(*m);

    enum Expect { Insert, Remove, Move, Change, Reset, Any };
    struct Step {
        const char* name;
        std::function<void()> run;
        Expect expect;
        const char* shape;
    };
    const Step steps[] = {
        {"append a lot", [&] { add(*t, 1, 0); }, Insert, "1"},
        {"append a position", [&] { add(*t, 2, 1); }, Insert, "1(2)"},
        {"append a second lot", [&] { add(*t, 3, 0, 2); }, Insert, "1(2),3"},
        {"append a position of the first lot", [&] { add(*t, 4, 1, 2); }, Insert, "1(2,4),3"},
        {"insert a position in the middle",
         [&] {
             t->setRecNo(2);
             t->insert();
             t->setValue(QStringLiteral("ID_GOOD"), 5);
             t->setValue(QStringLiteral("ADD_GOOD"), 1);
             t->post();
         },
         Insert, "1(5,2,4),3"},
        {"edit a name", [&] { setField(*t, 2, "NAME_GOOD", QStringLiteral("pine")); }, Change,
         "1(5,2,4),3"},
        {"move a position to the other lot", [&] { setField(*t, 2, "ADD_GOOD", 3); }, Move,
         "1(5,4),3(2)"},
        {"move a position to the root", [&] { setField(*t, 4, "ADD_GOOD", QVariant()); }, Move,
         "1(5),3(2),4"},
        {"move a lot with its position under another lot", [&] { setField(*t, 3, "ADD_GOOD", 1); },
         Move, "1(5,3(2)),4"},
        {"a parent that closes a circle: its rows go to the root",
         [&] { setField(*t, 1, "ADD_GOOD", 2); }, Reset, "1(5),2,3,4"},
        {"the circle opens again", [&] { setField(*t, 1, "ADD_GOOD", QVariant()); }, Reset,
         "1(5,3(2)),4"},
        {"delete a position",
         [&] {
             ASSERT_TRUE(t->locate(QStringLiteral("ID_GOOD"), 5));
             t->deleteRecord();
         },
         Remove, "1(3(2)),4"},
        {"delete a head: its positions go to the root",
         [&] {
             ASSERT_TRUE(t->locate(QStringLiteral("ID_GOOD"), 3));
             t->deleteRecord();
         },
         Reset, "1,2,4"},
        {"append the missing head: orphans find it", [&] { add(*t, 3, 0); }, Reset, "1,4,3(2)"},
        {"change a key that a row names", [&] { setField(*t, 3, "ID_GOOD", 30); }, Reset,
         "1,2,4,30"},
        {"change a key nobody names", [&] { setField(*t, 4, "ID_GOOD", 40); }, Change, "1,2,40,30"},
        {"filter on",
         [&] {
             t->setFilter(QStringLiteral("ID_TYPE = 1"));
             t->setFiltered(true);
         },
         Reset, "1,2,30"},
        {"edit leaves the filter", [&] { setField(*t, 2, "ID_TYPE", 2); }, Remove, "1,30"},
        {"filter off", [&] { t->setFiltered(false); }, Reset, "1,2,40,30"},
        {"order by name: a parent edit moves the row in the table",
         [&] {
             t->setIndexFieldNames(QStringLiteral("NAME_GOOD"));
             ASSERT_TRUE(t->locate(QStringLiteral("ID_GOOD"), 40));
             t->edit();
             t->setValue(QStringLiteral("NAME_GOOD"), QStringLiteral("a"));
             t->setValue(QStringLiteral("ADD_GOOD"), 1);
             t->post();
         },
         Any, "1(40),30,2"},
        {"order back", [&] { t->setIndexFieldNames(QString()); }, Reset, "1(40),2,30"},
        {"detail of the type",
         [&] { t->setMaster(&types, QStringLiteral("ID_TYPE"), QStringLiteral("ID_TYPE")); }, Reset,
         "1,30"},
        {"master moves", [&] { types.next(); }, Reset, "2,40"},
        {"append under the master", [&] { add(*t, 6, 40, 2); }, Insert, "2,40(6)"},
        {"link off", [&] { t->setMasterLinkActive(false); }, Reset, "1(40(6)),2,30"},
        {"link on", [&] { t->setMasterLinkActive(true); }, Reset, "2,40(6)"},
        {"emptied", [&] { t->emptyDataSet(); }, Reset, ""},
    };
    for (const auto& s : steps) {
        spy.clear();
        s.run();
        SCOPED_TRACE(s.name);
        EXPECT_EQ(shape(*m), QString::fromLatin1(s.shape));
        EXPECT_EQ(shape(*m), freshShape(*t));
        switch (s.expect) {
        case Insert:
            EXPECT_EQ(spy.inserted.count(), 1);
            EXPECT_EQ(spy.resets.count(), 0);
            break;
        case Remove:
            EXPECT_EQ(spy.removed.count(), 1);
            EXPECT_EQ(spy.resets.count(), 0);
            break;
        case Move:
            EXPECT_EQ(spy.moved.count(), 1);
            EXPECT_EQ(spy.resets.count(), 0);
            EXPECT_GE(spy.changed.count(), 1);
            break;
        case Change:
            EXPECT_EQ(spy.changed.count(), 1);
            EXPECT_EQ(spy.inserted.count() + spy.removed.count() + spy.moved.count() +
                          spy.resets.count(),
                      0);
            break;
        case Reset:
            EXPECT_GE(spy.resets.count(), 1);
            break;
        case Any:
            break;
        }
    }
}

TEST(TableTreeModel, FreezesWhileControlsAreDisabledAndResetsOnceAfter) {
    auto t = makeGoods();
    add(*t, 1, 0);
    add(*t, 2, 1);
    add(*t, 3, 0);
    add(*t, 4, 3);
    auto m = treeOver(*t);
    QAbstractItemModelTester tester(m.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    Spies spy(*m);

    t->disableControls();
    ASSERT_TRUE(t->locate(QStringLiteral("ID_GOOD"), 2));
    t->deleteRecord();
    add(*t, 5, 3);
    setField(*t, 4, "ADD_GOOD", 1);
    EXPECT_EQ(shape(*m), QStringLiteral("1(2),3(4)")) << "the tree stays as it was";
    const QModelIndex gone = m->index(0, 1, m->index(0, 0));
    EXPECT_FALSE(gone.data().isValid()) << "a deleted row reads empty";
    EXPECT_EQ(spy.inserted.count() + spy.removed.count() + spy.moved.count() + spy.changed.count() +
                  spy.resets.count(),
              0);
    t->enableControls();
    EXPECT_EQ(spy.resets.count(), 1);
    EXPECT_EQ(shape(*m), QStringLiteral("1(4),3(5)"));
}

TEST(TableTreeModel, EditsWriteThroughTheSetTextHandler) {
    auto t = makeGoods();
    add(*t, 1, 0);
    add(*t, 2, 1);
    QStringList seen;
    // As a form's handler does: the typed text is taken apart, not stored.
    t->fieldByName(QStringLiteral("LOT_VALUE")).onSetText = [&](arb::table::Field& f,
                                                                const QString& text) {
        seen << text;
        f.setAsString(QString(text).remove(QLatin1Char(' ')));
    };
    auto m = treeOver(*t);
    QAbstractItemModelTester tester(m.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy failed(m.get(), &TableTreeModel::editFailed);
    t->first();
    const QModelIndex position = m->index(0, 2, m->index(0, 0));

    EXPECT_TRUE(m->setData(position, QStringLiteral("1 000,5")));
    EXPECT_EQ(seen, QStringList{QStringLiteral("1 000,5")});
    EXPECT_EQ(position.data().toString(), QStringLiteral("1000,5"));
    EXPECT_EQ(t->recNo(), 2);
    EXPECT_EQ(t->state(), arb::table::TableState::Browse);

    EXPECT_FALSE(m->setData(position, QStringLiteral("abc")));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.at(0).at(0).toString().contains(QStringLiteral("abc")));
    EXPECT_EQ(position.data().toString(), QStringLiteral("1000,5"));
    EXPECT_EQ(t->state(), arb::table::TableState::Browse);
    EXPECT_FALSE(m->setData(m->index(0, 0), 7)) << "the key column is read-only";
}
