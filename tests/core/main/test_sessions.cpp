// The session and type choices against the fake exchange: the requests the
// combos send, what the window shows and which tools it offers after each
// choice, the archive switch, and the chosen type's form hosted from the
// program's table of application types.

#include "bidform/bid_type_registry.h"
#include "bidform/deliv_export_form.h"
#include "bidform/deliv_form.h"
#include "bidform/main_parent_form.h"
#include "core/main/frame_main.h"
#include "main_form_fixture.h"
#include "peers/provider/provider_service.h"
#include "platform/ui/grid_schema.h"
#include "platform/ui/lookup_combo.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <array>

using namespace arb;
using namespace arb::core;
using bidform::MainTool;

namespace {

// Appears as vIdTrader=7 in the expected sessions_OP requests.
constexpr int Trader = 7;

// Stands in for the lumber form: the base form with a band 21 to show.
class Tlumber_Form : public bidform::TMain_Parent_Form {
    Q_OBJECT
public:
    // Bands are added until index 21 exists, so at least 22 in all, and that one starts hidden. If
    // it is visible later, the type choice made it so.
    explicit Tlumber_Form(QWidget* parent) : TMain_Parent_Form(parent) {
        while (schema()->bandCount() <= 21)
            schema()->addBand(QStringLiteral("band"));
        schema()->setBandVisible(21, false);
    }
    bool maxPriceShown() const { return schema()->band(21).visible; }
};

// Each test gets its own simulator, provider service and main form. The helpers drive the combos
// by keyboard and read back requests and tools, so the tests cover the way from a key press to the
// provider call and the window's state.
class Sessions : public fixture::MainFormFixture<> {
protected:
    void SetUp() override {
        // Started before baseUrl() is read below. An assert, since nothing further can work
        // without the exchange.
        ASSERT_TRUE(sim.start());
        service.loadFixtures(QStringLiteral(ARB_PROVIDER_FIXTURES));
        // The base class comes before the lines below because they use its `dataMod` and `form`.
        MainFormFixture::SetUp();
        soap::TransportSettings s;
        s.url = QUrl(sim.baseUrl() + sim::ProviderService::kPath);
        s.timeoutMs = 10000;
        dataMod->setServiceSettings(s);
        form->id_trader = Trader;
        fillApplicationTypes(types);
        // Replaces the factory of type 3 after the table is filled and before the form receives
        // it. The other types keep the factories of the program's table.
        types.setFactory(3, [](QWidget* parent) { return new Tlumber_Form(parent); });
        form->setBidTypes(types);
        // The tools as the type choice leaves them, before the form is made
        // (a hosted form then applies its own rules when it is shown).
        QObject::connect(form->type_bid_ComboBox, &TLookupComboBox::closeUp, form.get(), [this] {
            // Overwritten at each closeUp, so the checks see the state left by the latest type
            // choice.
            toolsAtCloseUp = form->mainState().tools;
            openAtCloseUp = form->file_open_TB->isEnabled();
        });
        form->name_session_LookCombo->setEnabled(true); // connected
        // processForms() is shared by the whole process. The old value is kept before the pointers
        // are set to members of this fixture, which die with the test.
        saved = bidform::processForms();
        bidform::processForms().data_Mod = dataMod.get();
        bidform::processForms().delivForm = &ordinaryBases;
        bidform::processForms().delivExportForm = &exportBases;
        showForm();
    }
    // The shared pointers are put back only after the base class has finished, so they stay valid
    // while it tears down.
    void TearDown() override {
        MainFormFixture::TearDown();
        bidform::processForms() = saved;
        // Fails a test whose own checks all hold if the simulator has refused a request.
        EXPECT_TRUE(sim.rejections().isEmpty()) << sim.rejections().join(u'\n').toStdString();
    }

    // Opens the combo's list, points at the row whose key is `key` and takes
    // it with Enter, as the trader does; -1 closes the list with Escape.
    static void choose(TLookupComboBox* combo, int key) {
        combo->showPopup();
        QCoreApplication::processEvents();
        QAbstractItemView* list = combo->view();
        if (key < 0) {
            QTest::keyClick(list, Qt::Key_Escape);
        } else {
            int row = -1;
            // The key column only serves to find the row; the current index is then set in
            // modelColumn(), the column the combo displays.
            const int keyColumn = combo->model()->columnCount() - 1; // the key is listed last
            for (int r = 0; r < combo->model()->rowCount(); ++r) {
                if (combo->model()->index(r, keyColumn).data().toInt() == key)
                    row = r;
            }
            EXPECT_GE(row, 0) << "no row with key " << key;
            list->setCurrentIndex(combo->model()->index(row, combo->modelColumn()));
            QTest::keyClick(list, Qt::Key_Return);
        }
        // Lets work queued by the choice run before the caller checks anything.
        QCoreApplication::processEvents();
    }
    void chooseSession(int id) { choose(form->name_session_LookCombo, id); }
    void chooseType(int id) {
        // choose() already runs the event loop once after the key press; creating the form is put
        // off further, so a second pass is needed before getCurrentForm() is read.
        choose(form->type_bid_ComboBox, id);
        QCoreApplication::processEvents(); // the deferred creation
    }
    // The last request of the provider as "name=value" pairs.
    QStringList sent(const char* provider) const {
        // A provider that was never called gives an empty list, so a comparison with expected
        // pairs fails instead of dereferencing null. A nil parameter reads "Null", while an empty
        // string leaves nothing after the equals sign, as in "vFromOff=".
        QStringList out;
        const sim::ProviderCallRecord* call = service.lastCall(QLatin1String(provider));
        if (call == nullptr)
            return out;
        for (const auto& p : call->params)
            out.append(p.name + u'=' + (p.nil ? QStringLiteral("Null") : p.value));
        return out;
    }
    // The tool as it is now, after the hosted form has applied its own rules; the next helper
    // reads the snapshot taken before that. The two can differ for the same choice.
    bool shown(MainTool tool) const { return form->toolVisible(tool); }
    bool shownAtCloseUp(MainTool tool) const { return toolsAtCloseUp[size_t(tool)].visible; }

    // Declared before `service`, which is built on it and must be destroyed first.
    sim::ExchangeSim sim;
    sim::ProviderService service{sim};
    bidform::BidTypeRegistry types; // the program's table, the lumber form plugged in
    bidform::TdelivForm ordinaryBases;
    bidform::TdelivExportForm exportBases;
    bidform::ProcessForms saved;
    // All hidden until the first type choice.
    std::array<bidform::TToolState, bidform::MainToolCount> toolsAtCloseUp{};
    bool openAtCloseUp = false;
};

} // namespace

TEST_F(Sessions, ASessionChoiceAsksItsListsAndFillsTheWindow) {
    chooseSession(201);
    // Opening the list asks for the sessions; taking a row then asks for the bid types of that
    // session. An empty vFromOff means current sessions; the archive test expects YES there.
    EXPECT_EQ(sent("sessions_OP"), QStringList({"vFromOff=", "vIdTrader=7", "vpCursor=Null"}));
    EXPECT_EQ(sent("type_zajav_OP"), QStringList({"viIdSession=201", "vpCursor=Null"}));

    EXPECT_EQ(form->mainState().number_ses_Label, QStringLiteral("201"));
    EXPECT_EQ(form->mainState().time_session_Label, QStringLiteral("01.04.2024 10:00"));
    EXPECT_EQ(form->stage_session_Label->text(), QStringLiteral("Приём заявок"));
    EXPECT_EQ(form->cur_date_Label->text(), QStringLiteral("28.03.2024"));
    for (const QLabel* label : {form->number_ses_Label, form->time_session_Label,
                                form->stage_session_Label, form->cur_date_Label})
        EXPECT_FALSE(label->isHidden()) << label->objectName().toStdString();
    EXPECT_EQ(form->name_session_LookCombo->toolTip(), QStringLiteral("Лесоматериалы, сессия 201"));
    EXPECT_EQ(form->name_session_LookCombo->EditValue().toInt(), 201);

    // Besides the labels, the choice fills a record of the session's texts. The archive switch
    // relies on this session staying known while another one is displayed.
    EXPECT_EQ(form->id_session, 201);
    EXPECT_EQ(form->rSessionToBe.sSessionNumber, QStringLiteral("201"));
    EXPECT_EQ(form->rSessionToBe.sSessionComboText, QStringLiteral("Лесоматериалы, сессия 201"));
    EXPECT_EQ(form->rSessionToBe.sSessionDate, QStringLiteral("01.04.2024 10:00"));
    EXPECT_EQ(form->rSessionToBe.sSessionStage, QStringLiteral("Приём заявок"));
    EXPECT_EQ(form->rSessionToBe.sCurDate, QStringLiteral("28.03.2024"));
    EXPECT_EQ(form->rSessionToBe.sIdTypemarket, QStringLiteral("1"));
    EXPECT_EQ(form->rSessionToBe.sIdSection, QStringLiteral("1"));
    EXPECT_EQ(form->id_type_market, 1);
    EXPECT_EQ(form->iReductionSession, 0); // type_session 2 is no reduction

    EXPECT_TRUE(form->type_bid_ComboBox->isEnabled());
    EXPECT_TRUE(form->GetTradePlace_ComboBox->isEnabled());
    EXPECT_TRUE(form->page_two_TB->isEnabled());
    EXPECT_TRUE(form->tool_seek_TB->isEnabled());
    // No bid type is chosen yet, so there is no form to edit and no file to open or save.
    EXPECT_FALSE(form->tool_edit_TB->isEnabled());
    EXPECT_FALSE(form->file_open_TB->isEnabled());
    EXPECT_FALSE(form->file_save_TB->isEnabled());
    EXPECT_FALSE(shown(MainTool::setStartPriceTlbn));
    EXPECT_FALSE(shown(MainTool::delivBaseTB));
    EXPECT_FALSE(shown(MainTool::firmsCargoTB));
    EXPECT_FALSE(shown(MainTool::electr_sched_Btn));
    // type_demand "2": the archive is offered.
    EXPECT_FALSE(form->checkboxArch->isHidden());
    EXPECT_TRUE(form->checkboxArch->isEnabled());
    EXPECT_EQ(form->andr_Form->codeSess, QStringLiteral("201"));
    EXPECT_TRUE(form->andr_Form->cbMy->isEnabled());
    EXPECT_TRUE(form->andr_Form->depositBtn->isHidden());
    EXPECT_TRUE(form->andr_Form->electr_sched_Btn->isHidden());
}

TEST_F(Sessions, EachSessionGivesItsMarketReductionArchiveBoxAndBrowserKind) {
    struct Case {
        int session;
        int market;
        const char* marketText; // as rSessionToBe keeps it
        int reduction;
        bool archiveOffered;
        int rootWood;
        bool schedule; // electricity: schedule instead of deposit
    };
    // The rows run in this order on one form, so each session must also undo what the one before
    // it showed: the schedule button that 203 brings has to be gone again in 204. Type 14 occurs
    // in both 204 and 205, which expect 3 and 2, so that type alone does not decide
    // iRootWoodSession.
    const Case cases[] = {
        {202, 0, "0", 3, false, 0, false}, // stage 32, reduction
        // Null market type; types 11 and 5; a Null type_session keeps the
        // reduction of the session before.
        {203, 0, "", 3, false, 1, true},
        {204, 0, "0", 0, false, 3, false}, // types 13 and 14
        {205, 1, "1", 0, false, 2, false}, // types 12 and 14
        {201, 1, "1", 0, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session);
        // Set before each choice so that clearing and leaving alone can be told apart: 204 must
        // bring it to 0, 203 must leave the 3.
        form->iReductionSession = 3; // a reduction session chosen before
        chooseSession(c.session);
        EXPECT_EQ(form->id_session, c.session);
        EXPECT_EQ(form->id_type_market, c.market);
        // The number is 0 both for a Null market type and for a real 0; only the text keeps them
        // apart, "" for session 203 and "0" for 202.
        EXPECT_EQ(form->rSessionToBe.sIdTypemarket, QLatin1String(c.marketText));
        EXPECT_EQ(form->iReductionSession, c.reduction);
        EXPECT_EQ(!form->checkboxArch->isHidden(), c.archiveOffered);
        EXPECT_EQ(form->andr_Form->iRootWoodSession, c.rootWood);
        EXPECT_EQ(!form->andr_Form->electr_sched_Btn->isHidden(), c.schedule);
        EXPECT_TRUE(form->andr_Form->depositBtn->isHidden());
        EXPECT_EQ(sent("type_zajav_OP").value(0), QStringLiteral("viIdSession=%1").arg(c.session));
        // The browser's location band names the owner in sessions of type 7
        // and 9; type 7 also shows band 2; type 10 offers the market filters.
        const int type = dataMod->sessions_CDS->value(QStringLiteral("id_session_type")).toInt();
        // Caption, band 2 and the filter panel are compared in both directions, so a setting left
        // over from the previous session fails as well.
        EXPECT_EQ(form->andr_Form->schema()->band(15).caption,
                  type == 7 || type == 9 ? QStringLiteral("Владелец")
                                         : QStringLiteral("Местонахождение"));
        EXPECT_EQ(form->andr_Form->schema()->band(2).visible, type == 7);
        EXPECT_EQ(!form->andr_Form->RzPanel6->isHidden(), type == 10);
        EXPECT_EQ(form->andr_Form->session().idSession, c.session);
    }
}

TEST_F(Sessions, ClosingTheListWithoutAChoiceKeepsTheSessionShown) {
    chooseSession(202);
    // Opening the list loads the sessions again, which moves the data set's cursor. Escape must
    // put it back on 202, or later reads from sessions_CDS would describe a different session from
    // the one the window shows.
    chooseSession(-1); // the list was reloaded, nothing chosen
    EXPECT_EQ(form->mainState().number_ses_Label, QStringLiteral("202"));
    EXPECT_EQ(form->id_session, 202);
    // The combo and the list's cursor name the same session.
    EXPECT_EQ(form->name_session_LookCombo->EditValue().toInt(), 202);
    EXPECT_EQ(dataMod->sessions_CDS->value(QStringLiteral("id_session")).toInt(), 202);
    EXPECT_EQ(form->rSessionToBe.sSessionNumber, QStringLiteral("202"));
    EXPECT_EQ(form->iReductionSession, 3);
}

TEST_F(Sessions, ATypeChoiceHostsItsFormAndSetsTheTools) {
    chooseSession(201);
    form->page_two_TBClick();
    chooseType(3); // lumber, additional bases, controlled maximum price
    // The last request is still the one for session 201; the type choice has not asked for another
    // session's types.
    EXPECT_EQ(sent("type_zajav_OP"), QStringList({"viIdSession=201", "vpCursor=Null"}));
    bidform::TMain_Parent_Form* lumber = form->getCurrentForm();
    ASSERT_NE(lumber, nullptr);
    EXPECT_EQ(form->lumber_Form, lumber);
    EXPECT_EQ(form->current_form, 3);
    EXPECT_EQ(lumber->bid_type, 3);
    // Additional bases are allowed for this type, which is also why the bases tool was shown when
    // the list closed. Types 1 and 15 below get 0 and no such tool.
    EXPECT_EQ(lumber->iIsMultiBasis, 2);
    EXPECT_EQ(lumber->type_market, 1);
    EXPECT_EQ(lumber->id_session, 201);
    EXPECT_EQ(lumber->delivFormMain, &ordinaryBases);
    EXPECT_EQ(lumber->parentWidget(), form->first_TS);
    EXPECT_EQ(form->my_bid_Panel->text(), QStringLiteral("Пиломатериалы"));
    EXPECT_EQ(form->iIdBidType, 3);
    EXPECT_EQ(form->iExcelOutput, 1);
    EXPECT_TRUE(form->type_bid_ComboBox->isReadOnly());
    EXPECT_TRUE(shownAtCloseUp(MainTool::delivBaseTB));
    EXPECT_FALSE(shownAtCloseUp(MainTool::setStartPriceTlbn));
    EXPECT_FALSE(shownAtCloseUp(MainTool::firmsCargoTB));
    EXPECT_TRUE(form->tool_add_TB->isEnabled());
    EXPECT_EQ(form->iToolEditEnable, 0);
    // Title and pattern in turn, the format that qtNameFilters() converts. Type 5 gets one more
    // pair for *.dbf, checked in a later test.
    EXPECT_EQ(form->OpenDialog1.Filter, QStringLiteral("Только файлы  *.cds |*.cds|Все файлы|*.*"));
    EXPECT_FALSE(QApplication::overrideCursor()); // the hourglass is gone
    // Proves that the form came from the factory plugged in by SetUp(), and guards the dereference
    // on the next line.
    ASSERT_NE(dynamic_cast<Tlumber_Form*>(lumber), nullptr);
    EXPECT_TRUE(dynamic_cast<Tlumber_Form*>(lumber)->maxPriceShown());

    // Another type frees the lumber form.
    chooseType(1);
    // Null again, so code holding on to this member cannot reach the freed form. The new form sits
    // in a member of its own, and getCurrentForm() follows it.
    EXPECT_EQ(form->lumber_Form, nullptr);
    ASSERT_NE(form->round_timber_Form, nullptr);
    EXPECT_EQ(form->getCurrentForm(), form->round_timber_Form.data());
    EXPECT_EQ(form->round_timber_Form->iIsMultiBasis, 0);
    EXPECT_TRUE(shownAtCloseUp(MainTool::setStartPriceTlbn));
    EXPECT_FALSE(shownAtCloseUp(MainTool::delivBaseTB));

    // multiple_basis 1: no additional bases.
    chooseType(15);
    EXPECT_EQ(form->getCurrentForm()->bid_type, 15);
    EXPECT_EQ(form->getCurrentForm()->iIsMultiBasis, 0);
    EXPECT_FALSE(shownAtCloseUp(MainTool::delivBaseTB));
    EXPECT_FALSE(shownAtCloseUp(MainTool::setStartPriceTlbn));
}

TEST_F(Sessions, TheSameTypeTwiceKeepsTheFormAndAVirtualClientGetsTheShippers) {
    // Set before the type choice, because the shippers tool is decided when the list closes.
    form->iIsVirtualClient = 1;
    chooseSession(201);
    form->page_two_TBClick();
    chooseType(2);
    bidform::TMain_Parent_Form* first = form->getCurrentForm();
    ASSERT_NE(first, nullptr);
    // Type 2 is an export form and gets the export bases, where the lumber form gets the ordinary
    // ones.
    EXPECT_EQ(first->delivFormMain, &exportBases);
    EXPECT_TRUE(shownAtCloseUp(MainTool::firmsCargoTB));
    form->type_bid_ComboBox->setReadOnly(false);
    chooseType(2);
    // The same pointer, so choosing the type again does not replace the form and whatever it
    // already holds.
    EXPECT_EQ(form->getCurrentForm(), first);
    EXPECT_EQ(form->round_timber_export_Form, first);
}

TEST_F(Sessions, AtStage32EveryTypeGetsTheStartPriceAndNoBasesButton) {
    chooseSession(202);
    form->page_two_TBClick();
    struct Case {
        int type;
        bool filesLocked;
    };
    // Type 4 is the only one of the three whose open button is disabled at close-up. In session
    // 201 type 3 gets the bases tool and no start price; here it is the other way round, so the
    // session's stage overrules the type.
    for (const Case& c : {Case{4, true}, Case{1, false}, Case{3, false}}) {
        SCOPED_TRACE(c.type);
        chooseType(c.type); // multiple_basis 2, 2 and 0
        EXPECT_TRUE(shownAtCloseUp(MainTool::setStartPriceTlbn));
        EXPECT_FALSE(shownAtCloseUp(MainTool::delivBaseTB));
        EXPECT_EQ(openAtCloseUp, !c.filesLocked);
        EXPECT_EQ(form->getCurrentForm()->bid_type, c.type);
        // The cast succeeds only for type 3. Its band 21 was hidden by the constructor and has to
        // stay so.
        if (auto* lumber = dynamic_cast<Tlumber_Form*>(form->getCurrentForm())) {
            EXPECT_FALSE(lumber->maxPriceShown()); // not controlled in session 202
        }
    }
}

TEST_F(Sessions, TypesWithoutAddAndTheDbfFilter) {
    chooseSession(205);
    form->page_two_TBClick();
    chooseType(12);
    // The flag is the reverse of the add button: 1 goes with a disabled button, 0 with an enabled
    // one. Type 5 below checks that the next choice turns both back.
    EXPECT_EQ(form->iToolEditEnable, 1);
    EXPECT_FALSE(form->tool_add_TB->isEnabled());
    chooseSession(203);
    form->type_bid_ComboBox->setReadOnly(false);
    chooseType(5);
    EXPECT_EQ(form->iToolEditEnable, 0);
    EXPECT_TRUE(form->tool_add_TB->isEnabled());
    EXPECT_EQ(
        form->OpenDialog1.Filter,
        QStringLiteral("Только файлы  *.cds |*.cds|Только файлы  *.dbf |*.dbf|Все файлы|*.*"));
    // A Null market type hosts the form with market type 0.
    EXPECT_EQ(form->getCurrentForm()->type_market, 0);
}

TEST_F(Sessions, AnotherSessionPutsTheHostedFormAside) {
    chooseSession(201);
    form->page_two_TBClick();
    chooseType(1);
    bidform::TMain_Parent_Form* hosted = form->getCurrentForm();
    ASSERT_NE(hosted, nullptr);
    chooseSession(204);
    // The form is hidden and not destroyed: the pointer taken before the session change is still
    // used here.
    EXPECT_TRUE(hosted->isHidden());
    EXPECT_TRUE(form->my_bid_Panel->text().isEmpty());
    EXPECT_TRUE(form->type_bid_ComboBox->currentText().isEmpty());
    // With no type chosen in the new session, the tools that act on a hosted form must be off,
    // even though the old form still exists.
    EXPECT_FALSE(form->tool_send_TB->isEnabled());
    EXPECT_FALSE(form->tool_add_TB->isEnabled());
    EXPECT_FALSE(form->btExcelOutput->isEnabled());
    EXPECT_EQ(form->id_session, 204);
}

TEST_F(Sessions, TheArchiveSwitchShowsAnArchiveSessionAndBringsTheCurrentOneBack) {
    chooseSession(201);
    ASSERT_FALSE(form->checkboxArch->isHidden());
    // The archive starts with nothing chosen: labels and combo are emptied, while the current
    // session stays in rSessionToBe for the way back.
    form->checkboxArch->click();
    EXPECT_EQ(form->sessionBoxBorderColor, 255);
    EXPECT_TRUE(form->stage_session_Label->isHidden());
    EXPECT_TRUE(form->mainState().number_ses_Label.isEmpty());
    EXPECT_TRUE(form->name_session_LookCombo->currentText().isEmpty());
    EXPECT_FALSE(form->tool_del_TB->isEnabled());

    // Archive sessions are listed by the same provider, with vFromOff=YES. The choice goes to
    // rSessionArch and the window's labels only; id_session does not follow, so bids are never
    // prepared against an archive session here.
    chooseSession(290);
    EXPECT_EQ(sent("sessions_OP"), QStringList({"vFromOff=YES", "vIdTrader=7", "vpCursor=Null"}));
    EXPECT_EQ(form->mainState().number_ses_Label, QStringLiteral("290"));
    EXPECT_EQ(form->rSessionArch.sSessionNumber, QStringLiteral("290"));
    EXPECT_TRUE(form->rSessionArch.sIdTypemarket.isEmpty()); // no market type, no section
    EXPECT_EQ(form->id_session, 201);                        // the bids being prepared stay in 201
    EXPECT_EQ(form->rSessionToBe.sSessionNumber, QStringLiteral("201"));

    // Switching back loads the current list again and restores 201 in the labels, the combo and
    // the data set's cursor without the trader choosing anything.
    form->checkboxArch->click();
    EXPECT_EQ(sent("sessions_OP"), QStringList({"vFromOff=", "vIdTrader=7", "vpCursor=Null"}));
    EXPECT_EQ(form->sessionBoxBorderColor, 6908265);
    EXPECT_FALSE(form->stage_session_Label->isHidden());
    EXPECT_EQ(form->mainState().number_ses_Label, QStringLiteral("201"));
    EXPECT_EQ(form->stage_session_Label->text(), QStringLiteral("Приём заявок"));
    EXPECT_EQ(form->name_session_LookCombo->EditValue().toInt(), 201);
    EXPECT_EQ(dataMod->sessions_CDS->value(QStringLiteral("id_session")).toInt(), 201);
}

TEST_F(Sessions, EnteringTheEditingPageSetsThePriceAndBasesTools) {
    chooseSession(201); // market type 1
    form->page_two_TBClick();
    chooseType(2);
    // Leaving the page and coming back applies the page's own rules for the tools, so these checks
    // read the live state and not the snapshot from close-up.
    form->page_one_TBClick();
    form->page_two_TBClick();
    EXPECT_TRUE(shown(MainTool::setStartPriceTlbn));
    EXPECT_TRUE(shown(MainTool::delivBaseTB));

    chooseSession(202); // market type 0
    form->type_bid_ComboBox->setReadOnly(false);
    chooseType(4);
    form->page_one_TBClick();
    // The rules differ from those at close-up. In this session types 4 and 3 both had the start
    // price and no bases button when their list closed; after entering the page type 4 has both
    // tools and type 3 has neither.
    form->page_two_TBClick();
    EXPECT_TRUE(shown(MainTool::setStartPriceTlbn));
    // An export form with additional bases on market type 0.
    EXPECT_TRUE(shown(MainTool::delivBaseTB));

    form->type_bid_ComboBox->setReadOnly(false);
    chooseType(3);
    form->page_one_TBClick();
    form->page_two_TBClick();
    EXPECT_FALSE(shown(MainTool::setStartPriceTlbn));
    EXPECT_FALSE(shown(MainTool::delivBaseTB));
}

// With ARB_SHOT_DIR set: the window with a session and a type chosen.
TEST_F(Sessions, Screenshot) {
    // The picture is made only on request, so ordinary runs write no file. The directory must
    // already exist, since saving an image does not create it.
    const QByteArray dir = qgetenv("ARB_SHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "ARB_SHOT_DIR not set";
    form->setHeaderValue(bidform::IMainForm::FIOColumn, QStringLiteral("Иванов И. И."));
    chooseSession(201);
    form->page_two_TBClick();
    chooseType(1);
    form->resize(1280, 860);
    // Runs the event loop for 200 ms so that the new size and the hosted form are laid out and
    // painted before the window is grabbed.
    QTest::qWait(200);
    form->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("issue-18.png")));
}

#include "test_sessions.moc"
