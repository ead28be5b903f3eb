#pragma once
// Unit arbolant_GateIntf: the array type of every packet sent to the loader
// service and the loader interface Iarbolant_Gate, with all nine methods in
// declaration order and with the parameter names, order and types the
// service expects. In-out parameters are references: sent with their value
// and set from the answer.

#include "platform/soap/http_transport.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace arb::core {

// A dynamic array of wide strings.
using TWideStringArray = QStringList;

class Iarbolant_Gate {
public:
    static const QString kNamespace; // "urn:arbolant_GateIntf-Iarbolant_Gate"
    static QString soapAction(const QString& method) { return kNamespace + u'#' + method; }

    explicit Iarbolant_Gate(std::shared_ptr<soap::HttpTransport> transport);

    bool insert_func(int number_packet, int type_packet, const TWideStringArray& str_arr, int iNumLot,
                     QString& ErrorMes);
    int ConnectToTS(const QString& User, const QString& Password, const QString& IdComp, QString& Version,
                    QString& Resp, QString& ErrorMes);
    bool rem_record(int id_good, int id_group, int id_sel, const QString& idu);
    bool del_record(int id_good, int id_group, int id_sel, const QString& idu, QString& ErrorMes);
    bool upd_record(int iIdGood, int iIdTrader, float fStartPrice, float fLotValue, const QString& sUslOpl,
                    const QString& sLocation, const QString& sDeliveryCond, const QString& sDeliveryPeriod,
                    const QString& idu, QString& ErrorMes);
    void getStartPriceQuota(const TWideStringArray& str_arr, QString& sIdQuota, QString& sNameQuota,
                            QString& sPriceAvrg, QString& sResult);
    bool insert_func_new(int number_packet, int type_packet, const TWideStringArray& str_arr, int iNumLot,
                         const TWideStringArray& basis_arr, int iBasisCnt, QString& ErrorMes);
    bool insert_func_new_one(int number_packet, int type_packet, const TWideStringArray& str_arr, int iNumLot,
                             const TWideStringArray& basis_arr, int iBasisCnt, const TWideStringArray& cargo_arr,
                             int iCargoCnt, const TWideStringArray& deliv_graphic_arr, int iDelivGraphicCnt,
                             const TWideStringArray& usl_post_arr, const TWideStringArray& electr_sched_arr,
                             QString& ErrorMes);
    void getPriceCorridor(const TWideStringArray& str_arr, double& fResult, QString& ErrMes);

    soap::HttpTransport& transport() { return *transport_; }

private:
    soap::RpcResult invoke(const QString& method, QList<soap::SoapParam> params,
                           std::optional<soap::SoapType> returnType);
    std::shared_ptr<soap::HttpTransport> transport_;
};

// The transport of the loader endpoint as the data module configures both of
// its transports (HTTPRIO1 and SoapConnection1): the given settings and the
// after-receive hook inflateResponse. The provider connection builds its
// transport with this same function.
std::shared_ptr<soap::HttpTransport> makeLoaderTransport(const soap::TransportSettings& settings);

// The loader interface for one operation (taken from HTTPRIO1 and released
// when the operation ends): a fresh proxy over a fresh loader transport.
std::unique_ptr<Iarbolant_Gate> GetIarbolant_Gate(const soap::TransportSettings& settings);

} // namespace arb::core
