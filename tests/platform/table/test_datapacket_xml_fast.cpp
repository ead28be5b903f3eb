// The XML reader's fast tokenizer against the full parser: on every packet
// both give the same table, or the same error, and the packets writers make
// take the fast path.
#include "platform/table/datapacket_internal.h"
#include "test_datapacket_support.h"

#include <QDir>
#include <bit>
#include <random>

using namespace arb::table;
using namespace packettest;

namespace {

// Empty when equal; else where they differ. Doubles must be the same bits
// and texts the same nullness.
std::string rowsDiffer(const std::vector<FieldDef>& defs, const std::vector<Row>& a,
                       const std::vector<Row>& b);

std::string defsDiffer(const std::vector<FieldDef>& a, const std::vector<FieldDef>& b) {
    if (a.size() != b.size())
        return "field counts";
    for (size_t i = 0; i < a.size(); ++i) {
        const FieldDef &x = a[i], &y = b[i];
        if (x.name != y.name || x.type != y.type || x.size != y.size || x.decimals != y.decimals ||
            x.attributes != y.attributes || x.subtype != y.subtype || x.params != y.params)
            return "field " + x.name.toStdString();
        if (std::string d = defsDiffer(x.children, y.children); !d.empty())
            return x.name.toStdString() + "." + d;
    }
    return {};
}

std::string valuesDiffer(const FieldDef& def, const QVariant& x, const QVariant& y) {
    if (x.isNull() != y.isNull() || x.typeId() != y.typeId())
        return "type or Null";
    if (x.isNull())
        return {};
    if (def.type == FieldType::DataSet) {
        const NestedTable nx = x.value<NestedTable>(), ny = y.value<NestedTable>();
        if (!nx || !ny)
            return "nested table missing";
        if (nx->packetParams() != ny->packetParams())
            return "nested parameters";
        return rowsDiffer(def.children, nx->allRows(), ny->allRows());
    }
    if (x.typeId() == QMetaType::Double)
        return std::bit_cast<quint64>(x.toDouble()) == std::bit_cast<quint64>(y.toDouble())
                   ? std::string()
                   : "double bits";
    if (x.typeId() == QMetaType::QString && x.toString().isNull() != y.toString().isNull())
        return "text nullness";
    return x == y ? std::string()
                  : x.toString().toStdString() + " vs " + y.toString().toStdString();
}

std::string rowsDiffer(const std::vector<FieldDef>& defs, const std::vector<Row>& a,
                       const std::vector<Row>& b) {
    if (a.size() != b.size())
        return "row counts";
    for (size_t r = 0; r < a.size(); ++r)
        for (size_t k = 0; k < defs.size(); ++k)
            if (std::string d = valuesDiffer(defs[k], a[r].at(k), b[r].at(k)); !d.empty())
                return "row " + std::to_string(r + 1) + " " + defs[k].name.toStdString() + ": " + d;
    return {};
}

// The public reader and the full parser alone agree; returns whether the fast
// tokenizer took the packet.
bool expectSameAsFullParser(const QByteArray& xml, const std::string& what) {
    std::string fullError, error;
    PacketData full, data;
    try {
        full = packet::decodeXmlPacketFull(xml);
    } catch (const TableError& e) {
        fullError = e.what();
    }
    try {
        data = decodeXmlPacket(xml);
    } catch (const TableError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, fullError) << what;
    if (error.empty() && fullError.empty()) {
        EXPECT_EQ(defsDiffer(data.fields, full.fields), "") << what;
        EXPECT_TRUE(data.params == full.params) << what;
        EXPECT_EQ(rowsDiffer(full.fields, data.rows, full.rows), "") << what;
    }
    PacketData fast;
    const bool tookFast = packet::decodeXmlPacketFast(xml, fast);
    EXPECT_TRUE(!tookFast || fullError.empty()) << what << ": fast path accepted a bad packet";
    return tookFast;
}

QByteArray
packetWith(const QByteArray& rows,
           const QByteArray& declaration = "<?xml version=\"1.0\" standalone=\"yes\"?>") {
    return declaration +
           "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
           "<FIELD attrname=\"A\" fieldtype=\"i4\"/>"
           "<FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"20\"/>"
           "<FIELD attrname=\"W\" fieldtype=\"string.uni\" WIDTH=\"40\"/>"
           "<FIELD attrname=\"F\" fieldtype=\"r8\"/>"
           "<FIELD attrname=\"L\" fieldtype=\"i8\"/>"
           "<FIELD attrname=\"B\" fieldtype=\"fixed\" DECIMALS=\"2\" WIDTH=\"10\"/>"
           "<FIELD attrname=\"A2\" fieldtype=\"i4\"/><FIELD attrname=\"A3\" fieldtype=\"i4\"/>"
           "<FIELD attrname=\"A4\" fieldtype=\"i4\"/><FIELD attrname=\"A5\" fieldtype=\"i4\"/>"
           "</FIELDS><PARAMS LCID=\"1049\"><PARAM Name=\"P\" Value=\"x\"/></PARAMS>"
           "</METADATA><ROWDATA>" +
           rows + "</ROWDATA></DATAPACKET>";
}

struct Case {
    const char* what;
    QByteArray xml;
    bool fast; // writers' packets must take the fast path
};

} // namespace

TEST(DataPacketXmlFast, FixturesTakeTheFastPathAndReadAsWithTheFullParser) {
    SKIP_WITHOUT_FIXTURES();
    const QStringList names =
        QDir(fixturePath(QString())).entryList({QStringLiteral("*.xml")}, QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        const QByteArray xml = readFixture(name);
        EXPECT_TRUE(expectSameAsFullParser(xml, name.toStdString())) << name.toStdString();
    }
}

TEST(DataPacketXmlFast, WrittenPacketsOfEveryTypeTakeTheFastPath) {
    std::vector<FieldDef> child{{"N", FieldType::Integer}, {"T", FieldType::WideString, 10}};
    std::vector<FieldDef> defs{{"I", FieldType::Integer},
                               {"I1", FieldType::ShortInt},
                               {"I2", FieldType::SmallInt},
                               {"I8", FieldType::LargeInt},
                               {"U1", FieldType::Byte},
                               {"U2", FieldType::Word},
                               {"U4", FieldType::LongWord},
                               {"Auto", FieldType::AutoInc},
                               {"Flag", FieldType::Boolean},
                               {"Real", FieldType::Float},
                               {"Small", FieldType::Single},
                               {"Money", FieldType::Currency},
                               {"Bcd", FieldType::Bcd, 18},
                               {"Day", FieldType::Date},
                               {"At", FieldType::Time},
                               {"When", FieldType::DateTime},
                               {"Name", FieldType::String, 40},
                               {"Wide", FieldType::WideString, 40},
                               {"Memo", FieldType::Memo},
                               {"WideMemo", FieldType::WideMemo},
                               {"Blob", FieldType::Blob},
                               {"Raw", FieldType::Bytes, 8},
                               {"Поле №1", FieldType::String, 10},
                               {"Kids", FieldType::DataSet}};
    defs[12].decimals = 4;
    defs[16].params.insert(QStringLiteral("ORIGIN"), QStringLiteral("GOODS.NAME"));
    defs.back().children = child;
    const QStringList texts{QString(),
                            QStringLiteral(""),
                            QStringLiteral("plain"),
                            QStringLiteral("<a href=\"x\">&'\\</a>"),
                            QStringLiteral("tab\there\r\nline"),
                            QString::fromUtf8("Пиловочник ель, сорт 1"),
                            QString::fromUtf8("ключ 𝄞 € ™ Ё")};
    std::mt19937_64 rnd(7);
    std::vector<Row> rows;
    for (int r = 0; r < 60; ++r) {
        Row row(defs.size());
        auto text = [&] { return texts[qsizetype(rnd() % quint64(texts.size()))]; };
        const auto bits = rnd();
        const double real = std::bit_cast<double>(bits);
        row[0] = int(quint32(bits));
        row[1] = int(qint8(bits));
        row[2] = int(qint16(bits >> 8));
        row[3] = qlonglong(bits);
        row[4] = int(quint8(bits));
        row[5] = int(quint16(bits));
        row[6] = qlonglong(quint32(bits >> 16));
        row[7] = r + 1;
        row[8] = bits % 2 == 0;
        row[9] = std::isfinite(real) ? real : double(r) / 7;
        row[10] = double(float(double(r) * 1.1));
        row[11] = double(qint64(bits % 100000000)) / 100;
        row[12] = QStringLiteral("%1.%2").arg(qint64(bits % 1000000) - 500000).arg(bits % 10000);
        row[13] = QDate(1 + int(bits % 9999), 1 + int(bits % 12), 1 + int(bits % 28));
        row[14] = QTime(int(bits % 24), int(bits % 60), int(bits % 60), int(bits % 1000));
        row[15] = QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999), Qt::UTC);
        row[16] = text();
        row[17] = text();
        row[18] = text();
        row[19] = text();
        row[20] = QByteArray::number(qulonglong(bits), 16);
        row[21] = QByteArray(8, char(bits));
        row[22] = text().left(10);
        if (r % 3 == 0)
            row[23] = packet::makeNested(defs.back(), {{r, text().left(10)}, {QVariant(), {}}});
        for (size_t k = 0; k < defs.size(); ++k)
            if ((bits >> (k + 20)) % 11 == 0)
                row[k] = QVariant(); // some Nulls
        rows.push_back(std::move(row));
    }
    const QVariantMap params{
        {"LCID", 1049}, {"PRIMARY_KEY", QVariantList{1}}, {"CUSTOM", QStringLiteral("value")}};
    const QByteArray xml = encodeXmlPacket(defs, params, rows);
    EXPECT_TRUE(expectSameAsFullParser(xml, "written packet"));
}

TEST(DataPacketXmlFast, HandMadePacketsReadAsWithTheFullParser) {
    const QByteArray utf8Decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    QByteArray many = "<ROW";
    for (const char* n : {"A", "S", "W", "F", "L", "B", "A2", "A3", "A4", "A5", "A3"})
        many += QByteArray(" ") + n + "=\"1\"";
    many += "/>";
    const std::vector<Case> cases{
        {"plain row", packetWith("<ROW A=\"1\" S=\"abc\" W=\"&#1055;&#x41F;\" F=\"1.5e-07\"/>"),
         true},
        {"single quotes", packetWith("<ROW A='1' S='a\"b' W=\"it's\"/>"), true},
        {"named escapes", packetWith("<ROW S=\"&lt;&gt;&amp;&quot;&apos;\"/>"), true},
        {"code page bytes", packetWith("<ROW S=\"\xCF\xE8\xEB\xEE \x88\xB9\"/>"), true},
        {"code page hole", packetWith("<ROW S=\"\x98\"/>"), false},
        {"declared UTF-8", packetWith("<ROW S=\"Пи\" W=\"𝄞\"/>", utf8Decl), true},
        {"declared utf-8 standalone",
         packetWith("<ROW S=\"Пи\"/>", "<?xml version='1.0' encoding='utf-8' standalone='no' ?>"),
         true},
        {"no declaration", packetWith("<ROW A=\"1\"/>", ""), true},
        {"spaces everywhere", packetWith("\n <ROW\r\n A = \"1\"\tS=\"x\" />\r\n", "  "), true},
        {"start and end tags", packetWith("<ROW A=\"2\"></ROW ><ROW></ROW>"), true},
        {"original and change",
         packetWith("<ROW RowState=\"1\" A=\"1\" S=\"old\" F=\"2\"/><ROW RowState=\"8\" A=\"2\"/>"
                    "<ROW RowState=\"2\" A=\"3\"/><ROW RowState=\"4\" A=\"4\"/>"),
         true},
        {"unknown attributes and elements",
         packetWith("<ROW A=\"1\" Z=\"9\"><X q=\"1\"><Y/></X></ROW><OTHER/>"), true},
        {"values as empty elements", packetWith("<ROW><S/><A></A><W></W></ROW>"), true},
        {"attributes out of order", packetWith("<ROW A5=\"5\" L=\"-7\" A=\"1\" B=\"-0.50\"/>"),
         true},
        {"non-BMP reference", packetWith("<ROW W=\"&#x1D11E;&#119070;\"/>"), true},
        {"comment", packetWith("<!-- c --><ROW A=\"1\"/>"), false},
        {"comment after root", packetWith("<ROW A=\"1\"/>") + "<!-- end -->", false},
        {"CDATA", packetWith("<ROW><S><![CDATA[x<y]]></S></ROW>"), false},
        {"DOCTYPE", "<!DOCTYPE DATAPACKET>" + packetWith("<ROW/>", ""), false},
        {"processing instruction", packetWith("<?pi x?><ROW/>"), false},
        {"text content", packetWith("<ROW><S>text</S><W> sp </W></ROW>"), false},
        {"whitespace content", packetWith("<ROW><S> </S></ROW>"), false},
        {"text between rows", packetWith("<ROW/>stray<ROW/>"), false},
        {"duplicate attribute", packetWith("<ROW A=\"1\" A=\"2\"/>"), false},
        {"duplicate among many", packetWith(many), false},
        {"other encoding",
         packetWith("<ROW S=\"\xCF\xE8\"/>", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>"),
         false},
        {"byte-order mark", "\xEF\xBB\xBF" + packetWith("<ROW S=\"Пи\"/>", utf8Decl), false},
        {"raw tab in a value", packetWith("<ROW S=\"a\tb\"/>"), false},
        {"raw newline in a value", packetWith("<ROW S=\"a\r\nb\"/>"), false},
        {"unknown entity", packetWith("<ROW S=\"&nbsp;\"/>"), false},
        {"reference to NUL", packetWith("<ROW S=\"&#0;\"/>"), false},
        {"reference to a surrogate", packetWith("<ROW W=\"&#xD800;\"/>"), false},
        {"reference out of range", packetWith("<ROW W=\"&#x110000;\"/>"), false},
        {"reference without digits", packetWith("<ROW W=\"&#;\"/>"), false},
        {"bad UTF-8", packetWith("<ROW S=\"\xC3\x28\"/>", utf8Decl), false},
        {"overlong UTF-8", packetWith("<ROW S=\"\xC0\xAF\"/>", utf8Decl), false},
        {"mismatched end tag", packetWith("<ROW></RAW>"), false},
        {"truncated", packetWith("<ROW A=\"1\"/>").chopped(5), false},
        {"prefixed attribute", packetWith("<ROW x:A=\"1\"/>"), false},
        {"namespace declaration", packetWith("<ROW xmlns=\"urn:x\" A=\"1\"/>"), false},
        {"garbage after root", packetWith("<ROW/>") + "<MORE/>", false},
        {"bad integer", packetWith("<ROW A=\"1x\"/>"), false},
        {"integer out of range", packetWith("<ROW A=\"2147483648\"/>"), false},
        {"less-than in a value", packetWith("<ROW S=\"a<b\"/>"), false},
        {"attributes without space", packetWith("<ROW A=\"1\"S=\"x\"/>"), false},
        {"space inside empty tag end", packetWith("<ROW A=\"1\" / >"), false},
        {"version 1.1", packetWith("<ROW/>", "<?xml version=\"1.1\"?>"), false},
        {"space before declaration", " " + packetWith("<ROW/>"), false},
        {"unknown field type",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"x\"/></FIELDS>"
         "</METADATA><ROWDATA/></DATAPACKET>",
         false},
        {"no METADATA", "<DATAPACKET><ROWDATA/></DATAPACKET>", false},
        {"NUL byte", packetWith(QByteArray("<ROW S=\"a\0b\"/>", 14)), false},
        {"empty", QByteArray(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expectSameAsFullParser(c.xml, c.what), c.fast) << c.what;
}

TEST(DataPacketXmlFast, NumbersReadAsQtReadsThem) {
    QList<QByteArray> texts{"0",
                            "-0",
                            "00012",
                            "-00",
                            "1.5",
                            "-1.25e+10",
                            "1E5",
                            "1e-5",
                            "2.",
                            ".5",
                            "+3",
                            " 4",
                            "5 ",
                            "1e",
                            "1e+",
                            "--1",
                            "0x10",
                            "inf",
                            "nan",
                            "1e308",
                            "1.8e308",
                            "1e400",
                            "2.2250738585072014e-308",
                            "2.2250738585072011e-308",
                            "4.9e-324",
                            "1e-400",
                            "0e999",
                            "0.000000000000000000000000000000000001",
                            "123456789012345678",
                            "2147483647",
                            "-2147483648",
                            "2147483648",
                            "9223372036854775807",
                            "-9223372036854775808",
                            "9223372036854775808",
                            "99999999999999999999999",
                            "9007199254740993",
                            "0.1000000000000000055511151231257827"};
    std::mt19937_64 rnd(11);
    for (int i = 0; i < 400; ++i) {
        const double d = std::bit_cast<double>(rnd());
        if (!std::isfinite(d))
            continue;
        texts << QByteArray::number(d, 'g', 1 + i % 17) << QByteArray::number(d, 'e', i % 20)
              << QByteArray::number(qint64(rnd()) >> (i % 64));
        char b[40];
        const double near = double(rnd() % 100000) / 1000;
        texts << QByteArray(b, std::snprintf(b, sizeof b, "%.*f", i % 12, near));
    }
    for (const QByteArray& t : texts)
        for (const char* field : {"A", "F", "L"}) {
            const QByteArray xml = packetWith("<ROW " + QByteArray(field) + "=\"" + t + "\"/>");
            expectSameAsFullParser(xml, std::string(field) + "=" + t.toStdString());
        }
}
