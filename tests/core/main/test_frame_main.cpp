// The lot browser and the deposit window against the fake exchange: the
// tree of submitted lots, paging, the filter row's parameters, the views,
// the direction index, the information panel, the drawing rules, the
// deposit window and its probe.
#include "core/data/data_mod.h"
#include "core/main/deposit_form.h"
#include "core/main/frame_main.h"
#include "peers/provider/provider_service.h"
#include "platform/ui/scripted_prompter.h"
#include "platform/ui/table_tree_model.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using arb::core::TBrowserSession;
using arb::core::Tdata_Mod;
using arb::core::TdepositForm;
using arb::core::TframeMain;
using arb::core::TLotQuery;

namespace {

// The group separator in displayed numbers is a no-break space, so an expected text typed with a
// plain space would not match.
const QChar kNbsp(0x00A0);

// Each test gets a running fake exchange, a data module pointed at it and a browser frame with a
// session. Tests act on the frame, then check both what it shows and which parameters the exchange
// received. Messages are collected in prompts, so a test can assert that none appeared.
class Browser : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes the test framework skip the test body. The server must be
        // running before baseUrl is used below.
        ASSERT_TRUE(sim.start());
        service.loadFixtures(QStringLiteral(ARB_PROVIDER_FIXTURES));
        arb::soap::TransportSettings s;
        s.url = QUrl(sim.baseUrl() + QStringLiteral("/soap/Iarbolant_Gate"));
        s.timeoutMs = 10000;
        dm.setServiceSettings(s);
        frame = std::make_unique<TframeMain>(dm);
        frame->resize(1260, 700);
        frame->setSession(session());
    }
    void TearDown() override {
        // The frame is destroyed while the data module and the exchange it uses still live. The
        // rejections are read afterwards, so a request the exchange refused at any point fails the
        // test, even when its own checks passed.
        frame.reset();
        EXPECT_TRUE(sim.rejections().isEmpty()) << sim.rejections().join(u'\n').toStdString();
    }
    // The identifiers come back as text in the expectations: session "110", trader "7", firm "70".
    // Type 1 is an ordinary session; the filter test passes 10 for an export one.
    static TBrowserSession session(int stage = 5, int type = 1) {
        TBrowserSession s;
        s.idSession = 110;
        s.idSessionStage = stage;
        s.idSessionType = type;
        s.typeSession = 1;
        s.idTrader = 7;
        s.idFirm = 70;
        return s;
    }
    // The first page: rows 1 to size. Direction index 0 is the first item of the list and counts
    // as a choice, unlike -1, which stands for none.
    static TLotQuery query(const QString& view = QStringLiteral("Все заявки"), int size = 60) {
        TLotQuery q;
        q.codeSess = QStringLiteral("110");
        q.view = view;
        q.napravIndex = 0;
        q.pageSize = size;
        q.first = 1;
        q.last = size;
        return q;
    }
    // Reads a parameter of the provider's latest call. The two bracketed markers keep "not called"
    // and "not sent" apart from a parameter sent empty, so comparing with QString() passes only
    // when the parameter really arrived and was empty.
    QString param(const char* provider, const char* name) const {
        const arb::sim::ProviderCallRecord* call = service.lastCall(QString::fromLatin1(provider));
        if (call == nullptr)
            return QStringLiteral("<no call>");
        const arb::sim::ProviderParamRecord* p = call->param(QString::fromLatin1(name));
        return p == nullptr ? QStringLiteral("<absent>") : p->value;
    }
    // The node of the lot with this id.
    QModelIndex node(int idGood, int column = 0) const {
        // Lots are found by id, so the tests do not depend on where a lot stands in the tree. The
        // index is good only until the next reload and has to be fetched again after one.
        return frame->treeModel()->indexOfKey(idGood, column);
    }
    int column(const char* name) const {
        return frame->schema()->columnIndex(QString::fromLatin1(name));
    }
    QString shown(int idGood, const char* columnName) const {
        // The text is taken from the delegate, since the drawing rules (dashes, grouping) are
        // applied there and the raw field value would not show them.
        return frame->cellDelegate()->shownText(node(idGood, column(columnName)));
    }
    int roots() const { return frame->treeModel()->rowCount(); }

    // The order of these members matters. service holds on to sim, frame to dm, and installPrompts
    // to prompts, and members are destroyed in reverse order, so each user goes before the thing
    // it uses.
    arb::sim::ExchangeSim sim;
    arb::sim::ProviderService service{sim};
    Tdata_Mod dm;
    arb::ui::ScriptedPrompter prompts;
    arb::ui::ScopedPrompter installPrompts{prompts};
    std::unique_ptr<TframeMain> frame;
};

// The range needs no exchange: the total is set by hand and the scroll bar is computed from it.
TEST(BrowserPaging, ScrollRangeFromTheTotal) {
    Tdata_Mod dm;
    TframeMain frame(dm);
    struct Case {
        int total, size, maximum;
        bool enabled;
    };
    // The maximum is total / size rounded to nearest with halves going up, but at least 2: 100/40
    // = 2.5 gives 3, and 140/40 = 3.5 gives 4. 41/40 rounds to 1 and is raised to 2. The bar is
    // enabled only when the total exceeds one page, so 40/40 is disabled and 41/40 is enabled.
    // Rounding halves to even would give 2 for 100/40 and fail here.
    const Case cases[] = {{40, 40, 2, false}, {41, 40, 2, true},  {20, 40, 2, false},
                          {60, 40, 2, true},  {100, 40, 3, true}, {140, 40, 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << "/" << c.size);
        frame.setTotalLots(c.total);
        frame.setPageScrollRange(c.size);
        EXPECT_EQ(frame.cxScrollBar1->minimum(), 1);
        EXPECT_EQ(frame.cxScrollBar1->maximum(), c.maximum);
        EXPECT_EQ(frame.cxScrollBar1->isEnabled(), c.enabled);
    }
}

TEST_F(Browser, APageIsATreeOfLotsAndPositions) {
    ASSERT_TRUE(frame->runSearch(query()));
    EXPECT_TRUE(prompts.prompts.isEmpty());
    // The total comes from the counting query, the record count from the page itself. They agree
    // here because all 52 lots fit on a page of 60.
    EXPECT_EQ(frame->pnlAllLot->text(), QStringLiteral("52"));
    EXPECT_EQ(dm.frm_goods_CDS->recordCount(), 52);
    // 45 lots at the root: parent Null, -1, its own id, or a lot not on the page.
    EXPECT_EQ(roots(), 45);
    // The 52 - 45 = 7 rows below the root are three positions under 6001 and two each under 6025
    // and 6013. A lot naming itself as parent must become a root, or it would hang under itself
    // and vanish from the tree.
    EXPECT_EQ(frame->treeModel()->rowCount(node(6001)), 3); // head ADD_GOOD = own id
    EXPECT_EQ(frame->treeModel()->rowCount(node(6025)), 2);
    EXPECT_FALSE(node(6005).parent().isValid()); // ADD_GOOD is its own id
    EXPECT_FALSE(node(6008).parent().isValid()); // ADD_GOOD -1
    EXPECT_EQ(frame->cellDelegate()->shownText(node(6001, column("cxDBTreeList2GOODS_REG"))),
              QStringLiteral("110-0001"));
    // The label gives the rows asked for, not the rows received, so it reads 1-60 although only 52
    // came.
    EXPECT_EQ(frame->pnlViewAct->text(), QStringLiteral("1-60"));
    EXPECT_EQ(param("frm_goods_OP", "gofirst"), QStringLiteral("1"));
    EXPECT_EQ(param("frm_goods_OP", "golast"), QStringLiteral("60"));
    EXPECT_TRUE(frame->hasCurrentRow());
    // Read-only: no cell edits.
    EXPECT_FALSE(frame->treeModel()->flags(node(6001, column("cxDBTreeList2NAME_GOOD"))) &
                 Qt::ItemIsEditable);

    // A lot whose parent is absent from the page stands at the root.
    frame->setQuery(query(QStringLiteral("Все заявки"), 30));
    frame->iNumPage = 3;
    frame->iLastRow = 4; // positions 6002, 6003 without their head
    frame->cxButton1Click();
    // Two roots mean that neither position was dropped for want of its head and that neither was
    // nested under the other.
    EXPECT_EQ(roots(), 2);
}

TEST_F(Browser, PagesKeepTheirRowNumbersWhateverThePageSize) {
    ASSERT_TRUE(frame->runSearch(query(QStringLiteral("Все заявки"), 30)));
    EXPECT_EQ(frame->pnlViewAct->text(), QStringLiteral("1-30"));
    EXPECT_EQ(param("frm_goods_OP", "golast"), QStringLiteral("30"));
    EXPECT_EQ(frame->cxScrollBar1->maximum(), 2); // 52 rows: round(1.73) = 2 pages
    EXPECT_TRUE(frame->cxScrollBar1->isEnabled());
    // Setting the value alone loads the page, with no click on the show button. Page 2 of size 30
    // starts at (2 - 1) * 30 + 1 = 31 and ends at 60; of 52 lots, 52 - 30 = 22 are left for it.
    frame->cxScrollBar1->setValue(2); // the thumb moved and let go
    EXPECT_EQ(frame->pnlViewAct->text(), QStringLiteral("31-60"));
    EXPECT_EQ(param("frm_goods_OP", "gofirst"), QStringLiteral("31"));
    EXPECT_EQ(param("frm_goods_OP", "golast"), QStringLiteral("60"));
    EXPECT_EQ(dm.frm_goods_CDS->recordCount(), 22);
    EXPECT_EQ(frame->lblCurList->text(), QStringLiteral("2"));
    EXPECT_TRUE(frame->lblTimeUpd->text().isEmpty());

    // A change of view starts again at the first page of the page size.
    frame->cbMyPropertiesChange();
    EXPECT_EQ(frame->pnlViewAct->text(), QStringLiteral("1-30"));
    frame->cxButton1Click();
    EXPECT_EQ(param("frm_goods_OP", "golast"), QStringLiteral("30"));

    // A change of page size: first page of the new size.
    frame->cxComboBox1->setCurrentText(QStringLiteral("50"));
    // Unlike a change of view, this loads the page itself: golast is already 50 with no click in
    // between. The scroll bar must return to 1 too, or it would stand on a page of the old size.
    frame->pageSizeChanged();
    EXPECT_EQ(frame->pnlViewAct->text(), QStringLiteral("1-50"));
    EXPECT_EQ(param("frm_goods_OP", "golast"), QStringLiteral("50"));
    EXPECT_EQ(frame->cxScrollBar1->value(), 1);
}

TEST_F(Browser, FilterCellsBecomeParametersAtTheExchange) {
    // The market type and the currency are sent only for an export session, so the session is
    // switched before the filter is tried.
    frame->setSession(session(5, 10)); // export session: market type and currency shown
    frame->setQuery(query());
    frame->comboTypeMarket->setCurrentText(QStringLiteral("Все"));
    struct Case {
        const char* column;
        const char* cell;
        const char* param;
        const char* sent;
        int rows; // rows the exchange selects, -1: not checked
    };
    // The lot number is sent as typed, the other cells between percent signs so that they match
    // anywhere in the field. The dash in the cxDBTreeListColumn_Act column is a special case: it
    // is replaced by another value, which selects no lots in the fixtures.
    const Case cases[] = {
        {"cxDBTreeList2GOODS_REG", "110-0012", "nLot", "110-0012", 1},
        {"cxDBTreeList2NAME_GOOD", "Пиловочник", "namegood", "%Пиловочник%", -1},
        {"cxDBTreeListColumnCODEVAL", "EUR", "codeval", "%EUR%", -1},
        {"cxDBTreeList2START_PRICE2", "20", "startPrice", "%20%", -1},
        {"cxDBTreeListColumnEDIZM", "т", "edizm", "%т%", -1},
        {"cxDBTreeList2LOT_VALUE2", "1200", "lotvalue", "%1200%", -1},
        {"cxDBTreeListColumn_Act", "-", "f_act", "%555%", 0},
        {"cxDBTreeListColumn_Act", "20", "f_act", "%20%", -1},
        {"cxDBTreeListColumnUSLOPL", "Отсрочка", "uslopl", "%Отсрочка%", -1},
        {"cxDBTreeListColumnDELPER", "квартал", "delper", "%квартал%", -1},
        {"cxDBTreeListColumnDELIVCOND", "FCA", "delcond", "%FCA%", -1},
        {"cxDBTreeList2LOCATION", "Пинский", "loc", "%Пинский%", -1},
        {"cxDBTreeListColumnSumNds", "1", "sum_nds", "%1%", -1},
        {"cxDBTreeListColumn_price_with_nds", "5", "price_with_nds", "%5%", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // Each case starts from empty cells, otherwise the previous filter would still narrow the
        // rows and the row checks would prove nothing about this one.
        frame->clearFilter();
        QLineEdit* cell = frame->filterCell(QString::fromLatin1(c.column));
        ASSERT_NE(cell, nullptr);
        cell->setText(QString::fromUtf8(c.cell));
        frame->cxButton1Click();
        EXPECT_TRUE(prompts.prompts.isEmpty());
        EXPECT_EQ(param("frm_goods_OP", c.param), QString::fromUtf8(c.sent));
        // The counting query must get the same filter as the page, or the number of pages would
        // not fit the rows. It spells one name differently, lotValue for lotvalue. Comparing with
        // a std::string compares the letters and not two pointers.
        EXPECT_EQ(
            param("oqCountGoods_OP", c.param == std::string("lotvalue") ? "lotValue" : c.param),
            QString::fromUtf8(c.sent));
        // Every other filter parameter is empty.
        EXPECT_EQ(param("frm_goods_OP", "vmarka"), QString());
        if (c.rows >= 0) {
            EXPECT_EQ(dm.frm_goods_CDS->recordCount(), c.rows);
        }
        // Fewer rows than the full 52 show that the exchange applied the filter and did not merely
        // receive it.
        EXPECT_LT(dm.frm_goods_CDS->recordCount(), 52);
    }
    // Empty cells give empty parameters.
    frame->clearFilter();
    EXPECT_EQ(param("frm_goods_OP", "nLot"), QString());
    EXPECT_EQ(param("frm_goods_OP", "namegood"), QString());
    EXPECT_EQ(dm.frm_goods_CDS->recordCount(), 52);

    // A three-letter display currency clears the three price filters first.
    frame->filterCell(QStringLiteral("cxDBTreeList2START_PRICE2"))->setText(QStringLiteral("20"));
    frame->filterCell(QStringLiteral("cxDBTreeListColumnSumNds"))->setText(QStringLiteral("1"));
    frame->filterCell(QStringLiteral("cxDBTreeList2NAME_GOOD"))->setText(QStringLiteral("Дрова"));
    frame->comboCurrency->setCurrentText(QStringLiteral("EUR"));
    frame->comboTypeMarket->setCurrentText(QStringLiteral("Экспорт"));
    frame->cxButton1Click();
    EXPECT_EQ(param("frm_goods_OP", "name_currency"), QStringLiteral("EUR"));
    EXPECT_EQ(param("frm_goods_OP", "type_market"), QStringLiteral("Экспорт"));
    EXPECT_EQ(param("frm_goods_OP", "startPrice"), QString());
    EXPECT_EQ(param("frm_goods_OP", "sum_nds"), QString());
    EXPECT_EQ(param("frm_goods_OP", "namegood"), QStringLiteral("%Дрова%"));
    EXPECT_TRUE(frame->filterCell(QStringLiteral("cxDBTreeList2START_PRICE2"))->text().isEmpty());
    // "Валюта заявки" is no currency code: nothing sent.
    frame->comboCurrency->setCurrentText(QStringLiteral("Валюта заявки"));
    frame->cxButton1Click();
    EXPECT_EQ(param("frm_goods_OP", "name_currency"), QString());

    // Outside export sessions the market and currency are never sent.
    frame->setSession(session());
    frame->comboCurrency->setCurrentText(QStringLiteral("EUR"));
    frame->cxButton1Click();
    EXPECT_EQ(param("frm_goods_OP", "name_currency"), QString());
    EXPECT_EQ(param("frm_goods_OP", "type_market"), QString());
}

TEST_F(Browser, ViewsChooseTheParameters) {
    struct Case {
        int stage;
        const char* view;
        const char* sertif;
        const char* vd_off;
        const char* id_trader;
        int rows;
    };
    // sertif is 0 for no condition, 1 for lots with a certificate and -1 for lots without. vd_off
    // is sent as 1 only for the rejected view. id_trader limits the rows to the trader's own lots;
    // at stage 32 it is sent for every view, even "Все заявки".
    const Case cases[] = {
        {5, "Все заявки", "0", "", "", 52},
        {5, "С сертификатом", "1", "", "", -1},
        {5, "Без сертификата", "-1", "", "", -1},
        {5, "Мои заявки", "0", "", "7", -1},
        {5, "Мои заявки, отклоненные отделом", "0", "1", "7", -1},
        {32, "Все заявки", "0", "", "7", -1},
        {32, "Мои заявки, отклоненные отделом", "0", "1", "7", -1},
    };
    // Holds the row count of "Мои заявки" at stage 5 for the comparison at stage 32. That row of
    // the table must therefore stay above the stage 32 rows, or the comparison is made with -1.
    int own = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stage << " " << c.view);
        frame->setSession(session(c.stage));
        frame->setQuery(query(QString::fromUtf8(c.view)));
        frame->cxButton1Click();
        ASSERT_TRUE(prompts.prompts.isEmpty());
        EXPECT_EQ(param("frm_goods_OP", "sertif"), QString::fromLatin1(c.sertif));
        EXPECT_EQ(param("frm_goods_OP", "vd_off"), QString::fromLatin1(c.vd_off));
        EXPECT_EQ(param("frm_goods_OP", "id_trader"), QString::fromLatin1(c.id_trader));
        // The total has to be counted under the same view as the page, otherwise the paging would
        // offer pages that hold nothing.
        EXPECT_EQ(param("oqCountGoods_OP", "sertif"), QString::fromLatin1(c.sertif));
        if (c.rows >= 0) {
            EXPECT_EQ(dm.frm_goods_CDS->recordCount(), c.rows);
        } else {
            EXPECT_LT(dm.frm_goods_CDS->recordCount(), 52);
        }
        if (QString::fromUtf8(c.view) == QStringLiteral("Мои заявки"))
            own = dm.frm_goods_CDS->recordCount();
        if (c.stage == 32 && QString::fromUtf8(c.view) == QStringLiteral("Все заявки")) {
            EXPECT_EQ(dm.frm_goods_CDS->recordCount(), own); // only own bids at stage 32
        }
    }
    // The view lists.
    frame->setSession(session(32));
    // The list is refilled when it drops down, according to the stage of the session. Stage 32
    // offers only the two own views, stage 5 all five.
    frame->viewDropDown();
    QStringList items;
    for (int i = 0; i < frame->cbMy->count(); ++i)
        items << frame->cbMy->itemText(i);
    EXPECT_EQ(items, (QStringList{QStringLiteral("Мои заявки"),
                                  QStringLiteral("Мои заявки, отклоненные отделом")}));
    frame->setSession(session(5));
    frame->viewDropDown();
    EXPECT_EQ(frame->cbMy->count(), 5);
    EXPECT_EQ(frame->cbMy->itemText(1), QStringLiteral("С сертификатом"));
    // The rejection band shows in the rejected view only.
    const int reason = column("cxDBTreeListColumnReasonReject");
    // Changing the text does not stand for closing the list, so the close-up handler is called by
    // hand after it; that is the step after which the column is checked.
    frame->cbMy->setCurrentText(QStringLiteral("Мои заявки, отклоненные отделом"));
    frame->viewCloseUp();
    EXPECT_TRUE(frame->schema()->isColumnShown(reason));
    EXPECT_NE(frame->filterCell(QStringLiteral("cxDBTreeListColumnReasonReject")), nullptr);
    frame->cbMy->setCurrentText(QStringLiteral("Мои заявки"));
    frame->viewCloseUp();
    EXPECT_FALSE(frame->schema()->isColumnShown(reason));
}

TEST_F(Browser, TheDirectionIsSentAsTheListsItemIndex) {
    // The list's IDs are 10, 20, 30: the server takes the index, not the ID.
    struct Case {
        int index;
        const char* sent;
    };
    // Index 0 has ID 10 and is sent as an empty text, meaning no limit. Index 1 has ID 20 and is
    // sent as "1", index 2 has ID 30 and is sent as "2". Sending the ID would give "20" and "30"
    // and fail here.
    for (const Case& c : {Case{0, ""}, Case{1, "1"}, Case{2, "2"}}) {
        SCOPED_TRACE(c.index);
        TLotQuery q = query();
        q.napravIndex = c.index;
        ASSERT_TRUE(frame->runSearch(q));
        EXPECT_EQ(frame->lcbNaprav->itemData(c.index).toInt(), 10 * (c.index + 1));
        EXPECT_EQ(param("frm_goods_OP", "id_naprav"), QString::fromLatin1(c.sent));
        EXPECT_EQ(param("oqCountGoods_OP", "id_naprav"), QString::fromLatin1(c.sent));
    }
}

TEST_F(Browser, ShowWithoutSessionOrDirectionWarns) {
    TLotQuery q = query();
    // With -1 no direction is chosen. The search must stop before the exchange is asked, which the
    // missing call record below confirms.
    q.napravIndex = -1;
    EXPECT_FALSE(frame->runSearch(q));
    ASSERT_EQ(prompts.prompts.size(), 1);
    EXPECT_EQ(prompts.prompts[0].text, QStringLiteral("Не все поля заполнены."));
    EXPECT_EQ(prompts.prompts[0].caption, QStringLiteral("Внимание"));
    EXPECT_EQ(prompts.prompts[0].kind, arb::ui::MessageKind::Warning);
    EXPECT_EQ(frame->iSeekInitError, 1);
    EXPECT_EQ(service.lastCall(QStringLiteral("frm_goods_OP")), nullptr);
    // The list of messages only grows, so it is emptied to let the second refusal be counted from
    // zero. This time the direction is valid and only the session code is missing.
    prompts.prompts.clear();
    q = query();
    q.codeSess.clear();
    EXPECT_FALSE(frame->runSearch(q));
    EXPECT_EQ(prompts.prompts.size(), 1);
}

TEST_F(Browser, FailuresAreReportedWithTheirTextNeverAsNoData) {
    // The first search succeeds, so the failure meets a browser that already shows rows, the case
    // where an error could be mistaken for an empty answer.
    ASSERT_TRUE(frame->runSearch(query()));
    service.failProvider(QStringLiteral("frm_goods_OP"),
                         QStringLiteral("ORA-01722: invalid number"));
    frame->cxButton1Click();
    ASSERT_EQ(prompts.prompts.size(), 1);
    EXPECT_EQ(prompts.prompts[0].caption, QStringLiteral("Сообщение"));
    EXPECT_TRUE(prompts.prompts[0].text.startsWith(QStringLiteral("Ошибка: ")));
    EXPECT_TRUE(prompts.prompts[0].text.contains(QStringLiteral("ORA-01722")));
    // Clearing the filter, the failed reload is an error too.
    frame->clearFilter();
    ASSERT_EQ(prompts.prompts.size(), 2);
    EXPECT_TRUE(prompts.prompts[1].text.contains(QStringLiteral("ORA-01722")));
    EXPECT_FALSE(prompts.prompts[1].text.contains(QStringLiteral("Данных не найдено")));
}

TEST_F(Browser, CellsAreDrawnByTheRules) {
    ASSERT_TRUE(frame->runSearch(query()));
    // Collapsed composite head 6001: positions in two units.
    EXPECT_EQ(frame->isDateIdent(node(6001)), QStringLiteral("-"));
    EXPECT_EQ(shown(6001, "cxDBTreeList2START_PRICE2"), QStringLiteral("-"));
    EXPECT_EQ(shown(6001, "cxDBTreeList2LOT_VALUE2"), QStringLiteral("-"));
    EXPECT_EQ(shown(6001, "cxDBTreeListColumnEDIZM"), QStringLiteral("-"));
    // Head 6010 whose positions share the unit shows its unit and value.
    const int head2 = 6001 + 3 + 1 + 8; // after lots 1-9 (three positions under lot 1)
    ASSERT_EQ(frame->treeModel()->rowCount(node(head2)), 2);
    EXPECT_EQ(frame->isDateIdent(node(head2)), QStringLiteral("0"));
    EXPECT_NE(shown(head2, "cxDBTreeList2LOT_VALUE2"), QStringLiteral("-"));
    // The shared unit brings back the value but not the price, since the positions may still be
    // priced differently.
    EXPECT_EQ(shown(head2, "cxDBTreeList2START_PRICE2"), QStringLiteral("-"));
    // Expanded, the head shows its own values.
    frame->RoundForestIN->expand(node(6001));
    EXPECT_NE(shown(6001, "cxDBTreeList2START_PRICE2"), QStringLiteral("-"));
    EXPECT_FALSE(shown(6001, "cxDBTreeList2START_PRICE2").isEmpty());

    // The lots of the rules, found by their fields.
    const QColor pink(0xF7, 0xA1, 0xB9);
    // Only root nodes are visited, so the counts below leave out positions inside composite lots.
    int pinkValues = 0, pinkPeriods = 0, green = 0, face = 0;
    for (int r = 0; r < roots(); ++r) {
        const QModelIndex n = frame->treeModel()->index(r, 0);
        const QModelIndex value = n.siblingAtColumn(column("cxDBTreeList2LOT_VALUE2"));
        const QModelIndex period = n.siblingAtColumn(column("cxDBTreeListColumnDELPER"));
        const bool negative = frame->rowValue(n, QStringLiteral("check_lot_value")).toDouble() < 0;
        // Comparing the two truth values checks both directions: a negative lot must be pink and
        // any other must not be. An empty field converts to 0 and so counts as not negative.
        EXPECT_EQ(frame->cellDelegate()->cellFill(value) == pink, negative);
        pinkValues += negative;
        const bool method2 = frame->rowValue(n, QStringLiteral("DELIVERY_METHOD")).toInt() == 2;
        EXPECT_EQ(frame->cellDelegate()->cellFill(period) == pink, method2);
        pinkPeriods += method2;
        const QColor indicator = frame->RoundForestIN->indicatorColour(n);
        green += indicator == QColor(Qt::green);
        // A lot without a mark returns an invalid colour. The validity test keeps such lots out of
        // face, which would otherwise count nearly every row.
        face += indicator.isValid() && indicator != QColor(Qt::green);
    }
    // The fixed counts guard the loop above, which would pass just as well if the fixtures held no
    // such lots.
    EXPECT_EQ(pinkValues, 2);
    EXPECT_EQ(pinkPeriods, 2);
    EXPECT_EQ(green, 2); // multi_base 2
    EXPECT_EQ(face, 1);  // multi_base 1
    // Texts: VAT sum "-" when empty, lot values grouped.
    int dashes = 0;
    for (int r = 0; r < roots(); ++r) {
        const QModelIndex n = frame->treeModel()->index(r, column("cxDBTreeListColumnSumNds"));
        if (frame->rowValue(n, QStringLiteral("sum_nds")).isNull()) {
            EXPECT_EQ(frame->cellDelegate()->shownText(n), QStringLiteral("-"));
            ++dashes;
        }
        const QString value =
            frame->cellDelegate()->shownText(n.siblingAtColumn(column("cxDBTreeList2LOT_VALUE2")));
        // 1200.75 has an exact binary form, so comparing doubles with == is reliable for this
        // value.
        if (frame->rowValue(n, QStringLiteral("lot_value")).toDouble() == 1200.75) {
            EXPECT_EQ(value, QStringLiteral("1") + kNbsp + QStringLiteral("200,75"));
        }
    }
    // Makes sure the branch for an empty VAT sum was reached at least once.
    EXPECT_GT(dashes, 0);
}

TEST_F(Browser, TheInfoPanelShowsTheFocusedLot) {
    ASSERT_TRUE(frame->runSearch(query(QStringLiteral("Мои заявки"))));
    // The visibility checks below need the window itself shown, because isVisible is false for any
    // child of a hidden window.
    frame->show();
    const QModelIndex lot = frame->treeModel()->index(1, 0); // a single lot
    ASSERT_FALSE(frame->treeModel()->hasChildren(lot));
    frame->RoundForestIN->setCurrentIndex(lot);
    // The button is put down before its handler is called, because the handler goes by the
    // button's state: down opens the panel, up closes it.
    frame->btnInfo->setChecked(true);
    frame->btnInfoClick();
    ASSERT_TRUE(prompts.prompts.isEmpty());
    EXPECT_TRUE(frame->pnlInfoM->isVisible());
    EXPECT_EQ(frame->pnlInfoM->width(), 410);
    // Paging and filtering are locked while the panel is open and released again when it closes,
    // so the focused lot cannot be replaced underneath the panel by these controls.
    EXPECT_FALSE(frame->cxComboBox1->isEnabled());
    EXPECT_FALSE(frame->btnFilter->isEnabled());
    const int idGood = frame->rowValue(lot, QStringLiteral("ID_GOOD")).toInt();
    EXPECT_EQ(param("oqSubGoods_OP", "vIdGood"), QString::number(idGood));
    EXPECT_EQ(param("oqSubGoods_OP", "vIdTrader"), QStringLiteral("7"));
    EXPECT_EQ(param("TempleteDataOP", "id_zajav").isEmpty(), false);
    // Participant group in the own views.
    EXPECT_TRUE(frame->grbAbout->isVisible());
    EXPECT_EQ(frame->grbAboutGrid->item(0, 0)->text(), QStringLiteral("ООО \"Лесторг\""));
    // Template rows: captions from the template, the rejection and the
    // maximum price rows left out or hidden.
    QStringList captions;
    // Hidden rows are skipped, so a caption counts as absent whether its row was left out or only
    // hidden.
    for (int r = 0; r < frame->cxDBVerticalGrid1->rowCount(); ++r)
        if (!frame->cxDBVerticalGrid1->isRowHidden(r))
            captions << frame->cxDBVerticalGrid1->verticalHeaderItem(r)->text();
    EXPECT_EQ(captions.first(), QStringLiteral("Информация по заявке"));
    EXPECT_TRUE(captions.contains(QStringLiteral("Наименование товара")));
    EXPECT_FALSE(captions.contains(QStringLiteral("Причина отклонения")));
    EXPECT_FALSE(captions.contains(QStringLiteral("Макс. цена")));
    EXPECT_FALSE(captions.contains(QStringLiteral("Информация о покупателе"))); // stage 32 only

    // Another lot focused: its detail.
    const QModelIndex other = frame->treeModel()->index(2, 0);
    // Moving the focus alone reloads the detail while the panel is open; no second click is made
    // before the check.
    frame->RoundForestIN->setCurrentIndex(other);
    EXPECT_EQ(param("oqSubGoods_OP", "vIdGood"),
              QString::number(frame->rowValue(other, QStringLiteral("ID_GOOD")).toInt()));
    // A collapsed composite head closes the panel.
    frame->RoundForestIN->setCurrentIndex(node(6001));
    EXPECT_FALSE(frame->pnlInfoM->isVisible());
    EXPECT_FALSE(frame->btnInfo->isChecked());
    EXPECT_TRUE(frame->cxComboBox1->isEnabled());
    // Pressed on a collapsed head it releases itself at once.
    frame->btnInfo->setChecked(true);
    frame->btnInfoClick();
    EXPECT_FALSE(frame->btnInfo->isChecked());
    EXPECT_FALSE(frame->pnlInfoM->isVisible());

    // "Все заявки": no participant group.
    ASSERT_TRUE(frame->runSearch(query()));
    frame->RoundForestIN->setCurrentIndex(frame->treeModel()->index(1, 0));
    frame->btnInfo->setChecked(true);
    frame->btnInfoClick();
    EXPECT_FALSE(frame->grbAbout->isVisible());
}

TEST_F(Browser, InfoTexts) {
    // Amount fields are tidied: an empty one becomes a dash, thousands are grouped and closing
    // zeros go, so "1234,500" turns into "1 234,5" and "12,00" into "12". The choice is made by
    // field name, not by content, as the same "12,00" in name_good stays untouched.
    EXPECT_EQ(TframeMain::infoText(QStringLiteral("sum_nds"), QVariant()), QStringLiteral("-"));
    EXPECT_EQ(TframeMain::infoText(QStringLiteral("price_with_nds"), QStringLiteral("1234,500")),
              QStringLiteral("1") + kNbsp + QStringLiteral("234,5"));
    EXPECT_EQ(TframeMain::infoText(QStringLiteral("start_price"), QStringLiteral("12,00")),
              QStringLiteral("12"));
    EXPECT_EQ(TframeMain::infoText(QStringLiteral("name_good"), QStringLiteral("12,00")),
              QStringLiteral("12,00"));
}

TEST_F(Browser, TransferredLotsShowTheHintInTheOwnView) {
    ASSERT_TRUE(frame->runSearch(query(QStringLiteral("Мои заявки"))));
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    QModelIndex moved;
    // Takes the first root lot whose field reads 3 and stops there. The index points at the name
    // column, where the mouse is placed below.
    for (int r = 0; r < roots() && !moved.isValid(); ++r)
        if (frame->rowValue(frame->treeModel()->index(r, 0), QStringLiteral("internal_to_export"))
                .toString() == QStringLiteral("3"))
            moved = frame->treeModel()->index(r, column("cxDBTreeList2NAME_GOOD"));
    ASSERT_TRUE(moved.isValid());
    const QPoint at = frame->RoundForestIN->visualRect(moved).center();
    // A made-up event replaces the real pointer. The position is in viewport coordinates, which is
    // why the event goes to the viewport and not to the view. sendEvent delivers it at once, so
    // the hint can be checked on the next line.
    QMouseEvent move(QEvent::MouseMove, at, frame->RoundForestIN->viewport()->mapToGlobal(at),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(frame->RoundForestIN->viewport(), &move);
    EXPECT_EQ(frame->iHitNodeIndx, moved.row());
    EXPECT_TRUE(frame->transferHint->isVisible());
    EXPECT_EQ(frame->transferHint->text(),
              QStringLiteral("Заявка перенесена из торгов на внутренний рынок"));
    EXPECT_TRUE(frame->Timer2->isActive());
    // Setting the interval of a running timer restarts it, so the hint goes after about a
    // millisecond and the test need not sit through the normal delay.
    frame->Timer2->setInterval(1);
    QTRY_VERIFY_WITH_TIMEOUT(!frame->transferHint->isVisible(), 2000);
    EXPECT_FALSE(frame->Timer2->isActive());
}

TEST_F(Browser, FilterCellsStayOnTheirColumns) {
    ASSERT_TRUE(frame->runSearch(query()));
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    QHeaderView* head = frame->RoundForestIN->header();
    // Compares each filter cell with its header section in the frame's coordinates: the section's
    // position is taken in the viewport, then mapped to the frame. The cell is one pixel narrower
    // than the section, which leaves a gap to its neighbour.
    const auto check = [&] {
        for (const char* name :
             {"cxDBTreeList2GOODS_REG", "cxDBTreeList2NAME_GOOD", "cxDBTreeListColumnSumNds"}) {
            SCOPED_TRACE(name);
            const int c = column(name);
            QLineEdit* cell = frame->filterCell(QString::fromLatin1(name));
            ASSERT_NE(cell, nullptr);
            const int left = frame->RoundForestIN->viewport()
                                 ->mapTo(frame.get(), QPoint(head->sectionViewportPosition(c), 0))
                                 .x();
            EXPECT_EQ(cell->mapTo(frame.get(), QPoint(0, 0)).x(), left);
            EXPECT_EQ(cell->width(), head->sectionSize(c) - 1);
        }
    };
    check();
    // Widening one column also moves the columns placed after it. No alignment call is made here,
    // so the cells have to follow the header on their own.
    head->resizeSection(column("cxDBTreeList2NAME_GOOD"), 260);
    check();
}

TEST_F(Browser, DepositProbeShowsTheButtonOnlyWithRows) {
    struct Case {
        const char* session;
        bool shown;
    };
    // Session 110 comes twice, so the button must also return after it was hidden and not only
    // stay visible from the start.
    for (const Case& c : {Case{"110", true}, Case{"111", false}, Case{"110", true}}) {
        SCOPED_TRACE(c.session);
        frame->codeSess = QString::fromLatin1(c.session);
        // The button is first put in the opposite state, so the check passes only if the probe
        // really set it.
        frame->depositBtn->setVisible(!c.shown);
        frame->depositProbe();
        // The frame is not shown in this test, so isVisible would be false in each case;
        // isVisibleTo asks whether the button would show if the frame did.
        EXPECT_EQ(frame->depositBtn->isVisibleTo(frame.get()), c.shown);
        EXPECT_FALSE(frame->depositBtn->isChecked());
        EXPECT_EQ(frame->iDepositBtnVFirst, 0);
        // The probe makes the deposit window but must leave it hidden, since the user has not
        // asked for it yet.
        ASSERT_NE(frame->depositWindow(), nullptr);
        EXPECT_FALSE(frame->depositWindow()->isVisible());
        EXPECT_EQ(param("opGetDepositInfo", "viIdSession"), QString::fromLatin1(c.session));
        EXPECT_EQ(param("opGetDepositInfo", "viIdTrader"), QStringLiteral("7"));
        EXPECT_EQ(param("opGetDepositInfo", "viIdFirm"), QStringLiteral("70"));
        // The direction parameter depends on the session's type: typeSession 1, used here, sends
        // "2", while typeSession 2 in the next test sends "1".
        EXPECT_EQ(param("opGetDepositInfo", "vsIdNaprav"), QStringLiteral("2"));
    }
    // A failing provider hides the button too.
    service.failProvider(QStringLiteral("opGetDepositInfo"), QStringLiteral("ORA-1"));
    frame->depositProbe();
    EXPECT_FALSE(frame->depositBtn->isVisibleTo(frame.get()));
    EXPECT_TRUE(prompts.prompts.isEmpty()); // silently
}

TEST_F(Browser, DepositWindowShowsTheAmounts) {
    TBrowserSession s = session();
    s.typeSession = 2;
    frame->setSession(s);
    frame->codeSess = QStringLiteral("110");
    frame->depositBtn->setVisible(true);
    frame->depositBtn->setChecked(true);
    frame->depositBtnClick();
    TdepositForm* w = frame->depositWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Задаток"));
    EXPECT_EQ(param("opGetDepositInfo", "vsIdNaprav"), QStringLiteral("1"));
    // Rows of deposit_type 1 only.
    ASSERT_EQ(w->grid->rowCount(), 2);
    const auto cell = [w](int r, int c) { return w->grid->item(r, c)->text(); };
    using C = TdepositForm;
    // The number of decimals varies by amount: in this row the required deposit has two and the
    // free one three. The second row shows no decimals where the precision is 0.
    EXPECT_EQ(cell(0, C::minDepositColumn),
              QStringLiteral("12") + kNbsp + QStringLiteral("500,50"));
    EXPECT_EQ(cell(0, C::requiredDepositColumn),
              QStringLiteral("15") + kNbsp + QStringLiteral("000,00"));
    EXPECT_EQ(cell(0, C::freeDepositColumn),
              QStringLiteral("2") + kNbsp + QStringLiteral("345,678"));
    EXPECT_EQ(cell(0, C::currencyColumn), QStringLiteral("BYN"));
    EXPECT_EQ(cell(1, C::minDepositColumn), QStringLiteral("-")); // empty minimum
    EXPECT_EQ(cell(1, C::requiredDepositColumn),
              QStringLiteral("98") + kNbsp + QStringLiteral("765")); // precision 0
    // An empty free amount stays blank, unlike an empty minimum, which is shown as a dash.
    EXPECT_EQ(cell(1, C::freeDepositColumn), QString());             // empty free amount
    // These columns stay in the grid though hidden, so the column numbers of the others do not
    // shift.
    EXPECT_TRUE(w->grid->isColumnHidden(C::lockedDepositColumn));
    EXPECT_TRUE(w->grid->isColumnHidden(C::precisionColumn));
    EXPECT_EQ(w->grid->item(0, C::regNumColumn)->textAlignment(), int(Qt::AlignCenter));
    EXPECT_EQ(w->grid->horizontalHeaderItem(C::firmNameColumn)->text(),
              QStringLiteral("Наименование участника/клиента брокера"));

    // Released: the window hides, nothing is loaded.
    const qsizetype calls = service.calls().size();
    frame->depositBtn->setChecked(false);
    frame->depositBtnClick();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(service.calls().size(), calls);
    EXPECT_TRUE(frame->btnInfo->isEnabled());

    // Closing the window tells the main window.
    int closed = 0;
    // The connection is made after the release above, so only the close below can be counted. One
    // close must give exactly one signal.
    QObject::connect(frame.get(), &TframeMain::depositClosed, [&closed] { ++closed; });
    frame->depositBtn->setChecked(true);
    frame->depositBtnClick();
    w->close();
    EXPECT_EQ(closed, 1);
}

} // namespace

namespace {

// With ARB_SHOT_DIR set: the browser with a composite lot expanded and the
// information panel open, and the deposit window, saved as PNG files there.
TEST_F(Browser, Screenshots) {
    // Without the variable the test is reported as skipped, so an ordinary run writes no files.
    // The folder must already exist, as saving into a missing one fails the check.
    const QString dir = qEnvironmentVariable("ARB_SHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "ARB_SHOT_DIR not set";
    frame->resize(1280, 760);
    frame->setWindowTitle(QStringLiteral("Поданные заявки"));
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    ASSERT_TRUE(frame->runSearch(query(QStringLiteral("Мои заявки"), 40)));
    // The head is expanded before its position 6002 gets the focus. Focusing a position also keeps
    // the information panel usable, which a collapsed head would close.
    frame->RoundForestIN->expand(node(6001));
    frame->RoundForestIN->setCurrentIndex(node(6002));
    frame->btnInfo->setChecked(true);
    frame->btnInfoClick();
    // Pending layout work is run before the cells are aligned, because opening the panel changes
    // the space left for the tree, and once more afterwards so that the picture shows the final
    // places.
    QApplication::processEvents();
    frame->FilterAlign();
    QApplication::processEvents();
    EXPECT_TRUE(frame->grab().save(QDir(dir).filePath(QStringLiteral("issue-25-browser.png"))));

    frame->codeSess = QStringLiteral("110");
    frame->depositBtn->setVisible(true);
    frame->depositBtn->setChecked(true);
    frame->depositBtnClick();
    ASSERT_NE(frame->depositWindow(), nullptr);
    // The deposit window is a window of its own, so it must be waited for separately before it is
    // grabbed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame->depositWindow()));
    EXPECT_TRUE(frame->depositWindow()->grab().save(
        QDir(dir).filePath(QStringLiteral("issue-25-deposit.png"))));
}

} // namespace
