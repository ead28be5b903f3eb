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
    TBidTypeEntry other = entry(8);
    other.reloadClass = QStringLiteral("TFillPaperExport");
    registry.add(other); // replaces
    registry.add(entry(32));
    EXPECT_EQ(registry.types(), QList<int>({8, 32}));
    ASSERT_NE(registry.find(8), nullptr);
    EXPECT_EQ(registry.find(8)->reloadClass, QStringLiteral("TFillPaperExport"));
    EXPECT_EQ(registry.find(8)->basesButtonDialog, BasesDialog::Export);

    EXPECT_THROW(registry.add(entry(0)), std::invalid_argument);
    EXPECT_THROW(registry.add(entry(33)), std::invalid_argument);
    TBidTypeEntry noFactory = entry(9);
    noFactory.create = nullptr;
    EXPECT_THROW(registry.add(noFactory), std::invalid_argument);
    EXPECT_EQ(registry.types(), QList<int>({8, 32}));

    registry.remove(8);
    EXPECT_EQ(registry.types(), QList<int>({32}));
    // The program's table is empty until the commodity forms register.
    EXPECT_TRUE(bidTypes().isEmpty());
}

TEST(BidTypeRegistry, NamesTheProcessWideBasesDialogs) {
    TdelivForm ordinary;
    TdelivExportForm exportBases;
    ProcessForms& forms = processForms();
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
    for (const auto& c : cases) {
        window.setTool(MainTool::client_show_TB, c.visible, c.down);
        EXPECT_EQ(seen.isBrokerAsVisitor(), c.visitor) << c.visible << c.down;
    }
}
