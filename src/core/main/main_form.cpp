#include "core/main/main_form.h"

#include "bidform/deliv_export_form.h"
#include "bidform/deliv_form.h"
#include "bidform/firms_cargo.h"
#include "bidform/main_parent_form.h"
#include "bidform/process_context.h"
#include "core/data/data_mod.h"
#include "core/main/frame_main.h"
#include "core/main/localization.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "platform/ui/grid_localizer.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/prompter.h"
#include "platform/ui/table_model.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QMoveEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace arb::core {

namespace {

constexpr int HeaderGridWidth = 509;
constexpr const char* HintProperty = "hint";

// The style greys a disabled icon by its colours only, so the grey standard
// icons look the same either way; a disabled button gets a faded one.
QIcon withDisabledLook(const QIcon& icon, const QSize& size) {
    QIcon result;
    for (const QSize& s : {size, size * 2}) {
        const QPixmap normal = icon.pixmap(s);
        if (normal.isNull())
            continue;
        QImage faded = normal.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < faded.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(faded.scanLine(y));
            for (int x = 0; x < faded.width(); ++x) {
                const int gray = qGray(line[x]);
                line[x] = qRgba(gray, gray, gray, qAlpha(line[x]) * 3 / 10);
            }
        }
        result.addPixmap(normal, QIcon::Normal);
        result.addPixmap(normal, QIcon::Active);
        result.addPixmap(QPixmap::fromImage(faded), QIcon::Disabled);
    }
    return result;
}

// Integer of a field of the session list's current row; 0 without one.
int sessionRowInt(const Tdata_Mod& dataMod, const char* field) {
    const table::Table* sessions = dataMod.sessions_CDS;
    if (sessions == nullptr || !sessions->active() || sessions->isEmpty())
        return 0;
    const table::Field* f = sessions->findField(QLatin1String(field));
    if (f == nullptr)
        return 0;
    return text::textToIntDef(text::variantToText(f->value()), 0);
}

} // namespace

Tmain_Form::Tmain_Form(Tdata_Mod& dataMod, QWidget* parent)
    : QMainWindow(parent), dataMod_(dataMod), stateView_(*this),
      programPath_(os::programFilePath()) {
    setObjectName(QStringLiteral("main_Form"));
    dataMod_.setMainFormState(&stateView_);
    buildActions();
    buildMenu();
    buildLayout();
    FormCreate();
}

Tmain_Form::~Tmain_Form() {
    setWaitCursor(false);
    if (dataMod_.mainFormState() == &stateView_)
        dataMod_.setMainFormState(nullptr);
}

// ---------------------------------------------------------------- layout

void Tmain_Form::buildActions() {
    QStyle* st = style();
    auto make = [this, st](QAction*& action, const char* name, const QString& caption,
                           QStyle::StandardPixmap icon, const QString& hint = QString()) {
        action = new QAction(st->standardIcon(icon), caption, this);
        action->setObjectName(QLatin1String(name));
        // A button without a hint shows none (Qt would show its caption).
        action->setProperty(HintProperty, hint);
        if (!hint.isEmpty())
            action->setToolTip(hint);
        return action;
    };
    make(tool_connect_TB, "tool_connect_TB", QStringLiteral("Подключить БД"),
         QStyle::SP_DriveNetIcon);
    make(file_open_TB, "file_open_TB", QStringLiteral("Открыть"), QStyle::SP_DialogOpenButton);
    make(file_save_TB, "file_save_TB", QStringLiteral("Сохранить"), QStyle::SP_DialogSaveButton);
    make(tool_add_TB, "tool_add_TB", QStringLiteral("Добавить "), QStyle::SP_FileIcon);
    make(tool_edit_TB, "tool_edit_TB", QStringLiteral("Редактировать"),
         QStyle::SP_FileDialogDetailedView);
    make(tool_del_TB, "tool_del_TB", QStringLiteral("Удалить"), QStyle::SP_TrashIcon);
    make(tool_seek_TB, "tool_seek_TB", QStringLiteral("Поиск"), QStyle::SP_FileDialogContentsView);
    make(archTlbn, "archTlbn", QStringLiteral("Архив "), QStyle::SP_DirIcon);
    make(page_one_TB, "page_one_TB", QStringLiteral("Окно просмотра"),
         QStyle::SP_FileDialogListView, QStringLiteral("Переход в  окно просмотра"));
    make(page_two_TB, "page_two_TB", QStringLiteral("Окно редактирования"),
         QStyle::SP_FileDialogInfoView, QStringLiteral("Переход в окно редактирования"));
    make(info_TB, "info_TB", QString(), QStyle::SP_MessageBoxInformation,
         QStringLiteral("Информационное окно"));
    make(tbNotice, "tbNotice", QString(), QStyle::SP_MessageBoxInformation,
         QStringLiteral("Доска объявлений"));
    make(client_show_TB, "client_show_TB", QStringLiteral("Клиенты брокера"),
         QStyle::SP_DirHomeIcon);
    make(tool_send_TB, "tool_send_TB", QStringLiteral("Отправить"), QStyle::SP_ArrowForward);
    make(btExcelOutput, "btExcelOutput", QString(), QStyle::SP_DialogSaveButton,
         QStringLiteral("Сохранить в Excel"));
    make(send_update_TB, "send_update_TB", QString(), QStyle::SP_BrowserReload);
    make(tool_clear_is_send_TB, "tool_clear_is_send_TB", QString(), QStyle::SP_DialogResetButton);
    make(setStartPriceTlbn, "setStartPriceTlbn", QStringLiteral("Сформировать котировочные цены"),
         QStyle::SP_BrowserReload,
         QStringLiteral(
             "Заполнение стартовой цены значением  цены биржевой котировки или ценового коридора"));
    make(delivBaseTB, "delivBaseTB", QStringLiteral("Базис поставки"), QStyle::SP_DirLinkIcon,
         QStringLiteral("Дополнительные базисы поставки"));
    make(firmsCargoTB, "firmsCargoTB", QStringLiteral("Грузоотправители"), QStyle::SP_ComputerIcon,
         QStringLiteral("Формирование объемов поставок  грузоотправителей "));
    make(electr_sched_Btn, "electr_sched_Btn", QStringLiteral("График поставки"),
         QStyle::SP_FileDialogContentsView);

    // The Excel button draws its own mark so it is not taken for "Сохранить".
    {
        QPixmap mark(32, 32);
        mark.fill(Qt::transparent);
        QPainter painter(&mark);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0x1D, 0x6F, 0x42));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(2, 4, 28, 24), 3, 3);
        painter.setPen(Qt::white);
        QFont f = painter.font();
        f.setBold(true);
        f.setPixelSize(13);
        painter.setFont(f);
        painter.drawText(QRectF(2, 4, 28, 24), Qt::AlignCenter, QStringLiteral("X"));
        btExcelOutput->setIcon(QIcon(mark));
    }

    for (QAction* check :
         {tool_add_TB, tool_edit_TB, tool_del_TB, tool_seek_TB, client_show_TB, delivBaseTB})
        check->setCheckable(true);
    for (QAction* off :
         {tool_add_TB, tool_edit_TB, tool_del_TB, tool_seek_TB, page_one_TB, page_two_TB, tbNotice})
        off->setEnabled(false);
    for (QAction* hidden : {archTlbn, info_TB, client_show_TB, send_update_TB,
                            tool_clear_is_send_TB, delivBaseTB, firmsCargoTB, electr_sched_Btn})
        hidden->setVisible(false);

    ToolBar1 = new QToolBar(QStringLiteral("ToolBar1"), this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar1->setIconSize(QSize(20, 20));
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    ToolBar1->addAction(tool_connect_TB);
    ToolBar1->addSeparator();
    ToolBar1->addAction(file_open_TB);
    ToolBar1->addAction(file_save_TB);
    ToolBar1->addSeparator();
    ToolBar1->addAction(tool_add_TB);
    ToolBar1->addAction(tool_edit_TB);
    ToolBar1->addAction(tool_del_TB);
    ToolBar1->addAction(tool_seek_TB);
    ToolBar1->addAction(archTlbn);
    ToolBar1->addSeparator();
    ToolBar1->addAction(page_one_TB);
    ToolBar1->addAction(page_two_TB);
    ToolBar1->addAction(info_TB);
    ToolBar1->addAction(tbNotice);
    ToolBar1->addAction(client_show_TB);
    ToolBar1->addSeparator();
    ToolBar1->addAction(tool_send_TB);
    ToolBar1->addAction(btExcelOutput);
    ToolBar1->addAction(send_update_TB);
    ToolBar1->addAction(tool_clear_is_send_TB);
    ToolBar1->addAction(setStartPriceTlbn);
    ToolBar1->addAction(delivBaseTB);
    ToolBar1->addAction(firmsCargoTB);
    ToolBar1->addAction(electr_sched_Btn);
    addToolBar(Qt::TopToolBarArea, ToolBar1);
    for (QAction* action : ToolBar1->actions()) {
        if (action->isSeparator())
            continue;
        action->setIcon(withDisabledLook(action->icon(), ToolBar1->iconSize()));
        if (QWidget* button = ToolBar1->widgetForAction(action))
            button->installEventFilter(this);
    }

    // The forms read these five from the window state; a press by the
    // trader goes into the state, and the buttons follow the state.
    setTool(bidform::MainTool::setStartPriceTlbn, true, false);
    connect(delivBaseTB, &QAction::toggled, this, [this](bool down) {
        setTool(bidform::MainTool::delivBaseTB, toolVisible(bidform::MainTool::delivBaseTB), down);
    });
    connect(client_show_TB, &QAction::toggled, this, [this](bool down) {
        setTool(bidform::MainTool::client_show_TB, toolVisible(bidform::MainTool::client_show_TB),
                down);
    });

    auto on = [this](QAction* action, void (Tmain_Form::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { guarded(handler); });
    };
    on(tool_connect_TB, &Tmain_Form::tool_connect_TBClick);
    on(file_open_TB, &Tmain_Form::file_open_TBClick);
    on(file_save_TB, &Tmain_Form::file_save_TBClick);
    on(tool_add_TB, &Tmain_Form::tool_add_TBClick);
    on(tool_edit_TB, &Tmain_Form::tool_edit_TBClick);
    on(tool_del_TB, &Tmain_Form::tool_del_TBClick);
    on(tool_seek_TB, &Tmain_Form::tool_seek_TBClick);
    on(archTlbn, &Tmain_Form::archTlbnClick);
    on(page_one_TB, &Tmain_Form::page_one_TBClick);
    on(page_two_TB, &Tmain_Form::page_two_TBClick);
    on(tbNotice, &Tmain_Form::tbNoticeClick);
    on(client_show_TB, &Tmain_Form::client_show_TBClick);
    on(tool_send_TB, &Tmain_Form::tool_send_TBClick);
    on(btExcelOutput, &Tmain_Form::btExcelOutputClick);
    on(setStartPriceTlbn, &Tmain_Form::setStartPriceTlbnClick);
    on(delivBaseTB, &Tmain_Form::delivBaseTBClick);
    on(firmsCargoTB, &Tmain_Form::firmsCargoTBClick);
    on(electr_sched_Btn, &Tmain_Form::electr_sched_BtnClick);
}

void Tmain_Form::buildMenu() {
    auto item = [this](QMenu* menu, QAction*& action, const char* name, const QString& caption,
                       void (Tmain_Form::*handler)()) {
        action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        if (handler != nullptr)
            connect(action, &QAction::triggered, this, [this, handler] { guarded(handler); });
    };
    QMenuBar* bar = menuBar();
    QMenu* fileMenu = bar->addMenu(QStringLiteral("Файл"));
    item(fileMenu, Connect_DB, "Connect_DB", QStringLiteral("Подключить БД"),
         &Tmain_Form::Connect_DBClick);
    item(fileMenu, file_open, "file_open", QStringLiteral("Открыть"),
         &Tmain_Form::file_open_TBClick);
    item(fileMenu, file_save, "file_save", QStringLiteral("Сохранить"),
         &Tmain_Form::file_save_TBClick);
    item(fileMenu, file_import, "file_import", QStringLiteral("Импорт"), nullptr);
    item(fileMenu, file_export, "file_export", QStringLiteral("Экспорт"), nullptr);
    file_import->setEnabled(false);
    file_export->setEnabled(false);
    fileMenu->addSeparator();
    item(fileMenu, file_exit, "file_exit", QStringLiteral("Выход"), nullptr);
    connect(file_exit, &QAction::triggered, this, &QWidget::close);

    QMenu* editMenu = bar->addMenu(QStringLiteral("Редактирование"));
    item(editMenu, page_two, "page_two", QStringLiteral("Окно редактирования"),
         &Tmain_Form::page_two_TBClick);
    item(editMenu, page_one, "page_one", QStringLiteral("Окно просмотра"),
         &Tmain_Form::page_one_TBClick);
    editMenu->addSeparator();
    item(editMenu, tool_add, "tool_add", QStringLiteral("Добавить "),
         &Tmain_Form::tool_add_TBClick);
    item(editMenu, tool_edit, "tool_edit", QStringLiteral("Редактировать"),
         &Tmain_Form::tool_edit_TBClick);
    item(editMenu, tool_del, "tool_del", QStringLiteral("Удалить"), &Tmain_Form::tool_del_TBClick);
    item(editMenu, tool_seek, "tool_seek", QStringLiteral("Поиск"), &Tmain_Form::tool_seek_TBClick);

    QMenu* toolsMenu = bar->addMenu(QStringLiteral("Инструменты"));
    item(toolsMenu, tool_send, "tool_send", QStringLiteral("Отправить"),
         &Tmain_Form::tool_send_TBClick);
    item(toolsMenu, client_show, "client_show", QStringLiteral("Клиенты брокера"),
         &Tmain_Form::client_show_TBClick);

    QMenu* helpMenu = bar->addMenu(QStringLiteral("Справка"));
    item(helpMenu, about, "about", QStringLiteral("О программе"), &Tmain_Form::aboutClick);
}

QWidget* Tmain_Form::buildHeaderGrid() {
    cxGrid1 = new QTableView;
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1Model = new QStandardItemModel(0, HeaderColumnCount, cxGrid1);
    const QStringList captions = {
        QStringLiteral("ФИО трейдера"),
        QStringLiteral("Рег. № трейдера"),
        QStringLiteral("Участник биржевой торговли"),
        QStringLiteral("Рег. № участника"),
        QStringLiteral("Клиент участника биржевой торговли"),
        QStringLiteral("Рег. № клиента"),
        QStringLiteral("Тип договора"),
        QStringLiteral("Обособленное структурное подразделение"),
    };
    cxGrid1Model->setHorizontalHeaderLabels(captions);
    cxGrid1->setModel(cxGrid1Model);
    cxGrid1->verticalHeader()->hide();
    cxGrid1->setSelectionMode(QAbstractItemView::NoSelection);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cxGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cxGrid1->setWordWrap(false);
    QHeaderView* head = cxGrid1->horizontalHeader();
    head->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    head->setSectionsClickable(false);
    head->setHighlightSections(false);
    // Captions wrap onto two lines; the widths fill the grid's 509 pixels.
    const int widths[HeaderColumnCount] = {150, 100, 150, 105, 230, 118, 100, 264};
    for (int c = 0; c < HeaderColumnCount; ++c)
        cxGrid1->setColumnWidth(c, widths[c]);
    head->setStretchLastSection(true);
    const int line = cxGrid1->fontMetrics().height();
    head->setFixedHeight(2 * line + 10);
    cxGrid1->verticalHeader()->setDefaultSectionSize(line + 8);
    cxGrid1->setFixedWidth(HeaderGridWidth);
    cxGrid1->setFixedHeight(head->height() + line + 8 + 2 * cxGrid1->frameWidth());
    for (int c : {ClientColumn, ClRegNumColumn, FirmBranchColumn})
        cxGrid1->setColumnHidden(c, true);
    return cxGrid1;
}

QWidget* Tmain_Form::buildSessionBox() {
    sessionBox = new QGroupBox(QStringLiteral("Выбор сессии"));
    sessionBox->setObjectName(QStringLiteral("sessionBox"));
    auto* grid = new QGridLayout(sessionBox);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);

    name_session_LookCombo = new TLookupComboBox(sessionBox);
    name_session_LookCombo->setObjectName(QStringLiteral("name_session_LookCombo"));
    name_session_LookCombo->setEnabled(false);
    name_session_LookCombo->setMinimumWidth(280);
    name_session_LookCombo->installEventFilter(this);
    // The list shows name, date and number of each session.
    auto* list = new QTreeView(name_session_LookCombo);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setAllColumnsShowFocus(true);
    list->header()->setStretchLastSection(true);
    name_session_LookCombo->setView(list);
    if (dataMod_.sessions_CDS != nullptr) {
        name_session_LookCombo->setModel(
            new ui::TableModel(dataMod_.sessions_CDS,
                               {{QStringLiteral("NAME_SESSION"), QStringLiteral("Наименование")},
                                {QStringLiteral("TIME_BEGIN"), QStringLiteral("Дата проведения")},
                                {QStringLiteral("ID_SESSION"), QStringLiteral("Номер")}},
                               name_session_LookCombo));
    }
    name_session_LookCombo->KeyFieldNames = QStringLiteral("ID_SESSION");
    connect(name_session_LookCombo, &TLookupComboBox::initPopup, this,
            [this] { guarded(&Tmain_Form::cxLookupComboBox1PropertiesInitPopup); });
    connect(name_session_LookCombo, &TLookupComboBox::closeUp, this,
            [this] { guarded(&Tmain_Form::cxLookupComboBox1PropertiesCloseUp); });
    connect(name_session_LookCombo, &QComboBox::currentIndexChanged, this,
            [this] { guarded(&Tmain_Form::name_session_LookComboPropertiesEditValueChanged); });

    checkboxArch = new QCheckBox(QStringLiteral("Из архива"), sessionBox);
    checkboxArch->setObjectName(QStringLiteral("checkboxArch"));
    checkboxArch->setVisible(false);
    connect(checkboxArch, &QCheckBox::clicked, this,
            [this] { guarded(&Tmain_Form::checkboxArchClick); });

    auto valueLabel = [this](QLabel*& label, const char* name) {
        label = new QLabel(sessionBox);
        label->setObjectName(QLatin1String(name));
        label->setMinimumWidth(90);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        label->setStyleSheet(QStringLiteral("color: navy"));
        label->setVisible(false);
        label->setTextFormat(Qt::PlainText);
    };
    valueLabel(number_ses_Label, "number_ses_Label");
    valueLabel(time_session_Label, "time_session_Label");
    valueLabel(stage_session_Label, "stage_session_Label");
    valueLabel(cur_date_Label, "cur_date_Label");

    grid->addWidget(name_session_LookCombo, 0, 0, 1, 3);
    grid->addWidget(checkboxArch, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Номер сессии:"), sessionBox), 1, 0);
    grid->addWidget(number_ses_Label, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Дата проведения сессии: "), sessionBox), 1, 2);
    grid->addWidget(time_session_Label, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Стадия сессии:"), sessionBox), 2, 0);
    grid->addWidget(stage_session_Label, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Текущая биржевая дата:"), sessionBox), 2, 2);
    grid->addWidget(cur_date_Label, 2, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    return sessionBox;
}

QWidget* Tmain_Form::buildEditingPage() {
    Second = new QWidget;
    Second->setObjectName(QStringLiteral("Second"));
    Second->setWindowTitle(QStringLiteral("Подаваемые заявки"));

    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(6, 6, 6, 6);
    strip->setSpacing(6);

    type_bid_ComboBox = new TLookupComboBox(Second);
    type_bid_ComboBox->setObjectName(QStringLiteral("type_bid_ComboBox"));
    type_bid_ComboBox->setEnabled(false);
    type_bid_ComboBox->setMinimumWidth(320);
    // The list shows the first column only; the key rides along.
    if (dataMod_.type_zajav_CDS != nullptr) {
        type_bid_ComboBox->setModel(
            new ui::TableModel(dataMod_.type_zajav_CDS,
                               {{QStringLiteral("NAME_ZAJAV"), QStringLiteral("NAME_ZAJAV")},
                                {QStringLiteral("ID_ZAJAV"), QStringLiteral("ID_ZAJAV")}},
                               type_bid_ComboBox));
    }
    type_bid_ComboBox->KeyFieldNames = QStringLiteral("ID_ZAJAV");
    connect(type_bid_ComboBox, &TLookupComboBox::initPopup, this,
            [this] { guarded(&Tmain_Form::type_bid_ComboBoxPropertiesInitPopup); });
    connect(type_bid_ComboBox, &TLookupComboBox::closeUp, this,
            [this] { guarded(&Tmain_Form::type_bid_ComboBoxPropertiesCloseUp); });

    auto* tradePlace = new TLookupComboBox(Second);
    tradePlace->setObjectName(QStringLiteral("GetTradePlace_ComboBox"));
    tradePlace->setEnabled(false);
    tradePlace->setMinimumWidth(200);
    if (dataMod_.GetTradePlace_CDS != nullptr) {
        tradePlace->setModel(
            new ui::TableModel(dataMod_.GetTradePlace_CDS,
                               {{QStringLiteral("place"), QStringLiteral("place")}}, tradePlace));
    }
    tradePlace->KeyFieldNames = QStringLiteral("place");
    connect(tradePlace, &TLookupComboBox::initPopup, this,
            [this] { guarded(&Tmain_Form::GetTradePlace_ComboBoxPropertiesInitPopup); });
    connect(tradePlace, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { setTradePlaceText(text); });
    GetTradePlace_ComboBox = tradePlace;

    lblBidsCounter = new QLabel(Second);
    lblBidsCounter->setObjectName(QStringLiteral("lblBidsCounter"));
    lblBidsCounter->setMinimumWidth(40);
    lblBidsCounter->setTextFormat(Qt::PlainText);

    my_bid_Panel = new QLabel(Second);
    my_bid_Panel->setObjectName(QStringLiteral("my_bid_Panel"));
    my_bid_Panel->setFrameShape(QFrame::StyledPanel);
    my_bid_Panel->setFrameShadow(QFrame::Sunken);
    my_bid_Panel->setAlignment(Qt::AlignCenter);
    my_bid_Panel->setTextFormat(Qt::PlainText);
    QFont bold = my_bid_Panel->font();
    bold.setBold(true);
    my_bid_Panel->setFont(bold);

    strip->addWidget(new QLabel(QStringLiteral("Тип заявки"), Second));
    strip->addWidget(type_bid_ComboBox);
    strip->addSpacing(10);
    strip->addWidget(new QLabel(QStringLiteral("Торговое место"), Second));
    strip->addWidget(GetTradePlace_ComboBox);
    strip->addSpacing(10);
    strip->addWidget(new QLabel(QStringLiteral("К-во заявок:"), Second));
    strip->addWidget(lblBidsCounter);
    strip->addWidget(my_bid_Panel, 1);

    second_TC = new QStackedWidget(Second);
    second_TC->setObjectName(QStringLiteral("second_TC"));
    first_TS = new QWidget(second_TC);
    first_TS->setObjectName(QStringLiteral("first_TS"));
    auto* hostLayout = new QVBoxLayout(first_TS);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    second_TC->addWidget(first_TS);

    auto* layout = new QVBoxLayout(Second);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(strip);
    layout->addWidget(second_TC, 1);
    return Second;
}

void Tmain_Form::buildLayout() {
    setWindowTitle(QStringLiteral("Подача заявок"));
    setMinimumSize(1024, 768);
    setWindowState(windowState() | Qt::WindowMaximized);
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralPanel"));
    auto* top = new QHBoxLayout;
    top->setContentsMargins(4, 4, 4, 2);
    top->setSpacing(8);
    top->addWidget(buildHeaderGrid(), 0, Qt::AlignTop);
    top->addWidget(buildSessionBox(), 1);

    cxPageControl1 = new QStackedWidget(central);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    cxPageControl1->setFrameShape(QFrame::StyledPanel);
    First = new QWidget;
    First->setObjectName(QStringLiteral("First"));
    First->setWindowTitle(QStringLiteral("Поданные заявки"));
    auto* firstLayout = new QVBoxLayout(First);
    firstLayout->setContentsMargins(0, 0, 0, 0);
    cxPageControl1->addWidget(First);
    cxPageControl1->addWidget(buildEditingPage());
    First->installEventFilter(this);
    Second->installEventFilter(this);

    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(top);
    layout->addWidget(cxPageControl1, 1);
    setCentralWidget(central);

    OpenDialog1.Filter = QStringLiteral("*.cds |*.cds|*.dbf|*.dbf|Все файлы|*.*");
    SaveDialog1.Filter = QStringLiteral("*.cds|*.cds");
    sdSaveExcel.Filter = QStringLiteral("Файлы Microsoft Excel|*.xls");
    ClAgreementsComboBox = {QStringLiteral("Поручения"), QStringLiteral("Комиссии")};
}

// ---------------------------------------------------------------- lifecycle

void Tmain_Form::FormCreate() {
    show_client_combo = 0;
    current_form = 0;
    cxGrid1Model->setRowCount(1);
    cxGrid1->setColumnHidden(TypeAgreementColumn, true);
    Version = QStringLiteral("1.83");
    cxPageControl1->setCurrentIndex(0);

    tool_seek_TB->setEnabled(false);
    client_show_TB->setEnabled(false);
    client_show->setEnabled(false);
    page_one_TB->setEnabled(false);
    page_one->setEnabled(false);
    btExcelOutput->setEnabled(false);

    andr_Form = new TframeMain(dataMod_, First);
    First->layout()->addWidget(andr_Form);
    // A change of view disables withdrawal; closing the deposit window
    // releases the deposit button; its focused row repaints the browser.
    connect(andr_Form, &TframeMain::viewChanged, this, [this] {
        tool_del_TB->setEnabled(false);
        tool_del->setEnabled(false);
    });
    connect(andr_Form, &TframeMain::depositClosed, this, [this] {
        resetDepositBtn();
        repaint();
    });
    connect(andr_Form, &TframeMain::depositRowChanged, this, [this] { repaint(); });
    andr_Form->pnlInfoM->setFixedWidth(15);
    andr_Form->iNumPage = 1;
    andr_Form->btnFilter->setEnabled(false);
    andr_Form->btnFilterClear->setEnabled(false);

    tool_edit_TB->setEnabled(false);
    tool_edit->setEnabled(false);
    tool_seek_TB->setEnabled(false);
    tool_seek->setEnabled(false);
    iToolEditEnable = 0;
    iExcelOutput = 0;

    bidform::FormatSettings& fs = bidform::formatSettings();
    fs.DecimalSeparator = QLatin1Char(',');
    fs.CurrencyString = QStringLiteral(",");
    fs.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
    fs.DateSeparator = QLatin1Char('.');

    iShowAgreementsComboBox = 0;
    // (the session combo's wheel is eaten in eventFilter)

    iBidType = 0;
    iReductionSession = 0;

    localize();
}

void Tmain_Form::localize() {
    loadGridLocalization(os::programFolder());
}

void Tmain_Form::FormShow() {}

void Tmain_Form::mainStateChanged() {
    const bidform::TMainWindowState& state = mainState();
    QAction* const tools[bidform::MainToolCount] = {delivBaseTB, setStartPriceTlbn, firmsCargoTB,
                                                    client_show_TB, electr_sched_Btn};
    for (int t = 0; t < bidform::MainToolCount; ++t) {
        if (QAction* tool = tools[t]) {
            tool->setVisible(state.tools[size_t(t)].visible);
            if (tool->isCheckable())
                tool->setChecked(state.tools[size_t(t)].down);
        }
    }
    if (number_ses_Label != nullptr)
        number_ses_Label->setText(state.number_ses_Label);
    if (time_session_Label != nullptr)
        time_session_Label->setText(state.time_session_Label);
    if (lblBidsCounter != nullptr) {
        lblBidsCounter->setText(state.lblBidsCounter ? QString::number(*state.lblBidsCounter)
                                                     : QString());
    }
    if (GetTradePlace_ComboBox != nullptr) {
        // A missing trade place shows red; otherwise the window colour.
        QPalette palette;
        if (state.tradePlaceMarked) {
            palette = GetTradePlace_ComboBox->palette();
            palette.setColor(QPalette::Base, Qt::red);
            palette.setColor(QPalette::Button, Qt::red);
        }
        GetTradePlace_ComboBox->setPalette(palette);
    }
}

void Tmain_Form::FormClose() {
    os::loadKeyboardLayout(LKL);
}

bool Tmain_Form::event(QEvent* e) {
    return QMainWindow::event(e);
}

void Tmain_Form::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (!e->spontaneous())
        FormShow();
}

void Tmain_Form::closeEvent(QCloseEvent* e) {
    FormClose();
    QMainWindow::closeEvent(e);
    if (e->isAccepted())
        emit closed();
}

void Tmain_Form::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    bidform::formatSettings().DecimalSeparator = QLatin1Char(',');
    if (!(windowState() & Qt::WindowMinimized))
        startRepaintTimer(true);
}

void Tmain_Form::moveEvent(QMoveEvent* e) {
    QMainWindow::moveEvent(e);
    startRepaintTimer(false);
}

void Tmain_Form::startRepaintTimer(bool onlyWhenIdle) {
    if (andr_Form == nullptr || cxPageControl1->currentWidget() != First || !isVisible())
        return;
    if (onlyWhenIdle && andr_Form->TimeRepaint->isActive())
        return;
    andr_Form->TimeRepaint->start();
}

bool Tmain_Form::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        if (auto* button = qobject_cast<QToolButton*>(watched)) {
            const QAction* action = button->defaultAction();
            if (action != nullptr && action->property(HintProperty).toString().isEmpty())
                return true;
        }
    }
    if (watched == name_session_LookCombo && e->type() == QEvent::Wheel) {
        // The wheel never changes the session.
        e->accept();
        return true;
    }
    if (e->type() == QEvent::Show && !e->spontaneous()) {
        if (watched == First)
            guarded(&Tmain_Form::FirstShow);
        else if (watched == Second)
            guarded(&Tmain_Form::SecondShow);
    }
    return QMainWindow::eventFilter(watched, e);
}

void Tmain_Form::guarded(void (Tmain_Form::*handler)()) {
    ui::runGuarded([this, handler] { (this->*handler)(); });
}

// ---------------------------------------------------------------- public operations

TMain_Parent_Form* Tmain_Form::getCurrentForm() const {
    if (current_form < 1 || current_form >= int(FormArray.size()))
        return nullptr;
    return FormArray[size_t(current_form)].data();
}

bool Tmain_Form::isDigit(const QString& text) const {
    return text::textToIntDef(text, -1) != -1;
}

void Tmain_Form::UpdateChildren() {
    if (TMain_Parent_Form* form = getCurrentForm())
        form->update_children();
}

void Tmain_Form::mainIsExpanded(bool& expanded) const {
    if (TMain_Parent_Form* form = getCurrentForm())
        expanded = form->isFocusedExpanded();
}

void Tmain_Form::mainSetExpanded(bool expanded) {
    if (TMain_Parent_Form* form = getCurrentForm())
        form->setFocusedExpanded(expanded);
}

void Tmain_Form::mainRepaint(const QVariant& value, const QVariant& id_good,
                             const QVariant& my_bid_type) {
    if (TMain_Parent_Form* form = getCurrentForm())
        form->setStartPriceFromExternal(value, id_good, my_bid_type);
}

void Tmain_Form::resetDepositBtn() {
    if (andr_Form != nullptr && andr_Form->depositBtn->isChecked())
        andr_Form->depositBtn->setChecked(false);
}

void Tmain_Form::repaint() {
    if (andr_Form != nullptr)
        andr_Form->refreshTree();
}

QVariant Tmain_Form::headerValue(HeaderColumn column) const {
    return cxGrid1Model->data(cxGrid1Model->index(0, column));
}

void Tmain_Form::setHeaderValue(HeaderColumn column, const QVariant& value) {
    cxGrid1Model->setData(cxGrid1Model->index(0, column), value);
}

bool Tmain_Form::headerColumnVisible(HeaderColumn column) const {
    return !cxGrid1->isColumnHidden(column);
}

// ---------------------------------------------------------------- pages

int Tmain_Form::activePage() const {
    return cxPageControl1->currentIndex();
}

void Tmain_Form::setActivePage(int page) {
    if (page == cxPageControl1->currentIndex())
        return;
    cxPageControl1PageChanging(page);
    cxPageControl1->setCurrentIndex(page);
}

void Tmain_Form::cxPageControl1PageChanging(int newPage) {
    switch (newPage) {
    case 0:
        setViewTools();
        break;
    case 1:
        if (!type_bid_ComboBox->currentText().isEmpty())
            setEditTools();
        break;
    default:
        tool_add_TB->setEnabled(false);
        if (iBlockSendButton == 0)
            tool_del_TB->setEnabled(true);
        tool_send_TB->setEnabled(false);
        tool_edit->setEnabled(true);
        break;
    }
}

void Tmain_Form::page_one_TBClick() {
    setActivePage(0);
    setViewTools();
    page_one_TB->setEnabled(false);
    page_one->setEnabled(false);
    btExcelOutput->setEnabled(false);
    page_two_TB->setEnabled(true);
    page_two->setEnabled(true);
    if (checkboxArch->isEnabled())
        checkboxArch->setVisible(true);
    if (checkboxArch->isChecked())
        showArchiveSession();
    sTypeBidComboText = type_bid_ComboBox->currentText();
    bidform::ProcessForms& forms = bidform::processForms();
    if (forms.delivForm != nullptr)
        forms.delivForm->hide();
    if (forms.delivExportForm != nullptr)
        forms.delivExportForm->hide();
    setTool(bidform::MainTool::delivBaseTB, false, false);
    showTool(bidform::MainTool::firmsCargoTB, false);
    depositProbe();
    if (sessionRowInt(dataMod_, "id_session_type") == 9) {
        andr_Form->depositBtn->setVisible(false);
        andr_Form->electr_sched_Btn->setVisible(true);
        showTool(bidform::MainTool::electr_sched_Btn, false);
        // The electric-power form's schedule window is hidden by that form.
    }
}

void Tmain_Form::page_two_TBClick() {
    setActivePage(1);
    page_one_TB->setEnabled(true);
    page_one->setEnabled(true);
    if (iExcelOutput == 1)
        btExcelOutput->setEnabled(true);
    page_two_TB->setEnabled(false);
    page_two->setEnabled(false);
    if (iBidType == 9 || iBidType == 12)
        tool_add_TB->setEnabled(false);
    const bool archiveTicked = checkboxArch->isChecked();
    checkboxArch->setVisible(false);
    if (archiveTicked)
        setSessionToBe();
    if (type_bid_ComboBox->currentText().isEmpty())
        tool_del_TB->setEnabled(false);
    setPriceAndBasisTools();
    setExportBasisBtnState();
    if (andr_Form->depositBtn->isChecked())
        andr_Form->depositBtn->setVisible(false);
    if (sessionRowInt(dataMod_, "id_session_type") == 9) {
        if (electric_power_Form != nullptr && getCurrentForm() == electric_power_Form.data())
            showTool(bidform::MainTool::electr_sched_Btn, true);
    }
    if (sessionRowInt(dataMod_, "id_session_stage") != 32)
        file_open_TB->setEnabled(true);
}

void Tmain_Form::FirstShow() {
    andr_Form->show();
    setViewTools();
    setArchiveBoxState();
    tool_del_TB->setEnabled(false);
}

void Tmain_Form::SecondShow() {
    setEditTools();
}

void Tmain_Form::setViewTools() {
    tool_add_TB->setEnabled(false);
    if (edit_del_visible)
        tool_edit_TB->setEnabled(true);
    else
        tool_edit_TB->setEnabled(andr_Form->hasCurrentRow());
    tool_send_TB->setEnabled(false);
    if (!mainState().number_ses_Label.isEmpty()) {
        if (!stage_session_Label->isHidden())
            tool_seek_TB->setEnabled(true);
        tool_edit_TB->setEnabled(andr_Form->hasCurrentRow());
    } else {
        tool_seek_TB->setEnabled(false);
    }
    file_open_TB->setEnabled(false);
    file_save_TB->setEnabled(false);
    showTool(bidform::MainTool::setStartPriceTlbn, false);
    showTool(bidform::MainTool::delivBaseTB, false);
}

void Tmain_Form::setEditTools() {
    tool_edit_TB->setEnabled(false);
    tool_seek_TB->setEnabled(false);
    if (type_bid_ComboBox->currentText().isEmpty())
        return;
    tool_add_TB->setEnabled(true);
    tool_del_TB->setEnabled(true);
    file_open_TB->setEnabled(true);
    file_save_TB->setEnabled(true);
    btExcelOutput->setEnabled(true);
    if (iBlockSendButton == 0)
        tool_send_TB->setEnabled(true);
    tool_seek_TB->setEnabled(false);
    tool_edit_TB->setEnabled(false);
}

// ---------------------------------------------------------------- form creation

void Tmain_Form::form_show() {
    // Queued: the combo's handler returns first, the form is made on the
    // next turn of the event loop, on this thread.
    QMetaObject::invokeMethod(
        this,
        [this] {
            guarded(&Tmain_Form::form_array_creating);
            setWaitCursor(false);
        },
        Qt::QueuedConnection);
}

TMain_Parent_Form* Tmain_Form::showFormOfType(int type, int multiBasis) {
    if (TMain_Parent_Form* hosted = getCurrentForm()) {
        if (current_form == type) {
            hosted->bid_type = type;
            hosted->iIsMultiBasis = multiBasis;
            hosted->show();
            return hosted;
        }
        hosted->close();
        FormArray[size_t(current_form)] = nullptr;
        delete hosted; // the per-class member reads as none from here on
        current_form = 0;
    }
    const bidform::TBidTypeEntry* entry = bidTypes().find(type);
    if (entry == nullptr)
        return nullptr;

    // The bid table's views stay frozen while the form binds to it.
    struct Frozen {
        explicit Frozen(table::Table* t) : table(t) {
            if (table != nullptr)
                table->disableControls();
        }
        ~Frozen() {
            if (table != nullptr)
                table->enableControls();
        }
        Frozen(const Frozen&) = delete;
        Frozen& operator=(const Frozen&) = delete;
        table::Table* table;
    } frozen(dataMod_.goods_CDS);

    TMain_Parent_Form* form = entry->create(first_TS);
    if (QPointer<TMain_Parent_Form>* member = formMember(entry->member))
        *member = form;
    form->iIsMultiBasis = multiBasis;
    if (entry->dialogAtCreation != bidform::BasesDialog::None)
        form->delivFormMain = bidform::basesDialog(entry->dialogAtCreation);
    hostForm(form, type);
    return form;
}

void Tmain_Form::hostForm(TMain_Parent_Form* form, int type) {
    if (form->parentWidget() != first_TS)
        form->setParent(first_TS);
    if (first_TS->layout()->indexOf(form) < 0)
        first_TS->layout()->addWidget(form);
    form->bid_type = type;
    form->type_market = text::textToIntDef(rSessionToBe.sIdTypemarket, 0);
    form->id_session = id_session;
    form->setMainForm(this);
    form->show();
    second_TC->setCurrentWidget(first_TS);
    FormArray[size_t(type)] = form;
    current_form = type;
}

QPointer<TMain_Parent_Form>* Tmain_Form::formMember(const QString& name) {
    const std::pair<const char*, QPointer<TMain_Parent_Form>*> members[] = {
        {"round_timber_Form", &round_timber_Form},
        {"round_timber_export_Form", &round_timber_export_Form},
        {"lumber_Form", &lumber_Form},
        {"lumber_export_Form", &lumber_export_Form},
        {"root_wood_Form", &root_wood_Form},
        {"veneer_export_new_Form", &veneer_export_new_Form},
        {"veneer_Form", &veneer_Form},
        {"paper_Form", &paper_Form},
        {"root_wood_buy_Form", &root_wood_buy_Form},
        {"paper_export_Form", &paper_export_Form},
        {"root_service_form", &root_service_form},
        {"root_service_buy_Form", &root_service_buy_Form},
        {"forestry_service_form", &forestry_service_form},
        {"forestry_service_buy_form", &forestry_service_buy_form},
        {"srvc_harvest_form", &srvc_harvest_form},
        {"srvc_cargo_handling_form", &srvc_cargo_handling_form},
        {"srvc_forest_culturing_form", &srvc_forest_culturing_form},
        {"srvc_forest_fire_safety_form", &srvc_forest_fire_safety_form},
        {"srvc_forest_buck_lumber_Form", &srvc_forest_buck_lumber_Form},
        {"srvc_forest_other_things_form", &srvc_forest_other_things_form},
        {"lumber_exp_new_Form", &lumber_exp_new_Form},
        {"lumber_exp_imp_Form", &lumber_exp_imp_Form},
        {"lumber_export_china_Form", &lumber_export_china_Form},
        {"petrol_form", &petrol_form},
        {"electric_power_Form", &electric_power_Form},
    };
    for (const auto& [memberName, member] : members) {
        if (name == QLatin1String(memberName))
            return member;
    }
    return nullptr;
}

// ---------------------------------------------------------------- commands

void Tmain_Form::aboutClick() {
    ui::prompter().inform(QStringLiteral("Версия программы: ") + Version);
}

// Filled by the connect, the session and type choice, the commands and the
// bid files.
void Tmain_Form::file_open_TBClick() {}
void Tmain_Form::file_save_TBClick() {}
void Tmain_Form::tool_add_TBClick() {}
void Tmain_Form::tool_edit_TBClick() {}
void Tmain_Form::tool_del_TBClick() {}
void Tmain_Form::tool_seek_TBClick() {}
void Tmain_Form::archTlbnClick() {}
void Tmain_Form::tbNoticeClick() {}
void Tmain_Form::client_show_TBClick() {}
void Tmain_Form::tool_send_TBClick() {}
void Tmain_Form::btExcelOutputClick() {}
void Tmain_Form::setStartPriceTlbnClick() {}
void Tmain_Form::delivBaseTBClick() {}
void Tmain_Form::firmsCargoTBClick() {}
void Tmain_Form::electr_sched_BtnClick() {}
void Tmain_Form::depositProbe() {
    if (andr_Form != nullptr)
        andr_Form->depositProbe();
}
void Tmain_Form::loadBrokerClients() {}

} // namespace arb::core
