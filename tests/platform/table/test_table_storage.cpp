// The table's row storage: values of every type kept in records and the
// table's text area, read back as the values that were set.
#include "platform/table/datapacket.h"
#include "platform/table/table.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace arb::table;

namespace {

// One field of every type, with a value each and a row of Nulls.
struct EveryType {
    std::vector<FieldDef> defs;
    Row values;
};

EveryType everyType() {
    auto nested = std::make_shared<Table>(QStringLiteral("LINES"));
    nested->setFieldDefs({{QStringLiteral("QTY"), FieldType::Integer}});
    nested->loadRows({{3}, {4}});
    const QDateTime stamp(QDate(2024, 3, 1), QTime(10, 0, 1, 20), Qt::UTC);
    EveryType e;
    auto add = [&](const char* name, FieldType type, int size, QVariant v) {
        e.defs.emplace_back(QString::fromLatin1(name), type, size);
        e.values.push_back(std::move(v));
    };
    add("SHORT", FieldType::ShortInt, 0, -5);
    add("SMALL", FieldType::SmallInt, 0, -300);
    add("INT", FieldType::Integer, 0, 70000);
    add("LARGE", FieldType::LargeInt, 0, qlonglong(1) << 40);
    add("AUTO", FieldType::AutoInc, 0, 7);
    add("BYTE", FieldType::Byte, 0, 200);
    add("WORD", FieldType::Word, 0, 60000);
    add("LONGWORD", FieldType::LongWord, 0, qlonglong(4000000000));
    add("BOOL", FieldType::Boolean, 0, false);
    add("FLOAT", FieldType::Float, 0, -2.5);
    add("SINGLE", FieldType::Single, 0, double(float(0.1)));
    add("MONEY", FieldType::Currency, 0, 12.34);
    add("BCD", FieldType::Bcd, 10, QStringLiteral("-12.34"));
    add("FMTBCD", FieldType::FmtBcd, 10, QStringLiteral("0"));
    add("DATE", FieldType::Date, 0, QDate(1, 1, 1));
    add("TIME", FieldType::Time, 0, QTime(0, 0));
    add("STAMP", FieldType::DateTime, 0, stamp);
    add("SQLSTAMP", FieldType::SqlTimeStamp, 0, stamp.addMSecs(-1));
    add("TEXT", FieldType::String, 10, QString::fromUtf8("Ель"));
    add("FIXED", FieldType::FixedChar, 3, QStringLiteral("abc"));
    add("GUID", FieldType::Guid, 38, QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    add("WIDE", FieldType::WideString, 10, QString::fromUtf8("Сосна €"));
    add("FIXEDWIDE", FieldType::FixedWideChar, 2, QString::fromUtf8("ДА"));
    add("MEMO", FieldType::Memo, 0, QString());
    add("WIDEMEMO", FieldType::WideMemo, 0, QString::fromUtf8("𝄞 and ü"));
    add("BLOB", FieldType::Blob, 0, QByteArray("\0\xff", 2));
    add("BYTES", FieldType::Bytes, 2, QByteArray("ab"));
    add("VARBYTES", FieldType::VarBytes, 4, QByteArray());
    add("DETAIL", FieldType::DataSet, 0, QVariant::fromValue(NestedTable(nested)));
    e.defs.back().children = nested->fieldDefs();
    return e;
}

TEST(TableStorage, NullAndAValueInEveryTypeReadBackAsSet) {
    const EveryType e = everyType();
    Table t(QStringLiteral("all"));
    t.setFieldDefs(e.defs);
    t.createDataSet();
    t.append();
    t.post(); // every field Null
    t.append();
    for (size_t k = 0; k < e.defs.size(); ++k)
        t.field(int(k)).setValue(e.values[k]);
    t.post();
    // A value set and then cleared again is Null.
    t.append();
    for (size_t k = 0; k < e.defs.size(); ++k)
        t.field(int(k)).setValue(e.values[k]);
    for (size_t k = 0; k < e.defs.size(); ++k)
        t.field(int(k)).clear();
    t.post();
    for (int f = 0; f < t.fieldCount(); ++f) {
        const QString name = t.field(f).name();
        EXPECT_TRUE(t.valueAt(0, f).isNull()) << name.toStdString();
        EXPECT_TRUE(t.valueAt(2, f).isNull()) << name.toStdString();
        const QVariant v = t.valueAt(1, f);
        EXPECT_FALSE(v.isNull()) << name.toStdString();
        EXPECT_EQ(v.typeId(), e.values[size_t(f)].typeId()) << name.toStdString();
        if (t.field(f).type() != FieldType::DataSet) {
            EXPECT_EQ(v, e.values[size_t(f)]) << name.toStdString();
        }
    }
    // Empty texts and empty bytes are values, not Null.
    t.setRecNo(2);
    EXPECT_FALSE(t.fieldByName(QStringLiteral("MEMO")).isNull());
    EXPECT_FALSE(t.fieldByName(QStringLiteral("VARBYTES")).isNull());
    const NestedTable detail = t.fieldByName(QStringLiteral("DETAIL")).value().value<NestedTable>();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->allRows(), (std::vector<Row>{{3}, {4}}));
    // The Nulls and values survive an edit of another field of the row.
    t.edit();
    t.fieldByName(QStringLiteral("INT")).setValue(1);
    t.post();
    EXPECT_EQ(t.valueAt(1, t.fieldIndex(QStringLiteral("WIDEMEMO"))), e.values[24]);
    EXPECT_TRUE(t.valueAt(0, t.fieldIndex(QStringLiteral("WIDEMEMO"))).isNull());
}

TEST(TableStorage, PacketsLoadedIntoATableKeepNullsAndValues) {
    const EveryType e = everyType();
    Table source(QStringLiteral("all"));
    source.setFieldDefs(e.defs);
    source.loadRows({Row(e.defs.size()), e.values});
    for (PacketFormat format : {PacketFormat::Binary, PacketFormat::Xml}) {
        const QByteArray bytes = savePacket(source, format);
        Table direct(QStringLiteral("t")), viaValues(QStringLiteral("t"));
        loadPacket(direct, bytes);
        applyPacket(viaValues, decodePacket(bytes));
        ASSERT_EQ(direct.recordCount(), 2);
        for (int f = 0; f < direct.fieldCount(); ++f) {
            EXPECT_TRUE(direct.valueAt(0, f).isNull()) << f;
            if (direct.field(f).type() != FieldType::DataSet) {
                EXPECT_EQ(direct.valueAt(1, f), viaValues.valueAt(1, f)) << f;
            }
        }
        EXPECT_EQ(saveBinaryPacket(direct), saveBinaryPacket(viaValues));
    }
}

TEST(TableStorage, SavingATableWritesWhatEncodingItsValuesWrites) {
    EveryType e = everyType();
    // 8-bit texts held as code-page bytes, as ASCII, and as characters
    // beyond both (written through the code page's replacement).
    e.defs.emplace_back(QStringLiteral("LATIN"), FieldType::String, 10);
    e.values.push_back(QString::fromUtf8("café"));
    e.defs.emplace_back(QStringLiteral("OTHER"), FieldType::String, 10);
    e.values.push_back(QString::fromUtf8("日本"));
    Table t(QStringLiteral("all"));
    t.setFieldDefs(e.defs);
    t.loadRows({Row(e.defs.size()), e.values});
    t.packetParams().insert(QStringLiteral("LCID"), 1049);
    EXPECT_EQ(saveBinaryPacket(t),
              encodeBinaryPacket(t.fieldDefs(), t.packetParams(), t.allRows()));
    Table loaded(QStringLiteral("loaded"));
    loadBinaryPacket(loaded, saveBinaryPacket(t));
    EXPECT_EQ(saveBinaryPacket(loaded),
              encodeBinaryPacket(loaded.fieldDefs(), loaded.packetParams(), loaded.allRows()));
    // A text too long for its length prefix is refused as before.
    Table wide(QStringLiteral("wide"));
    wide.setFieldDefs({{QStringLiteral("W"), FieldType::WideString, 0}});
    wide.loadRows({{QString(40000, u'x')}});
    EXPECT_THROW(saveBinaryPacket(wide), TableError);
    EXPECT_THROW(encodeBinaryPacket(wide.fieldDefs(), {}, wide.allRows()), TableError);
}

TEST(TableStorage, TextsAreCutAtTheirSizeAndKeptInFullUpToIt) {
    Table t(QStringLiteral("texts"));
    t.setFieldDefs({{QStringLiteral("S"), FieldType::String, 5},
                    {QStringLiteral("W"), FieldType::WideString, 3},
                    {QStringLiteral("M"), FieldType::WideMemo}});
    t.createDataSet();
    const QString wide = QString::fromUtf8("Привет");
    const QString longMemo(100000, QChar(0x0416));
    t.appendRecord({{QStringLiteral("S"), QStringLiteral("abcde")},
                    {QStringLiteral("W"), wide.left(3)},
                    {QStringLiteral("M"), longMemo}});
    t.appendRecord(
        {{QStringLiteral("S"), QString::fromUtf8("ёжикиX")}, {QStringLiteral("W"), wide}});
    EXPECT_EQ(t.valueAt(0, 0), QVariant(QStringLiteral("abcde")));
    EXPECT_EQ(t.valueAt(0, 1), QVariant(QString::fromUtf8("При")));
    EXPECT_EQ(t.valueAt(0, 2), QVariant(longMemo));
    EXPECT_EQ(t.valueAt(1, 0), QVariant(QString::fromUtf8("ёжики")));
    EXPECT_EQ(t.valueAt(1, 1), QVariant(QString::fromUtf8("При")));

    // A packet's text longer than its field is cut on loading, as a value
    // set on the field is.
    const std::vector<FieldDef> wider{{QStringLiteral("S"), FieldType::String, 8},
                                      {QStringLiteral("W"), FieldType::WideString, 8}};
    const QByteArray packet = encodeBinaryPacket(
        wider, {}, {{QString::fromUtf8("ёжикиXYZ"), QString::fromUtf8("Приветик")}});
    // The same records under the descriptors of narrower fields (their
    // length prefixes are the same size).
    std::vector<FieldDef> narrow = wider;
    narrow[0].size = 5;
    narrow[1].size = 3;
    QByteArray narrowed = encodeBinaryPacket(narrow, {}, {});
    narrowed.append(packet.mid(qFromLittleEndian<quint16>(packet.constData() + 22)));
    narrowed[14] = 1; // one record
    Table loaded(QStringLiteral("loaded"));
    loadBinaryPacket(loaded, narrowed);
    ASSERT_EQ(loaded.recordCount(), 1);
    EXPECT_EQ(loaded.valueAt(0, 0), QVariant(QString::fromUtf8("ёжики")));
    EXPECT_EQ(loaded.valueAt(0, 1), QVariant(QString::fromUtf8("При")));
}

TEST(TableStorage, ManyEditsOfLongTextsKeepEveryValue) {
    Table t(QStringLiteral("edits"));
    t.setFieldDefs({{QStringLiteral("ID"), FieldType::Integer},
                    {QStringLiteral("NOTE"), FieldType::WideMemo},
                    {QStringLiteral("CODE"), FieldType::String, 20}});
    t.createDataSet();
    for (int i = 0; i < 50; ++i)
        t.appendRecord({{QStringLiteral("ID"), i},
                        {QStringLiteral("NOTE"), QString(1000, QChar(u'a' + i % 26))},
                        {QStringLiteral("CODE"), QStringLiteral("c%1").arg(i)}});
    // Each edit leaves the old text behind: enough of them to have the
    // text area cleared of what no row holds any more, more than once.
    for (int round = 0; round < 60; ++round)
        for (t.first(); !t.eof(); t.next()) {
            t.edit();
            t.fieldByName(QStringLiteral("NOTE"))
                .setValue(QString(1000 + round, QChar(0x0410 + (round + t.recNo()) % 32)));
            t.post();
            if (round == 30 && t.value(QStringLiteral("ID")).toInt() % 10 == 0) {
                t.deleteRecord();
                t.prior();
            }
        }
    ASSERT_EQ(t.recordCount(), 45);
    for (int r = 0; r < t.recordCount(); ++r) {
        const int id = t.valueAt(r, 0).toInt();
        EXPECT_EQ(t.valueAt(r, 2), QVariant(QStringLiteral("c%1").arg(id)));
        EXPECT_EQ(t.valueAt(r, 1).toString(), QString(1059, QChar(0x0410 + (59 + r + 1) % 32)));
    }
}

TEST(TableStorage, AReloadWithAnotherStructureReadsTheNewRows) {
    Table t(QStringLiteral("reload"));
    t.setFieldDefs({{QStringLiteral("ID_GOOD"), FieldType::Integer},
                    {QStringLiteral("NAME"), FieldType::WideString, 20},
                    {QStringLiteral("PRICE"), FieldType::Float}});
    t.loadRows({{1, QStringLiteral("one"), 1.5}, {2, QStringLiteral("two"), 2.5}});
    ASSERT_TRUE(t.locate(QStringLiteral("ID_GOOD"), 2)); // makes its lookup
    Field* id = &t.fieldByName(QStringLiteral("ID_GOOD"));

    // Same names, other types and order, one field more.
    const std::vector<FieldDef> other{{QStringLiteral("NAME"), FieldType::String, 5},
                                      {QStringLiteral("ID_GOOD"), FieldType::LargeInt},
                                      {QStringLiteral("WHEN"), FieldType::Date}};
    Table source(QStringLiteral("source"));
    source.setFieldDefs(other);
    source.loadRows({{QStringLiteral("abc"), qlonglong(1) << 33, QDate(2024, 1, 2)},
                     {QVariant(), 7, QVariant()}});
    loadBinaryPacket(t, saveBinaryPacket(source));
    EXPECT_EQ(id, &t.fieldByName(QStringLiteral("ID_GOOD"))); // the field object stays
    EXPECT_EQ(id->index(), 1);
    ASSERT_EQ(t.recordCount(), 2);
    EXPECT_EQ(t.valueAt(0, 0), QVariant(QStringLiteral("abc")));
    EXPECT_EQ(t.valueAt(0, 1), QVariant(qlonglong(1) << 33));
    EXPECT_EQ(t.valueAt(0, 2), QVariant(QDate(2024, 1, 2)));
    EXPECT_TRUE(t.valueAt(1, 0).isNull());
    EXPECT_FALSE(t.locate(QStringLiteral("ID_GOOD"), 2)); // the old rows are gone
    ASSERT_TRUE(t.locate(QStringLiteral("ID_GOOD"), 7));
    EXPECT_EQ(t.recNo(), 2);
    ASSERT_TRUE(t.locate(QStringLiteral("ID_GOOD"), qlonglong(1) << 33));
    EXPECT_EQ(t.recNo(), 1);

    // And back to the first structure from an XML packet.
    Table first(QStringLiteral("first"));
    first.setFieldDefs({{QStringLiteral("ID_GOOD"), FieldType::Integer},
                        {QStringLiteral("NAME"), FieldType::WideString, 20}});
    first.loadRows({{5, QString::fromUtf8("пять")}});
    loadXmlPacket(t, saveXmlPacket(first));
    ASSERT_EQ(t.recordCount(), 1);
    EXPECT_EQ(t.value(QStringLiteral("NAME")), QVariant(QString::fromUtf8("пять")));
    EXPECT_EQ(id->value(), QVariant(5));
}

TEST(TableStorage, LocateThroughItsLookupFindsTheFirstVisibleRowAndFollowsChanges) {
    Table t(QStringLiteral("locate"));
    t.setFieldDefs({{QStringLiteral("ID_GOOD"), FieldType::Integer},
                    {QStringLiteral("KIND"), FieldType::Integer},
                    {QStringLiteral("REG"), FieldType::WideString, 10}});
    t.addUniqueIndex(QStringLiteral("by_reg"), QStringLiteral("REG"));
    t.loadRows({{1, 1, QStringLiteral("a")},
                {2, 2, QStringLiteral("b")},
                {2, 1, QStringLiteral("c")},
                {3, 1, QStringLiteral("d")}});
    t.setIndexFieldNames(QStringLiteral("KIND;REG"));
    // Two rows hold id 2: the first in the view's order wins.
    ASSERT_TRUE(t.locate(QStringLiteral("ID_GOOD"), 2));
    EXPECT_EQ(t.value(QStringLiteral("REG")), QVariant(QStringLiteral("c")));
    t.setFilter(QStringLiteral("KIND = 2"));
    t.setFiltered(true);
    ASSERT_TRUE(t.locate(QStringLiteral("ID_GOOD"), 2));
    EXPECT_EQ(t.value(QStringLiteral("REG")), QVariant(QStringLiteral("b")));
    EXPECT_FALSE(t.locate(QStringLiteral("ID_GOOD"), 1));
    EXPECT_FALSE(t.locate(QStringLiteral("REG"), QStringLiteral("a")));
    t.setFiltered(false);
    // Edits, inserts and deletes move the lookups along.
    ASSERT_TRUE(t.locate(QStringLiteral("REG"), QStringLiteral("d")));
    t.edit();
    t.setValue(QStringLiteral("ID_GOOD"), 9);
    t.setValue(QStringLiteral("REG"), QStringLiteral("z"));
    t.post();
    EXPECT_FALSE(t.locate(QStringLiteral("ID_GOOD"), 3));
    EXPECT_FALSE(t.locate(QStringLiteral("REG"), QStringLiteral("d")));
    ASSERT_TRUE(t.locate(QStringLiteral("ID_GOOD"), 9));
    EXPECT_EQ(t.value(QStringLiteral("REG")), QVariant(QStringLiteral("z")));
    t.appendRecord({{QStringLiteral("ID_GOOD"), 3}, {QStringLiteral("REG"), QStringLiteral("y")}});
    ASSERT_TRUE(t.locate(QStringLiteral("ID_GOOD"), 3));
    EXPECT_EQ(t.value(QStringLiteral("REG")), QVariant(QStringLiteral("y")));
    t.deleteRecord();
    EXPECT_FALSE(t.locate(QStringLiteral("ID_GOOD"), 3));
    EXPECT_FALSE(t.locate(QStringLiteral("REG"), QStringLiteral("y")));
    // Partial and case-blind text locates still scan.
    EXPECT_TRUE(t.locate(QStringLiteral("REG"), QStringLiteral("Z"), LocateCaseInsensitive));
    EXPECT_EQ(t.value(QStringLiteral("ID_GOOD")), QVariant(9));
}

} // namespace
