// The start-price quotation request over the local bid table, the bases
// dialog and the fake exchange: the request as the exchange parsed it, the
// result codes for a single lot, a head and an additional basis, incomplete
// rows and bases, and bad answers that leave the row and its bases as they
// were.
#include "bidform/deliv_form.h"
#include "bidform/set_start_price.h"
#include "platform/text/text.h"
#include "price_request_test.h"

using namespace arb::bidform;
using arb::bidform::test::PriceRequestTest;
using arb::table::Table;
using arb::table::TableState;
namespace prices = arb::sim::prices;

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

const QString kStock = S("Франко-склад продавца");
const QString kWagon = S("Франко-вагон станция отправления");
const QString kMethod = QStringLiteral("getStartPriceQuota");
const QString kRowNotReady =
    S("Для этой строки запрос стартовой цены не может быть выполнен! Неполные данные.");
const QString kBasisNotReady =
    S("Для этой строки запрос стартовой цены не может быть выполнен! Есть незаполненные поля.");
const QString kNoQuota = S("Отсутствует биржевая котировка.");
const QString kAnyPrice =
    S("Разрешен ввод любого значения стартовой цены.В биржевой котировке отсутствует товар с "
      "указанными значениями котировочных характеристик.");
const QString kDbError = S("Ошибка БД при запросе стартовой цены.");
const QString kOld = S("прежнее основание");

class StartPrice : public PriceRequestTest<TdelivForm> {
protected:
    void SetUp() override {
        PriceRequestTest::SetUp();
        filterGoods(QStringLiteral("my_bid_type = 1"));
    }

    // Lot 10 of type 1 with every field of the request filled and its main
    // basis (a head when `head`); the cursor on it.
    void lot(bool head = false, QVariantMap extra = {}) {
        QVariantMap v{{"NAME_GOOD", S("Пиловочник")},
                      {"WOOD", S("сосна")},
                      {"my_Width", S("14")},
                      {"DIAMETER", S("14-24")},
                      {"SIZE_GOOD", S("4,0")},
                      {"SORT", S("1 сорт")},
                      {"STANDART", S("СТБ 1711")},
                      {"OKSMT_MADE", S("Беларусь")},
                      {"DELIVERY_CONDITION", kStock},
                      {"my_ed_izm", S("м3")},
                      {"my_code_val_name_eng", S("BYN")},
                      {"LOT_VALUE", 5.0},
                      {"START_PRICE", 100.0},
                      {"default_start_price", 100.0},
                      {"CUR_USL_OPL", kOld}};
        if (head)
            v.insert("BASE_GOOD", true);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            v.insert(it.key(), it.value());
        good(10, 0, v);
        dialog.setBaseFromMainGrid(0, 10);
        dialog.setSortFromMainGrid(S("1 сорт"), 10);
        dialog.setLotValueFromMainGrid(10, 5.0);
        dialog.setPriceFromMainGrid(S("100"), 10, 0);
        dialog.setFilter(10);
        dm.goods_CDS->locate("ID_GOOD", 10);
    }
    // An additional basis (with a condition unless it is empty).
    int addBasis(const QString& cond) {
        dialog.first_level_CDS.first();
        dialog.addBasisClick();
        const int id = dialog.first_level_CDS.value("id").toInt();
        if (!cond.isEmpty())
            dialog.chooseBasisCondition(id, cond);
        for (int row : sortRowsOf(id))
            dialog.editSortPrice(row, QStringLiteral("start_price"), S("90"));
        runQueued();
        dm.goods_CDS->locate("ID_GOOD", 10);
        prompter.prompts.clear();
        return id;
    }
    void run() {
        QString value;
        request.setAverageQuotaPrice(value);
    }

    TSetStartPrice request{&dm, &main, &dialog};
};

TEST_F(StartPrice, RequestAsTheExchangeParsedIt) {
    lot();
    loader.answer(kMethod, prices::quota(QString()));
    run();
    const auto* call = loader.lastCall(kMethod);
    ASSERT_NE(call, nullptr);
    const QStringList expected =
        QStringList{
            S("1"),      S("20.03.2024 10:00"), S("Пиловочник"), S("сосна"), S("14"), S("4,0"),
            S("1 сорт"), S("СТБ 1711"),         S("Беларусь"),   kStock,     S("м3"), S("BYN")} +
        QStringList(8, QString());
    EXPECT_EQ(call->items("str_arr"), expected);
}

TEST_F(StartPrice, ResultCodesOfARowRequest) {
    struct Case {
        const char* name;
        bool head;
        arb::sim::LoaderAnswer answer;
        QVariant basis;        // cur_usl_opl of the row after
        QVariant price;        // start_price after
        QVariant defaultPrice; // default_start_price after
        QVariant basisText;    // CUR_USL_OPL of the main basis's sort row after
        QVariant basisPrice;
        QStringList messages;
    };
    const QString quoteName = S("Котировка № 12");
    const std::vector<Case> cases = {
        {"found, single lot",
         false,
         prices::quota("0", quoteName, S("101,25"), "7"),
         quoteName,
         101.25,
         QVariant(),
         quoteName,
         101.25,
         {}},
        {"found, head",
         true,
         prices::quota("0", quoteName, S("101,25")),
         quoteName,
         101.25,
         101.25,
         quoteName,
         101.25,
         {}},
        {"no quotation", false, prices::quota("1"), kNoQuota, 100.0, 100.0, kNoQuota, 100.0, {}},
        {"any price", false, prices::quota("2"), kAnyPrice, 100.0, 100.0, kAnyPrice, 100.0, {}},
        {"database error",
         false,
         prices::quota("4"),
         QString(),
         100.0,
         100.0,
         QVariant(),
         100.0,
         {kDbError}},
        {"another code clears the basis text",
         false,
         prices::quota("3"),
         QString(),
         100.0,
         100.0,
         QVariant(),
         100.0,
         {}},
        {"no code skips the evaluation",
         false,
         prices::quota(QString()),
         kOld,
         100.0,
         100.0,
         QVariant(),
         100.0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        lot(c.head);
        prompter.prompts.clear();
        loader.answer(kMethod, c.answer);
        run();
        Table& g = *dm.goods_CDS;
        EXPECT_EQ(g.state(), TableState::Browse);
        EXPECT_EQ(g.value("cur_usl_opl"), c.basis);
        EXPECT_EQ(g.value("start_price"), c.price);
        EXPECT_EQ(g.value("default_start_price"), c.defaultPrice);
        EXPECT_EQ(sortValue(1, "CUR_USL_OPL"), c.basisText);
        EXPECT_EQ(sortValue(1, "start_price"), c.basisPrice);
        EXPECT_EQ(g.value("price_without_nds").toString(),
                  arb::text::floatToText(5 * c.price.toDouble()));
        EXPECT_EQ(texts(), c.messages);
        for (const auto& p : prompter.prompts)
            EXPECT_TRUE(p.caption.isEmpty());
    }
}

TEST_F(StartPrice, AnIncompleteRowIsMarkedWithoutARequest) {
    const std::vector<std::pair<const char*, QVariant>> missing = {
        {"WOOD", QVariant()},
        {"DIAMETER", QVariant()},
        {"OKSMT_MADE", QVariant()},
        {"DELIVERY_CONDITION", QVariant()},
        {"DELIVERY_CONDITION", QString()}};
    for (const auto& [field, value] : missing) {
        SCOPED_TRACE(field);
        reset();
        lot(false, {{field, value}});
        run();
        EXPECT_EQ(loader.lastCall(kMethod), nullptr);
        EXPECT_EQ(dm.goods_CDS->state(), TableState::Browse);
        EXPECT_EQ(dm.goods_CDS->value("cur_usl_opl").toString(), kRowNotReady);
        EXPECT_EQ(sortValue(1, "CUR_USL_OPL").toString(), kRowNotReady);
        EXPECT_DOUBLE_EQ(dm.goods_CDS->value("start_price").toDouble(), 100);
        EXPECT_TRUE(prompter.prompts.isEmpty());
    }
}

TEST_F(StartPrice, BadAnswersLeaveTheRowAndItsBasesAsTheyWere) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString message;
    };
    const std::vector<Case> cases = {
        {"a code that is no number", [&] { loader.answer(kMethod, prices::quota("abc")); },
         S("'abc' is not a valid integer value")},
        {"a price that is no number",
         [&] { loader.answer(kMethod, prices::quota("0", S("Котировка"), S("сто"))); },
         S("'сто' is not a valid floating point value")},
        {"a fault", [&] { loader.answer(kMethod, prices::fault(S("Котировки недоступны"))); },
         S("Котировки недоступны")},
        {"no answer at all", [&] { sim.switches().failure = arb::sim::Failure::Close; }, QString()},
    };
    for (const bool inEdit : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (inEdit ? " (row in edit)" : ""));
            reset();
            lot();
            addBasis(kWagon);
            if (inEdit) {
                dm.goods_CDS->edit();
                dm.goods_CDS->setValue("LOT_VALUE", 7.0);
            }
            c.arrange();
            expectFailureLeavesAllAsBefore([&] { run(); }, c.message);
            if (inEdit) {
                EXPECT_EQ(dm.goods_CDS->value("cur_usl_opl").toString(), kOld);
                dm.goods_CDS->cancel();
            }
        }
    }
}

TEST_F(StartPrice, AdditionalBasesAskWithTheirConditionAndSort) {
    lot();
    const int other = addBasis(kWagon);
    loader.script(kMethod,
                  prices::byItem(9, {{kWagon, prices::quota("0", S("Котировка В"), S("77,7"))}},
                                 prices::quota("0", S("Котировка Р"), S("101,25"))));
    run();
    ASSERT_EQ(loader.calls().size(), 2);
    const QStringList basisRequest = loader.calls().at(1).items("str_arr");
    ASSERT_EQ(basisRequest.size(), 20);
    EXPECT_EQ(basisRequest.at(9), kWagon);
    EXPECT_EQ(basisRequest.at(6), S("1 сорт"));
    EXPECT_DOUBLE_EQ(dm.goods_CDS->value("start_price").toDouble(), 101.25);
    EXPECT_DOUBLE_EQ(sortValue(1, "start_price").toDouble(), 101.25);
    EXPECT_EQ(sortValue(1, "CUR_USL_OPL").toString(), S("Котировка Р"));
    EXPECT_DOUBLE_EQ(sortValue(other, "start_price").toDouble(), 77.7);
    EXPECT_EQ(sortValue(other, "CUR_USL_OPL").toString(), S("Котировка В"));
    EXPECT_TRUE(prompter.prompts.isEmpty()) << texts().join("\n").toStdString();
}

TEST_F(StartPrice, ResultCodesOfABasisRequest) {
    struct Case {
        const char* name;
        arb::sim::LoaderAnswer answer;
        QVariant text;
        double price;
        QStringList messages;
    };
    const std::vector<Case> cases = {
        {"no quotation", prices::quota("1"), kNoQuota, 90, {}},
        {"any price", prices::quota("2"), kAnyPrice, 90, {}},
        {"database error", prices::quota("4"), QVariant(), 90, {kDbError}},
        {"no code", prices::quota(QString()), QVariant(), 90, {}},
        {"a code that is no number",
         prices::quota("x"),
         QVariant(),
         90,
         {S("EConvertError ошибка с сообщением 1 : 'x' is not a valid integer value")}},
        {"a fault",
         prices::fault(S("сбой")),
         QVariant(),
         90,
         {S("ERemotableException ошибка с сообщением 1 : сбой")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        lot();
        const int other = addBasis(kWagon);
        loader.script(kMethod, prices::byItem(9, {{kWagon, c.answer}}, prices::quota("1")));
        run();
        EXPECT_EQ(dm.goods_CDS->value("cur_usl_opl").toString(), kNoQuota);
        EXPECT_EQ(sortValue(other, "CUR_USL_OPL"), c.text);
        EXPECT_DOUBLE_EQ(sortValue(other, "start_price").toDouble(), c.price);
        EXPECT_EQ(texts(), c.messages);
    }
}

TEST_F(StartPrice, ABasisWithoutAConditionIsMarkedWithoutARequest) {
    lot();
    const int other = addBasis(QString());
    loader.answer(kMethod, prices::quota("1"));
    run();
    EXPECT_EQ(loader.calls().size(), 1);
    EXPECT_EQ(sortValue(other, "CUR_USL_OPL").toString(), kBasisNotReady);
    EXPECT_DOUBLE_EQ(sortValue(other, "start_price").toDouble(), 90);
}

} // namespace
