// The base bid form over the fake exchange: the tree of its type over the
// bid table, the test for positions, the bases dialog of each type, the
// lookup openers and what they send, the life cycle and the painting.

#include "bidform/deliv_export_form.h"
#include "bidform/deliv_form.h"
#include "bidform/delivery_period_frame.h"
#include "bidform/firms_cargo.h"
#include "bidform/firms_cargo_new.h"
#include "bidform/main_parent_form.h"
#include "bidform/process_context.h"
#include "bidform_test_support.h"
#include "platform/ui/band_tree_view.h"
#include "platform/ui/frame_popup.h"
#include "platform/ui/grid_schema.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/table_tree_model.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <functional>

using namespace arb;
using namespace arb::bidform;

namespace {

// Root of the lookup answer sets. Tests append "/one" or "/none" to it and load the result over
// the answers already in place. The path is joined by literal concatenation, so ARB_TEST_DATA_DIR
// has to be a string literal.
const QString kLookups = QStringLiteral(ARB_TEST_DATA_DIR "/bidform/lookups");

// Fixture for the form tests. The forms find their data module and bases dialogs through the
// global processForms(), so the fixture points that global at its own objects and puts the former
// content back afterwards. Forms are made on demand by makeForm and owned here, which lets a test
// drop them between cases.
class BaseForm : public test::DialogTest {
protected:
    // The base SetUp comes first, then the global is copied into saved before it is overwritten.
    // Both dialogs get the data module before a form can reach them.
    void SetUp() override {
        DialogTest::SetUp();
        saved = processForms();
        processForms().data_Mod = &dm;
        processForms().delivForm = &ordinary;
        processForms().delivExportForm = &exportBases;
        ordinary.setDataModule(&dm);
        exportBases.setDataModule(&dm);
        // Sessions are loaded before the bid types of session 101. The opener test later expects
        // this same 101 as the session input of several lookups.
        dm.GetSessionsData(QString(), 1);
        dm.GetTypeZajavData(101);
    }
    // The forms go first, while the global still points at the fixture's dialogs, and then the
    // global is restored. The separator is set back to a point because creating or painting a form
    // turns it into a comma, which would leak into later tests.
    void TearDown() override {
        forms.clear();
        processForms() = saved;
        formatSettings().DecimalSeparator = QLatin1Char('.');
    }

    // A form of the type hosted on the fake window and shown.
    TMain_Parent_Form* makeForm(int type, int multiBasis = 0) {
        // The multiple-bases flag and the type are set before show(), so the work the form does on
        // showing already sees them. The fixture keeps ownership. The returned pointer stays good
        // while more forms are added, since a growing vector moves the unique_ptr and not the
        // form, but it dangles after forms.clear().
        auto form = std::make_unique<TMain_Parent_Form>();
        form->iIsMultiBasis = multiBasis;
        main.host(form.get(), type);
        form->resize(1200, 400);
        form->show();
        forms.push_back(std::move(form));
        return forms.back().get();
    }
    // The lots of the sample: a composite lot 1 of type 1 with positions 2
    // and 3, a lot 4 of type 15, a lot 5 of type 3.
    void sampleLots() {
        // The second argument of good() is the head: 0 for a lot, 1 for the positions under lot 1.
        // Rows 1 to 3 name no type and count as type 1 in the tests below.
        good(1, 0, {{"BASE_GOOD", true}, {"NAME_GOOD", QStringLiteral("Бревна")}});
        good(2, 1, {{"NAME_GOOD", QStringLiteral("Сосна")}, {"my_ed_izm", QStringLiteral("м3")}});
        good(3, 1, {{"NAME_GOOD", QStringLiteral("Ель")}, {"my_ed_izm", QStringLiteral("м3")}});
        good(4, 0, {{"my_bid_type", 15}, {"NAME_GOOD", QStringLiteral("Баланс")}});
        good(5, 0, {{"my_bid_type", 3}, {"NAME_GOOD", QStringLiteral("Доска")}});
    }
    // Reads one input of the latest call to a provider. A missing call and a missing parameter
    // give marker texts instead of an empty string, so a comparison with an empty value cannot
    // pass because nothing was sent.
    QString param(const char* provider, const char* name) const {
        const sim::ProviderCallRecord* call = service.lastCall(QLatin1String(provider));
        if (call == nullptr)
            return QStringLiteral("<no call>");
        const sim::ProviderParamRecord* p = call->param(QLatin1String(name));
        return p == nullptr ? QStringLiteral("<no param>") : p->value;
    }

    ProcessForms saved;
    TdelivForm ordinary;
    // The dialogs are declared before the forms, so even without TearDown the forms would be
    // destroyed first.
    TdelivExportForm exportBases;
    std::vector<std::unique_ptr<TMain_Parent_Form>> forms;
};

} // namespace

// Each form narrows the shared bid table by a filter on my_bid_type while it is shown and lifts it
// when hidden. With the sample's five rows, type 1 sees three of them as one root with two
// positions, type 7 sees none, and after hiding the count is five again.
TEST_F(BaseForm, TheTreeShowsTheLotsOfTheFormsTypeAndKeepsEveryOtherRow) {
    sampleLots();
    struct Case {
        int type;
        int roots;
        QString first;
        int positions;
    };
    // Types 1 and 15 share one form class; each form shows its own lots.
    for (const Case& c :
         {Case{1, 1, QStringLiteral("Бревна"), 2}, Case{15, 1, QStringLiteral("Баланс"), 0},
          Case{3, 1, QStringLiteral("Доска"), 0}, Case{7, 0, QString(), 0}}) {
        SCOPED_TRACE(c.type);
        TMain_Parent_Form* form = makeForm(c.type);
        EXPECT_EQ(dm.goods_CDS->filter(), QStringLiteral("my_bid_type = %1").arg(c.type));
        EXPECT_TRUE(dm.goods_CDS->filtered());
        ASSERT_EQ(form->rootCount(), c.roots);
        // Type 7 has no lot, so there is no index to read a name from.
        if (c.roots > 0) {
            const QModelIndex lot = form->treeModel()->index(0, form->cols.name_good_Column);
            EXPECT_EQ(lot.data().toString(), c.first);
            // Child rows are counted under column 0, as Qt item models attach children to the
            // first column, so the name cell is first swapped for its sibling there.
            EXPECT_EQ(form->treeModel()->rowCount(lot.siblingAtColumn(0)), c.positions);
        }
        // Hiding is checked apart from destruction: the filter has to be off while the form still
        // exists.
        form->hide();
        EXPECT_FALSE(dm.goods_CDS->filtered()) << "hiding switches the filter off";
        EXPECT_EQ(dm.goods_CDS->recordCount(), 5) << "no row of another type is lost";
        // The form is dropped before the next case, so that one form at a time works on the shared
        // table.
        forms.clear();
    }
}

// IsLevelOne judges the current row of the bid table by its own values. A row with ADD_GOOD 7
// counts as a position although no row 7 exists, and a row with BASE_GOOD set is a head even when
// ADD_GOOD is 1. Null and 0 both mean no head.
TEST_F(BaseForm, APositionIsARowWithAHeadOfOneOrMoreThatIsNoHeadItself) {
    TMain_Parent_Form* form = makeForm(1);
    EXPECT_FALSE(form->IsLevelOne()) << "empty table";
    struct Case {
        QVariant addGood;
        bool baseGood;
        bool position;
    };
    const Case cases[] = {{QVariant(), false, false}, {0, false, false}, {1, false, true},
                          {7, false, true},           {1, true, false},  {QVariant(), true, false}};
    // Incremented before use, so the rows get the numbers 11 to 16 and each locate finds exactly
    // the row of its case.
    int id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addGood.toString().toStdString() + (c.baseGood ? " head" : ""));
        dm.goods_CDS->appendRecord({{"ID_GOOD", ++id},
                                    {"ADD_GOOD", c.addGood},
                                    {"BASE_GOOD", c.baseGood},
                                    {"my_bid_type", 1}});
        // The cursor must stand on the new row, because IsLevelOne takes no row as an argument.
        ASSERT_TRUE(dm.goods_CDS->locate(QStringLiteral("ID_GOOD"), id));
        EXPECT_EQ(form->IsLevelOne(), c.position);
    }
}

// The first half walks one form through types 1 to 26 and repaints it, showing that the choice of
// dialog is made again on painting. The second half makes a fresh form per case, because the
// buttons are checked right after showing.
TEST_F(BaseForm, EachTypeGetsItsBasesDialogAndTheBasesButtonFollowsTheType) {
    TMain_Parent_Form* form = makeForm(1);
    for (int type = 1; type <= 26; ++type) {
        SCOPED_TRACE(type);
        // The type is changed directly on the live form, so FormPaint has to pick the dialog from
        // bid_type and not from the type the form was hosted with.
        form->bid_type = type;
        form->FormPaint();
        // The export types are 2, 4, 6, 10 and, within this loop, 22 to 26. The others share the
        // ordinary dialog.
        const bool exportType = type == 2 || type == 4 || type == 6 || type == 10 || type >= 22;
        EXPECT_EQ(form->delivFormMain,
                  exportType ? static_cast<TdelivForm*>(&exportBases) : &ordinary);
    }
    forms.clear();

    struct Case {
        int type, multiBasis;
        bool button;
    };
    for (const Case& c : {Case{1, 0, false}, Case{1, 2, true}, Case{22, 2, true},
                          Case{23, 2, false}, Case{23, 0, false}}) {
        SCOPED_TRACE(
            QStringLiteral("type %1 multi %2").arg(c.type).arg(c.multiBasis).toStdString());
        // The buttons start visible, so finding one hidden afterwards proves that the form did it.
        main.setTool(MainTool::delivBaseTB, true, false);
        main.setTool(MainTool::setStartPriceTlbn, true, false);
        main.setTool(MainTool::firmsCargoTB, true, false);
        // The dialog is opened beforehand for the same reason: with no multiple bases the form has
        // to close it. With type 23 the button stays hidden even when the multiple-bases value is
        // 2, while types 1 and 22 show it.
        ordinary.show();
        TMain_Parent_Form* f = makeForm(c.type, c.multiBasis);
        EXPECT_EQ(main.toolVisible(MainTool::delivBaseTB), c.button);
        EXPECT_FALSE(main.toolVisible(MainTool::setStartPriceTlbn));
        if (c.multiBasis == 0) {
            EXPECT_FALSE(ordinary.isVisible()) << "no multiple bases: the dialog is hidden";
        }
        // grab() renders the widget at once, which runs the painting code without waiting for the
        // event loop. The shippers button is checked after this step.
        f->grab();
        EXPECT_FALSE(main.toolVisible(MainTool::firmsCargoTB)) << "the base form hides it";
        ordinary.hide();
        forms.clear();
    }
}

// Every opener is run against one filled row and its recorded inputs are compared by name. Several
// inputs have names unlike their columns: DIAMETER_STAT travels as vsGoodsSize or vsDiameterStat,
// WOOD as vsTypeWood and MARKA as vsDamp.
TEST_F(BaseForm, TheOpenersSendTheRowsValuesToTheExchange) {
    good(1, 0,
         {{"my_id_name_good", 1001},
          {"SORT", QStringLiteral("1 сорт")},
          {"DIAMETER_STAT", QStringLiteral("14-24")},
          {"WOOD", QStringLiteral("Сосна")},
          {"MARKA", QStringLiteral("Сырые")},
          {"my_ID_ADDIT", 11},
          {"ID_NAPRAV", 2},
          {"my_ed_izm", QStringLiteral("м3")}});
    TMain_Parent_Form* form = makeForm(1);
    form->type_market = 1;
    // Deliberately different from the loaded session 101, so the result tells which source an
    // opener uses. The species list sends the form's 555, while moisture, sort and size send 101.
    form->id_session = 555;
    // The openers read the current row, so the cursor is put on the only lot.
    dm.goods_CDS->first();
    using Opener = void (TMain_Parent_Form::*)();
    // One row per opener and provider. An empty parameter list still requires that the call was
    // made.
    struct Case {
        Opener open;
        const char* provider;
        std::vector<std::pair<const char*, QString>> params;
    };
    const QString t = QStringLiteral("1"), code = QStringLiteral("1001"),
                  ses = QStringLiteral("101");
    // open_term_ds stands here twice because one run of it calls two providers, term_OP and
    // opGetDelivMethod, and each is looked up under its own name.
    const Case cases[] = {
        {&TMain_Parent_Form::open_damp_ds,
         "damp_OP",
         {{"viIdZajav", t},
          {"viStatGood", code},
          {"vsTypeWood", QStringLiteral("Сосна")},
          {"viIdSession", ses},
          {"viIdTypeMarket", QStringLiteral("1")},
          {"vsGoodsSize", QStringLiteral("14-24")},
          {"vsSort", QStringLiteral("1 сорт")}}},
        {&TMain_Parent_Form::open_sort_ds,
         "sort_OP",
         {{"viIdZajav", t},
          {"viStatGood", code},
          {"viIdAddit", QStringLiteral("11")},
          {"vsTypeWood", QStringLiteral("Сосна")},
          {"viIdSession", ses},
          {"vsGoodsSize", QStringLiteral("14-24")}}},
        {&TMain_Parent_Form::open_standart_qva_ds,
         "standart_QVA_OP",
         {{"vnBidType", t}, {"vnIdAddit", QStringLiteral("11")}, {"vnStatGood", code}}},
        {&TMain_Parent_Form::open_standart_vol_ds,
         "standart_vol_OP",
         {{"stat_good", code}, {"id_zajav", t}}},
        {&TMain_Parent_Form::open_wood_ds,
         "type_wood_OP",
         {{"viIdZajav", t},
          {"viStatGood", code},
          {"viIdSession", QStringLiteral("555")},
          {"viIdTypeMarket", QStringLiteral("1")}}},
        {&TMain_Parent_Form::open_dev_ds, "dev_OP", {{"stat_good", code}, {"id_zajav", t}}},
        {&TMain_Parent_Form::open_packet_ds, "packet_OP", {{"stat_good", code}, {"id_zajav", t}}},
        {&TMain_Parent_Form::open_location_ds, "location_OP", {{"id_zajav", t}}},
        {&TMain_Parent_Form::open_size_ds,
         "size_OP",
         {{"viIdZajav", t},
          {"viStatGood", code},
          {"vsTypeWood", QStringLiteral("Сосна")},
          {"viIdSession", ses}}},
        {&TMain_Parent_Form::open_length_ds,
         "long_OP",
         {{"viIdZajav", t},
          {"viStatGood", code},
          {"viIdAddit", QStringLiteral("11")},
          {"vsDiameterStat", QStringLiteral("14-24")}}},
        {&TMain_Parent_Form::open_usl_opl_ds, "usl_opl_OP", {{"id_zajav", t}}},
        {&TMain_Parent_Form::open_ed_izm_ds,
         "ed_izm_OP",
         {{"viIdZajav", t},
          {"vsSort", QStringLiteral("1 сорт")},
          {"vsDamp", QStringLiteral("Сырые")},
          {"vsGoodsSize", QStringLiteral("14-24")}}},
        {&TMain_Parent_Form::open_code_val_ds,
         "code_val_OP",
         {{"vIdZajav", t},
          {"vIdNaprav", QStringLiteral("2")},
          {"vIsRezident", QStringLiteral("0")}}},
        {&TMain_Parent_Form::open_term_ds,
         "term_OP",
         {{"id_zajav", t},
          {"forReady", QStringLiteral("0")},
          {"typeSession", QStringLiteral("1")}}},
        {&TMain_Parent_Form::open_term_ds, "opGetDelivMethod", {{"forReady", QStringLiteral("0")}}},
        {&TMain_Parent_Form::open_delivery_cond_ds, "delivery_cond_OP", {{"id_zajav", t}}},
        {&TMain_Parent_Form::open_nds_ds, "nds_OP", {{"vIdZajav", t}}},
        {&TMain_Parent_Form::open_sertificate_ds,
         "opSetrificate",
         {{"viStatGood", code}, {"viIdZajav", t}, {"viAddIt", QStringLiteral("0")}}},
        {&TMain_Parent_Form::open_goods_tenders_ds, "opGoodsTenders", {}},
        {&TMain_Parent_Form::open_transport_ds, "opGetTransport", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider);
        // Earlier cases and the making of the form leave calls behind. Clearing them means the
        // call found below comes from this opener.
        service.clearCalls();
        ASSERT_NO_THROW((form->*c.open)());
        ASSERT_NE(service.lastCall(QLatin1String(c.provider)), nullptr);
        for (const auto& [name, value] : c.params)
            EXPECT_EQ(param(c.provider, name), value) << name;
    }
    // The VAT list's parameters are made afresh: a cursor and the type.
    const sim::ProviderCallRecord* nds = nullptr;
    // This list was already opened in the loop above. If an opening added to the parameters
    // instead of rebuilding them, the count would be larger than two here.
    form->open_nds_ds();
    nds = service.lastCall(QStringLiteral("nds_OP"));
    ASSERT_NE(nds, nullptr);
    // A hard assertion, because the entries are read by position next. The order matters too: the
    // outgoing cursor stands before the type.
    ASSERT_EQ(nds->params.size(), 2);
    EXPECT_EQ(nds->params[0].name, QStringLiteral("vpCursor"));
    EXPECT_EQ(nds->params[0].typeName(), QStringLiteral("cursor"));
    EXPECT_EQ(nds->params[0].directionName(), QStringLiteral("out"));
    EXPECT_EQ(nds->params[1].name, QStringLiteral("vIdZajav"));
    EXPECT_EQ(nds->params[1].typeName(), QStringLiteral("integer"));
    // The fake exchange notes requests it refuses. An empty list after all openers shows that none
    // was malformed in its eyes, and the joined text names the culprit otherwise.
    EXPECT_TRUE(sim.rejections().isEmpty()) << sim.rejections().join(u'\n').toStdString();
}

// Both lots have the goods code 1001, yet only the type 4 lot sends its code, sort and unit. For
// type 2 the code goes as -1 and the texts go empty. The vidApp input is 4 in both cases, so it
// does not follow the type.
TEST_F(BaseForm, ExportConditionsAreAskedForAFocusedLotOfAnExportType) {
    good(1, 0,
         {{"my_bid_type", 4},
          {"my_id_name_good", 1001},
          {"SORT", QStringLiteral("1 сорт")},
          {"MARKA", QStringLiteral("Сырые")},
          {"my_ed_izm", QStringLiteral("м3")}});
    good(2, 0, {{"my_bid_type", 2}, {"my_id_name_good", 1001}});
    struct Case {
        int type;
        QString statGood, sort, edIzm;
    };
    for (const Case& c :
         {Case{4, QStringLiteral("1001"), QStringLiteral("1 сорт"), QStringLiteral("м3")},
          Case{2, QStringLiteral("-1"), QString(), QString()}}) {
        SCOPED_TRACE(c.type);
        TMain_Parent_Form* form = makeForm(c.type);
        // The opener needs a focused lot in the tree, and a new form is not relied on to have one.
        form->cxDBTreeList1->setCurrentIndex(form->treeModel()->index(0, 1));
        // Making the form and moving the focus can cause requests of their own, so the record is
        // emptied just before the opener runs.
        service.clearCalls();
        form->open_deliv_cond_exp_ds();
        EXPECT_EQ(param("deliv_cond_export_OP", "viIdZajav"), QString::number(c.type));
        EXPECT_EQ(param("deliv_cond_export_OP", "vidApp"), QStringLiteral("4"));
        EXPECT_EQ(param("deliv_cond_export_OP", "viStatGood"), c.statGood);
        EXPECT_EQ(param("deliv_cond_export_OP", "vsSort"), c.sort);
        EXPECT_EQ(param("deliv_cond_export_OP", "vsEdIzm"), c.edIzm);
        forms.clear();
    }
    // Not for a domestic type.
    good(3, 0, {{"my_bid_type", 1}});
    TMain_Parent_Form* domestic = makeForm(1);
    domestic->cxDBTreeList1->setCurrentIndex(domestic->treeModel()->index(0, 1));
    service.clearCalls();
    // The domestic lot is focused in the same way as the export ones, so the missing call is due
    // to the type and not to a missing focus.
    domestic->open_deliv_cond_exp_ds();
    EXPECT_EQ(service.lastCall(QStringLiteral("deliv_cond_export_OP")), nullptr);
}

// One form reopens its lookups three times against changing answers: several rows, one row, none.
// That also shows that a list is refilled on reopening and keeps no rows of the round before.
TEST_F(BaseForm, EveryLookupOpensWithSeveralOneOrNoRows) {
    good(1, 0, {{"my_id_name_good", 1001}, {"WOOD", QStringLiteral("Сосна")}});
    TMain_Parent_Form* form = makeForm(1);
    dm.goods_CDS->first();
    // Pairs each provider with the table its answer lands in. The provider name serves just for
    // the trace of a failing list.
    const std::vector<std::pair<const char*, table::Table*>> lists = {
        {"damp_OP", dm.damp_CDS},
        {"sort_OP", dm.sort_CDS},
        {"standart_QVA_OP", dm.standart_QVA_CDS},
        {"standart_vol_OP", dm.standart_vol_CDS},
        {"type_wood_OP", dm.type_wood_CDS},
        {"dev_OP", dm.dev_CDS},
        {"packet_OP", dm.packet_CDS},
        {"location_OP", dm.location_CDS},
        {"ed_izm_OP", dm.ed_izm_CDS},
        {"code_val_OP", dm.code_val_CDS},
        {"delivery_cond_OP", dm.delivery_cond_CDS},
        {"term_OP", dm.term_CDS},
        {"opGetDelivMethod", dm.GetDelivMethod_CDS},
        {"nds_OP", dm.nds_CDS},
        {"usl_opl_OP", dm.usl_opl_CDS},
        {"good_id_addit_OP", dm.good_id_addit_CDS},
        {"opGoodsTenders", dm.cdsGoodsTenders},
        {"opGetTransport", dm.getTransport_CDS},
        {"opOKRB", dm.cdsOKRB},
    };
    struct Variant {
        QString folder;
        int rows; // -1: several
    };
    for (const Variant& v : {Variant{QString(), -1}, Variant{QStringLiteral("/one"), 1},
                             Variant{QStringLiteral("/none"), 0}}) {
        SCOPED_TRACE(v.rows);
        // The first round has no folder and works with the answers loaded at the start. The later
        // ones replace them.
        if (!v.folder.isEmpty())
            service.loadFixtures(kLookups + v.folder);
        ASSERT_NO_THROW(form->open_datasets());
        for (const auto& [provider, t] : lists) {
            SCOPED_TRACE(provider);
            // A list without rows still has to be open, since an inactive table and an empty one
            // are different things to the code reading it.
            ASSERT_TRUE(t->active());
            if (v.rows < 0)
                EXPECT_GE(t->recordCount(), 2);
            else
                EXPECT_EQ(t->recordCount(), v.rows);
        }
        // Sizes and lengths have their own openers.
        ASSERT_NO_THROW(form->open_size_ds());
        ASSERT_NO_THROW(form->open_length_ds());
        ASSERT_NO_THROW(form->open_sertificate_ds());
        // The casts give the braced list a single element type. Without one the loop could not
        // deduce what it runs over when the tables differ in class.
        for (table::Table* t :
             {static_cast<table::Table*>(dm.size_CDS), static_cast<table::Table*>(dm.long_CDS),
              static_cast<table::Table*>(dm.cdsSertificate)})
            if (v.rows < 0)
                EXPECT_GE(t->recordCount(), 2) << t->objectName().toStdString();
            else
                EXPECT_EQ(t->recordCount(), v.rows) << t->objectName().toStdString();
    }
    EXPECT_TRUE(sim.rejections().isEmpty()) << sim.rejections().join(u'\n').toStdString();
}

// With no current row the form still opens its lookups. The type input is then 0 and not the
// form's own 1, and the sort is empty, and no message may appear.
TEST_F(BaseForm, AnEmptyTableShowsAnEmptyTreeAndTheLookupsOpenWithNullInputs) {
    TMain_Parent_Form* form = makeForm(1);
    EXPECT_EQ(form->rootCount(), 0);
    EXPECT_FALSE(form->IsLevelOne());
    service.clearCalls();
    ASSERT_NO_THROW(form->open_datasets());
    EXPECT_EQ(param("damp_OP", "viIdZajav"), QStringLiteral("0"));
    // An empty text here proves that the parameter was sent, as a missing one would come back as
    // "<no param>".
    EXPECT_EQ(param("damp_OP", "vsSort"), QString());
    EXPECT_TRUE(prompter.prompts.isEmpty());
}

TEST_F(BaseForm, TheAdditionalIdGoesOnlyIntoARowOfTheFormsOwnType) {
    // The window's type is 1 (type_zajav_CDS); the current row is of type 3.
    good(1, 0, {{"my_bid_type", 3}, {"my_id_name_good", 1001}, {"my_ID_ADDIT", 99}});
    good(2, 0, {{"my_bid_type", 1}, {"my_id_name_good", 1001}, {"my_ID_ADDIT", 99}});
    // The row is made current before the form exists, because creating the form already tries to
    // set the additional id on the current row.
    ASSERT_TRUE(dm.goods_CDS->locate(QStringLiteral("ID_GOOD"), 1));
    TMain_Parent_Form* form = makeForm(1); // made with the type 3 row current
    EXPECT_EQ(goodsValue(1, "my_ID_ADDIT").toInt(), 99) << "another type's row is kept";
    // The id is asked for even though the row is of another type, and with the window's type 1
    // instead of the row's 3. It is the writing that is held back.
    EXPECT_EQ(param("good_id_addit_OP", "stat_good"), QStringLiteral("1001"));
    EXPECT_EQ(param("good_id_addit_OP", "id_zajav"), QStringLiteral("1"));

    ASSERT_TRUE(dm.goods_CDS->locate(QStringLiteral("ID_GOOD"), 2));
    // Now the current row has the window's type, so the same request may replace 99 with 11.
    form->SetIdAddIt();
    EXPECT_EQ(goodsValue(2, "my_ID_ADDIT").toInt(), 11) << "the first id_addit_good";
}

// The method asks the exchange again on each call: between the two calls only the answer set
// changes, and the second one writes the code. With several codes the field has to stay Null.
TEST_F(BaseForm, ASingleOkrbCodeIsTakenAsIfChosen) {
    good(1, 0, {{"my_id_name_good", 1001}});
    TMain_Parent_Form* form = makeForm(1);
    dm.goods_CDS->first();
    form->getOKRB_IfIt_onlyOne();
    EXPECT_TRUE(goodsValue(1, "okrb").isNull()) << "several codes: the trader chooses";
    service.loadFixtures(kLookups + QStringLiteral("/one"));
    form->getOKRB_IfIt_onlyOne();
    EXPECT_EQ(goodsValue(1, "okrb").toString(), QStringLiteral("02.20.11"));
}

TEST_F(BaseForm, TheDecimalSeparatorIsACommaAfterCreateAndPaint) {
    formatSettings().DecimalSeparator = QLatin1Char('.');
    // Makes sure that the comma expected below cannot come from the system locale.
    ASSERT_EQ(QLocale::system().decimalPoint(), QStringLiteral("."));
    TMain_Parent_Form* form = makeForm(1);
    EXPECT_EQ(formatSettings().DecimalSeparator, QLatin1Char(','));
    // Set back by hand to show that painting alone restores the comma, apart from creation.
    formatSettings().DecimalSeparator = QLatin1Char('.');
    form->grab();
    EXPECT_EQ(formatSettings().DecimalSeparator, QLatin1Char(','));
}

// Moving the focus in the tree drives three other windows. The second position of lot 1 is
// focused, whose own number is 3, and yet the bases filter and both shippers dialogs have to end
// up at 1, the number of its head.
TEST_F(BaseForm, TheFocusedLotFiltersTheBasesAndShippersDialogs) {
    sampleLots();
    TfirmsCargo cargo;
    TfirmsCargoNew cargoNew;
    cargo.setDataModule(&dm);
    cargoNew.setDataModule(&dm);
    // The global holds plain pointers to these local dialogs. They are set to null at the end of
    // the test, since the form itself lives on until TearDown.
    processForms().firmsCargo = &cargo;
    processForms().firmsCargoNew = &cargoNew;
    TMain_Parent_Form* form = makeForm(1);
    ui::TableTreeModel* m = form->treeModel();
    const QModelIndex head = m->index(0, 0);
    form->cxDBTreeList1->expand(head);
    // Raised by hand so that the reset to 0 on a focus change can be seen.
    form->set_color_focused_node = 1;
    form->cxDBTreeList1->setCurrentIndex(m->index(1, form->cols.name_good_Column, head));
    EXPECT_EQ(form->set_color_focused_node, 0);
    EXPECT_TRUE(ordinary.first_level_CDS.filter().endsWith(QStringLiteral("id_good = 1")))
        << ordinary.first_level_CDS.filter().toStdString();
    EXPECT_EQ(cargo.lotInView(), 1) << "a position's lot is its head";
    EXPECT_EQ(cargoNew.lotInView(), 1);
    // Collapsing the lot focuses it.
    form->cxDBTreeList1->collapse(head);
    EXPECT_EQ(form->focusedNode(), head);
    processForms().firmsCargo = nullptr;
    processForms().firmsCargoNew = nullptr;
}

// A size request starts in the frame, is remembered by the form and reaches the popup around the
// frame. Only the height may follow: the popup keeps its corner and width, so it does not jump
// under the user.
TEST_F(BaseForm, TheDeliveryPeriodPopupTakesTheHeightTheFrameAsksFor) {
    good(1, 0, {{"WOOD", QStringLiteral("Сосна")}}); // a lot edits once it has a species
    TMain_Parent_Form* form = makeForm(1);
    ui::BandTreeView* tree = form->cxDBTreeList1;
    tree->setFocus();
    const QModelIndex cell = form->treeModel()->index(0, form->cols.delivery_period_new_Column);
    // The cell is brought into view first, as the editor and its popup are placed by the cell's
    // position.
    tree->scrollTo(cell);
    tree->setCurrentIndex(cell);
    QTest::keyClick(tree, Qt::Key_F4);
    // Lets pending events run, so that the popup is up before it is looked for.
    QCoreApplication::processEvents();
    TdeliveryPeriodFrame* frame = form->deliv_period.data();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(tree->activeEditor(), nullptr) << "the cell edits";
    ui::FramePopup* popup = ui::FramePopup::hostOf(frame);
    ASSERT_NE(popup, nullptr) << "F4 opens the delivery-period frame";
    const QRect before = popup->geometry();
    frame->setWindowSize(420);
    EXPECT_EQ(form->getPeriodWindowHeight(), 420);
    EXPECT_EQ(popup->geometry().height(), 420);
    EXPECT_EQ(popup->geometry().topLeft(), before.topLeft());
    EXPECT_EQ(popup->geometry().width(), before.width());
    // Closed while the form is still alive, before TearDown destroys it.
    popup->closePopup();
}

// Painting also does bookkeeping here: the counter is read after a grab and is 2, for the lots 1
// and 6, although four rows of type 1 are in the table. The positions are not counted.
TEST_F(BaseForm, TheIndicatorCountsAndNumbersTheLotsAndTheFailedCellIsRed) {
    sampleLots();
    good(6, 0, {{"num_lot_update", 17}});
    TMain_Parent_Form* form = makeForm(1);
    ASSERT_EQ(form->rootCount(), 2);
    ui::BandTreeView* tree = form->cxDBTreeList1;
    // Lot 6 becomes the focused row, and the red mark is later looked for in this row, in the
    // column named by sNameErrorField.
    tree->setCurrentIndex(form->treeModel()->index(1, form->cols.name_good_Column));
    form->sNameErrorField = QStringLiteral("start_price");
    const QImage shot = tree->viewport()->grab().toImage();
    EXPECT_EQ(main.mainState().lblBidsCounter, 2);

    const QRect first = tree->visualRect(form->treeModel()->index(0, form->cols.indicator));
    const QRect second = tree->visualRect(form->treeModel()->index(1, form->cols.indicator));
    const qreal dpr = shot.devicePixelRatio();
    // Samples a point three pixels inside the corner, clear of the grid lines and the centred
    // text. The factor turns widget coordinates into image pixels, which differ on screens with a
    // scaling above 1.
    auto at = [&](const QImage& img, const QRect& r) {
        return img.pixelColor((r.topLeft() + QPoint(3, 3)) * dpr);
    };
    // Lot 6 has num_lot_update 17 and gets the green indicator. Lot 1 has no such value and keeps
    // the plain button colour.
    EXPECT_EQ(at(shot, second), QColor(0, 128, 0)) << "a reloaded lot";
    EXPECT_EQ(at(shot, first), form->palette().color(QPalette::Button));
    const QModelIndex errorCell = form->treeModel()->index(1, form->cols.start_price_Column);
    // Scrolling moves the cells, so a second picture is taken and the rectangle is asked for
    // again.
    tree->scrollTo(errorCell);
    const QImage shot2 = tree->viewport()->grab().toImage();
    EXPECT_EQ(at(shot2, tree->visualRect(errorCell)), QColor(170, 0, 0));
    // A collapsed head shows "-" for its start price.
    EXPECT_EQ(tree->columnDelegate()->cellText(
                  form->treeModel()->index(0, form->cols.start_price_Column)),
              QStringLiteral("-"));
}

TEST_F(BaseForm, AMemoEditorIsKeptWithItsColumnAndOffersTheEditMenu) {
    good(1, 0);
    TMain_Parent_Form* form = makeForm(1);
    // A descendant's memo column starts its editor.
    ui::MemoEdit memo;
    const QModelIndex cell = form->treeModel()->index(0, form->cols.location_Column);
    // The signal is sent by hand with a memo that is not in the tree. This tests what the form
    // does with a started editor without needing a column that creates one.
    emit form->cxDBTreeList1->columnDelegate()->editorStarted(cell, &memo);
    EXPECT_EQ(form->my_memo, &memo);
    EXPECT_EQ(form->my_column, form->cols.location_Column);
    // The caller owns the menu, hence the unique_ptr. Separators are skipped below, so the
    // comparison covers the texts and their order.
    std::unique_ptr<QMenu> menu(memo.createMenu());
    QStringList items;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            items << a->text();
    EXPECT_EQ(items, (QStringList{QStringLiteral("Отменить"), QStringLiteral("Вырезать"),
                                  QStringLiteral("Копировать"), QStringLiteral("Вставить"),
                                  QStringLiteral("Удалить"), QStringLiteral("Выделить все")}));
}

TEST_F(BaseForm, TheGridIsUsedFromTheKeyboard) {
    good(1, 0, {{"my_id_name_good", 1001}});
    TMain_Parent_Form* form = makeForm(1);
    // The species list is filled beforehand, so that F4 has something to open.
    form->open_wood_ds();
    ui::BandTreeView* tree = form->cxDBTreeList1;
    tree->setFocus();
    tree->setCurrentIndex(form->treeModel()->index(0, form->cols.code_tnved_Column));
    // The walk depends on the column order: the species must stand two columns right of the
    // starting one.
    QTest::keyClick(tree, Qt::Key_Right); // to the direction
    QTest::keyClick(tree, Qt::Key_Right); // to the species
    EXPECT_EQ(tree->currentIndex().column(), form->cols.wood_Column);
    QTest::keyClick(tree, Qt::Key_F4);
    auto* combo = qobject_cast<ui::TLookupComboBox*>(tree->activeEditor());
    ASSERT_NE(combo, nullptr) << "F4 opens the species list";
    // The first Escape goes to the editor itself and the second to the tree, so that the list and
    // then the editing end. The species must still be Null afterwards, as nothing was chosen.
    QTest::keyClick(tree->activeEditor(), Qt::Key_Escape);
    QTest::keyClick(tree, Qt::Key_Escape);
    EXPECT_EQ(tree->activeEditor(), nullptr);
    EXPECT_TRUE(goodsValue(1, "WOOD").isNull());
}

// Leaving the window has three outcomes. A row not in edit just lifts the block, a blocked row in
// edit stays in edit with its value unposted, and an unblocked one is posted.
TEST_F(BaseForm, LeavingTheWindowPostsTheRowUnlessPostingIsBlocked) {
    good(1, 0);
    TMain_Parent_Form* form = makeForm(1);
    dm.goods_CDS->first();
    form->iBlockPost = 1;
    form->FormDeactivate();
    EXPECT_EQ(form->iBlockPost, 0) << "not editing: the block is lifted";
    dm.goods_CDS->edit();
    dm.goods_CDS->setValue(QStringLiteral("LOT_VALUE"), 5.0);
    // Set again because the first deactivation cleared it.
    form->iBlockPost = 1;
    form->FormDeactivate();
    EXPECT_EQ(dm.goods_CDS->state(), table::TableState::Edit);
    form->iBlockPost = 0;
    form->FormDeactivate();
    EXPECT_EQ(dm.goods_CDS->state(), table::TableState::Browse);
    EXPECT_EQ(goodsValue(1, "LOT_VALUE").toDouble(), 5.0);
}
