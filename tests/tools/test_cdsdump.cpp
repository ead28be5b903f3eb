// cdsdump: JSON of every fixture, conversion both ways, exit status and the
// reader's message on a bad file.
#include "cdsjson.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace arb::table;

namespace {

const QString kFixtures = QStringLiteral(ARB_FIXTURES_DIR "/cds");

struct ToolRun {
    int exitCode = -1;
    QByteArray out, err;
};

ToolRun cdsdump(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(CDSDUMP_PATH), args);
    ToolRun r;
    if (!p.waitForFinished(30000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

FieldDef def(const char* name, FieldType type, int size = 0) {
    FieldDef d;
    d.name = QString::fromLatin1(name);
    d.type = type;
    d.size = size;
    return d;
}

} // namespace

TEST(CdsDumpJson, ValuesAreWrittenAsTheToolPromises) {
    const std::vector<FieldDef> defs{def("I", FieldType::Integer),   def("F", FieldType::Float),
                                     def("B", FieldType::Boolean),   def("D", FieldType::Date),
                                     def("T", FieldType::Time),      def("TS", FieldType::DateTime),
                                     def("S", FieldType::String, 5), def("M", FieldType::Memo),
                                     def("X", FieldType::Blob),      def("C", FieldType::Bcd, 10)};
    const std::vector<Row> rows{Row{7, 2.5, true, QDate(2024, 3, 1), QTime(10, 0, 1, 20),
                                    QDateTime(QDate(2024, 3, 1), QTime(8, 30), Qt::UTC),
                                    QString::fromUtf8("a\"b\\ж"), QStringLiteral("line\n"),
                                    QByteArray("\x01\x02"), QStringLiteral("-12.34")},
                                Row(defs.size())};
    EXPECT_EQ(
        arb::tools::packetToJson(defs, rows),
        QString::fromUtf8(
            R"({"fields":[{"name":"I","type":"Integer","size":0},)"
            R"({"name":"F","type":"Float","size":0},{"name":"B","type":"Boolean","size":0},)"
            R"({"name":"D","type":"Date","size":0},{"name":"T","type":"Time","size":0},)"
            R"({"name":"TS","type":"DateTime","size":0},{"name":"S","type":"String","size":5},)"
            R"({"name":"M","type":"Memo","size":0},{"name":"X","type":"Blob","size":0},)"
            R"({"name":"C","type":"BCD","size":10}],"rows":[)"
            R"([7,2.5,true,"2024-03-01","10:00:01.020","2024-03-01T08:30:00.000",)"
            R"("a\"b\\ж","line\n","AQI=",-12.34],)"
            R"([null,null,null,null,null,null,null,null,null,null]]})")
            .toUtf8());
}

TEST(CdsDumpTool, PrintsEveryFixtureAsJsonAndConvertsBothWays) {
    if (!QFile::exists(kFixtures + "/SOURCES.md"))
        GTEST_SKIP() << "data packet fixtures not found under " << kFixtures.toStdString();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QStringList files = QDir(kFixtures).entryList({"*.cds", "*.xml"}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QString path = kFixtures + u'/' + name;
        const ToolRun dump = cdsdump({path});
        ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(dump.out, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const PacketData data = decodePacket(f.readAll());
        EXPECT_EQ(json.object().value("fields").toArray().size(), qsizetype(data.fields.size()));
        EXPECT_EQ(json.object().value("rows").toArray().size(), qsizetype(data.rows.size()));

        // Converted and dumped again: the same JSON.
        for (const char* option : {"--to-xml", "--to-binary"}) {
            const QString out = tmp.filePath(name + option);
            ASSERT_EQ(cdsdump({path, QString::fromLatin1(option), out}).exitCode, 0);
            EXPECT_EQ(cdsdump({out}).out, dump.out) << option;
        }
    }
}

TEST(CdsDumpTool, BadFileExitsNonZeroWithTheReadersMessage) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString bad = tmp.filePath("bad.cds");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\x96\x19\xe0\xbd\x01\x00", 6));
    f.close();
    const ToolRun r = cdsdump({bad});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("not a valid data packet: ")) << r.err.toStdString();
    EXPECT_EQ(cdsdump({tmp.filePath("missing.cds")}).exitCode, 1);
    EXPECT_EQ(cdsdump({}).exitCode, 2);
}
