// Browser and proxy discovery on a fake home folder: the system proxy from
// the environment (credentials never shown), the default browser from the
// XDG defaults, and the Firefox and Opera proxy rules.
#include "platform/os/browser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace arb::os;

namespace {

void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME",
                              "XDG_DATA_DIRS", "http_proxy", "HTTP_PROXY"})
            saved.append({v, qgetenv(v)});
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", (home.path() + "/etc").toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
        qputenv("XDG_DATA_DIRS", (home.path() + "/usr/share").toUtf8());
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved)
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
    }
    void defaultBrowser(const QByteArray& entry, const QByteArray& exec) {
        write(home.path() + "/.config/mimeapps.list",
              "[Default Applications]\ntext/html=" + entry + ";\n");
        write(home.path() + "/usr/share/applications/" + entry,
              "[Desktop Entry]\nName=Browser\nExec=" + exec + " %U\n");
    }
    QTemporaryDir home;
    QList<std::pair<const char*, QByteArray>> saved;
};

TEST_F(BrowserTest, SystemProxyIsHostAndPortOfTheEnvironment) {
    EXPECT_EQ(GetSystemProxy(), QString());
    qputenv("HTTP_PROXY", "http://upper.example:8080");
    EXPECT_EQ(GetSystemProxy(), QStringLiteral("upper.example:8080"));
    qputenv("http_proxy", "http://user:secret@proxy.example:3128/");
    EXPECT_EQ(GetSystemProxy(), QStringLiteral("proxy.example:3128"));
    qputenv("http_proxy", "plain.example:81");
    EXPECT_EQ(GetSystemProxy(), QStringLiteral("plain.example:81"));
}

TEST_F(BrowserTest, DefaultBrowserAndItsKindComeFromTheXdgDefaults) {
    EXPECT_EQ(GetDefaultBrowserExe(), QString());
    EXPECT_EQ(GetDefaultBrowserKind(), bkOther);
    defaultBrowser("google-chrome.desktop", "/opt/google/chrome/chrome");
    EXPECT_EQ(GetDefaultBrowserExe(), QStringLiteral("/opt/google/chrome/chrome"));
    EXPECT_EQ(GetDefaultBrowserKind(), bkChrome);
    qputenv("http_proxy", "http://sys.example:3128");
    EXPECT_EQ(GetDefaultBrowserProxy(), QStringLiteral("sys.example:3128"));
    const struct {
        const char* path;
        int kind;
    } kinds[] = {{"C:/Program Files/Internet Explorer/IEXPLORE.EXE", bkSystem},
                 {"/usr/bin/firefox-esr", bkFirefox},
                 {"/usr/bin/opera", bkOpera},
                 {"/usr/bin/chromium", bkOther},
                 {"/Applications/Safari", bkSafari},
                 {"/usr/bin/google-chrome", bkChrome}};
    for (const auto& k : kinds)
        EXPECT_EQ(BrowserKindOf(QString::fromLatin1(k.path)), k.kind) << k.path;
}

TEST_F(BrowserTest, FirefoxProxyFromTheFirstProfile) {
    defaultBrowser("firefox.desktop", "/usr/bin/firefox");
    EXPECT_EQ(GetFirefoxProxy(), QString());
    write(home.path() + "/.mozilla/firefox/profiles.ini",
          "[Profile0]\nName=default\nIsRelative=1\nPath=ab.default\n");
    const QString prefs = home.path() + "/.mozilla/firefox/ab.default/prefs.js";
    write(prefs, "user_pref(\"network.proxy.http\", "
                 "\"fx.example\");\nuser_pref(\"network.proxy.http_port\", 3128);\n");
    EXPECT_EQ(GetFirefoxProxy(), QString()); // not manual
    write(prefs, "USER_PREF(\"network.proxy.type\", 1);\nuser_pref(\"network.proxy.http\", "
                 "\"fx.example\");\n"
                 "user_pref(\"network.proxy.http_port\", 3128);\n");
    EXPECT_EQ(GetFirefoxProxy(), QStringLiteral("fx.example:3128"));
    EXPECT_EQ(GetDefaultBrowserProxy(), QStringLiteral("fx.example:3128"));
    write(prefs,
          "user_pref(\"network.proxy.type\", 1);\nuser_pref(\"network.proxy.http_port\", 3128);\n");
    EXPECT_EQ(GetFirefoxProxy(), QString()); // manual, no host line
}

TEST_F(BrowserTest, OperaProxyFromItsPrefs) {
    defaultBrowser("opera.desktop", "/usr/bin/opera");
    EXPECT_EQ(GetOperaProxy(), QString());
    write(home.path() + "/.opera/operaprefs.ini",
          "[Proxy]\nUse HTTP=0\nHTTP server=op.example:8080\n");
    EXPECT_EQ(GetOperaProxy(), QString());
    write(home.path() + "/.opera/operaprefs.ini",
          "[Proxy]\nUse HTTP=1\nHTTP server=op.example:8080\n");
    EXPECT_EQ(GetOperaProxy(), QStringLiteral("op.example:8080"));
    EXPECT_EQ(GetDefaultBrowserProxy(), QStringLiteral("op.example:8080"));
}

} // namespace
