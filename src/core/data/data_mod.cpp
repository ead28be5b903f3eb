#include "core/data/data_mod.h"

#include "core/data/arbolant_gate.h"
#include "platform/text/text.h"

#include <QDebug>

namespace arb::core {

using soap::ParamDataType;
using soap::ParamDirection;
using soap::ProviderDataSet;
using table::AggregateKind;
using table::FieldDef;
using table::Table;
using FT = table::FieldType;

namespace {

// The local bid table's structure; the order is the column order of a saved
// bid file.
const std::vector<FieldDef>& goodsFields() {
    static const std::vector<FieldDef> fields = {
        {QStringLiteral("GOODWIDTH"), FT::Integer, 0},
        {QStringLiteral("GOODLENGTH"), FT::Integer, 0},
        {QStringLiteral("GOODHEIGTH"), FT::Integer, 0},
        {QStringLiteral("DIAMETER"), FT::WideString, 200},
        {QStringLiteral("DIAMETER_STAT"), FT::WideString, 200},
        {QStringLiteral("ADD_GOOD"), FT::Integer, 0},
        {QStringLiteral("ADD_INFORMATION"), FT::WideString, 4000},
        {QStringLiteral("BASE_GOOD"), FT::Boolean, 0},
        {QStringLiteral("CODE_TNVED"), FT::String, 20},
        {QStringLiteral("CODE_VAL"), FT::String, 3},
        {QStringLiteral("COMBINED_SORT"), FT::WideString, 1000},
        {QStringLiteral("min_price"), FT::Float, 0},
        {QStringLiteral("CUR_ADD_INFORMATION"), FT::WideString, 4000},
        {QStringLiteral("CUR_DELIVERY_CONDITION"), FT::WideString, 400},
        {QStringLiteral("CUR_DELIVERY_PERIOD"), FT::WideString, 300},
        {QStringLiteral("CUR_PRICE"), FT::Float, 0},
        {QStringLiteral("CUR_USL_OPL"), FT::WideString, 600},
        {QStringLiteral("DATE_END"), FT::String, 50},
        {QStringLiteral("DATE_BEGIN"), FT::String, 50},
        {QStringLiteral("DELIVERY_CONDITION"), FT::WideString, 400},
        {QStringLiteral("DELIVERY_PERIOD"), FT::WideString, 300},
        {QStringLiteral("D_ON"), FT::String, 100},
        {QStringLiteral("D_OFF"), FT::String, 50},
        {QStringLiteral("ED_IZM"), FT::String, 3},
        {QStringLiteral("ID_GOOD"), FT::Integer, 0},
        {QStringLiteral("ID_NAPRAV"), FT::Integer, 0},
        {QStringLiteral("ID_SALER"), FT::Integer, 0},
        {QStringLiteral("ID_SECTION"), FT::Integer, 0},
        {QStringLiteral("ID_SESSION"), FT::Integer, 0},
        {QStringLiteral("ID_TRADER"), FT::Integer, 0},
        {QStringLiteral("ID_TYPE_MARKET"), FT::Integer, 0},
        {QStringLiteral("IS_ACTIVE"), FT::Integer, 0},
        {QStringLiteral("LOCATION"), FT::WideString, 200},
        {QStringLiteral("LOT_VALUE"), FT::Float, 0},
        {QStringLiteral("MARKA"), FT::WideString, 50},
        {QStringLiteral("NAME_CLIENT"), FT::String, 20},
        {QStringLiteral("NAME_GOOD"), FT::WideString, 400},
        {QStringLiteral("NUM_GOOD"), FT::Integer, 0},
        {QStringLiteral("NUM_LOT"), FT::Integer, 0},
        {QStringLiteral("OKSMT_MADE"), FT::String, 100},
        {QStringLiteral("PACKET"), FT::WideString, 50},
        {QStringLiteral("PRICE_ED_IZM"), FT::String, 3},
        {QStringLiteral("PRICE_STEP"), FT::Float, 0},
        {QStringLiteral("PRICE_WITH_ACT"), FT::Integer, 0},
        {QStringLiteral("PURPOSE_BUY_GOOD"), FT::WideString, 100},
        {QStringLiteral("REG_NUMBER"), FT::WideString, 30},
        {QStringLiteral("SIZE_GOOD"), FT::WideString, 120},
        {QStringLiteral("SORT"), FT::WideString, 100},
        {QStringLiteral("STANDART"), FT::WideString, 100},
        {QStringLiteral("START_PRICE"), FT::Float, 0},
        {QStringLiteral("THICKNESS"), FT::String, 20},
        {QStringLiteral("USL_OPL"), FT::WideString, 600},
        {QStringLiteral("WOOD"), FT::WideString, 300},
        {QStringLiteral("NAIM_HOZSECT"), FT::WideString, 30},
        {QStringLiteral("NAIM_VID_POLZ"), FT::WideString, 30},
        {QStringLiteral("my_Thickness"), FT::WideString, 50},
        {QStringLiteral("my_Width"), FT::WideString, 30},
        {QStringLiteral("my_Name_Naprav"), FT::WideString, 20},
        {QStringLiteral("my_Limit_Deviations"), FT::WideString, 50},
        {QStringLiteral("my_type_prepayment"), FT::WideString, 300},
        {QStringLiteral("my_prepayment"), FT::WideString, 300},
        {QStringLiteral("my_add_terms_payment"), FT::WideString, 550},
        {QStringLiteral("my_add_terms_delivery"), FT::WideString, 300},
        {QStringLiteral("my_bid_type"), FT::Integer, 0},
        {QStringLiteral("my_id_name_good"), FT::Integer, 0},
        {QStringLiteral("my_code_val_name_eng"), FT::String, 20},
        {QStringLiteral("my_ed_izm"), FT::String, 20},
        {QStringLiteral("my_price_with_act"), FT::String, 20},
        {QStringLiteral("ID_PASSABLE"), FT::Integer, 0},
        {QStringLiteral("my_ID_ADDIT"), FT::Integer, 0},
        {QStringLiteral("my_root_wood_lesoseka"), FT::WideString, 50},
        {QStringLiteral("my_root_wood_vid_polz"), FT::WideString, 150},
        {QStringLiteral("my_access_cut_area"), FT::WideString, 100},
        {QStringLiteral("default_start_price"), FT::Float, 0},
        {QStringLiteral("default_lot_value"), FT::Float, 0},
        {QStringLiteral("my_nds_val"), FT::String, 20},
        {QStringLiteral("ACT"), FT::Float, 0},
        {QStringLiteral("num_lot_update"), FT::Integer, 0},
        {QStringLiteral("my_id_payment"), FT::Integer, 0},
        {QStringLiteral("my_MaySetReady"), FT::Integer, 0},
        {QStringLiteral("SERTIFICATE"), FT::String, 100},
        {QStringLiteral("GOODS_ON_THE_TENDERS"), FT::String, 10},
        {QStringLiteral("name_nds"), FT::String, 10},
        {QStringLiteral("default_min_price"), FT::Float, 0},
        {QStringLiteral("long_term_deal"), FT::Integer, 0},
        {QStringLiteral("sum_nds"), FT::String, 20},
        {QStringLiteral("price_without_nds"), FT::String, 20},
        {QStringLiteral("price_with_nds"), FT::String, 20},
        {QStringLiteral("min_price_with_nds"), FT::String, 20},
        {QStringLiteral("precision"), FT::Integer, 0},
        {QStringLiteral("okrb"), FT::String, 600},
        {QStringLiteral("name_finance"), FT::String, 100},
        {QStringLiteral("delivery_place"), FT::String, 300},
        {QStringLiteral("stat_cutting"), FT::String, 100},
        {QStringLiteral("extract_distance"), FT::String, 100},
        {QStringLiteral("stat_range"), FT::String, 100},
        {QStringLiteral("lesnitchestvo"), FT::String, 50},
        {QStringLiteral("kvartal"), FT::String, 50},
        {QStringLiteral("vydel"), FT::String, 50},
        {QStringLiteral("stat_group"), FT::Integer, 0},
        {QStringLiteral("add_inf_exp_imp"), FT::String, 4000},
        {QStringLiteral("max_price"), FT::Float, 0},
        {QStringLiteral("firm_buyer"), FT::String, 500},
        {QStringLiteral("firm_client_subunit"), FT::String, 500},
        {QStringLiteral("is_address_deals"), FT::Integer, 0},
        {QStringLiteral("firm_client"), FT::String, 500},
    };
    return fields;
}

std::vector<FieldDef> firstGoodsFields(size_t count) {
    const auto& all = goodsFields();
    return {all.begin(), all.begin() + qsizetype(count)};
}

void setSize(std::vector<FieldDef>& defs, const QString& name, int size) {
    for (FieldDef& d : defs)
        if (d.name == name)
            d.size = size;
}

Table* newTable(QObject* owner, const QString& name, std::vector<FieldDef> defs) {
    auto* t = new Table(name, owner);
    t->setFieldDefs(std::move(defs));
    t->createDataSet();
    return t;
}

// One parameter of a provider call as the server expects it.
struct Arg {
    QString name;
    ParamDataType type;
    ParamDirection direction;
    QVariant value;
};

Arg S(const char* name, const QString& value) {
    return {QString::fromLatin1(name), ParamDataType::String, ParamDirection::Input, value};
}
Arg I(const char* name, int value) {
    return {QString::fromLatin1(name), ParamDataType::Integer, ParamDirection::Input, value};
}
// An integer input whose value is assigned after the parameters exist.
Arg I(const char* name) {
    return {QString::fromLatin1(name), ParamDataType::Integer, ParamDirection::Input, QVariant()};
}
Arg OutInt(const char* name) {
    return {QString::fromLatin1(name), ParamDataType::Integer, ParamDirection::Output, QVariant()};
}
Arg Cursor() {
    return {soap::kCursorParam, ParamDataType::Cursor, ParamDirection::Output, QVariant()};
}

// Closes the dataset, re-creates its parameters in order and assigns the
// input values by name.
void prepare(ProviderDataSet& ds, const QList<Arg>& args) {
    ds.close();
    ds.clearParams();
    for (const Arg& a : args)
        ds.createParam(a.name, a.type, a.direction);
    for (const Arg& a : args)
        if (a.direction == ParamDirection::Input)
            ds.setParamValue(a.name, a.value);
}

// The usual call: the listed inputs, then the cursor; the rows of the
// cursor become the dataset's rows.
void reopen(ProviderDataSet& ds, QList<Arg> args) {
    args.append(Cursor());
    prepare(ds, args);
    ds.open();
}

// Restores a table's display however the block is left.
class ControlsGuard {
public:
    explicit ControlsGuard(QList<Table*> tables) : tables_(std::move(tables)) {
        for (Table* t : tables_)
            t->disableControls();
    }
    ~ControlsGuard() {
        for (Table* t : tables_)
            t->enableControls();
    }
    ControlsGuard(const ControlsGuard&) = delete;
    ControlsGuard& operator=(const ControlsGuard&) = delete;

private:
    QList<Table*> tables_;
};

} // namespace

TPathLoader makePathLoader1() {
    TPathLoader c;
    c.Caption = QStringLiteral("Подача заявок");
    c.ConnectionDelay = 3;
    c.AllowSetProxy = true;
    c.PathLoaderURLType = access::TPathLoaderURLType::plCustom;
    // The path-loader service at two hosts of the exchange (settings).
    c.PathLoaderURL = {QStringLiteral("https://loader1.quorb.example/scripts/PathLoaderSrv.dll"),
                       QStringLiteral("https://loader2.quorb.example/scripts/PathLoaderSrv.dll")};
    c.Language = access::TPathLoaderLanguage::plRussian;
    c.SoftwareID = kDefaultSoftwareID;
    return c;
}

TUpdateComp makeUpdateComp1() {
    TUpdateComp c;
    c.Language = access::TLanguage::ru;
    c.SoftwareID = kDefaultSoftwareID;
    return c;
}

TMessageBoard makeMessageBoard1() {
    TMessageBoard c;
    c.Caption = QStringLiteral("Доска объявлений ");
    c.SoftwareID = kDefaultSoftwareID;
    return c;
}

TClientLogin makeClientLogin1() {
    TClientLogin c;
    c.Caption = QStringLiteral("Авторизация в торговой  системе");
    c.SoftwareID = kDefaultSoftwareID;
    return c;
}

Tdata_Mod::Tdata_Mod(QObject* parent)
    : QObject(parent), SoapConnection1(makeLoaderTransport(soap::TransportSettings{})) {
    createLocalTables();
    createProviderDataSets();
    DbfRoot.TableName = QStringLiteral("DbfRoot");
    DbfService.TableName = QStringLiteral("DbfService");
    DbfRoot.OnTranslate = [this](const QByteArray& src, QByteArray& dest, bool toOem) {
        return DbfRootTranslate(src, dest, toOem);
    };
}

Tdata_Mod::~Tdata_Mod() {
    // Detail tables drop their links before their masters go.
    for (Table* t :
         {usl_opl_db_CDS, daily_sched_CDS, time_period_CDS, electr_edited_CDS, schedule_name_CDS})
        t->setMaster(nullptr, QString(), QString());
}

void Tdata_Mod::setServiceSettings(const soap::TransportSettings& settings) {
    serviceSettings_ = settings;
    SoapConnection1.transport().setSettings(settings);
}

void Tdata_Mod::createLocalTables() {
    goods_CDS = newTable(this, QStringLiteral("goods_CDS"), goodsFields());
    goods_CDS->addAggregate(QStringLiteral("max_id_good"), AggregateKind::Max,
                            QStringLiteral("ID_GOOD"));
    goods_CDS->setAggregatesActive(true);
    goods_CDS_MARKA = &goods_CDS->fieldByName(QStringLiteral("MARKA"));
    goods_CDS_DELIVERY_CONDITION = &goods_CDS->fieldByName(QStringLiteral("DELIVERY_CONDITION"));
    goods_CDSmy_add_terms_delivery =
        &goods_CDS->fieldByName(QStringLiteral("my_add_terms_delivery"));
    goods_CDSdelivery_place = &goods_CDS->fieldByName(QStringLiteral("delivery_place"));

    {
        std::vector<FieldDef> defs = goodsFields();
        for (FieldDef& d : defs)
            if (d.name == QLatin1String("name_nds"))
                d = FieldDef(QStringLiteral("name_NDS"), FT::String, 20);
        // The copy row takes the goods table's sizes (OKSMT_MADE holds 100).
        temp_goods_CDS = newTable(this, QStringLiteral("temp_goods_CDS"), std::move(defs));
        temp_goods_CDS->addAggregate(QStringLiteral("max_id_good"), AggregateKind::Max,
                                     QStringLiteral("ID_GOOD"));
    }
    {
        std::vector<FieldDef> defs = firstGoodsFields(85);
        setSize(defs, QStringLiteral("OKSMT_MADE"), 50);
        setSize(defs, QStringLiteral("SERTIFICATE"), 10);
        goodsLocalCDS = newTable(this, QStringLiteral("goodsLocalCDS"), std::move(defs));
    }

    quarterValCDS = newTable(this, QStringLiteral("quarterValCDS"),
                             {{QStringLiteral("id_good"), FT::Integer},
                              {QStringLiteral("my_bid_type"), FT::Integer},
                              {QStringLiteral("id_quarter"), FT::Integer},
                              {QStringLiteral("date_begin"), FT::Date},
                              {QStringLiteral("value"), FT::Currency},
                              {QStringLiteral("date_end"), FT::Date},
                              {QStringLiteral("name_ed_izm"), FT::String, 200}});
    quarterValCDS->addAggregate(QStringLiteral("max_id_quarter"), AggregateKind::Max,
                                QStringLiteral("id_quarter"));
    quarterValCDS->setAggregatesActive(false);

    {
        std::vector<FieldDef> defs;
        for (const char* n :
             {"id_good", "deliveries", "prepayment", "prepayment_term", "prepayment_moment",
              "prepayment_day", "deferred_1", "deferred_term_1", "deferred_2", "deferred_term_2",
              "deferred_moment", "deferred_day"})
            defs.emplace_back(QString::fromLatin1(n), FT::Integer);
        usl_opl_db_CDS = newTable(this, QStringLiteral("usl_opl_db_CDS"), std::move(defs));
        usl_opl_db_CDS->setIndexFieldNames(QStringLiteral("id_good"));
        usl_opl_db_CDS->setMaster(goods_CDS, QStringLiteral("ID_GOOD"), QStringLiteral("id_good"));
    }

    schedule_name_CDS = newTable(this, QStringLiteral("schedule_name_CDS"),
                                 {{QStringLiteral("id_good"), FT::Integer},
                                  {QStringLiteral("id_sched_name"), FT::Integer},
                                  {QStringLiteral("sched_name"), FT::String, 200}});
    schedule_name_CDS->setMaster(goods_CDS, QStringLiteral("ID_GOOD"), QStringLiteral("id_good"));
    schedule_name_CDS->addAggregate(QStringLiteral("max_id_sched_name"), AggregateKind::Max,
                                    QStringLiteral("id_sched_name"));

    daily_sched_CDS = newTable(this, QStringLiteral("daily_sched_CDS"),
                               {{QStringLiteral("id_daily_sched"), FT::Integer},
                                {QStringLiteral("utc"), FT::String, 7},
                                {QStringLiteral("euro_mgwt"), FT::String, 20},
                                {QStringLiteral("mgwt"), FT::String, 20},
                                {QStringLiteral("id_sched_name"), FT::Integer},
                                {QStringLiteral("id_good"), FT::Integer}});
    daily_sched_CDS->setMaster(schedule_name_CDS, QStringLiteral("id_sched_name;id_good"),
                               QStringLiteral("id_sched_name;id_good"));
    daily_sched_CDS
        ->addAggregate(QStringLiteral("max_id_daily_sched"), AggregateKind::Max,
                       QStringLiteral("id_daily_sched"))
        .setActive(false);

    time_period_CDS = newTable(this, QStringLiteral("time_period_CDS"),
                               {{QStringLiteral("id_daily_sched"), FT::Integer},
                                {QStringLiteral("date_begin"), FT::String, 20},
                                {QStringLiteral("date_end"), FT::String, 20},
                                {QStringLiteral("id_time_period"), FT::Integer},
                                {QStringLiteral("id_sched_name"), FT::Integer},
                                {QStringLiteral("id_good"), FT::Integer}});
    time_period_CDS->setMaster(schedule_name_CDS, QStringLiteral("id_sched_name;id_good"),
                               QStringLiteral("id_sched_name;id_good"));
    time_period_CDS->addAggregate(QStringLiteral("max_id_time_period"), AggregateKind::Max,
                                  QStringLiteral("id_time_period"));

    electr_edited_CDS = newTable(
        this, QStringLiteral("electr_edited_CDS"),
        {{QStringLiteral("id_good"), FT::Integer}, {QStringLiteral("is_edited"), FT::Integer}});
    electr_edited_CDS->setMaster(goods_CDS, QStringLiteral("ID_GOOD"), QStringLiteral("id_good"));

    // Kept with their structures; nothing reads them.
    reserv_goods_CDS = newTable(this, QStringLiteral("reserv_goods_CDS"), firstGoodsFields(58));
    cdsCorrectGoods = newTable(this, QStringLiteral("cdsCorrectGoods"), firstGoodsFields(80));

    goods_CDS->onNewRecord = [this](Table& t) { goods_CDSNewRecord(t); };
    goods_CDS->fieldByName(QStringLiteral("SORT")).onSetText =
        [this](table::Field& f, const QString& s) { goods_CDS_SORTSetText(f, s); };
    goods_CDS_MARKA->onSetText = [this](table::Field& f, const QString& s) {
        goods_CDS_MARKASetText(f, s);
    };
    schedule_name_CDS->onNewRecord = [this](Table& t) { schedule_name_CDSNewRecord(t); };
    schedule_name_CDS->beforeDelete = [this](Table& t) {
        deletingScheduleGood_ = t.value(QStringLiteral("id_good"));
    };
    schedule_name_CDS->afterDelete = [this](Table& t) { schedule_name_CDSAfterDelete(t); };
}

void Tdata_Mod::createProviderDataSets() {
#define ARB_DATASET_CREATE(member, provider)                                                       \
    member = new ProviderDataSet(QStringLiteral(#member), QStringLiteral(provider), this);         \
    providerDataSets_.append(member);
    ARB_OPERATION_DATASETS(ARB_DATASET_CREATE)
    ARB_DIRECT_DATASETS(ARB_DATASET_CREATE)
#undef ARB_DATASET_CREATE
    for (ProviderDataSet* ds : providerDataSets_)
        ds->setRemoteServer(&SoapConnection1);

    // Parameters declared on the datasets that other code opens directly:
    // integers unless marked ":s" (text) or ":w" (wide text).
    struct Declared {
        ProviderDataSet* ds;
        const char* params;
        bool readOnly;
    };
    const char* sgi = "stat_good,id_zajav,id_addit";
    const Declared declared[] = {
        {firm_name_CDS, "id_firm,id_trader", false},
        {standart_vol_CDS, "stat_good,id_zajav", false},
        {packet_CDS, "stat_good,id_zajav", false},
        {dev_CDS, "stat_good,id_zajav", false},
        {location_CDS, "id_zajav", false},
        {wide_CDS, sgi, false},
        {veneer_face_CDS, sgi, true},
        {good_id_addit_CDS, "stat_good,id_zajav", true},
        {veneer_emission_class_CDS, sgi, true},
        {hoz_section_CDS, "", false},
        {reverse_name_good_CDS, "type_market,name_good:w", false},
        {confirm_sess_stage_CDS, "id_session", false},
        {root_wood_accessibility_CDS, sgi, false},
        {delivery_cond_CDS, "id_zajav", false},
        {id_naprav_CDS, "", false},
        {bid_type_CDS, "type_market", false},
        {nds_CDS, "id_zajav", false},
        {usl_opl_CDS, "id_zajav", false},
        {size_limit_CDS, "stat_size", false},
        {TempleteDataCDs, "id_zajav", true},
        {GetTradePlace_CDS, "", false},
        {VeneerKind_CDS, sgi, true},
        {Wres_CDS, sgi, true},
        {Manufact_CDS, sgi, false},
        {PWeight_CDS, sgi, true},
        {PThickness_CDS, sgi, false},
        {PDensity_CDS, sgi, false},
        {PSmoothness_CDS, sgi, false},
        {PWhitness_CDS, sgi, false},
        {POpacity_CDS, sgi, false},
        {PFormat_CDS, sgi, false},
        {cdsGetMaxTranfQuant, "", false},
        {cdsCtrlReadiness, "stat_good", false},
        {cdsNsiLengthReady, "stat_good", false},
        {cdsNsiNoComplexLot, "stat_good", false},
        {cdsGoodsTenders, "", false},
        {cdsGetClientToBrokerAgreements, "reg_number:s,id_firm", false},
        {cdsGetPassable, "passable:s", false},
        {getTransport_CDS, "", false},
        {getHack_CDS, "", false},
        {usl_opl_volms_CDS, "idBidType", false},
        {size_electr_CDS, "stat_good,id_zajav", true},
        {from_goods_CDS, "id_session", false},
        {cdsDeliveryTerms, "id_zajav,get_all,delivery_terms:s", false},
    };
    for (const Declared& d : declared) {
        d.ds->setReadOnly(d.readOnly);
        for (const QString& p : QString::fromLatin1(d.params).split(u',', Qt::SkipEmptyParts)) {
            const QString name = p.section(u':', 0, 0);
            const QString kind = p.section(u':', 1, 1);
            const ParamDataType type = kind == QLatin1String("s")   ? ParamDataType::String
                                       : kind == QLatin1String("w") ? ParamDataType::WideString
                                                                    : ParamDataType::Integer;
            d.ds->createParam(name, type, ParamDirection::Input);
        }
    }
    name_good_CDS->beforeScroll = [this](Table& t) { name_good_CDSBeforeScroll(t); };
}

int Tdata_Mod::nextGoodId() const {
    const QVariant max = goods_CDS->aggregate(QStringLiteral("max_id_good")).value();
    return max.isNull() ? 1 : max.toInt() + 1;
}

void Tdata_Mod::showMessage(const QString& text, const QString& caption) {
    if (messageSink_)
        messageSink_(text, caption);
    else
        qWarning().noquote() << text;
}

// ---- local tables

void Tdata_Mod::electr_edited_CDS_Write(const QVariant& value) {
    electr_edited_CDS->edit();
    electr_edited_CDS->setValue(QStringLiteral("is_edited"), value);
    electr_edited_CDS->post();
}

int Tdata_Mod::sessionStage() const {
    if (!sessions_CDS->active() || sessions_CDS->isEmpty())
        return 0;
    const table::Field* f = sessions_CDS->findField(QStringLiteral("id_session_stage"));
    return f ? f->asInteger() : 0;
}

void Tdata_Mod::clearDeliveryFields() {
    goods_CDS_DELIVERY_CONDITION->setAsString(QString());
    goods_CDSmy_add_terms_delivery->setAsString(QString());
    goods_CDSdelivery_place->setAsString(QString());
}

void Tdata_Mod::goods_CDSNewRecord(Table& dataSet) {
    // The new row has no id yet, so this finds nothing; kept so the schedule
    // table follows the goods table's cursor.
    if (schedule_name_CDS->active())
        schedule_name_CDS->locate(QStringLiteral("id_good"),
                                  dataSet.value(QStringLiteral("ID_GOOD")));
}

void Tdata_Mod::goods_CDS_SORTSetText(table::Field& sender, const QString& text) {
    if (text != sender.asString() && sessionStage() == 32) {
        goods_CDS_MARKA->setAsString(QString());
        clearDeliveryFields();
    }
    sender.setAsString(text);
}

void Tdata_Mod::goods_CDS_MARKASetText(table::Field& sender, const QString& text) {
    if (text != sender.asString() && sessionStage() == 32)
        clearDeliveryFields();
    sender.setAsString(text);
}

namespace {
bool holdsGood(const Table& t, const QVariant& idGood) {
    const int col = t.fieldIndex(QStringLiteral("id_good"));
    for (const table::Row& r : t.allRows())
        if (!r[size_t(col)].isNull() && r[size_t(col)].toInt() == idGood.toInt())
            return true;
    return false;
}
} // namespace

void Tdata_Mod::schedule_name_CDSNewRecord(Table& dataSet) {
    const QVariant idGood = dataSet.value(QStringLiteral("id_good"));
    if (idGood.isNull() || holdsGood(*electr_edited_CDS, idGood))
        return;
    electr_edited_CDS->append();
    electr_edited_CDS->setValue(QStringLiteral("id_good"), idGood);
    electr_edited_CDS->post();
}

void Tdata_Mod::schedule_name_CDSAfterDelete(Table& dataSet) {
    const QVariant idGood = deletingScheduleGood_;
    deletingScheduleGood_ = QVariant();
    if (idGood.isNull() || holdsGood(dataSet, idGood))
        return;
    // The mark may sit outside the goods table's current row.
    const bool linked = electr_edited_CDS->masterLinkActive();
    electr_edited_CDS->setMasterLinkActive(false);
    try {
        while (electr_edited_CDS->locate(QStringLiteral("id_good"), idGood))
            electr_edited_CDS->deleteRecord();
    } catch (...) {
        electr_edited_CDS->setMasterLinkActive(linked);
        throw;
    }
    electr_edited_CDS->setMasterLinkActive(linked);
}

void Tdata_Mod::name_good_CDSBeforeScroll(Table& dataSet) {
    if (const table::Field* f = dataSet.findField(QStringLiteral("good_name")))
        (void)f->value();
}

int Tdata_Mod::DbfRootTranslate(const QByteArray&, QByteArray&, bool) {
    return 0;
}

// ---- seller id

int Tdata_Mod::getSellerFirmId() {
    const QString client = mainFormState_ ? mainFormState_->reg_number_client() : QString();
    const QString broker = mainFormState_ ? mainFormState_->reg_number_broker() : QString();
    if (mainFormState_ && mainFormState_->show_client_combo() != 0 && !client.isEmpty())
        return text::textToInt(client.left(6));
    if (!broker.isEmpty())
        return text::textToInt(broker.left(6));
    showMessage(QStringLiteral("Не задан регистрационный номер брокера!"));
    return 0;
}

// ---- provider operations

void Tdata_Mod::GetSessionsData(const QString& sFromOff, int vIdTrader) {
    reopen(*sessions_CDS, {S("vFromOff", sFromOff), I("vIdTrader", vIdTrader)});
}

void Tdata_Mod::GetCountGoods(const QString& sFromOff, int ses, const QString& vd_off,
                              const QString& id_naprav, const QString& id_trader,
                              const QString& nLot, const QString& namegood, const QString& lotValue,
                              const QString& edizm, const QString& startPrice,
                              const QString& codeVal, const QString& uslopl, const QString& delper,
                              const QString& delcond, const QString& loc, const QString& min_price,
                              const QString& f_act, const QString& ssum_nds,
                              const QString& price_with_nds, const QString& id_firm,
                              int sertificate, const QString& vmarka, const QString& type_market,
                              const QString& name_currency, int& viCount) {
    prepare(*oqCountGoods_CDS, {S("vFromOff", sFromOff),
                                I("ses", ses),
                                S("vd_off", vd_off),
                                S("id_naprav", id_naprav),
                                S("id_trader", id_trader),
                                S("nLot", nLot),
                                S("namegood", namegood),
                                S("lotValue", lotValue),
                                S("edizm", edizm),
                                S("startPrice", startPrice),
                                S("codeval", codeVal),
                                S("uslopl", uslopl),
                                S("delper", delper),
                                S("delcond", delcond),
                                S("loc", loc),
                                S("min_price", min_price),
                                S("f_act", f_act),
                                S("sum_nds", ssum_nds),
                                S("price_with_nds", price_with_nds),
                                S("id_firm", id_firm),
                                I("sertif", sertificate),
                                S("vmarka", vmarka),
                                S("type_market", type_market),
                                S("name_currency", name_currency),
                                OutInt("viCount"),
                                Cursor()});
    oqCountGoods_CDS->execute();
    viCount = oqCountGoods_CDS->paramValue(QStringLiteral("viCount")).toInt();
}

void Tdata_Mod::GetViewGoods(const QString& sFromOff, int ses, const QString& vd_off,
                             const QString& id_naprav, const QString& id_trader,
                             const QString& nLot, const QString& namegood, const QString& lotValue,
                             const QString& edizm, const QString& startPrice,
                             const QString& codeVal, const QString& uslopl, const QString& delper,
                             const QString& delcond, const QString& loc, const QString& min_price,
                             const QString& f_act, const QString& ssum_nds,
                             const QString& price_with_nds, int gofirst, int golast,
                             const QString& id_firm, int sertificate, const QString& vmarka,
                             const QString& type_market, const QString& name_currency) {
    reopen(*frm_goods_CDS, {S("vFromOff", sFromOff),
                            I("ses", ses),
                            S("vd_off", vd_off),
                            S("id_naprav", id_naprav),
                            S("id_trader", id_trader),
                            S("nLot", nLot),
                            S("namegood", namegood),
                            S("lotvalue", lotValue),
                            S("edizm", edizm),
                            S("startPrice", startPrice),
                            S("codeval", codeVal),
                            S("uslopl", uslopl),
                            S("delper", delper),
                            S("delcond", delcond),
                            S("loc", loc),
                            S("min_price", min_price),
                            S("f_act", f_act),
                            S("sum_nds", ssum_nds),
                            S("price_with_nds", price_with_nds),
                            I("gofirst", gofirst),
                            I("golast", golast),
                            S("id_firm", id_firm),
                            I("sertif", sertificate),
                            S("vmarka", vmarka),
                            S("type_market", type_market),
                            S("name_currency", name_currency)});
}

void Tdata_Mod::GetSubGoodData(const QString& sFromOff, int vIdGood, const QString& vLotValue,
                               const QString& vPrice, const QString& vIdTrader,
                               const QString& name_currency) {
    reopen(*oqSubGoods_CDS,
           {S("vFromOff", sFromOff), I("vIdGood", vIdGood), S("vLotValue", vLotValue),
            S("vPrice", vPrice), S("vIdTrader", vIdTrader), S("name_currency", name_currency)});
}

void Tdata_Mod::GetFullGoodData(const QString& sFromOff, int vIdGood, int vTypeLot, int vNum) {
    reopen(*full_goods_CDS, {S("vFromOff", sFromOff), I("vIdGood", vIdGood),
                             I("vTypeLot", vTypeLot), I("vMyNum", vNum)});
}

void Tdata_Mod::GetStandartQvaData(int vnBidType, const QString& vnIdAddit, int vnStatGood) {
    reopen(*standart_QVA_CDS,
           {I("vnBidType", vnBidType), S("vnIdAddit", vnIdAddit), I("vnStatGood", vnStatGood)});
}

void Tdata_Mod::GetUsingData(int vnBidType, int vnIdAddit, int vnStatGood) {
    reopen(*root_wood_using_CDS,
           {I("vnBidType", vnBidType), I("vnIdAddit", vnIdAddit), I("vnStatGood", vnStatGood)});
}

void Tdata_Mod::GetKindAndNamegshData(int vnBidType) {
    reopen(*get_kind_and_namegsh_CDS, {I("vnBidType", vnBidType)});
}

void Tdata_Mod::Get_nGoodANDstatGoodRootWoodData(int vnBidType) {
    reopen(*get_nGoodANDstatGoodRootWood_CDS, {I("vnBidType", vnBidType)});
}

void Tdata_Mod::GetTypeZajavData(int iIdSession) {
    if (type_zajav_CDS->active())
        type_zajav_CDS->emptyDataSet();
    reopen(*type_zajav_CDS, {I("viIdSession", iIdSession)});
}

void Tdata_Mod::getMuliBaseData(const QString& sFromOff, int vIdGood) {
    reopen(*getMultiBaseData_CDS, {S("vFromOff", sFromOff), I("vIdGood", vIdGood)});
}

void Tdata_Mod::getFirmsCargoData(const QString& sFromOff, int vIdGood) {
    reopen(*getFirmsCargoData_CDS, {S("vFromOff", sFromOff), I("vIdGood", vIdGood)});
}

void Tdata_Mod::getFirmsCargo(int vIdFirmBroker) {
    reopen(*getFirmsCargo_CDS, {I("vIdFirmBroker", vIdFirmBroker)});
}

void Tdata_Mod::getQuarterData(const QString& sFromOff, int vIdGood) {
    reopen(*getQuarterData_CDS, {S("vFromOff", sFromOff), I("vIdGood", vIdGood)});
}

void Tdata_Mod::GetTermData(int vnBidType, int iForReady, int iTypeSession) {
    reopen(*term_CDS,
           {I("id_zajav", vnBidType), I("forReady", iForReady), I("typeSession", iTypeSession)});
}

void Tdata_Mod::GetDelivMethodData(int iForReady) {
    reopen(*GetDelivMethod_CDS, {I("forReady", iForReady)});
}

void Tdata_Mod::GetClientPowerMethodData(int id_trader, int id_firm) {
    reopen(*client_power_CDS, {I("id_trader", id_trader), I("id_firm", id_firm)});
}

void Tdata_Mod::GetFirmBranchData(int id_trader, int id_firm, int id_firm_client) {
    reopen(*firm_branch_CDS,
           {I("id_trader", id_trader), I("id_firm", id_firm), I("id_firm_client", id_firm_client)});
}

void Tdata_Mod::GetSertificateData(int viStatGood, int viIdZajav, int viAddIt) {
    reopen(*cdsSertificate,
           {I("viStatGood", viStatGood), I("viIdZajav", viIdZajav), I("viAddIt", viAddIt)});
}

void Tdata_Mod::GetUslOplMoment(int viIdZajav, const QString& vsPercent, const QString& vsVolume,
                                int viIdPrep) {
    reopen(*usl_opl_moment_CDS, {I("viIdBidType", viIdZajav), S("vsPercent", vsPercent),
                                 S("vsVolume", vsVolume), I("viIdPrep", viIdPrep)});
}

void Tdata_Mod::GetUslOplDelayMoment(int viIdZajav, const QString& vsPercent,
                                     const QString& vsVolume, int viIdPrep) {
    reopen(*usl_opl_delay_moment_CDS, {I("viIdBidType", viIdZajav), S("vsPercent", vsPercent),
                                       S("vsVolume", vsVolume), I("viIdPrep", viIdPrep)});
}

void Tdata_Mod::GetUslOplFromDB(int viIdGood) {
    reopen(*get_usl_opl_db_CDS, {I("viIdGood", viIdGood)});
}

void Tdata_Mod::GetOKRB(int viStatGood) {
    reopen(*cdsOKRB, {I("viStatGood", viStatGood)});
}

void Tdata_Mod::GetFinanceProv() {
    // An empty goods table reads as 0.
    reopen(*cdsFinanceProv,
           {I("viIdBidType", goods_CDS->fieldByName(QStringLiteral("my_bid_type")).asInteger())});
}

void Tdata_Mod::GetDelivCondExp(int viIdZajav, const QString& vsBaseDeliv,
                                const QString& vsBaseDelivSpec, int vidApp, int viStatGood,
                                const QString& vsTypeWood, int viIdSession, int viIdTypeMarket,
                                const QString& vsGoodsSize, const QString& vsSort,
                                const QString& vsDamp, const QString& vsEdIzm) {
    reopen(*deliv_cond_exp_CDS,
           {I("viIdZajav", viIdZajav), S("vsBaseDeliv", vsBaseDeliv),
            S("vsBaseDelivSpec", vsBaseDelivSpec), I("vidApp", vidApp), I("viStatGood", viStatGood),
            S("vsTypeWood", vsTypeWood), I("viIdSession", viIdSession),
            I("viIdTypeMarket", viIdTypeMarket), S("vsGoodsSize", vsGoodsSize), S("vsSort", vsSort),
            S("vsDamp", vsDamp), S("vsEdIzm", vsEdIzm)});
}

void Tdata_Mod::GetDelivPlaceExp(const QString& vsDelivTerm, const QString& vsDelivSpec,
                                 int viIdZajav, int viStatGood, const QString& vsTypeWood,
                                 int viIdSession, int viIdTypeMarket, const QString& vsGoodsSize,
                                 const QString& vsSort, const QString& vsDamp,
                                 const QString& vsNameEdIzm) {
    reopen(*deliv_place_exp_CDS,
           {S("vsDelivTerm", vsDelivTerm), S("vsDelivSpec", vsDelivSpec), I("viIdZajav", viIdZajav),
            I("viStatGood", viStatGood), S("vsTypeWood", vsTypeWood), I("viIdSession", viIdSession),
            I("viIdTypeMarket", viIdTypeMarket), S("vsGoodsSize", vsGoodsSize), S("vsSort", vsSort),
            S("vsDamp", vsDamp), S("vsNameEdIzm", vsNameEdIzm)});
}

void Tdata_Mod::GetDelivSpecExp(const QString& vsMainDelivCond, int viIsMainBasis,
                                const QString& vsAddDelivCond, const QString& vsMainDelivSpec,
                                const QString& vsTact3, const QString& vsIdZajav, int viStatGood,
                                const QString& vsTypeWood, int viIdSession, int viIdTypeMarket,
                                const QString& vsGoodsSize, const QString& vsSort,
                                const QString& vsDamp, const QString& vsEdIzm) {
    (void)vsIdZajav; // the server gets the current row's application type instead
    prepare(*deliv_spec_exp_CDS,
            {S("vsMainDelivCond", vsMainDelivCond), I("viIsMainBasis", viIsMainBasis),
             S("vsMainDelivSpec", vsMainDelivSpec), S("vsAddDelivSpec", vsAddDelivCond),
             S("vsTact3", vsTact3),
             S("vsIdZajav", goods_CDS->fieldByName(QStringLiteral("my_bid_type")).asString()),
             Cursor(), I("viStatGood", viStatGood), S("vsTypeWood", vsTypeWood),
             I("viIdSession", viIdSession), I("viIdTypeMarket", viIdTypeMarket),
             S("vsGoodsSize", vsGoodsSize), S("vsSort", vsSort), S("vsDamp", vsDamp),
             S("vsEdIzm", vsEdIzm)});
    deliv_spec_exp_CDS->open();
}

void Tdata_Mod::GetCuttingData(int viStatGood, int viIdZajav, int viAddIt) {
    reopen(*stat_cutting_CDS,
           {I("vstat_good", viStatGood), I("id_zajav", viIdZajav), I("id_addit", viAddIt)});
}

void Tdata_Mod::GetExtractDistanceData(int viStatGood, int viIdZajav, int viAddIt) {
    reopen(*extract_distance_CDS,
           {I("stat_good", viStatGood), I("id_zajav", viIdZajav), I("id_addit", viAddIt)});
}

void Tdata_Mod::GetRangeData(int viStatGood, int viIdZajav, int viAddIt) {
    reopen(*stat_range_CDS,
           {I("stat_good", viStatGood), I("id_zajav", viIdZajav), I("id_addit", viAddIt)});
}

void Tdata_Mod::GetElectrSched(int vIdGood) {
    const QList<ProviderDataSet*> sets = {get_electr_sched_CDS, get_electr_hour_CDS,
                                          get_electr_supply_CDS};
    for (ProviderDataSet* ds : sets)
        prepare(*ds, {I("vIdGood", vIdGood), Cursor()});
    get_electr_hour_CDS->setFiltered(false);
    get_electr_sched_CDS->setFiltered(false);

    const ControlsGuard guard({get_electr_sched_CDS, get_electr_hour_CDS, get_electr_supply_CDS});
    get_electr_supply_CDS->open();
    get_electr_supply_CDS->first();
    get_electr_hour_CDS->open();
    get_electr_sched_CDS->open();
}

void Tdata_Mod::getCodeVal(int viIdZajav, int viIdNaprav, int viIsRezident) {
    reopen(*code_val_CDS,
           {I("vIdZajav", viIdZajav), I("vIdNaprav", viIdNaprav), I("vIsRezident", viIsRezident)});
}

void Tdata_Mod::GetDelivSpecExpN(const QString& vsMainDelivCond, int viIsMainBasis,
                                 const QString& vsAddDelivCond, const QString& vsMainDelivSpec,
                                 const QString& vsTact3, const QString& vsIdZajav) {
    (void)vsTact3;   // always 0 on the wire
    (void)vsIdZajav; // the current row's application type instead
    reopen(*deliv_spec_expN_CDS,
           {S("vsMainDelivCond", vsMainDelivCond), I("viIsMainBasis", viIsMainBasis),
            S("vsMainDelivSpec", vsMainDelivSpec), S("vsAddDelivCond", vsAddDelivCond),
            I("viTact3", 0),
            I("viIdZajav", goods_CDS->fieldByName(QStringLiteral("my_bid_type")).asInteger())});
}

void Tdata_Mod::IsLengthInRange(const QString& vsLength, int viIdZajav, int viStatGood,
                                const QString& vsDiameterStat, int viCheckVsLengthRange) {
    reopen(*IsLengthInRange_CDS,
           {S("vsLength", vsLength), I("viIdZajav", viIdZajav), I("viStatGood", viStatGood),
            S("vsDiameterStat", vsDiameterStat), I("viCheckVsLengthRange", viCheckVsLengthRange)});
}

void Tdata_Mod::IsNeedCtrlLumberExprt(int viStatGood, int viIdZajav, const QString& vsDmtrStat,
                                      int& viResult) {
    prepare(*IsNeedCtrlLumberExprt_CDS,
            {I("viStatGood", viStatGood), I("viIdZajav", viIdZajav), S("vsDmtrStat", vsDmtrStat),
             OutInt("viResult"), Cursor()});
    IsNeedCtrlLumberExprt_CDS->execute();
    viResult = IsNeedCtrlLumberExprt_CDS->paramValue(QStringLiteral("viResult")).toInt();
}

void Tdata_Mod::getLong(int viIdZajav, int viStatGood, int viIdAddit,
                        const QString& vsDiameterStat) {
    reopen(*long_CDS, {I("viIdZajav", viIdZajav), I("viStatGood", viStatGood),
                       I("viIdAddit", viIdAddit), S("vsDiameterStat", vsDiameterStat)});
}

void Tdata_Mod::getDeltaSize(int viIdZajav, int viStatGood, const QString& vsDiameterStat) {
    reopen(*getDeltaSize_CDS, {I("viIdZajav", viIdZajav), I("viStatGood", viStatGood),
                               S("vsDiameterStat", vsDiameterStat)});
}

// The seller follows the main window's state, not the argument. It is
// worked out once the dataset is closed and its parameters re-created, so a
// missing or unreadable number leaves the dataset closed.
void Tdata_Mod::GetBuyersContractorFirm(int viIdFirmSeller) {
    (void)viIdFirmSeller;
    ProviderDataSet& ds = *GetBuyersContractorFirm_CDS;
    prepare(ds, {I("viIdFirmSeller"), Cursor()});
    ds.setParamValue(QStringLiteral("viIdFirmSeller"), getSellerFirmId());
    ds.open();
}

void Tdata_Mod::GetClientBuyersContractorFirm(int viIdFirmSeller,
                                              const QString& vsNameShFirmBuyer) {
    (void)viIdFirmSeller;
    ProviderDataSet& ds = *GetClientBuyersContractorFirm_CDS;
    prepare(ds, {I("viIdFirmSeller"), S("vsNameShFirmBuyer", vsNameShFirmBuyer), Cursor()});
    ds.setParamValue(QStringLiteral("viIdFirmSeller"), getSellerFirmId());
    ds.open();
}

void Tdata_Mod::GetBuyersContractorBranch(int viIdFirmSeller) {
    (void)viIdFirmSeller;
    const QString client = goods_CDS->fieldByName(QStringLiteral("firm_client")).asString();
    const QString buyer =
        client.isEmpty() ? goods_CDS->fieldByName(QStringLiteral("firm_buyer")).asString() : client;
    ProviderDataSet& ds = *GetBuyersContractorBranch_CDS;
    prepare(ds, {I("viIdFirmSeller"), S("vsFirmClientBuyer", buyer), Cursor()});
    ds.setParamValue(QStringLiteral("viIdFirmSeller"), getSellerFirmId());
    ds.open();
}

void Tdata_Mod::GetNameGood(int viIdZajav, int viIdSession, int viIdTypeMarket) {
    reopen(*name_good_CDS, {I("viIdZajav", viIdZajav), I("viIdSession", viIdSession),
                            I("viIdTypeMarket", viIdTypeMarket)});
}

void Tdata_Mod::GetNameWood(int viIdZajav, int viStatGood, int viIdSession, int viIdTypeMarket) {
    reopen(*type_wood_CDS, {I("viIdZajav", viIdZajav), I("viStatGood", viStatGood),
                            I("viIdSession", viIdSession), I("viIdTypeMarket", viIdTypeMarket)});
}

void Tdata_Mod::getSize(int viIdZajav, int viStatGood, const QString& vsTypeWood, int viIdSession,
                        int viIdTypeMarket) {
    reopen(*size_CDS,
           {I("viIdZajav", viIdZajav), I("viStatGood", viStatGood), S("vsTypeWood", vsTypeWood),
            I("viIdSession", viIdSession), I("viIdTypeMarket", viIdTypeMarket)});
}

void Tdata_Mod::getSort(int viIdZajav, int viStatGood, int viIdAddit, const QString& vsTypeWood,
                        int viIdSession, int viIdTypeMarket, const QString& vsGoodsSize) {
    reopen(*sort_CDS,
           {I("viIdZajav", viIdZajav), I("viStatGood", viStatGood), I("viIdAddit", viIdAddit),
            S("vsTypeWood", vsTypeWood), I("viIdSession", viIdSession),
            I("viIdTypeMarket", viIdTypeMarket), S("vsGoodsSize", vsGoodsSize)});
}

void Tdata_Mod::getDamp(int viIdZajav, int viStatGood, const QString& vsTypeWood, int viIdSession,
                        int viIdTypeMarket, const QString& vsGoodsSize, const QString& vsSort) {
    reopen(*damp_CDS,
           {I("viIdZajav", viIdZajav), I("viStatGood", viStatGood), S("vsTypeWood", vsTypeWood),
            I("viIdSession", viIdSession), I("viIdTypeMarket", viIdTypeMarket),
            S("vsGoodsSize", vsGoodsSize), S("vsSort", vsSort)});
}

void Tdata_Mod::getEdIzm(int viIdZajav, int viStatGood, const QString& vsTypeWood, int viIdSession,
                         int viIdTypeMarket, const QString& vsGoodsSize, const QString& vsSort,
                         const QString& vsDamp) {
    reopen(*ed_izm_CDS,
           {I("viIdZajav", viIdZajav), I("viStatGood", viStatGood), S("vsTypeWood", vsTypeWood),
            I("viIdSession", viIdSession), I("viIdTypeMarket", viIdTypeMarket),
            S("vsGoodsSize", vsGoodsSize), S("vsSort", vsSort), S("vsDamp", vsDamp)});
}

} // namespace arb::core
