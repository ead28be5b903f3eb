// Data packets against files written by the class library itself (binary
// files and their XML twins). Skipped when the fixture folder is absent.
#include "test_datapacket_support.h"

#include <QSet>

using namespace arb::table;
using namespace packettest;

namespace {

struct FixtureCase {
    const char* file;
    int fields;
    int rows;
};

const FixtureCase kFixtures[] = {
    {"country.cds", 5, 18},  {"employee.cds", 6, 42},   {"holdings.cds", 5, 36},
    {"vendors.cds", 11, 23}, {"reservat.cds", 11, 100}, {"orders.cds", 21, 205},
    {"items.cds", 5, 945},   {"animals.cds", 5, 7},     {"Products.cds", 4, 8},
    {"country.xml", 5, 18},  {"employee.xml", 6, 42},   {"holdings.xml", 5, 36},
    {"vendors.xml", 11, 23}, {"reservat.xml", 11, 100}, {"orders.xml", 21, 205},
    {"items.xml", 5, 945},
};

const char* const kTwins[] = {"country",  "employee", "holdings", "vendors",
                              "reservat", "orders",   "items"};

int col(const PacketData& d, const char* name) {
    for (size_t i = 0; i < d.fields.size(); ++i)
        if (d.fields[i].name == QLatin1String(name))
            return int(i);
    ADD_FAILURE() << "no field " << name;
    return 0;
}

} // namespace

TEST(DataPacketFixtures, EveryFixtureReadsWithItsFieldAndRowCounts) {
    SKIP_WITHOUT_FIXTURES();
    for (const FixtureCase& c : kFixtures) {
        SCOPED_TRACE(c.file);
        const PacketData d = decodePacket(readFixture(QString::fromLatin1(c.file)));
        EXPECT_EQ(int(d.fields.size()), c.fields);
        EXPECT_EQ(int(d.rows.size()), c.rows);
        EXPECT_FALSE(d.params.contains(QStringLiteral("CHANGE_LOG")));
    }
}

TEST(DataPacketFixtures, CountryFirstRowAndParameters) {
    SKIP_WITHOUT_FIXTURES();
    Table t;
    loadFromFile(t, fixturePath(QStringLiteral("country.cds")));
    ASSERT_EQ(t.recordCount(), 18);
    const Row first = t.allRows().front();
    EXPECT_EQ(first[0], QVariant(QStringLiteral("Argentina")));
    EXPECT_EQ(first[1], QVariant(QStringLiteral("Buenos Aires")));
    EXPECT_EQ(first[2], QVariant(QStringLiteral("South America")));
    EXPECT_EQ(first[3].toDouble(), 2777815.0);
    EXPECT_EQ(first[4].toDouble(), 32300003.0);
    EXPECT_EQ(t.fieldDefs()[0].type, FieldType::String);
    EXPECT_EQ(t.fieldDefs()[0].size, 24);
    EXPECT_EQ(t.packetParams().value("LCID").toInt(), 2057);
    EXPECT_EQ(t.packetParams().value("DEFAULT_ORDER").toList(), QVariantList{1});
    EXPECT_EQ(t.packetParams().value("PRIMARY_KEY").toList(), QVariantList{1});
}

TEST(DataPacketFixtures, ValuesOfEachFormatFeature) {
    SKIP_WITHOUT_FIXTURES();
    // Reservations: bitmap in the third byte, DATE epoch, attributes, SUBTYPE
    // with its NUL, a memo and Booleans.
    const PacketData r = decodeBinaryPacket(readFixture("reservat.cds"));
    const Row& r1 = r.rows.front();
    EXPECT_TRUE(r1[col(r, "Pay_Notes")].isNull());
    EXPECT_EQ(r1[col(r, "Paid")], QVariant(true));
    EXPECT_EQ(r1[col(r, "Card_Exp")], QVariant(QDate(1996, 11, 30)));
    EXPECT_EQ(r1[col(r, "ResNo")], QVariant(9));
    const FieldDef& resNo = r.fields[col(r, "ResNo")];
    EXPECT_EQ(resNo.type, FieldType::AutoInc);
    EXPECT_EQ(resNo.attributes, AttrReadOnly);
    EXPECT_EQ(r.fields[col(r, "Amt_Paid")].type, FieldType::Currency);
    const FieldDef& notes = r.fields[col(r, "Pay_Notes")];
    EXPECT_EQ(notes.type, FieldType::Memo);
    EXPECT_EQ(notes.size, 30);

    // Employees: TIMESTAMP as milliseconds on the DATE day numbering.
    const PacketData e = decodeBinaryPacket(readFixture("employee.cds"));
    EXPECT_EQ(e.rows.front()[col(e, "HireDate")],
              QVariant(QDateTime(QDate(1988, 12, 28), QTime(0, 0), Qt::UTC)));
    EXPECT_TRUE(std::any_of(e.rows.begin(), e.rows.end(), [&](const Row& row) {
        return row[col(e, "Salary")].toDouble() == 33292.9375;
    }));

    // Orders: a time of day, the required attribute.
    const PacketData o = decodeBinaryPacket(readFixture("orders.cds"));
    EXPECT_EQ(o.rows.front()[col(o, "ShipDate")],
              QVariant(QDateTime(QDate(1988, 5, 3), QTime(12, 0), Qt::UTC)));
    EXPECT_EQ(o.fields[col(o, "CustNo")].attributes, AttrRequired);
    EXPECT_EQ(o.fields[col(o, "EmpNo")].attributes, AttrRequired);

    // Items: two-element arrays.
    const PacketData i = decodeBinaryPacket(readFixture("items.cds"));
    EXPECT_EQ(i.params.value("DEFAULT_ORDER").toList(), (QVariantList{1, 2}));
    EXPECT_EQ(i.params.value("PRIMARY_KEY").toList(), (QVariantList{1, 2}));

    // Animals: large blobs with a graphic header, SUBTYPE kept.
    const PacketData a = decodeBinaryPacket(readFixture("animals.cds"));
    const FieldDef& bmp = a.fields[col(a, "BMP")];
    EXPECT_EQ(bmp.type, FieldType::Blob);
    EXPECT_EQ(bmp.subtype, QStringLiteral("TypedBinary"));
    const QByteArray blob = a.rows.front()[col(a, "BMP")].toByteArray();
    EXPECT_GT(blob.size(), 16000);
    EXPECT_EQ(blob.mid(8, 2), QByteArray("BM"));
    EXPECT_EQ(a.fields[col(a, "SIZE")].type, FieldType::SmallInt);
}

TEST(DataPacketFixtures, ChangeLogKeepsOnlyTheCurrentVersionOfEachRow) {
    SKIP_WITHOUT_FIXTURES();
    Table t;
    loadFromFile(t, fixturePath(QStringLiteral("Products.cds")));
    ASSERT_EQ(t.totalRowCount(), 8); // of 206 stored versions
    QSet<int> codes;
    for (const Row& row : t.allRows())
        codes.insert(row[0].toInt());
    EXPECT_EQ(codes, (QSet<int>{10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_FALSE(t.packetParams().contains(QStringLiteral("CHANGE_LOG")));

    // Written again it carries no change log and reads back the same.
    const QByteArray again = saveBinaryPacket(t);
    const PacketData d = decodeBinaryPacket(again);
    expectSameRows(t.fieldDefs(), t.allRows(), d.rows);
    EXPECT_EQ(again.indexOf("CHANGE_LOG"), -1);
}

TEST(DataPacketFixtures, BinaryFileAndXmlTwinLoadEqual) {
    SKIP_WITHOUT_FIXTURES();
    for (const char* base : kTwins) {
        SCOPED_TRACE(base);
        const PacketData b = decodePacket(readFixture(QString::fromLatin1(base) + ".cds"));
        const PacketData x = decodePacket(readFixture(QString::fromLatin1(base) + ".xml"));
        expectSameDefs(b.fields, x.fields, QString::fromLatin1(base));
        EXPECT_EQ(b.params, x.params);
        // The XML twins hold floats to 16 significant digits.
        expectSameRows(b.fields, b.rows, x.rows, 1e-15);
    }
}

TEST(DataPacketFixtures, VendorFilesWrittenAgainAreByteForByteTheSame) {
    SKIP_WITHOUT_FIXTURES();
    for (const char* file : {"country.cds", "employee.cds", "holdings.cds", "vendors.cds",
                             "reservat.cds", "orders.cds", "items.cds", "animals.cds"}) {
        SCOPED_TRACE(file);
        const QByteArray original = readFixture(QString::fromLatin1(file));
        const PacketData d = decodeBinaryPacket(original);
        EXPECT_EQ(encodeBinaryPacket(d.fields, d.params, d.rows), original);
    }
    for (const char* base : kTwins) {
        SCOPED_TRACE(base);
        const QByteArray xml = readFixture(QString::fromLatin1(base) + ".xml");
        const PacketData x = decodeXmlPacket(xml);
        EXPECT_EQ(encodeXmlPacket(x.fields, x.params, x.rows), xml);
        // From the binary file: the same text, except where 16 digits would
        // not give the double back (orders: we write 17 there).
        if (QByteArray(base) != "orders") {
            const PacketData b =
                decodeBinaryPacket(readFixture(QString::fromLatin1(base) + ".cds"));
            EXPECT_EQ(encodeXmlPacket(b.fields, b.params, b.rows), xml);
        }
    }
}

TEST(DataPacketFixtures, EveryTruncationFailsAndLeavesTheTableAlone) {
    SKIP_WITHOUT_FIXTURES();
    Table t;
    loadFromFile(t, fixturePath(QStringLiteral("country.cds")));
    const std::vector<Row> before = t.allRows();
    for (const FixtureCase& c : kFixtures) {
        SCOPED_TRACE(c.file);
        const QByteArray whole = readFixture(QString::fromLatin1(c.file));
        for (qsizetype cut : {qsizetype(1), qsizetype(2), whole.size() / 2, whole.size() - 30}) {
            try {
                loadPacket(t, whole.left(whole.size() - cut));
                ADD_FAILURE() << "truncated by " << cut << " loaded";
            } catch (const PacketError& e) {
                EXPECT_TRUE(QByteArray(e.what()).startsWith("not a valid data packet: "))
                    << e.what();
            }
        }
    }
    EXPECT_EQ(t.fieldDefs().size(), 5u);
    expectSameRows(t.fieldDefs(), t.allRows(), before);
}

TEST(DataPacketFixtures, EveryCutOfASmallFileFails) {
    SKIP_WITHOUT_FIXTURES();
    // Every cut in the header, the metadata and the first records, then a
    // sample of the rest, is refused, whatever it hits.
    const QByteArray whole = readFixture("reservat.cds");
    for (qsizetype n = 0; n < whole.size(); n += n < 600 ? 1 : 47) {
        EXPECT_THROW(decodeBinaryPacket(whole.left(n)), PacketError) << n;
    }
    EXPECT_THROW(decodeBinaryPacket(whole + '\0'), PacketError);
}
