/*
 * Gives the rest of the client one object through which it reaches tables, provider datasets and
 * table events. Callers run a provider operation with its filter values, then read the answer from
 * the dataset it reopened, or from a reference parameter where the signature has one. Datasets are
 * shared members, so a later call to the same operation replaces the rows an earlier caller was
 * reading. Table and field pointers start null and mean nothing until they are assigned. Main form
 * state and message boxes come in from outside through setters, which keeps this class free of
 * window code.
 */
#pragma once
// The client's data module: the local tables (above all the local bid table
// goods_CDS), the provider datasets and the operations that reopen them, the
// SOAP connection to the exchange, the network components and the DBF
// table components. Created first at start-up and lives for the process.

#include "core/data/data_mod_components.h"
#include "core/data/data_mod_datasets.h"
#include "core/data/main_form_state.h"
#include "platform/soap/http_transport.h"
#include "platform/soap/provider.h"
#include "platform/table/table.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

namespace arb::core {

// As a QObject the module cannot be copied, so code shares it by pointer or reference. Its table
// members are public and non-const: any holder can move the current row or edit data that others
// are using.
class Tdata_Mod : public QObject {
    Q_OBJECT
public:
    // A non-null parent takes ownership and deletes the module with itself, so such an instance
    // must not also be held by another owner.
    explicit Tdata_Mod(QObject* parent = nullptr);
    // Members are destroyed before the QObject base, and the base is what deletes child objects.
    // Any child of the module therefore outlives value members such as SoapConnection1 and must
    // not use them in its own destructor. The raw pointers below free nothing by themselves.
    ~Tdata_Mod() override;

    // Stores the bare pointer without taking ownership. The state object must outlive its use
    // here, or be replaced by null before it goes; until the first call mainFormState() returns
    // null.
    void setMainFormState(IMainFormState* state) { mainFormState_ = state; }
    IMainFormState* mainFormState() const { return mainFormState_; }

    // Shows a message box (text, caption) for the data module's own
    // messages; the application installs its prompter here.
    using MessageSink = std::function<void(const QString& text, const QString& caption)>;
    // Replaces the previous sink. Passing an empty function removes it.
    void setMessageSink(MessageSink sink) { messageSink_ = std::move(sink); }

    // ---- SOAP endpoint: address, proxy and time-out of the loader service,
    // shared by the provider connection.
    void setServiceSettings(const soap::TransportSettings& settings);
    // Returns a reference to the member, not a snapshot: a caller that keeps it sees later
    // changes, and must copy the settings if it needs the old values.
    const soap::TransportSettings& serviceSettings() const { return serviceSettings_; }
    soap::ProviderConnection SoapConnection1;

    // ---- local tables
    table::Table* goods_CDS = nullptr;
    // These tables are separate objects from goods_CDS, each with its own pointer, so code must
    // pick the right one by name; the type is the same and the compiler cannot catch a mix-up.
    table::Table* temp_goods_CDS = nullptr;
    table::Table* goodsLocalCDS = nullptr;
    table::Table* quarterValCDS = nullptr;
    table::Table* usl_opl_db_CDS = nullptr;
    table::Table* schedule_name_CDS = nullptr;
    table::Table* daily_sched_CDS = nullptr;
    table::Table* time_period_CDS = nullptr;
    table::Table* electr_edited_CDS = nullptr;
    table::Table* reserv_goods_CDS = nullptr;
    table::Table* cdsCorrectGoods = nullptr;

    // Fields of goods_CDS that code reaches directly.
    table::Field* goods_CDS_MARKA = nullptr;
    // Cached field pointers save a lookup by name, but they depend on the table that holds the
    // fields. If goods_CDS is ever rebuilt, they have to be assigned again.
    table::Field* goods_CDS_DELIVERY_CONDITION = nullptr;
    table::Field* goods_CDSmy_add_terms_delivery = nullptr;
    table::Field* goods_CDSdelivery_place = nullptr;

    // The id a new goods_CDS row takes: max_id_good + 1, 1 when empty.
    int nextGoodId() const;

    // ---- provider datasets
#define ARB_DATASET_MEMBER(member, provider) soap::ProviderDataSet* member = nullptr;
    // The list macro calls ARB_DATASET_MEMBER once per entry, so an entry (abc, xyz) becomes a
    // null soap::ProviderDataSet pointer named abc; the provider argument is ignored here. To add
    // a dataset, extend the list rather than declaring a member by hand.
    ARB_OPERATION_DATASETS(ARB_DATASET_MEMBER)
    ARB_DIRECT_DATASETS(ARB_DATASET_MEMBER)
#undef ARB_DATASET_MEMBER
    // Every provider dataset, in declaration order.
    const QList<soap::ProviderDataSet*>& providerDataSets() const {
        // The list itself is read-only to callers, but its elements are plain non-const pointers,
        // so a loop over it can still change the datasets.
        return providerDataSets_;
    }

    // ---- network and DBF components (design-time settings)
    TPathLoader PathLoader1 = makePathLoader1();
    // Default initialisers run in declaration order before the constructor body, so these
    // components already hold their settings when that body starts.
    TUpdateComp UpdateComp1 = makeUpdateComp1();
    TMessageBoard MessageBoard1 = makeMessageBoard1();
    TClientLogin ClientLogin1 = makeClientLogin1();
    TDbf DbfRoot;
    TDbf DbfService;

    // ---- operations on the local tables
    void electr_edited_CDS_Write(const QVariant& value);

    // ---- provider operations: each re-creates its dataset's parameters and
    // reopens it (or executes the provider); errors reach the caller.
    void GetSessionsData(const QString& sFromOff, int vIdTrader);
    // The row count comes back through viCount. Since errors reach the caller, initialise the
    // variable first and do not trust it after a failure. Many neighbouring parameters are
    // strings, so two swapped filters compile without a warning.
    void GetCountGoods(const QString& sFromOff, int ses, const QString& vd_off,
                       const QString& id_naprav, const QString& id_trader, const QString& nLot,
                       const QString& namegood, const QString& lotValue, const QString& edizm,
                       const QString& startPrice, const QString& codeVal, const QString& uslopl,
                       const QString& delper, const QString& delcond, const QString& loc,
                       const QString& min_price, const QString& f_act, const QString& ssum_nds,
                       const QString& price_with_nds, const QString& id_firm, int sertificate,
                       const QString& vmarka, const QString& type_market,
                       const QString& name_currency, int& viCount);
    // Takes the same filters as GetCountGoods, with gofirst and golast inserted between
    // price_with_nds and id_firm and no count. Keep the filter values identical in both calls, or
    // the count will not describe the rows being viewed.
    void GetViewGoods(const QString& sFromOff, int ses, const QString& vd_off,
                      const QString& id_naprav, const QString& id_trader, const QString& nLot,
                      const QString& namegood, const QString& lotValue, const QString& edizm,
                      const QString& startPrice, const QString& codeVal, const QString& uslopl,
                      const QString& delper, const QString& delcond, const QString& loc,
                      const QString& min_price, const QString& f_act, const QString& ssum_nds,
                      const QString& price_with_nds, int gofirst, int golast,
                      const QString& id_firm, int sertificate, const QString& vmarka,
                      const QString& type_market, const QString& name_currency);
    void GetSubGoodData(const QString& sFromOff, int vIdGood, const QString& vLotValue,
                        const QString& vPrice, const QString& vIdTrader,
                        const QString& name_currency);
    void GetFullGoodData(const QString& sFromOff, int vIdGood, int vTypeLot, int vNum);
    void GetStandartQvaData(int vnBidType, const QString& vnIdAddit, int vnStatGood);
    void GetUsingData(int vnBidType, int vnIdAddit, int vnStatGood);
    void GetKindAndNamegshData(int vnBidType);
    void Get_nGoodANDstatGoodRootWoodData(int vnBidType);
    void GetTypeZajavData(int iIdSession);
    void getMuliBaseData(const QString& sFromOff, int vIdGood);
    void getFirmsCargoData(const QString& sFromOff, int vIdGood);
    void getFirmsCargo(int vIdFirmBroker);
    void getQuarterData(const QString& sFromOff, int vIdGood);
    void GetTermData(int vnBidType, int iForReady, int iTypeSession);
    void GetDelivMethodData(int iForReady);
    void GetClientPowerMethodData(int id_trader, int id_firm);
    void GetFirmBranchData(int id_trader, int id_firm, int id_firm_client);
    void GetSertificateData(int viStatGood, int viIdZajav, int viAddIt);
    void GetUslOplMoment(int viIdZajav, const QString& vsPercent, const QString& vsVolume,
                         int viIdPrep);
    // Has exactly the parameter list of GetUslOplMoment, so calling one in place of the other
    // compiles; only the name tells them apart.
    void GetUslOplDelayMoment(int viIdZajav, const QString& vsPercent, const QString& vsVolume,
                              int viIdPrep);
    void GetUslOplFromDB(int viIdGood);
    void GetOKRB(int viStatGood);
    void GetFinanceProv();
    void GetDelivCondExp(int viIdZajav, const QString& vsBaseDeliv, const QString& vsBaseDelivSpec,
                         int vidApp, int viStatGood, const QString& vsTypeWood, int viIdSession,
                         int viIdTypeMarket, const QString& vsGoodsSize, const QString& vsSort,
                         const QString& vsDamp, const QString& vsEdIzm);
    void GetDelivPlaceExp(const QString& vsDelivTerm, const QString& vsDelivSpec, int viIdZajav,
                          int viStatGood, const QString& vsTypeWood, int viIdSession,
                          int viIdTypeMarket, const QString& vsGoodsSize, const QString& vsSort,
                          const QString& vsDamp, const QString& vsNameEdIzm);
    void GetDelivSpecExp(const QString& vsMainDelivCond, int viIsMainBasis,
                         const QString& vsAddDelivCond, const QString& vsMainDelivSpec,
                         const QString& vsTact3, const QString& vsIdZajav, int viStatGood,
                         const QString& vsTypeWood, int viIdSession, int viIdTypeMarket,
                         const QString& vsGoodsSize, const QString& vsSort, const QString& vsDamp,
                         const QString& vsEdIzm);
    // Here viStatGood comes before viIdZajav, while getLong, getSize and others take them the
    // other way round. Both are int, so check the order at each call.
    void GetCuttingData(int viStatGood, int viIdZajav, int viAddIt);
    void GetExtractDistanceData(int viStatGood, int viIdZajav, int viAddIt);
    void GetRangeData(int viStatGood, int viIdZajav, int viAddIt);
    void GetElectrSched(int vIdGood);
    void getCodeVal(int viIdZajav, int viIdNaprav, int viIsRezident);
    // Takes the first six parameters of GetDelivSpecExp and leaves out the goods and session
    // filters. In both, vsIdZajav is a string, unlike the int viIdZajav used elsewhere.
    void GetDelivSpecExpN(const QString& vsMainDelivCond, int viIsMainBasis,
                          const QString& vsAddDelivCond, const QString& vsMainDelivSpec,
                          const QString& vsTact3, const QString& vsIdZajav);
    // Returns nothing and has no output parameter, despite the question in its name, whereas
    // IsNeedCtrlLumberExprt hands its answer back through viResult.
    void IsLengthInRange(const QString& vsLength, int viIdZajav, int viStatGood,
                         const QString& vsDiameterStat, int viCheckVsLengthRange);
    void IsNeedCtrlLumberExprt(int viStatGood, int viIdZajav, const QString& vsDmtrStat,
                               int& viResult);
    void getLong(int viIdZajav, int viStatGood, int viIdAddit, const QString& vsDiameterStat);
    void getDeltaSize(int viIdZajav, int viStatGood, const QString& vsDiameterStat);
    // viIdFirmSeller is the value getSellerFirmId() supplies. For example, a broker number
    // starting 001234 becomes 1234, since leading zeros vanish in the integer. Test for 0 before
    // calling, because 0 means no seller was found.
    void GetBuyersContractorFirm(int viIdFirmSeller);
    void GetClientBuyersContractorFirm(int viIdFirmSeller, const QString& vsNameShFirmBuyer);
    void GetBuyersContractorBranch(int viIdFirmSeller);
    void GetNameGood(int viIdZajav, int viIdSession, int viIdTypeMarket);
    void GetNameWood(int viIdZajav, int viStatGood, int viIdSession, int viIdTypeMarket);
    // Starts a chain of narrowing choices: getSort adds the chosen size, getDamp adds the sort,
    // and getEdIzm adds the damp value. When an earlier choice changes, the later lists were
    // fetched for the old one and need requesting again.
    void getSize(int viIdZajav, int viStatGood, const QString& vsTypeWood, int viIdSession,
                 int viIdTypeMarket);
    void getSort(int viIdZajav, int viStatGood, int viIdAddit, const QString& vsTypeWood,
                 int viIdSession, int viIdTypeMarket, const QString& vsGoodsSize);
    void getDamp(int viIdZajav, int viStatGood, const QString& vsTypeWood, int viIdSession,
                 int viIdTypeMarket, const QString& vsGoodsSize, const QString& vsSort);
    void getEdIzm(int viIdZajav, int viStatGood, const QString& vsTypeWood, int viIdSession,
                  int viIdTypeMarket, const QString& vsGoodsSize, const QString& vsSort,
                  const QString& vsDamp);

    // The seller for the buyer-contractor requests: the chosen client's
    // registration number, else the broker's (first six characters as an
    // integer; a non-numeric one raises text::ConvertError); 0 with a
    // message when neither is set.
    int getSellerFirmId();

    // id_session_stage of the current sessions_CDS row, 0 when there is none.
    int sessionStage() const;

    // ---- event handlers bound to the tables
    void goods_CDSNewRecord(table::Table& dataSet);
    void goods_CDS_SORTSetText(table::Field& sender, const QString& text);
    void goods_CDS_MARKASetText(table::Field& sender, const QString& text);
    void schedule_name_CDSNewRecord(table::Table& dataSet);
    // Once the row is gone its id_good can no longer be read from it, which is why the value is
    // kept in deletingScheduleGood_.
    void schedule_name_CDSAfterDelete(table::Table& dataSet);
    void name_good_CDSBeforeScroll(table::Table& dataSet);
    // toOem selects the direction of the conversion; src is left untouched and the result goes
    // into dest.
    int DbfRootTranslate(const QByteArray& src, QByteArray& dest, bool toOem);

private:
    void createLocalTables();
    void createProviderDataSets();
    void clearDeliveryFields();
    void showMessage(const QString& text, const QString& caption = QString());

    IMainFormState* mainFormState_ = nullptr;
    // Empty until a sink is installed, and calling an empty std::function throws
    // std::bad_function_call, so test it before use.
    MessageSink messageSink_;
    soap::TransportSettings serviceSettings_;
    // Separate from the macro-made members: both must hold the same pointers, in the same order,
    // for providerDataSets() to keep its promise.
    QList<soap::ProviderDataSet*> providerDataSets_;
    // Holds one value only, so it describes a single deletion at a time.
    QVariant deletingScheduleGood_; // id_good of the schedule row being deleted
};

} // namespace arb::core
