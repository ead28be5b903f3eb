// Bad packets: each is refused with "not a valid data packet: " and what was
// wrong, and the target table keeps its structure and rows.
#include "test_datapacket_support.h"

using namespace arb::table;
using namespace packettest;

namespace {

// Two fields (INT/4, ZSTRING/1) and one record {5, "abc"}.
QByteArray goodPacket(quint32 records = 1, unsigned descriptors = 2) {
    Bytes m;
    m.field("A", 0x00010004, 0).field("S", 0x00490001, 1).uint16Param("WIDTH", 10).u16(0);
    Bytes d;
    for (quint32 i = 0; i < std::min<quint32>(records, 1); ++i)
        d.u8(0).u8(0).u32(5).u8(3).raw("abc");
    return packet(descriptors, records, m.b, d.b);
}

QByteArray patched(QByteArray b, qsizetype at, const QByteArray& bytes) {
    b.replace(at, bytes.size(), bytes);
    return b;
}

struct BadCase {
    const char* what;
    QByteArray bytes;
    const char* message; // a part of the error text
};

} // namespace

TEST(DataPacketErrors, BadPacketsAreRefusedAndTheTableStaysAsItWas) {
    const QByteArray good = goodPacket();
    const qsizetype dataAt = good.size() - 10; // status byte of the record
    const qsizetype typeOfA = 24 + 2;          // after u8 length and "A"
    const std::vector<BadCase> cases{
        {"empty", QByteArray(), "no root element"},
        {"truncated header", good.left(20), ""},
        {"truncated record", good.left(good.size() - 1), "runs past the end"},
        {"trailing garbage", good + "x", "after the last record"},
        {"version 4", patched(good, 4, QByteArray("\x04\x00", 2)), "unsupported version"},
        {"header size past end", patched(good, 8, QByteArray("\xff\x00\x00\x00", 4)),
         "header size"},
        {"no metadata flag", patched(good, 18, QByteArray("\x00\x00\x00\x00", 4)),
         "no field descriptors"},
        {"wrong data offset", patched(good, 22, QByteArray("\x10\x00", 2)), "data offset"},
        {"unknown type code", patched(good, typeOfA, QByteArray("\x04\x00\x3f\x00", 4)),
         "unknown type code 63"},
        {"bad integer size", patched(good, typeOfA, QByteArray("\x03\x00\x01\x00", 4)),
         "bad size 3"},
        {"ADT field", patched(good, typeOfA, QByteArray("\x00\x00\x0c\x01", 4)), "not supported"},
        {"zero-length name", patched(good, 24, QByteArray("\x00", 1)), "empty field name"},
        {"descriptor count too large", goodPacket(1, 9), ""},
        {"record count too large", goodPacket(1000000), "records do not fit"},
        {"string length past end", patched(good, dataAt + 6, QByteArray("\x20", 1)),
         "runs past the end"},
        {"bitmap past end", goodPacket(2) + QByteArray(1, '\0'), "record bitmap runs past the end"},
        {"more records than bytes", goodPacket(3), "runs past the end"},
        {"xml: not well formed", "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS></METADATA>",
         "line 1"},
        {"xml: wrong root", "<PACKET/>", "not DATAPACKET"},
        {"xml: no metadata", "<DATAPACKET><ROWDATA/></DATAPACKET>", "METADATA"},
        {"xml: unknown fieldtype",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"struct\"/></FIELDS>"
         "<PARAMS/></METADATA><ROWDATA/></DATAPACKET>",
         "unknown fieldtype 'struct'"},
        {"xml: bad date",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"D\" fieldtype=\"date\"/></FIELDS>"
         "<PARAMS/></METADATA><ROWDATA><ROW D=\"19991340\"/></ROWDATA></DATAPACKET>",
         "bad value '19991340' of field 'D'"},
        {"xml: bad integer",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"I\" fieldtype=\"i4\"/></FIELDS>"
         "<PARAMS/></METADATA><ROWDATA><ROW I=\"12x\"/></ROWDATA></DATAPACKET>",
         "bad value '12x' of field 'I'"},
        {"xml: bad base64",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"B\" fieldtype=\"bin.hex\" "
         "SUBTYPE=\"Binary\"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW B=\"**\"/></ROWDATA>"
         "</DATAPACKET>",
         "bad value"},
    };
    Table t;
    loadPacket(t, good);
    ASSERT_EQ(t.allRows(), (std::vector<Row>{Row{5, QStringLiteral("abc")}}));
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            loadPacket(t, c.bytes);
            ADD_FAILURE() << "loaded";
        } catch (const PacketError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("not a valid data packet: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
        EXPECT_EQ(t.fieldDefs().size(), 2u);
        EXPECT_EQ(t.allRows(), (std::vector<Row>{Row{5, QStringLiteral("abc")}}));
    }
}

TEST(DataPacketErrors, NestingDeeperThanTheLimitIsRefused) {
    // 40 nested tables, each holding the next.
    Bytes m;
    const int depth = 40;
    for (int i = 0; i < depth; ++i)
        m.field("N", 0x050E0000u | quint32(depth - i), 0);
    m.field("A", 0x00010004, 0);
    for (int i = 0; i <= depth; ++i)
        m.u16(0);
    EXPECT_THROW(decodeBinaryPacket(packet(depth + 1, 0, m.b, QByteArray())), PacketError);
}
