/*
 * Drives the controls for a lot's delivery term: a term list, a "from" point list, two dates, a
 * price flag and a grid of quarterly volumes. Edits go into a working row in goodsLocalCDS, which
 * loadLocalGoods copies from the current row of goods_CDS; closeToLot copies it back, checks the
 * lot, stores its term text and deletes the working row. Handlers write that row before they
 * decide what to enable or show, because the long-term test and the id lookups read the row and
 * not the widgets. Quarter rows of different lots share quarterValCDS, so the last filter set
 * decides which of them the checks, texts and total see. The export and domestic variants at the
 * end reuse the base steps with other rules for the flag and the schedule.
 */
#include "bidform/delivery_period_frame.h"

#include "bidform/main_form_access.h"
#include "bidform/main_parent_form.h"
#include "bidform/process_context.h"
#include "core/data/data_mod.h"
#include "platform/table/table.h"
#include "platform/text/text.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/prompter.h"
#include "platform/ui/table_model.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <stdexcept>

namespace arb::bidform {

namespace {

// Heights in pixels. The full one leaves 342 - 138 = 204 for the schedule below the top panel, the
// half one little more than the top panel itself.
constexpr int kFullHeight = 342;
constexpr int kHalfHeight = 140;
constexpr int kTopPanelHeight = 138;
// The shortest term or date range for which the price flag is offered. It is compared with >=, so
// exactly 180 days already counts.
constexpr int kLongTermDays = 180;
// The term given by both dates (no "from" point).
constexpr int kTermByDates = 32;
// The "from" point that needs the start date.
constexpr int kFromStartDate = 3;

// The working row and the lot use the same field names, which lets saveToGoods and loadLocalGoods
// copy in a loop. The two date names also serve the quarter rows.
const QString kDateBegin = QStringLiteral("date_begin");
const QString kDateEnd = QStringLiteral("date_end");
const QString kDeliveryPeriod = QStringLiteral("delivery_period");
const QString kDOn = QStringLiteral("d_on");
const QString kIsActive = QStringLiteral("is_active");

// A stored date text ("dd.mm.yyyy"); invalid when empty or no date, which
// the frame reads as an unset date.
QDate dateOf(const QString& textValue) {
    // A text of spaces alone counts as empty too.
    if (textValue.trimmed().isEmpty())
        return QDate();
    try {
        return text::textToDate(textValue);
    } catch (const text::ConvertError&) {
        return QDate();
    }
}

// Null for a table that is absent, closed or empty, or lacks the field, so callers can read
// without checking first. A null result does not tell these cases apart from a field that is null
// itself.
QVariant currentValue(const table::Table* t, const QString& field) {
    if (t == nullptr || !t->active() || t->isEmpty() || t->findField(field) == nullptr)
        return QVariant();
    return t->value(field);
}

// A field of the list row whose shown text is `textValue`; the list's cursor
// goes there, as a choice in its combo would take it. Null when the list
// does not hold the text.
QVariant listField(table::Table* list, const QString& shownField, const QString& textValue,
                   const QString& field) {
    // An empty text stands for "nothing chosen" and must not match a list row whose text is empty.
    if (textValue.isEmpty() || !list->active() || list->isEmpty())
        return QVariant();
    // The current row is tried first. If several rows share the text, the one under the cursor is
    // kept instead of being swapped for another.
    if (currentValue(list, shownField).toString() != textValue &&
        !list->locate(shownField, textValue))
        return QVariant();
    return currentValue(list, field);
}

// Null, 0 and text that is no number all read as false.
bool isOne(const QVariant& v) {
    return !v.isNull() && v.toInt() == 1;
}

// Volumes: digits, a decimal comma, up to four decimals.
class VolumeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The editor owns its validator, so both go together when the edit ends.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override {
        auto* edit = new QLineEdit(parent);
        edit->setAlignment(Qt::AlignCenter);
        // Each part of the pattern is optional, so an emptied cell is accepted. 12,3456 passes,
        // 12,34567 does not, and a dot is refused.
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9]*[,]*[0-9]?[0-9]?[0-9]?[0-9]?")), edit));
        return edit;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Set after the base call, which takes the alignment from the model when the model gives
        // one and would overwrite this.
        option->displayAlignment = Qt::AlignCenter;
    }
};

// Column captions on up to two lines, so the schedule fits the frame's width.
class WrappingHeader : public QHeaderView {
public:
    explicit WrappingHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
        // Room for two text lines plus 8 pixels. A caption that wraps onto a third line does not
        // fit.
        setFixedHeight(2 * fontMetrics().height() + 8);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        QStyleOptionHeader option;
        // Fills in only what holds for the whole header; the rectangle and the section have to be
        // set by hand.
        initStyleOption(&option);
        option.rect = rect;
        option.section = logicalIndex;
        const QString caption = model()->headerData(logicalIndex, orientation()).toString();
        // With no text in the option the style draws just the frame of the section. The wrapped
        // caption is painted separately below and would otherwise appear twice.
        option.text.clear();
        painter->save();
        style()->drawControl(QStyle::CE_Header, &option, painter, this);
        // Undoes whatever pen or clipping the style left behind before the caption is drawn.
        painter->restore();
        painter->drawText(rect.adjusted(3, 1, -3, -1), Qt::AlignCenter | Qt::TextWordWrap, caption);
    }
};

} // namespace

// ---------------------------------------------------------------- creation

TdeliveryPeriodFrame::TdeliveryPeriodFrame(QWidget* owner, core::Tdata_Mod* dataMod,
                                           IMainForm* mainForm)
    : TdeliveryPeriodFrame(owner, dataMod, mainForm, kFullHeight, 0) {}

// The variants pass their own height and mode. With mode 0 the date handlers hide the price flag,
// above 0 they offer it for long terms, and 2 also lets ticking it build the schedule. A null data
// module is replaced by the process-wide one.
TdeliveryPeriodFrame::TdeliveryPeriodFrame(QWidget* owner, core::Tdata_Mod* dataMod,
                                           IMainForm* mainForm, int windowHeight,
                                           int checkBoxAndGraphic)
    : QWidget(owner), iWindowHeight(windowHeight), iCheckBoxAndGraphic(checkBoxAndGraphic),
      iWindowHeightSave(windowHeight),
      dataMod_(dataMod != nullptr ? dataMod : processForms().data_Mod), mainForm_(mainForm),
      owner_(owner) {
    // build() reads the module's tables at once, so the frame cannot exist without it.
    if (dataMod_ == nullptr)
        throw std::logic_error("the delivery period frame needs the data module");
    setObjectName(QStringLiteral("deliveryPeriodFrame"));
    // A popup lends the frame a parent of its own and gives it back without
    // one: the frame still lives exactly as long as its form.
    if (owner != nullptr)
        connect(owner, &QObject::destroyed, this, [this] { delete this; });
    // Starts with a full stop because textPrepare appends it straight to the finished term text.
    sLongTermDeal = QStringLiteral(
        ". С корректировкой цены в соответствии с квартальными биржевыми котировками");
    build();
    // Needs the controls that build() creates, so it must follow it.
    baselineControls();
    resize(520, iWindowHeight);
}

TdeliveryPeriodFrame::~TdeliveryPeriodFrame() = default;

// Creates the widgets first and connects their signals last, so that setting them up does not run
// the handlers.
void TdeliveryPeriodFrame::build() {
    auto* top = new QWidget(this);
    top->setFixedHeight(kTopPanelHeight);

    delivery_period_Group = new QGroupBox(QStringLiteral("Срок поставки"), top);
    termModel_ =
        new ui::TableModel(dm().term_CDS, {{QStringLiteral("term"), QStringLiteral("term")}}, this);
    delivery_period_Combo = new ui::TLookupComboBox(delivery_period_Group);
    delivery_period_Combo->setObjectName(QStringLiteral("delivery_period_Combo"));
    delivery_period_Combo->setModel(termModel_);
    delivery_period_Combo->KeyFieldNames = QStringLiteral("term");
    // A combo box selects the first row when it gets a filled model; -1 keeps it blank until a
    // term is chosen or showLocalRow fills it.
    delivery_period_Combo->setCurrentIndex(-1);
    methodModel_ = new ui::TableModel(
        dm().GetDelivMethod_CDS,
        {{QStringLiteral("name_deliv_method"), QStringLiteral("name_deliv_method")}}, this);
    begin_period_Combo = new ui::TLookupComboBox(delivery_period_Group);
    begin_period_Combo->setObjectName(QStringLiteral("begin_period_Combo"));
    begin_period_Combo->setModel(methodModel_);
    begin_period_Combo->KeyFieldNames = QStringLiteral("name_deliv_method");
    begin_period_Combo->setCurrentIndex(-1);
    // Stays closed until a term is chosen, because the "from" point only adds to a term.
    begin_period_Combo->setEnabled(false);
    for (QComboBox* combo : {static_cast<QComboBox*>(delivery_period_Combo),
                             static_cast<QComboBox*>(begin_period_Combo)}) {
        // Long terms must not widen the frame; the list shows them whole.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(16);
        combo->view()->setMinimumWidth(320);
    }
    {
        auto* grid = new QGridLayout(delivery_period_Group);
        grid->addWidget(new QLabel(QStringLiteral("1"), delivery_period_Group), 0, 0);
        grid->addWidget(delivery_period_Combo, 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("2"), delivery_period_Group), 1, 0);
        grid->addWidget(begin_period_Combo, 1, 1);
        grid->setColumnStretch(1, 1);
    }

    dates_Group = new QGroupBox(QStringLiteral("Даты поставки"), top);
    start_date_Label = new QLabel(QStringLiteral("Начала"), dates_Group);
    start_date_Label->setObjectName(QStringLiteral("start_date_Label"));
    start_date_Edit = new ui::TDateEdit(dates_Group);
    start_date_Edit->setObjectName(QStringLiteral("start_date_Edit"));
    end_date_Label = new QLabel(QStringLiteral("Окончания"), dates_Group);
    end_date_Label->setObjectName(QStringLiteral("end_date_Label"));
    end_date_Edit = new ui::TDateEdit(dates_Group);
    end_date_Edit->setObjectName(QStringLiteral("end_date_Edit"));
    {
        auto* grid = new QGridLayout(dates_Group);
        grid->addWidget(start_date_Label, 0, 0);
        grid->addWidget(start_date_Edit, 0, 1);
        grid->addWidget(end_date_Label, 1, 0);
        grid->addWidget(end_date_Edit, 1, 1);
    }

    alter_price_CheckBox1 =
        new QCheckBox(QStringLiteral("с изменяемой (корректируемой) ценой"), top);
    alter_price_CheckBox1->setObjectName(QStringLiteral("alter_price_CheckBox1"));
    // A hint for the case where the flag is ticked in mode 2 but the working row has no start
    // date. It goes away when a start date is accepted or the flag is cleared.
    Label4 = new QLabel(
        QStringLiteral("Для формирования графика поставки необходимо указать дату начала поставки"),
        top);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setStyleSheet(QStringLiteral("color: green;"));
    Label4->setWordWrap(true);
    Label4->hide();

    {
        auto* groups = new QHBoxLayout;
        groups->addWidget(delivery_period_Group, 3);
        groups->addWidget(dates_Group, 2);
        auto* box = new QVBoxLayout(top);
        box->setContentsMargins(4, 2, 4, 2);
        box->setSpacing(2);
        box->addLayout(groups);
        box->addWidget(alter_price_CheckBox1);
        box->addWidget(Label4);
        // Keeps the groups at the top while the flag and the hint below them are hidden.
        box->addStretch(1);
    }

    Panel2 = new QGroupBox(QStringLiteral("График поставки"), this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    // The order of these columns matters: the proxy sorts by column 0, the volume delegate sits on
    // column 3 and the widths are given by position. Moving a column means changing those places
    // too.
    graphicModel_ =
        new ui::TableModel(dm().quarterValCDS,
                           {{QStringLiteral("id_quarter"), QStringLiteral("Номер")},
                            {QStringLiteral("date_begin"), QStringLiteral("Дата начала периода")},
                            {QStringLiteral("date_end"), QStringLiteral("Дата окончания  периода")},
                            {QStringLiteral("value"), QStringLiteral("Объем поставки"), true},
                            {QStringLiteral("name_ed_izm"), QStringLiteral("Ед. изм.")}},
                           this);
    graphicSorted_ = new QSortFilterProxyModel(this);
    graphicSorted_->setSourceModel(graphicModel_);
    // Sorts by the value role and not by the shown text; as text, period 10 would come before
    // period 2.
    graphicSorted_->setSortRole(ui::ValueRole);
    graphicSorted_->sort(0, Qt::AscendingOrder);
    graphic_Grid = new QTableView(Panel2);
    graphic_Grid->setObjectName(QStringLiteral("graphic_Grid"));
    graphic_Grid->setModel(graphicSorted_);
    // A view does not take ownership of its delegate, so the grid is made its parent.
    graphic_Grid->setItemDelegateForColumn(3, new VolumeDelegate(graphic_Grid));
    graphic_Grid->setHorizontalHeader(new WrappingHeader(graphic_Grid));
    graphic_Grid->verticalHeader()->hide();
    graphic_Grid->horizontalHeader()->setStretchLastSection(true);
    graphic_Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    graphic_Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    graphic_Grid->setEditTriggers(QAbstractItemView::DoubleClicked |
                                  QAbstractItemView::EditKeyPressed |
                                  QAbstractItemView::AnyKeyPressed);
    // Only four widths for five columns: the last one stretches over the space that is left.
    const int widths[4] = {52, 105, 128, 105};
    for (int column = 0; column < 4; ++column)
        graphic_Grid->setColumnWidth(column, widths[column]);
    graphic_sum_Label = new QLabel(Panel2);
    graphic_sum_Label->setObjectName(QStringLiteral("graphic_sum_Label"));
    graphic_sum_Label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    {
        auto* box = new QVBoxLayout(Panel2);
        box->setContentsMargins(4, 2, 4, 2);
        box->addWidget(graphic_Grid, 1);
        box->addWidget(graphic_sum_Label);
    }

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(top);
    main->addWidget(Panel2, 1);
    main->addStretch(); // the top panel stays on top while the schedule is hidden

    connect(delivery_period_Combo, &ui::TLookupComboBox::initPopup, this,
            [this] { guarded(&TdeliveryPeriodFrame::delivery_period_ComboPropertiesInitPopup); });
    connect(delivery_period_Combo, &ui::TLookupComboBox::closeUp, this,
            [this] { guarded(&TdeliveryPeriodFrame::delivery_period_ComboPropertiesCloseUp); });
    connect(begin_period_Combo, &ui::TLookupComboBox::closeUp, this,
            [this] { guarded(&TdeliveryPeriodFrame::begin_period_ComboPropertiesCloseUp); });
    connect(start_date_Edit, &ui::TDateEdit::closeUp, this,
            [this] { guarded(&TdeliveryPeriodFrame::start_date_EditPropertiesCloseUp); });
    connect(end_date_Edit, &ui::TDateEdit::closeUp, this,
            [this] { guarded(&TdeliveryPeriodFrame::end_date_EditPropertiesCloseUp); });
    // toggled fires for changes made by code as well. Unticking a ticked box with setChecked
    // therefore runs flagChanged; setFlagQuietly exists to avoid that.
    connect(alter_price_CheckBox1, &QCheckBox::toggled, this,
            [this] { guarded(&TdeliveryPeriodFrame::flagChanged); });
    connect(graphicModel_, &ui::TableModel::editFailed, this,
            [this] { showMessage(QStringLiteral("Неправильный ввод данных!")); });
    // The total hangs on the model's signals and not on the code that changes the rows, so methods
    // that add or delete quarter rows do not refresh it themselves.
    connect(graphicModel_, &QAbstractItemModel::modelReset, this,
            &TdeliveryPeriodFrame::updateGraphicSum);
    connect(graphicModel_, &QAbstractItemModel::rowsInserted, this,
            &TdeliveryPeriodFrame::updateGraphicSum);
    connect(graphicModel_, &QAbstractItemModel::rowsRemoved, this,
            &TdeliveryPeriodFrame::updateGraphicSum);
    connect(graphicModel_, &QAbstractItemModel::dataChanged, this,
            &TdeliveryPeriodFrame::updateGraphicSum);
    // The connections were made only now, so the label gets its first text by hand.
    updateGraphicSum();
}

// Opens an editor only where the working row already holds a value. This is the starting point;
// setInterface then opens or closes more according to the term and the "from" point.
void TdeliveryPeriodFrame::baselineControls() {
    const bool from = !localText(kDOn).isEmpty();
    const bool start = !localText(kDateBegin).isEmpty();
    const bool end = !localText(kDateEnd).isEmpty();
    begin_period_Combo->setEnabled(from);
    start_date_Label->setEnabled(start);
    start_date_Edit->setEnabled(start);
    end_date_Label->setEnabled(end);
    end_date_Edit->setEnabled(end);
}

// Tries the window given to the constructor, then the one belonging to the owner's form, then the
// process-wide one. The caller checks the result for null.
IMainForm* TdeliveryPeriodFrame::mainWindow() const {
    if (mainForm_ != nullptr)
        return mainForm_;
    if (auto* form = qobject_cast<TMain_Parent_Form*>(owner_.data());
        form != nullptr && form->mainForm() != nullptr)
        return form->mainForm();
    return processForms().main_Form;
}

// The combo, date and flag handlers are entered through here. Table failures that writeCDS,
// delRecords and buildGraphic rethrow thus arrive at ui::runGuarded, and the handlers need no
// catch blocks of their own for them.
void TdeliveryPeriodFrame::guarded(void (TdeliveryPeriodFrame::*handler)()) {
    ui::runGuarded([this, handler] { (this->*handler)(); });
}

void TdeliveryPeriodFrame::showMessage(const QString& textValue) {
    ui::prompter().inform(textValue, QString());
}

// ---------------------------------------------------------------- values

QVariant TdeliveryPeriodFrame::local(const QString& field) const {
    // Reads the working row, that is, what the user has entered so far. The lot differs from it
    // until saveToGoods has run.
    return currentValue(dm().goodsLocalCDS, field);
}

QString TdeliveryPeriodFrame::localText(const QString& field) const {
    return text::variantToText(local(field));
}

// Reads the stored lot under the cursor of goods_CDS. After loadLocalGoods its term fields are out
// of date until saveToGoods writes them.
QVariant TdeliveryPeriodFrame::lot(const QString& field) const {
    return currentValue(dm().goods_CDS, field);
}

QString TdeliveryPeriodFrame::lotText(const QString& field) const {
    return text::variantToText(lot(field));
}

// Looks the term up by its text and leaves the list's cursor on the row found, although the method
// is const. Null when the list does not hold the term, for instance before it is loaded.
QVariant TdeliveryPeriodFrame::termField(const QString& textValue, const QString& field) const {
    return listField(dm().term_CDS, QStringLiteral("term"), textValue, field);
}

QVariant TdeliveryPeriodFrame::methodField(const QString& textValue, const QString& field) const {
    return listField(dm().GetDelivMethod_CDS, QStringLiteral("name_deliv_method"), textValue,
                     field);
}

// 0 stands for no term or one the list does not hold. It cannot be mistaken for kTermByDates.
int TdeliveryPeriodFrame::localIdTerm() const {
    const QVariant v = termField(localText(kDeliveryPeriod), QStringLiteral("id_term"));
    return v.isNull() ? 0 : v.toInt();
}

int TdeliveryPeriodFrame::localIdDelivMethod() const {
    const QVariant v = methodField(localText(kDOn), QStringLiteral("id_deliv_method"));
    return v.isNull() ? 0 : v.toInt();
}

// Stays a QVariant so that callers can tell a term without a period from a period of 0 days.
QVariant TdeliveryPeriodFrame::localPeriod() const {
    return termField(localText(kDeliveryPeriod), QStringLiteral("period"));
}

int TdeliveryPeriodFrame::idSessionType() const {
    const QVariant v = currentValue(dm().sessions_CDS, QStringLiteral("id_session_type"));
    return v.isNull() ? 0 : v.toInt();
}

// ---------------------------------------------------------------- session date

bool TdeliveryPeriodFrame::sessionStartDate(QDate& out, bool dateEntry) {
    const IMainForm* window = mainWindow();
    const QString label = window != nullptr ? window->mainState().time_session_Label : QString();
    if (label.isEmpty()) {
        out = QDate(1899, 12, 30); // the zero date: nothing lies before it
        return true;
    }
    // The label begins with the date and the rest follows a space, so "dd.mm.yyyy hh:mm" leaves
    // "dd.mm.yyyy" to be parsed.
    const QString first = label.section(QLatin1Char(' '), 0, 0);
    formatSettings().DateSeparator = QLatin1Char('.');
    formatSettings().ShortDateFormat = QStringLiteral("dd.mm.yyyy");
    try {
        out = text::textToDate(first);
        return true;
    } catch (const text::ConvertError&) {
        QString message =
            QStringLiteral("Не удалось прочитать дату начала сессии \"%1\".").arg(label);
        // Holds because dateCloseUp puts the stored date back into the editor when this method
        // returns false.
        if (dateEntry)
            message += QStringLiteral(" Дата поставки не изменена.");
        showMessage(message);
        return false;
    }
}

// The day of the session start itself counts as too early; a delivery date has to be later by at
// least one day.
bool TdeliveryPeriodFrame::isNotAfterSessionStart(const QDate& d, const QDate& sessionStart) const {
    return d <= sessionStart;
}

// Here `which` is 0 for the start date; other values mean the end date and only choose the
// message. On false the user has already been told, and the caller decides what becomes of the
// date.
bool TdeliveryPeriodFrame::checkDateAfterSession(int which, const QDate& d,
                                                 const QDate& sessionStart) {
    if (!isNotAfterSessionStart(d, sessionStart))
        return true;
    showMessage(
        which == 0
            ? QStringLiteral("Дата начала поставки должна быть больше даты начала сессии!")
            : QStringLiteral("Дата окончания поставки должна быть больше даты начала сессии!"));
    return false;
}

// ---------------------------------------------------------------- working row

void TdeliveryPeriodFrame::writeCDS(const QVariant& vVal, const QString& sFieldName) {
    table::Table* t = dm().goodsLocalCDS;
    // A row that is already being edited is only set here; whoever began the edit also posts or
    // cancels it.
    if (t->state() == table::TableState::Edit || t->state() == table::TableState::Insert) {
        t->setValue(sFieldName, vVal);
        return;
    }
    if (t->isEmpty())
        return; // no popup open: nothing to write to
    t->disableControls();
    try {
        t->edit();
        t->setValue(sFieldName, vVal);
        t->post();
    } catch (...) {
        // Cancels only if the edit was really opened, so a failure in edit() itself leaves nothing
        // to undo. Controls are enabled again before the rethrow, since the line after the try
        // block is not reached.
        if (t->state() == table::TableState::Edit)
            t->cancel();
        t->enableControls();
        throw;
    }
    t->enableControls();
}

// Appends a working row with the lot's five term fields. closeToLot deletes one row, so each load
// needs one close; otherwise older rows pile up in the table.
void TdeliveryPeriodFrame::loadLocalGoods() {
    table::Table* t = dm().goodsLocalCDS;
    if (!t->active())
        t->createDataSet();
    t->append();
    for (const QString& f : {kDeliveryPeriod, kDOn, kDateBegin, kDateEnd, kIsActive})
        t->setValue(f, lot(f));
    t->post();
    // The ids of the term and the "from" point are found by looking their texts up in these lists,
    // so the lists must be filled before the controls are set from the row.
    if (dm().term_CDS->isEmpty() || !dm().term_CDS->active())
        openTermLists();
}

// What the lists offer depends on the lot's bid type, the mark left by setForReady and the session
// type. An unset bid type or session type is passed as 0.
void TdeliveryPeriodFrame::openTermLists() {
    const QVariant bidType = lot(QStringLiteral("my_bid_type"));
    dm().GetTermData(bidType.isNull() ? 0 : bidType.toInt(), iSetForReady, idSessionType());
    dm().GetDelivMethodData(iSetForReady);
}

// Reloads both lists whenever the term list is about to open, so that they fit the current lot and
// session.
void TdeliveryPeriodFrame::delivery_period_ComboPropertiesInitPopup() {
    openTermLists();
    // The reloaded list shows the working row's term again.
    showLocalRow();
}

// Copies one way only, from the row to the controls. A text that the list does not hold leaves its
// combo blank while the row keeps it. Date text typed but not yet accepted is replaced by the
// stored one.
void TdeliveryPeriodFrame::showLocalRow() {
    const QString term = localText(kDeliveryPeriod);
    delivery_period_Combo->setCurrentIndex(
        term.isEmpty() ? -1 : delivery_period_Combo->findText(term, Qt::MatchExactly));
    const QString from = localText(kDOn);
    begin_period_Combo->setCurrentIndex(
        from.isEmpty() ? -1 : begin_period_Combo->findText(from, Qt::MatchExactly));
    start_date_Edit->setText(localText(kDateBegin));
    end_date_Edit->setText(localText(kDateEnd));
}

void TdeliveryPeriodFrame::saveToGoods() {
    // This limit is apart from kLongTermDays and only sets long_term_deal. A term of 40 days is
    // marked with 1 in most session types, but with 0 in type 6, where 46 days are needed.
    const int threshold = idSessionType() == 6 ? 46 : 31;
    const int longTermDeal = checkIsLongPeriodInterval(threshold) ? 1 : 0;
    table::Table* goods = dm().goods_CDS;
    // If the caller has the lot open for editing, the values are only set and the caller posts
    // them. Otherwise this method opens, posts and, on failure, cancels the edit itself.
    const bool editing =
        goods->state() == table::TableState::Edit || goods->state() == table::TableState::Insert;
    if (!editing)
        goods->edit();
    try {
        for (const QString& f : {kDeliveryPeriod, kDOn, kDateBegin, kDateEnd})
            goods->setValue(f, local(f));
        // Taken from the box and not from the working row, so unticking the box quietly is enough
        // to have the lot saved without the flag.
        goods->setValue(kIsActive, alter_price_CheckBox1->isChecked() ? 1 : 0);
        goods->setValue(QStringLiteral("long_term_deal"), longTermDeal);
        if (!editing)
            goods->post();
    } catch (...) {
        if (!editing)
            goods->cancel();
        throw;
    }
    // A lot without a term has no schedule: its quarter rows would be sent.
    if (lotText(kDeliveryPeriod).isEmpty())
        delRecords();
}

// Ends an edit: saves, runs the hook, checks the lot and stores its term text. The hook comes
// before the check, so what it writes into the lot is checked too. The values stay saved even when
// the check fails; false then only reports it.
bool TdeliveryPeriodFrame::closeToLot(const std::function<void()>& afterSave) {
    bool holds = false;
    try {
        saveToGoods();
        if (afterSave)
            afterSave();
        holds = checkDeliveryPeriodIsTrue(lot(QStringLiteral("ID_GOOD")).toInt(),
                                          lot(QStringLiteral("my_bid_type")).toInt());
        // Runs after the save because textPrepare reads the lot. A lot that fails the check gets
        // null, so an earlier text does not outlive the values it described.
        const QVariant sort = holds ? QVariant(textPrepare()) : QVariant();
        table::Table* goods = dm().goods_CDS;
        if (goods->state() == table::TableState::Edit ||
            goods->state() == table::TableState::Insert) {
            goods->setValue(QStringLiteral("combined_sort"), sort);
        } else {
            goods->edit();
            goods->setValue(QStringLiteral("combined_sort"), sort);
            goods->post();
        }
    } catch (...) {
        // The working row goes on failure as well, so the next loadLocalGoods does not add a
        // second one.
        if (!dm().goodsLocalCDS->isEmpty())
            dm().goodsLocalCDS->deleteRecord();
        throw;
    }
    if (!dm().goodsLocalCDS->isEmpty())
        dm().goodsLocalCDS->deleteRecord();
    return holds;
}

// ---------------------------------------------------------------- heights

void TdeliveryPeriodFrame::setWindowSize(int iSize) {
    // Recorded and applied before the host is asked to resize, so its callback finds the new
    // height in place.
    iWindowHeight = iSize;
    resize(width(), iSize);
    requestResize();
}

void TdeliveryPeriodFrame::requestResize() {
    if (FOnRequestFormResize)
        FOnRequestFormResize(*this);
}

void TdeliveryPeriodFrame::setHalfWindow() {
    // Hides the schedule as well. setWindowSize(kHalfHeight) by itself leaves the panel's
    // visibility as it was.
    Panel2->hide();
    setWindowSize(kHalfHeight);
}

void TdeliveryPeriodFrame::setHalfWindowWithLongTermDeal() {
    setHalfWindow();
    alter_price_CheckBox1->setVisible(checkIsLongPeriodInterval(kLongTermDays));
    // Must precede refreshLongTermBox. With the mode still 0, that call would hide and untick the
    // box and delete the lot's quarter rows.
    iCheckBoxAndGraphic = 1;
    refreshLongTermBox();
}

// Begins at half height and grows only if the flag is allowed, the term is long and the lot
// already has quarter rows. iTemp becomes the mode described at the constructor.
void TdeliveryPeriodFrame::setHalfWindowWithGraphic(int iTemp) {
    setWindowSize(kHalfHeight);
    Panel2->show();
    iCheckBoxAndGraphic = iTemp;
    if (!(checkIsLongPeriodInterval(kLongTermDays) && iTemp > 0)) {
        alter_price_CheckBox1->hide();
        return;
    }
    alter_price_CheckBox1->show();
    // Without the filter the test below would also count the quarter rows of other lots.
    setFilter();
    if (!dm().quarterValCDS->isEmpty())
        setWindowSize(kFullHeight);
}

void TdeliveryPeriodFrame::setForReady() {
    start_date_Edit->setEnabled(false);
    end_date_Edit->setEnabled(false);
    // Takes effect the next time openTermLists runs; lists that are already loaded stay as they
    // are.
    iSetForReady = 1;
}

void TdeliveryPeriodFrame::setForNotReady() {
    // Resets only the mark. The date editors that setForReady disabled open again through
    // setInterface or enableDates.
    iSetForReady = 0;
}

// ---------------------------------------------------------------- controls

void TdeliveryPeriodFrame::setFlagQuietly(bool checked) {
    // With the signal blocked, flagChanged does not run, so showing a stored flag neither deletes
    // the lot's quarter rows nor writes is_active.
    const QSignalBlocker quiet(alter_price_CheckBox1);
    alter_price_CheckBox1->setChecked(checked);
}

// Unticking here is not quiet: if the box was ticked, the flag handler runs, stores 0 in is_active
// and, in the base frame, deletes the schedule.
void TdeliveryPeriodFrame::hideFlag(bool uncheck) {
    alter_price_CheckBox1->hide();
    if (uncheck)
        alter_price_CheckBox1->setChecked(false);
}

// Closing a date also empties it in the editor and the working row, so a disabled editor does not
// hide a value that would be saved. Opening a date leaves its value alone. `a` is the start date
// and `b` the end date.
void TdeliveryPeriodFrame::enableDates(bool a, bool b) {
    if (!a) {
        start_date_Edit->clear();
        writeCDS(QVariant(), kDateBegin);
    }
    if (!b) {
        end_date_Edit->clear();
        writeCDS(QVariant(), kDateEnd);
    }
    start_date_Label->setEnabled(a);
    start_date_Edit->setEnabled(a);
    end_date_Label->setEnabled(b);
    end_date_Edit->setEnabled(b);
}

// Resets what hangs on the term but leaves the term itself, so the term handlers can write the new
// term first and then call this.
void TdeliveryPeriodFrame::clearBtnClick() {
    begin_period_Combo->setCurrentIndex(-1);
    begin_period_Combo->setEnabled(false);
    hideFlag(true);
    // hideFlag may have run the flag handler, which can open the start date again. The dates are
    // therefore emptied and disabled after it.
    start_date_Edit->clear();
    end_date_Edit->clear();
    start_date_Label->setEnabled(false);
    start_date_Edit->setEnabled(false);
    end_date_Label->setEnabled(false);
    end_date_Edit->setEnabled(false);
    // The flag handler deletes the rows only when the box was ticked, so they are also deleted
    // here.
    delRecords();
    // The editors show the lot's dates: an emptied editor empties its date.
    writeCDS(QVariant(), kDOn);
    writeCDS(0, kIsActive);
    writeCDS(QVariant(), kDateBegin);
    writeCDS(QVariant(), kDateEnd);
    setWindowSize(kHalfHeight);
}

// True if the term's own period or the span between both dates reaches n days. With n = 180, a
// term of 90 days whose dates lie 200 days apart still counts as long. Without a long period both
// dates are needed.
bool TdeliveryPeriodFrame::checkIsLongPeriodInterval(int n) {
    const QVariant period = localPeriod();
    if (!period.isNull() && period.toInt() >= n)
        return true;
    formatSettings().ShortDateFormat = QStringLiteral("dd.mm.yyyy");
    const QDate begin = dateOf(localText(kDateBegin));
    const QDate end = dateOf(localText(kDateEnd));
    if (!begin.isValid() || !end.isValid())
        return false;
    return text::daysBetween(begin, end) >= n;
}

// More than a display refresh: when the term is short or the mode is 0, it unticks the flag,
// deletes the lot's quarter rows and shrinks the frame. For a long term it shows the box and
// leaves its tick as it is.
void TdeliveryPeriodFrame::refreshLongTermBox() {
    if (checkIsLongPeriodInterval(kLongTermDays) && iCheckBoxAndGraphic > 0) {
        alter_price_CheckBox1->show();
        return;
    }
    hideFlag(true);
    delRecords();
    setWindowSize(kHalfHeight);
}

// With mode 0 the box is hidden but keeps its tick. While one of the editors is empty the span is
// unknown, and nothing is changed.
void TdeliveryPeriodFrame::refreshBoxAfterDates() {
    if (iCheckBoxAndGraphic == 0) {
        alter_price_CheckBox1->hide();
        return;
    }
    if (!start_date_Edit->text().isEmpty() && !end_date_Edit->text().isEmpty())
        refreshLongTermBox();
}

// ---------------------------------------------------------------- handlers

void TdeliveryPeriodFrame::delivery_period_ComboPropertiesCloseUp() {
    const QString term = delivery_period_Combo->currentText();
    if (term.isEmpty())
        return;
    // Comes first because the period and the term id used further down are looked up from the
    // row's text.
    writeCDS(term, kDeliveryPeriod); // the combo is bound to the working row
    clearBtnClick();
    begin_period_Combo->setEnabled(true);
    // clearBtnClick has just emptied the "from" point, so its id reads 0 and both dates are
    // closed.
    if (localIdDelivMethod() != kFromStartDate)
        enableDates(false, false);
    refreshLongTermBox();
    // Kept for last: a term given by dates needs both editors, which the steps above have closed.
    if (localIdTerm() == kTermByDates) {
        termByDatesControls();
        delRecords();
    }
}

void TdeliveryPeriodFrame::begin_period_ComboPropertiesCloseUp() {
    const QString from = begin_period_Combo->currentText();
    writeCDS(from.isEmpty() ? QVariant() : QVariant(from), kDOn);
    // Reads the "from" point just written. Only kFromStartDate opens the start date, and other
    // choices empty it; the end date is closed and emptied in either case.
    enableDates(localIdDelivMethod() == kFromStartDate, false);
}

void TdeliveryPeriodFrame::flagChanged() {
    fullFlagChanged();
}

// Ticking opens the start date and, in mode 2, builds the schedule; unticking deletes the schedule
// and brings back the editors that the term calls for. Both ways end by storing is_active.
void TdeliveryPeriodFrame::fullFlagChanged() {
    if (alter_price_CheckBox1->isChecked()) {
        // In mode 2 the schedule takes the place of the "from" point, so that point is emptied and
        // closed.
        if (iCheckBoxAndGraphic == 2) {
            writeCDS(QVariant(), kDOn);
            begin_period_Combo->setCurrentIndex(-1);
            begin_period_Combo->setEnabled(false);
        }
        const QVariant period = localPeriod();
        if ((!period.isNull() && period.toInt() >= kLongTermDays) ||
            checkIsLongPeriodInterval(kLongTermDays)) {
            start_date_Label->setEnabled(true);
            start_date_Edit->setEnabled(true);
            if (iCheckBoxAndGraphic == 2) {
                // The quarters are counted from the start date. Without one only the hint is
                // shown, and dateCloseUp builds the rows once a date is entered.
                if (!localText(kDateBegin).isEmpty()) {
                    // Rows that already carry volumes are kept; building again would delete them
                    // and leave the volumes empty.
                    if (!checkGraphic().isEmpty())
                        buildGraphic();
                    setWindowSize(kFullHeight);
                } else {
                    Label4->show();
                }
            }
        } else {
            alter_price_CheckBox1->setChecked(false); // runs the unchecked branch
        }
        // A refused tick has been taken back above, and the nested handler call has stored 0,
        // which must not be overwritten with 1.
        if (alter_price_CheckBox1->isChecked())
            writeCDS(1, kIsActive);
        return;
    }
    delRecords();
    Label4->hide();
    const QString term = delivery_period_Combo->currentText();
    if (term.isEmpty() && localIdTerm() != kTermByDates)
        enableDates(false, false);
    if (!term.isEmpty()) {
        // A term given by dates has no "from" point, so that list stays closed for it.
        if (localIdTerm() != kTermByDates)
            begin_period_Combo->setEnabled(true);
        if (term.contains(QStringLiteral("начала поставки"), Qt::CaseInsensitive))
            enableDates(true, false);
    }
    setWindowSize(kHalfHeight);
    writeCDS(0, kIsActive);
}

void TdeliveryPeriodFrame::start_date_EditPropertiesCloseUp() {
    dateCloseUp(0);
}

void TdeliveryPeriodFrame::end_date_EditPropertiesCloseUp() {
    dateCloseUp(1);
}

// Checks the date typed by the user and stores it. True only if a date was stored; an emptied
// editor, unreadable text and a wrong order of dates give false.
bool TdeliveryPeriodFrame::dateCloseUp(int which) {
    ui::TDateEdit* editor = which == 0 ? start_date_Edit : end_date_Edit;
    const QString& field = which == 0 ? kDateBegin : kDateEnd;
    const QString typed = editor->text();
    if (typed.isEmpty()) {
        // Emptied (Delete over the whole text, or the clear button).
        writeCDS(QVariant(), field);
        return false;
    }
    formatSettings().ShortDateFormat = QStringLiteral("dd.mm.yyyy");
    QDate d;
    try {
        d = text::textToDate(typed);
    } catch (const text::ConvertError&) {
        showMessage(
            QStringLiteral("\"%1\" не является датой. Укажите дату в виде дд.мм.гггг.").arg(typed));
        // The working row still holds the last accepted date, so the editor goes back to that.
        editor->setText(localText(field));
        return false;
    }
    QDate sessionStart;
    if (!sessionStartDate(sessionStart, true)) {
        editor->setText(localText(field));
        return false;
    }
    // A date that is too early is replaced, not refused: with a session starting on the 10th, the
    // 8th and the 10th both become the 11th.
    if (!checkDateAfterSession(which, d, sessionStart))
        d = sessionStart.addDays(1);
    // Compares the date, corrected if need be, with the other one in the working row. Equal dates
    // are allowed, and an unset other date is no obstacle.
    const QDate other = dateOf(localText(which == 0 ? kDateEnd : kDateBegin));
    if (other.isValid() && (which == 0 ? d > other : d < other)) {
        showMessage(
            QStringLiteral("Дата окончания поставки не может быть раньше даты начала поставки!"));
        editor->setText(localText(field));
        return false;
    }
    if (which == 0)
        Label4->hide();
    // Stored before the refresh and the rebuild below, since both read the dates from the working
    // row.
    writeCDS(text::dateToText(d), field);
    editor->setDate(d);
    if (which == 0 || iCheckBoxAndGraphic == 2)
        refreshBoxAfterDates();
    // Asked again here because the refresh above may have unticked the box. Rebuilding deletes the
    // quarter rows and creates new ones, so volumes entered earlier are lost when a date changes.
    if (alter_price_CheckBox1->isChecked())
        buildGraphic();
    else
        refreshLongTermBox();
    return true;
}

// The shared first part of setInterface and exportInterface. A stored flag that is off is applied
// here, quietly; showing one that is on is left to the caller, which gets the raw value back.
QVariant TdeliveryPeriodFrame::interfaceFromRow() {
    baselineControls();
    showLocalRow();
    const QVariant active = local(kIsActive);
    if (active.isNull() || active.toInt() == 0)
        setFlagQuietly(false);
    if (localText(kDateBegin).isEmpty()) {
        start_date_Label->setEnabled(false);
        start_date_Edit->setEnabled(false);
    }
    if (localText(kDateEnd).isEmpty()) {
        end_date_Label->setEnabled(false);
        end_date_Edit->setEnabled(false);
    }
    return active;
}

void TdeliveryPeriodFrame::termByDatesControls() {
    begin_period_Combo->setCurrentIndex(-1);
    writeCDS(QVariant(), kDOn);
    begin_period_Combo->setEnabled(false);
    // Opening both dates keeps the values they already have, so a stored range survives when the
    // frame is filled from the row.
    enableDates(true, true);
}

// Sets the controls for a freshly loaded working row. The flag is ticked quietly, so that
// displaying a lot does not rebuild or delete its schedule.
void TdeliveryPeriodFrame::setInterface() {
    const QVariant active = interfaceFromRow();
    const int idTerm = localIdTerm();
    if (!localText(kDeliveryPeriod).isEmpty() && idTerm != kTermByDates) {
        // A lot with the price flag on keeps its "from" list closed.
        if (!active.isNull() && active.toInt() != 0) {
            begin_period_Combo->setEnabled(false);
        } else {
            begin_period_Combo->setEnabled(true);
            begin_period_Combo->show();
        }
    }
    if (begin_period_Combo->isEnabled() && localIdDelivMethod() == kFromStartDate)
        enableDates(true, false);
    if (idTerm == kTermByDates)
        enableDates(true, true);
    // A flag that is stored as on is shown whatever the mode and the length of the term, with the
    // start date open for correction.
    if (isOne(active)) {
        alter_price_CheckBox1->show();
        setFlagQuietly(true);
        start_date_Label->setEnabled(true);
        start_date_Edit->setEnabled(true);
        start_date_Edit->show();
    } else if (iCheckBoxAndGraphic != 0) {
        // The term may have become too short for the flag. In that case this also deletes the
        // lot's quarter rows.
        refreshLongTermBox();
    } else {
        alter_price_CheckBox1->hide();
        setFlagQuietly(false);
    }
}

// ---------------------------------------------------------------- schedule

void TdeliveryPeriodFrame::filterTo(int idGood, int bidType) {
    table::Table* q = dm().quarterValCDS;
    q->setFilter(QStringLiteral("id_good = %1 and my_bid_type = %2").arg(idGood).arg(bidType));
    q->setFiltered(true);
}

void TdeliveryPeriodFrame::setFilter() {
    filterTo(lot(QStringLiteral("ID_GOOD")).toInt(), lot(QStringLiteral("my_bid_type")).toInt());
}

void TdeliveryPeriodFrame::delRecords() {
    // Only the current lot's rows: the table holds the schedules of every lot.
    setFilter();
    table::Table* q = dm().quarterValCDS;
    q->disableControls();
    try {
        // Each deletion moves the remaining rows up, so the first one is taken until the filtered
        // view is empty.
        while (!q->isEmpty()) {
            q->first();
            q->deleteRecord();
        }
    } catch (...) {
        q->enableControls();
        throw;
    }
    q->enableControls();
}

// Looks only at the rows let through by the current filter, so a caller must set that first, as
// checkGraphic and checkPeriod do. An empty text means the schedule is complete.
QString TdeliveryPeriodFrame::graphicError() const {
    table::Table* q = dm().quarterValCDS;
    if (q->isEmpty())
        return QStringLiteral("Не сформирован график поставки.");
    const int quarter = q->fieldIndex(QStringLiteral("id_quarter"));
    const int value = q->fieldIndex(QStringLiteral("value"));
    bool anyVolume = false;
    for (int i = 0; i < q->recordCount(); ++i) {
        if (q->valueAt(i, quarter).isNull())
            return QStringLiteral("В графике поставки есть период без номера квартала.");
        // A volume in one period is enough; the others may stay empty. A volume of 0 counts as
        // filled, only null does not.
        anyVolume = anyVolume || !q->valueAt(i, value).isNull();
    }
    return anyVolume ? QString() : QStringLiteral("График поставки не заполнен объемами.");
}

QString TdeliveryPeriodFrame::checkGraphic() {
    setFilter();
    return graphicError();
}

// Replaces the lot's schedule with one row per calendar quarter, from the quarter that holds the
// start date up to the end date or, failing that, the start date plus the term's period. If no
// limit or no start date is known, it returns early and the existing rows stay.
void TdeliveryPeriodFrame::buildGraphic() {
    formatSettings().ShortDateFormat = QStringLiteral("dd.mm.yyyy");
    const QDate begin = dateOf(localText(kDateBegin));
    QDate limit = dateOf(localText(kDateEnd));
    if (!limit.isValid()) {
        const QVariant period = localPeriod();
        if (period.isNull())
            return;
        if (begin.isValid())
            limit = begin.addDays(period.toInt());
    }
    if (!begin.isValid())
        return;
    // The first row covers the whole quarter, not just the part after the start date. For 15 May,
    // q is 2: the start month is 3 * 2 - 2 = 4 and the end month 6 with lastDay[1] = 30, giving 1
    // April to 30 June.
    const int q = text::quarterOf(begin);
    static const int lastDay[4] = {31, 30, 30, 31};
    QDate start(begin.year(), 3 * q - 2, 1);
    QDate end(begin.year(), 3 * q, lastDay[q - 1]);

    const QVariant idGood = lot(QStringLiteral("ID_GOOD"));
    const QVariant bidType = lot(QStringLiteral("my_bid_type"));
    const QVariant edIzm = lot(QStringLiteral("my_ed_izm"));
    table::Table* t = dm().quarterValCDS;
    int n = 0;
    t->disableControls();
    try {
        delRecords();
        // A quarter is included as soon as it begins on or before the limit. From 15 May to 10
        // October this gives three rows, the last one running to 31 December.
        while (start <= limit) {
            t->append();
            t->setValue(QStringLiteral("id_good"), idGood);
            t->setValue(QStringLiteral("my_bid_type"), bidType);
            t->setValue(QStringLiteral("name_ed_izm"), edIzm);
            // Left null for the user to fill in; graphicError treats null as "no volume".
            t->setValue(QStringLiteral("value"), QVariant());
            t->setValue(kDateBegin, start);
            t->setValue(kDateEnd, end);
            // Counts the rows of this schedule from 1 and is not the number of the calendar
            // quarter: the first row gets 1 even when it lies in the second quarter.
            t->setValue(QStringLiteral("id_quarter"), n + 1);
            t->post();
            ++n;
            start = end.addDays(1);
            end = text::incMonth(end, 3);
            // Adding three months keeps the day, so 30 September leads to 30 December, and one
            // more day reaches the real end of the quarter.
            if ((end.month() == 3 || end.month() == 12) && end.day() != 31)
                end = end.addDays(1);
        }
    } catch (...) {
        // Drops only the row that was being added; rows posted earlier in the loop remain.
        if (t->state() == table::TableState::Insert)
            t->cancel();
        t->enableControls();
        throw;
    }
    t->enableControls();
    // No rows arise when the limit lies before the first quarter begins, and the height then stays
    // as it was.
    if (n > 0)
        setWindowSize(kFullHeight);
    graphic_Grid->viewport()->update();
}

QString TdeliveryPeriodFrame::passPeriodText(const QString& textValue) {
    return textValue;
}

// Lists the periods that have a volume, in table order, each in the form " c 01.04.yy по
// 30.06.yy-100 unit;". An empty result tells textPrepare that there is no schedule to mention.
QString TdeliveryPeriodFrame::textGraphicPrepare() {
    setFilter();
    const table::Table* q = dm().quarterValCDS;
    const int b = q->fieldIndex(kDateBegin);
    const int e = q->fieldIndex(kDateEnd);
    const int v = q->fieldIndex(QStringLiteral("value"));
    const int unit = q->fieldIndex(QStringLiteral("name_ed_izm"));
    QString out;
    for (int i = 0; i < q->recordCount(); ++i) {
        const QVariant value = q->valueAt(i, v);
        if (value.isNull())
            continue;
        out += QStringLiteral(" c ") +
               q->valueAt(i, b).toDate().toString(QStringLiteral("dd.MM.yy")) +
               QStringLiteral(" по ") +
               q->valueAt(i, e).toDate().toString(QStringLiteral("dd.MM.yy")) +
               QStringLiteral("-") + text::floatToText(value.toDouble()) + QStringLiteral(" ") +
               text::variantToText(q->valueAt(i, unit)) + QStringLiteral(";");
    }
    if (!out.isEmpty())
        out = QStringLiteral(" Поквартальный график поставки: ") + out;
    return out;
}

// Adds up the rows the filter lets through; empty volumes count as 0, and a closed table gives
// 0,00. The number is formatted with a dot regardless of the locale and the dot then replaced, so
// 1234.5 shows as 1234,50.
void TdeliveryPeriodFrame::updateGraphicSum() {
    const table::Table* q = dm().quarterValCDS;
    double sum = 0;
    const int v = q->fieldIndex(QStringLiteral("value"));
    if (q->active() && v >= 0)
        for (int i = 0; i < q->recordCount(); ++i)
            sum += q->valueAt(i, v).toDouble();
    graphic_sum_Label->setText(
        QString::number(sum, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(',')));
}

// ---------------------------------------------------------------- texts and checks

QString TdeliveryPeriodFrame::textPrepare() {
    // Works from the saved lot and not from the working row, so saveToGoods has to come first. An
    // empty result means that a part the term needs is not filled in.
    const QString term = lotText(kDeliveryPeriod);
    const QString from = lotText(kDOn);
    const QString begin = lotText(kDateBegin);
    const QString end = lotText(kDateEnd);
    const QVariant idTerm = termField(term, QStringLiteral("id_term"));
    QString out;
    if (!idTerm.isNull() && idTerm.toInt() == kTermByDates) {
        // For a term given by dates the end date is required, while the start date may be left
        // out.
        if (end.isEmpty())
            return QString();
        out = begin.isEmpty() ? QStringLiteral("по ") + end
                              : QStringLiteral("с ") + begin + QStringLiteral(" по ") + end;
    } else {
        if (term.isEmpty())
            return QString();
        const QVariant method = methodField(from, QStringLiteral("id_deliv_method"));
        if (!method.isNull() && method.toInt() == kFromStartDate) {
            if (begin.isEmpty())
                return QString();
            out = term + QStringLiteral(" с ") + begin;
        } else {
            // The "from" point may be empty here; the trailing spaces this leaves are trimmed at
            // the end.
            out = term + QStringLiteral("  ") + from;
            if (!begin.isEmpty())
                out += QStringLiteral(" с ") + begin;
        }
    }
    if (isOne(lot(kIsActive)))
        out += sLongTermDeal;
    const QString graphic = textGraphicPrepare();
    // A schedule makes no sense without the date it counts from, so the whole text is withheld.
    if (!graphic.isEmpty() && begin.isEmpty())
        return QString();
    if (graphic.isEmpty())
        return out.trimmed();
    // The schedule text brings its own leading space, so only the full stop is added.
    return out.trimmed() + QStringLiteral(".") + graphic;
}

// The ids only choose the quarter rows; the term fields come from the lot under the cursor, which
// must therefore be the same lot. Export rules demand the "from" point even with the price flag on
// and leave the schedule unchecked. An empty term fails without a message.
bool TdeliveryPeriodFrame::checkPeriod(int iIdGood, int iBidType, bool exportRules) {
    filterTo(iIdGood, iBidType);
    const QString term = lotText(kDeliveryPeriod);
    if (term.isEmpty())
        return false;
    QDate sessionStart;
    if (!sessionStartDate(sessionStart, false))
        return false;
    const QString from = lotText(kDOn);
    const QDate begin = dateOf(lotText(kDateBegin));
    const QDate end = dateOf(lotText(kDateEnd));
    const bool active = isOne(lot(kIsActive));
    const QString noBegin = QStringLiteral("Не заполнено поле 'Дата начала поставки'!");
    auto fail = [this](const QString& message) {
        showMessage(message);
        return false;
    };
    // The term is recognised by its wording here and not by its id, so renaming list entries
    // changes which checks apply.
    if (term.contains(QStringLiteral("дата окончания поставки"))) {
        if (!end.isValid())
            return fail(QStringLiteral("Не заполнено поле 'Дата окончания поставки'!"));
        if (isNotAfterSessionStart(end, sessionStart))
            return fail(
                QStringLiteral("Дата окончания поставки должна быть больше даты начала сессии!"));
    } else {
        // Outside export a lot with the price flag may lack the "from" point, because ticking the
        // flag in mode 2 empties it.
        if (from.isEmpty() && (exportRules || !active))
            return fail(QStringLiteral("В группе ' Срок поставки' не заполнено поле 2 !"));
        if (from.contains(QStringLiteral("дата окончания поставки"))) {
            if (!begin.isValid())
                return fail(noBegin);
            if (isNotAfterSessionStart(begin, sessionStart))
                return fail(
                    QStringLiteral("Дата начала поставки должна быть больше даты начала сессии!"));
        }
    }
    // The next check does not return at once, so its outcome is carried along to the returns
    // below.
    bool result = true;
    if (from.contains(QStringLiteral("даты начала поставки")) && !begin.isValid()) {
        showMessage(noBegin);
        result = false;
    }
    if (!active || exportRules)
        return result;
    // Relies on the filter set at the top of this method.
    const QString graphic = graphicError();
    if (!graphic.isEmpty())
        return fail(graphic);
    if (begin.isValid())
        return result;
    return fail(noBegin);
}

bool TdeliveryPeriodFrame::checkDeliveryPeriodIsTrue(int iIdGood, int iBidType) {
    return checkPeriod(iIdGood, iBidType, false);
}

// Writes three texts per quarter: begin, end and volume, so four quarters give 12 entries. Returns
// 0 if the lot's ID_NAPRAV is 1, -2 if a flagged lot of bid type 1 has no schedule, and otherwise
// 1. The output arguments are changed only when there are quarter rows, so the caller must
// initialise them.
int TdeliveryPeriodFrame::createWStrArray(QStringList& wStrArray, int& iWStrSize, int iIdGood) {
    // The lot's own row, wherever the cursor stands.
    const table::Table* goods = dm().goods_CDS;
    const int idField = goods->fieldIndex(QStringLiteral("ID_GOOD"));
    QVariant naprav, active, bidType;
    for (const table::Row& row : goods->allRows()) {
        if (row[size_t(idField)].isNull() || row[size_t(idField)].toInt() != iIdGood)
            continue;
        naprav = row[size_t(goods->fieldIndex(QStringLiteral("ID_NAPRAV")))];
        active = row[size_t(goods->fieldIndex(kIsActive))];
        bidType = row[size_t(goods->fieldIndex(QStringLiteral("my_bid_type")))];
        break;
    }
    if (!naprav.isNull() && naprav.toInt() == 1)
        return 0;
    // Uses bid type 1 whatever the type of the lot found, and leaves this filter in place.
    filterTo(iIdGood, 1);
    const table::Table* q = dm().quarterValCDS;
    if (q->isEmpty())
        return isOne(active) && isOne(bidType) ? -2 : 1;
    const int rows = q->recordCount();
    formatSettings().DecimalSeparator = QLatin1Char(',');
    wStrArray = QStringList();
    wStrArray.reserve(3 * rows);
    const int b = q->fieldIndex(kDateBegin);
    const int e = q->fieldIndex(kDateEnd);
    const int v = q->fieldIndex(QStringLiteral("value"));
    for (int i = 0; i < rows; ++i) {
        wStrArray.append(text::dateToText(q->valueAt(i, b).toDate()));
        wStrArray.append(text::dateToText(q->valueAt(i, e).toDate()));
        const QVariant value = q->valueAt(i, v);
        // An empty volume still takes its place, so the entries stay in groups of three.
        wStrArray.append(value.isNull() ? QString() : text::floatToText(value.toDouble()));
    }
    iWStrSize = int(wStrArray.size());
    return 1;
}

// ================================================================ export

TdeliveryPeriodExport::TdeliveryPeriodExport(QWidget* owner, core::Tdata_Mod* dataMod,
                                             IMainForm* mainForm)
    : TdeliveryPeriodFrame(owner, dataMod, mainForm, kHalfHeight, 1) {
    // Starts with the flag hidden; it appears once a long term is chosen or a flagged lot is
    // shown. The schedule is not used for export, so its panel is hidden as well.
    alter_price_CheckBox1->hide();
    Panel2->hide();
}

QString TdeliveryPeriodExport::checkGraphic() {
    // An empty text means "no fault found", so a schedule is not demanded here.
    return QString();
}

void TdeliveryPeriodExport::buildGraphic() {}

QString TdeliveryPeriodExport::textGraphicPrepare() {
    return QString();
}

bool TdeliveryPeriodExport::checkDeliveryPeriodIsTrue(int iIdGood, int iBidType) {
    return exportCheck(iIdGood, iBidType);
}

bool TdeliveryPeriodFrame::exportCheck(int iIdGood, int iBidType) {
    return checkPeriod(iIdGood, iBidType, true);
}

void TdeliveryPeriodExport::delivery_period_ComboPropertiesCloseUp() {
    exportTermChosen(true);
}

// The export counterpart of the base term handler. `withFlag` is false for the domestic variant,
// which does not offer the price flag.
void TdeliveryPeriodFrame::exportTermChosen(bool withFlag) {
    const QString term = delivery_period_Combo->currentText();
    if (term.isEmpty())
        return;
    writeCDS(term, kDeliveryPeriod); // the combo is bound to the working row
    clearBtnClick();
    begin_period_Combo->setEnabled(true);
    if (localIdDelivMethod() != kFromStartDate)
        enableDates(false, false);
    if (withFlag) {
        // The dates have just been emptied, so the term's period alone decides about the flag. A
        // term without a period counts as short.
        const QVariant period = localPeriod();
        if (period.isNull() || period.toInt() < kLongTermDays)
            hideFlag(true);
        else
            alter_price_CheckBox1->show();
    }
    // Placed last for the same reason as in the base handler: the steps above close the dates that
    // this term needs.
    if (localIdTerm() == kTermByDates) {
        termByDatesControls();
    }
}

void TdeliveryPeriodExport::flagChanged() {
    exportFlagChanged();
}

void TdeliveryPeriodFrame::exportFlagChanged() {
    // Taking the tick back runs this handler a second time from within; both runs then store 0.
    // Unlike fullFlagChanged, this one leaves the dates and the "from" point alone.
    if (alter_price_CheckBox1->isChecked() && !checkIsLongPeriodInterval(kLongTermDays))
        alter_price_CheckBox1->setChecked(false);
    writeCDS(alter_price_CheckBox1->isChecked() ? 1 : 0, kIsActive);
}

void TdeliveryPeriodExport::start_date_EditPropertiesCloseUp() {
    if (dateCloseUp(0))
        refreshLongTermBox();
}

void TdeliveryPeriodExport::end_date_EditPropertiesCloseUp() {
    // In mode 1 dateCloseUp does not test the length again after a new end date while the flag is
    // ticked. This call does, and drops the flag if the range has become too short.
    if (dateCloseUp(1))
        refreshLongTermBox();
}

void TdeliveryPeriodExport::setInterface() {
    exportInterface();
}

void TdeliveryPeriodFrame::exportInterface() {
    const QVariant active = interfaceFromRow();
    if (localText(kDeliveryPeriod).isEmpty()) {
        begin_period_Combo->setEnabled(false);
        // Also empties both dates in the working row, since without a term they have no meaning.
        enableDates(false, false);
        setFlagQuietly(false);
        alter_price_CheckBox1->hide();
        return;
    }
    if (localIdTerm() == kTermByDates) {
        termByDatesControls();
    } else {
        begin_period_Combo->setEnabled(true);
        begin_period_Combo->show();
        // Without a "from" point the dates keep the state interfaceFromRow gave them. With one,
        // the end date is closed and emptied, and the start date stays only for kFromStartDate.
        if (!localText(kDOn).isEmpty())
            enableDates(localIdDelivMethod() == kFromStartDate, false);
    }
    if (isOne(active)) {
        alter_price_CheckBox1->show();
        setFlagQuietly(true);
    } else {
        refreshLongTermBox();
    }
}

// ================================================================ domestic

TdeliveryPeriodDomestic::TdeliveryPeriodDomestic(QWidget* owner, core::Tdata_Mod* dataMod,
                                                 IMainForm* mainForm)
    : TdeliveryPeriodExport(owner, dataMod, mainForm) {}

void TdeliveryPeriodDomestic::setInterface() {
    exportInterface();
    // Quiet, so the working row keeps its is_active value. saveToGoods reads the box, however, and
    // therefore saves the lot without the flag.
    setFlagQuietly(false);
    alter_price_CheckBox1->hide();
}

void TdeliveryPeriodDomestic::delivery_period_ComboPropertiesCloseUp() {
    // Unticks before the new term is written, so the flag handler still works with the old one.
    hideFlag(true);
    exportTermChosen(false);
}

void TdeliveryPeriodDomestic::start_date_EditPropertiesCloseUp() {
    TdeliveryPeriodExport::start_date_EditPropertiesCloseUp();
    // Must follow the export handler, which shows the box again when the date range is long.
    hideFlag(true);
}

void TdeliveryPeriodDomestic::end_date_EditPropertiesCloseUp() {
    TdeliveryPeriodExport::end_date_EditPropertiesCloseUp();
    hideFlag(true);
}

} // namespace arb::bidform
