// The base bid form hosted in the main window's editing page through the
// application-type registry, over the fake exchange.

#include "bidform/bid_type_registry.h"
#include "bidform/deliv_export_form.h"
#include "bidform/deliv_form.h"
#include "bidform/main_parent_form.h"
#include "main_form_fixture.h"
#include "peers/provider/provider_service.h"
#include "platform/ui/band_tree_view.h"
#include "platform/ui/table_tree_model.h"

#include <QDir>
#include <QStackedWidget>

using namespace arb;
using namespace arb::core;
using bidform::MainTool;

namespace {

class BaseFormHosted : public fixture::MainFormFixture<> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start());
        service.loadFixtures(QStringLiteral(ARB_PROVIDER_FIXTURES));
        MainFormFixture::SetUp();
        soap::TransportSettings s;
        s.url = QUrl(sim.baseUrl() + QStringLiteral("/soap/Iarbolant_Gate"));
        s.timeoutMs = 10000;
        dataMod->setServiceSettings(s);
        saved = bidform::processForms();
        bidform::processForms().data_Mod = dataMod.get();
        bidform::processForms().delivForm = &ordinary;
        bidform::processForms().delivExportForm = &exportBases;
        bidform::processForms().main_Form = form.get();
        ordinary.setDataModule(dataMod.get());
        exportBases.setDataModule(dataMod.get());
        form->setBidTypes(registry);
        registry.add({1, QStringLiteral("Tround_timber_Form"), QStringLiteral("round_timber_Form"),
                      [](QWidget* parent) { return new bidform::TMain_Parent_Form(parent); },
                      bidform::BasesDialog::Ordinary, bidform::BasesDialog::Ordinary,
                      QStringLiteral("TFillRoundTimber")});
        dataMod->GetSessionsData(QString(), 1);
        dataMod->GetTypeZajavData(101);
        form->id_session = 101;
        form->rSessionToBe.sIdTypemarket = QStringLiteral("0");
    }
    void TearDown() override {
        MainFormFixture::TearDown();
        bidform::processForms() = saved;
    }
    void lots() {
        auto add = [this](int id, QVariant head, int type, const QString& name, QVariantMap more) {
            more.insert(QStringLiteral("ID_GOOD"), id);
            more.insert(QStringLiteral("ADD_GOOD"), head);
            more.insert(QStringLiteral("my_bid_type"), type);
            more.insert(QStringLiteral("NAME_GOOD"), name);
            dataMod->goods_CDS->appendRecord(more);
        };
        const QString pine = QStringLiteral("Сосна");
        add(1, {}, 1, QStringLiteral("Лесоматериалы круглые хвойных пород"),
            {{"BASE_GOOD", true},
             {"LOT_VALUE", 120.0},
             {"my_ed_izm", QStringLiteral("м3")},
             {"my_Name_Naprav", QStringLiteral("Продажа")},
             {"my_code_val_name_eng", QStringLiteral("BYN")},
             {"DELIVERY_CONDITION", QStringLiteral("Франко-склад продавца")},
             {"precision", 2}});
        add(2, 1, 1, QStringLiteral("Пиловочник"),
            {{"WOOD", pine},
             {"SORT", QStringLiteral("1 сорт")},
             {"LOT_VALUE", 80.0},
             {"my_ed_izm", QStringLiteral("м3")},
             {"START_PRICE", 95.5},
             {"precision", 2}});
        add(3, 1, 1, QStringLiteral("Балансы"),
            {{"WOOD", QStringLiteral("Ель")},
             {"SORT", QStringLiteral("2 сорт")},
             {"LOT_VALUE", 40.0},
             {"my_ed_izm", QStringLiteral("м3")},
             {"START_PRICE", 61.25},
             {"precision", 2}});
        add(4, {}, 1, QStringLiteral("Лесоматериалы круглые лиственных пород"),
            {{"WOOD", QStringLiteral("Берёза")},
             {"SORT", QStringLiteral("3 сорт")},
             {"LOT_VALUE", 35.5},
             {"my_ed_izm", QStringLiteral("м3")},
             {"START_PRICE", 1234.5},
             {"my_Name_Naprav", QStringLiteral("Продажа")},
             {"my_code_val_name_eng", QStringLiteral("BYN")},
             {"num_lot_update", 7},
             {"precision", 2}});
        add(5, {}, 3, QStringLiteral("Доска обрезная"), {});
    }

    sim::ExchangeSim sim;
    sim::ProviderService service{sim};
    bidform::ProcessForms saved;
    bidform::TdelivForm ordinary;
    bidform::TdelivExportForm exportBases;
    bidform::BidTypeRegistry registry;
};

} // namespace

TEST_F(BaseFormHosted, TheFormOfTheChosenTypeOpensOnTheEditingPageOverTheExchange) {
    lots();
    form->showTool(MainTool::delivBaseTB, true);
    showForm();
    form->cxPageControl1->setCurrentWidget(form->Second); // the editing page
    QCoreApplication::processEvents();
    bidform::TMain_Parent_Form* hosted = form->showFormOfType(1, 0);
    ASSERT_NE(hosted, nullptr);
    form->resize(1280, 860);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->round_timber_Form, hosted);
    EXPECT_EQ(hosted->parentWidget(), form->first_TS);
    EXPECT_EQ(form->second_TC->currentWidget(), form->first_TS);
    EXPECT_TRUE(hosted->isVisible());
    EXPECT_EQ(hosted->bid_type, 1);
    EXPECT_EQ(hosted->id_session, 101);

    // The lookups were opened at the exchange while the form was made.
    for (const char* provider :
         {"damp_OP", "sort_OP", "standart_QVA_OP", "standart_vol_OP", "type_wood_OP", "dev_OP",
          "packet_OP", "location_OP", "ed_izm_OP", "code_val_OP", "delivery_cond_OP", "term_OP",
          "nds_OP", "usl_opl_OP", "opGoodsTenders", "opGetTransport", "opOKRB", "name_good_OP"})
        EXPECT_NE(service.lastCall(QLatin1String(provider)), nullptr) << provider;
    EXPECT_TRUE(sim.rejections().isEmpty()) << sim.rejections().join(u'\n').toStdString();

    // The tree shows the type's two lots, the composite one with its positions.
    hosted->cxDBTreeList1->expandAll();
    EXPECT_EQ(hosted->rootCount(), 2);
    EXPECT_EQ(dataMod->goods_CDS->filter(), QStringLiteral("my_bid_type = 1"));
    EXPECT_FALSE(form->mainState().tool(MainTool::delivBaseTB).visible);
    hosted->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->mainState().lblBidsCounter, 2);
    EXPECT_EQ(hosted->delivFormMain, &ordinary);

    const QString shots = qEnvironmentVariable("ARB_SHOT_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        hosted->cxDBTreeList1->setCurrentIndex(
            hosted->treeModel()->index(0, hosted->cols.name_good_Column));
        form->grab().save(QDir(shots).filePath(QStringLiteral("base_form_hosted.png")));
    }
}
