#pragma once
// The loader service Iarbolant_Gate of the fake exchange at
// "/soap/Iarbolant_Gate": all nine methods are checked against the interface's
// table (namespace, action, parameter names, order, xsi types); each answer
// is scripted by the test or defaults to success with the in-out values
// echoed. Every accepted call is recorded.

#include "peers/exchange_sim.h"

#include <QHash>
#include <QList>
#include <QVariant>
#include <functional>

namespace arb::sim {

struct LoaderAnswer {
    QVariant result;               // return value; default true / 0
    QHash<QString, QVariant> outs; // in-out values by name; absent ones are echoed
    std::optional<QString> fault;  // answer with this SOAP fault instead
    // In-out values written as these very texts under their declared type
    // (a double that is no number); they win over `outs`.
    QHash<QString, QString> rawOuts = {};
};

class LoaderService {
public:
    static const QString kPath;      // "/soap/Iarbolant_Gate"
    static const QString kNamespace; // "urn:arbolant_GateIntf-Iarbolant_Gate"
    static const QList<MethodSignature>& methods();
    static const MethodSignature* method(const QString& name);

    explicit LoaderService(ExchangeSim& sim);

    using Script = std::function<LoaderAnswer(const SimCall&)>;
    void script(const QString& method, Script s) { scripts_.insert(method, std::move(s)); }
    void answer(const QString& method, const LoaderAnswer& a) {
        scripts_.insert(method, [a](const SimCall&) { return a; });
    }

    const QList<SimCall>& calls() const { return calls_; }
    const SimCall* lastCall(const QString& method) const;

private:
    HttpResponse handle(const HttpRequest& request, const MethodSignature& signature);

    ExchangeSim& sim_;
    QHash<QString, Script> scripts_;
    QList<SimCall> calls_;
};

} // namespace arb::sim
