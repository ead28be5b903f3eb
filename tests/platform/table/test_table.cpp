#include "platform/table/table.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace arb::table;

namespace {

// A small goods-like table: id, parent, a text, a float and a Boolean.
std::unique_ptr<Table> goods() {
    auto t = std::make_unique<Table>(QStringLiteral("goods"));
    t->setFieldDefs({
        {QStringLiteral("ID_GOOD"), FieldType::Integer},
        {QStringLiteral("ADD_GOOD"), FieldType::Integer},
        {QStringLiteral("SORT"), FieldType::WideString, 10},
        {QStringLiteral("LOT_VALUE"), FieldType::Float},
        {QStringLiteral("BASE_GOOD"), FieldType::Boolean},
        {QStringLiteral("CODE_VAL"), FieldType::String, 3},
    });
    t->createDataSet();
    return t;
}

void add(Table& t, int id, QVariant parent, const QString& sort, QVariant value = {}) {
    t.appendRecord({{QStringLiteral("id_good"), id},
                    {QStringLiteral("add_good"), parent},
                    {QStringLiteral("sort"), sort},
                    {QStringLiteral("lot_value"), value}});
}

QList<int> ids(Table& t) {
    QList<int> out;
    for (int i = 0; i < t.recordCount(); ++i)
        out << t.valueAt(i, t.fieldIndex(QStringLiteral("ID_GOOD"))).toInt();
    return out;
}

} // namespace

TEST(Table, FieldsAreFoundWithoutRegardToCaseAndUnknownNamesAreNamed) {
    auto t = goods();
    EXPECT_EQ(t->findField(QStringLiteral("id_good")), t->findField(QStringLiteral("ID_GOOD")));
    EXPECT_EQ(t->fieldByName(QStringLiteral("Lot_Value")).index(), 3);
    try {
        t->fieldByName(QStringLiteral("NO_SUCH"));
        FAIL() << "no error";
    } catch (const TableError& e) {
        EXPECT_NE(std::string(e.what()).find("NO_SUCH"), std::string::npos);
    }
}

TEST(Table, ValuesAreConvertedToTheFieldTypeOrRefusedWithFieldAndValue) {
    auto t = goods();
    t->append();
    auto f = [&](const char* n) -> Field& { return t->fieldByName(QString::fromLatin1(n)); };
    f("ID_GOOD").setValue(QStringLiteral("42"));
    EXPECT_EQ(f("ID_GOOD").value().typeId(), QMetaType::Int);
    EXPECT_EQ(f("ID_GOOD").asInteger(), 42);
    f("LOT_VALUE").setValue(QStringLiteral("2,5"));
    EXPECT_DOUBLE_EQ(f("LOT_VALUE").asFloat(), 2.5);
    EXPECT_EQ(f("LOT_VALUE").asString(), QStringLiteral("2,5"));
    f("BASE_GOOD").setValue(QStringLiteral("True"));
    EXPECT_TRUE(f("BASE_GOOD").asBoolean());
    EXPECT_EQ(f("BASE_GOOD").asString(), QStringLiteral("True"));
    f("SORT").setValue(QStringLiteral("0123456789ABC")); // cut to the size, 10
    EXPECT_EQ(f("SORT").asString(), QStringLiteral("0123456789"));
    f("SORT").setValue(7);
    EXPECT_EQ(f("SORT").value(), QVariant(QStringLiteral("7")));
    f("LOT_VALUE").setAsString(QString());
    EXPECT_TRUE(f("LOT_VALUE").isNull());

    struct Bad {
        const char* field;
        QVariant value;
    };
    const Bad bad[] = {
        {"ID_GOOD", QStringLiteral("abc")},
        {"ID_GOOD", 2.5},
        {"ID_GOOD", qlonglong(1) << 40},
        {"LOT_VALUE", QStringLiteral("1.5")}, // the decimal separator is ","
        {"BASE_GOOD", QStringLiteral("maybe")},
        {"SORT", QByteArray("x")},
    };
    for (const auto& b : bad) {
        const QVariant before = f(b.field).value();
        try {
            f(b.field).setValue(b.value);
            ADD_FAILURE() << b.field << " took " << b.value.toString().toStdString();
        } catch (const TableError& e) {
            EXPECT_NE(std::string(e.what()).find(b.field), std::string::npos) << e.what();
        }
        EXPECT_EQ(f(b.field).value(), before) << b.field;
    }
}

TEST(Table, EditingNeedsEditOrInsertStateAndCancelRestores) {
    auto t = goods();
    EXPECT_THROW(t->setValue(QStringLiteral("SORT"), QStringLiteral("x")), TableError);
    EXPECT_THROW(t->post(), TableError);
    add(*t, 1, {}, QStringLiteral("A"));
    EXPECT_THROW(t->setValue(QStringLiteral("SORT"), QStringLiteral("x")), TableError);
    t->edit();
    t->setValue(QStringLiteral("SORT"), QStringLiteral("B"));
    EXPECT_EQ(t->value(QStringLiteral("SORT")), QVariant(QStringLiteral("B")));
    t->cancel();
    EXPECT_EQ(t->value(QStringLiteral("SORT")), QVariant(QStringLiteral("A")));
    EXPECT_EQ(t->state(), TableState::Browse);
    t->append();
    t->cancel();
    EXPECT_EQ(t->recordCount(), 1);

    Table closed(QStringLiteral("closed"));
    closed.setFieldDefs({{QStringLiteral("A"), FieldType::Integer}});
    EXPECT_THROW(closed.append(), TableError);
}

TEST(Table, CursorWalksInsertsDeletesAndKeepsBookmarks) {
    auto t = goods();
    EXPECT_TRUE(t->eof());
    EXPECT_TRUE(t->bof());
    EXPECT_EQ(t->recNo(), 0);
    EXPECT_TRUE(t->value(QStringLiteral("ID_GOOD")).isNull());
    for (int i = 1; i <= 4; ++i)
        add(*t, i, {}, QString::number(i));
    EXPECT_EQ(t->recNo(), 4); // the appended row is current

    QList<int> seen;
    for (t->first(); !t->eof(); t->next())
        seen << t->value(QStringLiteral("ID_GOOD")).toInt();
    EXPECT_EQ(seen, (QList<int>{1, 2, 3, 4}));
    seen.clear();
    for (t->last(); !t->bof(); t->prior())
        seen << t->value(QStringLiteral("ID_GOOD")).toInt();
    EXPECT_EQ(seen, (QList<int>{4, 3, 2, 1}));

    t->setRecNo(2);
    const Bookmark two = t->bookmark();
    t->insert(); // before row 2
    t->setValue(QStringLiteral("ID_GOOD"), 9);
    t->post();
    EXPECT_EQ(ids(*t), (QList<int>{1, 9, 2, 3, 4}));
    EXPECT_EQ(t->recNo(), 2);

    t->setRecNo(4); // id 3
    t->deleteRecord();
    EXPECT_EQ(ids(*t), (QList<int>{1, 9, 2, 4}));
    EXPECT_EQ(t->value(QStringLiteral("ID_GOOD")).toInt(), 4); // the next row is current
    t->gotoBookmark(two);
    EXPECT_EQ(t->value(QStringLiteral("ID_GOOD")).toInt(), 2);
    t->last();
    t->deleteRecord();
    EXPECT_EQ(t->value(QStringLiteral("ID_GOOD")).toInt(), 2); // last deleted: the new last
    t->deleteRecord();
    EXPECT_FALSE(t->bookmarkValid(two));
    EXPECT_THROW(t->gotoBookmark(two), TableError);

    // Many inserts at one place still keep storage order.
    t->first();
    for (int i = 0; i < 100; ++i) {
        t->insert();
        t->setValue(QStringLiteral("ID_GOOD"), 100 + i);
        t->post();
    }
    EXPECT_EQ(t->recordCount(), 102);
    EXPECT_EQ(ids(*t).first(), 199);
    EXPECT_EQ(ids(*t).last(), 9);
}

TEST(Table, LocateMatchesByTypeCaseAndPrefix) {
    auto t = goods();
    add(*t, 1, {}, QStringLiteral("Sosna"));
    add(*t, 2, 1, QStringLiteral("Eli"));
    add(*t, 3, 1, QStringLiteral("sosna"));
    t->first();
    EXPECT_TRUE(t->locate(QStringLiteral("ID_GOOD"), QStringLiteral("3")));
    EXPECT_EQ(t->recNo(), 3);
    EXPECT_TRUE(t->locate(QStringLiteral("sort"), QStringLiteral("SOSNA"), LocateCaseInsensitive));
    EXPECT_EQ(t->recNo(), 1);
    EXPECT_TRUE(t->locate(QStringLiteral("SORT"), QStringLiteral("El"), LocatePartialKey));
    EXPECT_EQ(t->recNo(), 2);
    EXPECT_FALSE(t->locate(QStringLiteral("SORT"), QStringLiteral("El")));
    EXPECT_EQ(t->recNo(), 2) << "a failed locate keeps the cursor";
    EXPECT_TRUE(t->locate(QStringLiteral("ADD_GOOD;SORT"), {1, QStringLiteral("sosna")}));
    EXPECT_EQ(t->recNo(), 3);
    EXPECT_TRUE(t->locate(QStringLiteral("ADD_GOOD"), QVariant()));
    EXPECT_EQ(t->recNo(), 1);
}

TEST(Table, EventsRunInOrderAndAFailedPostChangesNothing) {
    auto t = goods();
    QStringList log;
    t->onNewRecord = [&](Table& tt) {
        log << QStringLiteral("new");
        tt.setValue(QStringLiteral("LOT_VALUE"), 1.0);
    };
    t->beforePost = [&](Table& tt) {
        log << QStringLiteral("beforePost");
        if (tt.value(QStringLiteral("SORT")).toString() == QLatin1String("bad"))
            throw TableError("refused");
    };
    t->afterPost = [&](Table&) { log << QStringLiteral("afterPost"); };
    t->beforeDelete = [&](Table&) { log << QStringLiteral("beforeDelete"); };
    t->afterDelete = [&](Table&) { log << QStringLiteral("afterDelete"); };
    t->beforeScroll = [&](Table&) { log << QStringLiteral("beforeScroll"); };
    t->afterScroll = [&](Table&) { log << QStringLiteral("afterScroll"); };

    t->append();
    EXPECT_EQ(t->value(QStringLiteral("LOT_VALUE")).toDouble(), 1.0);
    t->setValue(QStringLiteral("SORT"), QStringLiteral("bad"));
    EXPECT_THROW(t->post(), TableError);
    EXPECT_EQ(t->state(), TableState::Insert) << "still editable after a refused post";
    EXPECT_EQ(t->totalRowCount(), 0);
    t->setValue(QStringLiteral("SORT"), QStringLiteral("ok"));
    t->post();
    add(*t, 2, {}, QStringLiteral("two"));
    log.clear();
    t->first();
    t->deleteRecord();
    EXPECT_EQ(log, (QStringList{"beforeScroll", "afterScroll", "beforeDelete", "afterDelete"}));

    // Set-text handler: a grid editor's text goes through it.
    Field& sort = t->fieldByName(QStringLiteral("SORT"));
    sort.onSetText = [](Field& f, const QString& text) { f.setValue(text.toUpper()); };
    t->edit();
    sort.setText(QStringLiteral("abc"));
    t->post();
    EXPECT_EQ(t->value(QStringLiteral("SORT")), QVariant(QStringLiteral("ABC")));
}

TEST(Table, FilterExpressions) {
    auto t = goods();
    add(*t, 1, {}, QStringLiteral("A"), 10.0);
    add(*t, 2, 1, QStringLiteral("B"), 2.5);
    add(*t, 3, 1, QStringLiteral("O'Neil"), {});
    add(*t, 4, {}, QStringLiteral("A"), 7.0);
    struct Case {
        const char* expression;
        QList<int> ids;
    };
    const Case cases[] = {
        {"ID_GOOD = 2", {2}},
        {"id_good <> 2", {1, 3, 4}},
        {"LOT_VALUE > 5", {1, 4}},
        {"LOT_VALUE >= 7 and LOT_VALUE <= 7", {4}},
        {"LOT_VALUE < 100", {1, 2, 4}},              // Null compares false
        {"not (LOT_VALUE < 100)", {3}},              // ... and its negation true
        {"LOT_VALUE <> 2.5", {1, 3, 4}},             // Null differs from every value
        {"ADD_GOOD = 1 and BASE_GOOD <> 1", {2, 3}}, // a lot's positions: base_good Null
        {"ADD_GOOD is null", {1, 4}},
        {"ADD_GOOD is not null", {2, 3}},
        {"SORT = 'A' or ID_GOOD = 3", {1, 3, 4}},
        {"SORT = 'O''Neil'", {3}},
        {"SORT = 'a'", {}}, // text compares with case
        {"(SORT='A' or SORT='B') and ADD_GOOD = 1", {2}},
        {"ADD_GOOD = NULL", {}},
        {"ID_GOOD = '4'", {4}},
        {"LOT_VALUE = 2.5", {2}},
        {"", {1, 2, 3, 4}},
    };
    t->setFiltered(true);
    for (const auto& c : cases) {
        t->setFilter(QString::fromUtf8(c.expression));
        EXPECT_EQ(ids(*t), c.ids) << c.expression;
    }
    t->setFilter(QStringLiteral("ID_GOOD = 2"));
    t->setFiltered(false);
    EXPECT_EQ(t->recordCount(), 4);
    t->setFiltered(true);
    EXPECT_EQ(ids(*t), QList<int>{2});

    // A row that stops passing disappears at post; a new passing row appears.
    t->edit();
    t->setValue(QStringLiteral("ID_GOOD"), 20);
    t->post();
    EXPECT_EQ(t->recordCount(), 0);
    t->setFilter(QStringLiteral("ADD_GOOD is null"));
    add(*t, 5, {}, QStringLiteral("C"));
    add(*t, 6, 5, QStringLiteral("D"));
    EXPECT_EQ(ids(*t), (QList<int>{1, 4, 5}));

    t->setFilterPredicate([](const Table& tt, const Row& row) {
        return row[size_t(tt.fieldIndex(QStringLiteral("ID_GOOD")))].toInt() > 1;
    });
    EXPECT_EQ(ids(*t), (QList<int>{4, 5}));
}

TEST(Table, FilterErrorsNameTheExpressionAndKeepTheOldFilter) {
    auto t = goods();
    add(*t, 1, {}, QStringLiteral("A"));
    add(*t, 2, {}, QStringLiteral("B"));
    t->setFilter(QStringLiteral("ID_GOOD = 1"));
    t->setFiltered(true);
    const char* bad[] = {"ID_GOOD =",    "NOPE = 1",    "SORT = 'open",
                         "(ID_GOOD = 1", "ID_GOOD ~ 1", "ID_GOOD = 1 garbage",
                         "1 is null",    "ID_GOOD is 5"};
    for (const char* e : bad) {
        try {
            t->setFilter(QString::fromUtf8(e));
            ADD_FAILURE() << "parsed: " << e;
        } catch (const FilterError& err) {
            EXPECT_NE(std::string(err.what()).find(e), std::string::npos) << err.what();
        }
        EXPECT_EQ(t->filter(), QStringLiteral("ID_GOOD = 1"));
        EXPECT_EQ(ids(*t), QList<int>{1});
    }
}

TEST(Table, DetailFollowsMasterUntilTheLinkIsSwitchedOff) {
    auto master = goods();
    Table detail(QStringLiteral("usl_opl"));
    detail.setFieldDefs({{QStringLiteral("id_good"), FieldType::Integer},
                         {QStringLiteral("deliveries"), FieldType::Integer}});
    detail.createDataSet();
    detail.setMaster(master.get(), QStringLiteral("ID_GOOD"), QStringLiteral("id_good"));
    EXPECT_EQ(detail.recordCount(), 0) << "no master row, no detail rows";

    add(*master, 1, {}, QStringLiteral("A"));
    detail.appendRecord({{QStringLiteral("deliveries"), 10}}); // link value comes from the master
    detail.appendRecord({{QStringLiteral("deliveries"), 11}});
    add(*master, 2, {}, QStringLiteral("B"));
    EXPECT_EQ(detail.recordCount(), 0);
    detail.appendRecord({{QStringLiteral("deliveries"), 20}});
    EXPECT_EQ(detail.value(QStringLiteral("id_good")).toInt(), 2);

    master->first();
    EXPECT_EQ(detail.recordCount(), 2);
    master->next();
    EXPECT_EQ(detail.recordCount(), 1);

    // Changing the master's key moves the detail rows out of view.
    master->edit();
    master->setValue(QStringLiteral("ID_GOOD"), 7);
    master->post();
    EXPECT_EQ(detail.recordCount(), 0);

    detail.setMasterLinkActive(false);
    EXPECT_EQ(detail.recordCount(), 3);
    detail.setMasterLinkActive(true);
    master->first();
    EXPECT_EQ(detail.recordCount(), 2);

    // Two-field links.
    Table days(QStringLiteral("daily"));
    days.setFieldDefs({{QStringLiteral("id_sched_name"), FieldType::Integer},
                       {QStringLiteral("id_good"), FieldType::Integer}});
    days.createDataSet();
    days.appendRecord({{QStringLiteral("id_sched_name"), 1}, {QStringLiteral("id_good"), 1}});
    days.appendRecord({{QStringLiteral("id_sched_name"), 1}, {QStringLiteral("id_good"), 2}});
    Table names(QStringLiteral("names"));
    names.setFieldDefs({{QStringLiteral("id_good"), FieldType::Integer},
                        {QStringLiteral("id_sched_name"), FieldType::Integer}});
    names.createDataSet();
    days.setMaster(&names, QStringLiteral("id_sched_name;id_good"),
                   QStringLiteral("id_sched_name;id_good"));
    names.appendRecord({{QStringLiteral("id_good"), 2}, {QStringLiteral("id_sched_name"), 1}});
    EXPECT_EQ(days.recordCount(), 1);
    EXPECT_EQ(days.value(QStringLiteral("id_good")).toInt(), 2);
    EXPECT_THROW(
        days.setMaster(&names, QStringLiteral("id_good"), QStringLiteral("id_good;id_sched_name")),
        TableError);
}

TEST(Table, AggregatesCoverAllRowsWhateverTheFilter) {
    auto t = goods();
    Aggregate& maxId = t->addAggregate(QStringLiteral("max_id_good"), AggregateKind::Max,
                                       QStringLiteral("ID_GOOD"));
    Aggregate& sum = t->addAggregate(QStringLiteral("sum_value"), AggregateKind::Sum,
                                     QStringLiteral("LOT_VALUE"));
    EXPECT_TRUE(maxId.value().isNull()) << "empty table";
    add(*t, 1, {}, QStringLiteral("A"), 1.5);
    add(*t, 5, {}, QStringLiteral("B"), 2.0);
    add(*t, 3, {}, QStringLiteral("C"), {});
    t->setFilter(QStringLiteral("ID_GOOD = 1"));
    t->setFiltered(true);
    EXPECT_EQ(maxId.value().toInt(), 5);
    EXPECT_DOUBLE_EQ(sum.value().toDouble(), 3.5);

    t->setFiltered(false);
    t->locate(QStringLiteral("ID_GOOD"), 5);
    t->deleteRecord(); // the maximum goes: the next largest counts
    EXPECT_EQ(maxId.value().toInt(), 3);
    EXPECT_DOUBLE_EQ(sum.value().toDouble(), 1.5);
    t->locate(QStringLiteral("ID_GOOD"), 3);
    t->edit();
    t->setValue(QStringLiteral("ID_GOOD"), 2);
    t->post();
    EXPECT_EQ(maxId.value().toInt(), 2);

    maxId.setActive(false);
    EXPECT_TRUE(maxId.value().isNull());
    maxId.setActive(true);
    t->setAggregatesActive(false);
    EXPECT_TRUE(maxId.value().isNull());
    t->setAggregatesActive(true);
    EXPECT_EQ(t->aggregate(QStringLiteral("MAX_ID_GOOD")).value().toInt(), 2);
    t->emptyDataSet();
    EXPECT_TRUE(maxId.value().isNull());
}

TEST(Table, UniqueIndexRefusesARepeatedKeyAndLeavesTheTableAsItWas) {
    auto t = goods();
    t->addUniqueIndex(QStringLiteral("pk"), QStringLiteral("ID_GOOD"));
    add(*t, 1, {}, QStringLiteral("A"));
    add(*t, 2, {}, QStringLiteral("B"));
    t->append();
    t->setValue(QStringLiteral("ID_GOOD"), 2);
    EXPECT_THROW(t->post(), KeyViolation);
    t->cancel();
    EXPECT_EQ(ids(*t), (QList<int>{1, 2}));
    t->first();
    t->edit();
    t->setValue(QStringLiteral("ID_GOOD"), 2);
    try {
        t->post();
        FAIL();
    } catch (const KeyViolation& e) {
        EXPECT_NE(std::string(e.what()).find("pk"), std::string::npos);
    }
    t->cancel();
    t->edit(); // the row may keep its own key
    t->setValue(QStringLiteral("SORT"), QStringLiteral("Z"));
    t->post();
    t->deleteRecord();
    add(*t, 1, {}, QStringLiteral("again")); // a deleted key is free again
    EXPECT_EQ(t->recordCount(), 2);
    EXPECT_THROW(t->loadRows({{1, {}, {}, {}, {}, {}}, {1, {}, {}, {}, {}, {}}}), KeyViolation);
    EXPECT_EQ(t->recordCount(), 2);
}

TEST(Table, LoadRowsChecksEverythingFirstAndAllRowsIgnoresFilters) {
    auto t = goods();
    add(*t, 1, {}, QStringLiteral("A"));
    EXPECT_THROW(t->loadRows({{1, {}, QStringLiteral("x"), {}, {}, {}},
                              {QStringLiteral("bad"), {}, {}, {}, {}, {}}}),
                 TableError);
    EXPECT_THROW(t->loadRows({{1, 2}}), TableError);
    EXPECT_EQ(ids(*t), QList<int>{1});
    t->loadRows(
        {{5, {}, QStringLiteral("x"), 1.5, true, QStringLiteral("BYN")}, {6, 5, {}, {}, {}, {}}});
    EXPECT_EQ(ids(*t), (QList<int>{5, 6}));
    EXPECT_EQ(t->recNo(), 1);
    t->setFilter(QStringLiteral("ID_GOOD = 6"));
    t->setFiltered(true);
    EXPECT_EQ(t->allRows().size(), 2u);
    EXPECT_EQ(t->allRows()[0][5], QVariant(QStringLiteral("BYN")));
}

TEST(Table, CopyRowFromTakesFieldsOfTheSameName) {
    auto a = goods();
    add(*a, 3, 1, QStringLiteral("Sosna"), 4.0);
    Table b(QStringLiteral("temp"));
    b.setFieldDefs({{QStringLiteral("sort"), FieldType::WideString, 50},
                    {QStringLiteral("id_good"), FieldType::Integer},
                    {QStringLiteral("other"), FieldType::Integer}});
    b.createDataSet();
    EXPECT_THROW(b.copyRowFrom(*a), TableError);
    b.append();
    b.setValue(QStringLiteral("other"), 9);
    b.copyRowFrom(*a);
    b.post();
    EXPECT_EQ(b.value(QStringLiteral("SORT")), QVariant(QStringLiteral("Sosna")));
    EXPECT_EQ(b.value(QStringLiteral("ID_GOOD")).toInt(), 3);
    EXPECT_EQ(b.value(QStringLiteral("OTHER")).toInt(), 9);
}

TEST(Table, IndexOrderSortsTheVisibleRows) {
    auto t = goods();
    add(*t, 3, {}, QStringLiteral("C"));
    add(*t, 1, {}, QStringLiteral("A"));
    t->setIndexFieldNames(QStringLiteral("ID_GOOD"));
    add(*t, 2, {}, QStringLiteral("B"));
    EXPECT_EQ(ids(*t), (QList<int>{1, 2, 3}));
    EXPECT_EQ(t->value(QStringLiteral("ID_GOOD")).toInt(), 2);
    t->first();
    t->edit();
    t->setValue(QStringLiteral("ID_GOOD"), 9);
    t->post();
    EXPECT_EQ(ids(*t), (QList<int>{2, 3, 9}));
    EXPECT_EQ(t->recNo(), 3) << "the cursor follows the moved row";
}

TEST(Table, DisplaySuspensionFreezesViewsAndDetailsThenRefreshesOnce) {
    auto t = goods();
    Table detail(QStringLiteral("detail"));
    detail.setFieldDefs({{QStringLiteral("id_good"), FieldType::Integer}});
    detail.createDataSet();
    detail.setMaster(t.get(), QStringLiteral("ID_GOOD"), QStringLiteral("id_good"));
    QSignalSpy resets(t.get(), &Table::modelReset);
    QSignalSpy inserts(t.get(), &Table::rowsInserted);
    add(*t, 1, {}, QStringLiteral("A"));
    EXPECT_EQ(inserts.count(), 1);
    detail.appendRecord({});

    t->disableControls();
    t->disableControls();
    for (int i = 2; i < 10; ++i)
        add(*t, i, {}, QStringLiteral("X"));
    EXPECT_EQ(inserts.count(), 1);
    EXPECT_EQ(t->value(QStringLiteral("ID_GOOD")).toInt(), 9);
    EXPECT_EQ(detail.recordCount(), 1) << "the detail does not follow while suspended";
    t->enableControls();
    EXPECT_EQ(resets.count(), 0);
    t->enableControls();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(detail.recordCount(), 0) << "and catches up on resume";
    t->disableControls();
    t->enableControls();
    EXPECT_EQ(resets.count(), 1) << "nothing changed, nothing to refresh";
}

TEST(Table, FieldObjectsAndHandlersSurviveARestructureWithTheSameNames) {
    auto t = goods();
    Field* sort = &t->fieldByName(QStringLiteral("SORT"));
    int calls = 0;
    sort->onSetText = [&](Field& f, const QString& s) {
        ++calls;
        f.setValue(s);
    };
    auto defs = t->fieldDefs();
    defs.push_back({QStringLiteral("EXTRA"), FieldType::Integer});
    t->setFieldDefs(defs);
    EXPECT_FALSE(t->active());
    t->createDataSet();
    EXPECT_EQ(&t->fieldByName(QStringLiteral("sort")), sort);
    t->append();
    sort->setText(QStringLiteral("x"));
    EXPECT_EQ(calls, 1);
    EXPECT_THROW(t->setFieldDefs({{QStringLiteral("A"), FieldType::Integer}}), TableError)
        << "while inserting";
    t->cancel();
    EXPECT_THROW(t->setFieldDefs({{QStringLiteral("A"), FieldType::Integer},
                                  {QStringLiteral("a"), FieldType::Integer}}),
                 TableError);
}

TEST(Table, IndexesAndLinksFollowANewFieldOrder) {
    Table master(QStringLiteral("m"));
    master.setFieldDefs({{QStringLiteral("name"), FieldType::WideString, 10},
                         {QStringLiteral("id"), FieldType::Integer}});
    master.createDataSet();
    Table detail(QStringLiteral("d"));
    detail.setFieldDefs(
        {{QStringLiteral("x"), FieldType::Integer}, {QStringLiteral("id"), FieldType::Integer}});
    detail.createDataSet();
    detail.addUniqueIndex(QStringLiteral("ux"), QStringLiteral("x"));
    detail.setMaster(&master, QStringLiteral("id"), QStringLiteral("id"));

    // Both tables get their fields in another order, as a loaded file may have them.
    master.setFieldDefs({{QStringLiteral("id"), FieldType::Integer},
                         {QStringLiteral("name"), FieldType::WideString, 10}});
    master.createDataSet();
    detail.setFieldDefs(
        {{QStringLiteral("id"), FieldType::Integer}, {QStringLiteral("x"), FieldType::Integer}});
    detail.createDataSet();
    master.appendRecord({{QStringLiteral("id"), 4}, {QStringLiteral("name"), QStringLiteral("a")}});
    detail.appendRecord({{QStringLiteral("x"), 1}});
    EXPECT_EQ(detail.value(QStringLiteral("id")).toInt(), 4);
    EXPECT_THROW(detail.appendRecord({{QStringLiteral("x"), 1}}), KeyViolation);
    master.appendRecord({{QStringLiteral("id"), 5}});
    EXPECT_EQ(detail.recordCount(), 0);
    master.first();
    EXPECT_EQ(detail.recordCount(), 1);
}

TEST(Table, ReplaceContentIsAllOrNothing) {
    auto t = goods();
    t->addUniqueIndex(QStringLiteral("pk"), QStringLiteral("ID_GOOD"));
    t->addAggregate(QStringLiteral("max_id_good"), AggregateKind::Max, QStringLiteral("ID_GOOD"));
    add(*t, 1, {}, QStringLiteral("A"));
    t->packetParams()[QStringLiteral("LCID")] = 1049;
    const std::vector<FieldDef> defs{{QStringLiteral("ID_GOOD"), FieldType::Integer},
                                     {QStringLiteral("NAME"), FieldType::WideString, 20}};
    struct Case {
        const char* what;
        std::vector<FieldDef> defs;
        std::vector<Row> rows;
    };
    const Case refused[] = {
        {"repeated key", defs, {{1, QStringLiteral("x")}, {1, QStringLiteral("y")}}},
        {"value of the wrong type", defs, {{QStringLiteral("abc"), QStringLiteral("x")}}},
        {"row of the wrong width", defs, {{1}}},
        {"aggregate field missing", {{QStringLiteral("NAME"), FieldType::WideString, 20}}, {}},
    };
    for (const auto& c : refused) {
        EXPECT_THROW(t->replaceContent(c.defs, c.rows, {}), TableError) << c.what;
        EXPECT_EQ(t->fieldCount(), 6) << c.what;
        EXPECT_EQ(ids(*t), QList<int>{1}) << c.what;
        EXPECT_EQ(t->packetParams().value(QStringLiteral("LCID")).toInt(), 1049) << c.what;
    }
    t->replaceContent(defs, {{7, QStringLiteral("x")}, {9, QStringLiteral("y")}},
                      {{QStringLiteral("LCID"), 1033}});
    EXPECT_EQ(t->fieldCount(), 2);
    EXPECT_EQ(ids(*t), (QList<int>{7, 9}));
    EXPECT_EQ(t->aggregate(QStringLiteral("max_id_good")).value().toInt(), 9);
    EXPECT_THROW(t->appendRecord({{QStringLiteral("ID_GOOD"), 7}}), KeyViolation);
}
