// Provider operations of the data module against the fake exchange: the
// request each operation sends (provider, parameter names, order, types,
// directions, values) and what a failed answer leaves behind.
#include "core/data/data_mod.h"
#include "peers/provider/provider_service.h"
#include "platform/soap/soap_error.h"
#include "platform/table/datapacket.h"
#include "platform/text/text.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using arb::core::Tdata_Mod;
using arb::sim::ProviderCallRecord;

namespace {

struct FakeMainForm : arb::core::IMainFormState {
    int show = 0;
    QString client, broker;
    int show_client_combo() const override { return show; }
    QString reg_number_client() const override { return client; }
    QString reg_number_broker() const override { return broker; }
};

class Providers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start());
        service.loadFixtures(QStringLiteral(ARB_PROVIDER_FIXTURES));
        arb::soap::TransportSettings s;
        s.url = QUrl(sim.baseUrl() + QStringLiteral("/soap/Iarbolant_Gate"));
        s.timeoutMs = 10000;
        dm.setServiceSettings(s);
        dm.setMainFormState(&form);
        dm.setMessageSink([this](const QString& text, const QString& caption) {
            messages.append(text);
            captions.append(caption);
        });
        form.show = 1;
        form.client = QStringLiteral("123456789");
        form.broker = QStringLiteral("654321");
    }

    // One current goods row for the operations that read it.
    void goodsRow(int bidType, const QString& firmClient, const QString& firmBuyer) {
        dm.goods_CDS->appendRecord({{QStringLiteral("ID_GOOD"), 1},
                                    {QStringLiteral("my_bid_type"), bidType},
                                    {QStringLiteral("firm_client"), firmClient},
                                    {QStringLiteral("firm_buyer"), firmBuyer}});
    }

    // The parameters of a recorded call as "name:type dir=value".
    static QStringList shape(const ProviderCallRecord& c) {
        QStringList out;
        for (const auto& p : c.params)
            out.append(QStringLiteral("%1:%2 %3=%4")
                           .arg(p.name, p.typeName(), p.directionName(),
                                p.nil ? QStringLiteral("Null") : p.value));
        return out;
    }

    arb::sim::ExchangeSim sim;
    arb::sim::ProviderService service{sim};
    FakeMainForm form;
    Tdata_Mod dm;
    QStringList messages, captions;
};

QString s(const char* name, const char* value) {
    return QStringLiteral("%1:string in=%2").arg(QLatin1String(name), QString::fromUtf8(value));
}
QString i(const char* name, int value) {
    return QStringLiteral("%1:integer in=%2").arg(QLatin1String(name)).arg(value);
}
QString out(const char* name) {
    return QStringLiteral("%1:integer out=Null").arg(QLatin1String(name));
}
const QString cur = QStringLiteral("vpCursor:cursor out=Null");

struct OpCase {
    const char* label;
    std::function<void(Tdata_Mod&)> call;
    const char* provider;
    const char* method;
    QStringList params;
    // The dataset the call fills; named where several datasets share the
    // provider, otherwise the one dataset of that provider.
    const char* dataset = nullptr;
};

} // namespace

TEST_F(Providers, EveryOperationSendsItsProviderAndParameters) {
    goodsRow(7, QString(), QStringLiteral("Buyer"));
    const char* GR = "SAS_GetRecords";
    const char* EX = "SAS_Execute";
    const std::vector<OpCase> cases = {
        {"GetSessionsData",
         [](Tdata_Mod& d) { d.GetSessionsData(QStringLiteral("YES"), 5); },
         "sessions_OP",
         GR,
         {s("vFromOff", "YES"), i("vIdTrader", 5), cur}},
        {"GetCountGoods",
         [](Tdata_Mod& d) {
             int n = -1;
             d.GetCountGoods("a", 2, "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                             "n", "o", "p", "q", "r", "s", 3, "t", "u", "v", n);
         },
         "oqCountGoods_OP",
         EX,
         {s("vFromOff", "a"),
          i("ses", 2),
          s("vd_off", "b"),
          s("id_naprav", "c"),
          s("id_trader", "d"),
          s("nLot", "e"),
          s("namegood", "f"),
          s("lotValue", "g"),
          s("edizm", "h"),
          s("startPrice", "i"),
          s("codeval", "j"),
          s("uslopl", "k"),
          s("delper", "l"),
          s("delcond", "m"),
          s("loc", "n"),
          s("min_price", "o"),
          s("f_act", "p"),
          s("sum_nds", "q"),
          s("price_with_nds", "r"),
          s("id_firm", "s"),
          i("sertif", 3),
          s("vmarka", "t"),
          s("type_market", "u"),
          s("name_currency", "v"),
          out("viCount"),
          cur}},
        {"GetViewGoods",
         [](Tdata_Mod& d) {
             d.GetViewGoods("a", 2, "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",
                            "o", "p", "q", "r", 21, 40, "s", 3, "t", "u", "v");
         },
         "frm_goods_OP",
         GR,
         {s("vFromOff", "a"),
          i("ses", 2),
          s("vd_off", "b"),
          s("id_naprav", "c"),
          s("id_trader", "d"),
          s("nLot", "e"),
          s("namegood", "f"),
          s("lotvalue", "g"),
          s("edizm", "h"),
          s("startPrice", "i"),
          s("codeval", "j"),
          s("uslopl", "k"),
          s("delper", "l"),
          s("delcond", "m"),
          s("loc", "n"),
          s("min_price", "o"),
          s("f_act", "p"),
          s("sum_nds", "q"),
          s("price_with_nds", "r"),
          i("gofirst", 21),
          i("golast", 40),
          s("id_firm", "s"),
          i("sertif", 3),
          s("vmarka", "t"),
          s("type_market", "u"),
          s("name_currency", "v"),
          cur}},
        {"GetSubGoodData",
         [](Tdata_Mod& d) { d.GetSubGoodData("a", 4, "b", "c", "d", "e"); },
         "oqSubGoods_OP",
         GR,
         {s("vFromOff", "a"), i("vIdGood", 4), s("vLotValue", "b"), s("vPrice", "c"),
          s("vIdTrader", "d"), s("name_currency", "e"), cur}},
        {"GetFullGoodData",
         [](Tdata_Mod& d) { d.GetFullGoodData("a", 4, 5, 6); },
         "full_goods_OP",
         GR,
         {s("vFromOff", "a"), i("vIdGood", 4), i("vTypeLot", 5), i("vMyNum", 6), cur}},
        {"GetStandartQvaData",
         [](Tdata_Mod& d) { d.GetStandartQvaData(1, "2", 3); },
         "standart_QVA_OP",
         GR,
         {i("vnBidType", 1), s("vnIdAddit", "2"), i("vnStatGood", 3), cur}},
        {"GetUsingData",
         [](Tdata_Mod& d) { d.GetUsingData(1, 2, 3); },
         "root_wood_using_OP",
         GR,
         {i("vnBidType", 1), i("vnIdAddit", 2), i("vnStatGood", 3), cur}},
        {"GetKindAndNamegshData",
         [](Tdata_Mod& d) { d.GetKindAndNamegshData(8); },
         "get_kind_and_namegsh_OP",
         GR,
         {i("vnBidType", 8), cur}},
        {"Get_nGoodANDstatGoodRootWoodData",
         [](Tdata_Mod& d) { d.Get_nGoodANDstatGoodRootWoodData(8); },
         "get_nGoodANDstatGoodRootWood_OP",
         GR,
         {i("vnBidType", 8), cur}},
        {"GetTypeZajavData",
         [](Tdata_Mod& d) { d.GetTypeZajavData(101); },
         "type_zajav_OP",
         GR,
         {i("viIdSession", 101), cur},
         "type_zajav_CDS"},
        {"getMuliBaseData",
         [](Tdata_Mod& d) { d.getMuliBaseData("a", 4); },
         "opGetMultiBaseData",
         GR,
         {s("vFromOff", "a"), i("vIdGood", 4), cur}},
        {"getFirmsCargoData",
         [](Tdata_Mod& d) { d.getFirmsCargoData("a", 4); },
         "opGetFirmsCargoData",
         GR,
         {s("vFromOff", "a"), i("vIdGood", 4), cur}},
        {"getFirmsCargo",
         [](Tdata_Mod& d) { d.getFirmsCargo(9); },
         "opGetFirmsCargo",
         GR,
         {i("vIdFirmBroker", 9), cur}},
        {"getQuarterData",
         [](Tdata_Mod& d) { d.getQuarterData("a", 4); },
         "opGetDelivGraphic",
         GR,
         {s("vFromOff", "a"), i("vIdGood", 4), cur}},
        {"GetTermData",
         [](Tdata_Mod& d) { d.GetTermData(1, 2, 3); },
         "term_OP",
         GR,
         {i("id_zajav", 1), i("forReady", 2), i("typeSession", 3), cur}},
        {"GetDelivMethodData",
         [](Tdata_Mod& d) { d.GetDelivMethodData(1); },
         "opGetDelivMethod",
         GR,
         {i("forReady", 1), cur}},
        {"GetClientPowerMethodData",
         [](Tdata_Mod& d) { d.GetClientPowerMethodData(1, 2); },
         "client_power_OP",
         GR,
         {i("id_trader", 1), i("id_firm", 2), cur}},
        {"GetFirmBranchData",
         [](Tdata_Mod& d) { d.GetFirmBranchData(1, 2, 3); },
         "firm_branch_OP",
         GR,
         {i("id_trader", 1), i("id_firm", 2), i("id_firm_client", 3), cur}},
        {"GetSertificateData",
         [](Tdata_Mod& d) { d.GetSertificateData(1, 2, 3); },
         "opSetrificate",
         GR,
         {i("viStatGood", 1), i("viIdZajav", 2), i("viAddIt", 3), cur}},
        {"GetUslOplMoment",
         [](Tdata_Mod& d) { d.GetUslOplMoment(1, "50", "10", 2); },
         "usl_opl_moment_OP",
         GR,
         {i("viIdBidType", 1), s("vsPercent", "50"), s("vsVolume", "10"), i("viIdPrep", 2), cur},
         "usl_opl_moment_CDS"},
        {"GetUslOplDelayMoment",
         [](Tdata_Mod& d) { d.GetUslOplDelayMoment(1, "50", "10", 2); },
         "usl_opl_moment_OP",
         GR,
         {i("viIdBidType", 1), s("vsPercent", "50"), s("vsVolume", "10"), i("viIdPrep", 2), cur},
         "usl_opl_delay_moment_CDS"},
        {"GetUslOplFromDB",
         [](Tdata_Mod& d) { d.GetUslOplFromDB(4); },
         "get_usl_opl_db_OP",
         GR,
         {i("viIdGood", 4), cur}},
        {"GetOKRB", [](Tdata_Mod& d) { d.GetOKRB(4); }, "opOKRB", GR, {i("viStatGood", 4), cur}},
        {"GetFinanceProv",
         [](Tdata_Mod& d) { d.GetFinanceProv(); },
         "opFinanceProv",
         GR,
         {i("viIdBidType", 7), cur}},
        {"GetDelivCondExp",
         [](Tdata_Mod& d) { d.GetDelivCondExp(1, "a", "b", 2, 3, "c", 4, 5, "d", "e", "f", "g"); },
         "deliv_cond_export_OP",
         GR,
         {i("viIdZajav", 1), s("vsBaseDeliv", "a"), s("vsBaseDelivSpec", "b"), i("vidApp", 2),
          i("viStatGood", 3), s("vsTypeWood", "c"), i("viIdSession", 4), i("viIdTypeMarket", 5),
          s("vsGoodsSize", "d"), s("vsSort", "e"), s("vsDamp", "f"), s("vsEdIzm", "g"), cur}},
        {"GetDelivPlaceExp",
         [](Tdata_Mod& d) { d.GetDelivPlaceExp("a", "b", 1, 2, "c", 3, 4, "d", "e", "f", "g"); },
         "deliv_place_export_OP",
         GR,
         {s("vsDelivTerm", "a"), s("vsDelivSpec", "b"), i("viIdZajav", 1), i("viStatGood", 2),
          s("vsTypeWood", "c"), i("viIdSession", 3), i("viIdTypeMarket", 4), s("vsGoodsSize", "d"),
          s("vsSort", "e"), s("vsDamp", "f"), s("vsNameEdIzm", "g"), cur}},
        {"GetDelivSpecExp",
         [](Tdata_Mod& d) {
             d.GetDelivSpecExp("a", 1, "b", "c", "d", "99", 2, "e", 3, 4, "f", "g", "h", "i");
         },
         "deliv_spec_export_OP",
         GR,
         {s("vsMainDelivCond", "a"), i("viIsMainBasis", 1), s("vsMainDelivSpec", "c"),
          s("vsAddDelivSpec", "b"), s("vsTact3", "d"), s("vsIdZajav", "7"), cur, i("viStatGood", 2),
          s("vsTypeWood", "e"), i("viIdSession", 3), i("viIdTypeMarket", 4), s("vsGoodsSize", "f"),
          s("vsSort", "g"), s("vsDamp", "h"), s("vsEdIzm", "i")}},
        {"GetCuttingData",
         [](Tdata_Mod& d) { d.GetCuttingData(1, 2, 3); },
         "stat_cutting_OP",
         GR,
         {i("vstat_good", 1), i("id_zajav", 2), i("id_addit", 3), cur}},
        {"GetExtractDistanceData",
         [](Tdata_Mod& d) { d.GetExtractDistanceData(1, 2, 3); },
         "extract_distance_OP",
         GR,
         {i("stat_good", 1), i("id_zajav", 2), i("id_addit", 3), cur}},
        {"GetRangeData",
         [](Tdata_Mod& d) { d.GetRangeData(1, 2, 3); },
         "stat_range_OP",
         GR,
         {i("stat_good", 1), i("id_zajav", 2), i("id_addit", 3), cur}},
        {"getCodeVal",
         [](Tdata_Mod& d) { d.getCodeVal(1, 2, 3); },
         "code_val_OP",
         GR,
         {i("vIdZajav", 1), i("vIdNaprav", 2), i("vIsRezident", 3), cur}},
        {"GetDelivSpecExpN",
         [](Tdata_Mod& d) { d.GetDelivSpecExpN("a", 1, "b", "c", "d", "99"); },
         "deliv_spec_exportN_OP",
         GR,
         {s("vsMainDelivCond", "a"), i("viIsMainBasis", 1), s("vsMainDelivSpec", "c"),
          s("vsAddDelivCond", "b"), i("viTact3", 0), i("viIdZajav", 7), cur}},
        {"IsLengthInRange",
         [](Tdata_Mod& d) { d.IsLengthInRange("6,0", 1, 2, "14-24", 3); },
         "opIsLengthInRange",
         GR,
         {s("vsLength", "6,0"), i("viIdZajav", 1), i("viStatGood", 2), s("vsDiameterStat", "14-24"),
          i("viCheckVsLengthRange", 3), cur}},
        {"IsNeedCtrlLumberExprt",
         [](Tdata_Mod& d) {
             int r = -1;
             d.IsNeedCtrlLumberExprt(1, 2, "a", r);
         },
         "opIsNeedCtrlLumberExprt",
         EX,
         {i("viStatGood", 1), i("viIdZajav", 2), s("vsDmtrStat", "a"), out("viResult"), cur}},
        {"getLong",
         [](Tdata_Mod& d) { d.getLong(1, 2, 3, "a"); },
         "long_OP",
         GR,
         {i("viIdZajav", 1), i("viStatGood", 2), i("viIdAddit", 3), s("vsDiameterStat", "a"), cur}},
        {"getDeltaSize",
         [](Tdata_Mod& d) { d.getDeltaSize(1, 2, "a"); },
         "opGetDeltaSize",
         GR,
         {i("viIdZajav", 1), i("viStatGood", 2), s("vsDiameterStat", "a"), cur}},
        {"GetBuyersContractorFirm",
         [](Tdata_Mod& d) { d.GetBuyersContractorFirm(999); },
         "opGetBuyersContractorFirm",
         GR,
         {i("viIdFirmSeller", 123456), cur}},
        {"GetClientBuyersContractorFirm",
         [](Tdata_Mod& d) { d.GetClientBuyersContractorFirm(999, "ООО"); },
         "opGetClientOfBuyersContractorFirm",
         GR,
         {i("viIdFirmSeller", 123456), s("vsNameShFirmBuyer", "ООО"), cur}},
        {"GetBuyersContractorBranch",
         [](Tdata_Mod& d) { d.GetBuyersContractorBranch(999); },
         "opGetBuyersContractorBranch",
         GR,
         {i("viIdFirmSeller", 123456), s("vsFirmClientBuyer", "Buyer"), cur}},
        {"GetNameGood",
         [](Tdata_Mod& d) { d.GetNameGood(1, 2, 3); },
         "name_good_OP",
         GR,
         {i("viIdZajav", 1), i("viIdSession", 2), i("viIdTypeMarket", 3), cur}},
        {"GetNameWood",
         [](Tdata_Mod& d) { d.GetNameWood(1, 2, 3, 4); },
         "type_wood_OP",
         GR,
         {i("viIdZajav", 1), i("viStatGood", 2), i("viIdSession", 3), i("viIdTypeMarket", 4), cur}},
        {"getSize",
         [](Tdata_Mod& d) { d.getSize(1, 2, "a", 3, 4); },
         "size_OP",
         GR,
         {i("viIdZajav", 1), i("viStatGood", 2), s("vsTypeWood", "a"), i("viIdSession", 3),
          i("viIdTypeMarket", 4), cur}},
        {"getSort",
         [](Tdata_Mod& d) { d.getSort(1, 2, 3, "a", 4, 5, "b"); },
         "sort_OP",
         GR,
         {i("viIdZajav", 1), i("viStatGood", 2), i("viIdAddit", 3), s("vsTypeWood", "a"),
          i("viIdSession", 4), i("viIdTypeMarket", 5), s("vsGoodsSize", "b"), cur}},
        {"getDamp",
         [](Tdata_Mod& d) { d.getDamp(1, 2, "a", 3, 4, "b", "c"); },
         "damp_OP",
         GR,
         {i("viIdZajav", 1), i("viStatGood", 2), s("vsTypeWood", "a"), i("viIdSession", 3),
          i("viIdTypeMarket", 4), s("vsGoodsSize", "b"), s("vsSort", "c"), cur}},
        {"getEdIzm",
         [](Tdata_Mod& d) { d.getEdIzm(1, 2, "a", 3, 4, "b", "c", "d"); },
         "ed_izm_OP",
         GR,
         {i("viIdZajav", 1), i("viStatGood", 2), s("vsTypeWood", "a"), i("viIdSession", 3),
          i("viIdTypeMarket", 4), s("vsGoodsSize", "b"), s("vsSort", "c"), s("vsDamp", "d"), cur}},
    };
    for (const OpCase& c : cases) {
        SCOPED_TRACE(c.label);
        service.clearCalls();
        for (arb::soap::ProviderDataSet* ds : dm.providerDataSets())
            ds->close();
        ASSERT_NO_THROW(c.call(dm));
        ASSERT_EQ(service.calls().size(), 1);
        const ProviderCallRecord& rec = service.calls().front();
        EXPECT_EQ(rec.method, QLatin1String(c.method));
        EXPECT_EQ(rec.provider, QLatin1String(c.provider));
        EXPECT_EQ(shape(rec), c.params);
        for (const auto& p : rec.params) {
            EXPECT_EQ(p.elementCount, 7) << p.name.toStdString();
            // the value's xsi type matches the declared parameter type
            const QString type = p.nil             ? QString()
                                 : p.dataType == 3 ? QStringLiteral("xsd:int")
                                                   : QStringLiteral("xsd:string");
            EXPECT_EQ(p.xsiType, type) << p.name.toStdString();
        }
        // which dataset the answer filled
        QStringList opened;
        for (arb::soap::ProviderDataSet* ds : dm.providerDataSets())
            if (ds->active())
                opened << ds->tableName();
        if (QLatin1String(c.method) == QLatin1String("SAS_GetRecords")) {
            EXPECT_EQ(rec.count, -1);
            QString expected = c.dataset ? QString::fromLatin1(c.dataset) : QString();
            if (expected.isEmpty()) {
                QStringList sharing;
                for (arb::soap::ProviderDataSet* ds : dm.providerDataSets())
                    if (ds->providerName() == QLatin1String(c.provider))
                        sharing << ds->tableName();
                ASSERT_EQ(sharing.size(), 1)
                    << "several datasets share the provider: name the dataset in the case";
                expected = sharing.front();
            }
            EXPECT_EQ(opened, QStringList{expected});
        } else {
            EXPECT_TRUE(opened.isEmpty()) << opened.join(u',').toStdString();
        }
    }
    EXPECT_TRUE(sim.rejections().isEmpty()) << sim.rejections().join(u'\n').toStdString();
}

TEST_F(Providers, ElectricityScheduleOpensSupplyHoursAndSchedule) {
    dm.get_electr_hour_CDS->setFiltered(true);
    dm.GetElectrSched(77);
    ASSERT_EQ(service.calls().size(), 3);
    const QStringList order = {QStringLiteral("GET_ELECTR_SUPPLY_OP"),
                               QStringLiteral("get_electr_HOURLY_OP"),
                               QStringLiteral("get_electr_SCHEDULE_OP")};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(service.calls()[k].provider, order[k]);
        EXPECT_EQ(shape(service.calls()[k]), (QStringList{i("vIdGood", 77), cur}));
    }
    EXPECT_FALSE(dm.get_electr_hour_CDS->filtered());
    EXPECT_FALSE(dm.get_electr_supply_CDS->controlsDisabled());

    service.failProvider(QStringLiteral("get_electr_HOURLY_OP"), QStringLiteral("no hours"));
    EXPECT_THROW(dm.GetElectrSched(77), arb::soap::SoapFault);
    for (auto* ds : {dm.get_electr_supply_CDS, dm.get_electr_hour_CDS, dm.get_electr_sched_CDS})
        EXPECT_FALSE(ds->controlsDisabled()) << "display restored after a failure";
    EXPECT_FALSE(dm.get_electr_hour_CDS->active());
}

TEST_F(Providers, SellerIdRules) {
    struct Case {
        const char* label;
        int show;
        QString client, broker;
        int expected;
        bool message;
    };
    const Case cases[] = {
        {"client chosen", 1, QStringLiteral("123456789"), QStringLiteral("654321"), 123456, false},
        {"client columns hidden", 0, QStringLiteral("123456789"), QStringLiteral("654321999"),
         654321, false},
        {"client chosen but number empty", 1, QString(), QStringLiteral("654321"), 654321, false},
        {"short number used whole", 0, QString(), QStringLiteral("4711"), 4711, false},
        {"neither", 1, QString(), QString(), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        messages.clear();
        captions.clear();
        form.show = c.show;
        form.client = c.client;
        form.broker = c.broker;
        EXPECT_EQ(dm.getSellerFirmId(), c.expected);
        EXPECT_EQ(messages,
                  c.message ? QStringList{QStringLiteral("Не задан регистрационный номер брокера!")}
                            : QStringList{});
        if (c.message) {
            EXPECT_EQ(captions, QStringList{QString()});
        }
    }
    form.show = 1;
    form.client = QStringLiteral("12AB5678");
    EXPECT_THROW(dm.getSellerFirmId(), arb::text::ConvertError);

    // The seller is read once the dataset is closed: an unreadable number
    // leaves the buyer-contractor datasets closed and sends nothing.
    const std::vector<std::pair<arb::soap::ProviderDataSet*, std::function<void()>>> ops = {
        {dm.GetBuyersContractorFirm_CDS, [this] { dm.GetBuyersContractorFirm(0); }},
        {dm.GetClientBuyersContractorFirm_CDS,
         [this] { dm.GetClientBuyersContractorFirm(0, QStringLiteral("ООО")); }},
        {dm.GetBuyersContractorBranch_CDS, [this] { dm.GetBuyersContractorBranch(0); }},
    };
    for (const auto& [ds, op] : ops) {
        SCOPED_TRACE(ds->tableName().toStdString());
        form.client = QStringLiteral("123456");
        op();
        ASSERT_TRUE(ds->active());
        form.client = QStringLiteral("12AB5678");
        service.clearCalls();
        EXPECT_THROW(op(), arb::text::ConvertError);
        EXPECT_TRUE(service.calls().isEmpty());
        EXPECT_FALSE(ds->active());
    }
}

TEST_F(Providers, CurrentGoodsRowValues) {
    // Empty goods table: the application type reads as 0, the buyer as empty.
    dm.GetFinanceProv();
    EXPECT_EQ(shape(*service.lastCall(QStringLiteral("opFinanceProv"))),
              (QStringList{i("viIdBidType", 0), cur}));
    dm.GetBuyersContractorBranch(0);
    EXPECT_EQ(service.lastCall(QStringLiteral("opGetBuyersContractorBranch"))
                  ->param(QStringLiteral("vsFirmClientBuyer"))
                  ->value,
              QString());
    goodsRow(3, QStringLiteral("Client"), QStringLiteral("Buyer"));
    dm.GetBuyersContractorBranch(0);
    EXPECT_EQ(service.lastCall(QStringLiteral("opGetBuyersContractorBranch"))
                  ->param(QStringLiteral("vsFirmClientBuyer"))
                  ->value,
              QStringLiteral("Client"));
}

TEST_F(Providers, RowsChosenByParameter) {
    dm.GetSessionsData(QString(), 1);
    EXPECT_EQ(dm.sessions_CDS->recordCount(), 4);
    dm.GetSessionsData(QStringLiteral("YES"), 1);
    ASSERT_EQ(dm.sessions_CDS->recordCount(), 1);
    EXPECT_EQ(dm.sessions_CDS->value(QStringLiteral("id_session")).toInt(), 90);

    dm.GetTypeZajavData(101);
    EXPECT_EQ(dm.type_zajav_CDS->recordCount(), 2);
    EXPECT_EQ(dm.type_zajav_CDS->value(QStringLiteral("name_zajav")).toString(),
              QStringLiteral("Круглый лес"));
    dm.GetTypeZajavData(104); // a session without application types
    EXPECT_TRUE(dm.type_zajav_CDS->active());
    EXPECT_EQ(dm.type_zajav_CDS->recordCount(), 0);

    int count = -1;
    dm.GetCountGoods("", 101, "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                     "", 0, "", "", "", count);
    EXPECT_EQ(count, 3);
    dm.GetViewGoods("", 101, "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", 2,
                    3, "", 0, "", "", "");
    ASSERT_EQ(dm.frm_goods_CDS->recordCount(), 2);
    EXPECT_EQ(dm.frm_goods_CDS->value(QStringLiteral("id_good")).toInt(), 5002);

    int result = -1;
    dm.IsNeedCtrlLumberExprt(3005, 3, "", result);
    EXPECT_EQ(result, 1);
    dm.IsNeedCtrlLumberExprt(3006, 3, "", result);
    EXPECT_EQ(result, 0);
}

TEST_F(Providers, FailedAnswersLeaveTheDatasetClosedAndEmpty) {
    struct Case {
        const char* label;
        std::function<void()> arrange;
        std::function<void(Tdata_Mod&)> call;
    };
    const auto load = [](Tdata_Mod& d) { d.GetSessionsData(QString(), 1); };
    const std::vector<Case> cases = {
        {"fault",
         [&] { service.failProvider(QStringLiteral("sessions_OP"), QStringLiteral("ORA-00942")); },
         load},
        {"not a data packet",
         [&] { service.setRawPacket(QStringLiteral("sessions_OP"), "garbage bytes"); }, load},
        {"empty data packet",
         [&] { service.setRawPacket(QStringLiteral("sessions_OP"), QByteArray()); }, load},
        {"connection closed", [&] { sim.switches().failure = arb::sim::Failure::Close; }, load},
        {"HTTP 503", [&] { sim.switches().failure = arb::sim::Failure::Http503; }, load},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        service.clearScripts();
        sim.resetSwitches();
        load(dm);
        ASSERT_EQ(dm.sessions_CDS->recordCount(), 4);
        c.arrange();
        EXPECT_ANY_THROW(c.call(dm));
        EXPECT_FALSE(dm.sessions_CDS->active());
        EXPECT_EQ(dm.sessions_CDS->totalRowCount(), 0);
    }
    // The caller sees the server's own error.
    service.clearScripts();
    sim.resetSwitches();
    service.failProvider(QStringLiteral("sessions_OP"), QStringLiteral("ORA-00942"));
    try {
        load(dm);
        FAIL() << "no error";
    } catch (const arb::soap::SoapFault& f) {
        EXPECT_EQ(f.faultString(), QStringLiteral("ORA-00942"));
    }
    service.clearScripts();
    service.setRawPacket(QStringLiteral("sessions_OP"), "garbage");
    EXPECT_THROW(load(dm), arb::table::PacketError);
    service.clearScripts();
    sim.switches().failure = arb::sim::Failure::Close;
    EXPECT_THROW(load(dm), arb::soap::TransportError);
    sim.resetSwitches();

    // An executed provider whose answer lacks its output parameter.
    service.dropParams(QStringLiteral("oqCountGoods_OP"));
    int count = 42;
    EXPECT_THROW(dm.GetCountGoods("", 101, "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                                  "", "", "", "", 0, "", "", "", count),
                 arb::soap::ProviderError);
    EXPECT_EQ(count, 42);
}

TEST_F(Providers, DirectDatasetsCarryTheirDeclaredParameters) {
    struct Case {
        arb::soap::ProviderDataSet* ds;
        const char* provider;
        QStringList params;
    };
    const auto I = [](const char* n) { return i(n, 1); };
    const std::vector<Case> cases = {
        {dm.firm_name_CDS, "firm_name_OP", {I("id_firm"), I("id_trader")}},
        {dm.reverse_name_good_CDS,
         "reverse_name_good_OP",
         {I("type_market"), QStringLiteral("name_good:widestring in=1")}},
        {dm.cdsGetClientToBrokerAgreements,
         "opGetClientToBrokerAgreements",
         {s("reg_number", "1"), I("id_firm")}},
        {dm.cdsDeliveryTerms,
         "odqDeliveryTerms",
         {I("id_zajav"), I("get_all"), s("delivery_terms", "1")}},
        {dm.bid_type_CDS, "type_zajav_OP", {I("type_market")}},
        {dm.VeneerKind_CDS, "VeneerKind_OP", {I("stat_good"), I("id_zajav"), I("id_addit")}},
        {dm.hoz_section_CDS, "hoz_section_OP", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider);
        for (auto& p : c.ds->params())
            p.value = p.type == arb::soap::ParamDataType::Integer ? QVariant(1)
                                                                  : QVariant(QStringLiteral("1"));
        service.clearCalls();
        c.ds->open();
        ASSERT_EQ(service.calls().size(), 1);
        EXPECT_EQ(service.calls().front().provider, QLatin1String(c.provider));
        EXPECT_EQ(shape(service.calls().front()), c.params);
    }
    EXPECT_EQ(dm.DepositCDS->providerName(), QStringLiteral("opGetDepositInfo"));
}

namespace {
// A provider table of one row with the integer field "id" = 1.
arb::sim::FixtureTable oneIdRow() {
    arb::sim::FixtureTable t;
    t.fields = {arb::table::FieldDef(QStringLiteral("id"), arb::table::FieldType::Integer)};
    t.rows = {{1}};
    return t;
}
} // namespace

TEST_F(Providers, ReadOnlyDatasetsRefuseEveryEdit) {
    arb::soap::ProviderDataSet* const readOnly[] = {
        dm.veneer_face_CDS, dm.good_id_addit_CDS, dm.veneer_emission_class_CDS,
        dm.TempleteDataCDs, dm.VeneerKind_CDS,    dm.Wres_CDS,
        dm.PWeight_CDS,     dm.size_electr_CDS};
    const std::vector<std::pair<const char*, std::function<void(arb::table::Table&)>>> edits = {
        {"edit", [](arb::table::Table& t) { t.edit(); }},
        {"append", [](arb::table::Table& t) { t.append(); }},
        {"insert", [](arb::table::Table& t) { t.insert(); }},
        {"post", [](arb::table::Table& t) { t.post(); }},
        {"delete", [](arb::table::Table& t) { t.deleteRecord(); }},
        {"appendRecord",
         [](arb::table::Table& t) {
             t.appendRecord({{QStringLiteral("id"), 2}});
         }},
    };
    for (arb::soap::ProviderDataSet* ds : dm.providerDataSets()) {
        const bool expected =
            std::find(std::begin(readOnly), std::end(readOnly), ds) != std::end(readOnly);
        EXPECT_EQ(ds->readOnly(), expected) << ds->tableName().toStdString();
    }
    for (arb::soap::ProviderDataSet* ds : readOnly) {
        SCOPED_TRACE(ds->tableName().toStdString());
        service.setTable(ds->providerName(), oneIdRow());
        ds->close();
        ASSERT_NO_THROW(ds->open()); // filling from the provider is not an edit
        ASSERT_EQ(ds->recordCount(), 1);
        for (const auto& [what, op] : edits) {
            SCOPED_TRACE(what);
            try {
                op(*ds);
                ADD_FAILURE() << "accepted";
            } catch (const arb::table::TableError& e) {
                const QString m = QString::fromUtf8(e.what());
                EXPECT_TRUE(m.contains(ds->tableName())) << e.what();
                EXPECT_TRUE(m.contains(QStringLiteral("read-only"))) << e.what();
            }
            EXPECT_EQ(ds->state(), arb::table::TableState::Browse);
            EXPECT_EQ(ds->recordCount(), 1);
            EXPECT_EQ(ds->value(QStringLiteral("id")).toInt(), 1);
        }
    }
    // a writable provider dataset still takes edits
    service.setTable(QStringLiteral("wide_OP"), oneIdRow());
    dm.wide_CDS->open();
    dm.wide_CDS->edit();
    dm.wide_CDS->setValue(QStringLiteral("id"), 5);
    EXPECT_NO_THROW(dm.wide_CDS->post());
    EXPECT_EQ(dm.wide_CDS->value(QStringLiteral("id")).toInt(), 5);
}

TEST_F(Providers, CompressedAnswersAreInflated) {
    sim.switches().compress = true;
    dm.GetSessionsData(QString(), 1);
    EXPECT_EQ(dm.sessions_CDS->recordCount(), 4);
    int count = -1;
    dm.GetCountGoods("", 101, "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                     "", 0, "", "", "", count);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(sim.rejections().isEmpty());
}

TEST_F(Providers, EndpointChecksContentTypeAndActionQuoting) {
    struct Case {
        const char* label;
        QByteArray contentType;
        QByteArray action;
        const char* rejection;
    };
    const QByteArray action = arb::sim::ProviderService::kAction.toLatin1();
    const Case cases[] = {
        {"action without quotes", "text/xml; charset=\"utf-8\"", action,
         "SOAPAction is not in quotes"},
        {"other content type", "text/xml", '"' + action + '"', "Content-Type is 'text/xml'"},
    };
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const_cast<QStringList&>(sim.rejections()).clear();
        QNetworkRequest req(QUrl(sim.baseUrl() + QStringLiteral("/soap/Iarbolant_Gate")));
        req.setHeader(QNetworkRequest::ContentTypeHeader, c.contentType);
        req.setRawHeader("SOAPAction", c.action);
        std::unique_ptr<QNetworkReply> reply(nam.post(req, QByteArray("<x/>")));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 500);
        ASSERT_EQ(sim.rejections().size(), 1);
        EXPECT_TRUE(sim.rejections().front().contains(QLatin1String(c.rejection)))
            << sim.rejections().front().toStdString();
    }
    EXPECT_TRUE(service.calls().isEmpty());
}
