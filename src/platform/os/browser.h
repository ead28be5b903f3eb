#pragma once
// The default browser and the proxy settings of the system and of the
// browsers, as the path loader offers them for import. Each routine gives
// "" when nothing is found. Here: the system proxy is the http_proxy (else
// HTTP_PROXY) variable as host:port; the programs registered for a file
// come from the XDG defaults (mimeapps.list and desktop entries); Firefox
// keeps its profiles under ~/.mozilla/firefox/ and Opera its settings under
// ~/.opera/.

#include <QRect>
#include <QString>

namespace arb::os {

// The browser kinds: 0 the system's own, 1 Firefox, 2 Opera, 3 Chrome,
// 4 Safari, 5 any other.
enum BrowserKind {
    bkSystem = 0,
    bkFirefox = 1,
    bkOpera = 2,
    bkChrome = 3,
    bkSafari = 4,
    bkOther = 5
};

QRect GetWorkArea();
// The running program's file name; with nameOnly its name without folder and extension.
QString GetModuleFileNameClean(bool nameOnly = false);
QString GetAppDataDir(); // ends with "/"
// A new, empty temporary file with the extension (e.g. ".htm"); "" on failure.
QString GetTempFileWithExt(const QString& ext);
// The program registered to open the file (full path), by its type.
QString FindExecutableFor(const QString& fileName);
QString GetDefaultBrowserExe();
int GetDefaultBrowserKind();
QString GetDefaultBrowserProxy();
QString GetSystemProxy();
QString GetOperaProxy();
QString GetFirefoxProxy();

// The kind of a browser program by its file name.
int BrowserKindOf(const QString& programPath);

} // namespace arb::os
