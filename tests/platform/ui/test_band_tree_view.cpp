// The banded goods tree: schema, band header, keyboard, and each editor
// kind over a goods-like table.

#include "platform/ui/band_tree_view.h"
#include "platform/ui/frame_popup.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/table_tree_model.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

using namespace arb;
using namespace arb::ui;
using table::FieldType;
using table::Table;

namespace {

std::unique_ptr<Table> makeLots() {
    auto t = std::make_unique<Table>(QStringLiteral("goods_CDS"));
    t->setFieldDefs({
        {QStringLiteral("ID_GOOD"), FieldType::Integer},
        {QStringLiteral("ADD_GOOD"), FieldType::Integer},
        {QStringLiteral("NAME_GOOD"), FieldType::WideString, 100},
        {QStringLiteral("my_Width"), FieldType::WideString, 20},
        {QStringLiteral("my_prepayment"), FieldType::Integer},
        {QStringLiteral("START_PRICE"), FieldType::Float},
        {QStringLiteral("BASE_GOOD"), FieldType::Boolean},
        {QStringLiteral("my_Name_Naprav"), FieldType::WideString, 20},
        {QStringLiteral("add_information"), FieldType::WideString, 400},
        {QStringLiteral("COMBINED_SORT"), FieldType::WideString, 200},
        {QStringLiteral("CODE_TNVED"), FieldType::WideString, 20},
    });
    t->createDataSet();
    auto add = [&t](int id, QVariant parent, const QString& name, bool head) {
        t->appendRecord({{QStringLiteral("ID_GOOD"), id},
                         {QStringLiteral("ADD_GOOD"), parent},
                         {QStringLiteral("NAME_GOOD"), name},
                         {QStringLiteral("START_PRICE"), 1234.5},
                         {QStringLiteral("BASE_GOOD"), head},
                         {QStringLiteral("my_Name_Naprav"), QStringLiteral("Продажа")}});
    };
    add(1, QVariant(), QStringLiteral("Бревна"), true);
    add(2, 1, QStringLiteral("Бревна"), false);
    add(3, 1, QStringLiteral("Бревна"), false);
    add(4, QVariant(), QStringLiteral("Доска"), false);
    t->first();
    return t;
}

// The provider table of goods names: key GOOD_NAME, listed with its code.
std::unique_ptr<Table> makeNames() {
    auto t = std::make_unique<Table>(QStringLiteral("name_good_CDS"));
    t->setFieldDefs({{QStringLiteral("GOOD_NAME"), FieldType::WideString, 100},
                     {QStringLiteral("stat_good"), FieldType::Integer}});
    t->loadRows({{QStringLiteral("Бревна"), 11},
                 {QStringLiteral("Доска"), 12},
                 {QStringLiteral("Брус"), 13}});
    return t;
}

class BandTree : public ::testing::Test {
protected:
    void SetUp() override {
        lots = makeLots();
        names = makeNames();
        frame = std::make_unique<QLabel>(QStringLiteral("delivery period"));
        frame->setMinimumSize(200, 120);

        const int name = schema.addBand(QStringLiteral("Наименование товара"));
        const int width = schema.addBand(QStringLiteral("Ширина"));
        const int money = schema.addBand(QStringLiteral("Стартовая цена"));
        const int head = schema.addBand(QStringLiteral("Сборный лот"));
        const int naprav = schema.addBand(QStringLiteral("Вид заявки"));
        const int memo = schema.addBand(QStringLiteral("Готовность"));
        const int period = schema.addBand(QStringLiteral("Срок поставки"));
        hiddenBand = schema.addBand(QStringLiteral("Код"), false);

        auto col = [this](QString colName, QString field, int band, EditorKind kind) {
            GridColumn c;
            c.name = colName;
            c.field = field;
            c.caption = field;
            c.band = band;
            c.editor.kind = kind;
            return c;
        };
        GridColumn n = col("name_good_Column", "NAME_GOOD", name, EditorKind::Lookup);
        n.editor.lookup = {names.get(),
                           QStringLiteral("GOOD_NAME"),
                           {QStringLiteral("GOOD_NAME"), QStringLiteral("stat_good")},
                           700};
        schema.addColumn(n);
        GridColumn pre = col("prepayment_Column", "my_prepayment", name, EditorKind::Spin);
        pre.editor.minimum = 0;
        pre.editor.maximum = 100;
        schema.addColumn(pre);
        GridColumn w = col("my_width_Column", "my_Width", width, EditorKind::Masked);
        w.editor.mask = QStringLiteral("\\d+");
        schema.addColumn(w);
        schema.addColumn(col("start_price_Column", "START_PRICE", money, EditorKind::Money));
        schema.addColumn(col("base_good_Column", "BASE_GOOD", head, EditorKind::Check));
        GridColumn d = col("id_naprav_Column", "my_Name_Naprav", naprav, EditorKind::Combo);
        d.editor.items = {QStringLiteral("Покупка"), QStringLiteral("Продажа")};
        schema.addColumn(d);
        schema.addColumn(col("ready_Column", "add_information", memo, EditorKind::Memo));
        GridColumn p =
            col("delivery_period_new_Column", "COMBINED_SORT", period, EditorKind::Popup);
        p.editor.frame = [this] { return frame.get(); };
        p.editor.popupHeight = 150;
        schema.addColumn(p);
        schema.addColumn(col("code_tnved_Column", "CODE_TNVED", hiddenBand, EditorKind::None));

        model = std::make_unique<TableTreeModel>(lots.get(), QStringLiteral("ID_GOOD"),
                                                 QStringLiteral("ADD_GOOD"), schema.tableColumns());
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        view = std::make_unique<BandTreeView>();
        view->setSchema(&schema);
        view->setModel(model.get());
        view->resize(1200, 400);
        view->show();
        QApplication::setActiveWindow(view.get());
        view->setFocus();
        QApplication::processEvents();
    }
    void TearDown() override {
        view.reset(); // before the frame it may still hold
        tester.reset();
        model.reset();
    }

    int col(const char* name) const { return schema.columnIndex(QLatin1String(name)); }
    QModelIndex cell(int id, const char* column) const {
        return model->indexOfKey(id, col(column));
    }
    QVariant value(int id, const char* field) {
        EXPECT_TRUE(lots->locate(QStringLiteral("ID_GOOD"), id));
        return lots->value(QLatin1String(field));
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QWidget* target = view->activeEditor();
        QTest::keyClick(target != nullptr ? target : static_cast<QWidget*>(view.get()), Qt::Key(k),
                        m);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<Table> lots, names;
    std::unique_ptr<QLabel> frame;
    GridSchema schema;
    int hiddenBand = -1;
    std::unique_ptr<TableTreeModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<BandTreeView> view;
};

} // namespace

TEST(GridSchema, SaysWhatIsShownAndWhichBandShowsAField) {
    GridSchema schema;
    const int a = schema.addBand(QStringLiteral("Наименование товара"));
    const int b = schema.addBand(QStringLiteral("Ставка НДС"));
    auto mk = [](const char* name, const char* field, int band, EditorKind kind,
                 bool visible = true) {
        GridColumn c;
        c.name = QLatin1String(name);
        c.field = QLatin1String(field);
        c.caption = c.field;
        c.band = band;
        c.visible = visible;
        c.editor.kind = kind;
        return c;
    };
    const GridColumn name = mk("name_good_Column", "NAME_GOOD", a, EditorKind::Lookup);
    const GridColumn hidden = mk("my_bid_type_Column", "my_bid_type", a, EditorKind::None, false);
    const GridColumn nds = mk("name_NDS_Column", "name_nds", b, EditorKind::None);
    const GridColumn check = mk("base_good_Column", "BASE_GOOD", b, EditorKind::Check);
    QSignalSpy changes(&schema, &GridSchema::changed);
    EXPECT_EQ(schema.addColumn(name), 0);
    EXPECT_EQ(schema.addColumn(hidden), 1);
    EXPECT_EQ(schema.addColumn(nds), 2);
    EXPECT_EQ(schema.addColumn(check), 3);
    EXPECT_EQ(changes.count(), 4);
    EXPECT_THROW(schema.addColumn(nds), std::invalid_argument);
    GridColumn noBand = nds;
    noBand.name = QStringLiteral("other");
    noBand.band = 7;
    EXPECT_THROW(schema.addColumn(noBand), std::invalid_argument);

    EXPECT_EQ(schema.columnIndex(QStringLiteral("NAME_NDS_COLUMN")), 2);
    EXPECT_EQ(schema.bandColumns(a), std::vector<int>({0, 1}));
    EXPECT_EQ(schema.shownColumns(), std::vector<int>({0, 2, 3}));
    EXPECT_EQ(schema.bandCaptionOfField(QStringLiteral("name_NDS")), QStringLiteral("Ставка НДС"));
    EXPECT_EQ(schema.bandCaptionOfField(QStringLiteral("my_bid_type")), QString());

    schema.setBandVisible(b, false);
    EXPECT_EQ(schema.shownColumns(), std::vector<int>({0}));
    EXPECT_EQ(schema.visibleBands(), std::vector<int>({a}));
    EXPECT_EQ(schema.bandCaptionOfField(QStringLiteral("name_nds")), QString());
    schema.setBandVisible(b, true);
    schema.setBandCaption(b, QStringLiteral("НДС"));
    EXPECT_EQ(schema.bandCaptionOfField(QStringLiteral("name_nds")), QStringLiteral("НДС"));
    schema.setColumnVisible(1, true);
    EXPECT_EQ(schema.shownColumnOfField(QStringLiteral("MY_BID_TYPE")), 1);

    // What the models take: lookups edit, checks check, the rest as asked.
    const std::vector<TableColumn> columns = schema.tableColumns();
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_TRUE(columns[0].editable);
    EXPECT_FALSE(columns[1].editable);
    EXPECT_TRUE(columns[3].checkBox);
    EXPECT_FALSE(columns[3].editable);
}

TEST_F(BandTree, BandsSpanTheirShownColumnsAboveTheColumnCaptions) {
    BandHeaderView* head = view->bandHeader();
    // Band 0 holds the name and the prepayment columns.
    const QRect band0 = head->bandRect(0);
    EXPECT_EQ(band0.left(), head->sectionViewportPosition(col("name_good_Column")));
    EXPECT_EQ(band0.width(), head->sectionSize(0) + head->sectionSize(1));
    EXPECT_EQ(band0.height(), 60);
    EXPECT_EQ(head->bandAt(band0.center()), 0);
    EXPECT_TRUE(view->isColumnHidden(col("code_tnved_Column")));
    EXPECT_FALSE(head->bandRect(hiddenBand).isValid());
    const int withCaptions = head->sizeHint().height();
    EXPECT_GT(withCaptions, 60);

    // Hiding a column narrows its band; hiding a band hides its columns.
    schema.setColumnVisible(col("prepayment_Column"), false);
    EXPECT_TRUE(view->isColumnHidden(col("prepayment_Column")));
    EXPECT_EQ(head->bandRect(0).width(), head->sectionSize(0));
    schema.setBandVisible(1, false);
    EXPECT_TRUE(view->isColumnHidden(col("my_width_Column")));
    schema.setBandVisible(hiddenBand, true);
    EXPECT_FALSE(view->isColumnHidden(col("code_tnved_Column")));

    // The goods tree shows the bands alone.
    head->setColumnCaptionsVisible(false);
    EXPECT_EQ(head->sizeHint().height(), 60);
    EXPECT_EQ(view->viewport()->geometry().top() - view->frameWidth(), 60)
        << "the rows start below the bands";
    const QImage shot = view->grab().toImage();
    EXPECT_FALSE(shot.isNull());
}

TEST_F(BandTree, ArrowsTabAndKeysMoveBetweenCellsAndNodes) {
    view->setCurrentIndex(cell(1, "name_good_Column"));
    key(Qt::Key_Right);
    EXPECT_EQ(view->currentIndex(), cell(1, "prepayment_Column"));
    schema.setColumnVisible(col("my_width_Column"), false);
    key(Qt::Key_Right); // over the hidden column
    EXPECT_EQ(view->currentIndex(), cell(1, "start_price_Column"));
    key(Qt::Key_Left);
    EXPECT_EQ(view->currentIndex(), cell(1, "prepayment_Column"));
    key(Qt::Key_Down); // the column stays; the lot is closed, so lot 4 is next
    EXPECT_EQ(view->currentIndex(), cell(4, "prepayment_Column"));
    EXPECT_EQ(lots->value(QStringLiteral("ID_GOOD")).toInt(), 4) << "the table's cursor follows";

    // "+" and "-" open and close a lot; Left never closes one.
    view->setCurrentIndex(cell(1, "name_good_Column"));
    key(Qt::Key_Plus);
    EXPECT_TRUE(view->isExpanded(model->indexOfKey(1)));
    key(Qt::Key_Left);
    EXPECT_TRUE(view->isExpanded(model->indexOfKey(1)));
    key(Qt::Key_Down);
    EXPECT_EQ(view->currentIndex(), cell(2, "name_good_Column"));
    key(Qt::Key_Up);
    key(Qt::Key_Minus);
    EXPECT_FALSE(view->isExpanded(model->indexOfKey(1)));

    // Tab runs along the row and on to the next row's first cell.
    view->setCurrentIndex(cell(1, "code_tnved_Column"));
    schema.setBandVisible(hiddenBand, true);
    view->setCurrentIndex(cell(1, "code_tnved_Column"));
    key(Qt::Key_Tab);
    EXPECT_EQ(view->currentIndex(), cell(4, "name_good_Column"));
    key(Qt::Key_Backtab);
    EXPECT_EQ(view->currentIndex(), cell(1, "code_tnved_Column"));
}

TEST_F(BandTree, EnterOrF2EditsEscapeCancelsAndTheFilterDecides) {
    QSignalSpy ended(view.get(), &BandTreeView::editingEnded);
    view->setCurrentIndex(cell(4, "my_width_Column"));
    key(Qt::Key_F2);
    auto* line = qobject_cast<QLineEdit*>(view->activeEditor());
    ASSERT_NE(line, nullptr);
    QTest::keyClicks(line, QStringLiteral("12a3")); // the mask lets digits only
    EXPECT_EQ(line->text(), QStringLiteral("123"));
    key(Qt::Key_Escape);
    EXPECT_EQ(view->activeEditor(), nullptr);
    EXPECT_TRUE(value(4, "my_Width").isNull());
    EXPECT_EQ(ended.count(), 1);

    key(Qt::Key_Return);
    line = qobject_cast<QLineEdit*>(view->activeEditor());
    ASSERT_NE(line, nullptr);
    QTest::keyClicks(line, QStringLiteral("150"));
    key(Qt::Key_Return);
    EXPECT_EQ(view->activeEditor(), nullptr);
    EXPECT_EQ(value(4, "my_Width").toString(), QStringLiteral("150"));
    EXPECT_EQ(ended.count(), 2);

    // Cells the filter refuses open no editor (a position takes no width).
    view->setEditFilter([this](const QModelIndex& i) { return !model->parent(i).isValid(); });
    view->expandAll();
    view->setCurrentIndex(cell(2, "my_width_Column"));
    key(Qt::Key_F2);
    EXPECT_EQ(view->activeEditor(), nullptr);
    key(Qt::Key_Space);
    EXPECT_EQ(view->activeEditor(), nullptr);
    view->setCurrentIndex(cell(2, "base_good_Column"));
    key(Qt::Key_Space); // nor does a check toggle there
    EXPECT_FALSE(value(2, "BASE_GOOD").toBool());
}

TEST_F(BandTree, MoneySpinAndCheckCells) {
    EXPECT_EQ(view->columnDelegate()->moneyDisplay(1234567.5, 2),
              QStringLiteral("1\u00A0234\u00A0567,50"));
    EXPECT_EQ(ColumnDelegate::moneyDisplay(-0.001, 2), QStringLiteral("0,00"));
    EXPECT_EQ(ColumnDelegate::moneyDisplay(QVariant(), 2), QString());
    EXPECT_EQ(view->columnDelegate()->cellText(cell(4, "start_price_Column")),
              QStringLiteral("1\u00A0234,50"));
    // A column's own display text wins.
    GridColumn shown;
    shown.name = QStringLiteral("shown_Column");
    shown.field = QStringLiteral("START_PRICE");
    shown.band = 0;
    shown.editor.kind = EditorKind::Money;
    shown.displayText = [](const QModelIndex&) { return QStringLiteral("-"); };
    schema.addColumn(shown);

    model = std::make_unique<TableTreeModel>(lots.get(), QStringLiteral("ID_GOOD"),
                                             QStringLiteral("ADD_GOOD"), schema.tableColumns());
    view->setModel(model.get());
    EXPECT_EQ(view->columnDelegate()->cellText(cell(4, "shown_Column")), QStringLiteral("-"));

    view->setCurrentIndex(cell(4, "start_price_Column"));
    key(Qt::Key_F2);
    auto* line = qobject_cast<QLineEdit*>(view->activeEditor());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("1234,5"));
    line->clear();
    QTest::keyClicks(line, QStringLiteral("99.257")); // "." is ","; two decimals
    EXPECT_EQ(line->text(), QStringLiteral("99,25"));
    key(Qt::Key_Return);
    EXPECT_DOUBLE_EQ(value(4, "START_PRICE").toDouble(), 99.25);

    view->setCurrentIndex(cell(4, "prepayment_Column"));
    key(Qt::Key_F2);
    auto* spin = qobject_cast<QSpinBox*>(view->activeEditor());
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->maximum(), 100);
    spin->setValue(150);
    EXPECT_EQ(spin->value(), 100);
    key(Qt::Key_Return);
    EXPECT_EQ(value(4, "my_prepayment").toInt(), 100);

    QSignalSpy changed(view->columnDelegate(), &ColumnDelegate::valueChanged);
    view->setCurrentIndex(cell(4, "base_good_Column"));
    key(Qt::Key_Space);
    EXPECT_TRUE(value(4, "BASE_GOOD").toBool());
    EXPECT_EQ(changed.count(), 1);
    schema.setColumnReadOnly(col("base_good_Column"), true);
    key(Qt::Key_Space);
    EXPECT_TRUE(value(4, "BASE_GOOD").toBool());
}

TEST_F(BandTree, ALookupOpensFromTheKeyboardAndTheCellTakesTheKey) {
    QSignalSpy opening(view->columnDelegate(), &ColumnDelegate::popupOpening);
    QSignalSpy closing(view->columnDelegate(), &ColumnDelegate::popupClosed);
    view->setCurrentIndex(cell(4, "name_good_Column"));
    key(Qt::Key_F4);
    auto* combo = qobject_cast<TLookupComboBox*>(view->activeEditor());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(opening.count(), 1);
    EXPECT_TRUE(combo->view()->isVisible());
    EXPECT_GE(combo->view()->width(), 700);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Доска")) << "the cell's key is chosen";
    QAbstractItemModelTester listTester(combo->model(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);

    combo->setCurrentIndex(2);
    combo->hidePopup();
    EXPECT_EQ(closing.count(), 1);
    EXPECT_EQ(names->value(QStringLiteral("stat_good")).toInt(), 13)
        << "the close-up handler reads the chosen row";
    key(Qt::Key_Return);
    EXPECT_EQ(value(4, "NAME_GOOD").toString(), QStringLiteral("Брус"));

    // Alt+Down opens it too; a handler that makes it read-only keeps the value.
    QObject::connect(view->columnDelegate(), &ColumnDelegate::popupOpening,
                     [](const QModelIndex&, QWidget* editor) {
                         ColumnDelegate::setEditorReadOnly(editor, true);
                     });
    view->setCurrentIndex(cell(1, "name_good_Column"));
    key(Qt::Key_Down, Qt::AltModifier);
    combo = qobject_cast<TLookupComboBox*>(view->activeEditor());
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->view()->isVisible());
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Бревна"));
    key(Qt::Key_Return);
    EXPECT_EQ(value(1, "NAME_GOOD").toString(), QStringLiteral("Бревна"));
}

TEST_F(BandTree, AComboTakesTheTextAndAMemoEndsOnEnter) {
    view->setCurrentIndex(cell(4, "id_naprav_Column"));
    key(Qt::Key_F4);
    auto* combo = qobject_cast<TLookupComboBox*>(view->activeEditor());
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(combo->view()->isVisible());
    EXPECT_EQ(combo->currentText(), QStringLiteral("Продажа"));
    combo->setCurrentIndex(0);
    combo->hidePopup();
    key(Qt::Key_Return);
    EXPECT_EQ(value(4, "my_Name_Naprav").toString(), QStringLiteral("Покупка"));

    QSignalSpy started(view->columnDelegate(), &ColumnDelegate::editorStarted);
    view->setCurrentIndex(cell(4, "ready_Column"));
    key(Qt::Key_F2);
    auto* memo = qobject_cast<MemoEdit*>(view->activeEditor());
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(started.count(), 1);
    memo->insertPlainText(QStringLiteral("готов"));
    QMenu* menu = memo->createMenu(); // the memo's child
    QStringList items;
    for (const QAction* a : menu->actions())
        items << a->text();
    delete menu;
    EXPECT_EQ(items, QStringList({"Отменить", "Вырезать", "Копировать", "Вставить", "Удалить",
                                  "Выделить все"}));
    key(Qt::Key_Return);
    EXPECT_EQ(view->activeEditor(), nullptr);
    EXPECT_EQ(value(4, "add_information").toString(), QStringLiteral("готов"));
}

TEST_F(BandTree, APopupHostsTheFrameAndGivesItBack) {
    QSignalSpy opening(view->columnDelegate(), &ColumnDelegate::popupOpening);
    QSignalSpy closing(view->columnDelegate(), &ColumnDelegate::popupClosed);
    view->setCurrentIndex(cell(4, "delivery_period_new_Column"));
    key(Qt::Key_F4);
    auto* edit = qobject_cast<PopupEdit*>(view->activeEditor());
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isPopupOpen());
    EXPECT_EQ(opening.count(), 1);
    FramePopup* popup = FramePopup::hostOf(frame.get());
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(popup->height(), 150);
    // As wide as the cell, or as the frame needs.
    EXPECT_GE(popup->width(), edit->width());
    EXPECT_GE(popup->width(), frame->minimumWidth());

    // The frame asks for another height: left, top and width stay.
    const QRect before = popup->geometry();
    popup->requestHeight(260);
    EXPECT_EQ(popup->geometry(), QRect(before.topLeft(), QSize(before.width(), 260)));

    QTest::keyClick(popup, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(closing.count(), 1);
    EXPECT_EQ(FramePopup::hostOf(frame.get()), nullptr);
    EXPECT_EQ(frame->parentWidget(), nullptr);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(view->activeEditor(), nullptr);

    // The frame comes again the next time, from Alt+Down.
    key(Qt::Key_Down, Qt::AltModifier);
    ASSERT_NE(FramePopup::hostOf(frame.get()), nullptr);
    view.reset(); // closing the grid with the popup open leaves the frame alive
    EXPECT_EQ(frame->parentWidget(), nullptr);
}
