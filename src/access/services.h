/*
 * Separates what can be asked of each service from how it is sent. Callers can work with an
 * abstract interface, and a proxy derived from it supplies the SOAP call. To reach a service,
 * ServiceUrl joins a base address with the interface's kPathName, a transport is set up for that
 * address, and the proxy borrows it. Arguments taken by const reference or by value only go in,
 * while non-const references bring results back. Interfaces without a kPathName have no proxy
 * here.
 */
#pragma once
// The remote interfaces of the path-loader, update, login and notice
// services, and the SOAP proxies of the four the client calls. Each proxy
// makes its calls over a transport whose address is the service's base
// address + "/soap/" + the interface's name. An answer lacking or mistyping
// the result or a returned parameter raises SoapParseError; a fault raises
// SoapFault (or the registered fault class its detail names).

#include "access/remotable.h"
#include "platform/soap/http_transport.h"

#include <QString>

namespace arb::access {

// ---- called interfaces

class IPathLoaderSrv {
public:
    // Used twice in each request: as the namespace, and again with "#" and the method name
    // appended. It has to match the server's registration exactly.
    static const QString kNamespace; // "urn:uPathLoaderIntf-IPathLoaderSrv"
    static const QString kPathName;  // "IPathLoaderSrv"
    // Virtual so that a proxy can be deleted through a pointer to its interface; the other
    // interfaces have one for the same reason.
    virtual ~IPathLoaderSrv() = default;
    // Menu, Paths and Msg are outputs only; what they hold on entry does not reach the server.
    virtual bool GetDllPathAndMenu(const QString& SoftwareID, const QString& MenuID, QString& Menu,
                                   QString& Paths, QString& Msg) = 0;
};

// Has two generations of the same questions: one keyed by module name and section, one by a single
// software ID. In both, the error text and code are sent as well as returned, so they must be
// initialised first.
class IUpdateSrv {
public:
    static const QString kNamespace; // "urn:UpdateSrvIntf-IUpdateSrv"
    static const QString kPathName;  // "IUpdateSrv"
    virtual ~IUpdateSrv() = default;
    virtual int CheckVersion(const QString& strModuleName, const QString& strVersion, int iBaseType,
                             int iSection, QString& strErrMsg, int& iErrCode) = 0; // not called
    // Reports in three places: the returned number, strErrMsg and iErrCode. Only transport, parse
    // and fault conditions arrive as exceptions.
    virtual int CheckVersionNew(const QString& strSoftwareID, const QString& strVersion,
                                QString& strErrMsg, int& iErrCode) = 0;
    virtual QString GetDownloadLink(const QString& strModuleName, int iSection, QString& strErrMsg,
                                    int& iErrCode) = 0; // not called
    // The link is the return value; the error code and text have to be read from the references.
    virtual QString GetDownloadLinkNew(const QString& strSoftwareID, QString& strErrMsg,
                                       int& iErrCode) = 0;
};

// The one called interface whose kPathName is not its own class name. Build its address from
// kPathName, not from the name ILogin.
class ILogin {
public:
    static const QString kNamespace; // "urn:LoginIntf-ILogin"
    static const QString kPathName;  // "ILoginSRV": the login service's address
    virtual ~ILogin() = default;
    // A date-time held as a double, handed over without any conversion on this side.
    virtual double GetServerDateTime() = 0;
    // AuthorizedUserData goes both ways and is replaced whole. The server's ErrorCode and
    // WarningMessage come back inside it, so a call that returns without throwing still has to be
    // checked there.
    virtual void LoginByPassword(const TAuthorisationData& AuthorisationData,
                                 TAuthorizedUserData& AuthorizedUserData) = 0;
    // The current text of TempKey is part of the request; the returned key replaces it.
    virtual void GetTempKey(QString& TempKey) = 0;
    virtual void GetServerUTCDateTime(double& ServerDateTime) = 0; // not called
    // Besides the session record this returns the signer's certificate data. Both are sent in
    // their present state, so start with new instances if nothing old should go out.
    virtual void LoginByElectronicSignature(const TAuthorisationDataEDS& AuthorisationData,
                                            TAuthorizedUserData& AuthorizedUserData,
                                            TSignerCertificateData& SignerCertificateData) = 0;
    // Expects a hash that the caller has already computed.
    virtual void GetTempCode(const QString& ALogin, const QString& APasswordHash,
                             int& AIDTrader) = 0; // not called
    virtual void LogInBySMSCode(const TAuthorisationDataPhone& AuthorisationData,
                                TAuthorizedUserData& AuthorizedUserData) = 0; // not called
};

// The notice interface (unit quorbMessageBoardIntf).
class IQuorbInfo {
public:
    static const QString kNamespace; // "urn:QuorbInfoIntf-IQuorbInfo"
    static const QString kPathName;  // "IQuorbInfo"
    virtual ~IQuorbInfo() = default;
    // Response is filled whatever the Boolean result is.
    virtual bool GetNotices(const QString& Request, QString& Response) = 0;
};

// ---- declared only: the client never calls these

class ILoginSRV {
public:
    // No kPathName here, so there is no path to give to ServiceUrl. The class name equals the path
    // of ILogin, yet the namespace is a different one; the two must not be mixed up.
    static const QString kNamespace; // "urn:uLoginSrvIntf-ILoginSrv"
    virtual ~ILoginSRV() = default;
    virtual double GetServerDateTime() = 0;
    virtual bool GetLoginTicket(const QString& Request, QString& Response) = 0;
    virtual void LoginByPassword(const TAuthorisationData& AuthorisationData,
                                 TAuthorizedUserData& AuthorizedUserData) = 0;
};

// Mixes two styles of login: the LogInTrader, LogInByEDS and LogInByTelephone calls fill
// TTraderData, the others fill TAuthorizedUserData. GetTempKey hands out text, while the first two
// take the key as bytes.
class ILoginDS {
public:
    static const QString kNamespace; // "urn:quorbDSLServerIntf-IDSLogin"
    virtual ~ILoginDS() = default;
    virtual void GetTempKey(QString& TempKey) = 0;
    virtual void GetServerUTCDateTime(double& ServerDateTime) = 0;
    virtual void LogInTrader(const QByteArray& TempKey, const QByteArray& TempKeySignature,
                             TTraderData& TraderData, TUserTraderData& UserTraderData) = 0;
    // Same inputs as LogInTrader, with the certificate's details returned in addition.
    virtual void LogInByEDS(const QByteArray& TempKey, const QByteArray& TempKeySignature,
                            TTraderData& TraderData, TUserTraderData& UserTraderData,
                            TUserCertificateInfo& UserCertificateInfo) = 0;
    virtual void LoginByElectronicSignature(const TAuthorisationDataEDS& AuthorisationData,
                                            TAuthorizedUserData& AuthorizedUserData,
                                            TSignerCertificateData& SignerCertificateData) = 0;
    virtual void GetTempCode(const QString& ALogin, const QString& APasswordHash,
                             int& AIDTrader) = 0;
    virtual void LogInByTelephone(int AIDTrader, const QString& ASmsCode, TTraderData& ATraderData,
                                  TUserTraderData& AUserTraderData) = 0;
    virtual void LogInBySMSCode(const TAuthorisationDataPhone& AuthorisationData,
                                TAuthorizedUserData& AuthorizedUserData) = 0;
};

// Close to ILoginDS but not interchangeable with it: GetTempKey returns bytes, and GetTempCode
// takes a telephone number and returns nothing.
class IDSLoginCA {
public:
    static const QString kNamespace; // "urn:quorbDSLServerIntf-IDSLoginCA"
    virtual ~IDSLoginCA() = default;
    virtual void GetServerUTCDateTime(double& ServerDateTime) = 0;
    virtual void GetTempKey(QByteArray& TempKey) = 0;
    virtual void LogInByEDS(const QByteArray& TempKey, const QByteArray& TempKeySignature,
                            TTraderDataCA& TraderData, TUserTraderDataCA& UserTraderData,
                            TUserCertificateInfoCA& UserCertificateInfo) = 0;
    virtual void GetTempCode(const QString& ATelephoneNumber) = 0;
    // The user data comes before the trader data here, the reverse of ILoginDS::LogInByTelephone.
    virtual void LogInByTelephone(const QString& ATelephoneNumber, const QString& ASmsCode,
                                  TUserTraderDataCA& AUserTraderData,
                                  TTraderDataCA& ATraderData) = 0;
};

// The interface of the same name in unit QuorbInfoIntf, a type of its own.
namespace quorbinfo {
// The namespace keeps this class apart from the outer IQuorbInfo. Inside quorbinfo the bare name
// means this one, so NoticesProxy has to stay outside to derive from the notice interface.
class IQuorbInfo {
public:
    static const QString kNamespace; // "urn:QuorbInfoIntf-IQuorbInfo"
    virtual ~IQuorbInfo() = default;
    virtual bool GetQuorbInfo(int IDTrader, double check_date, const QString& SessionKey,
                              TQuorbInfo& QuorbInfo,
                              TQuorbServFormatSettings& QuorbServFormatSettings) = 0;
    virtual bool GetQuorbDate(double& QuorbDate) = 0;
    virtual bool CheckSOAPConn() = 0;
    virtual bool GetNotices(const QString& Request, QString& Response) = 0;
};
} // namespace quorbinfo

// ---- SOAP proxies of the called interfaces

// The service address of an interface: the trimmed base address + "/soap/" + name.
QUrl ServiceUrl(const QString& baseAddress, const QString& interfaceName);

// Holds no data of its own beyond the borrowed transport, as do the other proxies. A transport is
// bound to one service address, so proxies of different services need separate ones.
class PathLoaderSrvProxy : public IPathLoaderSrv {
public:
    // Explicit, so a transport is never turned into a proxy silently in an argument list.
    explicit PathLoaderSrvProxy(soap::HttpTransport& t) : t_(t) {}
    bool GetDllPathAndMenu(const QString& SoftwareID, const QString& MenuID, QString& Menu,
                           QString& Paths, QString& Msg) override;

private:
    // Not owned: the transport must outlive the proxy. Being a reference it cannot be reseated, so
    // a proxy cannot be assigned to.
    soap::HttpTransport& t_;
};

class UpdateSrvProxy : public IUpdateSrv {
public:
    explicit UpdateSrvProxy(soap::HttpTransport& t) : t_(t) {}
    int CheckVersion(const QString& strModuleName, const QString& strVersion, int iBaseType,
                     int iSection, QString& strErrMsg, int& iErrCode) override;
    int CheckVersionNew(const QString& strSoftwareID, const QString& strVersion, QString& strErrMsg,
                        int& iErrCode) override;
    QString GetDownloadLink(const QString& strModuleName, int iSection, QString& strErrMsg,
                            int& iErrCode) override;
    QString GetDownloadLinkNew(const QString& strSoftwareID, QString& strErrMsg,
                               int& iErrCode) override;

private:
    soap::HttpTransport& t_;
};

// Keeps no session. The SessionKey received at login is in the caller's record, and the proxy does
// not add it to later calls.
class LoginProxy : public ILogin {
public:
    explicit LoginProxy(soap::HttpTransport& t) : t_(t) {}
    double GetServerDateTime() override;
    void LoginByPassword(const TAuthorisationData& AuthorisationData,
                         TAuthorizedUserData& AuthorizedUserData) override;
    void GetTempKey(QString& TempKey) override;
    void GetServerUTCDateTime(double& ServerDateTime) override;
    void LoginByElectronicSignature(const TAuthorisationDataEDS& AuthorisationData,
                                    TAuthorizedUserData& AuthorizedUserData,
                                    TSignerCertificateData& SignerCertificateData) override;
    void GetTempCode(const QString& ALogin, const QString& APasswordHash, int& AIDTrader) override;
    void LogInBySMSCode(const TAuthorisationDataPhone& AuthorisationData,
                        TAuthorizedUserData& AuthorizedUserData) override;

private:
    soap::HttpTransport& t_;
};

// Implements the outer, one-method IQuorbInfo; the larger interface in quorbinfo has the same
// remote namespace but is unrelated as a C++ type.
class NoticesProxy : public IQuorbInfo {
public:
    explicit NoticesProxy(soap::HttpTransport& t) : t_(t) {}
    bool GetNotices(const QString& Request, QString& Response) override;

private:
    soap::HttpTransport& t_;
};

} // namespace arb::access
