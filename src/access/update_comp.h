#pragma once
// The update check: the version query in a splash window, the question,
// the download address, and the start of the update program with its
// command line. Also the two file conventions the connect sequence uses
// before the check: the marker file and the private copy of the updater.

#include "access/components.h"
#include "access/services.h"
#include "access/wait_window.h"
#include "access/workers.h"

#include <memory>

namespace arb::access {

// The splash of the version query; closes with OK (answer) or Cancel (failure).
class TFormSplashRenovo : public TWaitWindow {
    Q_OBJECT
public:
    explicit TFormSplashRenovo(QWidget* parent = nullptr);

    QString FSoftwareID, FVersion, FURL, FProxy, FProxyUserName, FProxyPassword;
    QString FErrMsg; // 8-bit text
    int FErrCode = 0;

protected:
    void StartRequest() override;

private:
    void GetCheckData(TUpdateRequest& in) const;
    void CheckDone(const TUpdateAnswer& out);
    void CheckFailed(const std::exception& e);
};

// The main-thread proxy of the update service (the download-address query).
class TDMUpdate {
public:
    TDMUpdate();
    ~TDMUpdate();
    // URL := base address + "/soap/IUpdateSrv"; no proxy when none is given.
    IUpdateSrv& GetUpdateService(const QString& baseAddress, const QString& proxy,
                                 const QString& proxyUser, const QString& proxyPassword);

private:
    soap::HttpTransport transport_;
    UpdateSrvProxy proxy_;
};

// The marker file: the program path with the extension ".loc".
bool IsQuorbTrader(const QString& appPath);
// Beside the program with the marker, else in the private folder.
QString GetIniPath(const QString& appPath);
// The private folder of the program: application data + "Quorb/" + its name less the extension.
QString PrivateFolder(const QString& appPath);
// "_Renovo" in the program's folder, and the copy the check starts.
QString ShippedUpdaterPath(const QString& appPath);
QString StartedUpdaterPath(const QString& moduleName);
// Without the marker: copies the shipped updater into the private folder
// (owner-only), overwriting; errors are ignored. Always 0.
int PrepareFiles(const QString& appPath);
QString GetUserAppDir();
QString GetUserDocDir();

// Shows the splash and returns what the worker reported.
void ShowUpdateSplash(const QString& softwareID, const QString& version, const QString& url,
                      const QString& proxy, const QString& proxyUser, const QString& proxyPassword,
                      QString& errMsg, int& errCode);
// GetDownloadLinkNew through the main-thread proxy.
QString RequestDownloadLink(IUpdateSrv& srv, const QString& softwareID, QString& errMsg,
                            int& errCode);

// The first missing parameter as "Не задан параметр \"Name\"", or "".
QString CheckParams(const TUpdateComp& c);

// The update program's ten arguments. Parameter 7 is " " without a proxy
// password and "-" with one (the password then comes on the program's
// standard input); every empty value is one blank.
QStringList UpdateArguments(const TUpdateComp& c);

} // namespace arb::access
