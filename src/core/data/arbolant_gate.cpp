#include "core/data/arbolant_gate.h"

#include "platform/soap/compress_helper.h"

namespace arb::core {

using soap::SoapParam;
using soap::SoapType;
using soap::SoapValue;

const QString Iarbolant_Gate::kNamespace = QStringLiteral("urn:arbolant_GateIntf-Iarbolant_Gate");

namespace {
SoapParam in(const QString& name, const SoapValue& v) { return {name, v, false}; }
SoapParam inOut(const QString& name, const SoapValue& v) { return {name, v, true}; }
SoapValue ws(const QString& s) { return SoapValue::wideString(s); }
SoapValue str(const QString& s) { return SoapValue::string(s); }
SoapValue i32(int v) { return SoapValue::integer(v); }
SoapValue arr(const TWideStringArray& a) { return SoapValue::stringArray(a); }
} // namespace

Iarbolant_Gate::Iarbolant_Gate(std::shared_ptr<soap::HttpTransport> transport) : transport_(std::move(transport)) {}

soap::RpcResult Iarbolant_Gate::invoke(const QString& method, QList<SoapParam> params,
                                       std::optional<SoapType> returnType) {
    soap::RpcCall call{method, kNamespace, soapAction(method), std::move(params)};
    return transport_->call(call, returnType);
}

bool Iarbolant_Gate::insert_func(int number_packet, int type_packet, const TWideStringArray& str_arr, int iNumLot,
                                 QString& ErrorMes) {
    auto r = invoke(QStringLiteral("insert_func"),
                    {in("number_packet", i32(number_packet)), in("type_packet", i32(type_packet)),
                     in("str_arr", arr(str_arr)), in("iNumLot", i32(iNumLot)), inOut("ErrorMes", ws(ErrorMes))},
                    SoapType::Boolean);
    ErrorMes = r.param("ErrorMes").toString();
    return r.returnValue.toBool();
}

int Iarbolant_Gate::ConnectToTS(const QString& User, const QString& Password, const QString& IdComp,
                                QString& Version, QString& Resp, QString& ErrorMes) {
    auto r = invoke(QStringLiteral("ConnectToTS"),
                    {in("User", ws(User)), in("Password", ws(Password)), in("IdComp", ws(IdComp)),
                     inOut("Version", ws(Version)), inOut("Resp", ws(Resp)), inOut("ErrorMes", ws(ErrorMes))},
                    SoapType::Int);
    Version = r.param("Version").toString();
    Resp = r.param("Resp").toString();
    ErrorMes = r.param("ErrorMes").toString();
    return r.returnValue.toInt();
}

bool Iarbolant_Gate::rem_record(int id_good, int id_group, int id_sel, const QString& idu) {
    auto r = invoke(QStringLiteral("rem_record"),
                    {in("id_good", i32(id_good)), in("id_group", i32(id_group)), in("id_sel", i32(id_sel)),
                     in("idu", ws(idu))},
                    SoapType::Boolean);
    return r.returnValue.toBool();
}

bool Iarbolant_Gate::del_record(int id_good, int id_group, int id_sel, const QString& idu, QString& ErrorMes) {
    auto r = invoke(QStringLiteral("del_record"),
                    {in("id_good", i32(id_good)), in("id_group", i32(id_group)), in("id_sel", i32(id_sel)),
                     in("idu", ws(idu)), inOut("ErrorMes", ws(ErrorMes))},
                    SoapType::Boolean);
    ErrorMes = r.param("ErrorMes").toString();
    return r.returnValue.toBool();
}

bool Iarbolant_Gate::upd_record(int iIdGood, int iIdTrader, float fStartPrice, float fLotValue,
                                const QString& sUslOpl, const QString& sLocation, const QString& sDeliveryCond,
                                const QString& sDeliveryPeriod, const QString& idu, QString& ErrorMes) {
    auto r = invoke(QStringLiteral("upd_record"),
                    {in("iIdGood", i32(iIdGood)), in("iIdTrader", i32(iIdTrader)),
                     in("fStartPrice", SoapValue::real32(fStartPrice)), in("fLotValue", SoapValue::real32(fLotValue)),
                     in("sUslOpl", str(sUslOpl)), in("sLocation", str(sLocation)),
                     in("sDeliveryCond", str(sDeliveryCond)), in("sDeliveryPeriod", str(sDeliveryPeriod)),
                     in("idu", ws(idu)), inOut("ErrorMes", ws(ErrorMes))},
                    SoapType::Boolean);
    ErrorMes = r.param("ErrorMes").toString();
    return r.returnValue.toBool();
}

void Iarbolant_Gate::getStartPriceQuota(const TWideStringArray& str_arr, QString& sIdQuota, QString& sNameQuota,
                                        QString& sPriceAvrg, QString& sResult) {
    auto r = invoke(QStringLiteral("getStartPriceQuota"),
                    {in("str_arr", arr(str_arr)), inOut("sIdQuota", str(sIdQuota)),
                     inOut("sNameQuota", str(sNameQuota)), inOut("sPriceAvrg", str(sPriceAvrg)),
                     inOut("sResult", str(sResult))},
                    std::nullopt);
    sIdQuota = r.param("sIdQuota").toString();
    sNameQuota = r.param("sNameQuota").toString();
    sPriceAvrg = r.param("sPriceAvrg").toString();
    sResult = r.param("sResult").toString();
}

bool Iarbolant_Gate::insert_func_new(int number_packet, int type_packet, const TWideStringArray& str_arr,
                                     int iNumLot, const TWideStringArray& basis_arr, int iBasisCnt,
                                     QString& ErrorMes) {
    auto r = invoke(QStringLiteral("insert_func_new"),
                    {in("number_packet", i32(number_packet)), in("type_packet", i32(type_packet)),
                     in("str_arr", arr(str_arr)), in("iNumLot", i32(iNumLot)), in("basis_arr", arr(basis_arr)),
                     in("iBasisCnt", i32(iBasisCnt)), inOut("ErrorMes", ws(ErrorMes))},
                    SoapType::Boolean);
    ErrorMes = r.param("ErrorMes").toString();
    return r.returnValue.toBool();
}

bool Iarbolant_Gate::insert_func_new_one(int number_packet, int type_packet, const TWideStringArray& str_arr,
                                         int iNumLot, const TWideStringArray& basis_arr, int iBasisCnt,
                                         const TWideStringArray& cargo_arr, int iCargoCnt,
                                         const TWideStringArray& deliv_graphic_arr, int iDelivGraphicCnt,
                                         const TWideStringArray& usl_post_arr,
                                         const TWideStringArray& electr_sched_arr, QString& ErrorMes) {
    auto r = invoke(QStringLiteral("insert_func_new_one"),
                    {in("number_packet", i32(number_packet)), in("type_packet", i32(type_packet)),
                     in("str_arr", arr(str_arr)), in("iNumLot", i32(iNumLot)), in("basis_arr", arr(basis_arr)),
                     in("iBasisCnt", i32(iBasisCnt)), in("cargo_arr", arr(cargo_arr)),
                     in("iCargoCnt", i32(iCargoCnt)), in("deliv_graphic_arr", arr(deliv_graphic_arr)),
                     in("iDelivGraphicCnt", i32(iDelivGraphicCnt)), in("usl_post_arr", arr(usl_post_arr)),
                     in("electr_sched_arr", arr(electr_sched_arr)), inOut("ErrorMes", ws(ErrorMes))},
                    SoapType::Boolean);
    ErrorMes = r.param("ErrorMes").toString();
    return r.returnValue.toBool();
}

void Iarbolant_Gate::getPriceCorridor(const TWideStringArray& str_arr, double& fResult, QString& ErrMes) {
    auto r = invoke(QStringLiteral("getPriceCorridor"),
                    {in("str_arr", arr(str_arr)), inOut("fResult", SoapValue::real(fResult)),
                     inOut("ErrMes", str(ErrMes))},
                    std::nullopt);
    fResult = r.param("fResult").toDouble();
    ErrMes = r.param("ErrMes").toString();
}

std::shared_ptr<soap::HttpTransport> makeLoaderTransport(const soap::TransportSettings& settings) {
    auto t = std::make_shared<soap::HttpTransport>(settings);
    t->setAfterReceive(&soap::inflateResponse);
    return t;
}

std::unique_ptr<Iarbolant_Gate> GetIarbolant_Gate(const soap::TransportSettings& settings) {
    return std::make_unique<Iarbolant_Gate>(makeLoaderTransport(settings));
}

} // namespace arb::core
