// The delivery period frames over the fake exchange: the term lists come
// from its providers, the session from its session list, and the frames are
// driven through their controls in a plain window, as the trader would.

#include "bidform/delivery_period_frame.h"
#include "bidform_test_support.h"
#include "core/data/data_mod.h"
#include "platform/table/table.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/lookup_combo.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace arb::bidform;
using arb::table::Table;

namespace {

// The term texts have to equal the exchange's list entries letter for letter, because choose()
// looks them up with an exact match.
const QString kTerm30 = QStringLiteral("в течение 30 календарных дней");
const QString kTerm179 = QStringLiteral("в течение 179 календарных дней");
const QString kTerm180 = QStringLiteral("в течение 180 календарных дней");
const QString kTerm365 = QStringLiteral("в течение 365 календарных дней");
// The term that is given by two dates instead of a number of days. It does not appear in the lot's
// combined text, which then reads "с 01.04.2024 по 31.12.2024".
const QString kTermDates = QStringLiteral("Дата начала поставки - дата окончания поставки");
const QString kFromContract = QStringLiteral("с даты заключения договора");
const QString kFromStart = QStringLiteral("с даты начала поставки");
// Starts with a full stop and a blank because it is appended straight to the term or the start
// date in the expected texts.
const QString kLongTermDeal =
    QStringLiteral(". С корректировкой цены в соответствии с квартальными биржевыми котировками");

// Filled by position in the tests: id, bid type, direction, term, "from" point, start, end, flag.
// An empty {} leaves a null variant, which stands for a field not filled in. The dates are text
// here, while the schedule rows use QDate. Direction 1 is a purchase.
struct Lot {
    int id = 1;
    int bidType = 1;
    int naprav = 2; // sale
    QVariant term, from, begin, end;
    int isActive = 0;
};

// The quarter number and the volume are variants so that a row can lack either one. Both gaps have
// checks of their own in the tests below.
struct Quarter {
    int idGood;
    int bidType;
    QVariant idQuarter;
    QDate begin, end;
    QVariant value;
};

// The using lines make the base fixture's members public, so that the case lambdas can reach them
// through a DeliveryPeriod reference. messages() does the same for the prompt texts. The window
// outlives the frames made in a test unless the test deletes them itself.
class DeliveryPeriod : public arb::bidform::test::DialogTest {
public:
    using DialogTest::dm;
    using DialogTest::main;
    using DialogTest::prompter;
    using DialogTest::service;

    // The base SetUp runs first because the lines after it already use the main form and the data
    // module. The session starts on 20.03.2024, so the dates in the tests are mostly later than
    // that day.
    void SetUp() override {
        DialogTest::SetUp();
        main.setSessionTexts(QStringLiteral("101"), QStringLiteral("20.03.2024 10:00"));
        openSession(101);
        window.resize(560, 342);
        layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    // Reloads the session list and makes the given session the current row. A failed ASSERT leaves
    // only this helper; the calling test goes on and reports through its own checks.
    void openSession(int id) {
        dm.GetSessionsData(QString(), 1);
        ASSERT_TRUE(dm.sessions_CDS->locate(QStringLiteral("id_session"), id));
    }

    // The tests rely on the row appended last being the current one: openFull() and openVariant()
    // load the working row from it. With several lots, the one to be opened is therefore added
    // last.
    void addLot(const Lot& l) {
        dm.goods_CDS->appendRecord({{QStringLiteral("ID_GOOD"), l.id},
                                    {QStringLiteral("my_bid_type"), l.bidType},
                                    {QStringLiteral("ID_NAPRAV"), l.naprav},
                                    {QStringLiteral("my_ed_izm"), QStringLiteral("м3")},
                                    {QStringLiteral("DELIVERY_PERIOD"), l.term},
                                    {QStringLiteral("D_ON"), l.from},
                                    {QStringLiteral("DATE_BEGIN"), l.begin},
                                    {QStringLiteral("DATE_END"), l.end},
                                    {QStringLiteral("IS_ACTIVE"), l.isActive}});
    }

    void addQuarter(const Quarter& q) {
        dm.quarterValCDS->appendRecord({{QStringLiteral("id_good"), q.idGood},
                                        {QStringLiteral("my_bid_type"), q.bidType},
                                        {QStringLiteral("id_quarter"), q.idQuarter},
                                        {QStringLiteral("date_begin"), q.begin},
                                        {QStringLiteral("date_end"), q.end},
                                        {QStringLiteral("value"), q.value},
                                        {QStringLiteral("name_ed_izm"), QStringLiteral("м3")}});
    }

    // The frame is a child of the window, so the returned pointer does not own it. Each height the
    // frame asks for is recorded, which lets a test check the popup's size without a real popup.
    template <class Frame> Frame* makeFrame() {
        auto* frame = new Frame(&window, &dm, &main);
        layout->addWidget(frame);
        frame->setOnRequestFormResize(
            [this](TdeliveryPeriodFrame& f) { heightRequests.append(f.iWindowHeight); });
        return frame;
    }

    // The base form's drop-down of the full frame on a round timber lot.
    TdeliveryPeriodFrame* openFull(int graphic = 2) {
        // The working row is loaded before the interface is set up from it, and the schedule mode
        // comes last. With mode 2 the tests get the flag and the schedule on a sale; with 0 the
        // flag stays hidden even for a long period.
        auto* frame = makeFrame<TdeliveryPeriodFrame>();
        frame->setFilter();
        frame->loadLocalGoods();
        frame->setHalfWindow();
        frame->setInterface();
        frame->setForNotReady();
        frame->setHalfWindowWithGraphic(graphic);
        return frame;
    }

    // An export or domestic form's drop-down.
    template <class Frame> Frame* openVariant() {
        // Shorter than openFull(): there is no filter step and no "not ready" step, and the half
        // window is set in its long-term-deal form, without a schedule mode.
        auto* frame = makeFrame<Frame>();
        frame->loadLocalGoods();
        frame->setHalfWindowWithLongTermDeal();
        frame->setInterface();
        return frame;
    }

    static void choose(arb::ui::TLookupComboBox* combo, const QString& item) {
        combo->showPopup();
        // The whole text must match. A missing entry stops here and prints the text, instead of
        // setting index -1 and clearing the combo.
        const int i = combo->findText(item, Qt::MatchExactly);
        ASSERT_GE(i, 0) << item.toStdString();
        combo->setCurrentIndex(i);
        combo->hidePopup();
    }

    // QLineEdit::setText does not emit editingFinished, so the signal is sent by hand. This is the
    // way to get text into the editor that is no date at all; pickDate takes a QDate and can't
    // carry it.
    static void type(arb::ui::TDateEdit* edit, const QString& textValue) {
        edit->lineEdit()->setText(textValue);
        emit edit->lineEdit()->editingFinished();
    }

    // Reads the working row that the frame edits, while lotValue() reads the lot itself. The two
    // differ until the frame saves, and after closeToLot() the working row is gone, so results are
    // then read with lotValue().
    QVariant localValue(const char* field) const {
        return dm.goodsLocalCDS->value(QString::fromLatin1(field));
    }
    QVariant lotValue(const char* field) const {
        return dm.goods_CDS->value(QString::fromLatin1(field));
    }

    QStringList messages() const { return texts(); }

    // Schedule rows of a lot as "n:dd.mm.yyyy-dd.mm.yyyy".
    QStringList quarters(int idGood, int bidType = 1) const {
        // Compares lot and bid type row by row instead of setting a filter, so the call does not
        // change which rows the table shows. Both must match: a lot of type 4 is not found with
        // the default type 1.
        QStringList out;
        for (const arb::table::Row& r : dm.quarterValCDS->allRows()) {
            const Table& q = *dm.quarterValCDS;
            if (r[size_t(q.fieldIndex(QStringLiteral("id_good")))].toInt() != idGood ||
                r[size_t(q.fieldIndex(QStringLiteral("my_bid_type")))].toInt() != bidType)
                continue;
            // The number fills %1 and the two dates then take %2 and %3 in one call. A row without
            // a quarter number would come out as 0, since toInt() of a null variant is 0.
            out.append(
                QStringLiteral("%1:%2-%3")
                    .arg(r[size_t(q.fieldIndex(QStringLiteral("id_quarter")))].toInt())
                    .arg(r[size_t(q.fieldIndex(QStringLiteral("date_begin")))].toDate().toString(
                             QStringLiteral("dd.MM.yyyy")),
                         r[size_t(q.fieldIndex(QStringLiteral("date_end")))].toDate().toString(
                             QStringLiteral("dd.MM.yyyy"))));
        }
        return out;
    }

    // Saves a picture of the window when ARB_SHOT_DIR names a folder.
    void shot(const QString& name) {
        const QString dir = qEnvironmentVariable("ARB_SHOT_DIR");
        if (dir.isEmpty())
            return;
        window.show();
        // Uses the height the frame asked for last, or 342, the height set in SetUp, if it has
        // asked for none.
        window.resize(520, heightRequests.isEmpty() ? 342 : heightRequests.last());
        window.grab().save(dir + QLatin1Char('/') + name);
    }

    QWidget window;
    QVBoxLayout* layout = nullptr;
    QList<int> heightRequests;
};

// ------------------------------------------------------------------ edge cases

TEST_F(DeliveryPeriod, EdgeCases) {
    // Each case gets the fixture as an argument, because a lambda without a capture can't reach
    // the members otherwise and the cases must run in one test.
    struct Case {
        const char* name;
        std::function<void(DeliveryPeriod&)> run;
    };
    const Case cases[] = {
        {"start 01.02 and end 15.11 give the four quarters of the year",
         [](DeliveryPeriod& t) {
             t.addLot({1,
                       1,
                       2,
                       kTermDates,
                       {},
                       QStringLiteral("01.02.2024"),
                       QStringLiteral("15.11.2024"),
                       1});
             auto* f = t.openFull();
             // The schedule consists of whole calendar quarters. 01.02 lies in January to March
             // and 15.11 in October to December, so the rows run from 01.01 to 31.12 and stick out
             // past the dates on both sides.
             f->buildGraphic();
             EXPECT_EQ(t.quarters(1),
                       QStringList({"1:01.01.2024-31.03.2024", "2:01.04.2024-30.06.2024",
                                    "3:01.07.2024-30.09.2024", "4:01.10.2024-31.12.2024"}));
             EXPECT_EQ(f->iWindowHeight, 342);
         }},
        {"start 20.12 and a 30-day term reach into the next year",
         [](DeliveryPeriod& t) {
             t.addLot({1, 1, 2, kTerm30, {}, QStringLiteral("20.12.2024"), {}, 1});
             auto* f = t.openFull();
             // 20.12.2024 plus 30 days is 19.01.2025, which touches two quarters. They are
             // numbered 1 and 2 within the schedule, although the first one is the fourth quarter
             // of its year.
             f->buildGraphic();
             EXPECT_EQ(t.quarters(1),
                       QStringList({"1:01.10.2024-31.12.2024", "2:01.01.2025-31.03.2025"}));
         }},
        {"45 days are a long-term deal except in ready round timber sessions; 46 in both",
         [](DeliveryPeriod& t) {
             struct Row {
                 int session;
                 const char* end;
                 int expected;
             };
             // From 01.03 to 15.04 is 45 days, 31 to 01.04 and 14 more; 16.04 makes it 46. Session
             // 102 is the ready round timber one, where 45 days are still short. In session 101
             // the same 45 days already count as long.
             const Row rows[] = {{102, "15.04.2024", 0},
                                 {101, "15.04.2024", 1},
                                 {102, "16.04.2024", 1},
                                 {101, "16.04.2024", 1}};
             int id = 1;
             for (const Row& r : rows) {
                 // The session is switched before the frame is opened, so that the frame works
                 // with it from the start.
                 t.openSession(r.session);
                 t.addLot({id,
                           1,
                           2,
                           kTermDates,
                           {},
                           QStringLiteral("01.03.2024"),
                           QString::fromLatin1(r.end),
                           0});
                 auto* f = t.openFull();
                 f->saveToGoods();
                 EXPECT_EQ(t.lotValue("long_term_deal").toInt(), r.expected)
                     << "session " << r.session << " end " << r.end;
                 // Drops the working row of this lot before the next frame loads its own. The lots
                 // stay in the goods table, hence the fresh id for each round.
                 t.dm.goodsLocalCDS->deleteRecord();
                 ++id;
             }
         }},
        {"a 180-day term offers the flag without dates; 179 days between the dates do not",
         [](DeliveryPeriod& t) {
             t.addLot({1, 1, 2, kTerm180, {}, {}, {}, 0});
             auto* f = t.openFull();
             // isHidden() is asked rather than isVisible(): the window is not shown in this case,
             // so isVisible() would be false for each child, whatever the frame decided.
             EXPECT_FALSE(f->alter_price_CheckBox1->isHidden());
             t.dm.goodsLocalCDS->deleteRecord();
             // From 01.04 to 27.09 is 153 days to 01.09 plus 26, which gives 179. One day later
             // the limit of 180 is reached and the flag is offered.
             t.addLot({2,
                       1,
                       2,
                       kTermDates,
                       {},
                       QStringLiteral("01.04.2024"),
                       QStringLiteral("27.09.2024"),
                       0}); // 179 days
             f = t.openFull();
             EXPECT_TRUE(f->alter_price_CheckBox1->isHidden());
             t.dm.goodsLocalCDS->deleteRecord();
             t.addLot({3,
                       1,
                       2,
                       kTermDates,
                       {},
                       QStringLiteral("01.04.2024"),
                       QStringLiteral("28.09.2024"),
                       0}); // 180 days
             f = t.openFull();
             EXPECT_FALSE(f->alter_price_CheckBox1->isHidden());
             t.addLot({4, 1, 2, kTerm179, kFromContract, {}, {}, 0});
             // The 179-day term alone does not make a long period either.
             EXPECT_TRUE(t.openFull()->alter_price_CheckBox1->isHidden());
         }},
        {"purchase lots send no schedule, type 15 is never stopped, type 1 without rows is",
         [](DeliveryPeriod& t) {
             // The frame has no working row here. createWStrArray takes the lot's id and finds
             // direction, type and flag through it.
             auto* f = t.makeFrame<TdeliveryPeriodFrame>();
             t.addLot({1, 1, 1, kTerm180, {}, QStringLiteral("01.04.2024"), {}, 1}); // purchase
             t.addQuarter({1, 1, 1, QDate(2024, 4, 1), QDate(2024, 6, 30), 100});
             t.addLot({2, 1, 2, kTerm180, {}, QStringLiteral("01.04.2024"), {}, 1});
             t.addLot({3, 15, 2, kTerm180, {}, QStringLiteral("01.04.2024"), {}, 1});
             t.addQuarter({3, 15, 1, QDate(2024, 4, 1), QDate(2024, 6, 30), 100});
             t.addLot({4, 1, 2, kTerm30, kFromContract, {}, {}, 0});
             QStringList arr;
             // A start value that no count of strings can have. If it is still there at the end,
             // none of the four calls has written to it.
             int size = -7;
             // Lot 1 gives 0 as a purchase, although it has the flag and a row. Lot 2 gives -2: a
             // flagged sale of type 1 without rows. Lot 3 gives 1 with an empty array despite its
             // row, because of type 15. Lot 4 gives 1 because its flag is off and there is nothing
             // to send.
             EXPECT_EQ(f->createWStrArray(arr, size, 1), 0);
             EXPECT_EQ(f->createWStrArray(arr, size, 2), -2);
             EXPECT_EQ(f->createWStrArray(arr, size, 3), 1);
             EXPECT_EQ(f->createWStrArray(arr, size, 4), 1);
             EXPECT_TRUE(arr.isEmpty());
             EXPECT_EQ(size, -7); // nothing written
         }},
        {"a long-term flag without schedule rows fails the lot's check with its message",
         [](DeliveryPeriod& t) {
             t.addLot({2, 1, 2, kTerm180, {}, QStringLiteral("01.04.2024"), {}, 1});
             auto* f = t.makeFrame<TdeliveryPeriodFrame>();
             EXPECT_FALSE(f->checkDeliveryPeriodIsTrue(2, 1));
             EXPECT_EQ(t.messages(), QStringList({"Не сформирован график поставки."}));
             // Now a row exists but its volume is null, which moves the check on to its second
             // message. The first message is still in the list, so last() is compared.
             t.addQuarter({2, 1, 1, QDate(2024, 4, 1), QDate(2024, 6, 30), {}});
             EXPECT_FALSE(f->checkDeliveryPeriodIsTrue(2, 1));
             EXPECT_EQ(t.messages().last(),
                       QStringLiteral("График поставки не заполнен объемами."));
         }},
        {"one quarter with a volume passes and is the only one in the text",
         [](DeliveryPeriod& t) {
             t.addLot({1, 1, 2, kTerm180, {}, QStringLiteral("01.04.2024"), {}, 1});
             t.addQuarter({1, 1, 1, QDate(2024, 4, 1), QDate(2024, 6, 30), {}});
             t.addQuarter({1, 1, 2, QDate(2024, 7, 1), QDate(2024, 9, 30), 250.5});
             t.addQuarter({1, 1, 3, QDate(2024, 10, 1), QDate(2024, 12, 31), {}});
             auto* f = t.makeFrame<TdeliveryPeriodFrame>();
             EXPECT_EQ(f->checkGraphic(), QString());
             // Quarters without a volume are left out of the text. Years have two digits here and
             // volumes a decimal comma, so 250.5 becomes "250,5".
             EXPECT_EQ(f->textGraphicPrepare(),
                       QStringLiteral(
                           " Поквартальный график поставки:  c 01.07.24 по 30.09.24-250,5 м3;"));
             EXPECT_TRUE(f->checkDeliveryPeriodIsTrue(1, 1));
             // The pieces follow in a fixed order: term, start date, price correction, schedule.
             // The schedule text brings its own leading blank, which gives the ". " at the joint.
             EXPECT_EQ(f->textPrepare(),
                       kTerm180 + QStringLiteral("   с 01.04.2024") + kLongTermDeal +
                           QStringLiteral(". Поквартальный график поставки:  c 01.07.24 по "
                                          "30.09.24-250,5 м3;"));
         }},
    };
    // All cases share one fixture, so tables, prompts and session are put back before each.
    // Otherwise a lot or a message of one case would show up in the next one's checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dm.goods_CDS->emptyDataSet();
        dm.goodsLocalCDS->emptyDataSet();
        dm.quarterValCDS->emptyDataSet();
        prompter.prompts.clear();
        openSession(101);
        c.run(*this);
    }
}

TEST_F(DeliveryPeriod, ScheduleArrayStringByString) {
    addLot({7, 1, 2, kTerm365, {}, QStringLiteral("15.02.2024"), {}, 1});
    addQuarter({7, 1, 1, QDate(2024, 1, 1), QDate(2024, 3, 31), 100});
    // Lies between the rows of lot 7 so that a selection by position instead of by lot would let
    // 999 into the array.
    addQuarter({9, 1, 1, QDate(2024, 1, 1), QDate(2024, 3, 31), 999}); // another lot
    addQuarter({7, 1, 2, QDate(2024, 4, 1), QDate(2024, 6, 30), 250.5});
    addQuarter({7, 1, 3, QDate(2024, 7, 1), QDate(2024, 9, 30), {}});
    addQuarter({7, 1, 4, QDate(2024, 10, 1), QDate(2024, 12, 31), 0.125});
    auto* f = makeFrame<TdeliveryPeriodFrame>();
    QStringList arr;
    int size = 0;
    ASSERT_EQ(f->createWStrArray(arr, size, 7), 1);
    // Three strings per quarter: start, end, volume. The third quarter has no volume and is still
    // sent, with an empty string, while the text form of the schedule leaves such a quarter out.
    // Four quarters give the size of 12.
    const QStringList expected = {"01.01.2024", "31.03.2024", "100",   //
                                  "01.04.2024", "30.06.2024", "250,5", //
                                  "01.07.2024", "30.09.2024", "",      //
                                  "01.10.2024", "31.12.2024", "0,125"};
    // Stops the test on a wrong length, so the loop below can't index past the end of the array.
    ASSERT_EQ(arr.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(arr[i], expected[i]) << "string " << i;
    EXPECT_EQ(size, 12);
    // The table is left showing that lot.
    EXPECT_EQ(dm.quarterValCDS->recordCount(), 4);
}

// ------------------------------------------------------------------ bad input

TEST_F(DeliveryPeriod, BadInputLeavesTheRowUnchanged) {
    // The field names the date under test and also picks the editor to compare. The expected value
    // is the one the lot was created with, since a refused input must not reach the working row.
    struct Case {
        const char* name;
        std::function<void(DeliveryPeriod&, TdeliveryPeriodFrame*)> act;
        QString message;
        const char* field;
        QVariant expected;
    };
    const Case cases[] = {
        {"a start date that is no date",
         [](DeliveryPeriod&, TdeliveryPeriodFrame* f) { type(f->start_date_Edit, "31.02.2024"); },
         QStringLiteral("\"31.02.2024\" не является датой. Укажите дату в виде дд.мм.гггг."),
         "date_begin", QStringLiteral("01.04.2024")},
        {"an end date that is no date",
         [](DeliveryPeriod&, TdeliveryPeriodFrame* f) { type(f->end_date_Edit, "завтра"); },
         QStringLiteral("\"завтра\" не является датой. Укажите дату в виде дд.мм.гггг."),
         "date_end", QStringLiteral("30.06.2024")},
        {"an end before the start",
         [](DeliveryPeriod&, TdeliveryPeriodFrame* f) {
             // 31.03 is later than the session on 20.03 but earlier than the start on 01.04, so
             // the order of the two dates is the one rule it breaks.
             f->end_date_Edit->pickDate(QDate(2024, 3, 31));
         },
         QStringLiteral("Дата окончания поставки не может быть раньше даты начала поставки!"),
         "date_end", QStringLiteral("30.06.2024")},
        {"a start after the end",
         [](DeliveryPeriod&, TdeliveryPeriodFrame* f) { type(f->start_date_Edit, "01.07.2024"); },
         QStringLiteral("Дата окончания поставки не может быть раньше даты начала поставки!"),
         "date_begin", QStringLiteral("01.04.2024")},
        {"a session date that is no date",
         [](DeliveryPeriod& t, TdeliveryPeriodFrame* f) {
             // The session text is changed after the frame was opened, so the refusal shows that
             // it is read when a date is entered. The date picked is a good one; without a session
             // date it can't be compared and is not taken.
             t.main.setSessionTexts(QStringLiteral("101"), QStringLiteral("10:00 утра"));
             f->start_date_Edit->pickDate(QDate(2024, 4, 2));
         },
         QStringLiteral("Не удалось прочитать дату начала сессии \"10:00 утра\". Дата поставки не "
                        "изменена."),
         "date_begin", QStringLiteral("01.04.2024")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dm.goods_CDS->emptyDataSet();
        dm.goodsLocalCDS->emptyDataSet();
        prompter.prompts.clear();
        // One case overwrites the session text, so it is set again for each. That keeps the cases
        // independent of their order.
        main.setSessionTexts(QStringLiteral("101"), QStringLiteral("20.03.2024 10:00"));
        addLot({1,
                1,
                2,
                kTermDates,
                {},
                QStringLiteral("01.04.2024"),
                QStringLiteral("30.06.2024"),
                0});
        auto* f = openFull();
        c.act(*this, f);
        // The whole list is compared, so a second message for the same mistake would fail as well.
        EXPECT_EQ(messages(), QStringList({c.message}));
        EXPECT_EQ(localValue(c.field), c.expected);
        auto* editor = QString::fromLatin1(c.field) == QLatin1String("date_begin")
                           ? f->start_date_Edit
                           : f->end_date_Edit;
        EXPECT_EQ(editor->text(), c.expected.toString()); // the editor shows the row again
        // Takes the frame out of the window before the tables are emptied for the next case, so
        // that just one frame at a time works on the shared rows.
        delete f;
    }
}

TEST_F(DeliveryPeriod, DatesOnOrBeforeTheSessionAreReplacedByTheDayAfterIt) {
    addLot({1, 1, 2, kTermDates, {}, {}, {}, 0});
    auto* f = openFull();
    choose(f->delivery_period_Combo, kTermDates);
    // The session day itself is already too early: the date has to be later than 20.03, so 20.03
    // is replaced by 21.03.
    f->start_date_Edit->pickDate(QDate(2024, 3, 20));
    // Replaced by 21.03 too, which equals the start. Equal dates are accepted: no third message
    // about the order of the dates appears.
    f->end_date_Edit->pickDate(QDate(2024, 3, 1));
    EXPECT_EQ(messages(),
              QStringList({"Дата начала поставки должна быть больше даты начала сессии!",
                           "Дата окончания поставки должна быть больше даты начала сессии!"}));
    EXPECT_EQ(localValue("date_begin"), QStringLiteral("21.03.2024"));
    EXPECT_EQ(localValue("date_end"), QStringLiteral("21.03.2024"));
    EXPECT_EQ(f->start_date_Edit->text(), QStringLiteral("21.03.2024"));
}

TEST_F(DeliveryPeriod, ScheduleRowWithoutQuarterIsReportedAndKept) {
    addLot({1, 1, 2, kTerm180, {}, QStringLiteral("01.04.2024"), {}, 1});
    addQuarter({1, 1, 1, QDate(2024, 4, 1), QDate(2024, 6, 30), 10});
    addQuarter({1, 1, QVariant(), QDate(2024, 7, 1), QDate(2024, 9, 30), 20});
    auto* f = makeFrame<TdeliveryPeriodFrame>();
    EXPECT_EQ(f->checkGraphic(),
              QStringLiteral("В графике поставки есть период без номера квартала."));
    // checkGraphic() only returns its text, while this check also shows it. That is why exactly
    // one message is in the list after both calls.
    EXPECT_FALSE(f->checkDeliveryPeriodIsTrue(1, 1));
    EXPECT_EQ(messages(), QStringList({"В графике поставки есть период без номера квартала."}));
    // Counts all rows of the table, so the bad row was neither deleted nor given a number.
    EXPECT_EQ(dm.quarterValCDS->totalRowCount(), 2);
}

TEST_F(DeliveryPeriod, ScheduleVolumesAreTypedInTheGrid) {
    addLot(
        {1, 1, 2, kTermDates, {}, QStringLiteral("01.02.2024"), QStringLiteral("15.11.2024"), 1});
    auto* f = openFull();
    f->buildGraphic();
    QAbstractItemModel* m = f->graphic_Grid->model();
    ASSERT_EQ(m->rowCount(), 4);
    EXPECT_EQ(m->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Объем поставки"));
    // The quarter's dates come from buildGraphic and can't be typed over; the volume in column 3
    // is what the trader enters.
    EXPECT_FALSE(m->flags(m->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m->setData(m->index(1, 3), QStringLiteral("12,5")));
    EXPECT_TRUE(m->setData(m->index(2, 3), QStringLiteral("7")));
    // 12,5 + 7 = 19,5, shown with two decimals. The label follows each accepted cell without a
    // further call.
    EXPECT_EQ(f->graphic_sum_Label->text(), QStringLiteral("19,50"));
    // Refused text leaves the cell and the sum as they were and brings one message.
    EXPECT_FALSE(m->setData(m->index(0, 3), QStringLiteral("1,2,3")));
    EXPECT_EQ(messages(), QStringList({"Неправильный ввод данных!"}));
    EXPECT_EQ(f->graphic_sum_Label->text(), QStringLiteral("19,50"));
}

// ------------------------------------------------------------------ mends

TEST_F(DeliveryPeriod, ClosingSavesValidatesAndAlwaysDropsTheWorkingRow) {
    addLot({1, 1, 2, {}, {}, {}, {}, 0});
    auto* f = openFull(2);
    choose(f->delivery_period_Combo, kTerm30);
    // closeToLot() saves first, then checks, then drops the working row. After a failed check the
    // term is therefore already in the lot, but the combined text stays null and the working row
    // is gone.
    EXPECT_FALSE(f->closeToLot()); // no "from" point yet
    EXPECT_EQ(messages(), QStringList({"В группе ' Срок поставки' не заполнено поле 2 !"}));
    EXPECT_TRUE(dm.goodsLocalCDS->isEmpty());
    EXPECT_EQ(lotValue("DELIVERY_PERIOD"), kTerm30);
    EXPECT_TRUE(lotValue("COMBINED_SORT").isNull());

    // The working row has to be loaded again after the failed close. The term comes back from the
    // lot, so just the "from" point is left to choose.
    f->loadLocalGoods();
    f->setInterface();
    choose(f->begin_period_Combo, kFromContract);
    int afterSave = 0;
    // The callback runs once during a successful close. The combined text is then the term and the
    // "from" point with two blanks between them.
    EXPECT_TRUE(f->closeToLot([&] { ++afterSave; }));
    EXPECT_EQ(afterSave, 1);
    EXPECT_TRUE(dm.goodsLocalCDS->isEmpty());
    EXPECT_EQ(lotValue("COMBINED_SORT"), kTerm30 + QStringLiteral("  ") + kFromContract);
    EXPECT_EQ(lotValue("long_term_deal").toInt(), 0);
}

TEST_F(DeliveryPeriod, ClearedPeriodTakesTheLotsQuarterRowsAlong) {
    addLot({2, 1, 2, kTerm180, {}, QStringLiteral("01.04.2024"), {}, 1});
    addQuarter({2, 1, 1, QDate(2024, 4, 1), QDate(2024, 6, 30), 100});
    // Added after lot 2 and so the current lot, the one whose working row is opened and cleared.
    addLot({1, 1, 2, kTerm180, {}, QStringLiteral("01.04.2024"), {}, 1});
    addQuarter({1, 1, 1, QDate(2024, 4, 1), QDate(2024, 6, 30), 50});
    auto* f = openFull();
    // Clears the term in the working row directly, without going through the combo. The schedule
    // rows are then removed by the close.
    f->writeCDS(QVariant(), QStringLiteral("delivery_period"));
    f->closeToLot();
    EXPECT_TRUE(quarters(1).isEmpty());
    EXPECT_EQ(quarters(2), QStringList({"1:01.04.2024-30.06.2024"})); // other lots keep theirs
    // The old quarters are not sent; the flag is still set, so the send stops.
    QStringList arr;
    int size = 0;
    // The close left the lot's flag set, so this is the same state as a flagged sale that never
    // had rows: -2 and an untouched array.
    EXPECT_EQ(f->createWStrArray(arr, size, 1), -2);
    EXPECT_TRUE(arr.isEmpty());
    EXPECT_TRUE(lotValue("COMBINED_SORT").isNull());
}

TEST_F(DeliveryPeriod, FrameBelongsToItsForm) {
    // A QPointer becomes null when its object is deleted, so it can be asked after the form has
    // left its scope.
    QPointer<TdeliveryPeriodFrame> watch;
    {
        QWidget form;
        auto* frame = new TdeliveryPeriodDomestic(&form, &dm, &main);
        watch = frame;
        EXPECT_EQ(frame->parentWidget(), &form);
        EXPECT_EQ(frame->iWindowHeight, 140);
        EXPECT_EQ(frame->windowHeightSave(), 140);
        EXPECT_EQ(frame->checkBoxAndGraphic(), 1);
    }
    EXPECT_TRUE(watch.isNull());
    // A popup hands the frame back without a parent; it still goes with its form.
    {
        QWidget form;
        auto* frame = new TdeliveryPeriodFrame(&form, &dm, &main);
        watch = frame;
        // Without a parent, Qt no longer deletes the frame along with the form. That the pointer
        // is still null afterwards means the frame is bound to its form by more than the parent
        // link.
        frame->setParent(nullptr);
    }
    EXPECT_TRUE(watch.isNull());
}

// ------------------------------------------------------------------ in a window

TEST_F(DeliveryPeriod, FullFrameBuildsTheScheduleOfALongTermSale) {
    addLot({1, 1, 2, {}, {}, {}, {}, 0});
    auto* f = openFull(2);
    // From here on isVisible() gives a meaningful answer, which the checks of the flag and Label4
    // need.
    window.show();
    // The lists came from the exchange for the lot's type, not ready, session type 1.
    const arb::sim::ProviderCallRecord* term = service.lastCall(QStringLiteral("term_OP"));
    // The record is dereferenced below, so a call that was not made has to end the test here.
    ASSERT_NE(term, nullptr);
    EXPECT_EQ(term->param(QStringLiteral("id_zajav"))->value, QStringLiteral("1"));
    EXPECT_EQ(term->param(QStringLiteral("forReady"))->value, QStringLiteral("0"));
    EXPECT_EQ(term->param(QStringLiteral("typeSession"))->value, QStringLiteral("1"));
    EXPECT_EQ(f->delivery_period_Combo->count(), 5);
    EXPECT_EQ(f->begin_period_Combo->count(), 3);

    // A term in days goes with a "from" point, so that combo is enabled and the start date is not.
    // At 180 days the flag is offered.
    choose(f->delivery_period_Combo, kTerm180);
    EXPECT_EQ(localValue("delivery_period"), kTerm180);
    EXPECT_TRUE(f->begin_period_Combo->isEnabled());
    EXPECT_FALSE(f->start_date_Edit->isEnabled());
    EXPECT_TRUE(f->alter_price_CheckBox1->isVisible());

    // The flag turns this round: a schedule can't be laid out without a start date, so the date
    // becomes editable, the "from" point is locked and Label4 asks for the date.
    f->alter_price_CheckBox1->setChecked(true);
    EXPECT_TRUE(f->Label4->isVisible()); // the schedule needs a start date
    EXPECT_TRUE(f->start_date_Edit->isEnabled());
    EXPECT_FALSE(f->begin_period_Combo->isEnabled());
    EXPECT_EQ(localValue("is_active").toInt(), 1);

    f->start_date_Edit->pickDate(QDate(2024, 5, 10));
    EXPECT_FALSE(f->Label4->isVisible());
    // Picking the date built the schedule by itself. 10.05.2024 plus 180 days is 06.11.2024, so
    // the rows cover April to December.
    EXPECT_EQ(quarters(1), QStringList({"1:01.04.2024-30.06.2024", "2:01.07.2024-30.09.2024",
                                        "3:01.10.2024-31.12.2024"}));
    EXPECT_EQ(f->iWindowHeight, 342);
    EXPECT_EQ(heightRequests.last(), 342);
    QAbstractItemModel* m = f->graphic_Grid->model();
    // The middle row is left without a volume on purpose of the checks below: the combined text
    // names two quarters, while the array still has 3 x 3 = 9 strings.
    m->setData(m->index(0, 3), QStringLiteral("100"));
    m->setData(m->index(2, 3), QStringLiteral("80,25"));
    shot(QStringLiteral("delivery_period_full.png"));

    EXPECT_TRUE(f->closeToLot());
    EXPECT_EQ(lotValue("COMBINED_SORT"),
              kTerm180 + QStringLiteral("   с 10.05.2024") + kLongTermDeal +
                  QStringLiteral(". Поквартальный график поставки:  c 01.04.24 по 30.06.24-100 "
                                 "м3; c 01.10.24 по 31.12.24-80,25 м3;"));
    EXPECT_EQ(lotValue("IS_ACTIVE").toInt(), 1);
    EXPECT_EQ(lotValue("long_term_deal").toInt(), 1);
    QStringList arr;
    int size = 0;
    EXPECT_EQ(f->createWStrArray(arr, size, 1), 1);
    EXPECT_EQ(size, 9);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();

    // Unchecking the flag drops the schedule and the popup shrinks.
    f->loadLocalGoods();
    f->setInterface();
    f->setHalfWindowWithGraphic(2);
    EXPECT_TRUE(f->alter_price_CheckBox1->isChecked());
    // The flag came back from the saved lot. Switching it off deletes the quarter rows at once,
    // before any close, and the height falls from 342 to 140.
    f->alter_price_CheckBox1->setChecked(false);
    EXPECT_TRUE(quarters(1).isEmpty());
    EXPECT_EQ(f->iWindowHeight, 140);
    EXPECT_EQ(localValue("is_active").toInt(), 0);
}

TEST_F(DeliveryPeriod, FullFrameTermByDates) {
    addLot({1, 1, 2, {}, {}, {}, {}, 0});
    auto* f = openFull(0); // a purchase lot: no flag
    // With a term given by dates both editors are open and the "from" point has no use, the
    // reverse of a term in days.
    choose(f->delivery_period_Combo, kTermDates);
    EXPECT_FALSE(f->begin_period_Combo->isEnabled());
    EXPECT_TRUE(f->start_date_Edit->isEnabled());
    EXPECT_TRUE(f->end_date_Edit->isEnabled());
    f->start_date_Edit->pickDate(QDate(2024, 4, 1));
    f->end_date_Edit->pickDate(QDate(2024, 12, 31));
    // From 01.04 to 31.12 is 274 days, long enough for the flag on a sale opened with mode 2. Mode
    // 0 keeps it hidden, yet the lot is still saved as a long-term deal.
    EXPECT_TRUE(f->alter_price_CheckBox1->isHidden());
    EXPECT_TRUE(f->closeToLot());
    EXPECT_EQ(lotValue("COMBINED_SORT"), QStringLiteral("с 01.04.2024 по 31.12.2024"));
    EXPECT_EQ(lotValue("DATE_END"), QStringLiteral("31.12.2024"));
    EXPECT_EQ(lotValue("long_term_deal").toInt(), 1);
}

TEST_F(DeliveryPeriod, ExportFrameOffersTheFlagForLongTermsOnly) {
    addLot({1, 4, 2, {}, {}, {}, {}, 0});
    auto* f = openVariant<TdeliveryPeriodExport>();
    window.show();
    EXPECT_TRUE(f->Panel2->isHidden());
    EXPECT_EQ(f->iWindowHeight, 140);
    choose(f->delivery_period_Combo, kTerm30);
    EXPECT_TRUE(f->alter_price_CheckBox1->isHidden());
    choose(f->delivery_period_Combo, kTerm365);
    EXPECT_TRUE(f->alter_price_CheckBox1->isVisible());
    // The start date becomes editable because the term now counts from it. The end follows from
    // the term and stays locked.
    choose(f->begin_period_Combo, kFromStart);
    EXPECT_TRUE(f->start_date_Edit->isEnabled());
    EXPECT_FALSE(f->end_date_Edit->isEnabled());
    f->start_date_Edit->pickDate(QDate(2024, 4, 1));
    f->alter_price_CheckBox1->setChecked(true);
    EXPECT_EQ(localValue("is_active").toInt(), 1);
    shot(QStringLiteral("delivery_period_export.png"));
    EXPECT_TRUE(f->closeToLot());
    // The chosen "from" point is not repeated in the text; the date itself takes its place. The
    // price correction is added for the flag, but no schedule, as this frame builds none.
    EXPECT_EQ(lotValue("COMBINED_SORT"),
              kTerm365 + QStringLiteral(" с 01.04.2024") + kLongTermDeal);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(quarters(1, 4).isEmpty());

    // Without a "from" point the export check fails, flag or not.
    f->loadLocalGoods();
    f->setInterface();
    EXPECT_TRUE(f->alter_price_CheckBox1->isChecked());
    // Empties the "from" point behind the combo's back. The close then fails in spite of the flag
    // and clears the combined text that the successful close had written.
    f->writeCDS(QVariant(), QStringLiteral("d_on"));
    EXPECT_FALSE(f->closeToLot());
    EXPECT_EQ(messages(), QStringList({"В группе ' Срок поставки' не заполнено поле 2 !"}));
    EXPECT_TRUE(lotValue("COMBINED_SORT").isNull());
}

TEST_F(DeliveryPeriod, DomesticFrameNeverOffersTheFlag) {
    // The lot has everything that would bring up the flag elsewhere: 365 days, a start date and
    // the flag already set.
    addLot({1, 8, 2, kTerm365, kFromStart, QStringLiteral("01.04.2024"), {}, 1});
    auto* f = openVariant<TdeliveryPeriodDomestic>();
    EXPECT_TRUE(f->alter_price_CheckBox1->isHidden());
    EXPECT_FALSE(f->alter_price_CheckBox1->isChecked());
    EXPECT_TRUE(f->start_date_Edit->isEnabled());
    EXPECT_EQ(f->start_date_Edit->text(), QStringLiteral("01.04.2024"));
    choose(f->delivery_period_Combo, kTerm180);
    EXPECT_TRUE(f->alter_price_CheckBox1->isHidden());
    choose(f->begin_period_Combo, kFromStart);
    f->start_date_Edit->pickDate(QDate(2024, 6, 3));
    EXPECT_TRUE(f->alter_price_CheckBox1->isHidden());
    EXPECT_TRUE(f->closeToLot());
    EXPECT_EQ(lotValue("COMBINED_SORT"), kTerm180 + QStringLiteral(" с 03.06.2024"));
    // The lot came in with the flag set. Saving through this frame resets it, and the text has no
    // price correction.
    EXPECT_EQ(lotValue("IS_ACTIVE").toInt(), 0);
}

} // namespace
