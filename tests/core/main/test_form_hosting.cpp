// The main window makes, hosts and frees commodity forms through the
// application-type registry, and the hosted form reaches the window only
// through the forms' view of it.

#include "bidform/bid_type_registry.h"
#include "bidform/deliv_form.h"
#include "bidform/main_parent_form.h"
#include "main_form_fixture.h"
#include "platform/ui/lookup_combo.h"

#include <QAction>
#include <QLabel>
#include <QStackedWidget>

using namespace arb;
using namespace arb::core;
using bidform::MainTool;

namespace {

// A commodity form that notes what it saw when it was made.
class RegisteredForm : public bidform::TMain_Parent_Form {
public:
    // The flag is read in the initialiser list, so it holds the state of the goods table at the
    // moment the window calls the factory, before the window can thaw the table again.
    RegisteredForm(QWidget* parent, const table::Table* goods)
        : TMain_Parent_Form(parent), goodsFrozenAtCreation(goods->controlsDisabled()) {}
    bool goodsFrozenAtCreation;
};

class FormHosting : public fixture::MainFormFixture<> {
protected:
    void SetUp() override {
        MainFormFixture::SetUp();
        fixture::fillTypes(*dataMod->type_zajav_CDS);
        // The registry is handed over before its entries are added, and a later test removes one,
        // so the window has to consult this very object at each choice and not a snapshot of it.
        form->setBidTypes(registry);
        form->id_session = 101;
        form->rSessionToBe.sIdTypemarket = QStringLiteral("1");
        // This pointer aims at a member of the fixture, so TearDown must clear it; left set, it
        // would dangle into the next test.
        bidform::processForms().delivForm = &ordinaryBases;

        // Both entries share this factory. The counter tells a reused form from a new one, which
        // comparing pointers alone could not, since a new form may get the address of the freed
        // one.
        auto factory = [this](QWidget* parent) {
            ++made;
            return new RegisteredForm(parent, dataMod->goods_CDS);
        };
        registry.add({3, QStringLiteral("Tlumber_Form"), QStringLiteral("lumber_Form"), factory,
                      bidform::BasesDialog::Ordinary, bidform::BasesDialog::Ordinary,
                      QStringLiteral("TFillLumber")});
        // Type 1 differs from type 3 in its first dialog value, None. It covers the case where the
        // window hands over no bases dialog after making the form.
        registry.add({1, QStringLiteral("Tround_timber_Form"), QStringLiteral("round_timber_Form"),
                      factory, bidform::BasesDialog::None, bidform::BasesDialog::Ordinary,
                      QStringLiteral("TFillRoundTimber")});
        showForm();
    }
    void TearDown() override {
        MainFormFixture::TearDown();
        bidform::processForms().delivForm = nullptr;
    }
    // Picks the type from the list filled here (opening the list would
    // reload it from the exchange; test_sessions.cpp does that) and closes it.
    void chooseType(int item) {
        // item is a position in the list, not a type number: here 1 picks type 3 and 0 picks type
        // 1. The index is set first because the close-up handler, called by hand, works on the
        // item already chosen.
        TLookupComboBox* combo = form->type_bid_ComboBox;
        combo->setEnabled(true);
        combo->setCurrentIndex(item);
        form->type_bid_ComboBoxPropertiesCloseUp();
        QCoreApplication::processEvents();
    }

    bidform::BidTypeRegistry registry;
    bidform::TdelivForm ordinaryBases;
    int made = 0;
};

} // namespace

TEST_F(FormHosting, ATypeChoiceHostsTheRegisteredFormAndReusesIt) {
    chooseType(1); // "Пиломатериалы", type 3, multiple_basis 2
    auto* lumber = dynamic_cast<RegisteredForm*>(form->getCurrentForm());
    ASSERT_NE(lumber, nullptr);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(form->current_form, 3);
    // FormArray is indexed by type number, so type 3 sits in slot 3, and the named member must
    // point to the same object.
    EXPECT_EQ(form->FormArray[3], lumber);
    EXPECT_EQ(form->lumber_Form, lumber);
    EXPECT_EQ(lumber->parentWidget(), form->first_TS);
    EXPECT_FALSE(lumber->isHidden()); // shown on the editing page
    EXPECT_EQ(form->second_TC->currentWidget(), form->first_TS);
    EXPECT_EQ(lumber->bid_type, 3);
    EXPECT_EQ(lumber->iIsMultiBasis, 2);
    EXPECT_EQ(lumber->type_market, 1);
    EXPECT_EQ(lumber->id_session, 101);
    EXPECT_EQ(lumber->delivFormMain, &ordinaryBases);
    EXPECT_EQ(lumber->mainForm(), form.get());
    // The goods table has to be frozen while the form is made and thawed again by the time the
    // choice is finished.
    EXPECT_TRUE(lumber->goodsFrozenAtCreation);
    EXPECT_FALSE(dataMod->goods_CDS->controlsDisabled());
    EXPECT_EQ(form->my_bid_Panel->text(), QStringLiteral("Пиломатериалы"));

    // The same type again keeps the form.
    chooseType(1);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(form->getCurrentForm(), lumber);

    // Another type frees it; type 1 gets no bases dialog at creation, so the
    // form keeps the one it took when it was made.
    chooseType(0);
    EXPECT_EQ(made, 2);
    // Both references to the old form must be null, as a leftover would point to a deleted object.
    EXPECT_EQ(form->lumber_Form, nullptr);
    EXPECT_EQ(form->FormArray[3], nullptr);
    const bidform::TMain_Parent_Form* roundTimber = form->round_timber_Form.data();
    ASSERT_NE(roundTimber, nullptr);
    EXPECT_EQ(form->getCurrentForm(), roundTimber);
    EXPECT_EQ(roundTimber->bid_type, 1);
    EXPECT_EQ(roundTimber->iIsMultiBasis, 0);
    EXPECT_EQ(roundTimber->delivFormMain, &ordinaryBases);
}

TEST_F(FormHosting, ATypeWithoutAnEntryHostsNothing) {
    // A form is hosted first, so that the null below shows the old form being let go even when no
    // new one can replace it.
    chooseType(1);
    ASSERT_NE(form->getCurrentForm(), nullptr);
    registry.remove(1);
    chooseType(0);
    EXPECT_EQ(form->getCurrentForm(), nullptr);
    EXPECT_EQ(form->current_form, 0);
    EXPECT_EQ(form->lumber_Form, nullptr);
}

TEST_F(FormHosting, TheHostedFormChangesTheWindowThroughItsView) {
    chooseType(1);
    bidform::IMainForm* window = form->getCurrentForm()->mainForm();
    ASSERT_NE(window, nullptr);

    window->showTool(MainTool::delivBaseTB, true);
    window->setToolDown(MainTool::delivBaseTB, true);
    // isVisible is true only when the ancestors are shown too, so this check relies on the
    // showForm call that ends SetUp.
    EXPECT_TRUE(form->delivBaseTB->isVisible());
    EXPECT_TRUE(form->delivBaseTB->isChecked());
    window->setToolDown(MainTool::delivBaseTB, false); // the bases dialog's "Закрыть"
    EXPECT_FALSE(form->delivBaseTB->isChecked());
    window->showTool(MainTool::setStartPriceTlbn, false);
    window->showTool(MainTool::firmsCargoTB, true);
    window->showTool(MainTool::electr_sched_Btn, true);
    EXPECT_FALSE(form->setStartPriceTlbn->isVisible());
    EXPECT_TRUE(form->firmsCargoTB->isVisible());
    EXPECT_TRUE(form->electr_sched_Btn->isVisible());

    EXPECT_EQ(form->lblBidsCounter->text(), QString());
    // One call has to update both the state the forms read and the label the user sees.
    window->setBidsCounter(7);
    EXPECT_EQ(window->mainState().lblBidsCounter, 7);
    EXPECT_EQ(form->lblBidsCounter->text(), QStringLiteral("7"));

    // The normal colour is read from the palette beforehand, so the test holds under any desktop
    // theme.
    const QColor normal = form->GetTradePlace_ComboBox->palette().color(QPalette::Base);
    window->markTradePlace(true);
    EXPECT_EQ(form->GetTradePlace_ComboBox->palette().color(QPalette::Base), QColor(Qt::red));
    window->markTradePlace(false);
    EXPECT_EQ(form->GetTradePlace_ComboBox->palette().color(QPalette::Base), normal);
}

TEST_F(FormHosting, TheTradePlaceChosenIsTheStateTheFormsRead) {
    table::Table& places = *dataMod->GetTradePlace_CDS;
    places.setFieldDefs({{QStringLiteral("place"), table::FieldType::WideString, 50}});
    places.loadRows({{QStringLiteral("Минск")}, {QStringLiteral("Гомель")}});
    // Index 1 is the second row. Dropping the choice with -1 must empty the state and not leave
    // the last place in it.
    form->GetTradePlace_ComboBox->setCurrentIndex(1);
    EXPECT_EQ(form->mainState().GetTradePlace_ComboBox, QStringLiteral("Гомель"));
    form->GetTradePlace_ComboBox->setCurrentIndex(-1);
    EXPECT_EQ(form->mainState().GetTradePlace_ComboBox, QString());
}
