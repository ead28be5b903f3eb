/*
 * Checks the main window from its first state to its destruction, reading it through the same
 * public actions, labels, combos and data sets that the program uses. Most tests get a ready
 * window from MainFormFixture as form, next to the data module dataMod and a recorder of prompts,
 * and call showForm() where the behaviour depends on the window being shown. Tests that need to
 * reach inside put a subclass of Tmain_Form into the same fixture template. Number formats,
 * tooltip, keyboard layout and grid texts belong to the whole process, so several tests set a
 * known value first or put the old one back. The grid text tests at the end need no window and use
 * a fixture of their own.
 */
#include "core/main/frame_main.h"
#include "core/main/localization.h"
#include "main_form_fixture.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "platform/ui/grid_localizer.h"
#include "platform/ui/lookup_combo.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QTreeView>
#include <QWheelEvent>
#include <algorithm>

using namespace arb;
using namespace arb::core;
using arb::core::fixture::MainFormFixture;
namespace fixture = arb::core::fixture;

namespace {

// Expected state of one action, found by its object name. For a hidden action the enabled value is
// not compared, so a row such as {"archTlbn", true, false} checks only that the action is hidden.
struct ToolState {
    const char* name;
    bool enabled;
    bool visible;
};

// Looks up each action by object name, so toolbar buttons and menu items can share one list. The
// ASSERT leaves only this helper: an unknown name ends the rest of the list, while the calling
// test runs on with a failure recorded. QAction::isVisible() is the action's own flag and does not
// need the window on screen, so lists can be checked before show().
void expectStates(const Tmain_Form& form, std::initializer_list<ToolState> states) {
    for (const ToolState& s : states) {
        const auto* action = form.findChild<QAction*>(QLatin1String(s.name));
        ASSERT_NE(action, nullptr) << s.name;
        EXPECT_EQ(action->isVisible(), s.visible) << s.name << " visible";
        // A hidden action always reads as disabled.
        if (s.visible) {
            EXPECT_EQ(action->isEnabled(), s.enabled) << s.name << " enabled";
        }
    }
}

// A hosted form that counts what the main window asks of it.
class CountingForm : public bidform::TMain_Parent_Form {
public:
    using TMain_Parent_Form::TMain_Parent_Form;
    void update_children() override { ++updates; }
    bool isFocusedExpanded() const override { return expanded; }
    void setFocusedExpanded(bool on) override { expanded = on; }
    void setStartPriceFromExternal(const QVariant& value, const QVariant& id_good,
                                   const QVariant& my_bid_type) override {
        // Keeps the three arguments in call order, so that one list comparison shows both the
        // values and their order.
        externalPrice = {value, id_good, my_bid_type};
    }
    int updates = 0;
    bool expanded = false;
    QVariantList externalPrice;
};

} // namespace

using MainForm = MainFormFixture<>;

TEST_F(MainForm, LayoutAndCaptions) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Подача заявок"));
    EXPECT_EQ(form->minimumSize(), QSize(1024, 768));
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(form->Version, QStringLiteral("1.83"));

    // One toolbar button as the user meets it. The name is the action's object name; text and hint
    // are compared exactly, including the trailing blanks in "Добавить " and "Архив " and the
    // double blanks inside some hints.
    struct Caption {
        const char* name;
        const char* text;
        const char* hint;
        bool checkable;
    };
    // An empty hint: the button shows no tooltip at all.
    const Caption captions[] = {
        {"tool_connect_TB", "Подключить БД", "", false},
        {"file_open_TB", "Открыть", "", false},
        {"file_save_TB", "Сохранить", "", false},
        {"tool_add_TB", "Добавить ", "", true},
        {"tool_edit_TB", "Редактировать", "", true},
        {"tool_del_TB", "Удалить", "", true},
        {"tool_seek_TB", "Поиск", "", true},
        {"archTlbn", "Архив ", "", false},
        {"page_one_TB", "Окно просмотра", "Переход в  окно просмотра", false},
        {"page_two_TB", "Окно редактирования", "Переход в окно редактирования", false},
        {"info_TB", "", "Информационное окно", false},
        {"tbNotice", "", "Доска объявлений", false},
        {"client_show_TB", "Клиенты брокера", "", true},
        {"tool_send_TB", "Отправить", "", false},
        {"btExcelOutput", "", "Сохранить в Excel", false},
        {"setStartPriceTlbn", "Сформировать котировочные цены",
         "Заполнение стартовой цены значением  цены биржевой котировки или ценового коридора",
         false},
        {"delivBaseTB", "Базис поставки", "Дополнительные базисы поставки", true},
        {"firmsCargoTB", "Грузоотправители", "Формирование объемов поставок  грузоотправителей ",
         false},
        {"electr_sched_Btn", "График поставки", "", false},
    };
    // The buttons need their final geometry, because each tooltip request below is aimed at the
    // centre of the button's rectangle.
    form->show();
    QCoreApplication::processEvents();
    // The buttons without a hint first: no tooltip may be up yet.
    for (bool withHint : {false, true}) {
        // Both passes walk the whole table and skip the rows of the other kind. In the first pass
        // withHint is false, so a row with an empty hint gives true == false and is checked, while
        // a row with a hint gives false == false and is skipped; the second pass turns this round.
        for (const Caption& c : captions) {
            if (QByteArray(c.hint).isEmpty() == withHint)
                continue;
            const auto* action = form->findChild<QAction*>(QLatin1String(c.name));
            ASSERT_NE(action, nullptr) << c.name;
            EXPECT_EQ(action->text(), QString::fromUtf8(c.text)) << c.name;
            EXPECT_EQ(action->isCheckable(), c.checkable) << c.name;
            // The tooltip belongs to the button that the toolbar made for the action, not to the
            // action itself. The const_cast only drops the const of the local pointer, since
            // widgetForAction() takes a plain QAction*.
            QWidget* button = form->ToolBar1->widgetForAction(const_cast<QAction*>(action));
            ASSERT_NE(button, nullptr) << c.name;
            const QPoint at = button->rect().center();
            QHelpEvent help(QEvent::ToolTip, at, button->mapToGlobal(at));
            // sendEvent() delivers the request at once, without the hover delay, so the tooltip
            // can be read on the next line.
            QApplication::sendEvent(button, &help);
            if (withHint)
                EXPECT_EQ(QToolTip::text(), QString::fromUtf8(c.hint)) << c.name;
            else
                EXPECT_FALSE(QToolTip::isVisible()) << c.name;
        }
    }
    // The tooltip is shared by the whole application and would otherwise stay up for a later test
    // that asks whether one is visible.
    QToolTip::hideText();

    const QStringList headers = {"ФИО трейдера",
                                 "Рег. № трейдера",
                                 "Участник биржевой торговли",
                                 "Рег. № участника",
                                 "Клиент участника биржевой торговли",
                                 "Рег. № клиента",
                                 "Тип договора",
                                 "Обособленное структурное подразделение"};
    ASSERT_EQ(form->cxGrid1->model()->rowCount(), 1);
    // The counts must match before the loop below, which uses one index for both the model's
    // columns and the list of captions.
    ASSERT_EQ(form->cxGrid1->model()->columnCount(), headers.size());
    for (int c = 0; c < headers.size(); ++c)
        EXPECT_EQ(form->cxGrid1->model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
    EXPECT_EQ(form->cxGrid1->width(), 509);
    using H = bidform::IMainForm;
    // All eight columns exist in the grid from the start, but only the trader and firm columns
    // show. The client, agreement and branch columns start hidden.
    for (H::HeaderColumn c : {H::FIOColumn, H::TrRegNumColumn, H::FirmColumn, H::FirmRegNumColumn})
        EXPECT_TRUE(form->headerColumnVisible(c)) << c;
    for (H::HeaderColumn c :
         {H::ClientColumn, H::ClRegNumColumn, H::TypeAgreementColumn, H::FirmBranchColumn})
        EXPECT_FALSE(form->headerColumnVisible(c)) << c;

    EXPECT_EQ(form->cxPageControl1->count(), 2);
    EXPECT_EQ(form->cxPageControl1->currentWidget(), form->First);
    EXPECT_EQ(form->First->windowTitle(), QStringLiteral("Поданные заявки"));
    EXPECT_EQ(form->Second->windowTitle(), QStringLiteral("Подаваемые заявки"));
    EXPECT_EQ(form->andr_Form->parentWidget(), form->First);
    EXPECT_EQ(form->andr_Form->pnlInfoM->width(), 15);
    EXPECT_EQ(form->andr_Form->iNumPage, 1);
    EXPECT_FALSE(form->andr_Form->btnFilter->isEnabled());
    EXPECT_FALSE(form->andr_Form->btnFilterClear->isEnabled());
    EXPECT_FALSE(form->name_session_LookCombo->isEnabled());
    EXPECT_FALSE(form->type_bid_ComboBox->isEnabled());
    // isHidden() tells that the check box itself was hidden. A false isVisible() could also come
    // from a hidden parent.
    EXPECT_TRUE(form->checkboxArch->isHidden());
    EXPECT_EQ(form->checkboxArch->text(), QStringLiteral("Из архива"));

    EXPECT_EQ(form->OpenDialog1.Filter, QStringLiteral("*.cds |*.cds|*.dbf|*.dbf|Все файлы|*.*"));
    EXPECT_EQ(form->SaveDialog1.Filter, QStringLiteral("*.cds|*.cds"));
    EXPECT_EQ(form->sdSaveExcel.Filter, QStringLiteral("Файлы Microsoft Excel|*.xls"));
    EXPECT_EQ(form->ClAgreementsComboBox, QStringList({"Поручения", "Комиссии"}));
}

// Checks the tools twice, because showing the window changes them: tool_send_TB is enabled on
// creation and disabled once the viewing page shows. Menu and toolbar are listed apart since they
// can differ for the same command; on creation page_two is enabled while page_two_TB is not.
TEST_F(MainForm, ToolAndMenuStatesAfterCreateAndShow) {
    // As created, before the viewing page shows.
    expectStates(*form, {{"tool_connect_TB", true, true},
                         {"tool_add_TB", false, true},
                         {"tool_edit_TB", false, true},
                         {"tool_del_TB", false, true},
                         {"tool_seek_TB", false, true},
                         {"archTlbn", true, false},
                         {"page_one_TB", false, true},
                         {"page_two_TB", false, true},
                         {"info_TB", true, false},
                         {"tbNotice", false, true},
                         {"client_show_TB", false, false},
                         {"tool_send_TB", true, true},
                         {"btExcelOutput", false, true},
                         {"send_update_TB", true, false},
                         {"tool_clear_is_send_TB", true, false},
                         {"delivBaseTB", true, false},
                         {"firmsCargoTB", true, false},
                         {"electr_sched_Btn", true, false},
                         // menu
                         {"Connect_DB", true, true},
                         {"file_import", false, true},
                         {"file_export", false, true},
                         {"file_exit", true, true},
                         {"page_one", false, true},
                         {"page_two", true, true},
                         {"tool_edit", false, true},
                         {"tool_seek", false, true},
                         {"client_show", false, true},
                         {"about", true, true}});

    // Showing the viewing page sets its tools.
    showForm();
    expectStates(*form, {{"tool_add_TB", false, true},
                         {"tool_edit_TB", false, true},
                         {"tool_del_TB", false, true},
                         {"tool_seek_TB", false, true},
                         {"tool_send_TB", false, true},
                         {"file_open_TB", false, true},
                         {"file_save_TB", false, true},
                         {"setStartPriceTlbn", true, false},
                         {"delivBaseTB", true, false}});
}

TEST_F(MainForm, ADisabledToolbarButtonLooksDisabled) {
    // Mean opacity of an icon's pixels.
    auto opacity = [](const QIcon& icon, QIcon::Mode mode) {
        // The icon may give a pixmap of another size than the one asked for, so the loops and the
        // mean use the image's real width and height.
        const QImage image = icon.pixmap(QSize(20, 20), mode).toImage();
        qint64 sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += qAlpha(image.pixel(x, y));
        // The mean runs from 0 for fully transparent to 255 for fully opaque. An icon without a
        // pixmap gives 0.0 / 0, which is NaN and fails the ASSERT_GT below.
        return double(sum) / (image.width() * image.height());
    };
    for (QAction* action : form->ToolBar1->actions()) {
        // A separator is an action too, but it has no icon to measure.
        if (action->isSeparator())
            continue;
        const double normal = opacity(action->icon(), QIcon::Normal);
        ASSERT_GT(normal, 0) << action->objectName().toStdString();
        // The disabled icon must have less than half the opacity of the normal one: with a normal
        // mean of 200, a disabled mean of 99 passes and 100 fails.
        EXPECT_LT(opacity(action->icon(), QIcon::Disabled), normal * 0.5)
            << action->objectName().toStdString();
    }
}

// Two demands pull against each other here: each column must be wide enough for its caption, and
// all shown columns together must stay within the screen. Widening one column may therefore mean
// narrowing another.
TEST_F(MainForm, TheLotBrowsersColumnsFitTheSmallestScreen) {
    // 1280 pixels wide, less the frames: every caption whole, no scroll bar.
    const QTreeView* tree = form->andr_Form->RoundForestIN;
    const QHeaderView* head = tree->header();
    const QFontMetrics metrics(head->font());
    int total = 0;
    for (int c = 0; c < head->count(); ++c) {
        if (head->isSectionHidden(c))
            continue;
        const QString caption = head->model()->headerData(c, Qt::Horizontal).toString();
        int widest = 0;
        // Only the longest word is measured, as a caption may break at its blanks. With words of
        // 40 and 70 pixels the column needs at least 71 pixels, not the width of the whole
        // caption.
        for (const QString& word : caption.split(QLatin1Char(' ')))
            widest = std::max(widest, metrics.horizontalAdvance(word));
        EXPECT_GT(head->sectionSize(c), widest) << caption.toStdString();
        total += head->sectionSize(c);
    }
    EXPECT_LE(total, 1260);
}

// A lookup combo shows one field of its data set and gives the key field of the same row as its
// value. The rows are filled in when the window already exists, so the combos must follow later
// changes of their data sets.
TEST_F(MainForm, LookupCombosGiveTheKeyOfTheChosenRow) {
    fixture::fillSessions(*dataMod->sessions_CDS);
    fixture::fillTypes(*dataMod->type_zajav_CDS);
    TLookupComboBox* sessions = form->name_session_LookCombo;
    TLookupComboBox* types = form->type_bid_ComboBox;
    EXPECT_EQ(sessions->KeyFieldNames, QStringLiteral("ID_SESSION"));
    EXPECT_EQ(types->KeyFieldNames, QStringLiteral("ID_ZAJAV"));
    EXPECT_EQ(static_cast<TLookupComboBox*>(form->GetTradePlace_ComboBox)->KeyFieldNames,
              QStringLiteral("place"));

    sessions->setCurrentIndex(1);
    EXPECT_EQ(sessions->currentText(), QStringLiteral("Пиломатериалы"));
    // The value is the key of the row and not its index: index 1 gives 102 here and 3 in the type
    // combo below.
    EXPECT_EQ(sessions->EditValue().toInt(), 102);
    types->setCurrentIndex(1);
    EXPECT_EQ(types->currentText(), QStringLiteral("Пиломатериалы"));
    EXPECT_EQ(types->EditValue().toInt(), 3);
    types->setCurrentIndex(-1);
    // With no row chosen the value is null, which callers can tell from a real key of 0.
    EXPECT_TRUE(types->EditValue().isNull());
}

// Goes back and forth between the two pages and checks the tools after every switch. The order
// matters, since each visit starts from the state the one before left: editing without a type,
// viewing, editing with a type, viewing, editing with a blocked type.
TEST_F(MainForm, PageSwitchesSetTheTools) {
    fixture::fillTypes(*dataMod->type_zajav_CDS);
    showForm();
    form->page_two_TB->setEnabled(true);

    // Editing page without a type: nothing to edit.
    form->type_bid_ComboBox->setCurrentIndex(-1);
    form->page_two_TBClick();
    EXPECT_EQ(form->cxPageControl1->currentWidget(), form->Second);
    // The page buttons and their menu twins switch together, and the page being shown has its own
    // button off. file_open_TB is on even without a type, while the tools for deleting, editing
    // and searching stay off.
    expectStates(*form, {{"page_one_TB", true, true},
                         {"page_one", true, true},
                         {"page_two_TB", false, true},
                         {"page_two", false, true},
                         {"tool_del_TB", false, true},
                         {"tool_edit_TB", false, true},
                         {"tool_seek_TB", false, true},
                         {"btExcelOutput", false, true},
                         {"file_open_TB", true, true}});

    // Back to the viewing page.
    form->page_one_TBClick();
    EXPECT_EQ(form->cxPageControl1->currentWidget(), form->First);
    expectStates(*form, {{"page_one_TB", false, true},
                         {"page_one", false, true},
                         {"page_two_TB", true, true},
                         {"page_two", true, true},
                         {"btExcelOutput", false, true},
                         {"tool_add_TB", false, true},
                         {"tool_send_TB", false, true},
                         {"tool_del_TB", false, true},
                         {"file_open_TB", false, true},
                         {"file_save_TB", false, true},
                         {"delivBaseTB", true, false}});

    // Editing page with a type chosen: the editing tools come on.
    form->type_bid_ComboBox->setCurrentIndex(0);
    // Set before the switch, because the tools are worked out during the page click. btExcelOutput
    // was off on both earlier checks and comes on here, with this flag set and a type chosen.
    form->iExcelOutput = 1;
    form->page_two_TBClick();
    expectStates(*form, {{"tool_add_TB", true, true},
                         {"tool_del_TB", true, true},
                         {"file_open_TB", true, true},
                         {"file_save_TB", true, true},
                         {"btExcelOutput", true, true},
                         {"tool_send_TB", true, true},
                         {"tool_edit_TB", false, true},
                         {"tool_seek_TB", false, true}});
    // Still empty, because the only return to the viewing page so far was made with no type
    // chosen. The next return stores the text of row 0, as the check after it shows.
    EXPECT_EQ(form->sTypeBidComboText, QString());

    // Types 9 and 12 take no "Добавить "; a blocked send stays off.
    form->page_one_TBClick();
    EXPECT_EQ(form->sTypeBidComboText, QStringLiteral("Лесоматериалы круглые"));
    // The type row stays the same; only the type number and the block flag change. Both
    // tool_add_TB and tool_send_TB were on in the last editing visit, so finding them off now is
    // due to these two values.
    form->iBidType = 9;
    form->iBlockSendButton = 1;
    form->page_two_TBClick();
    expectStates(*form, {{"tool_add_TB", false, true}, {"tool_send_TB", false, true}});
}

// A window whose session texts a test can set, as the session choice does.
class SessionWindow : public Tmain_Form {
public:
    using IMainForm::setSessionTexts;
    using IMainForm::setTradePlaceText;
    using Tmain_Form::Tmain_Form;
};
using SessionMainForm = MainFormFixture<SessionWindow>;

// Shows that the viewing tools depend on two separate things. tool_seek_TB follows the session
// texts, and tool_edit_TB follows edit_del_visible, which turns it on even though the session
// texts are empty by then. setViewTools() is called after each change, before the tools are
// checked.
TEST_F(SessionMainForm, ViewToolsFollowTheSessionShown) {
    showForm();
    form->setSessionTexts(QStringLiteral("101"), QStringLiteral("20.01.2025 10:00"));
    EXPECT_EQ(form->number_ses_Label->text(), QStringLiteral("101"));
    EXPECT_EQ(form->time_session_Label->text(), QStringLiteral("20.01.2025 10:00"));
    form->stage_session_Label->setVisible(true);
    form->setViewTools();
    expectStates(*form, {{"tool_seek_TB", true, true}, {"tool_edit_TB", false, true}});
    form->setSessionTexts(QString(), QString());
    EXPECT_EQ(form->number_ses_Label->text(), QString());
    form->setViewTools();
    expectStates(*form, {{"tool_seek_TB", false, true}});
    form->edit_del_visible = true;
    form->setViewTools();
    expectStates(*form, {{"tool_edit_TB", true, true}});
}

TEST_F(MainForm, WheelOverTheSessionComboKeepsTheSession) {
    fixture::fillSessions(*dataMod->sessions_CDS);
    showForm();
    QComboBox* combo = form->name_session_LookCombo;
    // The combo is created disabled, and a disabled widget takes no wheel events. Without this
    // line the test would pass without trying anything.
    combo->setEnabled(true);
    // Starts on the middle of three rows, so a turn either way would have a row to move to.
    combo->setCurrentIndex(1);
    ASSERT_EQ(combo->count(), 3);

    auto wheel = [](QWidget* target) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        // The number of turns is odd on purpose of the check: an ordinary combo would go from 1 to
        // 2, back to 1 and again to 2. With an even number it could end where it began and hide
        // the movement.
        for (int delta : {-120, 120, -120}) {
            QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &event);
        }
    };
    wheel(combo);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Пиломатериалы"));

    // The same turns do move a combo that does not eat them.
    QComboBox plain;
    // The counter-check. If the made-up wheel events moved no combo at all, the checks above would
    // prove nothing, so a plain combo with the same count and start row must end elsewhere.
    plain.addItems({"a", "b", "c"});
    plain.setCurrentIndex(1);
    plain.show();
    wheel(&plain);
    EXPECT_NE(plain.currentIndex(), 1);
}

namespace {
class DeferringForm : public Tmain_Form {
public:
    using Tmain_Form::Tmain_Form;
    // Replaces the creation of the hosted form by a count and a note of the type text at the
    // moment of the call. The tests can then tell when the creation runs and which choice it sees,
    // without building a real form.
    void form_array_creating() override {
        ++created;
        textAtCreation = type_bid_ComboBox->currentText();
    }
    int created = 0;
    QString textAtCreation;
};
} // namespace

using DeferredCreation = MainFormFixture<DeferringForm>;

// Closing the type list only queues the creation, which then runs from the event loop. The counter
// is therefore read both before and after processEvents(): 0 right after the call, 1 after the
// next turn.
TEST_F(DeferredCreation, TypeChoiceReturnsAtOnceAndTheFormComesOnTheNextTurn) {
    fixture::fillTypes(*dataMod->type_zajav_CDS);
    showForm();
    TLookupComboBox* combo = form->type_bid_ComboBox;
    combo->setEnabled(true);

    // Closing the list without a type creates nothing. (Opening the list
    // reloads it from the exchange: test_sessions.cpp chooses that way.)
    combo->setCurrentIndex(-1);
    form->type_bid_ComboBoxPropertiesCloseUp();
    // Gives a wrongly queued creation the chance to run; without this turn the count would be 0 in
    // any case.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->created, 0);

    combo->setCurrentIndex(1);
    form->type_bid_ComboBoxPropertiesCloseUp(); // returns before the form is made
    EXPECT_EQ(form->created, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->created, 1);
    // The chosen type must still stand in the combo when the delayed call comes, since the
    // creation reads it only then.
    EXPECT_EQ(form->textAtCreation, QStringLiteral("Пиломатериалы"));
    // One more turn shows that a single choice queues a single creation.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->created, 1);
}

// Destroys the window between the queuing and the turn that would run the creation. No value is
// compared; a call into the freed window would show itself as a crash or in a memory checker.
TEST_F(DeferredCreation, PendingCreationIsDroppedWithTheWindow) {
    fixture::fillTypes(*dataMod->type_zajav_CDS);
    form->type_bid_ComboBox->setCurrentIndex(0);
    form->type_bid_ComboBoxPropertiesCloseUp();
    form.reset();
    QCoreApplication::processEvents(); // must not reach the destroyed window
    SUCCEED();
}

TEST_F(MainForm, DecimalSeparatorIsCommaAgainAfterAResize) {
    showForm();
    // The settings are shared by the whole process and already hold a comma from the window's
    // creation. Putting a point there first means that only the resize can bring the comma back.
    bidform::formatSettings().DecimalSeparator = QLatin1Char('.');
    QResizeEvent resize(QSize(1100, 800), form->size());
    QApplication::sendEvent(form.get(), &resize);
    EXPECT_EQ(bidform::formatSettings().DecimalSeparator, QLatin1Char(','));

    // A real resize of the window, too.
    bidform::formatSettings().DecimalSeparator = QLatin1Char('.');
    // The window starts maximized, so it is first set back to normal; the larger size after that
    // makes a true change of size for which Qt sends its own resize event.
    form->setWindowState(Qt::WindowNoState);
    form->resize(form->width() + 40, form->height() + 20);
    QCoreApplication::processEvents();
    EXPECT_EQ(bidform::formatSettings().DecimalSeparator, QLatin1Char(','));
}

TEST_F(MainForm, ResizeStartsTheLotBrowserRepaintOnlyOnTheViewingPage) {
    showForm();
    // Showing the window may already have started the timer. It is stopped before each resize, so
    // that an active timer can only come from what follows.
    form->andr_Form->TimeRepaint->stop();
    QResizeEvent resize(QSize(1100, 800), form->size());
    QApplication::sendEvent(form.get(), &resize);
    EXPECT_TRUE(form->andr_Form->TimeRepaint->isActive());

    form->andr_Form->TimeRepaint->stop();
    // Page index 1 is the editing page; the viewing page is the current one after creation. The
    // same event is then sent again, so the page is the only difference between the two halves.
    form->setActivePage(1);
    QApplication::sendEvent(form.get(), &resize);
    EXPECT_FALSE(form->andr_Form->TimeRepaint->isActive());
}

// The formats are set for the whole process while the window is being created, so they are read
// here without showing it. The fields below them must start at 0, which stands for no type and no
// hosted form yet.
TEST_F(MainForm, FormCreateSetsTheProcessFormats) {
    bidform::FormatSettings& fs = bidform::formatSettings();
    EXPECT_EQ(fs.DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(fs.CurrencyString, QStringLiteral(","));
    EXPECT_EQ(fs.ShortDateFormat, QStringLiteral("dd.mm.yyyy"));
    EXPECT_EQ(fs.DateSeparator, QLatin1Char('.'));
    EXPECT_EQ(form->show_client_combo, 0);
    EXPECT_EQ(form->current_form, 0);
    EXPECT_EQ(form->iBidType, 0);
    EXPECT_EQ(form->iReductionSession, 0);
}

TEST_F(MainForm, AboutShowsTheVersionThroughThePrompter) {
    form->about->trigger();
    // Exactly one prompt must be recorded. The ASSERT also protects the first() below, which needs
    // a list that is not empty.
    ASSERT_EQ(prompts.prompts.size(), 1);
    const ui::Prompt& p = prompts.prompts.first();
    EXPECT_EQ(p.type, ui::Prompt::Type::Message);
    EXPECT_EQ(p.kind, ui::MessageKind::Information);
    EXPECT_EQ(p.text, QStringLiteral("Версия программы: 1.83"));
    EXPECT_EQ(p.caption, QString());
}

// Closing must hand back the keyboard layout kept in LKL. The test puts one layout in LKL and
// makes another one active, so finding the first active afterwards proves that the window restored
// it.
TEST_F(MainForm, ExitClosesTheWindowAndRestoresTheKeyboardLayout) {
    showForm();
    const QString before = os::activeKeyboardLayoutName();
    form->LKL = QStringLiteral("00000409");
    os::loadKeyboardLayout(QStringLiteral("00000419"));
    int closed = 0;
    // Counts the signal instead of only noting it, so a second closed signal for one exit would
    // fail the test.
    QObject::connect(form.get(), &Tmain_Form::closed, [&closed] { ++closed; });
    form->file_exit->trigger();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(os::activeKeyboardLayoutName(), QStringLiteral("00000409"));
    // The window has just set the layout from LKL, which need not be the one this test started
    // with, so the saved layout is put back for the tests that follow.
    os::loadKeyboardLayout(before);
}

// The table fixes the borders of what counts as an integer: leading blanks are taken but trailing
// ones are not, "$1F" is read as hexadecimal 31, and 99999999999 fails because it is above the
// 32-bit maximum of 2147483647. -1 gives false although it is a valid integer, so callers cannot
// use this check where -1 is a real value.
TEST_F(MainForm, IsDigitIsTrueForIntegersOtherThanMinusOne) {
    const struct {
        const char* text;
        bool digit;
    } cases[] = {{"12", true},  {"0", true},    {"-5", true},          {" 7", true},
                 {"$1F", true}, {"-1", false},  {"", false},           {"abc", false},
                 {"7 ", false}, {"1,5", false}, {"99999999999", false}};
    for (const auto& c : cases)
        EXPECT_EQ(form->isDigit(QString::fromUtf8(c.text)), c.digit) << c.text;
}

TEST_F(MainForm, OperationsReachTheHostedFormOnlyWhenThereIsOne) {
    // The page first_TS becomes the parent and would delete the form with itself. Deleting it by
    // hand further down is allowed, as a QObject takes itself off its parent.
    auto* hosted = new CountingForm(form->first_TS);
    form->FormArray[3] = hosted;

    // Slot 3 is filled but current_form is still 0, so no form is current. The calls that follow
    // must then do nothing, and expanded must keep the false it was given.
    EXPECT_EQ(form->getCurrentForm(), nullptr);
    form->UpdateChildren();
    form->mainSetExpanded(true);
    bool expanded = false;
    form->mainIsExpanded(expanded);
    EXPECT_FALSE(expanded);
    EXPECT_EQ(hosted->updates, 0);

    form->current_form = 3;
    EXPECT_EQ(form->getCurrentForm(), hosted);
    form->UpdateChildren();
    EXPECT_EQ(hosted->updates, 1);
    form->mainSetExpanded(true);
    form->mainIsExpanded(expanded);
    EXPECT_TRUE(expanded);
    form->mainRepaint(12.5, 7, 3);
    // The price, the goods id and the bid type arrive in the order in which they were passed to
    // mainRepaint().
    EXPECT_EQ(hosted->externalPrice, QVariantList({12.5, 7, 3}));

    // A freed form is none.
    delete hosted;
    // current_form is still 3 here, so the slot itself must notice that its form is gone and give
    // null instead of a dangling pointer.
    EXPECT_EQ(form->getCurrentForm(), nullptr);
    form->current_form = 40;
    EXPECT_EQ(form->getCurrentForm(), nullptr);
}

// The broker counts as visitor only when the client_show_TB tool is visible and not pressed, which
// is true for just the last of the four combinations. The loop ends in that state, and the trigger
// below starts from it.
TEST_F(MainForm, BrokerAsVisitorAndDepositButton) {
    const struct {
        bool visible, pressed, visitor;
    } cases[] = {
        {false, false, false}, {false, true, false}, {true, true, false}, {true, false, true}};
    using bidform::MainTool;
    for (const auto& c : cases) {
        form->showTool(MainTool::client_show_TB, c.visible);
        form->setToolDown(MainTool::client_show_TB, c.pressed);
        EXPECT_EQ(form->client_show_TB->isVisible(), c.visible);
        EXPECT_EQ(form->client_show_TB->isChecked(), c.pressed);
        EXPECT_EQ(form->isBrokerAsVisitor(), c.visitor) << c.visible << c.pressed;
    }
    // The trader's press goes into the state the forms read.
    form->showTool(MainTool::client_show_TB, true);
    // The tool is created disabled, and trigger() does nothing on a disabled action.
    form->client_show_TB->setEnabled(true);
    form->client_show_TB->trigger();
    // The last row left the tool unpressed, so one trigger must leave it pressed, and with that
    // the broker is no longer a visitor.
    EXPECT_EQ(form->toolDown(MainTool::client_show_TB), !cases[3].pressed);
    EXPECT_FALSE(form->isBrokerAsVisitor());

    form->andr_Form->depositBtn->setChecked(true);
    form->resetDepositBtn();
    EXPECT_FALSE(form->andr_Form->depositBtn->isChecked());
    // A second reset must leave the button released; a plain toggle would press it again here.
    form->resetDepositBtn();
    EXPECT_FALSE(form->andr_Form->depositBtn->isChecked());
}

// The data module reads the window through an interface pointer. The fields are changed after the
// pointer was fetched, so the getters must give the present values and not a copy taken earlier.
// Once the window is destroyed the pointer must be null, or the data module would read freed
// memory.
TEST_F(MainForm, DataModuleReadsTheWindowState) {
    IMainFormState* state = dataMod->mainFormState();
    ASSERT_NE(state, nullptr);
    form->show_client_combo = 1;
    form->reg_number_client = QStringLiteral("190000111");
    form->reg_number_broker = QStringLiteral("100000222");
    EXPECT_EQ(state->show_client_combo(), 1);
    EXPECT_EQ(state->reg_number_client(), QStringLiteral("190000111"));
    EXPECT_EQ(state->reg_number_broker(), QStringLiteral("100000222"));
    form.reset();
    EXPECT_EQ(dataMod->mainFormState(), nullptr);
}

// runGuarded() stops the exception, reports it as an error prompt with the exception's text
// unchanged, and returns false so that the caller knows the handler did not finish.
TEST_F(MainForm, AHandlerErrorReachesTheApplicationsHandler) {
    EXPECT_FALSE(
        ui::runGuarded([] { throw text::ConvertError("'x' is not a valid integer value"); }));
    ASSERT_EQ(prompts.prompts.size(), 1);
    EXPECT_EQ(prompts.prompts[0].kind, ui::MessageKind::Error);
    EXPECT_EQ(prompts.prompts[0].text, QStringLiteral("'x' is not a valid integer value"));
    EXPECT_EQ(prompts.prompts[0].caption, QString());
}

// ---------------------------------------------------------------- localisation

class Localisation : public ::testing::Test {
protected:
    // The localizer is shared by the whole process. Without the clearing, texts loaded by one test
    // would still be active in the next, and the check of the built-in texts would depend on the
    // order of the tests.
    void TearDown() override { ui::gridLocalizer().clear(); }
    // Each test gets a new, empty directory, which is removed together with the fixture.
    QTemporaryDir dir;
};

TEST_F(Localisation, WithoutTheFileTheBuiltInTextsStay) {
    ASSERT_TRUE(dir.isValid());
    // A missing file is reported by the return value alone, and the localizer stays inactive with
    // its built-in texts.
    EXPECT_FALSE(loadGridLocalization(dir.path()));
    EXPECT_FALSE(ui::gridLocalizer().active());
    EXPECT_EQ(ui::gridLocalizer().noDataText(), QStringLiteral("<No data to display>"));
}

TEST_F(Localisation, TheFileBesideTheProgramGivesTheRussianTexts) {
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("DevExRus100Proc.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is written in code page 1251, so the Russian texts only come out right if the
    // loader decodes it the same way. The same key stands under 1033 and 1049, the Windows
    // language numbers for US English and Russian, with different texts, which shows which section
    // was used.
    file.write(
        text::toCp1251(QStringLiteral("; grid texts\r\n"
                                      "[1033]\r\n"
                                      "scxGridNoDataInfoText=<No rows>\r\n"
                                      "[1049]\r\n"
                                      "scxGridNoDataInfoText=<Нет данных для отображения>\r\n"
                                      "scxGridGroupByBoxCaption=Перетащите сюда заголовок\r\n")));
    // Closing writes out the buffered text; the loader opens the file by itself and might
    // otherwise find it empty.
    file.close();

    ASSERT_TRUE(loadGridLocalization(dir.path()));
    const ui::GridLocalizer& loc = ui::gridLocalizer();
    EXPECT_TRUE(loc.active());
    EXPECT_EQ(loc.language(), QStringLiteral("Русский"));
    EXPECT_EQ(loc.noDataText(), QStringLiteral("<Нет данных для отображения>"));
    // The second argument is the text to fall back on. A key in the file wins over the "x" given
    // here, while the absent key below returns its fallback.
    EXPECT_EQ(loc.text(QStringLiteral("scxGridGroupByBoxCaption"), QStringLiteral("x")),
              QStringLiteral("Перетащите сюда заголовок"));
    EXPECT_EQ(loc.text(QStringLiteral("absentKey"), QStringLiteral("built-in")),
              QStringLiteral("built-in"));
}
