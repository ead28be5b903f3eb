// The seams a commodity form plugs into: the registry of application types
// and the forms' view of the main window.

#include "bidform/bid_type_registry.h"
#include "bidform/deliv_export_form.h"
#include "bidform/deliv_form.h"
#include "bidform/main_parent_form.h"
#include "bidform/process_context.h"
#include "fake_main_form.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

using namespace arb::bidform;
using arb::bidform::testing::FakeMainForm;

namespace {

// Builds a complete row that passes the registry's checks, so each test spoils just the field it
// is about. The braces fill TBidTypeEntry by position, so a reordered struct needs the same order
// here. The two dialogs differ on purpose: a mix-up of creation dialog and button dialog then
// shows.
TBidTypeEntry entry(int type) {
    return {type,
            QStringLiteral("Tpaper_Form"),
            QStringLiteral("paper_Form"),
            [](QWidget* parent) { return new TMain_Parent_Form(parent); },
            BasesDialog::Ordinary,
            BasesDialog::Export,
            QStringLiteral("TFillPaper")};
}

} // namespace

TEST(BidTypeRegistry, HoldsOneEntryPerTypeWithinTheFormArray) {
    BidTypeRegistry registry;
    EXPECT_TRUE(registry.isEmpty());
    EXPECT_EQ(registry.find(8), nullptr);

    registry.add(entry(8));
    // The second entry for type 8 differs from the first in reloadClass alone, so the later find
    // tells which of the two the registry kept.
    TBidTypeEntry other = entry(8);
    other.reloadClass = QStringLiteral("TFillPaperExport");
    registry.add(other); // replaces
    // 32 is the highest type accepted; 0 and 33, just outside the range on either side, throw
    // below.
    registry.add(entry(32));
    EXPECT_EQ(registry.types(), QList<int>({8, 32}));
    ASSERT_NE(registry.find(8), nullptr);
    EXPECT_EQ(registry.find(8)->reloadClass, QStringLiteral("TFillPaperExport"));
    EXPECT_EQ(registry.find(8)->basesButtonDialog, BasesDialog::Export);

    EXPECT_THROW(registry.add(entry(0)), std::invalid_argument);
    EXPECT_THROW(registry.add(entry(33)), std::invalid_argument);
    // Type 9 lies within the range and is not registered yet, so the throw can come only from the
    // empty factory.
    TBidTypeEntry noFactory = entry(9);
    noFactory.create = nullptr;
    EXPECT_THROW(registry.add(noFactory), std::invalid_argument);
    // The three refused calls left no trace: the list is the same as before them.
    EXPECT_EQ(registry.types(), QList<int>({8, 32}));

    registry.remove(8);
    EXPECT_EQ(registry.types(), QList<int>({32}));

    // Type 8 has just been removed, so this shows that setFactory changes an existing row and does
    // not create one. Type 32 is still there, so the next throw is due to the null factory.
    EXPECT_THROW(registry.setFactory(8, entry(8).create), std::invalid_argument);
    EXPECT_THROW(registry.setFactory(32, nullptr), std::invalid_argument);
}

TEST(BidTypeRegistry, TheProgramsTableHoldsTheTwentySixTypes) {
    BidTypeRegistry table;
    fillApplicationTypes(table);
    QList<int> all;
    for (int t = 1; t <= 26; ++t)
        all.append(t);
    EXPECT_EQ(table.types(), all);
    // This test makes no fill call on bidTypes(), so that registry has to arrive already holding
    // types 1 to 26.
    EXPECT_EQ(bidTypes().types(), all);
    struct Case {
        int type;
        const char* formClass;
        const char* member;
        BasesDialog atCreation, basesButton;
        const char* reload;
    };
    const BasesDialog d = BasesDialog::Ordinary, e = BasesDialog::Export;
    // The rows cover the irregular cases: 1 and 15 share one form class, the class and member of 7
    // do not match by name, 11 opens no dialog at creation, and 22 and 23 use different dialogs at
    // creation and for the button.
    const Case cases[] = {
        {1, "Tround_timber_Form", "round_timber_Form", d, d, "TFillRoundTimber"},
        {15, "Tround_timber_Form", "round_timber_Form", d, d, "TFillRoundTimber"},
        {2, "Tround_timber_export_Form", "round_timber_export_Form", e, e,
         "TFillRoundTimberExport"},
        {7, "Tmdf_export_Form", "veneer_Form", d, d, "TFillVeneer"},
        {11, "Troot_service_form", "root_service_form", BasesDialog::None, d, "TFillRootService"},
        {20, "Tsrvc_forest_buck_lumber_Form", "srvc_forest_buck_lumber_Form", d, d,
         "TFillRootServiceLumber"},
        {22, "Tpetrol", "petrol_form", d, e, "TFillPetrol"},
        {23, "Telectric_power", "electric_power_Form", d, e, "TFillElectr"},
        {25, "Tlumber_exp_imp_Form", "lumber_exp_imp_Form", e, e, "TFillLumberExp_Imp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const TBidTypeEntry* row = table.find(c.type);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->formClass, QLatin1String(c.formClass));
        EXPECT_EQ(row->member, QLatin1String(c.member));
        EXPECT_EQ(row->dialogAtCreation, c.atCreation);
        EXPECT_EQ(row->basesButtonDialog, c.basesButton);
        EXPECT_EQ(row->reloadClass, QLatin1String(c.reload));
    }
    // Every type makes the base form until its commodity form is plugged in.
    const std::unique_ptr<TMain_Parent_Form> base(table.find(9)->create(nullptr));
    // className() names the dynamic class with its namespace, so a derived form with its own meta
    // object would fail here.
    EXPECT_STREQ(base->metaObject()->className(), "arb::bidform::TMain_Parent_Form");
    int made = 0;
    // The factory is replaced in the local table, which leaves bidTypes() as it was for the other
    // tests.
    table.setFactory(9, [&made](QWidget* parent) {
        ++made;
        return new TMain_Parent_Form(parent);
    });
    const std::unique_ptr<TMain_Parent_Form> own(table.find(9)->create(nullptr));
    EXPECT_EQ(made, 1);
    // setFactory swaps the creator only; the reload class from the table's fill is still in the
    // row.
    EXPECT_EQ(table.find(9)->reloadClass, QStringLiteral("TFillRoot"));
}

TEST(BidTypeRegistry, NamesTheProcessWideBasesDialogs) {
    TdelivForm ordinary;
    TdelivExportForm exportBases;
    ProcessForms& forms = processForms();
    // The registered pointers refer to dialogs on this test's stack, so they must be cleared
    // before the test returns. The checks in between are EXPECTs, which do not return early, so
    // the clearing is reached even when one of them fails.
    forms.delivForm = &ordinary;
    forms.delivExportForm = &exportBases;
    EXPECT_EQ(basesDialog(BasesDialog::Ordinary), &ordinary);
    EXPECT_EQ(basesDialog(BasesDialog::Export), &exportBases);
    EXPECT_EQ(basesDialog(BasesDialog::None), nullptr);
    forms.delivForm = nullptr;
    forms.delivExportForm = nullptr;
    EXPECT_EQ(basesDialog(BasesDialog::Ordinary), nullptr);
}

TEST(MainFormView, AFormReadsValuesAndGivesIntents) {
    FakeMainForm window;
    const std::unique_ptr<TMain_Parent_Form> form(entry(8).create(nullptr));
    window.id_session = 101;
    // Hosting connects the form to the window, and it has to come before mainForm() is
    // dereferenced on the next line.
    window.host(form.get(), 8);
    IMainForm& seen = *form->mainForm();
    EXPECT_EQ(form->bid_type, 8);
    EXPECT_EQ(form->id_session, 101);
    EXPECT_EQ(seen.getCurrentForm(), form.get());

    window.setSessionTexts(QStringLiteral("101"), QStringLiteral("20.01.2025 10:00"));
    window.setTradePlaceText(QStringLiteral("Минск"));
    EXPECT_EQ(seen.mainState().number_ses_Label, QStringLiteral("101"));
    EXPECT_EQ(seen.mainState().time_session_Label, QStringLiteral("20.01.2025 10:00"));
    EXPECT_EQ(seen.mainState().GetTradePlace_ComboBox, QStringLiteral("Минск"));

    // Every change reaches the window once; a repeat changes nothing.
    const int before = window.stateChanges;
    // Of the six calls five count: show, press, hide, the counter going to 3 and the mark. The
    // second setBidsCounter(3) brings no change and must not be counted. Hiding leaves the pressed
    // state alone, as the two checks after the count show.
    seen.showTool(MainTool::delivBaseTB, true);
    seen.setToolDown(MainTool::delivBaseTB, true);
    seen.showTool(MainTool::delivBaseTB, false); // hidden, still down
    seen.setBidsCounter(3);
    seen.setBidsCounter(3);
    seen.markTradePlace(true);
    EXPECT_EQ(window.stateChanges, before + 5);
    EXPECT_FALSE(seen.toolVisible(MainTool::delivBaseTB));
    EXPECT_TRUE(seen.toolDown(MainTool::delivBaseTB));
    EXPECT_EQ(seen.mainState().lblBidsCounter, 3);
    EXPECT_TRUE(seen.mainState().tradePlaceMarked);

    // The broker looks at his own bids while the client button is up.
    const struct {
        bool visible, down, visitor;
    } cases[] = {
        {false, false, false}, {false, true, false}, {true, true, false}, {true, false, true}};
    // Only visible and not down makes him a visitor; a hidden button that is up does not.
    for (const auto& c : cases) {
        window.setTool(MainTool::client_show_TB, c.visible, c.down);
        EXPECT_EQ(seen.isBrokerAsVisitor(), c.visitor) << c.visible << c.down;
    }
}
