/*
 * Checks whether a newer version of the running program exists and, if the user agrees, starts a
 * separate updater. Execute drives it: it validates the parameters, runs the request behind the
 * splash window, asks the user, fetches the download link and launches the updater with positional
 * arguments. The splash carries the request's input and its outcome in its own fields, and a
 * message and a code carry the result back. Execute does not copy the updater itself; PrepareFiles
 * does that and has to run beforehand.
 */
#include "access/update_comp.h"

#include "platform/os/os.h"
#include "platform/os/programs.h"
#include "platform/ui/prompter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace arb::access {

namespace {
QString withExtension(const QString& appPath, const QString& ext) {
    const QFileInfo fi(appPath);
    return fi.path() + u'/' + os::withoutExtension(fi.fileName()) + ext;
}
// An empty value becomes one space, so no element of the argument list is empty and each value
// keeps its position.
QString orBlank(const QString& s) {
    return s.isEmpty() ? QStringLiteral(" ") : s;
}
} // namespace

// ---- splash

TFormSplashRenovo::TFormSplashRenovo(QWidget* parent)
    : TWaitWindow(QStringLiteral("Ожидайте, идет проверка обновлений..."), parent) {}

// The callbacks hold a plain pointer to the splash, so it must still exist when they run. One
// supplies the input, and exactly one outcome is expected, an answer or an exception.
void TFormSplashRenovo::StartRequest() {
    TUpdateThread::Start(
        Owner(), [this](TUpdateRequest& in) { GetCheckData(in); },
        [this](const TUpdateAnswer& out) { CheckDone(out); },
        [this](const std::exception& e) { CheckFailed(e); });
}

void TFormSplashRenovo::GetCheckData(TUpdateRequest& in) const {
    in.SoftwareID = FSoftwareID;
    in.Version = FVersion;
    in.URL = FURL;
    in.Proxy = FProxy;
    in.ProxyUserName = FProxyUserName;
    in.ProxyPassword = FProxyPassword;
}

// Accepts whatever code the service returned; Execute, not the window, decides what the code
// means.
void TFormSplashRenovo::CheckDone(const TUpdateAnswer& out) {
    InProcess = false;
    FErrMsg = out.ErrMsg;
    FErrCode = out.ErrCode;
    accept();
}

// Code 1 is the value Execute shows as an error, so an exception during the request ends the same
// way as an error reported by the service.
void TFormSplashRenovo::CheckFailed(const std::exception& e) {
    InProcess = false;
    FErrCode = 1;
    FErrMsg = ExceptionText(e);
    reject();
}

// The fields must be filled before exec, because the request reads them from there. The dialog's
// own result is ignored; the outcome is taken from the message and code.
void ShowUpdateSplash(const QString& softwareID, const QString& version, const QString& url,
                      const QString& proxy, const QString& proxyUser, const QString& proxyPassword,
                      QString& errMsg, int& errCode) {
    TFormSplashRenovo splash;
    splash.FSoftwareID = softwareID;
    splash.FVersion = version;
    splash.FURL = url;
    splash.FProxy = proxy;
    splash.FProxyUserName = proxyUser;
    splash.FProxyPassword = proxyPassword;
    splash.exec();
    errMsg = splash.FErrMsg;
    errCode = splash.FErrCode;
}

// ---- main-thread proxy

TDMUpdate::TDMUpdate() : transport_(soap::TransportSettings{}), proxy_(transport_) {}
TDMUpdate::~TDMUpdate() = default;

// The proxy works over this transport, so changing the settings here redirects its later calls.
// The returned reference is to a member and is valid only while this object lives.
IUpdateSrv& TDMUpdate::GetUpdateService(const QString& baseAddress, const QString& proxy,
                                        const QString& proxyUser, const QString& proxyPassword) {
    transport_.setSettings(TServiceThread::Settings(ServiceUrl(baseAddress, IUpdateSrv::kPathName),
                                                    proxy, proxyUser, proxyPassword));
    return proxy_;
}

QString RequestDownloadLink(IUpdateSrv& srv, const QString& softwareID, QString& errMsg,
                            int& errCode) {
    return srv.GetDownloadLinkNew(softwareID, errMsg, errCode);
}

// ---- files

bool IsQuorbTrader(const QString& appPath) {
    // A .loc file with the program's base name, in its folder, selects this mode. GetIniPath then
    // stays beside the program, and PrepareFiles copies nothing.
    return QFileInfo::exists(withExtension(appPath, QStringLiteral(".loc")));
}

QString PrivateFolder(const QString& appPath) {
    return GetUserAppDir() + QStringLiteral("Quorb/") +
           os::withoutExtension(QFileInfo(appPath).fileName());
}

QString GetIniPath(const QString& appPath) {
    if (IsQuorbTrader(appPath))
        return withExtension(appPath, QStringLiteral(".ini"));
    return PrivateFolder(appPath) + u'/' + os::withoutExtension(QFileInfo(appPath).fileName()) +
           QStringLiteral(".ini");
}

QString ShippedUpdaterPath(const QString& appPath) {
    return QFileInfo(appPath).path() + QStringLiteral("/_Renovo") + os::executableSuffix();
}

// PrepareFiles names the folder after the program file, while this takes the module name. The two
// paths meet only when both names are equal.
QString StartedUpdaterPath(const QString& moduleName) {
    return GetUserAppDir() + QStringLiteral("Quorb/") + moduleName + QStringLiteral("/Renovo") +
           os::executableSuffix();
}

int PrepareFiles(const QString& appPath) {
    if (IsQuorbTrader(appPath))
        return 0;
    // The parent folder is made before the program's own folder inside it.
    os::makePrivateFolder(GetUserAppDir() + QStringLiteral("Quorb"));
    const QString folder = PrivateFolder(appPath);
    os::makePrivateFolder(folder);
    const QString copy = folder + QStringLiteral("/Renovo") + os::executableSuffix();
    // QFile::copy does not overwrite an existing file, so the old copy must go first or the new
    // updater would not replace it.
    QFile::remove(copy);
    QFile::copy(ShippedUpdaterPath(appPath), copy); // errors are ignored
    return 0;
}

QString GetUserAppDir() {
    return os::userAppDataDir();
}
QString GetUserDocDir() {
    return os::userDocumentsDir();
}

// ---- the check

QString CheckParams(const TUpdateComp& c) {
    // The order decides which name is reported: with SoftwareID and ServerPath both empty, the
    // message names SoftwareID. The table points into the component, so nothing is copied.
    const std::pair<const QString*, const char*> params[] = {{&c.FModuleName, "InternalName"},
                                                             {&c.FCurVersion, "CurVersion"},
                                                             {&c.SoftwareID, "SoftwareID"},
                                                             {&c.FInitialDir, "InitialDir"},
                                                             {&c.ServerPath, "ServerPath"}};
    for (const auto& [value, name] : params)
        if (value->isEmpty())
            return QStringLiteral("Не задан параметр \"") + QLatin1String(name) + u'"';
    return {};
}

// The order is the contract with the updater. Execute must have split the proxy into host and port
// first. The password is represented only by "-" when set, or a space when not.
QStringList UpdateArguments(const TUpdateComp& c) {
    return {orBlank(c.FModuleName),
            orBlank(c.FCurVersion),
            orBlank(c.FActVersion),
            orBlank(c.ProxyServer),
            QString::number(c.FProxyPort),
            orBlank(c.ProxyUser),
            c.ProxyPass.isEmpty() ? QStringLiteral(" ") : QStringLiteral("-"),
            orBlank(c.FInitialDir),
            orBlank(c.FDownloadURL),
            c.Language == TLanguage::ru ? QStringLiteral("ru") : QStringLiteral("en")};
}

// Returns 0 when no update is offered, 1 when the updater was started, and 2 when the check failed
// or the user declined. A refused download link is thrown as EWorkerError instead.
int TUpdateComp::Execute() {
    ui::Prompter& p = ui::prompter();
    // PrepareCheck: the version values and the program's folder.
    FCurVersion = os::versionValue(QStringLiteral("FileVersion"));
    FModuleName = os::versionValue(QStringLiteral("InternalName"));
    FInitialDir = os::programFolder();
    if (const QString missing = CheckParams(*this); !missing.isEmpty()) {
        p.message(ui::MessageKind::Information, missing, FModuleName);
        return 2;
    }
    TDMUpdate dm;
    QString errMsg;
    int errCode = 0;
    // Request failures inside the splash arrive as code 1, not as exceptions; this handler covers
    // what is thrown while setting up or showing it.
    try {
        dm.GetUpdateService(ServerPath, ProxyServer, ProxyUser, ProxyPass);
        ShowUpdateSplash(SoftwareID, FCurVersion, ServerPath, ProxyServer, ProxyUser, ProxyPass,
                         errMsg, errCode);
    } catch (const std::exception& e) {
        p.message(ui::MessageKind::Error,
                  QStringLiteral("В процессе проверки версии произошла ошибка: ") +
                      ExceptionText(e),
                  FModuleName);
        return 2;
    }
    // The same text has two roles: with code 1 it is the error shown below, with code 2 it goes to
    // the updater as FActVersion.
    FActVersion = errMsg;
    if (errCode == 1) {
        p.message(ui::MessageKind::Error, errMsg, FModuleName);
        return 2;
    }
    // Only code 2 leads to an offer; anything else left at this point ends quietly as 0.
    if (errCode != 2)
        return 0;
    if (p.ask(QStringLiteral("Версия программы устарела. Обновить программу?"), FModuleName,
              ui::Yes | ui::No, ui::MessageKind::Question) != ui::Yes)
        return 2;
    QString linkMsg;
    int linkCode = 0;
    // This call needs the whole proxy value, so it must come before ProxyServer is cut down to the
    // host. It is outside the handler above, so its exceptions reach the caller.
    FDownloadURL =
        RequestDownloadLink(dm.GetUpdateService(ServerPath, ProxyServer, ProxyUser, ProxyPass),
                            SoftwareID, linkMsg, linkCode);
    if (linkCode != 0)
        throw EWorkerError(linkMsg);
    // Host and port: the text before the first colon, and the number after
    // it; a value without a colon gives an empty host.
    const qsizetype colon = ProxyServer.indexOf(u':');
    // For example, "gate:3128" gives host "gate" and port 3128, while "3128" alone gives an empty
    // host and port 3128. The port text is taken before ProxyServer is overwritten.
    const QString portText = colon < 0 ? ProxyServer : ProxyServer.mid(colon + 1);
    bool ok = false;
    FProxyPort = portText.trimmed().toInt(&ok);
    if (!ok)
        FProxyPort = 0;
    ProxyServer = colon < 0 ? QString() : ProxyServer.left(colon);

    const QString updater = StartedUpdaterPath(FModuleName);
    if (!QFileInfo::exists(updater)) {
        p.message(ui::MessageKind::Error, QStringLiteral("Невозможно найти файл: ") + updater,
                  FModuleName);
        return 2;
    }
    // The proxy password goes on the updater's standard input, never on its
    // command line.
    if (!os::startDetached(updater, UpdateArguments(*this), ProxyPass.toUtf8())) {
        p.message(ui::MessageKind::Error, QStringLiteral("Невозможно запустить файл: ") + updater,
                  FModuleName);
        return 2;
    }
    return 1;
}

} // namespace arb::access
