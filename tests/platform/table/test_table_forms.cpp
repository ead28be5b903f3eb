// Sequences the bid forms run on their tables: pending edits meeting cursor
// moves, filter and order changes, handlers that throw, details that lose
// their master, and the filter texts the forms put together.

#include "platform/table/table.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace arb::table;

namespace {

std::unique_ptr<Table> goods() {
    auto t = std::make_unique<Table>(QStringLiteral("goods_CDS"));
    t->setFieldDefs({
        {QStringLiteral("ID_GOOD"), FieldType::Integer},
        {QStringLiteral("ADD_GOOD"), FieldType::Integer},
        {QStringLiteral("MY_BID_TYPE"), FieldType::Integer},
        {QStringLiteral("LOT_VALUE"), FieldType::Float},
        {QStringLiteral("SORT"), FieldType::WideString, 20},
        {QStringLiteral("BASE_GOOD"), FieldType::Boolean},
    });
    t->createDataSet();
    return t;
}

void add(Table& t, int id, int type, QVariant parent = {}) {
    t.appendRecord({{QStringLiteral("ID_GOOD"), id},
                    {QStringLiteral("MY_BID_TYPE"), type},
                    {QStringLiteral("ADD_GOOD"), parent}});
}

int id(const Table& t) {
    return t.value(QStringLiteral("ID_GOOD")).toInt();
}

QList<int> ids(const Table& t) {
    QList<int> out;
    for (int i = 0; i < t.recordCount(); ++i)
        out << t.valueAt(i, t.fieldIndex(QStringLiteral("ID_GOOD"))).toInt();
    return out;
}

} // namespace

// A pending edit is posted before the cursor goes anywhere, and the target is
// sought among the rows as they are after that post: an edit that takes its
// row out of the filter or to another place in the index order must not
// send the cursor to the wrong row.
TEST(TableForms, CursorMovesPostFirstAndThenFindTheirRow) {
    enum class Move { Locate, Bookmark, Last };
    struct Case {
        const char* what;
        bool filtered; // "MY_BID_TYPE = 1" on
        bool indexed;  // ordered by ID_GOOD
        Move move;
        int target;     // id of the row to go to (Last: expected id)
        int editedType; // MY_BID_TYPE written into row 1 before the move
        int editedId;   // ID_GOOD written into row 1 before the move
    };
    const Case cases[] = {
        {"locate after the edited row leaves the filter", true, false, Move::Locate, 3, 2, 1},
        {"bookmark after the edited row leaves the filter", true, false, Move::Bookmark, 3, 2, 1},
        {"locate after the edited row moves in the index", false, true, Move::Locate, 2, 1, 9},
        {"bookmark after the edited row moves in the index", false, true, Move::Bookmark, 2, 1, 9},
        {"last after the edited row moves in the index", false, true, Move::Last, 9, 1, 9},
    };
    for (const auto& c : cases) {
        auto t = goods();
        for (int i = 1; i <= 4; ++i)
            add(*t, i, 1);
        if (c.indexed)
            t->setIndexFieldNames(QStringLiteral("ID_GOOD"));
        t->setFilter(QStringLiteral("MY_BID_TYPE = 1"));
        t->setFiltered(c.filtered);
        t->locate(QStringLiteral("ID_GOOD"), c.target);
        const Bookmark target = t->bookmark();
        t->first();
        t->edit();
        t->setValue(QStringLiteral("MY_BID_TYPE"), c.editedType);
        t->setValue(QStringLiteral("ID_GOOD"), c.editedId);
        switch (c.move) {
        case Move::Locate:
            EXPECT_TRUE(t->locate(QStringLiteral("ID_GOOD"), c.target)) << c.what;
            break;
        case Move::Bookmark:
            t->gotoBookmark(target);
            break;
        case Move::Last:
            t->last();
            break;
        }
        EXPECT_EQ(t->state(), TableState::Browse) << c.what;
        EXPECT_EQ(id(*t), c.target) << c.what;
    }
}

TEST(TableForms, LastAfterAnAppendLandsOnTheNewRow) {
    auto t = goods();
    add(*t, 1, 1);
    add(*t, 2, 1);
    t->first();
    t->append();
    t->setValue(QStringLiteral("ID_GOOD"), 3);
    t->last();
    EXPECT_EQ(id(*t), 3);
    EXPECT_TRUE(t->eof());
}

// Changing the filter or its predicate while a row is being edited posts the
// row first, as a move of the cursor does: the stored row must not vanish
// from the view under a pending edit.
TEST(TableForms, ViewChangesDuringAnEditPostTheEditFirst) {
    using Change = std::function<void(Table&)>;
    struct Case {
        const char* what;
        Change change;
    };
    const Case cases[] = {
        // each hides the stored row 1, not the edited row 7
        {"new filter", [](Table& t) { t.setFilter(QStringLiteral("ID_GOOD <> 1")); }},
        {"new predicate",
         [](Table& t) {
             t.setFilterPredicate([](const Table& tt, const Row& row) {
                 return row[size_t(tt.fieldIndex(QStringLiteral("ID_GOOD")))].toInt() != 1;
             });
         }},
    };
    for (const auto& c : cases) {
        auto t = goods();
        add(*t, 1, 1);
        add(*t, 2, 1);
        add(*t, 3, 1);
        t->setFilter(QStringLiteral("MY_BID_TYPE > 0"));
        t->setFiltered(true);
        t->first();
        t->edit();
        t->setValue(QStringLiteral("ID_GOOD"), 7);
        c.change(*t);
        EXPECT_EQ(t->state(), TableState::Browse) << c.what;
        t->setFiltered(false);
        t->setIndexFieldNames(QString());
        EXPECT_EQ(ids(*t), (QList<int>{7, 2, 3})) << c.what;
    }
}

// The insert goes before the row that is current once the pending edit has
// been posted, not before the row that was current when insert was called.
TEST(TableForms, InsertAfterAPendingEditGoesBeforeTheRowCurrentAfterThePost) {
    auto t = goods();
    for (int i = 1; i <= 3; ++i)
        add(*t, i, 1);
    t->setFilter(QStringLiteral("MY_BID_TYPE = 1"));
    t->setFiltered(true);
    t->first();
    t->edit();
    t->setValue(QStringLiteral("MY_BID_TYPE"), 2); // leaves the view at post
    t->insert();
    t->setValue(QStringLiteral("ID_GOOD"), 5);
    t->setValue(QStringLiteral("MY_BID_TYPE"), 1);
    t->post();
    t->setFiltered(false);
    EXPECT_EQ(ids(*t), (QList<int>{1, 5, 2, 3}));
}

// A scroll handler that throws leaves the cursor flags in step with the row
// the cursor is on.
TEST(TableForms, AThrowingAfterScrollLeavesEofAndBofTrue) {
    auto t = goods();
    add(*t, 1, 1);
    add(*t, 2, 1);
    t->last();
    t->next();
    ASSERT_TRUE(t->eof());
    t->afterScroll = [](Table&) { throw TableError("scroll refused"); };
    EXPECT_THROW(t->first(), TableError);
    EXPECT_EQ(id(*t), 1);
    EXPECT_FALSE(t->eof()) << "the cursor is on the first of two rows";
    EXPECT_TRUE(t->bof());
    EXPECT_THROW(t->next(), TableError);
    EXPECT_EQ(id(*t), 2);
    EXPECT_FALSE(t->eof());
    EXPECT_FALSE(t->bof());
}

// After a refused post the table is as it was; cancel then drops the edit
// and nothing of it remains in rows, indexes or aggregates.
TEST(TableForms, CancelAfterARefusedPostLeavesNoTrace) {
    struct Case {
        const char* what;
        bool insert;
    };
    for (const Case c : {Case{"edit", false}, Case{"insert", true}}) {
        auto t = goods();
        t->addUniqueIndex(QStringLiteral("pk"), QStringLiteral("ID_GOOD"));
        Aggregate& maxId = t->addAggregate(QStringLiteral("max_id_good"), AggregateKind::Max,
                                           QStringLiteral("ID_GOOD"));
        add(*t, 1, 1);
        add(*t, 2, 1);
        EXPECT_EQ(maxId.value().toInt(), 2);
        t->beforePost = [](Table& tt) {
            if (tt.value(QStringLiteral("ID_GOOD")).toInt() == 50)
                throw TableError("refused");
        };
        QSignalSpy changes(t.get(), &Table::rowChanged);
        QSignalSpy inserts(t.get(), &Table::rowsInserted);
        t->first();
        if (c.insert)
            t->insert();
        else
            t->edit();
        t->setValue(QStringLiteral("ID_GOOD"), 50);
        EXPECT_THROW(t->post(), TableError) << c.what;
        t->cancel();
        EXPECT_EQ(ids(*t), (QList<int>{1, 2})) << c.what;
        EXPECT_EQ(maxId.value().toInt(), 2) << c.what;
        EXPECT_EQ(changes.count() + inserts.count(), 0) << c.what;
        t->beforePost = nullptr;
        add(*t, 50, 1); // the refused key was never taken
        EXPECT_EQ(maxId.value().toInt(), 50) << c.what;
    }
}

// A detail whose master is destroyed loses the link: it shows all its rows
// and new rows no longer take a link value.
TEST(TableForms, ADetailWhoseMasterGoesShowsAllItsRows) {
    auto master = goods();
    Table terms(QStringLiteral("usl_opl_db_CDS"));
    terms.setFieldDefs({{QStringLiteral("id_good"), FieldType::Integer},
                        {QStringLiteral("deliveries"), FieldType::Integer}});
    terms.createDataSet();
    terms.setMaster(master.get(), QStringLiteral("ID_GOOD"), QStringLiteral("id_good"));
    add(*master, 1, 1);
    terms.appendRecord({{QStringLiteral("deliveries"), 10}});
    add(*master, 2, 1);
    terms.appendRecord({{QStringLiteral("deliveries"), 20}});
    ASSERT_EQ(terms.recordCount(), 1);
    QSignalSpy resets(&terms, &Table::modelReset);
    master.reset();
    EXPECT_EQ(terms.master(), nullptr);
    EXPECT_EQ(terms.recordCount(), 2);
    EXPECT_EQ(resets.count(), 1);
    terms.appendRecord({{QStringLiteral("deliveries"), 30}});
    EXPECT_TRUE(terms.value(QStringLiteral("id_good")).isNull());
}

// The filter texts the forms build, with the blanks, quotes, separators and
// brackets they may carry.
TEST(TableForms, FilterTextsAsTheFormsWriteThem) {
    auto t = goods();
    t->appendRecord({{QStringLiteral("ID_GOOD"), 1},
                     {QStringLiteral("MY_BID_TYPE"), 3},
                     {QStringLiteral("LOT_VALUE"), 2.5},
                     {QStringLiteral("SORT"), QStringLiteral("1 сорт")},
                     {QStringLiteral("BASE_GOOD"), true}});
    t->appendRecord({{QStringLiteral("ID_GOOD"), 2},
                     {QStringLiteral("ADD_GOOD"), 1},
                     {QStringLiteral("MY_BID_TYPE"), 3},
                     {QStringLiteral("LOT_VALUE"), 10.0},
                     {QStringLiteral("SORT"), QStringLiteral("O'Neil \"B\"")},
                     {QStringLiteral("BASE_GOOD"), false}});
    t->appendRecord({{QStringLiteral("ID_GOOD"), 3},
                     {QStringLiteral("MY_BID_TYPE"), 4},
                     {QStringLiteral("LOT_VALUE"), -0.5}});
    struct Case {
        const char* expression;
        QList<int> ids;
    };
    const Case cases[] = {
        {"my_bid_type=3", {1, 2}},
        {"\tmy_bid_type =\n3 ", {1, 2}},
        {"my_bid_type = 3and id_good > 1", {2}},
        {"[MY_BID_TYPE] = 4", {3}},
        {"[my_bid_type]=3 and [ADD_GOOD] is null", {1}},
        {"add_good = 1 and base_good <> 1 and my_bid_type = 3", {2}},
        {"SORT = 'O''Neil \"B\"'", {2}},
        {"SORT = \"O'Neil \"\"B\"\"\"", {2}},
        {"SORT = '1 сорт'", {1}},
        {"LOT_VALUE = 2,5", {1}}, // a number as the class library writes it
        {"LOT_VALUE = '2,5'", {1}},
        {"LOT_VALUE < -0,25", {3}},
        {"LOT_VALUE > 2.5", {2}},
        {"(my_bid_type = 3)and(not(id_good = 1))", {2}},
    };
    t->setFiltered(true);
    for (const auto& c : cases) {
        try {
            t->setFilter(QString::fromUtf8(c.expression));
            EXPECT_EQ(ids(*t), c.ids) << c.expression;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.expression << ": " << e.what();
        }
    }
}

// A text that is no value of the field's type is refused with field and
// text named, and the field keeps its value.
TEST(TableForms, SetAsStringRefusesTextsThatAreNoValue) {
    Table t(QStringLiteral("t"));
    t.setFieldDefs({{QStringLiteral("N"), FieldType::Integer},
                    {QStringLiteral("F"), FieldType::Float},
                    {QStringLiteral("B"), FieldType::Boolean},
                    {QStringLiteral("D"), FieldType::Date},
                    {QStringLiteral("TM"), FieldType::Time},
                    {QStringLiteral("DT"), FieldType::DateTime},
                    {QStringLiteral("BCD"), FieldType::Bcd, 10}});
    t.createDataSet();
    t.appendRecord({{QStringLiteral("N"), 1},
                    {QStringLiteral("F"), 1.5},
                    {QStringLiteral("B"), true},
                    {QStringLiteral("D"), QDate(2024, 2, 1)},
                    {QStringLiteral("TM"), QTime(10, 30)},
                    {QStringLiteral("DT"), QDateTime(QDate(2024, 2, 1), QTime(10, 30), Qt::UTC)},
                    {QStringLiteral("BCD"), QStringLiteral("1.25")}});
    struct Case {
        const char* field;
        const char* text;
    };
    const Case cases[] = {
        {"N", "1x"},        {"F", "1.5.5"}, {"B", "yes"},   {"D", "31.02.2024"},
        {"TM", "25:61:00"}, {"TM", "noon"}, {"DT", "soon"}, {"BCD", "1,2,3"},
    };
    for (const auto& c : cases) {
        t.edit();
        Field& f = t.fieldByName(QString::fromLatin1(c.field));
        const QVariant before = f.value();
        try {
            f.setAsString(QString::fromLatin1(c.text));
            ADD_FAILURE() << c.field << " took " << c.text;
        } catch (const TableError& e) {
            EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
        EXPECT_EQ(f.value(), before) << c.field;
        t.cancel();
    }
}

// A detail refreshes, and tells its scroll handler, once per change of the
// master's row or rows.
TEST(TableForms, ADetailFollowsEachMasterChangeOnce) {
    auto master = goods();
    add(*master, 1, 1);
    add(*master, 2, 2);
    Table terms(QStringLiteral("usl_opl_db_CDS"));
    terms.setFieldDefs({{QStringLiteral("id_good"), FieldType::Integer}});
    terms.createDataSet();
    terms.setMaster(master.get(), QStringLiteral("ID_GOOD"), QStringLiteral("id_good"));
    int scrolls = 0;
    terms.afterScroll = [&](Table&) { ++scrolls; };
    QSignalSpy resets(&terms, &Table::modelReset);
    using Change = std::function<void()>;
    struct Case {
        const char* what;
        Change change;
    };
    const Case cases[] = {
        {"master moves", [&] { master->first(); }},
        {"master filtered",
         [&] {
             master->setFilter(QStringLiteral("MY_BID_TYPE = 2"));
             master->setFiltered(true);
         }},
        {"master suspended and resumed",
         [&] {
             master->disableControls();
             master->setFiltered(false);
             master->enableControls();
         }},
    };
    for (const auto& c : cases) {
        scrolls = 0;
        resets.clear();
        c.change();
        EXPECT_EQ(scrolls, 1) << c.what;
        EXPECT_EQ(resets.count(), 1) << c.what;
    }
}

// Switching the detail link on while a row is edited posts the row first:
// the stored row may be out of view under the link, the edited one not.
TEST(TableForms, TheDetailLinkSwitchedOnDuringAnEditPostsTheEdit) {
    auto master = goods();
    add(*master, 1, 1);
    Table terms(QStringLiteral("usl_opl_db_CDS"));
    terms.setFieldDefs({{QStringLiteral("id_good"), FieldType::Integer},
                        {QStringLiteral("deliveries"), FieldType::Integer}});
    terms.createDataSet();
    terms.setMaster(master.get(), QStringLiteral("ID_GOOD"), QStringLiteral("id_good"));
    terms.setMasterLinkActive(false);
    terms.appendRecord({{QStringLiteral("id_good"), 2}, {QStringLiteral("deliveries"), 1}});
    terms.edit();
    terms.setValue(QStringLiteral("id_good"), 1); // moved to the master's lot
    terms.setMasterLinkActive(true);
    EXPECT_EQ(terms.state(), TableState::Browse);
    ASSERT_EQ(terms.recordCount(), 1);
    EXPECT_EQ(terms.value(QStringLiteral("deliveries")).toInt(), 1);
}
