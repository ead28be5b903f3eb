// The shippers dialogs over the local bid table and the fake exchange: the
// firm list per lot, per-sort volumes and totals, the totals written into
// the lot, the unsaved-edits question, cargo_arr string by string, and the
// shippers of a submitted lot.
#include "bidform/deliv_form.h"
#include "bidform/firms_cargo_new.h"
#include "bidform/main_parent_form.h"
#include "bidform/process_context.h"
#include "bidform_test_support.h"

#include <QDir>
#include <QHeaderView>
#include <QPixmap>
#include <QTableView>

using namespace arb::bidform;
using arb::bidform::test::DialogTest;
using arb::table::Table;

// A form of the class the shippers belong to. Like the round timber form it
// shows the shippers button for a broker's virtual client.
class Tround_timber_Form : public TMain_Parent_Form {
    Q_OBJECT
public:
    using TMain_Parent_Form::TMain_Parent_Form;
    // The button follows iIsVirtualClient, so a zero there hides it. A form with no main form set
    // skips the call.
    void setFirmsCargoButton() override {
        if (IMainForm* mf = mainForm())
            mf->showTool(MainTool::firmsCargoTB, mf->iIsVirtualClient != 0);
    }
};

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Fixture with the bases dialog, a hosted visible bid form and the shippers dialog under test,
// wired to the same data module and main form. SetUp leaves the state in which a lot's shippers
// can be packed; tests that need another state change one condition at a time.
class FirmsCargo : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        form.setDataModule(&dm);
        form.setMainForm(&main);
        bases.setDataModule(&dm);
        bases.setMainForm(&main);
        filterGoods(QStringLiteral("my_bid_type = 1"));
        // This broker id is what the firm list request must carry as vIdFirmBroker.
        main.id_firm = 55;
        main.iIsVirtualClient = 1;
        main.setTool(MainTool::firmsCargoTB, true, false);
        main.setTool(MainTool::client_show_TB, true, true);
        // The form's paints bind it to the process-wide bases dialog.
        processForms().delivForm = &bases;
        // The bid form and the process-wide pointer must name the same dialog, because quantities
        // saved in the shippers dialog are later looked up in bases.
        bidForm.delivFormMain = &bases;
        main.host(&bidForm, 1);
        bidForm.show();
    }
    // bases is a member of the fixture and dies with it, so the process-wide pointer must not
    // outlive the test.
    void TearDown() override { processForms().delivForm = nullptr; }

    // A composite lot: head 1, positions 2 and 3 (server ids 7001-7003).
    void compositeLot() {
        const char* sorts[] = {"1 сорт", "2 сорт", "3 сорт"};
        for (int id : {1, 2, 3}) {
            // The server id is 7000 plus the local id, so position 3 is 7003. LOT_VALUE 1.0 is the
            // mark of an untouched quantity, and START_PRICE 10 makes the expected price ten times
            // the quantity.
            QVariantMap v{{"SORT", S(sorts[id - 1])}, {"NUM_GOOD", 7000 + id},
                          {"my_ed_izm", S("м3")},     {"ID_NAPRAV", 2},
                          {"LOT_VALUE", 1.0},         {"START_PRICE", 10.0}};
            if (id == 1)
                v.insert("BASE_GOOD", true);
            good(id, id == 1 ? 0 : 1, v);
            // Gives the bases dialog a row per goods row; without them a saved quantity would have
            // nothing to land in there.
            bases.setBaseFromMainGrid(id == 1 ? 0 : 1, id);
        }
        form.setFilter(1);
        bases.setFilter(1);
    }
    // The default id 10 stays clear of the composite lot's ids, so both lots can stand in the
    // tables together.
    void singleLot(int id = 10) {
        good(id, 0,
             {{"SORT", S("1 сорт")}, {"my_ed_izm", S("м3")}, {"ID_NAPRAV", 2}, {"LOT_VALUE", 1.0}});
        // The load takes the lot from the current goods row, so the cursor has to be on the new
        // lot first.
        dm.goods_CDS->locate("id_good", id);
        form.setFilter(id);
    }
    // Finds the row id by firm and goods row, the key editSortValue() takes. The search runs over
    // recordCount(), so the lot must be the one in view; 0 means no such row.
    int sortRow(int firm, int good) {
        Table& s = form.cargoSortCDS;
        for (int i = 0; i < s.recordCount(); ++i)
            if (s.valueAt(i, s.fieldIndex("id_firm")).toInt() == firm &&
                s.valueAt(i, s.fieldIndex("id_good")).toInt() == good)
                return s.valueAt(i, s.fieldIndex("id")).toInt();
        return 0;
    }
    QVariant firmValue(int firm, int lot, const char* field = "value") {
        Table& f = form.firmsCargoCDS;
        for (const auto& r : f.allRows())
            if (r[size_t(f.fieldIndex("id_firm"))].toInt() == firm &&
                r[size_t(f.fieldIndex("id_good"))].toInt() == lot)
                return r[size_t(f.fieldIndex(QLatin1String(field)))];
        return {};
    }
    // Enters perSort[k] for goods[k], so perSort must be at least as long as goods. A failed
    // ASSERT leaves this helper but not the calling test.
    void volumes(int firm, const QStringList& perSort, std::vector<int> goods) {
        for (size_t k = 0; k < goods.size(); ++k)
            ASSERT_TRUE(form.editSortValue(sortRow(firm, goods[k]), perSort[qsizetype(k)]));
    }
    // Packs the lot and checks that the reported size matches the list. EXPECT is used because
    // ASSERT cannot stand in a function that returns a value. The result is 0 when the send may go
    // on and -1 when it must stop.
    int pack(QStringList& arr, int& count) {
        int size = 0;
        const int result = form.createWStrArray(arr, count, size, 1);
        EXPECT_EQ(size, arr.size());
        return result;
    }

    // Members are destroyed in reverse order, so the shippers dialog and the bid form go before
    // the bases dialog they work with.
    TdelivForm bases;
    Tround_timber_Form bidForm;
    TfirmsCargoNew form;
};

// Three firms times three goods rows make 9 sort rows, while the firm table holds one row per firm
// under the id of the head.
TEST_F(FirmsCargo, TheFirmListGivesEveryFirmOneRowPerGoodsRowOfTheLot) {
    compositeLot();
    dm.goods_CDS->locate("id_good", 2); // a position: its lot is the head
    form.loadFirmsCargoBTNClick();
    const auto* call = service.lastCall("opGetFirmsCargo");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->param("vIdFirmBroker")->value, "55");
    Table& f = form.firmsCargoCDS;
    ASSERT_EQ(f.recordCount(), 3);
    // The cursor stood on position 2, yet the firm rows carry the head's id 1.
    EXPECT_EQ(f.value("id_good").toInt(), 1);
    EXPECT_EQ(f.value("firmName").toString(), S("ГЛХУ \"Борисовский лесхоз\""));
    EXPECT_EQ(f.value("ed_izm").toString(), S("м3"));
    EXPECT_EQ(f.value("isChecked").toInt(), 0);
    EXPECT_EQ(f.value("isEdited").toString(), "0");
    EXPECT_EQ(form.cargoSortCDS.recordCount(), 9);
    // The main tables are filled by the load too; they hold the saved list that a No to the
    // unsaved question brings back.
    EXPECT_EQ(form.mainFirmsCargoCDS.recordCount(), 3);
    EXPECT_EQ(form.mainCargoSortCDS.recordCount(), 9);
    form.cargoSortCDS.locate("id", sortRow(302, 3));
    EXPECT_EQ(form.cargoSortCDS.value("sort").toString(), S("3 сорт"));
    EXPECT_EQ(form.cargoSortCDS.value("add_good").toInt(), 1);
    EXPECT_EQ(form.iIsEdited, 0);
    // Loading again replaces the lot's list.
    form.loadFirmsCargoBTNClick();
    // totalRowCount() also counts rows the filter hides, so rows left over from the first load
    // would show up here.
    EXPECT_EQ(form.firmsCargoCDS.totalRowCount(), 3);
    EXPECT_EQ(form.cargoSortCDS.totalRowCount(), 9);
}

// Firm 303 gets volumes but is never checked, so its 1 per sort must stay out of the totals and
// the lot quantities.
TEST_F(FirmsCargo, CheckedShippersVolumesPerSortBecomeTheLotQuantities) {
    compositeLot();
    form.loadFirmsCargoBTNClick();
    volumes(301, {"10", "20", "30,5"}, {1, 2, 3});
    volumes(302, {"5", "5", "5"}, {1, 2, 3});
    volumes(303, {"1", "1", "1"}, {1, 2, 3});
    // The firm's value is the sum of its sorts, 10 + 20 + 30.5 = 60.5, kept up to date while the
    // shipper is still unchecked.
    EXPECT_DOUBLE_EQ(firmValue(301, 1).toDouble(), 60.5);
    EXPECT_EQ(form.iIsEdited, 1);
    form.editShipper(301, 1, "isChecked", 1);
    form.editShipper(302, 1, "isChecked", 1);
    form.sumBtnClick();
    ASSERT_EQ(form.total_CDS.recordCount(), 3);
    // The last total belongs to the third sort: 30.5 from firm 301 plus 5 from firm 302.
    form.total_CDS.last();
    EXPECT_DOUBLE_EQ(form.total_CDS.value("sort_value").toDouble(), 35.5);

    form.saveCargoListBTNClick();
    EXPECT_EQ(form.iIsEdited, 0);
    // Across the two checked firms the sorts give 10 + 5 = 15, 20 + 5 = 25 and 30.5 + 5 = 35.5.
    EXPECT_DOUBLE_EQ(goodsValue(1, "LOT_VALUE").toDouble(), 15);
    EXPECT_DOUBLE_EQ(goodsValue(2, "LOT_VALUE").toDouble(), 25);
    EXPECT_DOUBLE_EQ(goodsValue(3, "LOT_VALUE").toDouble(), 35.5);
    // The price follows the new quantity: 35.5 times the start price 10.
    EXPECT_EQ(goodsValue(3, "price_without_nds").toString(), "355");
    // The bases dialog of the form gets the same quantities.
    Table& s = bases.second_level_CDS;
    ASSERT_TRUE(s.locate("id_good", 2));
    EXPECT_DOUBLE_EQ(s.value("lot_value").toDouble(), 25);

    // Unchecking a shipper takes its volumes out at the next save.
    form.editShipper(302, 1, "isChecked", 0);
    form.saveCargoListBTNClick();
    // Only firm 301's 20 is left of the earlier 25, so a save computes the quantity anew instead
    // of adding to it.
    EXPECT_DOUBLE_EQ(goodsValue(2, "LOT_VALUE").toDouble(), 20);
}

// The second sort has no volume, so its goods row keeps the quantity 1 from compositeLot() and is
// not set to zero.
TEST_F(FirmsCargo, ASortNobodyShipsIsSkippedAndTheOthersAreWritten) {
    compositeLot();
    form.loadFirmsCargoBTNClick();
    // An empty text is accepted as "no volume", unlike the texts refused in the next test.
    volumes(301, {"10", "", "30"}, {1, 2, 3});
    form.editShipper(301, 1, "isChecked", 1);
    form.saveCargoListBTNClick();
    EXPECT_DOUBLE_EQ(goodsValue(1, "LOT_VALUE").toDouble(), 10);
    EXPECT_DOUBLE_EQ(goodsValue(2, "LOT_VALUE").toDouble(), 1); // unchanged
    EXPECT_DOUBLE_EQ(goodsValue(3, "LOT_VALUE").toDouble(), 30);
    // A position without a sort stops the writing with the message.
    prompter.prompts.clear();
    // The sort is cleared both in the dialog's rows and, below, in the goods row itself, so
    // neither can supply it.
    form.setSort(QString(), 1);
    Table& g = *dm.goods_CDS;
    g.locate("id_good", 1);
    g.edit();
    g.setValue("SORT", QVariant());
    g.post();
    // Without this edit the last check would prove nothing: if the writing went on past the head,
    // position 3 would turn from 30 into 40.
    form.editSortValue(sortRow(301, 3), "40");
    form.saveCargoListBTNClick();
    EXPECT_EQ(texts(), QStringList{S("Не заполнено поле Сорт! Операция не может быть выполнена.")});
    EXPECT_DOUBLE_EQ(goodsValue(3, "LOT_VALUE").toDouble(), 30);
}

TEST_F(FirmsCargo, AVolumeThatIsNoVolumeIsRefused) {
    singleLot();
    form.loadFirmsCargoBTNClick();
    const int row = sortRow(301, 10);
    ASSERT_TRUE(form.editSortValue(row, "12,5"));
    // The cases are a negative number, letters, five decimals, a dot in place of the comma, and a
    // comma without digits.
    for (const char* bad : {"-5", "abc", "1,23456", "1.5", ","}) {
        SCOPED_TRACE(bad);
        prompter.prompts.clear();
        EXPECT_FALSE(form.editSortValue(row, S(bad)));
        // One message per refusal, and the stored 12.5 survives it.
        EXPECT_EQ(prompter.prompts.size(), 1);
        form.cargoSortCDS.locate("id", row);
        EXPECT_DOUBLE_EQ(form.cargoSortCDS.value("sort_value").toDouble(), 12.5);
    }
    // Four decimals still pass, while the five of "1,23456" above did not.
    EXPECT_TRUE(form.editSortValue(row, "0,1234"));
}

// Firm 303 has a volume and a location and lacks just the check mark, so that mark alone decides
// who is packed.
TEST_F(FirmsCargo, CargoArrayHoldsTheCheckedShippersOnly) {
    singleLot();
    form.loadFirmsCargoBTNClick();
    volumes(301, {"12,5"}, {10});
    volumes(302, {"7"}, {10});
    volumes(303, {"3"}, {10});
    form.editShipper(301, 10, "isChecked", 1);
    form.editShipper(301, 10, "location", S("Борисов"));
    form.editShipper(302, 10, "isChecked", 1);
    form.editShipper(302, 10, "location", S("Вилейка"));
    form.editShipper(303, 10, "location", S("Молодечно"));
    form.saveCargoListBTNClick();
    QStringList arr;
    int count = 0;
    ASSERT_EQ(pack(arr, count), 0);
    EXPECT_EQ(count, 2);
    // With one sort a shipper takes five strings: firm id, total volume, location, sort name and
    // the volume of that sort. Two shippers therefore give ten, and volumes keep the decimal
    // comma.
    EXPECT_EQ(arr, QStringList({"301", "12,5", S("Борисов"), S("1 сорт"), "12,5", //
                                "302", "7", S("Вилейка"), S("1 сорт"), "7"}));
    EXPECT_TRUE(prompter.prompts.isEmpty());
}

TEST_F(FirmsCargo, CargoArrayRefusalsAndWhenNoneIsSent) {
    singleLot();
    form.loadFirmsCargoBTNClick();
    volumes(301, {"12,5"}, {10});
    form.editShipper(301, 10, "isChecked", 1);
    form.editShipper(302, 10, "isChecked", 1); // checked, but ships nothing
    form.saveCargoListBTNClick();
    // Packing has to walk the firm table, so the cursor is put on the second shipper and the
    // filter noted to see whether both come back.
    form.firmsCargoCDS.locate("id_firm", 302);
    const auto bookmark = form.firmsCargoCDS.bookmark();
    const QString filter = form.firmsCargoCDS.filter();
    QStringList arr;
    int count = 0;
    // Without a location the packing is refused; the view is as it was.
    EXPECT_EQ(pack(arr, count), -1);
    // Only firm 301 is counted; firm 302 is checked but has no volume.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(form.firmsCargoCDS.filter(), filter);
    EXPECT_TRUE(form.firmsCargoCDS.filtered());
    EXPECT_EQ(form.firmsCargoCDS.bookmark(), bookmark);
    // The controls must be released on the refusal path as well, or the grids would stay frozen
    // after the message.
    EXPECT_FALSE(form.firmsCargoCDS.controlsDisabled());

    form.editShipper(301, 10, "location", S("Борисов"));
    form.saveCargoListBTNClick();
    ASSERT_EQ(pack(arr, count), 0);
    // Firm 302 still has no location, but without a volume it is left out and causes no refusal.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(arr.size(), 5);
    // No checked shipper with a volume: the send stops.
    form.editShipper(301, 10, "isChecked", 0);
    form.saveCargoListBTNClick();
    EXPECT_EQ(pack(arr, count), -1);
    form.editShipper(301, 10, "isChecked", 1);
    form.saveCargoListBTNClick();

    // make breaks one condition for packing; name shows in the trace when a case fails.
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    // Each entry undoes one thing that singleLot() or SetUp() put in place. The other form is a
    // child of bidForm, which therefore deletes it.
    const std::vector<Case> none = {
        {"a purchase",
         [&] {
             Table& g = *dm.goods_CDS;
             g.edit();
             g.setValue("ID_NAPRAV", 1);
             g.post();
         }},
        {"no virtual client", [&] { main.iIsVirtualClient = 0; }},
        {"client button up", [&] { main.setTool(MainTool::client_show_TB, true, false); }},
        {"shippers button hidden", [&] { main.setTool(MainTool::firmsCargoTB, false, false); }},
        {"another form", [&] { main.host(new TMain_Parent_Form(&bidForm), 1); }},
        {"form not visible", [&] { bidForm.hide(); }},
    };
    for (const Case& c : none) {
        SCOPED_TRACE(c.name);
        c.make();
        // arr gets an old entry and count is still 1 from the last packing, so the checks below
        // show that both are cleared and not just left empty.
        arr = QStringList{"old"};
        // A lot that needs no shippers gives 0, not -1: the send goes on with an empty array.
        EXPECT_EQ(pack(arr, count), 0);
        EXPECT_TRUE(arr.isEmpty());
        EXPECT_EQ(count, 0);
        // Back to a packable state.
        Table& g = *dm.goods_CDS;
        // Every condition is put back whichever one was broken, and the packing that follows
        // proves it before the next case starts.
        g.edit();
        g.setValue("ID_NAPRAV", 2);
        g.post();
        main.iIsVirtualClient = 1;
        main.setTool(MainTool::client_show_TB, true, true);
        main.setTool(MainTool::firmsCargoTB, true, false);
        main.host(&bidForm, 1);
        bidForm.show();
        ASSERT_EQ(pack(arr, count), 0);
        ASSERT_EQ(count, 1);
    }
}

// The saved list holds 1, 2 and 3, a sum of 6, with the firm checked. The edits change both the
// volumes and the check mark, so both must come back.
TEST_F(FirmsCargo, NoToTheUnsavedQuestionPutsTheSavedListBack) {
    compositeLot();
    form.loadFirmsCargoBTNClick();
    volumes(301, {"1", "2", "3"}, {1, 2, 3});
    form.editShipper(301, 1, "isChecked", 1);
    form.saveCargoListBTNClick();
    volumes(301, {"7", "8", "9"}, {1, 2, 3});
    form.editShipper(301, 1, "isChecked", 0);
    // The answer is queued beforehand because the question is asked and answered inside
    // checkUnsavedEdits().
    prompter.answers.enqueue(arb::ui::No);
    form.checkUnsavedEdits();
    EXPECT_EQ(texts(), QStringList{S("Не сохранен список грузоотправителей для текущей заявки! "
                                     "Сохранить список?")});
    EXPECT_EQ(prompter.prompts[0].kind, arb::ui::MessageKind::Warning);
    EXPECT_EQ(firmValue(301, 1, "isChecked").toInt(), 1);
    EXPECT_DOUBLE_EQ(firmValue(301, 1).toDouble(), 6);
    // The volumes per sort come back too.
    form.cargoSortCDS.locate("id", sortRow(301, 2));
    EXPECT_DOUBLE_EQ(form.cargoSortCDS.value("sort_value").toDouble(), 2);
    // Still 9 rows: the saved rows replace the edited ones and are not added to them.
    EXPECT_EQ(form.cargoSortCDS.totalRowCount(), 9);
    EXPECT_EQ(form.iIsEdited, 0);

    // Yes keeps the edits as the new saved list.
    volumes(301, {"4", "4", "4"}, {1, 2, 3});
    prompter.answers.enqueue(arb::ui::Yes);
    form.checkUnsavedEdits();
    EXPECT_DOUBLE_EQ(firmValue(301, 1).toDouble(), 12);
    // These edits come to 15 and are dropped. Getting 12 back shows that Yes had renewed the saved
    // list; otherwise the older 6 would return.
    volumes(301, {"5", "5", "5"}, {1, 2, 3});
    prompter.answers.enqueue(arb::ui::No);
    form.checkUnsavedEdits();
    EXPECT_DOUBLE_EQ(firmValue(301, 1).toDouble(), 12);
    // Without edits nothing is asked.
    prompter.prompts.clear();
    form.checkUnsavedEdits();
    EXPECT_TRUE(prompter.prompts.isEmpty());
}

// 7001 is the server id of the head and 1 its local id. The answer speaks in server ids, and its
// volumes must end up under the local positions 1 to 3.
TEST_F(FirmsCargo, ShippersOfASubmittedLotMatchedByPositionId) {
    compositeLot();
    form.fillGridsFromDB(S("YES"), 7001, 1, 1);
    EXPECT_TRUE(prompter.prompts.isEmpty()) << texts().join("\n").toStdString();
    const auto* call = service.lastCall("opGetFirmsCargoData");
    ASSERT_NE(call, nullptr);
    // The parameter goes out empty even though the first argument was "YES".
    EXPECT_EQ(call->param("vFromOff")->value, QString());
    EXPECT_EQ(call->param("vIdGood")->value, "7001");
    Table& f = form.firmsCargoCDS;
    // The fill leaves the view on this lot, so the counts below are of its shippers alone.
    EXPECT_EQ(f.filter(), "my_bid_type = 1 and id_good = 1");
    ASSERT_EQ(f.recordCount(), 2);
    EXPECT_DOUBLE_EQ(firmValue(302, 1).toDouble(), 15.5);
    EXPECT_EQ(firmValue(302, 1, "location").toString(), S("Вилейка"));
    EXPECT_EQ(firmValue(301, 1, "isChecked").toInt(), 1);
    form.cargoSortCDS.locate("id", sortRow(302, 3));
    // Firm 302's total is 15.5, so 10.5 under position 3 leaves 5 for the other two sorts.
    EXPECT_DOUBLE_EQ(form.cargoSortCDS.value("sort_value").toDouble(), 10.5);
    EXPECT_EQ(form.cargoSortCDS.value("sort").toString(), S("3 сорт"));
    EXPECT_EQ(main.iIdBidType, 1);

    // An answer whose rows do not fit the lot's positions is refused.
    prompter.prompts.clear();
    // The tables are emptied first, so a zero count later means that nothing of the refused answer
    // was kept.
    form.clearAll();
    form.fillGridsFromDB(QString(), 7100, 1, 1);
    ASSERT_EQ(prompter.prompts.size(), 1);
    EXPECT_TRUE(prompter.prompts[0].text.contains(S("не загружены")));
    EXPECT_EQ(form.firmsCargoCDS.totalRowCount(), 0);
    EXPECT_EQ(form.cargoSortCDS.totalRowCount(), 0);
    // Other application types have no shippers.
    service.clearCalls();
    // The last argument is the application type. The earlier calls had to be cleared, or
    // lastCall() would find the request made for type 1.
    form.fillGridsFromDB(QString(), 7001, 1, 3);
    EXPECT_EQ(service.lastCall("opGetFirmsCargoData"), nullptr);
}

TEST_F(FirmsCargo, PositionsAndLotsComeAndGo) {
    compositeLot();
    form.loadFirmsCargoBTNClick();
    volumes(301, {"1", "2", "3"}, {1, 2, 3});
    // A new position gets a row for every firm of the lot.
    good(4, 1, {{"SORT", S("4 сорт")}});
    // good() adds the goods row and addRow() the dialog's rows for it, one per firm: 9 + 3 = 12.
    form.addRow(4, 1);
    EXPECT_EQ(form.cargoSortCDS.totalRowCount(), 12);
    form.cargoSortCDS.locate("id", sortRow(303, 4));
    EXPECT_EQ(form.cargoSortCDS.value("sort").toString(), S("4 сорт"));
    form.setSort(S("5 сорт"), 4);
    form.cargoSortCDS.locate("id", sortRow(303, 4));
    EXPECT_EQ(form.cargoSortCDS.value("sort").toString(), S("5 сорт"));
    // A deleted position takes its volumes out of the totals.
    form.delRow(2);
    // Position 2 takes its three rows along. Firm 301 keeps 1 + 3 = 4, the new position having no
    // volume yet.
    EXPECT_EQ(form.cargoSortCDS.totalRowCount(), 9);
    EXPECT_DOUBLE_EQ(firmValue(301, 1).toDouble(), 4);
    // A firm with no volumes has a null total, not 0.
    EXPECT_TRUE(firmValue(302, 1).isNull());

    // A deleted lot goes by its key, whatever the view shows.
    singleLot();
    form.loadFirmsCargoBTNClick();
    EXPECT_EQ(form.firmsCargoCDS.recordCount(), 3); // the single lot's
    // The view is on lot 10 while lot 1 is deleted, so the deletion cannot rely on the filter or
    // the cursor.
    form.delLot(1);
    EXPECT_EQ(form.firmsCargoCDS.totalRowCount(), 3);
    EXPECT_EQ(form.cargoSortCDS.totalRowCount(), 3);
    // The saved copies lose the lot too; if they kept it, putting the saved list back could revive
    // it.
    EXPECT_EQ(form.mainFirmsCargoCDS.totalRowCount(), 3);
    EXPECT_EQ(form.mainCargoSortCDS.totalRowCount(), 3);
    EXPECT_DOUBLE_EQ(firmValue(301, 10, "id_good").toDouble(), 10);
}

// The same steps on TfirmsCargo itself, the dialog without volumes per sort.
TEST_F(FirmsCargo, TheListDialogKeepsItsRowsInStep) {
    TfirmsCargo list;
    list.setDataModule(&dm);
    list.setMainForm(&main);
    singleLot();
    list.setFilter(10);
    list.loadFirmsCargoBTNClick();
    EXPECT_EQ(list.firmsCargoCDS.recordCount(), 3);
    list.updateEdIzm(S("т"));
    EXPECT_EQ(list.firmsCargoCDS.value("ed_izm").toString(), S("т"));
    // Starting from -1 shows that getSortNo() really writes the 0.
    int count = -1;
    list.getSortNo(10, count);
    EXPECT_EQ(count, 0);
    list.delLotBasisFull();
    EXPECT_EQ(list.firmsCargoCDS.totalRowCount(), 0);
    EXPECT_EQ(list.mainFirmsCargoCDS.totalRowCount(), 0);
}

// Checks the grids through their models: what they display, what may be edited, and that an edit
// of a sort reaches the firm's total.
TEST_F(FirmsCargo, Window) {
    compositeLot();
    form.loadFirmsCargoBTNClick();
    volumes(301, {"10", "20", "30,5"}, {1, 2, 3});
    volumes(302, {"5", "5", "5"}, {1, 2, 3});
    form.editShipper(301, 1, "isChecked", 1);
    form.editShipper(301, 1, "location", S("Борисов, склад 2"));
    form.editShipper(302, 1, "location", S("Вилейка"));
    form.sumBtnClick();
    form.firmsCargoCDS.first();
    form.show();
    auto* firms = form.firmsView()->model();
    EXPECT_EQ(firms->rowCount(), 3);
    EXPECT_EQ(firms->index(0, 2).data().toString(), S("60,5"));
    EXPECT_EQ(firms->index(0, 1).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_FALSE(firms->flags(firms->index(0, 2)) & Qt::ItemIsEditable); // the sum of the sorts
    auto* sorts = form.sortsView()->model();
    EXPECT_EQ(sorts->rowCount(), 3);
    // Typing 31 over 30,5 in the third sort gives 10 + 20 + 31 = 61 for the current firm, so the
    // cursor must still be on firm 301.
    ASSERT_TRUE(sorts->setData(sorts->index(2, 1), S("31")));
    EXPECT_DOUBLE_EQ(firmValue(301, 1).toDouble(), 61);
    EXPECT_EQ(form.totalsView()->model()->rowCount(), 3);
    // A picture of the window is written only when this variable names a directory.
    const QString dir = qEnvironmentVariable("ARB_SHOT_DIR");
    if (!dir.isEmpty()) {
        form.resize(1000, 520);
        form.grab().save(QDir(dir).filePath("firmsCargoNew.png"));
    }
}

} // namespace

#include "test_firms_cargo.moc"
