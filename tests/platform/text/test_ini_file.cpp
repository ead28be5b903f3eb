#include "platform/text/ini_file.h"
#include "platform/text/text.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace arb::text;

TEST(IniFile, SectionsAndKeysInAnyCaseRawValuesFirstKeyWins) {
    const IniFile ini = IniFile::fromText(
        QStringLiteral("orphan=1\r\n; comment\r\n[PathLoader]\r\nMenuID= a b \r\nmenuid=second\r\n"
                       "Empty=\r\n[ proxy ]\r\nProxyServer=host:8080\r\nno equals sign\r\n"));
    EXPECT_TRUE(ini.sectionExists(QStringLiteral("PATHLOADER")));
    EXPECT_TRUE(ini.sectionExists(QStringLiteral("Proxy")));
    EXPECT_EQ(ini.readString(QStringLiteral("pathloader"), QStringLiteral("MENUID")),
              QStringLiteral(" a b "));
    EXPECT_EQ(ini.readString(QStringLiteral("PathLoader"), QStringLiteral("Empty"), "x"),
              QString());
    EXPECT_TRUE(ini.valueExists(QStringLiteral("PathLoader"), QStringLiteral("Empty")));
    EXPECT_EQ(ini.readString(QStringLiteral("PathLoader"), QStringLiteral("orphan"), "d"), "d");
    EXPECT_EQ(ini.readString(QStringLiteral("Proxy"), QStringLiteral("proxyserver")),
              QStringLiteral("host:8080"));
    EXPECT_EQ(ini.readString(QStringLiteral("None"), QStringLiteral("x"), "d"), "d");
}

TEST(IniFile, IntegersAndBooleansAsTheClassLibraryReadsThem) {
    const IniFile ini = IniFile::fromText(QStringLiteral(
        "[s]\nzero=0\none=1\nminus=-3\nhex=$10\nhex0x=0x1F\nword=true\nyes=yes\nspace= 1\n"
        "empty=\nbig=99999999999\n"));
    const struct {
        const char* key;
        int integer;    // with fallback 7
        bool boolean;   // with fallback true
        bool boolFalse; // with fallback false
    } rows[] = {
        {"zero", 0, false, false}, {"one", 1, true, true},    {"minus", -3, true, true},
        {"hex", 16, true, true},   {"hex0x", 31, true, true}, {"word", 7, true, false},
        {"yes", 7, true, false},   {"empty", 7, true, false}, {"missing", 7, true, false},
        {"big", 7, true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(ini.readInteger("s", QLatin1String(r.key), 7), r.integer);
        EXPECT_EQ(ini.readBool("s", QLatin1String(r.key), true), r.boolean);
        EXPECT_EQ(ini.readBool("s", QLatin1String(r.key), false), r.boolFalse);
    }
}

TEST(IniFile, FilesInTheCyrillicCodePageOrUtf8AndMissingFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"cp1251.ini", "[S]\nK=" + toCp1251(QStringLiteral("Меню")) + "\n"},
        {"utf8.ini", QStringLiteral("[S]\nK=Меню\n").toUtf8()},
        {"bom.ini", "\xEF\xBB\xBF" + QStringLiteral("[S]\nK=Меню\n").toUtf8()},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        QFile file(dir.filePath(QLatin1String(f.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.bytes);
        file.close();
        const IniFile ini(file.fileName());
        EXPECT_TRUE(ini.loaded());
        EXPECT_EQ(ini.readString("s", "k"), QStringLiteral("Меню"));
    }
    const IniFile missing(dir.filePath(QStringLiteral("none.ini")));
    EXPECT_FALSE(missing.loaded());
    EXPECT_EQ(missing.readInteger("S", "K", 5), 5);
}

TEST(IniFile, AListSplitsAtSeparatorsOutsideDoubleQuotes) {
    const struct {
        QString text;
        QStringList items;
    } rows[] = {
        {QStringLiteral("http://a;http://b"), {"http://a", "http://b"}},
        {QStringLiteral("\"http://a/x;y\";http://b"), {"http://a/x;y", "http://b"}},
        {QStringLiteral(" http://a ; ;\"\"; \"q\"\"uote\" "), {"http://a", "q\"uote"}},
        {QStringLiteral("\"unterminated;still one"), {"unterminated;still one"}},
        {QString(), {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text.toStdString());
        EXPECT_EQ(splitQuotedList(r.text), r.items);
    }
}
