// Packets made to exhaust the reader: small inputs that would build far more
// than they carry, or keep the XML reader busy, are refused with a clear
// PacketError; nested values are built only when used.
#include "platform/table/datapacket_internal.h"
#include "test_datapacket_support.h"

using namespace arb::table;
using namespace packettest;

namespace {

// One nested field of `children` INT/4 fields; `values` records, each with a
// nested value of `nestedRows` rows whose fields are all Null.
QByteArray nestedPacket(unsigned children, quint32 values, quint32 nestedRows) {
    Bytes m;
    m.field("N", 0x050E0000u | children, 0);
    for (unsigned i = 0; i < children; ++i)
        m.field("F" + QByteArray::number(i), 0x00010004, 0);
    m.u16(0).u16(0); // nested level's parameters, dataset parameters
    Bytes d;
    const QByteArray allNull((children + 3) / 4, '\x55');
    for (quint32 v = 0; v < values; ++v) {
        d.u8(0).u8(0).u32(nestedRows);
        for (quint32 r = 0; r < nestedRows; ++r)
            d.u8(0).raw(allNull);
    }
    return packettest::packet(children + 1, values, m.b, d.b);
}

QByteArray xmlPacket(const QByteArray& fields, const QByteArray& rows,
                     const QByteArray& prolog = {}) {
    return prolog + "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + fields +
           "</FIELDS><PARAMS/></METADATA><ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
}

QByteArray xmlFields(int count) {
    QByteArray f;
    for (int i = 0; i < count; ++i)
        f += "<FIELD attrname=\"F" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
    return f;
}

std::string refusal(const QByteArray& bytes) {
    try {
        (void)decodePacket(bytes);
    } catch (const PacketError& e) {
        return e.what();
    }
    return "read";
}

} // namespace

TEST(DataPacketHostile, SmallPacketsThatWouldBuildTooMuchAreRefused) {
    QByteArray attributes = "<ROW";
    for (int i = 0; i < 1000; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"1\"";
    attributes += "/>";
    QByteArray entities = "<ROW F0=\"";
    for (int i = 0; i < 1000; ++i)
        entities += "&a;";
    entities += "\"/>";
    const struct {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        // 700 empty nested values of 2,000 fields: 1.4 million field objects
        {"nested values of many fields", nestedPacket(2000, 700, 0), "more rows and values than"},
        {"empty XML rows of many fields",
         xmlPacket(xmlFields(1000), QByteArray("<ROW/>").repeated(5000)),
         "more rows and values than"},
        {"XML DTD with entities",
         xmlPacket(xmlFields(1), entities,
                   "<?xml version=\"1.0\"?><!DOCTYPE DATAPACKET [<!ENTITY a \"aaaaaaaaaa\">]>"),
         "document type declaration (<!DOCTYPE) is not allowed at line 1, column 22"},
        {"XML external entity",
         xmlPacket(xmlFields(1), "<ROW F0=\"&e;\"/>",
                   "<!DOCTYPE DATAPACKET [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>"),
         "document type declaration"},
        {"XML element of many attributes", xmlPacket(xmlFields(2), attributes),
         "element 'ROW' has more than 66 attributes"},
        {"XML unknown encoding",
         xmlPacket(xmlFields(1), "<ROW F0=\"1\"/>",
                   "<?xml version=\"1.0\" encoding=\"x-nowhere\"?>"),
         "x-nowhere"},
    };
    for (const auto& c : cases)
        EXPECT_NE(refusal(c.bytes).find(c.says), std::string::npos)
            << c.name << ": " << refusal(c.bytes);
}

TEST(DataPacketHostile, WhatTheBudgetAllowsStillReads) {
    // Nested values of few fields, many of them; Null-heavy XML rows.
    const PacketData nested = decodeBinaryPacket(nestedPacket(20, 20000, 1));
    EXPECT_EQ(nested.rows.size(), 20000u);
    const PacketData sparse =
        decodeXmlPacket(xmlPacket(xmlFields(40), QByteArray("<ROW F7=\"1\"/>").repeated(30000)));
    ASSERT_EQ(sparse.rows.size(), 30000u);
    EXPECT_EQ(sparse.rows[29999][7], QVariant(1));
    // The full parser reads the same within the same budget.
    EXPECT_EQ(
        packet::decodeXmlPacketFull(xmlPacket(xmlFields(10), QByteArray("<ROW/>").repeated(30000)))
            .rows.size(),
        30000u);
}

TEST(DataPacketHostile, NestedValuesShareTheirStructureAndAreBuiltWhenUsed) {
    const QByteArray bytes = nestedPacket(3, 50, 2);
    Table t(QStringLiteral("Master"));
    loadPacket(t, bytes);
    t.first();
    const NestedTable first = t.value(QStringLiteral("N")).value<NestedTable>();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first.built());
    // Writing the table does not build its nested values either.
    const PacketData written = decodeBinaryPacket(saveBinaryPacket(t));
    ASSERT_EQ(written.rows.size(), 50u);
    EXPECT_EQ(written.rows[0][0].value<NestedTable>().rows().size(), 2u);
    EXPECT_FALSE(first.built());
    EXPECT_EQ(first->recordCount(), 2);
    EXPECT_TRUE(first.built());
    EXPECT_EQ(first->fieldDefs().size(), 3u);
    EXPECT_TRUE(first->value(QStringLiteral("F2")).isNull());
    // Copies of a value point to the one table.
    const NestedTable copy = t.value(QStringLiteral("N")).value<NestedTable>();
    EXPECT_EQ(copy.get(), first.get());
    t.next();
    EXPECT_FALSE(t.value(QStringLiteral("N")).value<NestedTable>().built());
}

TEST(DataPacketHostile, FieldNamesEqualApartFromCaseAreRefusedByTheBinaryReader) {
    Bytes m;
    m.field("Name", 0x00010004, 0).field("NAME", 0x00010004, 0).u16(0);
    EXPECT_NE(refusal(packettest::packet(2, 0, m.b, {}))
                  .find("two fields named 'NAME' (letter case aside) at offset 37"),
              std::string::npos)
        << refusal(packettest::packet(2, 0, m.b, {}));
    Bytes n; // in a nested table too
    n.field("D", 0x050E0002, 0).field("a", 0x00010004, 0).field("A", 0x00010004, 0).u16(0).u16(0);
    EXPECT_NE(refusal(packettest::packet(3, 0, n.b, {})).find("letter case aside"),
              std::string::npos);
}

TEST(DataPacketHostile, AttributesInAnyOrderFindTheirFields) {
    // Reverse order: every attribute misses the guess and is found by name.
    QByteArray row = "<ROW";
    for (int i = 2999; i >= 0; --i)
        row += " F" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
    row += "/>";
    const QByteArray bytes = xmlPacket(xmlFields(3000), row + row);
    for (const PacketData& p : {decodeXmlPacket(bytes), packet::decodeXmlPacketFull(bytes)}) {
        ASSERT_EQ(p.rows.size(), 2u);
        for (int i = 0; i < 3000; i += 250)
            EXPECT_EQ(p.rows[1][size_t(i)], QVariant(i));
    }
}
