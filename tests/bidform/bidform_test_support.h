#pragma once
// What the tests of the bid-form dialogs share: a main window that holds
// only the members the dialogs read, a data module over the fake exchange,
// a scripted prompter, and goods rows built by field name.

#include "bidform/main_form_access.h"
#include "core/data/data_mod.h"
#include "fake_main_form.h"
#include "peers/provider/provider_service.h"
#include "platform/ui/scripted_prompter.h"

#include <QCoreApplication>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace arb::bidform::test {

// The shared fake window with the tool buttons the dialogs look at shown,
// counting the updates of a head's positions.
class FakeMainForm : public testing::FakeMainForm {
public:
    FakeMainForm() {
        setTool(MainTool::delivBaseTB, true, false);
        setTool(MainTool::setStartPriceTlbn, true, false);
    }
    void UpdateChildren() override { ++updateChildrenCalls; }
    int updateChildrenCalls = 0;
};

struct NoClientState : core::IMainFormState {
    int show_client_combo() const override { return 0; }
    QString reg_number_client() const override { return {}; }
    QString reg_number_broker() const override { return {}; }
};

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start());
        service.loadFixtures(QStringLiteral(ARB_PROVIDER_FIXTURES));
        soap::TransportSettings s;
        s.url = QUrl(sim.baseUrl() + QStringLiteral("/soap/Iarbolant_Gate"));
        s.timeoutMs = 10000;
        dm.setServiceSettings(s);
        dm.setMainFormState(&state);
    }

    // Appends a goods row: id, head id (0 for a lot), values by field name.
    void good(int id, int addGood, QVariantMap values = {}) {
        values.insert(QStringLiteral("ID_GOOD"), id);
        if (addGood > 0)
            values.insert(QStringLiteral("ADD_GOOD"), addGood);
        if (!values.contains(QStringLiteral("my_bid_type")))
            values.insert(QStringLiteral("my_bid_type"), 1);
        if (!values.contains(QStringLiteral("my_code_val_name_eng")))
            values.insert(QStringLiteral("my_code_val_name_eng"), QStringLiteral("BYN"));
        if (!values.contains(QStringLiteral("ACT")))
            values.insert(QStringLiteral("ACT"), 20.0);
        if (!values.contains(QStringLiteral("precision")))
            values.insert(QStringLiteral("precision"), 2);
        dm.goods_CDS->appendRecord(values);
    }
    void filterGoods(const QString& filter) {
        dm.goods_CDS->setFilter(filter);
        dm.goods_CDS->setFiltered(true);
    }
    QVariant goodsValue(int id, const char* field) {
        table::Table& g = *dm.goods_CDS;
        for (const auto& r : g.allRows())
            if (r[size_t(g.fieldIndex(QStringLiteral("ID_GOOD")))].toInt() == id)
                return r[size_t(g.fieldIndex(QLatin1String(field)))];
        return {};
    }
    static void runQueued() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }
    QStringList texts() const {
        QStringList out;
        for (const auto& p : prompter.prompts)
            out << p.text;
        return out;
    }

    sim::ExchangeSim sim;
    sim::ProviderService service{sim};
    NoClientState state;
    core::Tdata_Mod dm;
    FakeMainForm main;
    ui::ScriptedPrompter prompter;
    ui::ScopedPrompter scoped{prompter};
};

} // namespace arb::bidform::test
