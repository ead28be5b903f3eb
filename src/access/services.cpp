/*
 * Turns typed method calls into SOAP requests and the answers back into C++ values. A proxy method
 * lists its parameters in a Call and runs it over the transport given to the proxy; it then copies
 * what came back into the caller's references. Faults leave through RaiseRegisteredFault. An
 * answer that lacks a named parameter is refused before the first reference is written, so the
 * caller's variables are still untouched at that point. The only thing a proxy keeps between calls
 * is its transport reference.
 */
#include "access/services.h"

#include "platform/soap/soap_error.h"

namespace arb::access {

using soap::RpcCall;
using soap::RpcResult;
using soap::SoapParam;
using soap::SoapType;
using soap::SoapValue;

// These strings are built at run time while the program starts, so static initialisers in other
// source files must not rely on them being filled yet.
const QString IPathLoaderSrv::kNamespace = QStringLiteral("urn:uPathLoaderIntf-IPathLoaderSrv");
const QString IPathLoaderSrv::kPathName = QStringLiteral("IPathLoaderSrv");
const QString IUpdateSrv::kNamespace = QStringLiteral("urn:UpdateSrvIntf-IUpdateSrv");
const QString IUpdateSrv::kPathName = QStringLiteral("IUpdateSrv");
const QString ILogin::kNamespace = QStringLiteral("urn:LoginIntf-ILogin");
// The path differs from the interface name here: the address ends in /soap/ILoginSRV, while
// requests carry the ILogin namespace. Replacing one by the other would change where calls go or
// what they ask for.
const QString ILogin::kPathName = QStringLiteral("ILoginSRV");
const QString IQuorbInfo::kNamespace = QStringLiteral("urn:QuorbInfoIntf-IQuorbInfo");
const QString IQuorbInfo::kPathName = QStringLiteral("IQuorbInfo");
const QString ILoginSRV::kNamespace = QStringLiteral("urn:uLoginSrvIntf-ILoginSrv");
const QString ILoginDS::kNamespace = QStringLiteral("urn:quorbDSLServerIntf-IDSLogin");
const QString IDSLoginCA::kNamespace = QStringLiteral("urn:quorbDSLServerIntf-IDSLoginCA");
// Same text as the constant of the outer IQuorbInfo, but a member of a separate class, so each
// needs its own definition.
const QString quorbinfo::IQuorbInfo::kNamespace = QStringLiteral("urn:QuorbInfoIntf-IQuorbInfo");

// Trims only white space around the base address. A base of " server " and the name IUpdateSrv
// give "server/soap/IUpdateSrv"; the slash before soap is added here, so the base should come
// without one at its end.
QUrl ServiceUrl(const QString& baseAddress, const QString& interfaceName) {
    return QUrl(baseAddress.trimmed() + QStringLiteral("/soap/") + interfaceName);
}

namespace {

// The false flag marks a value that only travels to the server. Names are given as Latin-1
// literals and must match the remote parameter names.
SoapParam in(const char* name, const SoapValue& v) {
    return {QString::fromLatin1(name), v, false};
}
// The true flag marks a value that is sent and also returned; the methods below read such values
// with RpcResult::param after the call.
SoapParam back(const char* name, const SoapValue& v) {
    return {QString::fromLatin1(name), v, true};
}

// One call: the in- and back-parameters in declaration order; the names of
// the out-parameters and the back-parameters the answer must hold.
struct Call {
    // Both references are borrowed. The proxies use a Call as a temporary within one statement,
    // with the transport and the static namespace outliving it; a stored Call would have to
    // respect the same lifetimes.
    soap::HttpTransport& t;
    const QString& ns;
    QString method;
    QList<SoapParam> params;
    // Left as std::nullopt for remote procedures that have no result, such as the login calls,
    // which answer only through parameters.
    std::optional<SoapType> returnType;

    // Sends the call, translates a fault and then checks that each name in returned is present.
    // Methods that answer only with a result pass no names, and the check then does nothing.
    RpcResult run(const QStringList& returned = {}) const {
        // The third field joins namespace and method, for example
        // "urn:UpdateSrvIntf-IUpdateSrv#CheckVersionNew".
        RpcCall c{method, ns, ns + u'#' + method, params};
        RpcResult r;
        try {
            r = t.call(c, returnType);
        } catch (const soap::SoapFault& f) {
            // This function does not return, so the loop below is never reached with an unfilled
            // result. Exceptions of other types pass through unchanged.
            RaiseRegisteredFault(f);
        }
        // Has to run before the callers read anything: outText passes the found element on without
        // testing it. The error text names both the method and the lacking parameter.
        for (const QString& name : returned)
            if (!r.answer->find(name))
                throw soap::SoapParseError(
                    QStringLiteral("The answer to %1 lacks %2").arg(method, name));
        return r;
    }
};

// Reads a parameter that the server only returns. Such a parameter is not in the request's list,
// so its type is stated here instead of coming from a sent value. The name must also have been
// passed to run().
QString outText(const RpcResult& r, const QString& name) {
    return r.answer->convert(r.answer->find(name), SoapType::WideString).toString();
}

} // namespace

// Menu, Paths and Msg are pure out-parameters: their contents on entry are not sent, they are only
// named in the list that run() checks.
bool PathLoaderSrvProxy::GetDllPathAndMenu(const QString& SoftwareID, const QString& MenuID,
                                           QString& Menu, QString& Paths, QString& Msg) {
    const RpcResult r =
        Call{t_,
             kNamespace,
             QStringLiteral("GetDllPathAndMenu"),
             {in("SoftwareID", SoapValue::wideString(SoftwareID)),
              in("MenuID", SoapValue::wideString(MenuID))},
             SoapType::Boolean}
            .run({QStringLiteral("Menu"), QStringLiteral("Paths"), QStringLiteral("Msg")});
    // The three texts are assigned whether the Boolean result is true or false, so the caller has
    // to look at the result to know how to read them.
    Menu = outText(r, QStringLiteral("Menu"));
    Paths = outText(r, QStringLiteral("Paths"));
    Msg = outText(r, QStringLiteral("Msg"));
    return r.returnValue.toBool();
}

// strErrMsg and iErrCode travel both ways. Their current values go into the request, so iErrCode
// must be initialised before the call.
int UpdateSrvProxy::CheckVersion(const QString& strModuleName, const QString& strVersion,
                                 int iBaseType, int iSection, QString& strErrMsg, int& iErrCode) {
    const RpcResult r = Call{t_,
                             kNamespace,
                             QStringLiteral("CheckVersion"),
                             {in("strModuleName", SoapValue::wideString(strModuleName)),
                              in("strVersion", SoapValue::wideString(strVersion)),
                              in("iBaseType", SoapValue::integer(iBaseType)),
                              in("iSection", SoapValue::integer(iSection)),
                              back("strErrMsg", SoapValue::wideString(strErrMsg)),
                              back("iErrCode", SoapValue::integer(iErrCode))},
                             SoapType::Int}
                            .run({QStringLiteral("strErrMsg"), QStringLiteral("iErrCode")});
    // The error text and code are written on every completed call, next to the result; a remote
    // error reported this way does not throw.
    strErrMsg = r.param(QStringLiteral("strErrMsg")).toString();
    iErrCode = r.param(QStringLiteral("iErrCode")).toInt();
    return r.returnValue.toInt();
}

// Names the software by one ID where CheckVersion takes a module name, base type and section; the
// error parameters behave the same.
int UpdateSrvProxy::CheckVersionNew(const QString& strSoftwareID, const QString& strVersion,
                                    QString& strErrMsg, int& iErrCode) {
    const RpcResult r = Call{t_,
                             kNamespace,
                             QStringLiteral("CheckVersionNew"),
                             {in("strSoftwareID", SoapValue::wideString(strSoftwareID)),
                              in("strVersion", SoapValue::wideString(strVersion)),
                              back("strErrMsg", SoapValue::wideString(strErrMsg)),
                              back("iErrCode", SoapValue::integer(iErrCode))},
                             SoapType::Int}
                            .run({QStringLiteral("strErrMsg"), QStringLiteral("iErrCode")});
    strErrMsg = r.param(QStringLiteral("strErrMsg")).toString();
    iErrCode = r.param(QStringLiteral("iErrCode")).toInt();
    return r.returnValue.toInt();
}

// The returned text is the result, while the error text and code come back separately through the
// references, which are also sent.
QString UpdateSrvProxy::GetDownloadLink(const QString& strModuleName, int iSection,
                                        QString& strErrMsg, int& iErrCode) {
    const RpcResult r = Call{t_,
                             kNamespace,
                             QStringLiteral("GetDownloadLink"),
                             {in("strModuleName", SoapValue::wideString(strModuleName)),
                              in("iSection", SoapValue::integer(iSection)),
                              back("strErrMsg", SoapValue::wideString(strErrMsg)),
                              back("iErrCode", SoapValue::integer(iErrCode))},
                             SoapType::WideString}
                            .run({QStringLiteral("strErrMsg"), QStringLiteral("iErrCode")});
    strErrMsg = r.param(QStringLiteral("strErrMsg")).toString();
    iErrCode = r.param(QStringLiteral("iErrCode")).toInt();
    return r.returnValue.toString();
}

// Variant of GetDownloadLink keyed by the software ID alone, with no section.
QString UpdateSrvProxy::GetDownloadLinkNew(const QString& strSoftwareID, QString& strErrMsg,
                                           int& iErrCode) {
    const RpcResult r = Call{t_,
                             kNamespace,
                             QStringLiteral("GetDownloadLinkNew"),
                             {in("strSoftwareID", SoapValue::wideString(strSoftwareID)),
                              back("strErrMsg", SoapValue::wideString(strErrMsg)),
                              back("iErrCode", SoapValue::integer(iErrCode))},
                             SoapType::WideString}
                            .run({QStringLiteral("strErrMsg"), QStringLiteral("iErrCode")});
    strErrMsg = r.param(QStringLiteral("strErrMsg")).toString();
    iErrCode = r.param(QStringLiteral("iErrCode")).toInt();
    return r.returnValue.toString();
}

double LoginProxy::GetServerDateTime() {
    // No names are passed to run(), since there is nothing but the result to read. The temporary
    // Call lives until the statement ends, which covers the whole chain.
    return Call{t_, kNamespace, QStringLiteral("GetServerDateTime"), {}, SoapType::Double}
        .run()
        .returnValue.toDouble();
}

// The whole AuthorizedUserData record is sent along with the credentials, so fields left from an
// earlier login go out too unless the caller passes a fresh one.
void LoginProxy::LoginByPassword(const TAuthorisationData& AuthorisationData,
                                 TAuthorizedUserData& AuthorizedUserData) {
    const RpcResult r = Call{t_,
                             kNamespace,
                             QStringLiteral("LoginByPassword"),
                             {in("AuthorisationData", AuthorisationData.ToSoap()),
                              back("AuthorizedUserData", AuthorizedUserData.ToSoap())},
                             std::nullopt}
                            .run({QStringLiteral("AuthorizedUserData")});
    // Replaces the record as a whole instead of merging. If the server returns null, FromSoap
    // gives a new instance, so the caller then holds an empty SessionKey, IDTrader 0 and ErrorCode
    // 0.
    AuthorizedUserData =
        TAuthorizedUserData::FromSoap(r.param(QStringLiteral("AuthorizedUserData")));
}

// TempKey is sent with its old content and overwritten by the returned one.
void LoginProxy::GetTempKey(QString& TempKey) {
    const RpcResult r = Call{t_,
                             kNamespace,
                             QStringLiteral("GetTempKey"),
                             {back("TempKey", SoapValue::wideString(TempKey))},
                             std::nullopt}
                            .run({QStringLiteral("TempKey")});
    TempKey = r.param(QStringLiteral("TempKey")).toString();
}

// Delivers the time through the parameter, not as a result as GetServerDateTime does; the value on
// entry is sent and must be initialised.
void LoginProxy::GetServerUTCDateTime(double& ServerDateTime) {
    const RpcResult r = Call{t_,
                             kNamespace,
                             QStringLiteral("GetServerUTCDateTime"),
                             {back("ServerDateTime", SoapValue::real(ServerDateTime))},
                             std::nullopt}
                            .run({QStringLiteral("ServerDateTime")});
    ServerDateTime = r.param(QStringLiteral("ServerDateTime")).toDouble();
}

void LoginProxy::LoginByElectronicSignature(const TAuthorisationDataEDS& AuthorisationData,
                                            TAuthorizedUserData& AuthorizedUserData,
                                            TSignerCertificateData& SignerCertificateData) {
    // Both records are declared as back-parameters and both are named for the check, so an answer
    // that holds only one of them raises before either is replaced.
    const RpcResult r =
        Call{t_,
             kNamespace,
             QStringLiteral("LoginByElectronicSignature"),
             {in("AuthorisationData", AuthorisationData.ToSoap()),
              back("AuthorizedUserData", AuthorizedUserData.ToSoap()),
              back("SignerCertificateData", SignerCertificateData.ToSoap())},
             std::nullopt}
            .run({QStringLiteral("AuthorizedUserData"), QStringLiteral("SignerCertificateData")});
    AuthorizedUserData =
        TAuthorizedUserData::FromSoap(r.param(QStringLiteral("AuthorizedUserData")));
    SignerCertificateData =
        TSignerCertificateData::FromSoap(r.param(QStringLiteral("SignerCertificateData")));
}

// The hash is forwarded as given; no hashing happens here, so the caller must not pass the plain
// password. AIDTrader is sent as well and must hold a value.
void LoginProxy::GetTempCode(const QString& ALogin, const QString& APasswordHash, int& AIDTrader) {
    const RpcResult r = Call{t_,
                             kNamespace,
                             QStringLiteral("GetTempCode"),
                             {in("ALogin", SoapValue::wideString(ALogin)),
                              in("APasswordHash", SoapValue::wideString(APasswordHash)),
                              back("AIDTrader", SoapValue::integer(AIDTrader))},
                             std::nullopt}
                            .run({QStringLiteral("AIDTrader")});
    AIDTrader = r.param(QStringLiteral("AIDTrader")).toInt();
}

// Same exchange as LoginByPassword, with the trader's ID and the SMS code in place of login and
// password.
void LoginProxy::LogInBySMSCode(const TAuthorisationDataPhone& AuthorisationData,
                                TAuthorizedUserData& AuthorizedUserData) {
    const RpcResult r = Call{t_,
                             kNamespace,
                             QStringLiteral("LogInBySMSCode"),
                             {in("AuthorisationData", AuthorisationData.ToSoap()),
                              back("AuthorizedUserData", AuthorizedUserData.ToSoap())},
                             std::nullopt}
                            .run({QStringLiteral("AuthorizedUserData")});
    AuthorizedUserData =
        TAuthorizedUserData::FromSoap(r.param(QStringLiteral("AuthorizedUserData")));
}

// Response is only returned, never sent, hence outText and its entry in the checked list. It is
// assigned for a false result too.
bool NoticesProxy::GetNotices(const QString& Request, QString& Response) {
    const RpcResult r = Call{t_,
                             kNamespace,
                             QStringLiteral("GetNotices"),
                             {in("Request", SoapValue::wideString(Request))},
                             SoapType::Boolean}
                            .run({QStringLiteral("Response")});
    Response = outText(r, QStringLiteral("Response"));
    return r.returnValue.toBool();
}

} // namespace arb::access
