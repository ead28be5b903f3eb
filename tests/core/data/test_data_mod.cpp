// Local tables of the data module: structure, ids, set-text rules at the
// address-deal stage, schedule marks.
#include "access/services.h"
#include "core/data/data_mod.h"
#include "platform/soap/compress_helper.h"

#include <gtest/gtest.h>

using arb::core::Tdata_Mod;
using arb::table::FieldType;
using arb::table::Table;

namespace {

// A current session row with the given stage.
void setStage(Tdata_Mod& dm, int stage) {
    auto* s = dm.sessions_CDS;
    s->setFieldDefs({{QStringLiteral("id_session"), FieldType::Integer},
                     {QStringLiteral("id_session_stage"), FieldType::Integer}});
    s->loadRows({{QVariant(1), QVariant(stage)}});
}

int appendGood(Tdata_Mod& dm) {
    const int id = dm.nextGoodId();
    dm.goods_CDS->append();
    dm.goods_CDS->setValue(QStringLiteral("ID_GOOD"), id);
    dm.goods_CDS->post();
    return id;
}

} // namespace

TEST(DataModTables, GoodsStructureAndSatelliteDifferences) {
    Tdata_Mod dm;
    const Table& g = *dm.goods_CDS;
    ASSERT_EQ(g.fieldCount(), 106);
    EXPECT_EQ(g.field(0).name(), QStringLiteral("GOODWIDTH"));
    EXPECT_EQ(g.field(105).name(), QStringLiteral("firm_client"));
    EXPECT_EQ(g.field(105).type(), FieldType::String);
    EXPECT_EQ(g.field(105).size(), 500);
    EXPECT_EQ(g.field(6).type(), FieldType::WideString);
    EXPECT_EQ(g.field(6).size(), 4000);
    EXPECT_EQ(g.field(7).type(), FieldType::Boolean);
    EXPECT_EQ(g.fieldByName(QStringLiteral("act")).type(), FieldType::Float);
    // Names are found whatever their case.
    EXPECT_EQ(g.fieldIndex(QStringLiteral("MY_BID_TYPE")),
              g.fieldIndex(QStringLiteral("my_bid_type")));
    EXPECT_EQ(g.fieldIndex(QStringLiteral("my_bid_type")), 63);

    const Table& t = *dm.temp_goods_CDS;
    ASSERT_EQ(t.fieldCount(), 106);
    EXPECT_EQ(t.field(82).name(), QStringLiteral("name_NDS"));
    EXPECT_EQ(t.field(82).size(), 20);
    EXPECT_EQ(g.field(82).size(), 10);
    // The copy row carries a head's values whole: its sizes are the goods table's.
    EXPECT_EQ(t.fieldByName(QStringLiteral("OKSMT_MADE")).size(), 100);
    EXPECT_EQ(g.fieldByName(QStringLiteral("OKSMT_MADE")).size(), 100);

    const Table& l = *dm.goodsLocalCDS;
    ASSERT_EQ(l.fieldCount(), 85);
    EXPECT_EQ(l.field(84).name(), QStringLiteral("long_term_deal"));
    EXPECT_EQ(l.fieldByName(QStringLiteral("SERTIFICATE")).size(), 10);
    EXPECT_EQ(l.fieldByName(QStringLiteral("OKSMT_MADE")).size(), 50);

    for (const Table* tab :
         {dm.goods_CDS, dm.temp_goods_CDS, dm.goodsLocalCDS, dm.quarterValCDS, dm.usl_opl_db_CDS,
          dm.schedule_name_CDS, dm.daily_sched_CDS, dm.time_period_CDS, dm.electr_edited_CDS,
          dm.reserv_goods_CDS, dm.cdsCorrectGoods}) {
        EXPECT_TRUE(tab->active()) << tab->tableName().toStdString();
        EXPECT_EQ(tab->totalRowCount(), 0) << tab->tableName().toStdString();
    }
    EXPECT_EQ(dm.quarterValCDS->fieldByName(QStringLiteral("value")).type(), FieldType::Currency);
    EXPECT_EQ(dm.quarterValCDS->fieldByName(QStringLiteral("date_begin")).type(), FieldType::Date);
    EXPECT_FALSE(dm.quarterValCDS->aggregatesActive());
    EXPECT_FALSE(dm.daily_sched_CDS->aggregate(QStringLiteral("max_id_daily_sched")).active());
    EXPECT_TRUE(dm.time_period_CDS->aggregate(QStringLiteral("max_id_time_period")).active());
    EXPECT_EQ(dm.goods_CDS_MARKA, dm.goods_CDS->findField(QStringLiteral("MARKA")));
}

TEST(DataModTables, NewIdIsOneAboveTheLargestAfterDeletes) {
    Tdata_Mod dm;
    EXPECT_EQ(dm.nextGoodId(), 1);
    EXPECT_EQ(appendGood(dm), 1);
    EXPECT_EQ(appendGood(dm), 2);
    EXPECT_EQ(appendGood(dm), 3);
    ASSERT_TRUE(dm.goods_CDS->locate(QStringLiteral("ID_GOOD"), 2));
    dm.goods_CDS->deleteRecord();
    EXPECT_EQ(dm.nextGoodId(), 4);
    ASSERT_TRUE(dm.goods_CDS->locate(QStringLiteral("ID_GOOD"), 3));
    dm.goods_CDS->deleteRecord();
    EXPECT_EQ(dm.nextGoodId(), 2);
    dm.goods_CDS->first();
    dm.goods_CDS->deleteRecord();
    EXPECT_EQ(dm.nextGoodId(), 1);
}

TEST(DataModTables, SortAndMarkTextsAtTheAddressDealStage) {
    struct Case {
        const char* label;
        int stage;
        const char* field;
        QString text;
        bool markCleared;
        bool deliveryCleared;
    };
    const Case cases[] = {
        {"sort changed at 32", 32, "SORT", QStringLiteral("2 сорт"), true, true},
        {"sort retyped at 32", 32, "SORT", QStringLiteral("1 сорт"), false, false},
        {"sort changed at 5", 5, "SORT", QStringLiteral("2 сорт"), false, false},
        {"mark changed at 32", 32, "MARKA", QStringLiteral("M2"), false, true},
        {"mark retyped at 32", 32, "MARKA", QStringLiteral("M1"), false, false},
        {"mark changed at 5", 5, "MARKA", QStringLiteral("M2"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Tdata_Mod dm;
        setStage(dm, c.stage);
        Table& g = *dm.goods_CDS;
        g.append();
        g.setValue(QStringLiteral("ID_GOOD"), 1);
        g.setValue(QStringLiteral("SORT"), QStringLiteral("1 сорт"));
        g.setValue(QStringLiteral("MARKA"), QStringLiteral("M1"));
        g.setValue(QStringLiteral("DELIVERY_CONDITION"), QStringLiteral("FCA"));
        g.setValue(QStringLiteral("my_add_terms_delivery"), QStringLiteral("terms"));
        g.setValue(QStringLiteral("delivery_place"), QStringLiteral("Minsk"));
        g.post();
        g.edit();
        g.fieldByName(QString::fromLatin1(c.field)).setText(c.text);
        g.post();
        EXPECT_EQ(g.fieldByName(QString::fromLatin1(c.field)).asString(), c.text);
        EXPECT_EQ(dm.goods_CDS_MARKA->asString().isEmpty(), c.markCleared);
        EXPECT_EQ(dm.goods_CDS_DELIVERY_CONDITION->asString().isEmpty(), c.deliveryCleared);
        EXPECT_EQ(dm.goods_CDSmy_add_terms_delivery->asString().isEmpty(), c.deliveryCleared);
        EXPECT_EQ(dm.goods_CDSdelivery_place->asString().isEmpty(), c.deliveryCleared);
    }
}

TEST(DataModTables, SortWithoutSessionsOnlyStoresText) {
    Tdata_Mod dm; // sessions_CDS never opened
    Table& g = *dm.goods_CDS;
    g.append();
    g.setValue(QStringLiteral("MARKA"), QStringLiteral("M1"));
    g.fieldByName(QStringLiteral("sort")).setText(QStringLiteral("2"));
    g.post();
    EXPECT_EQ(dm.goods_CDS_MARKA->asString(), QStringLiteral("M1"));
}

TEST(DataModTables, EditedMarkFollowsTheSchedulesOfAGood) {
    Tdata_Mod dm;
    appendGood(dm);
    const int good = appendGood(dm); // current row: good 2
    Table& s = *dm.schedule_name_CDS;
    Table& e = *dm.electr_edited_CDS;
    for (int sched : {1, 2}) {
        s.append();
        s.setValue(QStringLiteral("id_good"), good);
        s.setValue(QStringLiteral("id_sched_name"), sched);
        s.post();
    }
    ASSERT_EQ(e.totalRowCount(), 1);
    EXPECT_EQ(e.value(QStringLiteral("id_good")).toInt(), good);
    EXPECT_TRUE(e.value(QStringLiteral("is_edited")).isNull());
    EXPECT_EQ(s.aggregate(QStringLiteral("max_id_sched_name")).value().toInt(), 2);

    dm.electr_edited_CDS_Write(1);
    EXPECT_EQ(e.value(QStringLiteral("is_edited")).toInt(), 1);

    s.first();
    s.deleteRecord();
    EXPECT_EQ(e.totalRowCount(), 1) << "one schedule left keeps the mark";
    s.first();
    s.deleteRecord();
    EXPECT_EQ(e.totalRowCount(), 0) << "the last schedule removes the mark";
}

TEST(DataModTables, DetailTablesFollowTheCurrentGood) {
    Tdata_Mod dm;
    const int a = appendGood(dm);
    const int b = appendGood(dm);
    for (int id : {a, b, b})
        dm.usl_opl_db_CDS->appendRecord({{QStringLiteral("id_good"), id}});
    dm.goods_CDS->locate(QStringLiteral("ID_GOOD"), a);
    EXPECT_EQ(dm.usl_opl_db_CDS->recordCount(), 1);
    dm.goods_CDS->locate(QStringLiteral("ID_GOOD"), b);
    EXPECT_EQ(dm.usl_opl_db_CDS->recordCount(), 2);
    dm.usl_opl_db_CDS->setMasterLinkActive(false);
    EXPECT_EQ(dm.usl_opl_db_CDS->recordCount(), 3);
}

TEST(DataModTables, ComponentSettings) {
    Tdata_Mod dm;
    EXPECT_EQ(dm.PathLoader1.Caption, QStringLiteral("Подача заявок"));
    EXPECT_EQ(dm.PathLoader1.ConnectionDelay, 3);
    EXPECT_TRUE(dm.PathLoader1.AllowSetProxy);
    EXPECT_EQ(dm.PathLoader1.PathLoaderURL.size(), 2);
    EXPECT_EQ(dm.PathLoader1.PathLoaderURLType, arb::access::TPathLoaderURLType::plCustom);
    EXPECT_EQ(dm.UpdateComp1.Language, arb::access::TLanguage::ru);
    EXPECT_EQ(dm.ClientLogin1.SoftwareID, dm.PathLoader1.SoftwareID);
    for (const QString& base : dm.PathLoader1.PathLoaderURL) {
        EXPECT_FALSE(base.contains(QStringLiteral("/soap/"))) << "a base address, not a service address";
        EXPECT_TRUE(arb::access::ServiceUrl(base, arb::access::IPathLoaderSrv::kPathName)
                        .toString()
                        .endsWith(QStringLiteral("/scripts/PathLoaderSrv.dll/soap/IPathLoaderSrv")));
    }
    EXPECT_EQ(dm.ClientLogin1.Caption, QStringLiteral("Авторизация в торговой  системе"));
    EXPECT_EQ(dm.MessageBoard1.Caption, QStringLiteral("Доска объявлений "));
    EXPECT_EQ(dm.UpdateComp1.SoftwareID, dm.PathLoader1.SoftwareID);
    QByteArray out;
    EXPECT_EQ(dm.DbfRoot.OnTranslate("abc", out, true), 0);
    EXPECT_EQ(dm.DbfRoot.TableLevel, 5);
}

TEST(DataModTables, ItsTransportTimesOutAndCapsTheAnswer) {
    Tdata_Mod dm;
    const arb::soap::TransportSettings& s = dm.SoapConnection1.transport().settings();
    EXPECT_EQ(s.timeoutMs, 60000);
    EXPECT_EQ(s.connectTimeoutMs, 60000);
    EXPECT_EQ(s.maxAnswerBytes, arb::soap::kMaxInflatedSize);
}
