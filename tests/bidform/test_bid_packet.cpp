// Submission of the focused lot from the base bid form to the fake exchange:
// the packet as the exchange read it, one call per lot, the answers of the
// loader service and the final messages of each way a submission ends.

#include "bidform/deliv_export_form.h"
#include "bidform/deliv_form.h"
#include "bidform/delivery_period_frame.h"
#include "bidform/main_parent_form.h"
#include "bidform/process_context.h"
#include "bidform_test_support.h"
#include "peers/loader_service.h"
#include "platform/ui/band_tree_view.h"
#include "platform/ui/table_tree_model.h"

#include <stdexcept>

using namespace arb;
using namespace arb::bidform;

namespace {

// Decodes the literal as UTF-8, so the Cyrillic texts compare equal only when the compiler keeps
// narrow literals in that encoding.
QString L(const char* s) {
    return QString::fromUtf8(s);
}

// Caption that marks the final messages of a submission; messagesWith(kResult) uses it to separate
// them from the question and from messages under other captions.
const QString kResult = QStringLiteral("Результат передачи заявки");

// A form whose checks and schedule the test decides.
class ScriptedForm : public TMain_Parent_Form {
public:
    // Replaces the form's own checks without calling the base, so checkResult alone decides
    // whether a lot goes on. The counter shows how often the submission asked: three times for a
    // head with two positions.
    bool checkBeforeSend() override {
        ++checks;
        return checkResult;
    }
    // Only counts. The tests expect one call per confirmed submission, even when a check, the
    // exchange or a fault ends it, and none when the visitor question is declined.
    void afterBidSent() override { ++afterSent; }
    int checks = 0;
    bool checkResult = true;
    int afterSent = 0;
};

// Puts this fixture's own data module and bases dialogs into the process-wide form references,
// fills the window with known values and submits through a ScriptedForm. What arrives is read from
// the loader service, what the user saw from the prompter.
class Submission : public test::DialogTest {
protected:
    void SetUp() override {
        // Has to come first: it starts the fake exchange and gives the data module its address,
        // before the two data requests below.
        DialogTest::SetUp();
        // Copied before the pointers are replaced, since TearDown writes this copy back.
        saved = processForms();
        processForms().data_Mod = &dm;
        processForms().delivForm = &ordinary;
        processForms().delivExportForm = &exportBases;
        ordinary.setDataModule(&dm);
        exportBases.setDataModule(&dm);
        dm.GetSessionsData(QString(), 1);
        dm.GetTypeZajavData(101);
        // The window's share of the packet. These values return in fullRowPacket() at fixed
        // entries: firm 77 at 15, section 4 at 17, trader 88 at 18, BR-1 at 25, branch 3 at 48.
        // Changing one here means changing the expected list too.
        main.id_firm = 77;
        main.id_trader = 88;
        main.reg_number_broker = QStringLiteral("BR-1");
        main.reg_number_client = QStringLiteral("CL-9");
        main.show_client_combo = 0;
        main.rSessionToBe.sIdSection = QStringLiteral("4");
        // Market type 0 gives the price step 0,5 in entry 30; the test that sets type 1 expects 2
        // there.
        main.rSessionToBe.sIdTypemarket = QStringLiteral("0");
        main.vid_firm_branch = 3;
        main.header[IMainForm::TypeAgreementColumn] = QStringLiteral("Договор");
        // The session number shows up twice: in the confirmation question and as entry 16 of the
        // packet.
        main.setSessionTexts(QStringLiteral("512"), QString());
        main.setTradePlaceText(QStringLiteral("Минск"));
    }
    void TearDown() override {
        // The form goes first, while the process-wide references still point at live dialogs. The
        // references are then restored before the fixture's members are destroyed, so nothing
        // process-wide keeps pointing at them.
        form.reset();
        processForms() = saved;
        // The separator is process-wide as well, and the packets are expected with a decimal
        // comma. It is set to a point whatever it was before, so later tests start from a known
        // value.
        formatSettings().DecimalSeparator = QLatin1Char('.');
    }

    // Replaces any earlier form, so a test can call it once per case; pointers from an earlier
    // call dangle afterwards. Hosting sets the form's bid type, session and main window before it
    // is shown.
    ScriptedForm* makeForm(int type) {
        form = std::make_unique<ScriptedForm>();
        main.host(form.get(), type);
        form->resize(1200, 400);
        form->show();
        return form.get();
    }
    // Without a parent index the row counts among the top-level nodes only, so a composite lot is
    // focused through its head.
    void focusLot(int row) {
        form->cxDBTreeList1->setCurrentIndex(form->treeModel()->index(row, 1));
    }
    // Answers the confirmation and submits, as the main window's command does.
    bool sendConfirmed() {
        // Only one answer is queued. A submission that asks a second question needs its answers
        // queued by the test itself.
        prompter.answers.enqueue(ui::Yes);
        // False means that an error escaped from send() to the guard. A lot refused by the
        // exchange or by a check still returns true, so callers must look at the messages and the
        // filed lots as well.
        return ui::runGuarded([this] { form->send(); });
    }
    // Keeps the order of appearance and skips questions, even those under the same caption.
    QStringList messagesWith(const QString& caption) const {
        QStringList out;
        for (const auto& p : prompter.prompts)
            if (p.type == ui::Prompt::Type::Message && p.caption == caption)
                out << p.text;
        return out;
    }
    // Compares the whole text, whatever the kind or caption of the prompt. A bare prefix is
    // therefore not counted when server text follows it.
    int countOf(const QString& text) const {
        int n = 0;
        for (const auto& p : prompter.prompts)
            n += p.text == text ? 1 : 0;
        return n;
    }

    // A single lot with every field the packet reads set apart.
    QVariantMap fullRow() {
        // Some values are chosen for their conversion. Both kinds of line break must become one
        // space: "Лесхоз\r\nквартал 5\nвыдел 2" arrives as "Лесхоз квартал 5 выдел 2". BASE_GOOD
        // is left out, so entry 3 stays empty unless a test sets it. The firm_client value is
        // empty, yet entries 61 and 62 both expect B1 from firm_buyer.
        return {{"ACT", 20.0},
                {"CODE_TNVED", QStringLiteral("4403")},
                {"CODE_VAL", QStringLiteral("933")},
                {"SORT", QStringLiteral("1")},
                {"min_price", 10.25},
                {"DELIVERY_CONDITION", QStringLiteral("Франко\r\nсклад")},
                {"DELIVERY_PERIOD", QStringLiteral("I квартал")},
                {"DIAMETER", QStringLiteral("14-24")},
                {"DIAMETER_STAT", QStringLiteral("d")},
                {"ED_IZM", QStringLiteral("м3")},
                {"ID_NAPRAV", 2},
                {"ID_PASSABLE", 1},
                {"LOCATION", QStringLiteral("Лесхоз\r\nквартал 5\nвыдел 2")},
                {"LOT_VALUE", 12.5},
                {"MARKA", QStringLiteral("М")},
                {"my_root_wood_vid_polz", QStringLiteral("рубка")},
                {"NAIM_HOZSECT", QStringLiteral("хозсекция")},
                {"NAME_GOOD", QStringLiteral("Бревна")},
                {"OKSMT_MADE", QStringLiteral("112")},
                {"PACKET", QStringLiteral("пачка")},
                {"PRICE_ED_IZM", QStringLiteral("м3")},
                {"SIZE_GOOD", QStringLiteral("4 м")},
                {"STANDART", QStringLiteral("СТБ")},
                {"START_PRICE", 100.5},
                {"THICKNESS", QStringLiteral("25")},
                {"my_type_prepayment", QStringLiteral("Предоплата\r\n100%")},
                {"WOOD", QStringLiteral("Сосна")},
                {"SERTIFICATE", QStringLiteral("FSC")},
                {"GOODS_ON_THE_TENDERS", QStringLiteral("нет")},
                {"D_ON", QStringLiteral("01.02.2027")},
                {"DATE_BEGIN", QStringLiteral("01.03.2027")},
                {"DATE_END", QStringLiteral("31.03.2027")},
                {"IS_ACTIVE", 0},
                {"okrb", QStringLiteral("02.20")},
                {"name_finance", QStringLiteral("собств.")},
                {"stat_cutting", QStringLiteral("sc")},
                {"extract_distance", QStringLiteral("ed")},
                {"stat_range", QStringLiteral("sr")},
                {"my_Limit_Deviations", QStringLiteral("±5")},
                {"max_price", 200.0},
                {"CUR_DELIVERY_CONDITION", QStringLiteral("авто")},
                {"is_address_deals", 1},
                {"firm_buyer", QStringLiteral("B1")},
                {"firm_client", QString()},
                {"firm_client_subunit", QStringLiteral("S1")},
                {"num_lot_update", 0}};
    }
    // The 64 strings the fake exchange must read for fullRow() of type 1.
    QStringList fullRowPacket(const QString& addGood, const QString& baseGood) const {
        // The position in this list is the entry number, three to a line, so an insertion shifts
        // everything after it. Entries 1 and 3 depend on the row's place in a lot. Numbers lose
        // trailing zeros and take a comma: 20.0 becomes 20, 10.25 becomes 10,25. QString() also
        // matches an entry that is empty but not null.
        return {L("20"),         addGood,         QString(),
                baseGood,        L("4403"),       L("933"),
                L("1"),          L("10,25"),      L("Франко склад"),
                L("I квартал"),  L("14-24"),      L("d"),
                L("м3"),         L("2"),          L("1"),
                L("77"),         L("512"),        L("4"),
                L("88"),         L("0"),          L("Лесхоз квартал 5 выдел 2"),
                L("12,5"),       L("М"),          L("рубка"),
                L("хозсекция"),  L("BR-1"),       L("Бревна"),
                L("112"),        L("пачка"),      L("м3"),
                L("0,5"),        L("1"),          L("0"),
                L("4 м"),        L("1"),          L("СТБ"),
                L("100,5"),      L("25"),         L("Предоплата 100%"),
                L("Сосна"),      L("Минск"),      L("FSC"),
                L("нет"),        L("01.02.2027"), L("01.03.2027"),
                L("31.03.2027"), L("0"),          L("Договор"),
                L("3"),          L("02.20"),      L("собств."),
                L("sc"),         L("ed"),         L("sr"),
                L("±5"),         L("1"),          QString(),
                QString(),       L("авто"),       QString(),
                QString(),       L("B1"),         L("B1"),
                L("S1")};
    }
    static void expectPacket(const QStringList& got, const QStringList& want) {
        // The sizes are asserted first because the loop indexes both lists up to 63. A failed
        // assertion leaves only this helper; the calling test runs on.
        ASSERT_EQ(got.size(), 64);
        ASSERT_EQ(want.size(), 64);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(got[i], want[i]) << "entry " << i;
    }

    // The members declared here outlive TearDown, which is why the form and the process-wide
    // references are dealt with there and not left to destruction.
    ProcessForms saved;
    TdelivForm ordinary;
    TdelivExportForm exportBases;
    sim::LoaderService loader{sim};
    std::unique_ptr<ScriptedForm> form;
};

} // namespace

TEST_F(Submission, ASingleLotReachesTheExchangeWithEveryEntryOfItsPacket) {
    // Head id 0 leaves ADD_GOOD unset, hence the empty entry 1. The bid type 1 expected in entry
    // 55 is the default that good() adds.
    good(1, 0, fullRow());
    makeForm(1);
    focusLot(0);
    ASSERT_TRUE(sendConfirmed());

    ASSERT_GE(prompter.prompts.size(), 1);
    const ui::Prompt& question = prompter.prompts.first();
    EXPECT_EQ(question.type, ui::Prompt::Type::Question);
    EXPECT_EQ(question.text, L("Выбрано заявок: 1. Вы действительно хотите подать эту заявку в "
                               "торговую сессию №512 ?"));
    EXPECT_EQ(question.caption, L("Подать заявки"));

    ASSERT_EQ(loader.lots().size(), 1);
    const sim::SubmittedLot& lot = loader.lots().first();
    // One good in the packet, and type 1 for a single lot; the composite lot below gives 3 and 0.
    EXPECT_EQ(lot.number_packet, 1);
    EXPECT_EQ(lot.type_packet, 1);
    EXPECT_EQ(lot.iNumLot, 0);
    EXPECT_EQ(lot.str_arr.size(), 64);
    expectPacket(lot.good(0), fullRowPacket(QString(), QString()));
    // The ordinary bases dialog without several bases sends no bases.
    EXPECT_TRUE(lot.basis_arr.isEmpty());
    EXPECT_EQ(lot.iBasisCnt, 0);
    EXPECT_TRUE(lot.electr_sched_arr.isEmpty());
    EXPECT_EQ(lot.usl_post_arr.size(), 11) << "the payment terms of the lot";
    EXPECT_EQ(messagesWith(kResult), QStringList{L("Заявка принята для рассмотрения.")});
    EXPECT_EQ(form->afterSent, 1);
    EXPECT_TRUE(form->uslOpl_arr.isEmpty()) << "emptied at the end of the submission";
    EXPECT_FLOAT_EQ(form->fSumLotValue, 12.5f);
}

TEST_F(Submission, ACompositeLotSendsItsHeadThenItsPositionsInTreeOrder) {
    QVariantMap head = fullRow();
    // A true flag is sent as "True" and a false one as "False", while a missing one stays empty.
    // The three rows of this lot cover all three.
    head.insert(QStringLiteral("BASE_GOOD"), true);
    good(1, 0, head);
    QVariantMap first = fullRow();
    first.insert(QStringLiteral("SORT"), QStringLiteral("2"));
    first.insert(QStringLiteral("LOT_VALUE"), 3.0);
    good(2, 1, first);
    QVariantMap second = fullRow();
    second.insert(QStringLiteral("SORT"), QStringLiteral("3"));
    second.insert(QStringLiteral("BASE_GOOD"), false);
    // Overwrites the 12.5 from fullRow() with null. It stands in the last position, so nothing is
    // added after the reset: the sum ends at 0, where plain adding would give 15.5.
    second.insert(QStringLiteral("LOT_VALUE"), QVariant());
    good(3, 1, second);
    makeForm(1);
    focusLot(0);
    ASSERT_TRUE(sendConfirmed());

    ASSERT_EQ(loader.lots().size(), 1);
    const sim::SubmittedLot& lot = loader.lots().first();
    EXPECT_EQ(lot.number_packet, 3);
    EXPECT_EQ(lot.type_packet, 0);
    // Three goods of 64 strings each, laid end to end; good(i) picks out one of them.
    EXPECT_EQ(lot.str_arr.size(), 192);
    expectPacket(lot.good(0), fullRowPacket(QString(), L("True")));
    QStringList want = fullRowPacket(L("1"), QString());
    // SORT fills two entries, 6 and 34, so both change with the position.
    want[6] = want[34] = L("2");
    want[21] = L("3");
    expectPacket(lot.good(1), want);
    want = fullRowPacket(L("1"), L("False"));
    want[6] = want[34] = L("3");
    want[21] = QString();
    expectPacket(lot.good(2), want);
    EXPECT_EQ(form->checks, 3) << "the head and each position are checked";
    EXPECT_EQ(*form->lSortList, (QStringList{L("1"), L("2"), L("3")}));
    EXPECT_FLOAT_EQ(form->fSumLotValue, 0.f) << "an empty lot value resets the sum";
    EXPECT_EQ(messagesWith(kResult), QStringList{L("Заявка принята для рассмотрения.")});
}

TEST_F(Submission, TheRegistrationNumberAndTheMaximumPriceFollowTheWindowAndTheType) {
    struct Case {
        // The first case meets all three conditions for the maximum price: bid type 3, application
        // type 2 and direction value 2. Each of the others changes exactly one of them and must
        // leave entry 56 empty, although the row holds 200 throughout.
        int type;
        int chosenType; // the application type row standing current
        int naprav;
        QString maxPrice;
    };
    // Application type 2 of the session asks for the maximum price control, type 1 not.
    const Case cases[] = {
        {3, 2, 2, L("200")}, {3, 1, 2, QString()}, {3, 2, 1, QString()}, {1, 2, 2, QString()}};
    main.show_client_combo = 1;
    main.rSessionToBe.sIdTypemarket = QStringLiteral("1");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << "/" << c.chosenType << "/" << c.naprav);
        // Leaves the new row as the only one, so that row 0 is the lot of this case.
        dm.goods_CDS->emptyDataSet();
        QVariantMap row = fullRow();
        row.insert(QStringLiteral("my_bid_type"), c.type);
        row.insert(QStringLiteral("ID_NAPRAV"), c.naprav);
        good(1, 0, row);
        makeForm(c.type);
        ASSERT_TRUE(dm.type_zajav_CDS->locate(QStringLiteral("id_zajav"), c.chosenType));
        focusLot(0);
        // Filed lots pile up over the cases, so the count is compared with the one before and the
        // packet is taken from the last lot.
        const qsizetype before = loader.lots().size();
        ASSERT_TRUE(sendConfirmed());
        ASSERT_EQ(loader.lots().size(), before + 1);
        const QStringList p = loader.lots().last().good(0);
        EXPECT_EQ(p[25], L("CL-9")) << "the client's number when the client combo is shown";
        EXPECT_EQ(p[30], L("2")) << "price step of a market type other than 0";
        EXPECT_EQ(p[55], QString::number(c.type));
        EXPECT_EQ(p[56], c.maxPrice);
    }
}

TEST_F(Submission, OnlyAnExplicitYesSends) {
    good(1, 0, fullRow());
    makeForm(1);
    focusLot(0);
    for (ui::Button answer : {ui::No, ui::NoButton, ui::Cancel}) {
        prompter.answers.enqueue(answer);
        form->send();
    }
    // Checks calls and not lots, because a refused call would leave no lot behind and go
    // unnoticed.
    EXPECT_TRUE(loader.calls().isEmpty());
    EXPECT_EQ(prompter.prompts.size(), 3) << "the question only";
}

TEST_F(Submission, TheServiceAnswersEndTheSubmissionWithTheirMessages) {
    struct Case {
        const char* name;
        sim::LoaderAnswer answer;
        QStringList results;
        bool accepted;
        bool raises;
    };
    const QString refused = L("Не могу передать заявку серверу торговой системы Quorb!");
    sim::LoaderAnswer withText;
    withText.outs.insert(QStringLiteral("ErrorMes"), L("Лот № 17 принят"));
    sim::LoaderAnswer refusal;
    refusal.result = false;
    refusal.outs.insert(QStringLiteral("ErrorMes"), L("Сессия закрыта"));
    sim::LoaderAnswer fault;
    fault.fault = L("База недоступна");
    sim::LoaderAnswer http500;
    http500.httpStatus = 500;
    sim::LoaderAnswer compressed;
    compressed.compressed = true;
    compressed.outs.insert(QStringLiteral("ErrorMes"), L("сжатый ответ"));
    // Ends in a space because the server's text is appended to it. When the call fails without
    // such text, the message is this bare prefix.
    const QString failed = L("Ошибка передачи заявки! ");
    const Case cases[] = {
        {"accepted", {}, {L("Заявка принята для рассмотрения.")}, true, false},
        {"accepted with text", withText, {L("Лот № 17 принят")}, true, false},
        {"refused", refusal, {refused, failed + L("Сессия закрыта")}, false, false},
        {"fault", fault, {failed}, false, true},
        {"http 500", http500, {failed}, false, true},
        {"compressed", compressed, {L("сжатый ответ")}, true, false},
    };
    good(1, 0, fullRow());
    makeForm(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.prompts.clear();
        const qsizetype before = loader.lots().size();
        loader.answer(QStringLiteral("insert_func_new_one"), c.answer);
        focusLot(0);
        // A refusal is an ordinary answer and returns true; only the fault and the HTTP error
        // raise.
        EXPECT_EQ(sendConfirmed(), !c.raises) << "an error reaches the application's handler";
        EXPECT_EQ(messagesWith(kResult), c.results);
        EXPECT_EQ(countOf(failed), c.raises ? 1 : 0);
        EXPECT_EQ(loader.lots().size() - before, c.accepted ? 1 : 0);
        if (c.raises) {
            // The handler's error box comes after the final message.
            ASSERT_FALSE(prompter.prompts.isEmpty());
            EXPECT_EQ(prompter.prompts.last().kind, ui::MessageKind::Error);
        }
        EXPECT_TRUE(form->uslOpl_arr.isEmpty());
    }
    // One for each of the six cases, the two that raise included.
    EXPECT_EQ(form->afterSent, 6);
    // An accepted lot stays in the table: sent again, it is filed again.
    EXPECT_EQ(dm.goods_CDS->recordCount(), 1);
}

TEST_F(Submission, AFaultAfterAnEarlierAnswerShowsTheLastServerTextOfThisSubmissionOnly) {
    good(1, 0, fullRow());
    makeForm(1);
    focusLot(0);
    sim::LoaderAnswer refusal;
    refusal.result = false;
    refusal.outs.insert(QStringLiteral("ErrorMes"), L("занято"));
    loader.answer(QStringLiteral("insert_func_new_one"), refusal);
    ASSERT_TRUE(sendConfirmed());
    // Drops the prompts of the refused submission, so the counts below cover the second one alone.
    prompter.prompts.clear();
    sim::LoaderAnswer fault;
    fault.fault = L("сбой");
    loader.answer(QStringLiteral("insert_func_new_one"), fault);
    focusLot(0);
    EXPECT_FALSE(sendConfirmed());
    EXPECT_EQ(countOf(L("Ошибка передачи заявки! ")), 1);
    // Would be 1 if the text of the earlier refusal were carried over into the fault's message.
    EXPECT_EQ(countOf(L("Ошибка передачи заявки! занято")), 0);
}

TEST_F(Submission, ARefusedCheckStopsTheLotBeforeTheExchangeWithoutAFinalMessage) {
    good(1, 0, fullRow());
    ScriptedForm* f = makeForm(1);
    f->checkResult = false;
    focusLot(0);
    // Still true, since a failed check ends the submission without raising.
    ASSERT_TRUE(sendConfirmed());
    EXPECT_TRUE(loader.calls().isEmpty());
    EXPECT_EQ(prompter.prompts.size(), 1) << "the question only";
    EXPECT_EQ(f->afterSent, 1);
}

TEST_F(Submission, AMissingQuarterlyScheduleStopsWithBothMessages) {
    QVariantMap row = fullRow();
    // With 1 the lot calls for a quarterly schedule, and none has been entered; fullRow() has 0
    // and passes without one.
    row.insert(QStringLiteral("IS_ACTIVE"), 1);
    good(1, 0, row);
    makeForm(1);
    focusLot(0);
    ASSERT_TRUE(sendConfirmed());
    EXPECT_TRUE(loader.calls().isEmpty());
    QStringList texts;
    QStringList captions;
    // Starts at 1 to skip the question. Texts and captions are gathered side by side because the
    // two messages carry different captions and their order counts.
    for (qsizetype i = 1; i < prompter.prompts.size(); ++i) {
        texts << prompter.prompts[i].text;
        captions << prompter.prompts[i].caption;
    }
    EXPECT_EQ(texts, (QStringList{L("Ошибка передачи заявки! "),
                                  L("Не сформирован поквартальный график поставки!")}));
    EXPECT_EQ(captions, (QStringList{kResult, L("Заявка не может быть принята.")}));
}

TEST_F(Submission, ABrokersTraderFilingAsAVisitorIsAskedFirst) {
    good(1, 0, fullRow());
    makeForm(1);
    // This button brings up the second question. The fixture does not show it, so the other tests
    // are asked only once.
    main.setTool(MainTool::client_show_TB, true, false);
    focusLot(0);
    prompter.answers.enqueue(ui::Yes);
    prompter.answers.enqueue(ui::No);
    form->send();
    ASSERT_EQ(prompter.prompts.size(), 2);
    EXPECT_EQ(prompter.prompts[1].text,
              L("Являясь трейдером брокера Вы подаете заявку не от клиента брокера, а как "
                "посетитель торгов! Продолжить операцию?"));
    EXPECT_EQ(prompter.prompts[1].caption, L("Подать заявку"));
    EXPECT_TRUE(loader.calls().isEmpty());
    EXPECT_EQ(form->afterSent, 0) << "refused before the final steps";

    prompter.prompts.clear();
    prompter.answers.enqueue(ui::Yes);
    prompter.answers.enqueue(ui::Yes);
    form->send();
    // The count covers both attempts, so it also confirms that the declined one filed nothing.
    EXPECT_EQ(loader.lots().size(), 1);
}

TEST_F(Submission, ARefusedLotStopsTheRemainingEntries) {
    good(1, 0, fullRow());
    makeForm(1);
    focusLot(0);
    // Two entries, both the focused lot: accepted, each is filed.
    ASSERT_TRUE(ui::runGuarded([this] { form->submitBids(2); }));
    EXPECT_EQ(loader.lots().size(), 2);
    prompter.prompts.clear();
    sim::LoaderAnswer refusal;
    refusal.result = false;
    refusal.outs.insert(QStringLiteral("ErrorMes"), L("нет"));
    loader.answer(QStringLiteral("insert_func_new_one"), refusal);
    // Counts calls because the refused lot never appears among the filed ones; a second attempt
    // would show only here.
    const qsizetype calls = loader.calls().size();
    ASSERT_TRUE(ui::runGuarded([this] { form->submitBids(2); }));
    EXPECT_EQ(loader.calls().size() - calls, 1) << "the second entry is not sent";
    EXPECT_EQ(messagesWith(kResult),
              (QStringList{L("Не могу передать заявку серверу торговой системы Quorb!"),
                           L("Ошибка передачи заявки! нет")}));
}
