// Data packets built by hand from the format notes, for what the vendor
// fixtures do not contain (TIME, wide strings, BCD/FMTBcd, Int64, Single,
// nested tables, blobs not fetched, row states), and round trips of every
// field type through both layouts.
#include "test_datapacket_support.h"

using namespace arb::table;
using namespace packettest;

namespace {

QByteArray utf16le(const QString& s) {
    QByteArray b;
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

const QString kWide200 = QString(100, QChar(0x044F)) + QString(100, u'a'); // "я" x100, "a" x100

// Ten columns of the types the fixtures lack; one visible record and one
// deleted one that must be dropped.
QByteArray handBuiltPacket() {
    Bytes m;
    m.field("T", 0x00070004, 0);                           // TIME
    m.field("W", 0x004A0002, 1).uint16Param("WIDTH", 400); // UNICODE, 2-byte prefix
    m.field("B", 0x0005000A, 2).uint16Param("WIDTH", 16).uint16Param("DECIMALS", 2); // BCD
    m.field("L", 0x00010008, 0);                                                     // INT/8
    m.field("F", 0x0012000C, 2).uint16Param("WIDTH", 19).uint16Param("DECIMALS", 4); // FMTBCD
    m.field("M", 0x004B0004, 1).stringParam("SUBTYPE", "Binary");                    // blob
    m.field("S", 0x001B0004, 0);                                                     // SINGLE
    m.field("N", 0x050E0002, 0);                          // nested, 2 descendants
    m.field("A", 0x00010004, 0, AttrLinkField);           //   INT/4
    m.field("Z", 0x00490001, 1).uint16Param("WIDTH", 10); //   ZSTRING
    m.u16(1).name("LCID").u32(0x00010004).u32(1049);      //   nested level params
    m.field("Y", 0x00030001, 0);                          // BOOL/1
    m.field("U", 0x00020004, 0);                          // UINT/4
    m.u16(0);                                             // dataset params

    Bytes d;
    d.u8(0).u8(0).u8(0).u8(0); // status, 3 bitmap bytes: nothing null
    d.u32(36000000);           // 10:00:00.000
    d.u16(400).raw(utf16le(kWide200));
    d.u8(16).u8(0x82).raw(QByteArray::fromHex("0000000000001234")).raw(QByteArray(8, '\0'));
    d.u64(0x123456789ABCDEF0ull);
    d.u8(19).u8(4).raw(QByteArray::fromHex("00000000000123456780")).raw(QByteArray(6, '\0'));
    d.u32(0x80000000u); // blob not fetched: no bytes
    d.f32(1.5f);
    d.u32(2);                                // two nested rows
    d.u8(0).u8(0x00).u32(7).u8(2).raw("ab"); //   A=7, Z="ab"
    d.u8(0).u8(0x04).u32(8);                 //   A=8, Z null
    d.u8(1);
    d.u32(4000000000u);
    d.u8(0x02).u8(0x55).u8(0x55).u8(0x05); // a deleted row, every column null
    return packet(12, 2, m.b, d.b);
}

} // namespace

TEST(DataPacketBuilt, TypesTheFixturesLackReadAsTheNotesSay) {
    const PacketData p = decodeBinaryPacket(handBuiltPacket());
    ASSERT_EQ(p.fields.size(), 10u);
    ASSERT_EQ(p.rows.size(), 1u);
    const Row& r = p.rows[0];
    EXPECT_EQ(p.fields[0].type, FieldType::Time);
    EXPECT_EQ(r[0], QVariant(QTime(10, 0)));
    EXPECT_EQ(p.fields[1].type, FieldType::WideString);
    EXPECT_EQ(p.fields[1].size, 200);
    EXPECT_EQ(r[1], QVariant(kWide200));
    EXPECT_EQ(p.fields[2].type, FieldType::Bcd);
    EXPECT_EQ(p.fields[2].size, 16);
    EXPECT_EQ(p.fields[2].decimals, 2);
    EXPECT_EQ(r[2], QVariant(QStringLiteral("-12.34")));
    EXPECT_EQ(p.fields[3].type, FieldType::LargeInt);
    EXPECT_EQ(r[3], QVariant(qlonglong(0x123456789ABCDEF0ll)));
    EXPECT_EQ(p.fields[4].type, FieldType::FmtBcd);
    EXPECT_EQ(r[4], QVariant(QStringLiteral("1234.5678")));
    EXPECT_EQ(p.fields[5].type, FieldType::Blob);
    EXPECT_TRUE(r[5].isNull());
    EXPECT_EQ(p.fields[6].type, FieldType::Single);
    EXPECT_EQ(r[6].toDouble(), 1.5);
    EXPECT_EQ(p.fields[8].type, FieldType::Boolean);
    EXPECT_EQ(r[8], QVariant(true));
    EXPECT_EQ(p.fields[9].type, FieldType::LongWord);
    EXPECT_EQ(r[9].toLongLong(), 4000000000ll);

    const FieldDef& nested = p.fields[7];
    ASSERT_EQ(nested.type, FieldType::DataSet);
    ASSERT_EQ(nested.children.size(), 2u);
    EXPECT_EQ(nested.children[0].attributes, AttrLinkField);
    EXPECT_EQ(nested.children[1].size, 10);
    const NestedTable detail = r[7].value<NestedTable>();
    ASSERT_TRUE(detail);
    const std::vector<Row> rows = detail->allRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], QVariant(7));
    EXPECT_EQ(rows[0][1], QVariant(QStringLiteral("ab")));
    EXPECT_EQ(rows[1][0], QVariant(8));
    EXPECT_TRUE(rows[1][1].isNull());
    EXPECT_EQ(detail->packetParams().value("LCID").toInt(), 1049);
}

TEST(DataPacketBuilt, EightBitTextIsWindows1251) {
    Bytes m;
    m.field("Name", 0x00490001, 1).uint16Param("WIDTH", 20).u16(0);
    Bytes d;
    d.u8(0).u8(0).u8(6).raw(QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2")); // "Привет"
    const PacketData p = decodeBinaryPacket(packet(1, 1, m.b, d.b));
    EXPECT_EQ(p.rows[0][0], QVariant(QString::fromUtf8("Привет")));
    EXPECT_EQ(encodeBinaryPacket(p.fields, p.params, p.rows), packet(1, 1, m.b, d.b));
}

TEST(DataPacketBuilt, UnchangedColumnsOfAModifiedRowTakeTheOriginalsValues) {
    Bytes m;
    m.field("A", 0x00010004, 0).field("B", 0x00010004, 0).u16(0);
    Bytes d;
    d.u8(0x01).u8(0x00).u32(1).u32(2); // original version
    d.u8(0x08).u8(0x02).u32(5);        // modified: A unchanged, B = 5
    d.u8(0x04).u8(0x00).u32(3).u32(4); // inserted
    const PacketData p = decodeBinaryPacket(packet(2, 3, m.b, d.b));
    ASSERT_EQ(p.rows.size(), 2u);
    EXPECT_EQ(p.rows[0], (Row{1, 5}));
    EXPECT_EQ(p.rows[1], (Row{3, 4}));
}

namespace {

NestedTable detailTable(const std::vector<FieldDef>& defs) {
    auto t = std::make_shared<Table>(QStringLiteral("Lines"));
    t->setFieldDefs(defs);
    t->loadRows({Row{1, QStringLiteral("one")}, Row{2, QVariant()}});
    return t;
}

FieldDef def(const char* name, FieldType type, int size = 0, int decimals = 0) {
    FieldDef d;
    d.name = QString::fromLatin1(name);
    d.type = type;
    d.size = size;
    d.decimals = decimals;
    return d;
}

// One field of every type, with a full row, an empty-text row and a Null row.
Table& everyTypeTable(Table& t, bool withVarBytes) {
    std::vector<FieldDef> lineDefs{def("No", FieldType::Integer),
                                   def("Text", FieldType::String, 10)};
    std::vector<FieldDef> defs{def("ShortInt", FieldType::ShortInt),
                               def("SmallInt", FieldType::SmallInt),
                               def("Integer", FieldType::Integer),
                               def("LargeInt", FieldType::LargeInt),
                               def("AutoInc", FieldType::AutoInc),
                               def("Byte", FieldType::Byte),
                               def("Word", FieldType::Word),
                               def("LongWord", FieldType::LongWord),
                               def("Boolean", FieldType::Boolean),
                               def("Float", FieldType::Float),
                               def("Single", FieldType::Single),
                               def("Currency", FieldType::Currency),
                               def("Bcd", FieldType::Bcd, 16, 2),
                               def("FmtBcd", FieldType::FmtBcd, 19, 4),
                               def("Date", FieldType::Date),
                               def("Time", FieldType::Time),
                               def("DateTime", FieldType::DateTime),
                               def("SqlTimeStamp", FieldType::SqlTimeStamp),
                               def("String", FieldType::String, 60),
                               def("FixedChar", FieldType::FixedChar, 3),
                               def("Guid", FieldType::Guid, 38),
                               def("WideString", FieldType::WideString, 300),
                               def("FixedWideChar", FieldType::FixedWideChar, 2),
                               def("Memo", FieldType::Memo),
                               def("WideMemo", FieldType::WideMemo),
                               def("Blob", FieldType::Blob),
                               def("Bytes", FieldType::Bytes, 4),
                               def("VarBytes", FieldType::VarBytes, 10),
                               def("Lines", FieldType::DataSet)};
    defs[0].attributes = AttrRequired;
    defs[4].attributes = AttrReadOnly;
    defs[25].subtype = QStringLiteral("Graphics");
    defs.back().children = lineDefs;
    if (!withVarBytes)
        defs.erase(defs.end() - 2);
    QByteArray allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes.append(char(i));
    Row full{-5,
             -300,
             100000,
             qlonglong(1000000000000001ll),
             7,
             200,
             60000,
             qlonglong(4000000000ll),
             true,
             0.1 + 0.2, // needs 17 digits
             1.5,
             12.34,
             QStringLiteral("-12.34"),
             QStringLiteral("1234.5678"),
             QDate(2024, 2, 29),
             QTime(23, 59, 59, 999),
             QDateTime(QDate(2024, 1, 1), QTime(8, 30, 0, 125), Qt::UTC),
             QDateTime(QDate(1999, 12, 31), QTime(23, 0), Qt::UTC),
             QString::fromUtf8("Привет <&>\"' \\ \t\r\n end"),
             QStringLiteral("ABC"),
             QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"),
             QString::fromUtf8("ü€Ж😀 ") + QString(200, u'x'),
             QString::fromUtf8("жЖ"),
             QString::fromUtf8("line 1\r\nline 2 Ж"),
             QString::fromUtf8("€😀"),
             allBytes,
             QByteArray("\x01\x02\x03\x04"),
             QByteArray("\x00\xff", 2),
             QVariant::fromValue(detailTable(lineDefs))};
    Row empty(defs.size());
    for (size_t k = 0; k < defs.size(); ++k)
        if (isTextType(defs[k].type) || defs[k].type == FieldType::Memo ||
            defs[k].type == FieldType::WideMemo)
            empty[k] = QString(QLatin1String(""));
    if (!withVarBytes)
        full.erase(full.end() - 2);
    t.setFieldDefs(defs);
    t.loadRows({full, empty, Row(defs.size())});
    t.packetParams().insert("LCID", 1049);
    t.packetParams().insert("DEFAULT_ORDER", QVariantList{3});
    t.packetParams().insert("MY_NOTE", QStringLiteral("kept"));
    return t;
}

} // namespace

TEST(DataPacketBuilt, EveryFieldTypeRoundTripsThroughBothLayouts) {
    // VarBytes leaves the XML layout as a blob (XML names no difference), so
    // the XML pass runs without it.
    for (const PacketFormat format : {PacketFormat::Binary, PacketFormat::Xml}) {
        SCOPED_TRACE(format == PacketFormat::Xml ? "xml" : "binary");
        Table source;
        everyTypeTable(source, format == PacketFormat::Binary);
        const QByteArray bytes = savePacket(source, format);
        EXPECT_EQ(isBinaryPacket(bytes), format == PacketFormat::Binary);
        Table back;
        loadPacket(back, bytes);
        expectSameDefs(source.fieldDefs(), back.fieldDefs(), QStringLiteral("table"));
        expectSameRows(source.fieldDefs(), source.allRows(), back.allRows());
        EXPECT_EQ(back.packetParams(), source.packetParams());
        // And written again: the same bytes.
        EXPECT_EQ(savePacket(back, format), bytes);
    }
}

TEST(DataPacketBuilt, WriterChoosesPrefixesAndVersionFromTheNotes) {
    Table t;
    t.setFieldDefs({def("S", FieldType::String, 254), def("L", FieldType::String, 255),
                    def("W", FieldType::WideString, 126), def("X", FieldType::WideString, 127)});
    t.loadRows({});
    const QByteArray b = saveBinaryPacket(t);
    EXPECT_EQ(qFromLittleEndian<quint16>(b.constData() + 4), 1); // no type above 11
    auto typeWordOf = [&](const char* name) {
        const qsizetype at = b.indexOf(QByteArray(1, char(1)) + name) + 2;
        return qFromLittleEndian<quint32>(b.constData() + at);
    };
    EXPECT_EQ(typeWordOf("S"), 0x00490001u);
    EXPECT_EQ(typeWordOf("L"), 0x00490002u);
    EXPECT_EQ(typeWordOf("W"), 0x004A0001u);
    EXPECT_EQ(typeWordOf("X"), 0x004A0002u);

    Table nested;
    nested.setFieldDefs({def("N", FieldType::DataSet)});
    nested.loadRows({});
    EXPECT_EQ(qFromLittleEndian<quint16>(saveBinaryPacket(nested).constData() + 4), 2);
}

TEST(DataPacketBuilt, TextsTooLongForTheirPrefixAreRefusedNotCut) {
    FieldDef s = def("S", FieldType::String, 10);
    const std::vector<Row> rows{Row{QString(300, u'x')}};
    EXPECT_THROW(encodeBinaryPacket({s}, {}, rows), TableError);
    // A control character has no XML form: refused there, kept in binary.
    const std::vector<Row> control{Row{QStringLiteral("a\x01b")}};
    EXPECT_THROW(encodeXmlPacket({s}, {}, control), TableError);
    EXPECT_EQ(decodeBinaryPacket(encodeBinaryPacket({s}, {}, control)).rows, control);
}
