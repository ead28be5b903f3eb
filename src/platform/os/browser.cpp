/*
 * Finds the program registered for web pages, tells its kind from its file name and reads the
 * matching proxy settings. The path runs from a temporary .htm file to a MIME type, a desktop
 * entry, a program path and a browser kind; GetDefaultBrowserProxy then picks the Firefox, Opera
 * or system reader. One ini reader serves the MIME lists, desktop entries, Opera settings and
 * Firefox profile list. Nothing is cached, so each lookup reads the files again.
 */
#include "platform/os/browser.h"

#include "platform/os/os.h"
#include "platform/os/programs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMimeDatabase>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTextStream>
#include <QUrl>

namespace arb::os {

namespace {

QString home() {
    return QDir::homePath();
}

// A small ini reader: sections, key=value lines, ";" and "#" comments.
QHash<QString, QHash<QString, QString>> readIni(const QString& path) {
    // Section and key names are stored in lower case, so lookups must use lower case too; values
    // keep their case. A repeated key keeps its last value, and an unreadable file gives an empty
    // table.
    QHash<QString, QHash<QString, QString>> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    QString section;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Lines without "=" or with nothing before it are dropped. Only the first "=" splits, so
        // "Exec=app --x=1" gives key "exec" and value "app --x=1".
        if (eq > 0)
            out[section.toLower()].insert(line.left(eq).trimmed().toLower(),
                                          line.mid(eq + 1).trimmed());
    }
    return out;
}

// A missing section, a missing key and a value that is not a number all give 0, so callers testing
// for "> 0" treat them as switched off.
int iniInt(const QHash<QString, QHash<QString, QString>>& ini, const char* section,
           const char* key) {
    bool ok = false;
    const int v = ini.value(QString::fromLatin1(section).toLower())
                      .value(QString::fromLatin1(key).toLower())
                      .toInt(&ok);
    return ok ? v : 0;
}

// The user's own folder comes first so that its settings win over the system ones. The fallback
// applies only when the variable is unset; one set to empty text adds no folder.
QStringList configDirs() {
    QStringList dirs{QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)};
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    dirs += xdg.split(u':', Qt::SkipEmptyParts);
    return dirs;
}

QStringList dataDirs() {
    QStringList dirs{QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)};
    const QString xdg =
        qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    dirs += xdg.split(u':', Qt::SkipEmptyParts);
    return dirs;
}

// The desktop entry registered as default for a MIME type.
QString defaultDesktopEntry(const QString& mime) {
    // The order of this list is the precedence: configuration folders before data folders, and the
    // first file naming an entry for the type decides.
    QStringList lists;
    for (const QString& d : configDirs())
        lists << d + QStringLiteral("/mimeapps.list");
    for (const QString& d : dataDirs())
        lists << d + QStringLiteral("/applications/mimeapps.list")
              << d + QStringLiteral("/applications/defaults.list");
    for (const QString& l : lists) {
        const auto ini = readIni(l);
        const QString v = ini.value(QStringLiteral("default applications")).value(mime.toLower());
        // The value may list several entries in order of preference: "a.desktop;b.desktop;" gives
        // "a.desktop".
        const QString first = v.split(u';', Qt::SkipEmptyParts).value(0).trimmed();
        if (!first.isEmpty())
            return first;
    }
    return {};
}

// The program of a desktop entry's Exec line, as a full path.
QString programOfDesktopEntry(const QString& entry) {
    for (const QString& d : dataDirs()) {
        const auto ini = readIni(d + QStringLiteral("/applications/") + entry);
        const QString exec =
            ini.value(QStringLiteral("desktop entry")).value(QStringLiteral("exec"));
        // An entry that is absent or has no Exec line in this folder is looked for in the next
        // one.
        if (exec.isEmpty())
            continue;
        // Only the first word is kept, which drops arguments and placeholders: "/usr/bin/firefox
        // %u" gives "/usr/bin/firefox".
        QString program = exec.split(u' ', Qt::SkipEmptyParts).value(0);
        program.remove(u'"');
        if (QFileInfo(program).isAbsolute())
            return program;
        // A bare name is searched for on the PATH. When that fails the name itself is returned,
        // which is still enough for BrowserKindOf, as it looks at the file name alone.
        const QString found = QStandardPaths::findExecutable(program);
        return found.isEmpty() ? program : found;
    }
    return {};
}

} // namespace

QRect GetWorkArea() {
    if (QScreen* s = QGuiApplication::primaryScreen())
        return s->availableGeometry();
    return {};
}

QString GetModuleFileNameClean(bool nameOnly) {
    const QString path = programFilePath();
    return nameOnly ? withoutExtension(QFileInfo(path).fileName()) : path;
}

QString GetAppDataDir() {
    return userAppDataDir();
}

// Opening the file creates it under a unique name. Automatic removal is off, so it outlives this
// object and the caller has to delete it.
QString GetTempFileWithExt(const QString& ext) {
    QTemporaryFile f(QDir::tempPath() + QStringLiteral("/TMPXXXXXX") + ext);
    f.setAutoRemove(false);
    if (!f.open())
        return {};
    return f.fileName();
}

QString FindExecutableFor(const QString& fileName) {
    // MatchExtension judges by the name alone, so the file's content, empty for the temporary
    // page, plays no part.
    QString mime = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
    // Without a MIME database the page types are still known by their extension.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    // application/octet-stream is what Qt reports for a type it does not know.
    if ((mime.isEmpty() || mime == QLatin1String("application/octet-stream")) &&
        (ext == QLatin1String("htm") || ext == QLatin1String("html")))
        mime = QStringLiteral("text/html");
    const QString entry = defaultDesktopEntry(mime);
    return entry.isEmpty() ? QString() : programOfDesktopEntry(entry);
}

QString GetDefaultBrowserExe() {
    const QString temp = GetTempFileWithExt(QStringLiteral(".htm"));
    if (temp.isEmpty())
        return {};
    const QString exe = FindExecutableFor(temp);
    // The page is needed only for the lookup and is removed whether or not a program was found.
    QFile::remove(temp);
    return exe;
}

// The tests run in order and the first match wins. "google-chrome-stable" is bkChrome, while
// "chromium" does not contain "chrome" and gives bkOther, as does an empty path.
int BrowserKindOf(const QString& programPath) {
    const QString name = QFileInfo(programPath).fileName().toLower();
    if (name.contains(QLatin1String("iexplore")))
        return bkSystem;
    if (name.contains(QLatin1String("firefox")))
        return bkFirefox;
    if (name.contains(QLatin1String("opera")))
        return bkOpera;
    if (name.contains(QLatin1String("chrome")))
        return bkChrome;
    if (name.contains(QLatin1String("safari")))
        return bkSafari;
    return bkOther;
}

int GetDefaultBrowserKind() {
    return BrowserKindOf(GetDefaultBrowserExe());
}

QString GetSystemProxy() {
    QString v = qEnvironmentVariable("http_proxy");
    if (v.trimmed().isEmpty())
        v = qEnvironmentVariable("HTTP_PROXY");
    v = v.trimmed();
    if (v.isEmpty())
        return {};
    // host:port only: a scheme, credentials and a path are never shown.
    const QUrl url =
        QUrl::fromUserInput(v.contains(QLatin1String("://")) ? v : QStringLiteral("http://") + v);
    if (url.host().isEmpty())
        return {};
    // QUrl gives -1 for a port that is not written, and the host then stands alone:
    // "proxy:3128/path" becomes "proxy:3128", and "proxy" stays "proxy".
    return url.port() > 0 ? url.host() + u':' + QString::number(url.port()) : url.host();
}

QString GetOperaProxy() {
    const QString browserDir = QFileInfo(GetDefaultBrowserExe()).path() + u'/';
    const QStringList candidates = {home() + QStringLiteral("/.opera/operaprefs.ini"),
                                    browserDir + QStringLiteral("operaprefs.ini"),
                                    browserDir + QStringLiteral("Profile/operaprefs.ini")};
    for (const QString& c : candidates) {
        if (!QFileInfo::exists(c))
            continue;
        const auto ini = readIni(c);
        if (iniInt(ini, "Proxy", "Use HTTP") > 0)
            return ini.value(QStringLiteral("proxy")).value(QStringLiteral("http server"));
        // The first settings file that exists decides: if it has the proxy switched off, later
        // candidates are not tried.
        return {};
    }
    return {};
}

QString GetFirefoxProxy() {
    const QString profiles = home() + QStringLiteral("/.mozilla/firefox/");
    if (!QFileInfo::exists(profiles + QStringLiteral("profiles.ini")))
        return {};
    const auto ini = readIni(profiles + QStringLiteral("profiles.ini"));
    QString path = ini.value(QStringLiteral("profile0")).value(QStringLiteral("path"));
    // A relative profile path is counted from the Firefox folder; without the IsRelative flag the
    // path is used as it stands.
    if (iniInt(ini, "Profile0", "IsRelative") > 0)
        path = profiles + path;
    QFile prefs(path + QStringLiteral("/prefs.js"));
    if (!prefs.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QStringList lines = QString::fromUtf8(prefs.readAll()).split(u'\n');
    bool manual = false;
    QString host, port;
    // Cuts the value out of a preference line: after the prefix, ` "proxy");` gives `proxy` and `
    // 3128);` gives `3128`.
    const auto valueAfter = [](const QString& line, const QString& prefix) {
        QString rest = line.mid(prefix.size());
        const qsizetype end = rest.indexOf(QLatin1String(");"));
        if (end >= 0)
            rest = rest.left(end);
        rest.remove(u'"');
        return rest.trimmed();
    };
    const QString hostKey = QStringLiteral("user_pref(\"network.proxy.http\",");
    const QString portKey = QStringLiteral("user_pref(\"network.proxy.http_port\",");
    // The three preferences may come in any order, so all lines are read before anything is
    // decided; a later line for the same key replaces the earlier one.
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.compare(QLatin1String("user_pref(\"network.proxy.type\", 1);"),
                         Qt::CaseInsensitive) == 0)
            manual = true;
        if (line.startsWith(hostKey, Qt::CaseInsensitive))
            host = valueAfter(line, hostKey);
        if (line.startsWith(portKey, Qt::CaseInsensitive))
            port = valueAfter(line, portKey);
    }
    // A host can remain in the file while another proxy mode is selected, so it counts only
    // together with type 1, the manual setting.
    if (!manual || host.isEmpty())
        return {};
    return port.isEmpty() ? host : host + u':' + port;
}

QString GetDefaultBrowserProxy() {
    switch (GetDefaultBrowserKind()) {
    case bkFirefox:
        return GetFirefoxProxy();
    case bkOpera:
        return GetOperaProxy();
    // Every kind without a reader of its own, including an unrecognised browser, gets the system
    // proxy.
    default:
        return GetSystemProxy();
    }
}

} // namespace arb::os
