// The payment terms frame over the data module's tables and the fake
// exchange's lists, hosted in a plain window the way the payment cell's
// popup hosts it: the day words, the percent rule and the lists it asks,
// the three texts and the day checks, saving, the side array, the reload
// of stored terms.
#include "bidform/usl_opl_intrnl.h"
#include "core/data/data_mod.h"
#include "peers/provider/provider_service.h"
#include "platform/soap/soap_error.h"
#include "platform/ui/scripted_prompter.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QValidator>
#include <gtest/gtest.h>

using arb::bidform::declineDays;
using arb::bidform::loadUslOplFromDB;
using arb::bidform::TUslOplIntrnl;
using arb::core::Tdata_Mod;
using arb::sim::ProviderCallRecord;

namespace {

// Tests compare this text whole with what the prompter recorded, so the two spaces before the verb
// and the quote after the exclamation mark belong to the expectation.
const QString kPrepDayMessage =
    QStringLiteral("Поле \"Предоплата -> Срок\"  заполнено неправильно!\"");
// Also the one message shown when both day fields of a mixed payment are empty: the deferral text
// then stands alone, without the prepayment one.
const QString kDelayDayMessage =
    QStringLiteral("Поле \"Отсрочка -> Срок\"  заполнено неправильно!\"");

// Each test gets a fresh fake exchange, data module and frame. Member order matters: service is
// built on sim, scoped on prompter, and window comes after dm, so the window and the frame inside
// it are destroyed while the data module the frame refers to still exists.
class PaymentTerms : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may use frame without
    // checking it for null. The sim is started first because its address goes into the service
    // settings below.
    void SetUp() override {
        ASSERT_TRUE(sim.start());
        service.loadFixtures(QStringLiteral(ARB_PROVIDER_FIXTURES));
        arb::soap::TransportSettings s;
        s.url = QUrl(sim.baseUrl() + QStringLiteral("/soap/Iarbolant_Gate"));
        s.timeoutMs = 10000;
        dm.setServiceSettings(s);
        auto* layout = new QVBoxLayout(&window);
        // The window is the Qt parent and deletes the frame, so nothing here frees it. The window
        // is also what the save and cancel buttons hide.
        frame = new TUslOplIntrnl(dm, &window);
        layout->addWidget(frame);
        // This record becomes the current good. Its ID 1 matches the id_good that storeRow()
        // writes, which is how the frame finds the stored terms.
        dm.goods_CDS->appendRecord({{QStringLiteral("ID_GOOD"), 1},
                                    {QStringLiteral("my_bid_type"), 1},
                                    {QStringLiteral("BASE_GOOD"), true}});
        // A child widget reports isVisible() only while its window is shown, so the visibility
        // checks in the tests depend on this.
        window.show();
    }
    // A request the fake exchange rejected fails the test even if the test body passed. A test
    // that provokes a rejection on purpose has to empty the list itself before it ends.
    void TearDown() override {
        EXPECT_TRUE(sim.rejections().isEmpty()) << qPrintable(sim.rejections().join(u'\n'));
    }

    // What the payment cell does when its popup opens.
    void openPopup(int bidType = 1) {
        window.show();
        // The type has to be set before openVolumes(), because the volume request carries it as
        // idBidType, and the moment requests carry it as viIdBidType.
        frame->iBidType = bidType;
        frame->setVisible(true);
        frame->openVolumes();
        frame->setTypeApp(1);
        // The flag is raised just around setContent(), so the frame can tell filling from typing.
        // Filling keeps a stored pair such as 40 and 50, while typing 40 makes the deferral 60.
        frame->iIsInitInterface = 1;
        frame->setContent();
        frame->iIsInitInterface = 0;
        // setContent() puts the stored text into the memo, so the clearing has to follow it. An
        // empty memo after a failed save then shows that nothing was composed.
        frame->cxMemo1->clear();
        // Lowered last, so a popup closed without a successful save leaves the goods record alone.
        frame->bIsEdited = false;
    }
    // What the payment cell does when its popup closes.
    void closePopup() {
        // Harmless after a save, which has already hidden the window; needed for the cases where a
        // failed check left it open.
        window.hide();
        if (!frame->bIsEdited)
            return;
        // Lowered before the write, so closing a second time does not write the same text again.
        frame->bIsEdited = false;
        dm.goods_CDS->edit();
        dm.goods_CDS->setValue(QStringLiteral("my_type_prepayment"),
                               frame->cxMemo1->toPlainText().trimmed());
        dm.goods_CDS->post();
    }
    // A choice in a lookup combo, as the trader makes it.
    static void choose(arb::bidform::TUslOplLookupCombo* combo, const QString& text) {
        // findText() matches the whole text with case and gives -1 when it is absent. The
        // assertion below then leaves this helper but not the calling test, which goes on with the
        // old choice.
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << qPrintable(text);
        // Opening and closing the list around the change matters: the frame asks the dependent
        // lists when a list closes up, so setting the index alone would not stand for a trader's
        // choice.
        combo->showPopup();
        combo->setCurrentIndex(index);
        combo->hidePopup();
        // Lets work queued by the close-up run before the caller checks its results.
        QCoreApplication::processEvents();
    }
    // Goes through key events, so the validator applies and the change handler runs after each
    // accepted key: "40" passes through an empty text, "4" and "40". An empty text just clears the
    // field. A disabled field ignores the keys and keeps its content.
    static void type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    // Ties the row to good 1, overwriting any id_good passed in. It appends without looking for an
    // existing row, so a test that needs a single row empties the dataset first.
    void storeRow(const QVariantMap& values) {
        QVariantMap row = values;
        row.insert(QStringLiteral("id_good"), 1);
        dm.usl_opl_db_CDS->appendRecord(row);
    }
    // Reads the dataset's current row, so it means the stored terms only while that row is the one
    // being tested.
    QVariant storedValue(const char* name) const {
        return dm.usl_opl_db_CDS->value(QString::fromLatin1(name));
    }
    // The last request of the moment lists: "percent|volume|previous".
    QStringList momentRequests() const {
        // Returns the logged requests in call order, not just the latest, as four fields: bid
        // type, percent kind, volume and previous moment. The kind is 1 for 100%, 2 for a mixed
        // payment and 3 for deferral only, so "1|2|1|12" is type 1, mixed, volume 1, after moment
        // 12.
        QStringList out;
        for (const ProviderCallRecord& c : service.calls()) {
            if (c.provider != QLatin1String("usl_opl_moment_OP"))
                continue;
            // One arg() call with four strings fills the places in a single pass, so a percent
            // sign inside a value is not taken for a place marker. The parameters are dereferenced
            // unchecked, so a request lacking one would crash here.
            out.append(QStringLiteral("%1|%2|%3|%4")
                           .arg(c.param(QStringLiteral("viIdBidType"))->value,
                                c.param(QStringLiteral("vsPercent"))->value,
                                c.param(QStringLiteral("vsVolume"))->value,
                                c.param(QStringLiteral("viIdPrep"))->value));
        }
        return out;
    }
    // Also checks that no prompt had a caption. The texts pile up over the whole test, so a test
    // that wants the prompts of one step clears prompter.prompts before it.
    QStringList messages() const {
        QStringList out;
        for (const auto& p : prompter.prompts) {
            EXPECT_TRUE(p.caption.isEmpty()) << qPrintable(p.text);
            out.append(p.text);
        }
        return out;
    }

    arb::sim::ExchangeSim sim;
    arb::sim::ProviderService service{sim};
    Tdata_Mod dm;
    arb::ui::ScriptedPrompter prompter;
    arb::ui::ScopedPrompter scoped{prompter};
    QWidget window;
    // Set in SetUp() and owned by window.
    TUslOplIntrnl* frame = nullptr;
};

// The word follows the last digit, except that 11 to 14 take the plural: 21 and 101 read like 1
// and 123 like 3, while 111 and 112 read like 5. In case form 1 the forms for 2 to 4 and for 5
// coincide.
TEST(DeclineDays, WordsByCountCaseAndKind) {
    struct Case {
        int count;
        const char* genitive; // case form 1, bank days
        const char* nominative;
    };
    const Case cases[] = {
        {0, " банковских дней", " банковских дней"},
        {1, " банковского дня", " банковский день"},
        {2, " банковских дней", " банковских дня"},
        {4, " банковских дней", " банковских дня"},
        {5, " банковских дней", " банковских дней"},
        {11, " банковских дней", " банковских дней"},
        {12, " банковских дней", " банковских дней"},
        {14, " банковских дней", " банковских дней"},
        {19, " банковских дней", " банковских дней"},
        {21, " банковского дня", " банковский день"},
        {22, " банковских дней", " банковских дня"},
        {25, " банковских дней", " банковских дней"},
        {101, " банковского дня", " банковский день"},
        {111, " банковских дней", " банковских дней"},
        {112, " банковских дней", " банковских дней"},
        {123, " банковских дней", " банковских дня"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(declineDays(1, 1, c.count), QString::fromUtf8(c.genitive));
        EXPECT_EQ(declineDays(1, 2, c.count), QString::fromUtf8(c.nominative));
        // Case form 7 gives the same words as form 2, so the nominative is not tied to the value 2
        // alone.
        EXPECT_EQ(declineDays(1, 7, c.count), QString::fromUtf8(c.nominative));
        // The calendar words differ from the bank ones in the adjective alone, so the expectation
        // is derived from the bank string. The two replacements cannot both apply, as a string
        // holds either the plural or the singular ending.
        QString calendar = QString::fromUtf8(c.genitive);
        calendar.replace(QStringLiteral(" банковских"), QStringLiteral(" календарных"));
        calendar.replace(QStringLiteral(" банковского"), QStringLiteral(" календарного"));
        EXPECT_EQ(declineDays(2, 1, c.count), calendar);
        // Kind 0 reads as calendar days, the same as kind 2.
        EXPECT_EQ(declineDays(0, 1, c.count), calendar);
    }
}

// Looks at the frame as constructed, without openPopup(), so these are the defaults before any
// list is asked: full prepayment, with the whole deferral side disabled.
TEST_F(PaymentTerms, FrameShowsItsControls) {
    EXPECT_EQ(frame->Label1->text(), QStringLiteral("Объем поставки"));
    EXPECT_EQ(frame->GroupBox1->title(), QStringLiteral("Предоплата"));
    EXPECT_EQ(frame->GroupBox2->title(), QStringLiteral("Отсрочка"));
    EXPECT_EQ(frame->Label2->text(), QStringLiteral("Размер, %"));
    EXPECT_EQ(frame->Label5->text(), QStringLiteral("Размер, %"));
    for (QLabel* l : {frame->Label3, frame->Label6})
        EXPECT_EQ(l->text(), QStringLiteral("Срок"));
    for (QLabel* l : {frame->Label4, frame->Label7})
        EXPECT_EQ(l->text(), QStringLiteral("Момент"));
    EXPECT_EQ(frame->Button1->text(), QStringLiteral("Сохранить"));
    EXPECT_EQ(frame->Button2->text(), QStringLiteral("Отменить"));
    for (QComboBox* c : {frame->cxComboBox3, frame->cxComboBox5}) {
        // With a single entry there is nothing to choose, so the day kind boxes are disabled and
        // just show the unit.
        EXPECT_EQ(c->count(), 1);
        EXPECT_EQ(c->currentText(), QStringLiteral("банковских дней"));
        EXPECT_FALSE(c->isEnabled());
    }
    EXPECT_EQ(frame->cxMaskEditPrep->text(), QStringLiteral("100"));
    EXPECT_EQ(frame->cxMaskEditDelay->text(), QStringLiteral("0"));
    EXPECT_FALSE(frame->cxMaskEditDelay->isEnabled());
    EXPECT_FALSE(frame->cxMaskEditDelayDay->isEnabled());
    EXPECT_FALSE(frame->cxLookupComboBox3->isEnabled());
    EXPECT_TRUE(frame->cxMemo1->isReadOnly());
}

TEST_F(PaymentTerms, MasksAdmitPercentsUpTo100AndThreeDigitDays) {
    struct Case {
        QLineEdit* edit;
        const char* text;
        bool acceptable;
    };
    // The table holds pointers to the frame's own fields, so it can be built only after SetUp()
    // has created the frame.
    const Case cases[] = {
        {frame->cxMaskEditPrep, "0", true},        {frame->cxMaskEditPrep, "40", true},
        {frame->cxMaskEditPrep, "100", true},      {frame->cxMaskEditPrep, "101", false},
        {frame->cxMaskEditPrep, "150", false},     {frame->cxMaskEditPrep, "10099", false},
        {frame->cxMaskEditPrep, "4a", false},      {frame->cxMaskEditPrepDay, "365", true},
        {frame->cxMaskEditPrepDay, "1000", false}, {frame->cxMaskEditDelayDay, "-1", false},
    };
    for (const Case& c : cases) {
        // validate() takes the text and the position by reference and may change them, so each
        // case works on its own copies.
        QString text = QString::fromUtf8(c.text);
        int pos = 0;
        // An intermediate result counts as not acceptable too. A false here therefore does not by
        // itself prove that the keys are refused; the typing below checks that.
        EXPECT_EQ(c.edit->validator()->validate(text, pos) == QValidator::Acceptable, c.acceptable)
            << c.text;
    }
    openPopup();
    // The first three keys give "100"; the fourth would make "1000", which the validator refuses,
    // so the field stays at 100.
    type(frame->cxMaskEditPrep, QStringLiteral("1000"));
    EXPECT_EQ(frame->cxMaskEditPrep->text(), QStringLiteral("100"));
    // "1" and "15" are accepted and the last "0" is refused as 150. The deferral follows what was
    // left in the field: 100 - 15 = 85.
    type(frame->cxMaskEditPrep, QStringLiteral("150"));
    EXPECT_EQ(frame->cxMaskEditPrep->text(), QStringLiteral("15"));
    EXPECT_EQ(frame->cxMaskEditDelay->text(), QStringLiteral("85"));
}

TEST_F(PaymentTerms, OpeningAsksTheListsOfTheStoredPercent) {
    openPopup();
    // The first moment request goes out with previous moment 0 and fills the prepayment list.
    // Moment 12 is picked from it and sent as the previous moment of the second request, which
    // fills the deferral list.
    const ProviderCallRecord* volumes = service.lastCall(QStringLiteral("usl_opl_volms_OP"));
    ASSERT_NE(volumes, nullptr);
    EXPECT_EQ(volumes->param(QStringLiteral("idBidType"))->value, QStringLiteral("1"));
    EXPECT_EQ(frame->cxLookupComboBox1->currentText(), QStringLiteral("всего объема"));
    // No stored row: full prepayment; the deferral list follows moment 12.
    EXPECT_EQ(momentRequests(),
              (QStringList{QStringLiteral("1|1|1|0"), QStringLiteral("1|1|1|12")}));
    EXPECT_EQ(frame->cxMaskEditPrep->text(), QStringLiteral("100"));
    EXPECT_EQ(frame->cxLookupComboBox2->currentText(),
              QStringLiteral("с даты регистрации договора на Бирже"));
    EXPECT_TRUE(frame->cxLookupComboBox2->isEnabled());
    // An empty list: empty and disabled.
    EXPECT_EQ(frame->cxLookupComboBox3->currentText(), QString());
    EXPECT_FALSE(frame->cxLookupComboBox3->isEnabled());
    EXPECT_TRUE(frame->cxMemo1->toPlainText().isEmpty());
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(PaymentTerms, PercentRuleSetsTheDeferralAndAsksTheListsByKind) {
    openPopup();
    // Put in before the percent is typed to show that the passing values "" and "4" do not clear
    // the days; only an end value of 0 does, further down.
    frame->cxMaskEditPrepDay->setText(QStringLiteral("5"));
    service.clearCalls();

    type(frame->cxMaskEditPrep, QStringLiteral("40"));
    EXPECT_EQ(frame->cxMaskEditDelay->text(), QStringLiteral("60"));
    EXPECT_TRUE(frame->cxMaskEditPrepDay->isEnabled());
    EXPECT_TRUE(frame->cxMaskEditDelayDay->isEnabled());
    EXPECT_EQ(frame->cxMaskEditPrepDay->text(), QStringLiteral("5"));
    ASSERT_GE(momentRequests().size(), 2);
    // Only the last pair is compared, because the "4" typed on the way to "40" can send requests
    // of its own. 40 is a mixed payment, so the kind is 2.
    EXPECT_EQ(momentRequests().mid(momentRequests().size() - 2),
              (QStringList{QStringLiteral("1|2|1|0"), QStringLiteral("1|2|1|12")}));
    EXPECT_EQ(dm.usl_opl_delay_moment_CDS->recordCount(), 2);
    EXPECT_TRUE(frame->cxLookupComboBox3->isEnabled());

    service.clearCalls();
    // Exactly two requests are expected, so the emptied field on the way to "0" asks nothing. The
    // first still carries volume 1; the volume list is then cut to 2 and 3, the choice moves to 2,
    // and the second request carries that with -1 for the missing prepayment moment.
    type(frame->cxMaskEditPrep, QStringLiteral("0"));
    EXPECT_EQ(frame->cxMaskEditDelay->text(), QStringLiteral("100"));
    EXPECT_FALSE(frame->cxMaskEditPrepDay->isEnabled());
    EXPECT_TRUE(frame->cxMaskEditPrepDay->text().isEmpty());
    EXPECT_TRUE(frame->cxMaskEditDelayDay->isEnabled());
    // Deferral only: no prepayment moment; only volumes 2 and 3 are offered.
    EXPECT_EQ(momentRequests(),
              (QStringList{QStringLiteral("1|3|1|0"), QStringLiteral("1|3|2|-1")}));
    EXPECT_FALSE(frame->cxLookupComboBox2->isEnabled());
    EXPECT_TRUE(frame->cxLookupComboBox2->currentText().isEmpty());
    EXPECT_EQ(dm.usl_opl_volms_CDS->recordCount(), 2);
    EXPECT_EQ(frame->cxLookupComboBox1->count(), 2);
    EXPECT_EQ(frame->cxLookupComboBox1->currentText(), QStringLiteral("каждой партии"));
    EXPECT_EQ(frame->cxLookupComboBox3->currentText(), QStringLiteral("с даты поставки товара"));

    service.clearCalls();
    // Set so that the check after 100% is typed can show the days being cleared, not merely that
    // they were empty all along.
    frame->cxMaskEditDelayDay->setText(QStringLiteral("30"));
    type(frame->cxMaskEditPrep, QStringLiteral("100"));
    EXPECT_EQ(frame->cxMaskEditDelay->text(), QStringLiteral("0"));
    EXPECT_FALSE(frame->cxMaskEditDelayDay->isEnabled());
    EXPECT_TRUE(frame->cxMaskEditDelayDay->text().isEmpty());
    EXPECT_TRUE(frame->cxMaskEditPrepDay->isEnabled());
    // The third volume is offered again, but the choice stays on volume 2, where the deferral-only
    // step moved it; it does not return to volume 1.
    EXPECT_EQ(dm.usl_opl_volms_CDS->recordCount(), 3);
    EXPECT_EQ(frame->cxLookupComboBox1->currentText(), QStringLiteral("каждой партии"));
    // Field 1, counted from 0, is the percent kind: back to 1 for full prepayment.
    EXPECT_EQ(momentRequests().last().section(u'|', 1, 1), QStringLiteral("1"));
    EXPECT_TRUE(frame->cxLookupComboBox3->currentText().isEmpty());
    EXPECT_TRUE(messages().isEmpty());

    // Types whose volumes do not follow the percent keep every volume.
    openPopup(5);
    service.clearCalls();
    type(frame->cxMaskEditPrep, QStringLiteral("0"));
    // Unlike type 1 above, the second request keeps volume 1, since the volume list is not cut for
    // type 5.
    EXPECT_EQ(momentRequests(),
              (QStringList{QStringLiteral("5|3|1|0"), QStringLiteral("5|3|1|-1")}));
    EXPECT_EQ(dm.usl_opl_volms_CDS->recordCount(), 3);
}

TEST_F(PaymentTerms, PercentOver100IsRefusedAndTheDeferralStaysValid) {
    // The stored pair adds up to 100 but lies outside the range. Opening must report it once and
    // fall back to 100 and 0, not show -50.
    storeRow({{QStringLiteral("prepayment"), 150}, {QStringLiteral("deferred_1"), -50}});
    openPopup();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Неправильный ввод данных!")});
    EXPECT_EQ(frame->cxMaskEditPrep->text(), QStringLiteral("100"));
    EXPECT_EQ(frame->cxMaskEditDelay->text(), QStringLiteral("0"));

    // Nothing over 100 is saved either.
    prompter.prompts.clear();
    frame->cxMaskEditPrepDay->setText(QStringLiteral("5"));
    // With signals on, the change handler would react to 101 before the save could see it.
    // setText() is not held back by the validator, so this is how the value gets as far as
    // Button1Click().
    frame->cxMaskEditPrep->blockSignals(true);
    frame->cxMaskEditPrep->setText(QStringLiteral("101"));
    frame->cxMaskEditPrep->blockSignals(false);
    frame->Button1Click();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Неправильный ввод данных!")});
    EXPECT_FALSE(frame->bIsEdited);
    // The row still holds the 150 stored at the start, so the refused save wrote nothing, and the
    // popup stays open for a correction.
    EXPECT_EQ(storedValue("prepayment").toInt(), 150);
    EXPECT_TRUE(window.isVisible());
}

// The stored deferral is 50, not the 60 that 100 - 40 would give, so the test can tell a value
// read from the row from one worked out again.
TEST_F(PaymentTerms, StoredPercentKeepsItsDeferralAndMoments) {
    storeRow({{QStringLiteral("deliveries"), 2},
              {QStringLiteral("prepayment"), 40},
              {QStringLiteral("prepayment_term"), 5},
              {QStringLiteral("prepayment_moment"), 3},
              {QStringLiteral("prepayment_day"), 1},
              {QStringLiteral("deferred_1"), 50},
              {QStringLiteral("deferred_term_1"), 30},
              {QStringLiteral("deferred_moment"), 21},
              {QStringLiteral("deferred_day"), 1}});
    dm.goods_CDS->edit();
    dm.goods_CDS->setValue(QStringLiteral("my_type_prepayment"), QStringLiteral("прежний текст"));
    dm.goods_CDS->post();
    // The steps of openPopup() are done by hand here, because that helper clears the memo and the
    // stored text has to be seen in it.
    frame->iBidType = 1;
    frame->openVolumes();
    frame->iIsInitInterface = 1;
    frame->setContent();
    frame->iIsInitInterface = 0;
    EXPECT_EQ(frame->cxMemo1->toPlainText(), QStringLiteral("прежний текст"));
    EXPECT_EQ(frame->cxLookupComboBox1->currentText(), QStringLiteral("каждой партии"));
    EXPECT_EQ(frame->cxMaskEditPrep->text(), QStringLiteral("40"));
    EXPECT_EQ(frame->cxMaskEditDelay->text(), QStringLiteral("50"));
    EXPECT_EQ(frame->cxMaskEditPrepDay->text(), QStringLiteral("5"));
    EXPECT_EQ(frame->cxMaskEditDelayDay->text(), QStringLiteral("30"));
    EXPECT_EQ(frame->cxLookupComboBox2->currentText(), QStringLiteral("до начала поставки товара"));
    EXPECT_EQ(frame->cxLookupComboBox3->currentText(), QStringLiteral("с даты поставки товара"));
    // The second request carries the stored prepayment moment 3, not the default 12, and both
    // carry the stored volume 2.
    EXPECT_EQ(momentRequests(),
              (QStringList{QStringLiteral("1|2|2|0"), QStringLiteral("1|2|2|3")}));

    // A stored moment the list no longer offers falls back to moment 12.
    dm.usl_opl_db_CDS->edit();
    dm.usl_opl_db_CDS->setValue(QStringLiteral("prepayment_moment"), 99);
    dm.usl_opl_db_CDS->post();
    openPopup();
    // The dataset has to stand on the fallback row as well, not just the combo text.
    EXPECT_EQ(dm.usl_opl_moment_CDS->value(QStringLiteral("id_moment")).toInt(), 12);
    EXPECT_EQ(frame->cxLookupComboBox2->currentText(),
              QStringLiteral("с даты регистрации договора на Бирже"));
    EXPECT_TRUE(frame->cxMemo1->toPlainText().isEmpty());
}

// The wording turns on the moment: one counted from a date takes "в течение" and the genitive, one
// before an event takes "за" and the nominative, and one by a day of the month takes a bare number
// with no day words. The doubled spaces after 30 and 21 in the deferral texts are part of the
// expectation.
TEST_F(PaymentTerms, TheThreeTexts) {
    struct Case {
        const char* label;
        const char* percent;
        const char* prepDays;
        const char* prepMoment; // empty: the list's first
        const char* delayDays;
        const char* delayMoment;
        const char* text;
    };
    const Case cases[] = {
        {"full", "100", "5", "", "", "",
         "Предоплата 100% всего объема в течение 5 банковских дней с даты регистрации договора на "
         "Бирже"},
        {"full, from the start", "100", "1", "до начала поставки товара", "", "",
         "Предоплата 100% всего объема за 1 банковский день до начала поставки товара"},
        {"full, 21 days from the start", "100", "21", "до начала поставки товара", "", "",
         "Предоплата 100% всего объема за 21 банковский день до начала поставки товара"},
        {"full, by a day of the month", "100", "15", "до числа месяца поставки", "", "",
         "Предоплата 100% всего объема до 15 числа месяца поставки"},
        {"mixed, deferral until", "40", "5", "", "30", "до дня отгрузки товара по договору",
         "Предоплата 40% всего объема в течение 5 банковских дней с даты регистрации договора на "
         "Бирже и 60% до 30  дня отгрузки товара по договору"},
        {"mixed, deferral from", "40", "12", "", "2", "с даты отгрузки товара по договору",
         "Предоплата 40% всего объема в течение 12 банковских дней с даты регистрации договора на "
         "Бирже и 60% в течение 2 банковских дней с даты отгрузки товара по договору"},
        // Last: it leaves only volumes 2 and 3 in the list.
        {"deferral only", "0", "", "", "21", "",
         "Оплата каждой партии в течение 21  банковского дня с даты поставки товара"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Without a stored row the popup opens at 100 and 0, so a case does not inherit the
        // numbers of the one before.
        dm.usl_opl_db_CDS->emptyDataSet();
        openPopup();
        // The percent goes first because it decides which day fields are enabled, and a disabled
        // field would ignore the keys typed into it below.
        type(frame->cxMaskEditPrep, QString::fromUtf8(c.percent));
        // Tests the first character: an empty string leaves the moment the frame picked itself.
        if (*c.prepMoment)
            choose(frame->cxLookupComboBox2, QString::fromUtf8(c.prepMoment));
        if (*c.delayMoment)
            choose(frame->cxLookupComboBox3, QString::fromUtf8(c.delayMoment));
        type(frame->cxMaskEditPrepDay, QString::fromUtf8(c.prepDays));
        type(frame->cxMaskEditDelayDay, QString::fromUtf8(c.delayDays));
        QTest::mouseClick(frame->Button1, Qt::LeftButton);
        EXPECT_TRUE(messages().isEmpty()) << qPrintable(messages().join(u'\n'));
        EXPECT_EQ(frame->cxMemo1->toPlainText().toStdString(), std::string(c.text));
        EXPECT_TRUE(frame->bIsEdited);
        // Hidden by the save itself, before closePopup() runs. A raised bIsEdited together with a
        // hidden window is what marks a successful save.
        EXPECT_FALSE(window.isVisible());
        closePopup();
        // closePopup() copies the memo only while bIsEdited is raised, so this also proves that
        // the flag outlived the hiding of the window.
        EXPECT_EQ(dm.goods_CDS->value(QStringLiteral("my_type_prepayment")).toString(),
                  QString::fromUtf8(c.text));
    }
}

// A failed check must leave no trace: one message, an empty memo, an open window, a lowered
// bIsEdited and unchanged data.
TEST_F(PaymentTerms, FailingDayChecksComposeNothingAndStoreNothing) {
    struct Case {
        const char* label;
        const char* percent;
        const char* prepDays;
        const char* delayDays;
        QString message;
    };
    // An empty field and a zero, even written as "000", both fail. With both fields of a mixed
    // payment empty there is a single message, about the deferral.
    const Case cases[] = {
        {"full, no days", "100", "", "", kPrepDayMessage},
        {"full, zero days", "100", "0", "", kPrepDayMessage},
        {"deferral only, no days", "0", "", "", kDelayDayMessage},
        {"deferral only, zero days", "0", "", "000", kDelayDayMessage},
        {"mixed, no prepayment days", "40", "", "30", kPrepDayMessage},
        {"mixed, no deferral days", "40", "5", "", kDelayDayMessage},
        {"mixed, no days at all", "40", "", "", kDelayDayMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        dm.usl_opl_db_CDS->emptyDataSet();
        // The row has no prepayment moment on purpose: a save stopped halfway would have filled
        // it, which the isNull() check below would catch.
        storeRow({{QStringLiteral("prepayment"), 100}, {QStringLiteral("prepayment_term"), 7}});
        dm.goods_CDS->edit();
        dm.goods_CDS->setValue(QStringLiteral("my_type_prepayment"), QStringLiteral("сохранено"));
        dm.goods_CDS->post();
        openPopup();
        type(frame->cxMaskEditPrep, QString::fromUtf8(c.percent));
        type(frame->cxMaskEditPrepDay, QString::fromUtf8(c.prepDays));
        type(frame->cxMaskEditDelayDay, QString::fromUtf8(c.delayDays));
        // Cleared just before the click, so the comparison sees only what this save shows.
        prompter.prompts.clear();
        QTest::mouseClick(frame->Button1, Qt::LeftButton);
        EXPECT_EQ(messages(), QStringList{c.message});
        EXPECT_TRUE(frame->bIsError);
        EXPECT_TRUE(frame->cxMemo1->toPlainText().isEmpty());
        EXPECT_TRUE(window.isVisible());
        // Not counted as saved: a close by other means writes nothing.
        EXPECT_FALSE(frame->bIsEdited);
        closePopup();
        EXPECT_EQ(dm.goods_CDS->value(QStringLiteral("my_type_prepayment")).toString(),
                  QStringLiteral("сохранено"));
        EXPECT_EQ(dm.usl_opl_db_CDS->recordCount(), 1);
        EXPECT_EQ(storedValue("prepayment").toInt(), 100);
        EXPECT_EQ(storedValue("prepayment_term").toInt(), 7);
        EXPECT_TRUE(storedValue("prepayment_moment").isNull());
    }
    // A failure after a save undoes nothing of it and marks nothing.
    openPopup();
    type(frame->cxMaskEditPrepDay, QStringLiteral("5"));
    frame->Button1Click();
    ASSERT_TRUE(frame->bIsEdited);
    closePopup();
    openPopup();
    // The first save's text is already in the goods record. This second save fails, so bIsEdited
    // stays down, closePopup() returns early and the earlier text survives.
    type(frame->cxMaskEditPrepDay, QString());
    frame->Button1Click();
    EXPECT_FALSE(frame->bIsEdited);
    closePopup();
    EXPECT_EQ(dm.goods_CDS->value(QStringLiteral("my_type_prepayment")).toString(),
              QStringLiteral("Предоплата 100% всего объема в течение 5 банковских дней с даты "
                             "регистрации договора на Бирже"));
}

TEST_F(PaymentTerms, SavingStoresTheNumbers) {
    openPopup();
    type(frame->cxMaskEditPrep, QStringLiteral("40"));
    // Volume 3 in the request log and in the stored row. Closing this list asks for both moment
    // lists again, so the prepayment moment is chosen after it.
    choose(frame->cxLookupComboBox1, QStringLiteral("месячного объема"));
    choose(frame->cxLookupComboBox2, QStringLiteral("до начала поставки товара"));
    type(frame->cxMaskEditPrepDay, QStringLiteral("5"));
    type(frame->cxMaskEditDelayDay, QStringLiteral("30"));
    frame->Button1Click();
    ASSERT_EQ(dm.usl_opl_db_CDS->recordCount(), 1);
    // deferred_1 is worked out from the percent, 100 - 40 = 60. Moment 21 was not chosen here: it
    // is what the frame picked from the deferral list. Both day kinds are 1, the frame's fixed
    // bank days.
    const QVariantMap expected = {
        {QStringLiteral("id_good"), 1},           {QStringLiteral("deliveries"), 3},
        {QStringLiteral("prepayment"), 40},       {QStringLiteral("prepayment_term"), 5},
        {QStringLiteral("prepayment_moment"), 3}, {QStringLiteral("prepayment_day"), 1},
        {QStringLiteral("deferred_1"), 60},       {QStringLiteral("deferred_term_1"), 30},
        {QStringLiteral("deferred_moment"), 21},  {QStringLiteral("deferred_day"), 1}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(dm.usl_opl_db_CDS->value(it.key()), it.value()) << qPrintable(it.key());
    // The frame has no fields for a second deferral, so a save leaves its columns Null.
    EXPECT_TRUE(storedValue("deferred_2").isNull());
    EXPECT_TRUE(storedValue("deferred_term_2").isNull());
    // The close-up of the volume list asked both lists with the new volume.
    EXPECT_TRUE(momentRequests().contains(QStringLiteral("1|2|3|0")));
    EXPECT_TRUE(momentRequests().contains(QStringLiteral("1|2|3|12")));

    // Deferral only: the emptied prepayment days leave the stored term; an
    // empty prepayment moment list stores Null.
    openPopup();
    // Reopening reads the row just saved, not the default of 100.
    EXPECT_EQ(frame->cxMaskEditPrep->text(), QStringLiteral("40"));
    type(frame->cxMaskEditPrep, QStringLiteral("0"));
    type(frame->cxMaskEditDelayDay, QStringLiteral("10"));
    frame->Button1Click();
    EXPECT_EQ(storedValue("prepayment").toInt(), 0);
    EXPECT_EQ(storedValue("prepayment_term").toInt(), 5);
    EXPECT_TRUE(storedValue("prepayment_moment").isNull());
    EXPECT_EQ(storedValue("deferred_1").toInt(), 100);
    EXPECT_EQ(storedValue("deferred_term_1").toInt(), 10);
    // Deferral only cuts the list to volumes 2 and 3. The stored 3 is still among them, so the
    // choice stays and does not move to 2 as volume 1 would.
    EXPECT_EQ(storedValue("deliveries").toInt(), 3);

    // Full prepayment: the emptied deferral days store Null, and so does the
    // empty deferral list.
    openPopup();
    // The two sides differ: emptied deferral days overwrite the stored 30-day style term with
    // Null, while emptied prepayment days left the old 5 in place above.
    type(frame->cxMaskEditPrep, QStringLiteral("100"));
    type(frame->cxMaskEditPrepDay, QStringLiteral("3"));
    frame->Button1Click();
    EXPECT_EQ(storedValue("prepayment").toInt(), 100);
    EXPECT_EQ(storedValue("prepayment_term").toInt(), 3);
    EXPECT_EQ(storedValue("deferred_1").toInt(), 0);
    EXPECT_TRUE(storedValue("deferred_term_1").isNull());
    EXPECT_TRUE(storedValue("deferred_moment").isNull());
    // Three saves for the same good still leave one row: the later ones edit it and do not add
    // another.
    EXPECT_EQ(dm.usl_opl_db_CDS->recordCount(), 1);
    EXPECT_TRUE(messages().isEmpty());

    // "Отменить" hides the popup and counts as not saved.
    openPopup();
    // Raised by hand, since opening lowers it; otherwise the check below would pass even if the
    // cancel button did nothing to the flag.
    frame->bIsEdited = true;
    QTest::mouseClick(frame->Button2, Qt::LeftButton);
    EXPECT_FALSE(frame->bIsEdited);
    EXPECT_FALSE(window.isVisible());
}

// Application type 2 sends -1 as the volume when the percent changes. The real volume goes out
// only when the prepayment moment list closes up.
TEST_F(PaymentTerms, PrepaymentMomentCloseUpAsksTheDeferralWithTheVolume) {
    openPopup();
    frame->setTypeApp(2);
    service.clearCalls();
    type(frame->cxMaskEditPrep, QStringLiteral("40"));
    ASSERT_GE(momentRequests().size(), 2);
    EXPECT_EQ(momentRequests().mid(momentRequests().size() - 2),
              (QStringList{QStringLiteral("1|2|-1|0"), QStringLiteral("1|2|-1|12")}));
    service.clearCalls();
    choose(frame->cxLookupComboBox2, QStringLiteral("до начала поставки товара"));
    // One request, not two: closing this list asks only for the deferral moments, with volume 1
    // and the chosen moment 3 as the previous one.
    EXPECT_EQ(momentRequests(), QStringList{QStringLiteral("1|2|1|3")});
    EXPECT_EQ(frame->cxLookupComboBox3->currentText(), QStringLiteral("с даты поставки товара"));
    // The list shows a value and is disabled all the same, so a filled text does not mean that the
    // trader can choose.
    EXPECT_FALSE(frame->cxLookupComboBox3->isEnabled());
    // A moment by a day of the month hides the day kinds; the close-up of
    // the volume list shows them again.
    type(frame->cxMaskEditPrep, QStringLiteral("100"));
    choose(frame->cxLookupComboBox2, QStringLiteral("до числа месяца поставки"));
    // The window is still shown at this point, so a false here means that the box itself was
    // hidden. Both boxes go, though only the prepayment moment changed.
    EXPECT_FALSE(frame->cxComboBox3->isVisible());
    EXPECT_FALSE(frame->cxComboBox5->isVisible());
    choose(frame->cxLookupComboBox1, QStringLiteral("всего объема"));
    EXPECT_TRUE(frame->cxComboBox3->isVisible());
    EXPECT_TRUE(frame->cxComboBox5->isVisible());
}

TEST_F(PaymentTerms, SideArrayIsTheStoredRowStringByString) {
    // Starts with a leftover entry to show that the call replaces the array and does not append to
    // it.
    arb::core::TWideStringArray arr{QStringLiteral("old")};
    EXPECT_EQ(frame->createWStrArray(arr), 1);
    // With no stored row the result is still 1 and still has eleven entries, so neither the return
    // value nor the size tells whether terms exist.
    EXPECT_EQ(arr, QStringList(11, QString()));

    // The fields are listed in the order of the array: deferred_2 is entry 7, deferred_term_2
    // entry 8 and deferred_moment entry 9. The values that could be mixed up differ, so a swapped
    // pair would show.
    storeRow({{QStringLiteral("deliveries"), 1},
              {QStringLiteral("prepayment"), 40},
              {QStringLiteral("prepayment_term"), 5},
              {QStringLiteral("prepayment_moment"), 12},
              {QStringLiteral("prepayment_day"), 2},
              {QStringLiteral("deferred_1"), 60},
              {QStringLiteral("deferred_term_1"), 30},
              {QStringLiteral("deferred_2"), 7},
              {QStringLiteral("deferred_term_2"), 45},
              {QStringLiteral("deferred_moment"), 24},
              {QStringLiteral("deferred_day"), 2}});
    EXPECT_EQ(frame->createWStrArray(arr), 1);
    const QStringList expected = {"1", "40", "5", "12", "2", "60", "30", "7", "45", "24", "2"};
    // Fatal, because the loop below reads eleven entries by index.
    ASSERT_EQ(arr.size(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(arr[i], expected[i]) << i;

    // Nulls are empty strings; another good's row is not this good's.
    dm.usl_opl_db_CDS->edit();
    dm.usl_opl_db_CDS->setValue(QStringLiteral("deferred_2"), QVariant());
    dm.usl_opl_db_CDS->setValue(QStringLiteral("deferred_term_2"), QVariant());
    dm.usl_opl_db_CDS->post();
    frame->createWStrArray(arr);
    // Nulls keep their places as empty strings, so the moment after them stays at entry 9 and does
    // not slide down.
    EXPECT_EQ(arr[7], QString());
    EXPECT_EQ(arr[8], QString());
    EXPECT_EQ(arr[9], QStringLiteral("24"));
    // The new good becomes the current one. The row of good 1 is still stored, but the array is
    // built for the current good, so it comes out empty.
    dm.goods_CDS->appendRecord({{QStringLiteral("ID_GOOD"), 2}});
    frame->createWStrArray(arr);
    EXPECT_EQ(arr, QStringList(11, QString()));
}

TEST_F(PaymentTerms, DelRecordRemovesOnlyTheNamedGoodsRow) {
    storeRow({{QStringLiteral("prepayment"), 100}});
    // Good 2 has no row, so the existing one must stay: the match is by ID, not by whatever row is
    // current.
    frame->delRecord(2);
    EXPECT_EQ(dm.usl_opl_db_CDS->recordCount(), 1);
    frame->delRecord(1);
    EXPECT_EQ(dm.usl_opl_db_CDS->recordCount(), 0);
    // Deleting again when nothing is left has to pass quietly.
    frame->delRecord(1);
    EXPECT_EQ(dm.usl_opl_db_CDS->totalRowCount(), 0);
}

TEST_F(PaymentTerms, SubmittedTermsBecomeTheLocalGoodsRow) {
    // Makes good 7 current, which createWStrArray() and the popup below depend on to find its row.
    dm.goods_CDS->appendRecord({{QStringLiteral("ID_GOOD"), 7}});
    // Two IDs are involved: 5001 goes to the exchange in the request, while the row that comes
    // back is stored under the local good 7.
    loadUslOplFromDB(dm, 5001, 7);
    const ProviderCallRecord* call = service.lastCall(QStringLiteral("get_usl_opl_db_OP"));
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->param(QStringLiteral("viIdGood"))->value, QStringLiteral("5001"));
    ASSERT_EQ(dm.usl_opl_db_CDS->recordCount(), 1);
    EXPECT_EQ(dm.usl_opl_db_CDS->value(QStringLiteral("id_good")).toInt(), 7);
    arb::core::TWideStringArray arr;
    frame->createWStrArray(arr);
    // Entries 7 and 8 are empty because the second deferral came back without values.
    EXPECT_EQ(arr, (QStringList{"2", "40", "5", "12", "1", "60", "30", "", "", "24", "1"}));

    // Shown in the frame: the stored deferral percent and moments.
    openPopup();
    EXPECT_EQ(frame->cxLookupComboBox1->currentText(), QStringLiteral("каждой партии"));
    EXPECT_EQ(frame->cxMaskEditDelay->text(), QStringLiteral("60"));
    EXPECT_EQ(frame->cxLookupComboBox3->currentText(),
              QStringLiteral("до дня отгрузки товара по договору"));
}

TEST_F(PaymentTerms, FakeExchangeRefusesListRequestsWithOtherParameters) {
    // Same names, types and directions as the frame's own request, but with viIdPrep put before
    // vsVolume. The exchange refuses it, so the order in which the parameters are created counts.
    auto& moments = *dm.usl_opl_moment_CDS;
    // The parameters are rebuilt from nothing, so what an earlier opening may have left cannot mix
    // with the new order.
    moments.close();
    moments.clearParams();
    moments
        .createParam(QStringLiteral("viIdBidType"), arb::soap::ParamDataType::Integer,
                     arb::soap::ParamDirection::Input)
        .value = 1;
    moments
        .createParam(QStringLiteral("vsPercent"), arb::soap::ParamDataType::String,
                     arb::soap::ParamDirection::Input)
        .value = QStringLiteral("1");
    moments
        .createParam(QStringLiteral("viIdPrep"), arb::soap::ParamDataType::Integer,
                     arb::soap::ParamDirection::Input)
        .value = 0;
    moments
        .createParam(QStringLiteral("vsVolume"), arb::soap::ParamDataType::String,
                     arb::soap::ParamDirection::Input)
        .value = QStringLiteral("1");
    moments.createParam(arb::soap::kCursorParam, arb::soap::ParamDataType::Cursor,
                        arb::soap::ParamDirection::Output);
    EXPECT_THROW(moments.open(), arb::soap::SoapError);
    // Fatal, because the next check reads the first entry.
    ASSERT_EQ(sim.rejections().size(), 1);
    EXPECT_TRUE(sim.rejections()[0].contains(QStringLiteral("expected (viIdBidType:integer in, "
                                                            "vsPercent:string in, vsVolume:string "
                                                            "in, viIdPrep:integer in, "
                                                            "vpCursor:cursor out)")))
        << qPrintable(sim.rejections()[0]);
    // This rejection was wanted, and TearDown() fails on any that is left. The accessor hands out
    // a const list, hence the cast.
    const_cast<QStringList&>(sim.rejections()).clear();

    // The frame shows a failed list as an error and keeps the stored terms.
    service.failProvider(QStringLiteral("usl_opl_moment_OP"), QStringLiteral("сбой списка"));
    // Stored after the provider was set to fail, so the check at the end compares with a known row
    // while the lists are unavailable.
    storeRow({{QStringLiteral("prepayment"), 100}, {QStringLiteral("prepayment_term"), 7}});
    frame->iBidType = 1;
    frame->openVolumes();
    type(frame->cxMaskEditPrep, QStringLiteral("40"));
    ASSERT_FALSE(prompter.prompts.isEmpty());
    // Only the last prompt is looked at, as "4" and "40" can each run into the failing list.
    EXPECT_EQ(prompter.prompts.last().kind, arb::ui::MessageKind::Error);
    EXPECT_TRUE(prompter.prompts.last().text.contains(QStringLiteral("сбой списка")));
    EXPECT_FALSE(frame->cxLookupComboBox2->isEnabled());
    EXPECT_EQ(storedValue("prepayment").toInt(), 100);
}

// Checks the saved text of a mixed payment on any run, and writes a picture only on request.
TEST_F(PaymentTerms, WindowScreenshot) {
    storeRow({{QStringLiteral("deliveries"), 1},
              {QStringLiteral("prepayment"), 40},
              {QStringLiteral("prepayment_term"), 5},
              {QStringLiteral("prepayment_moment"), 12},
              {QStringLiteral("deferred_1"), 60},
              {QStringLiteral("deferred_term_1"), 30},
              {QStringLiteral("deferred_moment"), 24}});
    openPopup();
    window.setWindowTitle(QStringLiteral("Условия оплаты"));
    window.resize(620, 420);
    frame->Button1Click();
    window.show(); // the save hid it
    EXPECT_EQ(frame->cxMemo1->toPlainText(),
              QStringLiteral("Предоплата 40% всего объема в течение 5 банковских дней с даты "
                             "регистрации договора на Бирже и 60% до 30  дня отгрузки товара по "
                             "договору"));
    // Unset or empty, the variable skips the picture and the test still passes.
    const QString dir = qEnvironmentVariable("ARB_SHOT_DIR");
    if (!dir.isEmpty()) {
        // Gives the window time to lay out and paint after being shown again, before it is
        // grabbed.
        QTest::qWait(200);
        // save() returns false when the file cannot be written, for example into a folder that
        // does not exist, and the test then fails.
        EXPECT_TRUE(window.grab().save(QDir(dir).filePath(QStringLiteral("issue-13-frame.png"))));
    }
}

} // namespace
