#pragma once
// The path-loader, update, login and notice services of the fake exchange
// at "/soap/IPathLoaderSrv", "/soap/IUpdateSrv", "/soap/ILoginSRV" and
// "/soap/IQuorbInfo". Every request is checked by the fake's own parser
// against the interface's table (namespace, action, names, order, xsi types,
// object layout); each answer is scripted per method by the test: values,
// back- and out-parameters, a fault, an HTTP status, a dropped connection,
// a delay, objects inline instead of multi-ref, an element left out or
// mistyped. Unscripted calls succeed with true / 0 / "" and the
// back-parameters echoed. Every accepted call is recorded.

#include "peers/exchange_sim.h"

#include <QHash>
#include <QList>
#include <QVariant>
#include <functional>
#include <optional>

namespace arb::sim {

struct ServiceAnswer {
    QVariant result = {}; // the return value; invalid: true / 0 / ""
    QHash<QString, QVariant> outs =
        {}; // back- and out-parameters by name; absent back ones are echoed
    std::optional<QString> fault = {}; // a SOAP fault with this text (HTTP 500)
    QString faultDetail = {};          // raw XML inside <detail>
    int status = 0;             // an HTTP status (400–503) with a plain body instead of an answer
    bool close = false;         // the connection closed without an answer
    int delayMs = 0;            // delay before answering
    bool inlineObjects = false; // objects inline instead of multi-ref elements
    QStringList omit = {};      // elements ("return" or parameter names) left out
    QHash<QString, QString> mistype = {}; // elements written as xsd:string with this text
};

struct ServiceMethod {
    MethodSignature spec;          // the sent parameters (in and back)
    QList<ParamSignature> outOnly; // returned, not sent
};

class ScriptedService {
public:
    ScriptedService(ExchangeSim& sim, QString name, QString path, QString nameSpace,
                    QList<ServiceMethod> methods);

    const QString& path() const { return path_; }
    const QString& nameSpace() const { return ns_; }

    using Script = std::function<ServiceAnswer(const SimCall&)>;
    void script(const QString& method, Script s) { scripts_.insert(method, std::move(s)); }
    void answer(const QString& method, const ServiceAnswer& a) {
        scripts_.insert(method, [a](const SimCall&) { return a; });
    }

    const QList<SimCall>& calls() const { return calls_; }
    // The request-line target of each accepted call (an absolute URI when
    // the call came through the fake as a proxy).
    const QList<QByteArray>& targets() const { return targets_; }
    const SimCall* lastCall(const QString& method) const;
    // The request's value of a parameter: text, string list, or for objects
    // a QVariantMap of the properties (arrays of objects a QVariantList).
    QVariant value(const SimCall& call, const QString& name) const;

private:
    HttpResponse handle(const HttpRequest& request, const ServiceMethod& m);

    ExchangeSim& sim_;
    QString name_, path_, ns_;
    QList<ServiceMethod> methods_;
    QHash<QString, Script> scripts_;
    QList<SimCall> calls_;
    QList<QByteArray> targets_;
};

// The remotable classes as the fake knows them.
const ObjectSpec& authorisationDataSpec();
const ObjectSpec& authorisationDataEDSSpec();
const ObjectSpec& authorisationDataPhoneSpec();
const ObjectSpec& authorizedUserDataSpec();
const ObjectSpec& certificateOIDRecSpec();
const ObjectSpec& signerCertificateDataSpec();

struct AccessServices {
    explicit AccessServices(ExchangeSim& sim);
    ScriptedService pathLoader; // IPathLoaderSrv
    ScriptedService update;     // IUpdateSrv
    ScriptedService login;      // ILogin at ILoginSRV
    ScriptedService notices;    // IQuorbInfo
};

} // namespace arb::sim
