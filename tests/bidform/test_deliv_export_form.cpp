// The export delivery-bases dialog: delivery specification and place per basis, the
// uniqueness of condition, delivery specification and place, the border-crossing
// rules, the reset of additional bases, and its packing checks.
#include "bidform/deliv_export_form.h"
#include "bidform_test_support.h"

using namespace arb::bidform;
using arb::bidform::test::DialogTest;
using arb::table::Table;

namespace {

// The Cyrillic literals are decoded as UTF-8 explicitly, so the literal bytes must be UTF-8 for
// the whole-string comparisons below to match.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// These texts are compared as whole strings with the stored condition and with the vsMainDelivCond
// parameter, so the bracketed part belongs to the value.
const QString kFCA = S("FCA (франко-перевозчик)");
const QString kCIF = S("CIF (стоимость, страхование и фрахт)");
const QString kDAP = S("DAP (поставка в месте назначения)");

class DelivExportForm : public DialogTest {
protected:
    // The base set-up runs first, because the form is then given its data module and main form.
    // The goods view is narrowed to type 2, the type lot() writes; a row of another type would
    // stay hidden.
    void SetUp() override {
        DialogTest::SetUp();
        form.setDataModule(&dm);
        form.setMainForm(&main);
        filterGoods(QStringLiteral("my_bid_type = 2"));
    }

    // Lot 20 of application type 2 with its main basis.
    void lot(const QString& cond, const QString& spec, const QString& place) {
        // Condition, delivery specification and place are given only in this goods row; none of
        // the form calls below passes them. Sort and price, in contrast, are handed over a second
        // time.
        good(20, 0,
             {{"my_bid_type", 2},
              {"NAME_GOOD", S("Пиловочник")},
              {"DELIVERY_CONDITION", cond},
              {"my_add_terms_delivery", spec},
              {"delivery_place", place},
              {"SORT", S("1 сорт")},
              {"LOT_VALUE", 5.0},
              {"START_PRICE", 40.0}});
        // The basis has to exist before sort and price can be written to it. The 0 stands where a
        // position of a composite lot would give the id of its head.
        form.setBaseFromMainGrid(0, 20);
        form.setSortFromMainGrid(S("1 сорт"), 20);
        form.setPriceFromMainGrid(S("40"), 20, 0);
        form.setFilter(20);
    }
    // The main basis is focused first, so each new basis starts from the same row. Adding leaves
    // the new row current, which is why its id can be read straight afterwards; the condition is
    // then chosen by that id.
    int addBasis(const QString& cond) {
        form.first_level_CDS.locate("main_base", 1);
        form.addBasisClickExport();
        const int id = form.first_level_CDS.value("id").toInt();
        form.chooseBasisCondition(id, cond);
        return id;
    }
    // Looks the row up by id without moving the table's cursor, so a check cannot change what the
    // form does next. An unknown id gives an invalid QVariant, which reads as null and as empty
    // text.
    QVariant basis(int id, const char* field) {
        Table& b = form.first_level_CDS;
        for (const auto& r : b.allRows())
            if (r[size_t(b.fieldIndex("id"))].toInt() == id)
                return r[size_t(b.fieldIndex(QLatin1String(field)))];
        return {};
    }

    TdelivExportForm form;
};

// Both bases end up with CIF and the same delivery specification, so the place alone has to keep
// them apart.
TEST_F(DelivExportForm, BasesMayShareAConditionButNotConditionDeliverySpecificationAndPlace) {
    lot(kCIF, S("порт назначения"), S("Рига"));
    const int second = addBasis(kCIF);
    // The CIF list holds one delivery specification: it is taken at once.
    EXPECT_EQ(basis(second, "delivery_spec").toString(), S("порт назначения"));
    EXPECT_TRUE(basis(second, "delivery_place").toString().isEmpty());
    // The request for the specification list describes the additional basis: its own condition,
    // main flag 0, and 2, the number the lot also has as my_bid_type. The pointer is asserted
    // first because the next lines dereference it.
    const auto* call = service.lastCall("deliv_spec_export_OP");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->param("vsMainDelivCond")->value, kCIF);
    EXPECT_EQ(call->param("viIsMainBasis")->value, "0");
    EXPECT_EQ(call->param("vsIdZajav")->value, "2");

    // Клайпеда differs from the main basis's Рига, so the triple is new and is stored without a
    // message.
    form.choosePlace(second, S("Клайпеда"));
    EXPECT_TRUE(prompter.prompts.isEmpty()) << prompter.prompts.value(0).text.toStdString();
    EXPECT_EQ(basis(second, "delivery_place").toString(), S("Клайпеда"));
    // Now the triple equals that of the main basis. The choice is refused with one message, and
    // the place accepted before stays.
    form.choosePlace(second, S("Рига"));
    EXPECT_EQ(texts(), QStringList{S("Неправильный ввод данных! В таблице дополнительных базисов "
                                     "поставки не могут присутствовать записи с одинаковыми "
                                     "значениями полей Условия поставки, Уточнение условий "
                                     "поставки, Пункт/пункты поставки.")});
    EXPECT_EQ(basis(second, "delivery_place").toString(), S("Клайпеда"));
}

TEST_F(DelivExportForm, PackingChecksOfTheExportConditions) {
    const QString prefix = S(" Ошибка формирования базисов поставки.");
    struct Case {
        QString cond, spec, place, message;
    };
    // An empty message marks a case that must pack. DAP and FCA at the border need no place, while
    // DAP to the buyer's warehouse and CIF do. The second case lacks both specification and place
    // but expects only the first complaint, so packing stops at the first failure.
    const std::vector<Case> cases = {
        {kDAP, S("граница РБ"), QString(), QString()},
        {kDAP, QString(), QString(),
         prefix + S(" Не заполнена одна из записей поля 'Уточнение условий поставки'! Операция "
                    "не может быть выполнена.")},
        {kDAP, S("склад покупателя"), QString(),
         prefix + S(" Не заполнена одна из записей поля 'Пункт поставки'! Операция не может быть "
                    "выполнена.")},
        {kDAP, S("склад покупателя"), S("Рига"), QString()},
        {kCIF, S("порт назначения"), QString(),
         prefix + S(" Для условий поставки '") + kCIF +
             S("' не заполнена запись поля 'Пункт поставки'! Операция не может быть выполнена.")},
        {kFCA, S("граница РБ"), QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.cond + " / " + c.spec + " / " + c.place).toStdString());
        // Each case builds lot 20 again, so the rows of the case before have to go from all three
        // tables. Old prompts go too, because texts() is compared with a complete list.
        form.first_level_CDS.emptyDataSet();
        form.second_level_CDS.emptyDataSet();
        dm.goods_CDS->emptyDataSet();
        prompter.prompts.clear();
        lot(c.cond, c.spec, c.place);
        dm.goods_CDS->first();
        QStringList arr;
        int count = 0, size = 0;
        // The last argument is the number of goods rows in the lot, 1 here. The result is 0 on
        // success and -1 on refusal.
        const int result = form.createWStrArray(arr, count, size, 1);
        if (c.message.isEmpty()) {
            EXPECT_EQ(result, 0) << texts().join("\n").toStdString();
            // Only the four leading strings are compared: condition, delivery specification, place
            // and the main flag, which is 1 for the main basis. The strings of the sort row follow
            // them.
            EXPECT_EQ(arr.mid(0, 4), QStringList({c.cond, c.spec, c.place, "1"}));
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(texts(), QStringList{c.message});
        }
    }
}

TEST_F(DelivExportForm, ChangingTheMainConditionResetsTheAdditionalBasesOnlyOnYes) {
    lot(kDAP, S("склад покупателя"), S("Рига"));
    addBasis(kCIF);
    const QString question = S("При изменении основного базиса поставки дополнительные базисы "
                               "поставки будут сброшены. Продолжить операцию?");
    prompter.prompts.clear();
    // The answer is queued before the call, because the question is asked and answered inside it.
    prompter.answers.enqueue(arb::ui::No);
    form.chooseBasisCondition(1, kFCA);
    EXPECT_EQ(texts(), QStringList{question});
    // After No nothing may have been written: both bases remain, and the basis and the lot row
    // still agree on the old condition.
    EXPECT_EQ(form.first_level_CDS.totalRowCount(), 2);
    EXPECT_EQ(basis(1, "delivery_cond").toString(), kDAP);
    EXPECT_EQ(goodsValue(20, "DELIVERY_CONDITION").toString(), kDAP);

    // From the lot row the same question stands before the change.
    prompter.answers.enqueue(arb::ui::No);
    EXPECT_FALSE(form.setDelivCondFromMainGrid(kFCA, 20, true));
    EXPECT_EQ(form.first_level_CDS.totalRowCount(), 2);

    prompter.answers.enqueue(arb::ui::Yes);
    // After Yes the additional basis goes together with its sort row, leaving one row in each
    // table. Specification and place belonged to the old condition, so they are emptied in the
    // main basis and in the lot row alike.
    form.chooseBasisCondition(1, kFCA);
    EXPECT_EQ(form.first_level_CDS.totalRowCount(), 1);
    EXPECT_EQ(form.second_level_CDS.totalRowCount(), 1);
    EXPECT_EQ(basis(1, "delivery_cond").toString(), kFCA);
    EXPECT_TRUE(basis(1, "delivery_spec").isNull());
    EXPECT_EQ(goodsValue(20, "DELIVERY_CONDITION").toString(), kFCA);
    EXPECT_TRUE(goodsValue(20, "my_add_terms_delivery").toString().isEmpty());
    EXPECT_TRUE(goodsValue(20, "delivery_place").toString().isEmpty());
}

TEST_F(DelivExportForm, ABorderDeliverySpecificationOfTheMainBasisAsksToDropBorderCrossings) {
    lot(kFCA, S("за пределами РБ"), QString());
    const int second = addBasis(kFCA);
    // The additional basis now stands at a border crossing, which cannot remain once the main
    // basis is set to the border itself.
    form.chooseSpec(second, S("погранпереход"));
    EXPECT_EQ(basis(second, "delivery_spec").toString(), S("погранпереход"));
    prompter.prompts.clear();
    prompter.answers.enqueue(arb::ui::No);
    // With No the main basis keeps its old specification and the additional one survives, so the
    // question comes before the write. The size is asserted because the first prompt is indexed
    // next.
    form.chooseSpec(1, S("граница РБ"));
    ASSERT_EQ(prompter.prompts.size(), 1);
    EXPECT_EQ(prompter.prompts[0].kind, arb::ui::MessageKind::Warning);
    EXPECT_EQ(basis(1, "delivery_spec").toString(), S("за пределами РБ"));
    EXPECT_EQ(form.first_level_CDS.totalRowCount(), 2);

    prompter.answers.enqueue(arb::ui::Yes);
    // The same choice answered with Yes drops the border-crossing basis and writes the new
    // specification to the main basis and to the lot row.
    form.chooseSpec(1, S("граница РБ"));
    EXPECT_EQ(form.first_level_CDS.totalRowCount(), 1);
    EXPECT_EQ(basis(1, "delivery_spec").toString(), S("граница РБ"));
    EXPECT_EQ(goodsValue(20, "my_add_terms_delivery").toString(), S("граница РБ"));
}

TEST_F(DelivExportForm, AServerDeliverySpecificationIsComparedAsAValue) {
    // Quotes and filter words in the text must not change which bases go.
    const QString odd = S("порт 'Рига' or main_base = 1");
    lot(kCIF, S("порт назначения"), S("Рига"));
    const int second = addBasis(kCIF);
    Table& b = form.first_level_CDS;
    b.locate("id", second);
    // The text is written straight into the table, past the dialog's choice handling, since it is
    // not in the specification list.
    b.edit();
    b.setValue("delivery_spec", odd);
    b.post();
    b.locate("id", 1);
    // Pasted into a filter expression, the quotes would end the literal early and the tail would
    // match the main basis too. Here just the additional basis goes. The second call finds no such
    // basis left and returns false.
    EXPECT_TRUE(form.resetBasesBySpec(odd, 0, false));
    EXPECT_EQ(b.totalRowCount(), 1);
    EXPECT_FALSE(form.resetBasesBySpec(odd, 0, false));
}

TEST_F(DelivExportForm, ListsOfABasisRow) {
    lot(kDAP, S("погранпереход"), QString());
    // Starts as true, so the expectation of false proves that listFor sets the flag itself.
    bool freeText = true;
    const QStringList places = form.listFor(1, "delivery_place", freeText);
    EXPECT_FALSE(freeText);
    EXPECT_EQ(places,
              QStringList({S("Брест"), S("Козловичи"), S("Брузги"), S("Рига"), S("Клайпеда")}));
    const QStringList conds = form.listFor(1, "delivery_cond", freeText);
    // Only the number of conditions is checked; the request sent to the exchange is checked below.
    EXPECT_EQ(conds.size(), 5);
    const auto* call = service.lastCall("deliv_cond_export_OP");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->param("vidApp")->value, "4");
    EXPECT_EQ(call->param("vsBaseDeliv")->value, QString()); // the main basis asks for all
    form.chooseBasisCondition(1, kFCA);
    form.listFor(1, "delivery_place", freeText);
    EXPECT_TRUE(freeText); // FCA places are typed
}

TEST_F(DelivExportForm, DeliverySpecificationAndPlaceFromTheLotRow) {
    lot(kCIF, S("порт назначения"), S("Рига"));
    // With the main basis alone the place is taken.
    EXPECT_TRUE(form.setDelivPlaceFromMainGrid(S("Клайпеда"), 20, true));
    EXPECT_EQ(basis(1, "delivery_place").toString(), S("Клайпеда"));
    // A second basis with the same condition and delivery specification refuses it.
    addBasis(kCIF);
    prompter.prompts.clear();
    // The second basis has no place yet, so the triples would still differ. From the lot row,
    // sharing condition and specification is already enough for a refusal, which is stricter than
    // choosing a place in the dialog.
    EXPECT_FALSE(form.setDelivPlaceFromMainGrid(S("Рига"), 20, true));
    EXPECT_EQ(prompter.prompts.size(), 1);
    EXPECT_EQ(basis(1, "delivery_place").toString(), S("Клайпеда"));
    // A delivery specification from the lot row empties the place of the main basis.
    EXPECT_TRUE(form.setDelivSpecFromMainGrid(S("порт отгрузки"), 20, true));
    EXPECT_EQ(basis(1, "delivery_spec").toString(), S("порт отгрузки"));
    EXPECT_TRUE(basis(1, "delivery_place").toString().isEmpty());
    // The new specification also ends up in the goods row, so the lot and its main basis stay in
    // step.
    EXPECT_EQ(goodsValue(20, "my_add_terms_delivery").toString(), S("порт отгрузки"));
}

} // namespace
