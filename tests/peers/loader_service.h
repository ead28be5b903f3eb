#pragma once
// The loader service Iarbolant_Gate of the fake exchange at
// "/soap/Iarbolant_Gate": all nine methods are checked against the interface's
// table (namespace, action, parameter names, order, xsi types); each answer
// is scripted by the test or defaults to success with the in-out values
// echoed. Every accepted call is recorded, and every lot the service took
// (an insert_func_new_one answered true) is kept with its packet and side
// arrays as the fake's own reader parsed them.

#include "peers/exchange_sim.h"

#include <QHash>
#include <QList>
#include <QStringList>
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
    int httpStatus = 0;      // answer a plain HTTP error with this status instead
    bool compressed = false; // send the answer zlib-compressed
};

// A lot filed with insert_func_new_one and accepted.
struct SubmittedLot {
    int number = 0; // number the service gave the lot (1, 2, ...)
    int number_packet = 0;
    int type_packet = 0;
    int iNumLot = 0;
    QStringList str_arr;
    QStringList basis_arr;
    int iBasisCnt = 0;
    QStringList cargo_arr;
    int iCargoCnt = 0;
    QStringList deliv_graphic_arr;
    int iDelivGraphicCnt = 0;
    QStringList usl_post_arr;
    QStringList electr_sched_arr;
    // The 64 strings of good i of the packet (0: the head or the single lot).
    QStringList good(int i) const { return str_arr.mid(i * 64, 64); }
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
    const QList<SubmittedLot>& lots() const { return lots_; }

private:
    HttpResponse handle(const HttpRequest& request, const MethodSignature& signature);
    void keepLot(const SimCall& call);

    ExchangeSim& sim_;
    QHash<QString, Script> scripts_;
    QList<SimCall> calls_;
    QList<SubmittedLot> lots_;
};

} // namespace arb::sim
