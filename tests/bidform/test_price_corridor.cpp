// The price corridor request over the local bid table, the export bases
// dialog and the fake exchange: the request as the exchange parsed it, the
// answers 0, 0.009, 0.01 and 150.5 with and without a message, the corridor
// of the additional bases, and bad answers that leave the row and its bases
// as they were.
#include "bidform/deliv_export_form.h"
#include "bidform/set_price_corridor.h"
#include "platform/text/text.h"
#include "price_request_test.h"

using namespace arb::bidform;
using arb::bidform::test::PriceRequestTest;
using arb::table::Table;
using arb::table::TableState;
namespace prices = arb::sim::prices;

namespace {

// The source holds Cyrillic text in UTF-8, so the conversion is named explicitly and does not
// depend on the local 8-bit encoding.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// The main basis uses the first condition and additional bases the second. Scripted answers tell
// the two requests apart by this text.
const QString kDAP = S("DAP (поставка в месте назначения)");
const QString kCIF = S("CIF (стоимость, страхование и фрахт)");
const QString kNotReady =
    S("Запрос ценового коридора не может быть выполнен! Не все необходимые поля заполнены.");
const QString kMethod = QStringLiteral("getPriceCorridor");

// Runs the corridor request on a table narrowed to type 2 with session 101 open. The corridor
// object works on the fixture's data module, window and bases dialog, so its results are read
// straight from those tables.
class PriceCorridor : public PriceRequestTest<TdelivExportForm> {
protected:
    void SetUp() override {
        PriceRequestTest::SetUp();
        filterGoods(QStringLiteral("my_bid_type = 2"));
        openSession(101);
    }

    // Reloads the sessions and puts their cursor on the wanted one. A failed assertion ends just
    // this helper and not the calling test.
    void openSession(int id) {
        dm.GetSessionsData(QString(), 1);
        ASSERT_TRUE(dm.sessions_CDS->locate(QStringLiteral("id_session"), id));
    }

    // Lot 20 of type 2, every field of the request filled, with its main
    // basis; the cursor on it.
    void lot(const QVariant& startPrice, QVariantMap extra = {}) {
        // The defaults make a complete row. Values in extra replace those of the same name, so
        // {"SORT", QVariant()} turns the complete lot into an incomplete one.
        QVariantMap v{{"my_bid_type", 2},
                      {"NAME_GOOD", S("Пиловочник")},
                      {"DIAMETER_STAT", S("14-24")},
                      {"SIZE_GOOD", S("4,0")},
                      {"DELIVERY_CONDITION", kDAP},
                      {"my_add_terms_delivery", S("склад покупателя")},
                      {"delivery_place", S("Рига")},
                      {"SORT", S("1 сорт")},
                      {"MARKA", S("А")},
                      {"WOOD", S("сосна")},
                      {"my_ed_izm", S("м3")},
                      {"my_code_val_name_eng", S("EUR")},
                      {"LOT_VALUE", 5.0},
                      {"START_PRICE", startPrice},
                      {"CUR_USL_OPL", S("прежнее основание")}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            v.insert(it.key(), it.value());
        good(20, 0, v);
        // The dialog is filled through the calls the main grid would make: basis, sort, volume,
        // then price. A Null price is left out, so the sort row has none either. The last step
        // puts the cursor back on the lot, because the request is built from the current row.
        dialog.setBaseFromMainGrid(0, 20);
        dialog.setSortFromMainGrid(S("1 сорт"), 20);
        dialog.setLotValueFromMainGrid(20, 5.0);
        if (!startPrice.isNull())
            dialog.setPriceFromMainGrid(arb::text::floatToText(startPrice.toDouble()), 20, 0);
        dialog.setFilter(20);
        dm.goods_CDS->locate("ID_GOOD", 20);
    }
    // An additional basis with this condition; its sort row gets `price`.
    int addBasis(const QString& cond, const QString& price) {
        // The main basis is made current before adding, and the new row's id is read while the
        // dialog still stands on it. At the end, queued work is run, the cursor returns to the lot
        // and messages from the preparation are dropped, so that a test sees those of its own
        // request.
        dialog.first_level_CDS.locate("main_base", 1);
        dialog.addBasisClickExport();
        const int id = dialog.first_level_CDS.value("id").toInt();
        dialog.chooseBasisCondition(id, cond);
        if (!price.isEmpty())
            for (int row : sortRowsOf(id))
                dialog.editSortPrice(row, QStringLiteral("start_price"), price);
        runQueued();
        dm.goods_CDS->locate("ID_GOOD", 20);
        prompter.prompts.clear();
        return id;
    }
    void run() {
        QString value;
        corridor.setPriceCorridor(value, 2);
    }

    // Lives for the whole test, so iPriceWasChanged carries over from one run to the next unless a
    // test clears it.
    TSetPriceCorridor corridor{&dm, &main, &dialog};
};

// The request is one flat list, so the position of each item matters. Session 101 sends ten items.
// Session 103 sends 1 instead of 0 in second place and adds species, terms and place, which makes
// thirteen.
TEST_F(PriceCorridor, RequestAsTheExchangeParsedIt) {
    struct Case {
        int session;
        QStringList expected;
    };
    const QStringList common = {S("2"),      S("Пиловочник"), S("14-24"), kDAP,
                                S("1 сорт"), S("А"),          S("EUR"),   S("м3")};
    const std::vector<Case> cases = {
        {101, QStringList{S("101"), S("0")} + common},
        {103, QStringList{S("101"), S("1")} + common +
                  QStringList{S("сосна"), S("склад покупателя"), S("Рига")}},
    };
    lot(100.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session);
        openSession(c.session);
        dm.goods_CDS->locate("ID_GOOD", 20);
        // A corridor of 0 leaves the lot unchanged, so both sessions are asked about the same row.
        loader.answer(kMethod, prices::corridor(0));
        run();
        const auto* call = loader.lastCall(kMethod);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->items("str_arr"), c.expected);
    }
}

// A corridor from 0.01 up is applied, a smaller one changes nothing. Applying clears the earlier
// reason text and gives the main basis the corridor, while the lot's own price moves only if it
// was Null or lower. With 200 against 150.5 the lot keeps 200, the change flag stays 0, and the
// basis still goes to 150.5.
TEST_F(PriceCorridor, AnswersRaiseABelowStartPriceOnly) {
    struct Case {
        const char* name;
        double corridor;
        QString errMes;
        QVariant startPrice; // of the row before
        QVariant expectedPrice;
        int changed;
        QVariant basisPrice; // of the main basis's sort row after
    };
    const std::vector<Case> cases = {
        {"zero changes nothing", 0, {}, 100.0, 100.0, 0, 100.0},
        {"below a hundredth changes nothing", 0.009, {}, 0.0, 0.0, 0, 0.0},
        {"a hundredth raises zero", 0.01, {}, 0.0, 0.01, 1, 0.01},
        {"raises a lower price", 150.5, {}, 100.0, 150.5, 1, 150.5},
        {"keeps a higher price, the bases take the corridor", 150.5, {}, 200.0, 200.0, 0, 150.5},
        {"a Null price counts as below", 150.5, {}, QVariant(), 150.5, 1, 150.5},
        {"the service's message is shown", 150.5, S("Коридор по данным биржи"), 100.0, 150.5, 1,
         150.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // Cleared by hand, since the corridor object is shared by the cases.
        corridor.iPriceWasChanged = 0;
        lot(c.startPrice);
        prompter.prompts.clear();
        loader.answer(kMethod, prices::corridor(c.corridor, c.errMes));
        run();
        Table& g = *dm.goods_CDS;
        EXPECT_EQ(g.state(), TableState::Browse);
        EXPECT_EQ(g.value("id_good").toInt(), 20);
        EXPECT_EQ(g.value("start_price"), c.expectedPrice);
        EXPECT_EQ(corridor.iPriceWasChanged, c.changed);
        EXPECT_EQ(sortValue(1, "start_price"), c.basisPrice);
        // Kept apart from changed: an applied corridor can leave the lot's price as it is, but the
        // reason text is cleared all the same.
        const bool applied = c.corridor >= 0.01;
        EXPECT_EQ(g.value("cur_usl_opl").toString(), applied ? QString() : S("прежнее основание"));
        // The default price is recorded only when the lot's price was really raised.
        EXPECT_EQ(g.value("default_start_price"), c.changed ? c.expectedPrice : QVariant());
        // The sums follow the price even when it did not change.
        if (!c.expectedPrice.isNull()) {
            // The 5 is the lot's volume, so a price of 150.5 gives 752.5 and an untouched 100
            // gives 500.
            EXPECT_EQ(g.value("price_without_nds").toString(),
                      arb::text::floatToText(5 * c.expectedPrice.toDouble()));
        }
        EXPECT_EQ(texts(), c.errMes.isEmpty() ? QStringList() : QStringList{c.errMes});
        for (const auto& p : prompter.prompts)
            EXPECT_TRUE(p.caption.isEmpty());
    }
}

// Rounding happens before the value is stored, not just in the text: 123.456 ends up as 123.46 in
// both the lot and its sort row. Rounding can also carry over, as 99.999 becomes 100,00.
TEST_F(PriceCorridor, PriceIsWrittenWithTwoDecimals) {
    EXPECT_EQ(TSetPriceCorridor::priceText(150.5), S("150,50"));
    EXPECT_EQ(TSetPriceCorridor::priceText(0.01), S("0,01"));
    EXPECT_EQ(TSetPriceCorridor::priceText(99.999), S("100,00"));
    lot(10.0);
    loader.answer(kMethod, prices::corridor(123.456));
    run();
    EXPECT_DOUBLE_EQ(dm.goods_CDS->value("start_price").toDouble(), 123.46);
    EXPECT_DOUBLE_EQ(sortValue(1, "start_price").toDouble(), 123.46);
}

// Without a sort the request is not sent. The same text goes into the row's reason field and into
// a warning, the row is posted, and the price of 100 is kept.
TEST_F(PriceCorridor, AnIncompleteRowIsReportedWithoutARequest) {
    lot(100.0, {{"SORT", QVariant()}});
    run();
    EXPECT_EQ(loader.lastCall(kMethod), nullptr);
    EXPECT_EQ(dm.goods_CDS->state(), TableState::Browse);
    EXPECT_EQ(dm.goods_CDS->value("cur_usl_opl").toString(), kNotReady);
    EXPECT_EQ(texts(), QStringList{kNotReady});
    EXPECT_EQ(prompter.prompts[0].kind, arb::ui::MessageKind::Warning);
    EXPECT_DOUBLE_EQ(dm.goods_CDS->value("start_price").toDouble(), 100);
}

// Each bad answer is tried with the row at rest and with the row in edit. An additional basis is
// present too, so the comparison covers more than the main one. Text that is no number and an
// infinite value are both refused as prices.
TEST_F(PriceCorridor, BadAnswersLeaveTheRowAndItsBasesAsTheyWere) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString message; // the start of what the error handler shows
    };
    const std::vector<Case> cases = {
        {"a fault", [&] { loader.answer(kMethod, prices::fault(S("Ошибка сервера коридора"))); },
         S("Ошибка сервера коридора")},
        {"a price that is no number", [&] { loader.answer(kMethod, prices::corridorText("abc")); },
         S("'abc' is not a valid floating point value")},
        {"an infinite price", [&] { loader.answer(kMethod, prices::corridorText("INF")); },
         S("'INF' is not a valid floating point value")},
        {"no answer at all", [&] { sim.switches().failure = arb::sim::Failure::Close; }, QString()},
    };
    for (const bool inEdit : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (inEdit ? " (row in edit)" : ""));
            reset();
            lot(100.0);
            addBasis(kCIF, S("90"));
            if (inEdit) {
                dm.goods_CDS->edit();
                // An unposted change by the user. It has to survive the failed request, so a
                // failure may neither post nor cancel an edit that was already open.
                dm.goods_CDS->setValue("LOT_VALUE", 7.0);
            }
            c.arrange();
            expectFailureLeavesAllAsBefore([&] { run(); }, c.message);
            if (inEdit) {
                EXPECT_DOUBLE_EQ(dm.goods_CDS->value("LOT_VALUE").toDouble(), 7);
                // Drops the open edit before the next case rebuilds the data.
                dm.goods_CDS->cancel();
            }
            EXPECT_EQ(corridor.iPriceWasChanged, 0);
        }
    }
}

// Here the answer is good and the local table refuses it. The error reaches the caller, the edit
// opened for the price is cancelled, and the flag stays 0, so it does not report a price that was
// not stored.
TEST_F(PriceCorridor, AFailedPostCancelsTheEdit) {
    lot(100.0);
    const QString before = snapshot();
    dm.goods_CDS->beforePost = [](Table&) { throw arb::table::TableError("refused by a check"); };
    loader.answer(kMethod, prices::corridor(150.5));
    EXPECT_THROW(run(), arb::table::TableError);
    // The hook is removed so that later posts are not refused as well.
    dm.goods_CDS->beforePost = nullptr;
    EXPECT_EQ(dm.goods_CDS->state(), TableState::Browse);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(corridor.iPriceWasChanged, 0);
}

// Two requests are expected: one for the lot, whose answer also serves the main basis, and one for
// the additional basis. The script picks the answer by item 5 of the list, counted from 0, which
// is the delivery condition. The lot and the main basis go to 120, the additional basis from 90 to
// 95.5.
TEST_F(PriceCorridor, AdditionalBasesAskWithTheirConditionAndSort) {
    lot(100.0);
    const int low = addBasis(kCIF, S("90"));
    dialog.setFilter(20);
    // The row's condition answers 120, the additional basis's 95,5 with a
    // message that the basis request does not show.
    loader.script(kMethod, prices::byItem(5, {{kCIF, prices::corridor(95.5, S("не показывать"))}},
                                          prices::corridor(120)));
    run();
    ASSERT_EQ(loader.calls().size(), 2);
    const QStringList basisRequest = loader.calls().at(1).items("str_arr");
    // Ten items is the short form of session 101. The size is asserted before single positions are
    // read.
    ASSERT_EQ(basisRequest.size(), 10);
    EXPECT_EQ(basisRequest.at(5), kCIF);
    EXPECT_EQ(basisRequest.at(6), S("1 сорт"));
    EXPECT_DOUBLE_EQ(dm.goods_CDS->value("start_price").toDouble(), 120);
    EXPECT_DOUBLE_EQ(sortValue(1, "start_price").toDouble(), 120);
    EXPECT_DOUBLE_EQ(sortValue(low, "start_price").toDouble(), 95.5);
    EXPECT_TRUE(sortValue(low, "CUR_USL_OPL").toString().isEmpty());
    EXPECT_TRUE(prompter.prompts.isEmpty()) << texts().join("\n").toStdString();

    // A basis already above its corridor keeps its price; the row too.
    corridor.iPriceWasChanged = 0;
    // The second run gets the same answers. Now 120 is not below 120 and 95.5 not below 95.5, so
    // nothing is raised.
    run();
    EXPECT_DOUBLE_EQ(sortValue(low, "start_price").toDouble(), 95.5);
    EXPECT_EQ(corridor.iPriceWasChanged, 0);
}

// The lot's request succeeds and the additional one faults. The error does not leave the run: it
// is shown as one message with the error class, the procedure and the service's text. The lot
// keeps its new 120 and the failed basis its old 90.
TEST_F(PriceCorridor, AFailedBasisRequestIsShownAndEndsThatBasisOnly) {
    lot(100.0);
    const int other = addBasis(kCIF, S("90"));
    loader.script(kMethod, prices::byItem(5, {{kCIF, prices::fault(S("нет коридора"))}},
                                          prices::corridor(120)));
    run();
    EXPECT_DOUBLE_EQ(dm.goods_CDS->value("start_price").toDouble(), 120);
    EXPECT_DOUBLE_EQ(sortValue(other, "start_price").toDouble(), 90);
    EXPECT_EQ(texts(), QStringList{S("ERemotableException ошибка процедуры "
                                     "SetPriceCorridor.setPriceCorridorMultibase : нет коридора")});
}

TEST_F(PriceCorridor, ABasisWithoutAConditionIsNotRequested) {
    lot(100.0);
    const int other = addBasis(kCIF, S("90"));
    // The condition is emptied directly in the table, past the dialog's own calls. The cursor of
    // the lots is then set again, as the request starts from it.
    Table& b = dialog.first_level_CDS;
    ASSERT_TRUE(b.locate("id", other));
    b.edit();
    b.setValue("delivery_cond", QVariant());
    b.post();
    dm.goods_CDS->locate("ID_GOOD", 20);
    loader.answer(kMethod, prices::corridor(120));
    run();
    // The one call is the lot's own. The additional basis is skipped without a request and keeps
    // 90, although the answer of 120 would have been higher.
    EXPECT_EQ(loader.calls().size(), 1);
    EXPECT_DOUBLE_EQ(sortValue(other, "start_price").toDouble(), 90);
}

} // namespace
