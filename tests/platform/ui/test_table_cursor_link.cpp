#include "goods_fixture.h"
#include "platform/ui/table_cursor_link.h"
#include "platform/ui/table_model.h"
#include "platform/ui/table_tree_model.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace arb::ui;
using namespace goods_fixture;

namespace {

// Lots 1(2,3) and 4(5), a single lot 6, shown in a tree bound to the cursor.
class CursorLink : public ::testing::Test {
protected:
    void SetUp() override {
        t = makeGoods();
        add(*t, 1, 0);
        add(*t, 2, 1);
        add(*t, 3, 1);
        add(*t, 4, 0);
        add(*t, 5, 4);
        add(*t, 6, 0);
        t->first();
        t->afterScroll = [this](Table&) { ++scrolls; };
        model = std::make_unique<TableTreeModel>(t.get(), QStringLiteral("ID_GOOD"),
                                                 QStringLiteral("ADD_GOOD"),
                                                 std::vector<TableColumn>{});
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        view = std::make_unique<QTreeView>();
        view->setModel(model.get());
        link = new TableCursorLink(view.get());
        view->show();
        QApplication::processEvents();
    }
    int currentId() const { return view->currentIndex().data(KeyRole).toInt(); }
    int tableId() const { return t->value(QStringLiteral("ID_GOOD")).toInt(); }

    std::unique_ptr<Table> t;
    std::unique_ptr<TableTreeModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<QTreeView> view;
    TableCursorLink* link = nullptr;
    int scrolls = 0;
};

} // namespace

TEST_F(CursorLink, TheViewStartsOnTheTableRowAndFollowsTheCursorIntoClosedLots) {
    EXPECT_EQ(currentId(), 1);
    ASSERT_TRUE(t->locate(QStringLiteral("ID_GOOD"), 5));
    EXPECT_EQ(currentId(), 5);
    EXPECT_TRUE(view->isExpanded(model->indexOfKey(4))) << "the node's lot is opened";
    t->first();
    EXPECT_EQ(currentId(), 1);
}

TEST_F(CursorLink, MovingTheCurrentNodeMovesTheTableOnceWithoutEchoes) {
    QSignalSpy tableMoves(t.get(), &Table::currentChanged);
    view->setCurrentIndex(model->indexOfKey(3));
    EXPECT_EQ(tableId(), 3);
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(tableMoves.count(), 1);
    EXPECT_EQ(currentId(), 3);

    // By keyboard, as the user does: down from 3 is lot 4.
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_Down);
    EXPECT_EQ(tableId(), 4);
    EXPECT_EQ(currentId(), 4);
    EXPECT_EQ(scrolls, 2);
}

TEST_F(CursorLink, AScrollHandlerThatMovesOnTakesTheViewAlong) {
    // A form that skips a row: landing on 2 goes on to 3.
    t->afterScroll = [this](Table& tb) {
        ++scrolls;
        if (tb.value(QStringLiteral("ID_GOOD")).toInt() == 2)
            tb.next();
    };
    view->setCurrentIndex(model->indexOfKey(2));
    QApplication::processEvents();
    EXPECT_EQ(tableId(), 3);
    EXPECT_EQ(currentId(), 3);
}

TEST_F(CursorLink, DeletingTheCurrentRowLeavesViewAndTableOnTheSameRow) {
    ASSERT_TRUE(t->locate(QStringLiteral("ID_GOOD"), 2));
    scrolls = 0;
    t->deleteRecord();
    QApplication::processEvents();
    EXPECT_EQ(currentId(), tableId());
    EXPECT_EQ(tableId(), 3);
    EXPECT_EQ(scrolls, 0) << "the view's own move while rows go does not scroll the table";

    t->deleteRecord(); // 3, the last position of lot 1
    QApplication::processEvents();
    EXPECT_EQ(currentId(), tableId());

    ASSERT_TRUE(t->locate(QStringLiteral("ID_GOOD"), 4)); // a lot with a position: a reset
    t->deleteRecord();
    QApplication::processEvents();
    EXPECT_EQ(currentId(), tableId());
}

TEST_F(CursorLink, OpenLotsStayOpenOverSuspensionFiltersAndRebuilds) {
    view->expand(model->indexOfKey(1));
    view->collapse(model->indexOfKey(4));
    t->disableControls();
    add(*t, 7, 4);
    add(*t, 8, 0);
    t->enableControls();
    EXPECT_TRUE(view->isExpanded(model->indexOfKey(1)));
    EXPECT_EQ(currentId(), tableId()) << "the view is back on the table's row after the reset";
    EXPECT_EQ(tableId(), 8);

    t->setFilter(QStringLiteral("ID_GOOD <> 2"));
    t->setFiltered(true);
    t->setFiltered(false);
    EXPECT_TRUE(view->isExpanded(model->indexOfKey(1)));
    EXPECT_FALSE(view->isExpanded(model->indexOfKey(4)));
}

TEST_F(CursorLink, ARefusedMoveTakesTheViewBackToTheTableRow) {
    QSignalSpy failed(link, &TableCursorLink::moveFailed);
    t->beforePost = [](Table&) { throw arb::table::TableError("Field 'SORT' must have a value"); };
    t->edit();
    t->setValue(QStringLiteral("NAME_GOOD"), QStringLiteral("edited"));
    view->setCurrentIndex(model->indexOfKey(6));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.at(0).at(0).toString().contains(QStringLiteral("SORT")));
    QApplication::processEvents();
    EXPECT_EQ(tableId(), 1);
    EXPECT_EQ(currentId(), 1);
}

TEST(CursorLinkGrid, AGridAndTheTableFollowEachOther) {
    auto t = makeGoods();
    for (int id = 1; id <= 4; ++id)
        add(*t, id, 0);
    TableModel model(t.get(), {});
    QTableView view;
    view.setModel(&model);
    new TableCursorLink(&view);
    view.show();
    EXPECT_EQ(view.currentIndex().row(), 3) << "the last append left the cursor there";

    t->first();
    EXPECT_EQ(view.currentIndex().row(), 0);
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(t->recNo(), 2);
    view.setCurrentIndex(model.index(3, 2));
    EXPECT_EQ(t->recNo(), 4);

    t->deleteRecord();
    QApplication::processEvents();
    EXPECT_EQ(view.currentIndex().row(), t->recNo() - 1);
    EXPECT_EQ(view.currentIndex().column(), 2) << "the column stays";
}
