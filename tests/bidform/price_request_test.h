#pragma once
// What the tests of the two price requests share: a bases dialog of the
// given kind over the data module, the fake exchange's loader service, and
// readers of the sort rows of a basis.

#include "bidform_test_support.h"
#include "peers/loader_service.h"
#include "peers/price_answers.h"

#include <functional>
#include <initializer_list>
#include <vector>

namespace arb::bidform::test {

template <class Dialog> class PriceRequestTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        dialog.setDataModule(&dm);
        dialog.setMainForm(&main);
        main.setSessionTexts(QStringLiteral("101"), QStringLiteral("20.03.2024 10:00"));
    }

    std::vector<int> sortRowsOf(int basisId) {
        std::vector<int> out;
        table::Table& s = dialog.second_level_CDS;
        for (const auto& r : s.allRows())
            if (r[size_t(s.fieldIndex("id_first_level"))].toInt() == basisId)
                out.push_back(r[size_t(s.fieldIndex("id"))].toInt());
        return out;
    }
    // A field of the first sort row of the basis.
    QVariant sortValue(int basisId, const char* field) {
        table::Table& s = dialog.second_level_CDS;
        for (const auto& r : s.allRows())
            if (r[size_t(s.fieldIndex("id_first_level"))].toInt() == basisId)
                return r[size_t(s.fieldIndex(QLatin1String(field)))];
        return {};
    }
    // Every stored value of the goods and bases tables.
    QString snapshot() {
        QString out;
        for (const table::Table* t : std::initializer_list<const table::Table*>{
                 dm.goods_CDS, &dialog.first_level_CDS, &dialog.second_level_CDS})
            for (const auto& r : t->allRows()) {
                for (const QVariant& v : r)
                    out += (v.isNull() ? QStringLiteral("<null>") : v.toString()) + u'|';
                out += u'\n';
            }
        return out;
    }
    // Runs the request as a handler does and expects it to fail with one
    // error box whose text starts with `message`, and the row, its edit
    // state and its bases exactly as before.
    void expectFailureLeavesAllAsBefore(const std::function<void()>& request,
                                        const QString& message) {
        const QString before = snapshot();
        const table::TableState stateBefore = dm.goods_CDS->state();
        prompter.prompts.clear();
        EXPECT_FALSE(ui::runGuarded(request));
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(dm.goods_CDS->state(), stateBefore);
        ASSERT_EQ(prompter.prompts.size(), 1);
        EXPECT_EQ(prompter.prompts[0].kind, ui::MessageKind::Error);
        EXPECT_FALSE(prompter.prompts[0].text.isEmpty());
        EXPECT_TRUE(prompter.prompts[0].text.startsWith(message))
            << prompter.prompts[0].text.toStdString();
    }
    void reset() {
        dm.goods_CDS->emptyDataSet();
        dialog.first_level_CDS.emptyDataSet();
        dialog.second_level_CDS.emptyDataSet();
        sim.resetSwitches();
        prompter.prompts.clear();
    }

    sim::LoaderService loader{sim};
    Dialog dialog;
};

} // namespace arb::bidform::test
