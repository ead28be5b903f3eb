#pragma once
// The four network components as the data module holds them: their
// published settings with the defaults of a new instance, and the results
// their Execute leaves behind. The connect sequence sets the addresses and
// the proxy; the windows and the requests are in the component's own files.

#include <QString>
#include <QStringList>

namespace arb::access {

// The application identifier every network component presents to the
// exchange; a setting, so a build for another installation can change it.
inline const QString kDefaultSoftwareID = QStringLiteral("{6F1C2B7E-4A9D-4E3B-9C51-2D7A8E0F3B64}");

enum class TPathLoaderURLType { plDefault, plLocal, plCustom };
enum class TPathLoaderLanguage { plRussian, plEnglish };
enum class TLanguage { en, ru };

// Built-in addresses of the path-loader service (settings): the default
// list (one by host name, two by numeric address) and the one on the
// exchange's internal network. They are https; an http address given in
// the settings is still used as given.
const QStringList& DefaultPathLoaderURLs();
const QString& LocalPathLoaderURL();

struct TPathLoader {
    QString About() const { return QStringLiteral("PathLoader Client Component v2.02"); }
    QString Caption;
    int ConnectionDelay = 3; // seconds
    bool AllowSetProxy = true;
    QString SoftwareID;
    QString MenuID;
    TPathLoaderURLType PathLoaderURLType = TPathLoaderURLType::plDefault;
    QStringList PathLoaderURL = DefaultPathLoaderURLs();
    QString Proxy, ProxyUserName,
        ProxyPassword; // "host:port" (empty: the system's proxy), credentials
    TPathLoaderLanguage Language = TPathLoaderLanguage::plRussian; // stored, not read
    // Results of Execute.
    QStringList Paths; // [0] loader, [1] update, [2] login, [3] notice service
    QString BasePath, MenuCaption, ErrorMessage;

    // Runs the connection window and, with several connections, the menu
    // (path_loader.cpp). True when a connection was chosen. A paths text
    // without the chosen line raises.
    bool Execute();

    // The addresses tried for PathLoaderURLType: plCustom gives the lines
    // of PathLoaderURL, or the default list when they are empty.
    QStringList AddressList() const;
};

struct TUpdateComp {
    QString SoftwareID;
    QString ProxyServer, ProxyUser,
        ProxyPass;      // "host:port" (empty: the system's proxy), credentials
    QString ServerPath; // the update service's base address
    TLanguage Language = TLanguage::en;

    // The update check (update_comp.cpp): 0 carry on, 1 the update program
    // was started (the caller ends the client), 2 stop (the caller ends the
    // client). A refused download address raises to the caller.
    int Execute();

    // State of the check.
    QString FModuleName; // "InternalName" of the running program
    QString FCurVersion; // its "FileVersion"
    QString FActVersion; // the available version as the service names it
    int FProxyPort = 0;
    QString FInitialDir; // the running program's folder, ending with "/"
    QString FDownloadURL;
};

struct TClientLogin {
    QString Caption, SoftwareID, LoginURL;
    QString Proxy, ProxyUserName, ProxyPassword;
    // Results of Execute.
    QString SessionKey;
    int TraderID = 0, FirmID = 0, Role = 0;

    // Shows the login window (login.cpp); true after a login, with the
    // four results set. A missing address or identifier: a box, false.
    bool Execute();
};

// Its texts pass through the 8-bit code page.
struct TMessageBoard {
    QString About() const { return QStringLiteral("Quorb MessageBoard v1.01"); }
    QString Caption = QStringLiteral("Доска объявлений");
    QString SoftwareID, URL;
    QString Proxy, ProxyUserName, ProxyPassword;
    QString ErrorMessage; // result of Execute

    // Fetches and shows the notices (message_board.cpp); always false.
    bool Execute();
};

} // namespace arb::access
