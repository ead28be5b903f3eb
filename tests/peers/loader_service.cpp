/*
 * Serves the loader interface from a static table of method signatures. The constructor registers
 * one handler for each signature and one more with an empty action. A matched request is checked
 * against its signature, recorded, passed to the test's script if there is one, and the resulting
 * answer becomes a SOAP fault, a plain HTTP error or an RPC response. Recorded calls and kept lots
 * pile up for the life of the object. The handlers hold its address, so it must outlive the
 * simulator's use of them.
 */
#include "peers/loader_service.h"

namespace arb::sim {

const QString LoaderService::kPath = QStringLiteral("/soap/Iarbolant_Gate");
const QString LoaderService::kNamespace = QStringLiteral("urn:arbolant_GateIntf-Iarbolant_Gate");

// The list is a function-local static, built on first use and never changed, so pointers to its
// elements stay valid; the handlers and method() rely on that. A trailing true marks an in-out
// parameter, which the answer must carry back, and std::nullopt as the result means the answer has
// no return element. The order of the parameters is also the order in which the in-out values are
// written.
const QList<MethodSignature>& LoaderService::methods() {
    using K = Kind;
    static const QList<MethodSignature> m = {
        {"insert_func",
         {{"number_packet", K::Int},
          {"type_packet", K::Int},
          {"str_arr", K::StringArray},
          {"iNumLot", K::Int},
          {"ErrorMes", K::String, true}},
         K::Boolean},
        {"ConnectToTS",
         {{"User", K::String},
          {"Password", K::String},
          {"IdComp", K::String},
          {"Version", K::String, true},
          {"Resp", K::String, true},
          {"ErrorMes", K::String, true}},
         K::Int},
        {"rem_record",
         {{"id_good", K::Int}, {"id_group", K::Int}, {"id_sel", K::Int}, {"idu", K::String}},
         K::Boolean},
        {"del_record",
         {{"id_good", K::Int},
          {"id_group", K::Int},
          {"id_sel", K::Int},
          {"idu", K::String},
          {"ErrorMes", K::String, true}},
         K::Boolean},
        {"upd_record",
         {{"iIdGood", K::Int},
          {"iIdTrader", K::Int},
          {"fStartPrice", K::Float},
          {"fLotValue", K::Float},
          {"sUslOpl", K::String},
          {"sLocation", K::String},
          {"sDeliveryCond", K::String},
          {"sDeliveryPeriod", K::String},
          {"idu", K::String},
          {"ErrorMes", K::String, true}},
         K::Boolean},
        {"getStartPriceQuota",
         {{"str_arr", K::StringArray},
          {"sIdQuota", K::String, true},
          {"sNameQuota", K::String, true},
          {"sPriceAvrg", K::String, true},
          {"sResult", K::String, true}},
         std::nullopt},
        {"insert_func_new",
         {{"number_packet", K::Int},
          {"type_packet", K::Int},
          {"str_arr", K::StringArray},
          {"iNumLot", K::Int},
          {"basis_arr", K::StringArray},
          {"iBasisCnt", K::Int},
          {"ErrorMes", K::String, true}},
         K::Boolean},
        {"insert_func_new_one",
         {{"number_packet", K::Int},
          {"type_packet", K::Int},
          {"str_arr", K::StringArray},
          {"iNumLot", K::Int},
          {"basis_arr", K::StringArray},
          {"iBasisCnt", K::Int},
          {"cargo_arr", K::StringArray},
          {"iCargoCnt", K::Int},
          {"deliv_graphic_arr", K::StringArray},
          {"iDelivGraphicCnt", K::Int},
          {"usl_post_arr", K::StringArray},
          {"electr_sched_arr", K::StringArray},
          {"ErrorMes", K::String, true}},
         K::Boolean},
        {"getPriceCorridor",
         {{"str_arr", K::StringArray}, {"fResult", K::Double, true}, {"ErrMes", K::String, true}},
         std::nullopt},
    };
    return m;
}

// Compares names exactly, letter case included, and gives null for a name outside the table.
const MethodSignature* LoaderService::method(const QString& name) {
    for (const MethodSignature& m : methods())
        if (m.name == name)
            return &m;
    return nullptr;
}

LoaderService::LoaderService(ExchangeSim& sim) : sim_(sim) {
    for (const MethodSignature& m : methods()) {
        // Points into the static table, so the handler may keep it after this loop has ended.
        const MethodSignature* signature = &m;
        // The action is the namespace, a '#' and the method name, such as
        // "urn:arbolant_GateIntf-Iarbolant_Gate#rem_record".
        sim_.addHandler(kPath, kNamespace + u'#' + m.name,
                        [this, signature](const HttpRequest& r) { return handle(r, *signature); });
    }
    sim_.addHandler(kPath, QString(), [this](const HttpRequest& r) {
        const QString text =
            QStringLiteral("Iarbolant_Gate: unknown SOAPAction '%1'").arg(r.soapAction());
        sim_.reject(text);
        return soapFault(QStringLiteral("SOAP-ENV:Client"), text);
    });
}

// Searches from the newest call backwards. The pointer leads into calls_, so use it before the
// next request is handled, as appending may move the elements; null means the method was not
// called.
const SimCall* LoaderService::lastCall(const QString& method) const {
    for (auto it = calls_.crbegin(); it != calls_.crend(); ++it)
        if (it->method == method)
            return &*it;
    return nullptr;
}

HttpResponse LoaderService::handle(const HttpRequest& r, const MethodSignature& signature) {
    SimCall call;
    // A request that fails the check is reported to the simulator and gets a Client fault; it is
    // neither recorded nor shown to a script.
    try {
        call = checkRpcRequest(r, kNamespace, signature);
    } catch (const SimError& e) {
        const QString text =
            QStringLiteral("Iarbolant_Gate.%1 refused: %2").arg(signature.name, e.message());
        sim_.reject(text);
        return soapFault(QStringLiteral("SOAP-ENV:Client"), text);
    }
    // Recorded before the script runs, so calls that end in a scripted fault or HTTP error are
    // listed too.
    calls_.append(call);
    LoaderAnswer a;
    if (auto s = scripts_.constFind(signature.name); s != scripts_.constEnd())
        a = (*s)(call);
    // The fault is tested first and wins if an HTTP status is set as well. Both branches return
    // before keepLot, so a lot answered this way is not kept.
    if (a.fault)
        return soapFault(QStringLiteral("SOAP-ENV:Server"), *a.fault);
    if (a.httpStatus != 0) {
        HttpResponse e;
        e.status = a.httpStatus;
        e.reason = "Internal Server Error";
        e.contentType = "text/plain";
        e.body = "Internal Server Error";
        e.isSoap = false;
        return e;
    }
    std::optional<SimOut> ret;
    if (signature.result) {
        // An unset result becomes true for a Boolean method and 0 for any other that returns a
        // value.
        QVariant v = a.result;
        if (!v.isValid())
            v = *signature.result == Kind::Boolean ? QVariant(true) : QVariant(0);
        ret = SimOut{QStringLiteral("return"), *signature.result, v};
    }
    QList<SimOut> outs;
    for (const ParamSignature& p : signature.params) {
        if (!p.inOut)
            continue;
        // Raw text is looked up first and goes out under the type name of the declared kind, so
        // fResult can carry a text such as "abc" while still being marked as a double.
        if (auto raw = a.rawOuts.constFind(p.name); raw != a.rawOuts.constEnd()) {
            outs.append({p.name, p.kind, *raw, nullptr, kindName(p.kind)});
            continue;
        }
        QVariant v = a.outs.contains(p.name) ? a.outs.value(p.name) : QVariant(call.text(p.name));
        // An echoed double is converted to a number first; text that does not parse, the empty
        // string included, comes back as 0.
        if (p.kind == Kind::Double && !a.outs.contains(p.name))
            v = call.text(p.name).toDouble();
        outs.append({p.name, p.kind, v});
    }
    // Looks at the value really being returned, so a script that answers false keeps the lot out
    // of lots_.
    if (signature.name == QLatin1String("insert_func_new_one") && ret && ret->value.toBool())
        keepLot(call);
    HttpResponse answer = soapAnswer(buildResponse(kNamespace, signature.name, ret, outs));
    // Compression comes last because it replaces the finished envelope bytes.
    if (a.compressed)
        answer.body = zlibCompress(answer.body);
    return answer;
}

void LoaderService::keepLot(const SimCall& call) {
    const auto number = [&](const char* name) { return call.text(QLatin1String(name)).toInt(); };
    const auto items = [&](const char* name) { return call.items(QLatin1String(name)); };
    SubmittedLot lot;
    // Nothing removes lots, so size plus one numbers them without gaps: the first gets 1, the
    // third 3.
    lot.number = int(lots_.size()) + 1;
    lot.number_packet = number("number_packet");
    lot.type_packet = number("type_packet");
    lot.iNumLot = number("iNumLot");
    lot.str_arr = items("str_arr");
    lot.basis_arr = items("basis_arr");
    lot.iBasisCnt = number("iBasisCnt");
    lot.cargo_arr = items("cargo_arr");
    lot.iCargoCnt = number("iCargoCnt");
    lot.deliv_graphic_arr = items("deliv_graphic_arr");
    lot.iDelivGraphicCnt = number("iDelivGraphicCnt");
    lot.usl_post_arr = items("usl_post_arr");
    lot.electr_sched_arr = items("electr_sched_arr");
    lots_.append(lot);
}

} // namespace arb::sim
