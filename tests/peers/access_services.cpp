/*
 * Answers SOAP requests on behalf of four exchange services, using interface tables and answers
 * that a test supplies. Constructing AccessServices builds four ScriptedService objects, each of
 * which registers one handler per method plus a fallback with the simulator. A request then goes
 * through handle(), which checks it against the method's signature, records it, runs the script if
 * there is one, and turns the resulting ServiceAnswer into an HTTP response. The ObjectSpec
 * functions supply the object layouts that the login table points to. Tests read the recorded
 * calls back through lastCall() and value().
 */
#include "peers/access_services.h"

namespace arb::sim {

namespace {
using K = Kind;

// The phrase is used twice by handle(): as the reason in the status line and as the visible text
// of the HTML body. A status without its own case gives "Error".
QByteArray reasonOf(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 407:
        return "Proxy Authentication Required";
    case 408:
        return "Request Timeout";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

// Supplies the value sent when the script gives none, for the return value and for out-only
// parameters. Booleans default to true, so an unscripted boolean method reports success. A kind
// without a case yields an invalid QVariant.
QVariant emptyOf(const ParamSignature& p) {
    switch (p.kind) {
    case K::Int:
        return 0;
    case K::Double:
    case K::Float:
        return 0.0;
    case K::Boolean:
        return true;
    case K::String:
        return QString();
    case K::StringArray:
        return QStringList();
    case K::ObjectArray:
        return QVariantList();
    case K::Object:
        return QVariantMap();
    }
    return {};
}
} // namespace

const ObjectSpec& authorisationDataSpec() {
    // The static local is built on the first call and lives until program exit, so the parameter
    // tables can keep its address. The same holds for the other spec functions below.
    static const ObjectSpec s{QStringLiteral("urn:LoginClasses"),
                              QStringLiteral("TAuthorisationData"),
                              {{"Login", K::String},
                               {"Password", K::String},
                               {"IDApplication", K::String},
                               {"ApplicationVersion", K::String}}};
    return s;
}
const ObjectSpec& authorisationDataEDSSpec() {
    static const ObjectSpec s{QStringLiteral("urn:LoginClasses"),
                              QStringLiteral("TAuthorisationDataEDS"),
                              {{"TempKey", K::String},
                               {"TempKeySignature", K::String},
                               {"IDApplication", K::String},
                               {"ApplicationVersion", K::String}}};
    return s;
}
const ObjectSpec& authorisationDataPhoneSpec() {
    static const ObjectSpec s{
        QStringLiteral("urn:LoginClasses"),
        QStringLiteral("TAuthorisationDataPhone"),
        {{"IDTrader", K::Int}, {"SMSCode", K::String}, {"IDApplication", K::String}}};
    return s;
}
// Login methods use this as a back-parameter: the client sends an instance, and it is echoed
// unless the script puts its own under "AuthorizedUserData".
const ObjectSpec& authorizedUserDataSpec() {
    static const ObjectSpec s{QStringLiteral("urn:LoginClasses"),
                              QStringLiteral("TAuthorizedUserData"),
                              {{"SessionKey", K::String},
                               {"IDTrader", K::Int},
                               {"IDFirm", K::Int},
                               {"IDRole", K::Int},
                               {"ErrorCode", K::Int},
                               {"WarningMessage", K::String},
                               {"IDLanguage", K::String}}};
    return s;
}
const ObjectSpec& certificateOIDRecSpec() {
    static const ObjectSpec s{QStringLiteral("urn:CryptoClasses"),
                              QStringLiteral("TCertificateOIDRec"),
                              {{"OIDName", K::String}, {"OIDValue", K::String}}};
    return s;
}
const ObjectSpec& signerCertificateDataSpec() {
    // The two array properties point to the spec of their elements. Calling
    // certificateOIDRecSpec() inside this initialiser means that spec is complete before this one
    // refers to it.
    static const ObjectSpec s{QStringLiteral("urn:CryptoClasses"),
                              QStringLiteral("TSignerCertificateData"),
                              {{"SerialNumber", K::String},
                               {"PublicKey", K::String},
                               {"ValidFrom", K::Double},
                               {"ValidTo", K::Double},
                               {"ProviderType", K::Int},
                               {"SubjectInfo", K::ObjectArray, false, &certificateOIDRecSpec()},
                               {"IssuerInfo", K::ObjectArray, false, &certificateOIDRecSpec()}}};
    return s;
}

// The handlers capture this object and pointers into methods_. The service must therefore stay at
// its address while the simulator can call them, and methods_ must not change after construction,
// as a reallocation would leave those pointers dangling.
ScriptedService::ScriptedService(ExchangeSim& sim, QString name, QString path, QString nameSpace,
                                 QList<ServiceMethod> methods)
    : sim_(sim), name_(std::move(name)), path_(std::move(path)), ns_(std::move(nameSpace)),
      methods_(std::move(methods)) {
    for (const ServiceMethod& m : methods_) {
        const ServiceMethod* method = &m;
        // The key joins namespace and method name, for example "urn:LoginIntf-ILogin#GetTempKey".
        sim_.addHandler(path_, ns_ + u'#' + m.spec.name,
                        [this, method](const HttpRequest& r) { return handle(r, *method); });
    }
    // Registered under a null action, this handler reports the action it received to the simulator
    // and sends the same text back as a client fault. Nothing is added to calls_.
    sim_.addHandler(path_, QString(), [this](const HttpRequest& r) {
        const QString text =
            QStringLiteral("%1: unknown SOAPAction '%2'").arg(name_, r.soapAction());
        sim_.reject(text);
        return soapFault(QStringLiteral("SOAP-ENV:Client"), text);
    });
}

// Walks from the newest call back, so repeated calls give the latest one, and nullptr means the
// method had no accepted call. The pointer refers into calls_, so use it before another request is
// accepted, since appending may move the elements.
const SimCall* ScriptedService::lastCall(const QString& method) const {
    for (auto it = calls_.crbegin(); it != calls_.crend(); ++it)
        if (it->method == method)
            return &*it;
    return nullptr;
}

// Call parameters are matched by position: the index of the name in the method's signature selects
// the entry in call.params. Out-only parameters are not searched. An unknown method or name gives
// an invalid QVariant.
QVariant ScriptedService::value(const SimCall& call, const QString& name) const {
    for (const ServiceMethod& m : methods_) {
        if (m.spec.name != call.method)
            continue;
        for (int i = 0; i < m.spec.params.size() && i < call.params.size(); ++i)
            if (m.spec.params[i].name == name)
                return objectValue(call, call.params[i], m.spec.params[i]);
    }
    return {};
}

// The answer's fields are tried in a fixed order: close, then status, then fault, then a normal
// response. With both status 503 and a fault set, the client sees the 503.
HttpResponse ScriptedService::handle(const HttpRequest& r, const ServiceMethod& m) {
    const MethodSignature& spec = m.spec;
    SimCall call;
    try {
        call = checkRpcRequest(r, ns_, spec);
    } catch (const SimError& e) {
        // A refused request returns here, before anything is recorded and before the script runs,
        // so calls() holds accepted requests only.
        const QString text = QStringLiteral("%1.%2 refused: %3").arg(name_, spec.name, e.message());
        sim_.reject(text);
        return soapFault(QStringLiteral("SOAP-ENV:Client"), text);
    }
    // Both lists grow together, so targets()[i] belongs to calls()[i]. Recording comes before the
    // script, which can therefore already find its own call in calls().
    calls_.append(call);
    targets_.append(r.target);
    ServiceAnswer a;
    // Without a script, the default ServiceAnswer stays in place and leads to the normal response
    // branch.
    if (auto s = scripts_.constFind(spec.name); s != scripts_.constEnd())
        a = (*s)(call);
    HttpResponse resp;
    if (a.close) {
        resp.dropConnection = true;
    } else if (a.status > 0) {
        resp.status = a.status;
        resp.reason = reasonOf(a.status);
        resp.contentType = "text/html";
        resp.body = "<html><body>" + resp.reason + "</body></html>";
    } else if (a.fault) {
        // Scripted faults carry the Server code, while refused requests carry the Client code, so
        // a test can tell them apart.
        resp = soapFault(QStringLiteral("SOAP-ENV:Server"), *a.fault);
        // The detail is spliced in by text replacement and is not escaped, so it must be
        // well-formed XML. It appears only if the fault body contains exactly "<faultactor/>".
        if (!a.faultDetail.isEmpty())
            resp.body.replace("<faultactor/>",
                              "<faultactor/><detail>" + a.faultDetail.toUtf8() + "</detail>");
    } else {
        // Builds one response element. A mistyped element keeps its name but gets type xsd:string
        // and the scripted text: mistype {"iErrCode": "abc"} sends "abc" where an integer is
        // declared.
        const auto out = [&](const ParamSignature& p, const QVariant& v) {
            SimOut o{p.name, p.kind, v, p.object, {}};
            if (a.mistype.contains(p.name)) {
                o.typeOverride = QStringLiteral("xsd:string");
                o.value = a.mistype.value(p.name);
            }
            return o;
        };
        // Stays empty both for methods declared without a result and when the script omits
        // "return".
        std::optional<SimOut> ret;
        if (spec.result && !a.omit.contains(QStringLiteral("return"))) {
            ParamSignature rp{QStringLiteral("return"), *spec.result};
            // Validity decides here, not emptiness: a scripted empty QString is a valid QVariant
            // and is sent as it is.
            QVariant v = a.result.isValid() ? a.result : emptyOf(rp);
            ret = out(rp, v);
        }
        QList<SimOut> outs;
        for (int i = 0; i < spec.params.size(); ++i) {
            const ParamSignature& p = spec.params[i];
            if (!p.inOut || a.omit.contains(p.name))
                continue;
            // An unscripted back-parameter is decoded from the request and returned, so iErrCode
            // sent as 7 comes back as 7. The index works because call.params follows the order of
            // the signature.
            const QVariant v = a.outs.contains(p.name) ? a.outs.value(p.name)
                                                       : objectValue(call, call.params[i], p);
            outs.append(out(p, v));
        }
        // These were not part of the request, so there is nothing to echo and emptyOf() fills the
        // gaps. They follow the back-parameters in table order.
        for (const ParamSignature& p : m.outOnly)
            if (!a.omit.contains(p.name))
                outs.append(out(p, a.outs.contains(p.name) ? a.outs.value(p.name) : emptyOf(p)));
        resp = soapAnswer(buildResponse(ns_, spec.name, ret, outs, a.inlineObjects));
    }
    // Set for each accepted call, including dropped connections, status answers and faults.
    resp.delayMs = a.delayMs;
    return resp;
}

// Each table entry holds a signature (name, parameters, result type) followed by its out-only
// parameters. A true after the kind marks a back-parameter, and std::nullopt means no return
// element. Order matters, because values are matched to names by position. For example, an
// unscripted CheckVersion returns 0 and echoes strErrMsg and iErrCode.
AccessServices::AccessServices(ExchangeSim& sim)
    : pathLoader(
          sim, QStringLiteral("IPathLoaderSrv"), QStringLiteral("/soap/IPathLoaderSrv"),
          QStringLiteral("urn:uPathLoaderIntf-IPathLoaderSrv"),
          {{{"GetDllPathAndMenu", {{"SoftwareID", K::String}, {"MenuID", K::String}}, K::Boolean},
            {{"Menu", K::String}, {"Paths", K::String}, {"Msg", K::String}}}}),
      update(sim, QStringLiteral("IUpdateSrv"), QStringLiteral("/soap/IUpdateSrv"),
             QStringLiteral("urn:UpdateSrvIntf-IUpdateSrv"),
             {{{"CheckVersion",
                {{"strModuleName", K::String},
                 {"strVersion", K::String},
                 {"iBaseType", K::Int},
                 {"iSection", K::Int},
                 {"strErrMsg", K::String, true},
                 {"iErrCode", K::Int, true}},
                K::Int},
               {}},
              {{"CheckVersionNew",
                {{"strSoftwareID", K::String},
                 {"strVersion", K::String},
                 {"strErrMsg", K::String, true},
                 {"iErrCode", K::Int, true}},
                K::Int},
               {}},
              {{"GetDownloadLink",
                {{"strModuleName", K::String},
                 {"iSection", K::Int},
                 {"strErrMsg", K::String, true},
                 {"iErrCode", K::Int, true}},
                K::String},
               {}},
              {{"GetDownloadLinkNew",
                {{"strSoftwareID", K::String},
                 {"strErrMsg", K::String, true},
                 {"iErrCode", K::Int, true}},
                K::String},
               {}}}),
      login(sim, QStringLiteral("ILogin"), QStringLiteral("/soap/ILoginSRV"),
            QStringLiteral("urn:LoginIntf-ILogin"),
            {{{"GetServerDateTime", {}, K::Double}, {}},
             {{"LoginByPassword",
               {{"AuthorisationData", K::Object, false, &authorisationDataSpec()},
                {"AuthorizedUserData", K::Object, true, &authorizedUserDataSpec()}},
               std::nullopt},
              {}},
             {{"GetTempKey", {{"TempKey", K::String, true}}, std::nullopt}, {}},
             {{"GetServerUTCDateTime", {{"ServerDateTime", K::Double, true}}, std::nullopt}, {}},
             {{"LoginByElectronicSignature",
               {{"AuthorisationData", K::Object, false, &authorisationDataEDSSpec()},
                {"AuthorizedUserData", K::Object, true, &authorizedUserDataSpec()},
                {"SignerCertificateData", K::Object, true, &signerCertificateDataSpec()}},
               std::nullopt},
              {}},
             {{"GetTempCode",
               {{"ALogin", K::String}, {"APasswordHash", K::String}, {"AIDTrader", K::Int, true}},
               std::nullopt},
              {}},
             {{"LogInBySMSCode",
               {{"AuthorisationData", K::Object, false, &authorisationDataPhoneSpec()},
                {"AuthorizedUserData", K::Object, true, &authorizedUserDataSpec()}},
               std::nullopt},
              {}}}),
      notices(sim, QStringLiteral("IQuorbInfo"), QStringLiteral("/soap/IQuorbInfo"),
              QStringLiteral("urn:QuorbInfoIntf-IQuorbInfo"),
              {{{"GetNotices", {{"Request", K::String}}, K::Boolean}, {{"Response", K::String}}}}) {
}

} // namespace arb::sim
