/*
 * Shows the lots of a trading session in a tree with a filter row, page scroll bar, details panel
 * and deposit button. The choices, filter cells and session state are turned into one parameter
 * set, which first counts the matching lots and then reads the rows from iNumPage to iLastRow into
 * frm_goods_CDS, the table behind the tree. The details panel follows the focused row, with data
 * read separately for that lot. Two flags hold the event handlers back: loading_ while the scroll
 * bar is set by code, FirstExpand while the tree is refilled. A search needs a session code and a
 * chosen direction, so setSession and setQuery come before it.
 */
#include "core/main/frame_main.h"

#include "bidform/sum_and_round.h"
#include "core/data/data_mod.h"
#include "core/main/deposit_form.h"
#include "platform/text/text.h"
#include "platform/ui/grid_schema.h"
#include "platform/ui/prompter.h"
#include "platform/ui/table_tree_model.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace arb::core {

namespace {

namespace sar = arb::sumAndRound;

// These captions are both the items of cbMy and the keys of the view: ownView, queryParams,
// viewCloseUp and updateHint compare the combo's text with them. Changing a caption here changes
// all of these together, but showLotInfo also searches the text for "Все" and "отклоненные".
const QString kViewAll = QStringLiteral("Все заявки");
const QString kViewCert = QStringLiteral("С сертификатом");
const QString kViewNoCert = QStringLiteral("Без сертификата");
const QString kViewOwn = QStringLiteral("Мои заявки");
const QString kViewOwnRejected = QStringLiteral("Мои заявки, отклоненные отделом");
const QColor kPink(0xF7, 0xA1, 0xB9);
constexpr int kInfoPanelWidth = 410;
// The width given to the panel when it closes; cbMyPropertiesChange treats a visible panel wider
// than this as open.
constexpr int kClosedPanelWidth = 15;

// A combo that tells when its list opens and closes.
class TDropCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Both hooks may stay empty: comboTypeMarket and comboCurrency set neither. They are plain
    // callbacks, not connections, so a disconnect does not clear them and the frame's destructor
    // empties them itself.
    std::function<void()> onDropDown;
    std::function<void()> onCloseUp;
    // The hook runs before the list is shown, so items it refills are already in place when the
    // popup opens.
    void showPopup() override {
        if (onDropDown)
            onDropDown();
        QComboBox::showPopup();
    }
    // The hook runs after the base class has closed the list.
    void hidePopup() override {
        QComboBox::hidePopup();
        if (onCloseUp)
            onCloseUp();
    }
};

// Width of a caption broken at the blank that gives the narrowest two lines
// (one line when it is short or a single word).
int twoLineWidth(const QFontMetrics& metrics, const QString& caption) {
    // The starting value is the one-line width. Up to 90 pixels it is kept as it is, without
    // looking for a break.
    int best = metrics.horizontalAdvance(caption);
    if (best <= 90)
        return best;
    // Tries each blank as the break and keeps the smallest "wider half". At 10 pixels a character,
    // "Сумма с НДС" is 110 wide; broken after "Сумма" the halves are 50 and 50, broken after "с"
    // they are 70 and 30, so the result is 50. A single word has no blank and keeps its full
    // width.
    for (qsizetype at = caption.indexOf(QLatin1Char(' ')); at > 0;
         at = caption.indexOf(QLatin1Char(' '), at + 1)) {
        best = std::min(best, std::max(metrics.horizontalAdvance(caption.left(at)),
                                       metrics.horizontalAdvance(caption.mid(at + 1))));
    }
    return best;
}

// A number as text with up to `digits` decimals, "," as separator; empty
// for Null or a text that is no number.
QString numberText(const QVariant& value, int digits) {
    if (!value.isValid() || value.isNull())
        return QString();
    // A text such as "12,5" fails this first conversion and is tried again with a point in place
    // of the comma; with two digits it comes out as "12,50".
    bool ok = false;
    double d = value.toDouble(&ok);
    if (!ok) {
        d = QString(value.toString()).replace(u',', u'.').toDouble(&ok);
        // A text that is still no number is returned unchanged, not dropped, so the cell shows
        // what the table holds.
        if (!ok)
            return value.toString();
    }
    QString text = QString::number(d, 'f', digits);
    text.replace(u'.', u',');
    return text;
}

// Formats with two decimals before trimming. The start price, the VAT sum and the price with VAT
// go through here.
QString priceText(const QVariant& value) {
    return sar::trimZerosText(numberText(value, 2));
}

// Quantities keep up to four decimals where prices keep two. No-break spaces are taken out before
// groupThousands puts its own grouping in.
QString lotValueText(const QVariant& value) {
    return sar::groupThousands(sar::trimZerosText(numberText(value, 4)).remove(QChar(0x00A0)));
}

// Money ("%m": no-break thousands separator, "," decimals), then as a price.
QString minPriceText(const QVariant& value) {
    // The empty case leaves early, so moneyText is not asked to format a missing number.
    const QString number = numberText(value, 2);
    if (number.isEmpty())
        return QString();
    return sar::trimZerosText(sar::moneyText(number));
}

// rowValue gives an invalid QVariant for a missing row or field, while the table may give a null
// one. Callers want both treated alike.
bool isNullValue(const QVariant& v) {
    return !v.isValid() || v.isNull();
}

} // namespace

// ---- cells and the tree

static TframeMain* frameOf(const QObject* o) {
    // Climbs the parent chain: the delegate belongs to the tree, and the tree to the frame. While
    // the frame is being destroyed the cast no longer matches, so the result is null and each
    // caller must be ready for that.
    for (QObject* p = o->parent(); p != nullptr; p = p->parent())
        if (auto* f = qobject_cast<TframeMain*>(p))
            return f;
    return nullptr;
}

// Gives pink for two cases and an invalid colour for the rest, which callers read as "no fill".
// The quantity of a top-level lot turns pink when check_lot_value is below zero; a null check
// counts as 0 and gives no fill. The delivery period turns pink at either level when
// DELIVERY_METHOD is 2.
QColor TLotCellDelegate::cellFill(const QModelIndex& index) const {
    const TframeMain* frame = frameOf(this);
    const ui::GridSchema* grid = schema();
    if (frame == nullptr || !index.isValid() || grid == nullptr)
        return QColor();
    const QString name = grid->column(index.column()).name;
    const bool level0 = !index.parent().isValid();
    if (name == QLatin1String("cxDBTreeList2LOT_VALUE2") && level0) {
        const QVariant check = frame->rowValue(index, QStringLiteral("check_lot_value"));
        if ((isNullValue(check) ? 0.0 : check.toDouble()) < 0)
            return kPink;
    }
    if (name == QLatin1String("cxDBTreeListColumnDELPER") &&
        frame->rowValue(index, QStringLiteral("DELIVERY_METHOD")).toInt() == 2)
        return kPink;
    return QColor();
}

// Adjusts the standard cell style in a fixed order: text first, then the warning fill, then the
// row style. The row backgrounds are set where no brush exists yet, so the pink of cellFill wins
// over them.
void TLotCellDelegate::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
    // The base call comes first because it fills the option from the model and would overwrite
    // changes made before it.
    ui::ColumnDelegate::initStyleOption(option, index);
    const TframeMain* frame = frameOf(this);
    const ui::GridSchema* grid = schema();
    if (frame == nullptr || grid == nullptr)
        return;
    const QString name = grid->column(index.column()).name;
    // Children and the expanded state belong to the index in column 0, so a cell in another column
    // has to ask through its sibling there.
    const QModelIndex first = index.siblingAtColumn(0);
    const bool level0 = !index.parent().isValid();
    const bool hasChildren = index.model()->hasChildren(first);
    const bool expanded = frame->RoundForestIN->isExpanded(first);
    // A collapsed composite head shows "-" where its positions differ.
    if (level0 && hasChildren && !expanded) {
        // A collapsed head with positions shows a dash for both price columns in every case.
        // Quantity and unit get a dash only when isDateIdent finds different units: with "кг"
        // throughout, the head keeps its own quantity.
        bool dash = name == QLatin1String("cxDBTreeList2START_PRICE2") ||
                    name == QLatin1String("cxDBTreeListColumn_minPrice");
        if (name == QLatin1String("cxDBTreeList2LOT_VALUE2") ||
            name == QLatin1String("cxDBTreeListColumnEDIZM"))
            dash = frame->isDateIdent(first) == QLatin1String("-");
        if (dash) {
            option->text = QStringLiteral("-");
            option->displayAlignment = Qt::AlignCenter;
        }
    }
    // Set before the row styles below, which test for an existing brush.
    if (const QColor fill = cellFill(index); fill.isValid())
        option->backgroundBrush = fill;
    // Row styles: positions, heads with children, expanded heads.
    if (!level0)
        option->backgroundBrush = option->backgroundBrush.style() == Qt::NoBrush
                                      ? QBrush(QColor(0xF3, 0xF6, 0xFB))
                                      : option->backgroundBrush;
    else if (hasChildren) {
        // Bold marks a head with positions whether it is open or folded; the background below is
        // for the open state.
        option->font.setBold(true);
        if (expanded && option->backgroundBrush.style() == Qt::NoBrush)
            option->backgroundBrush = QColor(0xDD, 0xE8, 0xF6);
    }
    // Image 0 for a composite head (or a lot that is its own parent).
    if (name == QLatin1String("cxDBTreeList2GOODS_REG") &&
        (hasChildren || (!isNullValue(frame->rowValue(index, QStringLiteral("ID_GOOD"))) &&
                         frame->rowValue(index, QStringLiteral("ID_GOOD")).toString() ==
                             frame->rowValue(index, QStringLiteral("ADD_GOOD")).toString()))) {
        // Without this feature flag the style does not draw the icon, even when one is set.
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->icon = frame->style()->standardIcon(QStyle::SP_DirIcon);
        option->decorationSize = QSize(12, 12);
    }
}

// Fills the cell itself before the base class draws the content. The style is computed on a copy,
// and the base class receives the untouched option.
void TLotCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // A selected cell is not filled, so the selection colour stays visible over pink and row
    // backgrounds.
    if (opt.backgroundBrush.style() != Qt::NoBrush && !(opt.state & QStyle::State_Selected))
        painter->fillRect(opt.rect, opt.backgroundBrush);
    ui::ColumnDelegate::paint(painter, option, index);
}

// Colour of the strip at the left edge of a top-level row: green when multi_base is above 1, the
// button colour for 1 or less. Positions, and lots with a null multi_base, return an invalid
// colour and get no strip.
QColor TLotTreeView::indicatorColour(const QModelIndex& index) const {
    const TframeMain* frame = frameOf(this);
    if (frame == nullptr || !index.isValid() || index.parent().isValid())
        return QColor();
    const QVariant multi = frame->rowValue(index, QStringLiteral("multi_base"));
    if (isNullValue(multi))
        return QColor();
    return multi.toInt() > 1 ? QColor(Qt::green) : palette().color(QPalette::Button);
}

// The strip is 10 pixels wide and drawn after the base class, so it lies over the branch area.
void TLotTreeView::drawBranches(QPainter* painter, const QRect& rect,
                                const QModelIndex& index) const {
    ui::BandTreeView::drawBranches(painter, rect, index);
    if (const QColor c = indicatorColour(index); c.isValid())
        painter->fillRect(QRect(rect.left(), rect.top(), 10, rect.height()), c);
}

// The base class paints first; the "no data" text is added when there is no model or the model has
// no rows. The painter works on the viewport, since that is the surface an item view paints on.
void TLotTreeView::paintEvent(QPaintEvent* event) {
    ui::BandTreeView::paintEvent(event);
    if (model() != nullptr && model()->rowCount() > 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(0, 12, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("<Нет данных для отображения>"));
}

// Passes a change of size on to the frame, which sets onResized to FilterAlign so that the filter
// cells stay above their columns.
void TLotTreeView::resizeEvent(QResizeEvent* event) {
    ui::BandTreeView::resizeEvent(event);
    if (onResized)
        onResized();
}

// ---- the frame

TframeMain::TframeMain(Tdata_Mod& dataMod, QWidget* parent) : QFrame(parent), dataMod_(dataMod) {
    setObjectName(QStringLiteral("andr_Form"));
    // The schema has to exist before the tree, whose view, model and delegate all receive it, and
    // before the filter cells, which are made from its shown columns.
    buildSchema();
    buildTopPanel();

    RoundForestIN = new TLotTreeView(this);
    RoundForestIN->setObjectName(QStringLiteral("RoundForestIN"));
    RoundForestIN->setSchema(schema_);
    // The tree structure comes from two columns of the lot table, ID_GOOD and ADD_GOOD. The model
    // reads frm_goods_CDS directly, so a reload of that table changes the tree.
    treeModel_ = new ui::TableTreeModel(dataMod_.frm_goods_CDS, QStringLiteral("ID_GOOD"),
                                        QStringLiteral("ADD_GOOD"), schema_->tableColumns(), this);
    RoundForestIN->setModel(treeModel_);
    cellDelegate_ = new TLotCellDelegate(schema_, RoundForestIN);
    RoundForestIN->setItemDelegate(cellDelegate_);
    RoundForestIN->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RoundForestIN->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Without tracking, the viewport would report mouse moves only while a button is held, and
    // eventFilter could not drive the transfer hint.
    RoundForestIN->setMouseTracking(true);
    RoundForestIN->viewport()->installEventFilter(this);
    RoundForestIN->setAllColumnsShowFocus(true);
    ui::BandHeaderView* head = RoundForestIN->bandHeader();
    head->setStretchLastSection(true);
    head->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    const QFontMetrics metrics(head->font());
    // Room for a two-line band caption; the minimum height below allows for a two-line column
    // caption under it. This matches twoLineWidth, which sizes columns for captions broken in two.
    head->setBandHeight(2 * metrics.height() + 6);
    head->setMinimumHeight(4 * metrics.height() + 16);
    RoundForestIN->onResized = [this] { FilterAlign(); };

    // The filter row, one cell per shown column, kept on the sections.
    strGrid = new QWidget(this);
    strGrid->setObjectName(QStringLiteral("strGrid"));
    strGrid->setToolTip(QStringLiteral("Строка фильтра"));
    strGrid->setFixedHeight(metrics.height() + 10);
    btnFilter = new QAction(QStringLiteral("Применить условия"), this);
    btnFilter->setObjectName(QStringLiteral("btnFilter"));
    btnFilterClear = new QAction(QStringLiteral("Очистить"), this);
    btnFilterClear->setObjectName(QStringLiteral("btnFilterClear"));
    auto* filterMenu = new QMenu(this);
    btnFilterMenu = filterMenu->addSection(QStringLiteral("Фильтр"));
    filterMenu->addAction(btnFilter);
    filterMenu->addAction(btnFilterClear);
    auto* selFilter = new QToolButton(strGrid);
    selFilter->setObjectName(QStringLiteral("btnSelFilter"));
    selFilter->setMenu(filterMenu);
    selFilter->setPopupMode(QToolButton::MenuButtonPopup);
    selFilter->setText(QStringLiteral("×"));
    selFilter->setFixedSize(34, strGrid->height());
    btnSelFilter = selFilter;
    // The button itself clears the filter at once; applying it is offered in the drop-down menu
    // beside it.
    connect(selFilter, &QToolButton::clicked, this, &TframeMain::clearFilter);
    connect(btnFilter, &QAction::triggered, this, [this] { cxButton1Click(); });
    connect(btnFilterClear, &QAction::triggered, this, &TframeMain::clearFilter);

    // The filter cells are separate widgets and do not move with the header. A resized column, a
    // horizontal scroll and a change of schema therefore each have to place them again.
    connect(head, &QHeaderView::sectionResized, this, [this] { FilterAlign(); });
    connect(RoundForestIN->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { FilterAlign(); });
    connect(schema_, &ui::GridSchema::changed, this, [this] {
        // A schema change may show or hide columns, so the cells are made anew before they are
        // aligned.
        rebuildFilterCells();
        FilterAlign();
    });
    // Has to follow setModel: a view gets a new selection model with each model, and a connection
    // made earlier would stay on the old one.
    connect(RoundForestIN->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TframeMain::focusedNodeChanged);
    connect(RoundForestIN, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        // Folding the focused head closes its details, because a folded head shows none. Folding
        // another head leaves the panel alone, and FirstExpand keeps this out of a running reload.
        if (FirstExpand == 1 && !index.parent().isValid() &&
            index.row() == RoundForestIN->currentIndex().siblingAtColumn(0).row() &&
            !RoundForestIN->currentIndex().parent().isValid())
            closeInfoPanel();
        RoundForestIN->viewport()->update();
    });
    connect(RoundForestIN, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // Opening the focused head while the details button is down reads that lot's data again
        // and refills the panel.
        if (FirstExpand == 1 && btnInfo->isChecked() &&
            RoundForestIN->currentIndex().siblingAtColumn(0) == index)
            ui::runGuarded([this] {
                loadSubGoodData();
                showLotInfo();
            });
        RoundForestIN->viewport()->update();
    });

    // The panel and the status bar have to be built before the layouts below pick them up.
    buildInfoPanel();
    buildStatusBar();

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(RoundForestIN, 1);
    body->addWidget(pnlInfoM);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PanelTop);
    layout->addWidget(strGrid);
    layout->addLayout(body, 1);
    // No member holds the status bar, so it is found by the object name given in buildStatusBar.
    // The two names must stay equal, or nothing is found.
    layout->addWidget(findChild<QWidget*>(QStringLiteral("StatusBar")));

    TimeRepaint = new QTimer(this);
    TimeRepaint->setObjectName(QStringLiteral("TimeRepaint"));
    // A start within the 300 ms begins the wait again, so a burst of starts ends in one
    // realignment and repaint.
    TimeRepaint->setSingleShot(true);
    TimeRepaint->setInterval(300);
    connect(TimeRepaint, &QTimer::timeout, this, [this] {
        TimeRepaint->stop();
        FilterAlign();
        strGrid->update();
        if (pnlInfoM->isVisible())
            pnlInfoM->updateGeometry();
        refreshTree();
    });
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer1, &QTimer::timeout, this, [this] { ++iPressed; });
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    // updateHint restarts this timer each time it shows the hint, so the label goes away one
    // second after the last such move.
    Timer2->setInterval(1000);
    connect(Timer2, &QTimer::timeout, this, [this] {
        transferHint->hide();
        Timer2->stop();
        if (RoundForestIN->width() - 14 < RoundForestIN->parentWidget()->width()) {
            refreshTree();
            FilterAlign();
        }
    });
    // As a tool-tip window the label is placed in screen coordinates, although it is still owned
    // and deleted by the frame.
    transferHint = new QLabel(this, Qt::ToolTip);
    transferHint->setObjectName(QStringLiteral("transferHint"));
    transferHint->setText(QStringLiteral("Заявка перенесена из торгов на внутренний рынок"));
    transferHint->setStyleSheet(
        QStringLiteral("QLabel { background: #FFFFE1; border: 1px solid #808080; padding: 2px; }"));
    transferHint->hide();

    // Comes last because it needs the tree's header, the strip and the schema together. The view
    // list and the range caption then show their first state without a query.
    rebuildFilterCells();
    fillViewItemsAll();
    setRangeCaption();
}

TframeMain::~TframeMain() {
    // The children go after this object stops being a frame: nothing of
    // theirs may reach it on the way out.
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
    // The hooks capture the frame. cxComboBox1 is a plain QComboBox, so the cast picks out the
    // combos that carry hooks.
    for (QComboBox* combo : findChildren<QComboBox*>())
        if (auto* drop = dynamic_cast<TDropCombo*>(combo)) {
            drop->onDropDown = nullptr;
            drop->onCloseUp = nullptr;
        }
    // A callback and event filters are not signal connections, so the disconnect loop above does
    // not cover them and they are taken off one by one.
    RoundForestIN->onResized = nullptr;
    RoundForestIN->viewport()->removeEventFilter(this);
    for (QWidget* w : {static_cast<QWidget*>(cbMy), static_cast<QWidget*>(lcbNaprav),
                       static_cast<QWidget*>(cxComboBox1), static_cast<QWidget*>(comboTypeMarket),
                       static_cast<QWidget*>(comboCurrency)})
        w->removeEventFilter(this);
    // Cut off first, so that closing the window during its deletion cannot call depositClosed on a
    // frame that is going away.
    if (depositForm != nullptr)
        disconnect(depositForm, nullptr, this, nullptr);
    // The window was created without a parent, so nothing else here deletes it. Deleting null is
    // harmless when the button was never used.
    delete depositForm;
}

// Defines bands first and columns second, because each column names its band by number and may
// borrow that band's caption and width.
void TframeMain::buildSchema() {
    schema_ = new ui::GridSchema(this);
    struct B {
        const char* caption;
        bool visible;
    };
    // The position in this list is the band number used elsewhere: 2 in setSession for the brand,
    // 7 in viewCloseUp for the rejection reason, 11 in showLotInfo for the minimum price, 15 in
    // setSession for the location. Inserting or moving an entry means changing those numbers and
    // the ones passed to add.
    const B bands[] = {{"Лот", true},
                       {"Наименование", true},
                       {"Марка", false},
                       {"Валюта", true},
                       {"Цена (без НДС)", true},
                       {"Единица измерения", true},
                       {"Количество/объем", true},
                       {"Причина отклонения лота", false},
                       {"Ставка НДС", true},
                       {"Сумма НДС", true},
                       {"Стоимость (с учетом НДС)", true},
                       {"Мин. цена (без НДС)", false},
                       {"Условия оплаты", true},
                       {"Срок поставки", true},
                       {"Условия поставки", true},
                       {"Местонахождение", true},
                       {"Базис", false},
                       {"Контроль объемов", false}};
    for (const B& b : bands)
        schema_->addBand(QString::fromUtf8(b.caption), b.visible);
    const QFontMetrics metrics(font());
    // Adds one column. A null caption takes over the band's caption, and an optional function
    // turns the row's value into the shown text.
    const auto add = [&](const char* name, const char* field, int band, const char* caption,
                         std::function<QString(const QModelIndex&)> text = {}) {
        ui::GridColumn c;
        c.name = QString::fromLatin1(name);
        c.field = QString::fromLatin1(field);
        c.band = band;
        c.caption = caption == nullptr ? schema_->band(band).caption : QString::fromUtf8(caption);
        // Wide enough for both the band caption and the column caption when each is broken in two,
        // plus 16 pixels of margin. Captions of 50 and 70 pixels give a width of 86.
        c.width = std::max(twoLineWidth(metrics, schema_->band(band).caption),
                           twoLineWidth(metrics, c.caption)) +
                  16;
        c.displayText = std::move(text);
        schema_->addColumn(std::move(c));
    };
    const auto value = [this](const QModelIndex& i, const char* field) {
        return rowValue(i, QString::fromLatin1(field));
    };
    add("ID_GOOD", "ID_GOOD", 0, "ID_GOOD");
    add("ADD_GOOD", "ADD_GOOD", 0, "ADD_GOOD");
    add("cxDBTreeList2GOODS_REG", "GOODS_REG", 0, "Номер лота");
    // iRootWoodSession is read each time the text is asked for, so setSession can switch this
    // column between the name and code_tnved without building the schema again.
    add("cxDBTreeList2NAME_GOOD", "NAME_GOOD", 1, nullptr, [this, value](const QModelIndex& i) {
        return text::variantToText(value(i, iRootWoodSession != 0 ? "code_tnved" : "NAME_GOOD"));
    });
    add("cxDBTreeListColumnMarka", "WOOD", 2, nullptr);
    add("cxDBTreeListColumnCODEVAL", "NAME_ENG", 3, nullptr);
    add("cxDBTreeList2START_PRICE2", "start_price", 4, nullptr,
        [value](const QModelIndex& i) { return priceText(value(i, "start_price")); });
    add("cxDBTreeListColumnEDIZM", "name_sh", 5, nullptr);
    add("cxDBTreeList2LOT_VALUE2", "lot_value", 6, nullptr,
        [value](const QModelIndex& i) { return lotValueText(value(i, "lot_value")); });
    add("cxDBTreeListColumnReasonReject", "reason_rejection", 7, nullptr);
    add("cxDBTreeListColumn_Act", "act", 8, nullptr);
    // A lot without a VAT sum shows a dash instead of an empty cell.
    add("cxDBTreeListColumnSumNds", "sum_nds", 9, nullptr, [value](const QModelIndex& i) {
        const QVariant v = value(i, "sum_nds");
        return isNullValue(v) || v.toString().isEmpty() ? QStringLiteral("-") : priceText(v);
    });
    add("cxDBTreeListColumn_price_with_nds", "price_with_nds", 10, nullptr,
        [value](const QModelIndex& i) { return priceText(value(i, "price_with_nds")); });
    add("cxDBTreeListColumn_minPrice", "min_price", 11, nullptr,
        [value](const QModelIndex& i) { return minPriceText(value(i, "min_price")); });
    add("cxDBTreeListColumnUSLOPL", "USL_OPL", 12, nullptr);
    add("cxDBTreeListColumnDELPER", "DELIVERY_PERIOD", 13, nullptr);
    add("cxDBTreeListColumnDELIVCOND", "delivery_condition", 14, nullptr);
    add("cxDBTreeList2LOCATION", "LOCATION", 15, nullptr);
    add("cxDBTreeListColumnMultiBase", "multi_base", 16, nullptr);
    // These columns carry values for the code and not for the user. They sit in band 0 and are
    // hidden straight after.
    for (const char* helper :
         {"internal_to_export", "DELIVERY_METHOD", "precision", "name_client", "check_lot_value"})
        add(helper, helper, 0, helper);
    for (const char* hidden : {"ID_GOOD", "ADD_GOOD", "internal_to_export", "DELIVERY_METHOD",
                               "precision", "name_client", "check_lot_value"})
        schema_->setColumnVisible(schema_->columnIndex(QString::fromLatin1(hidden)), false);
}

// Builds the controls that queryParams later reads. The combos react to activated, which Qt sends
// for a user's choice and not for a change by code, so setQuery can fill them without starting a
// search.
void TframeMain::buildTopPanel() {
    PanelTop = new QWidget(this);
    PanelTop->setObjectName(QStringLiteral("PanelTop"));
    auto* rows = new QVBoxLayout(PanelTop);
    rows->setContentsMargins(4, 4, 4, 2);
    rows->setSpacing(2);
    auto* top = new QHBoxLayout;
    rows->addLayout(top);

    auto* view = new TDropCombo(PanelTop);
    // The items are rebuilt at each opening, which also removes a view that setQuery added.
    view->onDropDown = [this] { viewDropDown(); };
    view->onCloseUp = [this] { viewCloseUp(); };
    cbMy = view;
    cbMy->setObjectName(QStringLiteral("cbMy"));
    cbMy->setMinimumWidth(200);
    cbMy->installEventFilter(this);
    connect(cbMy, &QComboBox::activated, this, [this] { cbMyPropertiesChange(); });

    auto* naprav = new TDropCombo(PanelTop);
    naprav->onDropDown = [this] {
        ui::runGuarded([this] {
            // The direction list is read from the server afresh at each opening, and also when
            // setQuery needs an item that is not loaded yet.
            soap::ProviderDataSet& list = *dataMod_.id_naprav_CDS;
            dataMod_.bid_type_CDS->close();
            // The choice is kept by position, not by ID.
            const int keep = lcbNaprav->currentIndex();
            list.close();
            list.open();
            list.first();
            // Keeps clear and the refill from sending index changes for states in between.
            const QSignalBlocker block(lcbNaprav);
            lcbNaprav->clear();
            for (list.first(); !list.eof(); list.next())
                lcbNaprav->addItem(text::variantToText(list.value(QStringLiteral("NAME_NAPRAV"))),
                                   list.value(QStringLiteral("ID")));
            list.first();
            // With nothing chosen, keep is -1 and stays -1; with an empty list the upper bound is
            // -1 as well. A position beyond a shorter list moves to its last item.
            lcbNaprav->setCurrentIndex(std::min(keep, lcbNaprav->count() - 1));
        });
    };
    lcbNaprav = naprav;
    lcbNaprav->setObjectName(QStringLiteral("lcbNaprav"));
    lcbNaprav->setMinimumWidth(120);
    // Closed to the user until a view is chosen; cbMyPropertiesChange opens it.
    lcbNaprav->setEnabled(false);
    lcbNaprav->installEventFilter(this);
    connect(lcbNaprav, &QComboBox::activated, this, [this] { naprawCloseUp(); });
    lblNaprav = new QLabel(QStringLiteral("Направление"), PanelTop);
    lblNaprav->setObjectName(QStringLiteral("lblNaprav"));

    cxComboBox1 = new QComboBox(PanelTop);
    cxComboBox1->setObjectName(QStringLiteral("cxComboBox1"));
    cxComboBox1->addItems(
        {QStringLiteral("30"), QStringLiteral("40"), QStringLiteral("50"), QStringLiteral("60")});
    // Item 1 is "40", the page size that setQuery also falls back to for an unknown size.
    cxComboBox1->setCurrentIndex(1);
    cxComboBox1->installEventFilter(this);
    connect(cxComboBox1, &QComboBox::activated, this, [this] { pageSizeChanged(); });

    top->addWidget(new QLabel(QStringLiteral("Просмотреть"), PanelTop));
    top->addWidget(cbMy);
    top->addSpacing(8);
    top->addWidget(lblNaprav);
    top->addWidget(lcbNaprav);
    top->addSpacing(8);
    top->addWidget(new QLabel(QStringLiteral("Выводить по"), PanelTop));
    top->addWidget(cxComboBox1);
    top->addSpacing(8);

    cxButton1 = new QPushButton(QStringLiteral("Показать"), PanelTop);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    connect(cxButton1, &QPushButton::clicked, this, [this] { cxButton1Click(); });
    btnInfo = new QPushButton(QStringLiteral("Подробнее о заявке"), PanelTop);
    btnInfo->setObjectName(QStringLiteral("btnInfo"));
    // A checkable button has already changed state when clicked arrives, so btnInfoClick and
    // depositBtnClick read the new state, not the old one.
    btnInfo->setCheckable(true);
    btnInfo->setEnabled(false);
    connect(btnInfo, &QPushButton::clicked, this, [this] { btnInfoClick(); });
    depositBtn = new QPushButton(QStringLiteral("Расчет задатка на сессию"), PanelTop);
    depositBtn->setObjectName(QStringLiteral("depositBtn"));
    depositBtn->setCheckable(true);
    // Stays hidden until depositProbe has found rows for the session.
    depositBtn->setVisible(false);
    connect(depositBtn, &QPushButton::clicked, this, [this] { depositBtnClick(); });
    electr_sched_Btn = new QPushButton(QStringLiteral("График поставки"), PanelTop);
    electr_sched_Btn->setObjectName(QStringLiteral("electr_sched_Btn"));
    electr_sched_Btn->setVisible(false);
    top->addWidget(cxButton1);
    top->addWidget(btnInfo);
    top->addWidget(depositBtn);
    top->addWidget(electr_sched_Btn);
    top->addStretch(1);

    // Market type and display currency: only for export sessions.
    auto* second = new QHBoxLayout;
    rows->addLayout(second);
    RzPanel6 = new QWidget(PanelTop);
    RzPanel6->setObjectName(QStringLiteral("RzPanel6"));
    auto* market = new QHBoxLayout(RzPanel6);
    market->setContentsMargins(0, 0, 0, 0);
    market->addWidget(new QLabel(QStringLiteral("Тип рынка"), RzPanel6));
    comboTypeMarket = new TDropCombo(RzPanel6);
    comboTypeMarket->setObjectName(QStringLiteral("comboTypeMarket"));
    comboTypeMarket->addItems(
        {QStringLiteral("Все"), QStringLiteral("Внутренний"), QStringLiteral("Экспорт")});
    comboTypeMarket->installEventFilter(this);
    market->addWidget(comboTypeMarket);
    pnlNameCurrency = new QWidget(PanelTop);
    pnlNameCurrency->setObjectName(QStringLiteral("pnlNameCurrency"));
    auto* currency = new QHBoxLayout(pnlNameCurrency);
    currency->setContentsMargins(0, 0, 0, 0);
    currency->addWidget(new QLabel(QStringLiteral("Валюта отображения"), pnlNameCurrency));
    comboCurrency = new TDropCombo(pnlNameCurrency);
    comboCurrency->setObjectName(QStringLiteral("comboCurrency"));
    // The first item is a phrase and the others are three-letter codes. queryParams and
    // loadSubGoodData tell them apart by that length, so a new currency must also have three
    // letters.
    comboCurrency->addItems({QStringLiteral("Валюта заявки"), QStringLiteral("BYN"),
                             QStringLiteral("EUR"), QStringLiteral("USD"), QStringLiteral("RUB"),
                             QStringLiteral("PLN")});
    comboCurrency->installEventFilter(this);
    currency->addWidget(comboCurrency);
    second->addWidget(RzPanel6);
    second->addSpacing(8);
    second->addWidget(pnlNameCurrency);
    second->addStretch(1);
    RzPanel6->setVisible(false);
    pnlNameCurrency->setVisible(false);
}

// Builds the page scroll bar, where one step is one page, and the labels for the page number, row
// range and lot total.
void TframeMain::buildStatusBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("StatusBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 2, 4, 2);
    cxScrollBar1 = new QScrollBar(Qt::Horizontal, bar);
    cxScrollBar1->setObjectName(QStringLiteral("cxScrollBar1"));
    // The idle state: a range of two steps on a disabled bar, which loadLotPage also returns to
    // when nothing matches.
    cxScrollBar1->setRange(1, 2);
    cxScrollBar1->setPageStep(1);
    cxScrollBar1->setEnabled(false);
    cxScrollBar1->setFixedWidth(160);
    lblCurList = new QLabel(QStringLiteral("1"), bar);
    lblCurList->setObjectName(QStringLiteral("lblCurList"));
    pnlViewAct = new QLabel(bar);
    pnlViewAct->setObjectName(QStringLiteral("pnlViewAct"));
    pnlViewAct->setFrameShape(QFrame::Panel);
    pnlViewAct->setFrameShadow(QFrame::Sunken);
    lblTimeUpd = new QLabel(bar);
    lblTimeUpd->setObjectName(QStringLiteral("lblTimeUpd"));
    pnlAllLot = new QLabel(bar);
    pnlAllLot->setObjectName(QStringLiteral("pnlAllLot"));
    pnlAllLot->setFrameShape(QFrame::Panel);
    pnlAllLot->setFrameShadow(QFrame::Sunken);
    pnlAllLot->setMinimumWidth(50);
    row->addWidget(cxScrollBar1);
    row->addWidget(lblCurList);
    row->addWidget(new QLabel(QStringLiteral(" Записи с   <                       > "), bar));
    row->addWidget(pnlViewAct);
    row->addWidget(lblTimeUpd, 1);
    row->addWidget(new QLabel(QStringLiteral("Всего заявок"), bar));
    row->addWidget(pnlAllLot);

    connect(cxScrollBar1, &QScrollBar::valueChanged, this, [this](int position) {
        // The page number follows the slider while it is dragged, but the load waits for the
        // release below. Moves made by code under loading_ change the label without loading.
        lblCurList->setText(QString::number(position));
        if (!cxScrollBar1->isSliderDown() && !loading_)
            pageScrollEnded(position);
    });
    // The end of a drag loads the page, since the handler above skips moves while the slider is
    // held.
    connect(cxScrollBar1, &QScrollBar::sliderReleased, this,
            [this] { pageScrollEnded(cxScrollBar1->value()); });
}

void TframeMain::buildInfoPanel() {
    pnlInfoM = new QWidget(this);
    pnlInfoM->setObjectName(QStringLiteral("pnlInfoM"));
    pnlInfoM->setVisible(false);
    auto* panel = new QVBoxLayout(pnlInfoM);
    panel->setContentsMargins(4, 0, 0, 0);
    btnCloseInfo = new QPushButton(QStringLiteral(">"), pnlInfoM);
    btnCloseInfo->setObjectName(QStringLiteral("btnCloseInfo"));
    btnCloseInfo->setFixedWidth(24);
    connect(btnCloseInfo, &QPushButton::clicked, this, [this] { closeInfoPanel(); });
    panel->addWidget(btnCloseInfo, 0, Qt::AlignLeft);

    auto* group = new QGroupBox(QStringLiteral("Информация на участника/клиента"), pnlInfoM);
    group->setObjectName(QStringLiteral("grbAbout"));
    grbAbout = group;
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(2, 2, 2, 2);
    // The six rows are fixed, and their order must match the field list in showLotInfo, which
    // fills them by position.
    grbAboutGrid = new QTableWidget(6, 1, group);
    grbAboutGrid->setObjectName(QStringLiteral("grbAboutGrid"));
    grbAboutGrid->setVerticalHeaderLabels(
        {QStringLiteral("УЧАСТНИК торгов"), QStringLiteral("Рег. № УЧАСТНИКА"),
         QStringLiteral("КЛИЕНТ участника"), QStringLiteral("Рег. № КЛИЕНТА"),
         QStringLiteral("Структурное подразделение"),
         QStringLiteral("Рег. № структурного подразделения")});
    grbAboutGrid->horizontalHeader()->setVisible(false);
    grbAboutGrid->horizontalHeader()->setStretchLastSection(true);
    grbAboutGrid->verticalHeader()->setFixedWidth(150);
    grbAboutGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grbAboutGrid->setWordWrap(true);
    grbAboutGrid->setFixedHeight(6 * grbAboutGrid->verticalHeader()->defaultSectionSize() + 4);
    groupLayout->addWidget(grbAboutGrid);
    panel->addWidget(group);

    cxDBVerticalGrid1 = new QTableWidget(0, 1, pnlInfoM);
    cxDBVerticalGrid1->setObjectName(QStringLiteral("cxDBVerticalGrid1"));
    cxDBVerticalGrid1->horizontalHeader()->setVisible(false);
    cxDBVerticalGrid1->horizontalHeader()->setStretchLastSection(true);
    cxDBVerticalGrid1->verticalHeader()->setFixedWidth(170);
    cxDBVerticalGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxDBVerticalGrid1->setWordWrap(true);
    connect(cxDBVerticalGrid1, &QTableWidget::currentCellChanged, this, [this](int row) {
        // A row about the classifier shows its name as hint when focused.
        QTableWidgetItem* head = cxDBVerticalGrid1->verticalHeaderItem(row);
        // Emptying the grid can report row -1, for which there is neither a header nor a cell;
        // both are checked before use.
        QTableWidgetItem* cell = cxDBVerticalGrid1->item(row, 0);
        if (head != nullptr && cell != nullptr && head->text().contains(QStringLiteral("ОКРБ")))
            cxDBVerticalGrid1->setToolTip(text::variantToText(
                dataMod_.oqSubGoods_CDS->active() &&
                        dataMod_.oqSubGoods_CDS->findField(QStringLiteral("name_okrb")) != nullptr
                    ? dataMod_.oqSubGoods_CDS->value(QStringLiteral("name_okrb"))
                    : QVariant()));
        else
            cxDBVerticalGrid1->setToolTip(QString());
    });
    panel->addWidget(cxDBVerticalGrid1, 1);
}

// ---- session, query and search

void TframeMain::setSession(const TBrowserSession& session) {
    // Only stored here; no query runs. queryParams reads the trader, firm, stage and archive flag
    // from this copy at the next search.
    session_ = session;
    iRootWoodSession = session.iRootWoodSession;
    const int location = 15;
    const int marka = 2;
    // Session types 7 and 9 show the owner in the band that otherwise holds the location. The
    // column and its field stay the same; the caption changes.
    const bool owner = session.idSessionType == 7 || session.idSessionType == 9;
    schema_->setBandCaption(location,
                            owner ? QStringLiteral("Владелец") : QStringLiteral("Местонахождение"));
    schema_->setBandVisible(marka, session.idSessionType == 7);
    // For type 10 the market and currency choices appear with their defaults. For other types the
    // panels are hidden and queryParams then ignores both choices.
    const bool exportSession = session.idSessionType == 10;
    RzPanel6->setVisible(exportSession);
    pnlNameCurrency->setVisible(exportSession);
    if (exportSession) {
        comboTypeMarket->setCurrentText(QStringLiteral("Экспорт"));
        comboCurrency->setCurrentText(QStringLiteral("Валюта заявки"));
    }
    electr_sched_Btn->setVisible(session.idSessionType == 9);
    // At stage 32 the view list offers the trader's own lots alone, and queryParams adds the
    // trader to the query whatever view is set.
    if (session.idSessionStage == 32)
        fillViewItemsOwn();
    else
        fillViewItemsAll();
}

// Puts a stored query into the controls without running it. Views that are not in the list are
// added so they can be selected, and the next opening of the list drops them again.
void TframeMain::setQuery(const TLotQuery& q) {
    codeSess = q.codeSess;
    if (cbMy->findText(q.view) < 0)
        cbMy->addItem(q.view);
    cbMy->setCurrentText(q.view);
    if (q.napravIndex >= 0 && lcbNaprav->count() <= q.napravIndex) {
        // The list is read when it first opens; the search may come first.
        auto* combo = static_cast<TDropCombo*>(lcbNaprav);
        // Calls the hook directly, which fills the list without opening it. The cast holds because
        // buildTopPanel creates lcbNaprav as a TDropCombo with this hook set.
        combo->onDropDown();
    }
    // An index beyond the list becomes "nothing chosen"; naprawCloseUp then turns the label red
    // and a search would ask for the direction.
    lcbNaprav->setCurrentIndex(q.napravIndex < lcbNaprav->count() ? q.napravIndex : -1);
    if (q.napravIndex >= 0)
        naprawCloseUp();
    const int size = cxComboBox1->findText(QString::number(q.pageSize));
    cxComboBox1->setCurrentIndex(size < 0 ? 1 : size);
    // For a combo without typing, a text that is not among its items leaves the choice as it was.
    comboTypeMarket->setCurrentText(q.market);
    comboCurrency->setCurrentText(q.currency);
    // Keeps the range valid: rows count from 1 and the last is not before the first, so 0 and 0
    // become 1 and 1.
    iNumPage = std::max(1, q.first);
    iLastRow = std::max(iNumPage, q.last);
    setRangeCaption();
}

// The counterpart of setQuery: collects the current choices and the row range, so a caller can
// keep them and set them again. The texts typed in the filter cells are not part of it.
TLotQuery TframeMain::query() const {
    TLotQuery q;
    q.codeSess = codeSess;
    q.view = cbMy->currentText();
    q.napravIndex = lcbNaprav->currentIndex();
    q.pageSize = pageSize();
    q.market = comboTypeMarket->currentText();
    q.currency = comboCurrency->currentText();
    q.first = iNumPage;
    q.last = iLastRow;
    return q;
}

// Fills the controls and searches at once. cbMyPropertiesChange sets the range back to page one,
// so the search starts there. The result tells whether the session code and direction were
// present; an error in the query itself is reported by cxButton1Click and does not change it.
bool TframeMain::runSearch(const TLotQuery& q) {
    setQuery(q);
    cbMyPropertiesChange();
    iSeekInitError = 0;
    cxButton1Click();
    // Moving the bar back to page 1 would otherwise count as a page change and load the same rows
    // a second time.
    loading_ = true;
    cxScrollBar1->setValue(1);
    loading_ = false;
    return iSeekInitError == 0;
}

int TframeMain::pageSize() const {
    // A text that is no number converts to 0; the lower bound of 1 keeps setPageScrollRange from
    // dividing by zero.
    return std::max(1, cxComboBox1->currentText().toInt());
}

bool TframeMain::ownView() const {
    const QString view = cbMy->currentText();
    return view == kViewOwn || view == kViewOwnRejected;
}

void TframeMain::setRangeCaption() {
    pnlViewAct->setText(QStringLiteral("%1-%2").arg(iNumPage).arg(iLastRow));
}

// Rebuilds the list with the current view kept. A view that is not among the five falls back to
// the first one, and the blocked signals keep this from looking like a new choice.
void TframeMain::fillViewItemsAll() {
    const QString keep = cbMy->currentText();
    const QSignalBlocker block(cbMy);
    cbMy->clear();
    cbMy->addItems({kViewAll, kViewCert, kViewNoCert, kViewOwn, kViewOwnRejected});
    cbMy->setCurrentIndex(std::max(0, cbMy->findText(keep)));
}

void TframeMain::fillViewItemsOwn() {
    const QString keep = cbMy->currentText();
    const QSignalBlocker block(cbMy);
    cbMy->clear();
    cbMy->addItems({kViewOwn, kViewOwnRejected});
    // A view such as "Все заявки" is not offered here, so the choice moves to "Мои заявки".
    cbMy->setCurrentIndex(std::max(0, cbMy->findText(keep)));
}

void TframeMain::viewDropDown() {
    if (session_.idSessionStage != 32)
        fillViewItemsAll();
    else
        fillViewItemsOwn();
}

void TframeMain::viewCloseUp() {
    // The rejection reason has a meaning in the rejected view alone, so its band is shown there
    // and hidden elsewhere.
    schema_->setBandVisible(7, cbMy->currentText() == kViewOwnRejected);
    FilterAlign();
}

void TframeMain::naprawCloseUp() {
    // A red label marks the direction as still required. Choosing one enables the search button;
    // losing the choice does not disable it here, because cxButton1Click checks again.
    const bool chosen = lcbNaprav->currentIndex() >= 0;
    lblNaprav->setStyleSheet(chosen ? QStringLiteral("color: black;")
                                    : QStringLiteral("color: red;"));
    if (chosen)
        cxButton1->setEnabled(true);
}

// A new view starts from page one and closes the details, but does not search: the rows change
// when the user presses the button or runSearch goes on.
void TframeMain::cbMyPropertiesChange() {
    if (pnlInfoM->isVisible() && pnlInfoM->width() > kClosedPanelWidth)
        closeInfoPanel();
    // The range follows the page size (the caption only shows it).
    iNumPage = 1;
    iLastRow = pageSize();
    setRangeCaption();
    lcbNaprav->setEnabled(true);
    viewCloseUp();
    emit viewChanged();
}

namespace {
QString errorText(const std::exception& e) {
    return QStringLiteral("Ошибка: %1").arg(QString::fromUtf8(e.what()));
}
} // namespace

// The start of a search from the button, the filter menu or Enter in a filter cell. It checks the
// required fields, runs the query and shows any error as a message, so nothing is thrown to the
// caller.
void TframeMain::cxButton1Click() {
    try {
        if (!codeSess.isEmpty() && lcbNaprav->currentIndex() >= 0) {
            applyFilterRow();
            btnInfo->setEnabled(true);
        } else {
            lblNaprav->setStyleSheet(QStringLiteral("color: red;"));
            ui::prompter().message(ui::MessageKind::Warning,
                                   QStringLiteral("Не все поля заполнены."),
                                   QStringLiteral("Внимание"));
            // Read by runSearch to tell a search that never started from one that ran.
            iSeekInitError = 1;
        }
    } catch (const std::exception& e) {
        RoundForestIN->viewport()->update();
        ui::prompter().message(ui::MessageKind::Error, errorText(e), QStringLiteral("Сообщение"));
    }
}

QLineEdit* TframeMain::filterCell(const QString& columnName) const {
    const int column = schema_->columnIndex(columnName);
    // cells_ and cellColumns_ run in parallel: the same position holds a cell and its column
    // number. A hidden column has no cell, so the result is null and callers must test it.
    const qsizetype at = cellColumns_.indexOf(column);
    return at < 0 ? nullptr : cells_[at];
}

// Turns the filter cells, the view, the session and the export choices into one set of parameters,
// used for both the count and the rows. It can also clear price cells, so it is not a pure read.
TLotQueryParams TframeMain::queryParams() {
    TLotQueryParams p;
    for (qsizetype i = 0; i < cells_.size(); ++i) {
        const QString name = schema_->column(cellColumns_[i]).name;
        const QString cell = cells_[i]->text();
        // A typed text becomes a "contains" pattern, "дуб" giving "%дуб%". An empty cell stays an
        // empty string, not "%%". The lot number below is the exception and goes out exactly as
        // typed.
        const QString like = cell.isEmpty() ? QString() : QStringLiteral("%") + cell + u'%';
        if (name == QLatin1String("cxDBTreeList2GOODS_REG"))
            p.nLot = cell;
        else if (name == QLatin1String("cxDBTreeList2NAME_GOOD"))
            p.namegood = like;
        else if (name == QLatin1String("cxDBTreeListColumnCODEVAL"))
            p.codeval = like;
        else if (name == QLatin1String("cxDBTreeList2START_PRICE2"))
            p.startPrice = like;
        else if (name == QLatin1String("cxDBTreeListColumnEDIZM"))
            p.edizm = like;
        else if (name == QLatin1String("cxDBTreeList2LOT_VALUE2"))
            p.lotvalue = like;
        else if (name == QLatin1String("cxDBTreeListColumn_Act"))
            p.f_act = cell == QLatin1String("-") ? QStringLiteral("%555%") : like;
        else if (name == QLatin1String("cxDBTreeListColumn_minPrice"))
            p.min_price = like;
        else if (name == QLatin1String("cxDBTreeListColumnUSLOPL"))
            p.uslopl = like;
        else if (name == QLatin1String("cxDBTreeListColumnDELPER"))
            p.delper = like;
        else if (name == QLatin1String("cxDBTreeListColumnDELIVCOND"))
            p.delcond = like;
        else if (name == QLatin1String("cxDBTreeList2LOCATION"))
            p.loc = like;
        else if (name == QLatin1String("cxDBTreeListColumnSumNds"))
            p.sum_nds = like;
        else if (name == QLatin1String("cxDBTreeListColumn_price_with_nds"))
            p.price_with_nds = like;
        else if (name == QLatin1String("cxDBTreeListColumnMarka"))
            p.vmarka = like;
    }
    // The view.
    const QString view = cbMy->currentText();
    // Stage 32 forces the trader's own lots. This block clears vd_off and the next one may set it
    // again, so in the rejected view at stage 32 the value "1" survives; the order of the two
    // matters.
    if (view == kViewOwn || session_.idSessionStage == 32) {
        p.id_trader = QString::number(session_.idTrader);
        p.vd_off.clear();
    }
    if (view == kViewOwnRejected) {
        p.vd_off = QStringLiteral("1");
        p.id_trader = QString::number(session_.idTrader);
    } else if (view == kViewCert) {
        p.sertif = 1;
    } else if (view == kViewNoCert) {
        p.sertif = -1;
    }
    if (session_.fromArchive) {
        p.vFromOff = QStringLiteral("YES");
        p.id_firm = QString::number(session_.idFirm);
    }
    // The direction: the list's item index, as the server expects it.
    const int naprav = lcbNaprav->currentIndex();
    // Both "nothing chosen" (-1) and the first item (0) send an empty direction; the item at
    // position 2 sends "2".
    p.id_naprav = naprav <= 0 ? QString() : QString::number(naprav);
    const QString market = comboTypeMarket->currentText();
    // isVisibleTo asks whether the panel would show if the frame did, so the choice also counts
    // when the search runs before the frame is on screen.
    if (RzPanel6->isVisibleTo(this) && !market.isEmpty() && market != QLatin1String("Все"))
        p.type_market = market;
    const QString currency = comboCurrency->currentText();
    // Three characters mean a real currency code; the phrase for the lot's own currency is longer
    // and sends nothing.
    if (pnlNameCurrency->isVisibleTo(this) && currency.size() == 3) {
        p.name_currency = currency;
        // Prices are then in another currency: their filters do not apply.
        if (schema_->isColumnShown(
                schema_->columnIndex(QStringLiteral("cxDBTreeList2START_PRICE2")))) {
            // The cells are emptied as well as the parameters, so that the filter row shows what
            // was really applied. Clearing by code does not send textEdited, so the page range
            // stays.
            for (const char* name : {"cxDBTreeList2START_PRICE2", "cxDBTreeListColumnSumNds",
                                     "cxDBTreeListColumn_price_with_nds"})
                if (QLineEdit* cell = filterCell(QString::fromLatin1(name)))
                    cell->clear();
            p.startPrice.clear();
            p.sum_nds.clear();
            p.price_with_nds.clear();
        }
    }
    return p;
}

// Runs the query from the current controls and lets errors through to the caller. The vertical
// scroll bar is off meanwhile, so it cannot come and go and change the viewport's width as rows
// are replaced.
void TframeMain::applyFilterRow() {
    RoundForestIN->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    struct Restore {
        TframeMain* f;
        // Put in a destructor so that the cells are aligned, the scroll bar allowed again and the
        // tree repainted even when the load throws.
        ~Restore() {
            f->FilterAlign();
            f->RoundForestIN->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            f->refreshTree();
        }
    } restore{this};
    loadLotPage(queryParams());
}

void TframeMain::loadLotPage(const TLotQueryParams& p) {
    table::Table& goods = *dataMod_.frm_goods_CDS;
    // Bound controls are held back while the rows are replaced. The guard below switches them on
    // again exactly once, either through now() or on the way out after an error.
    goods.disableControls();
    struct Enable {
        table::Table& t;
        bool done = false;
        void now() {
            if (!done)
                t.enableControls();
            done = true;
        }
        ~Enable() { now(); }
    } enable{goods};
    // Setting the range can move the scroll bar's value, which would start another page load from
    // inside this one. The guard clears the flag on every way out.
    loading_ = true;
    struct Loading {
        bool& flag;
        ~Loading() { flag = false; }
    } loadingGuard{loading_};
    // The session code is kept as text; blanks around it are dropped, and a text that is no number
    // gives 0.
    const int ses = codeSess.trimmed().toInt();
    int count = 0;
    // Counts first, with the same conditions as the row query below but without a row range. The
    // total sets the number of pages.
    dataMod_.GetCountGoods(p.vFromOff, ses, p.vd_off, p.id_naprav, p.id_trader, p.nLot, p.namegood,
                           p.lotvalue, p.edizm, p.startPrice, p.codeval, p.uslopl, p.delper,
                           p.delcond, p.loc, p.min_price, p.f_act, p.sum_nds, p.price_with_nds,
                           p.id_firm, p.sertif, p.vmarka, p.type_market, p.name_currency, count);
    totalLots_ = count;
    if (count != 0) {
        pnlAllLot->setText(QString::number(count));
        setPageScrollRange(pageSize());
    } else {
        pnlAllLot->setText(QStringLiteral("0"));
        cxScrollBar1->setRange(1, 2);
        cxScrollBar1->setEnabled(false);
    }
    // From here until the rows stand, focusedNodeChanged and the fold handlers ignore the tree.
    FirstExpand = 0;
    dataMod_.GetViewGoods(p.vFromOff, ses, p.vd_off, p.id_naprav, p.id_trader, p.nLot, p.namegood,
                          p.lotvalue, p.edizm, p.startPrice, p.codeval, p.uslopl, p.delper,
                          p.delcond, p.loc, p.min_price, p.f_act, p.sum_nds, p.price_with_nds,
                          iNumPage, iLastRow, p.id_firm, p.sertif, p.vmarka, p.type_market,
                          p.name_currency);
    type_market = session_.idTypeMarket;
    // The controls have to be on again before the tree is expanded and its first row focused.
    enable.now();
    RoundForestIN->expandAll();
    FirstExpand = 1;
    RoundForestIN->collapseAll();
    // With an empty result no row becomes current, which hasCurrentRow then reports as false.
    if (treeModel_->rowCount() > 0)
        RoundForestIN->setCurrentIndex(treeModel_->index(0, 0));
}

void TframeMain::setPageScrollRange(int size) {
    size = std::max(1, size);
    // Rounds to the nearest page count; the comparison below corrects it so that a part page
    // counts as a page. For 100 lots at 40, 2.5 rounds to 2; since 100 is more than 80, the
    // maximum becomes 3. For 60 lots, 1.5 rounds to 2, 80 is enough, and the maximum stays 2.
    const long pages = std::lrint(double(totalLots_) / double(size)); // halves to even
    cxScrollBar1->setMinimum(1);
    if (totalLots_ <= pages * size) {
        // A single page, such as 30 lots at 40, keeps the idle range 1 to 2 with the bar disabled.
        if (pages == 1) {
            cxScrollBar1->setMaximum(2);
            cxScrollBar1->setEnabled(false);
        } else {
            cxScrollBar1->setMaximum(int(pages));
            cxScrollBar1->setEnabled(true);
        }
    } else if (pages == 0) {
        // Fewer lots than rounding would count as a page: 15 at 40 gives 0.375, so 0 pages. They
        // still fit on one page, and the bar is disabled.
        cxScrollBar1->setMaximum(2);
        cxScrollBar1->setEnabled(false);
    } else {
        cxScrollBar1->setMaximum(int(pages) + 1);
        cxScrollBar1->setEnabled(true);
    }
}

// Repeats the query for the current range and shows an error as a message. It does not check the
// required fields, so pageSizeChanged and clearFilter test them before calling.
void TframeMain::guardedReload() {
    try {
        applyFilterRow();
    } catch (const std::exception& e) {
        ui::prompter().message(ui::MessageKind::Error, errorText(e), QStringLiteral("Сообщение"));
    }
}

// Loads the page the scroll bar stands on. The details are closed first because they belong to a
// row that is about to be replaced.
void TframeMain::pageScrollEnded(int position) {
    closeInfoPanel();
    btnFilter->setEnabled(true);
    btnFilterClear->setEnabled(true);
    cxComboBox1->setEnabled(true);
    Timer1->stop();
    const int size = pageSize();
    // Position 3 with 40 rows a page gives rows 81 to 120.
    iNumPage = position * size - size + 1;
    iLastRow = position * size;
    setRangeCaption();
    lblTimeUpd->setText(QStringLiteral("Обновление списка..."));
    // Lets the "updating" text appear before the load holds up the thread. User input is left out,
    // so a click cannot start another search in between.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    guardedReload();
    lblTimeUpd->clear();
}

void TframeMain::pageSizeChanged() {
    const int size = pageSize();
    setPageScrollRange(size);
    // The bar returns to page 1 without loading; the reload at the end of the method is the one
    // that counts.
    loading_ = true;
    cxScrollBar1->setValue(1);
    loading_ = false;
    iNumPage = 1;
    iLastRow = size;
    setRangeCaption();
    // Before a session and a direction are set, the new size just changes the range shown.
    if (!codeSess.isEmpty() && lcbNaprav->currentIndex() >= 0)
        guardedReload();
}

// Editing a cell returns to page one, since the old page number may not exist in the new result.
// The query itself waits for Enter or the button.
void TframeMain::filterCellEdited() {
    iNumPage = 1;
    iLastRow = pageSize();
    setRangeCaption();
}

void TframeMain::clearFilter() {
    for (QLineEdit* cell : cells_)
        cell->clear();
    // Called by hand because clearing a cell from code does not send textEdited.
    filterCellEdited();
    if (!codeSess.isEmpty() && lcbNaprav->currentIndex() >= 0)
        guardedReload();
}

void TframeMain::rebuildFilterCells() {
    // Typed texts are kept by column name, so they survive a change in which columns are shown or
    // in their order. The text of a column that is now hidden is lost.
    QHash<QString, QString> texts;
    for (qsizetype i = 0; i < cells_.size(); ++i)
        texts.insert(schema_->column(cellColumns_[i]).name, cells_[i]->text());
    qDeleteAll(cells_);
    cells_.clear();
    cellColumns_.clear();
    QList<int> shown;
    for (int c : schema_->shownColumns())
        shown.append(c);
    // Sorted as the columns stand on screen, not by number: FilterAlign goes from left to right
    // and treats the last cell as the one beside the filter button.
    std::sort(shown.begin(), shown.end(), [this](int a, int b) {
        return RoundForestIN->header()->visualIndex(a) < RoundForestIN->header()->visualIndex(b);
    });
    for (int c : shown) {
        auto* cell = new QLineEdit(strGrid);
        const QString name = schema_->column(c).name;
        cell->setObjectName(QStringLiteral("strGrid_") + name);
        // Restoring the text does not count as an edit, so the page range is left alone.
        cell->setText(texts.value(name));
        connect(cell, &QLineEdit::textEdited, this, [this] { filterCellEdited(); });
        connect(cell, &QLineEdit::returnPressed, this, [this] { cxButton1Click(); });
        // A child created under a widget that is already visible stays hidden until it is shown.
        cell->show();
        cells_.append(cell);
        cellColumns_.append(c);
    }
}

void TframeMain::FilterAlign() {
    // Resizes can arrive while the frame is still being built, so a call before both widgets exist
    // does nothing.
    if (strGrid == nullptr || RoundForestIN == nullptr)
        return;
    strGrid->setUpdatesEnabled(false);
    const QHeaderView* head = RoundForestIN->header();
    // The left edge of the tree's viewport in the strip's coordinates; the header's section
    // positions count from there.
    const int base =
        RoundForestIN->mapTo(this, RoundForestIN->viewport()->pos()).x() - strGrid->x();
    // Cells beyond the tree's visible width are not shown; the last one
    // shown leaves room for the filter button.
    const int end = base + RoundForestIN->viewport()->width();
    int right = base;
    for (qsizetype i = 0; i < cells_.size(); ++i) {
        const int column = cellColumns_[i];
        const int x = base + head->sectionViewportPosition(column);
        // One pixel less than the column leaves a gap between neighbours. The last cell also gives
        // up the width of the button.
        int w = head->sectionSize(column) - 1;
        if (i == cells_.size() - 1)
            w -= btnSelFilter->width();
        // With base 0, a viewport 500 wide and a button of 34, room is 465. A last column at 400
        // that is 120 wide gets 119, less 34 is 85, cut to 65. The cell ends at 465, the button
        // starts at 466 and ends at 500, flush with the viewport.
        const int room = end - btnSelFilter->width() - 1;
        // The column starts where the button needs its place, or lies beyond the visible part.
        if (x >= room) {
            cells_[i]->hide();
            continue;
        }
        w = std::min(w, room - x);
        // At least 4 pixels, so that a very narrow column, or one scrolled partly out of place,
        // does not give a negative width.
        cells_[i]->setGeometry(x, 0, std::max(w, 4), strGrid->height());
        cells_[i]->show();
        right = x + std::max(w, 4);
    }
    btnSelFilter->move(right + 1, 0);
    // Cells made later lie above the button in stacking order, so it is brought to the front
    // again.
    btnSelFilter->raise();
    strGrid->setUpdatesEnabled(true);
    update();
}

// ---- focus, information panel

QVariant TframeMain::rowValue(const QModelIndex& index, const QString& field) const {
    const table::Table* t = dataMod_.frm_goods_CDS;
    // A closed table or an invalid index gives an empty QVariant, and so does an unknown field
    // below. Callers can therefore ask without checks of their own, even while painting.
    if (!index.isValid() || t == nullptr || !t->active())
        return QVariant();
    const table::Field* f = t->findField(field);
    if (f == nullptr)
        return QVariant();
    // Goes from the tree index through the row's bookmark to its place in the table. The value is
    // read there directly, without making that row the table's current one.
    const int view = t->viewIndexOf(treeModel_->bookmarkOf(index));
    return view < 0 ? QVariant() : t->valueAt(view, f->index());
}

// Tells whether a head and its positions share one unit: "0" when they do, "-" when not. The
// head's own unit is the first to compare, so "кг" with positions "кг" and "т" gives "-", and so
// does an empty head unit above positions in "т".
QString TframeMain::isDateIdent(const QModelIndex& head) const {
    const QModelIndex first = head.siblingAtColumn(0);
    QString previous = text::variantToText(rowValue(first, QStringLiteral("name_sh")));
    for (int r = 0; r < treeModel_->rowCount(first); ++r) {
        const QString unit = text::variantToText(
            rowValue(treeModel_->index(r, 0, first), QStringLiteral("name_sh")));
        if (unit != previous)
            return QStringLiteral("-");
        previous = unit;
    }
    return QStringLiteral("0");
}

void TframeMain::focusedNodeChanged(const QModelIndex& current, const QModelIndex& previous) {
    // Rows that gain focus while the tree is refilled are ignored.
    if (!current.isValid() || FirstExpand == 0)
        return;
    // The first focus after a fill has no previous row; it does not start a query for details.
    if (!previous.isValid()) {
        if (pnlInfoM->isVisible())
            pnlInfoM->update();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Cursor {
        // Restored in a destructor, so each early return and each error gives the normal cursor
        // back.
        ~Cursor() { QApplication::restoreOverrideCursor(); }
    } cursor;
    electr_sched_Btn->setVisible(session_.idSessionType == 9);
    if (btnInfo->isChecked() && !isNullValue(rowValue(current, QStringLiteral("stat_good")))) {
        const QModelIndex first = current.siblingAtColumn(0);
        // A folded head stands for several positions, so the panel is closed instead of showing
        // one of them. A single lot or an opened head reloads its details.
        if (!treeModel_->hasChildren(first) || RoundForestIN->isExpanded(first)) {
            ui::runGuarded([this] {
                loadSubGoodData();
                showLotInfo();
            });
        } else {
            closeInfoPanel();
        }
    }
}

void TframeMain::btnInfoClick() {
    const QModelIndex current = RoundForestIN->currentIndex().siblingAtColumn(0);
    const table::Table& goods = *dataMod_.frm_goods_CDS;
    if (!goods.active() || goods.isEmpty() || !current.isValid() ||
        (treeModel_->hasChildren(current) && !RoundForestIN->isExpanded(current))) {
        // The click has already pressed the button, so it is released again when there is no lot
        // to describe or the head is folded.
        btnInfo->setChecked(false);
        return;
    }
    if (btnInfo->isChecked()) {
        // Filtering is switched off while the details are open; closeInfoPanel, and the error
        // branch below, switch it on again.
        btnFilter->setEnabled(false);
        btnFilterClear->setEnabled(false);
        try {
            // The data is read before the panel opens, so a failure leaves the panel closed and
            // the button up.
            loadSubGoodData();
            showLotInfo();
        } catch (const std::exception& e) {
            btnInfo->setChecked(false);
            ui::prompter().message(ui::MessageKind::Error, errorText(e),
                                   QStringLiteral("Сообщение"));
            btnFilter->setEnabled(true);
            btnFilterClear->setEnabled(true);
            return;
        }
        openInfoPanel();
        FilterAlign();
        // The page size is locked as well while the panel is open, and closeInfoPanel releases it.
        cxComboBox1->setEnabled(false);
    } else {
        closeInfoPanel();
    }
}

void TframeMain::openInfoPanel() {
    pnlInfoM->setFixedWidth(kInfoPanelWidth);
    pnlInfoM->setVisible(true);
}

// Brings the panel, the button, the filter actions and the page size back to the closed state
// together. It may be called when the panel is already closed; the filter row is then not aligned
// again. Releasing the button from code sends no clicked signal, so btnInfoClick does not run a
// second time.
void TframeMain::closeInfoPanel() {
    const bool wasOpen = pnlInfoM->isVisible();
    pnlInfoM->setFixedWidth(kClosedPanelWidth);
    pnlInfoM->setVisible(false);
    btnInfo->setChecked(false);
    btnFilter->setEnabled(true);
    btnFilterClear->setEnabled(true);
    cxComboBox1->setEnabled(true);
    if (wasOpen)
        FilterAlign();
}

// Reads the details of the focused lot for the session's trader. It goes before showLotInfo at
// each place that uses the two, since that method shows what this one has read. A currency is
// passed under the same conditions as in queryParams, so list and details agree.
void TframeMain::loadSubGoodData() {
    const QModelIndex current = RoundForestIN->currentIndex();
    const QString currency = comboCurrency->currentText();
    dataMod_.GetSubGoodData(session_.fromArchive ? QStringLiteral("YES") : QString(),
                            rowValue(current, QStringLiteral("ID_GOOD")).toInt(), QString(),
                            QString(), QString::number(session_.idTrader),
                            pnlNameCurrency->isVisibleTo(this) && currency.size() == 3 ? currency
                                                                                       : QString());
}

// Formats a value by its field name, ignoring case. The two VAT fields are tested first because
// "price_with_nds" also contains "price" and would otherwise lose its dash for an empty value.
QString TframeMain::infoText(const QString& field, const QVariant& value) {
    const QString text = text::variantToText(value);
    const QString lower = field.toLower();
    if (lower == QLatin1String("sum_nds") || lower == QLatin1String("price_with_nds"))
        return text.isEmpty() ? QStringLiteral("-") : sar::trimZerosText(text);
    if (lower.contains(QLatin1String("price")))
        return sar::trimZerosText(text);
    return text;
}

void TframeMain::showLotInfo() {
    const table::Table& sub = *dataMod_.oqSubGoods_CDS;
    // A closed or empty data set and an unknown field all give an empty QVariant, so the panel
    // shows an empty cell instead of failing.
    const auto subValue = [&sub](const QString& field) {
        const table::Field* f = sub.active() && !sub.isEmpty() ? sub.findField(field) : nullptr;
        return f == nullptr ? QVariant() : f->value();
    };
    // 1. The participant group.
    const bool participant = ownView() || session_.fromArchive;
    grbAbout->setVisible(participant);
    if (participant) {
        const char* fields[] = {"FT_NAME", "BR_REG",  "FC_NAME",
                                "CL_REG",  "fb_name", "fb_reg_number"};
        // Filled by position against the six row labels set in buildInfoPanel. The grid owns the
        // new items and deletes those they replace.
        for (int r = 0; r < 6; ++r)
            grbAboutGrid->setItem(r, 0,
                                  new QTableWidgetItem(text::variantToText(
                                      subValue(QString::fromLatin1(fields[r])))));
    }
    // 2. The template of the lot's application type.
    const QModelIndex current = RoundForestIN->currentIndex();
    const QVariant idZajav = rowValue(current, QStringLiteral("id_zajav"));
    soap::ProviderDataSet& templ = *dataMod_.TempleteDataCDs;
    if (!isNullValue(idZajav)) {
        // The set is closed before its parameter changes, so that the open below reads the
        // template of the new type. When the lot has no type, a template that is already open is
        // kept.
        templ.close();
        // Type 26 uses the template of type 4. The maximum price check further down still looks
        // for 26 itself.
        templ.setParamValue(QStringLiteral("id_zajav"),
                            idZajav.toInt() == 26 ? 4 : idZajav.toInt());
    }
    if (!templ.active())
        templ.open();
    // 3. The rows.
    cxDBVerticalGrid1->setEnabled(false);
    // The grid is not repainted while its rows are built one by one; both switches are set back at
    // the end.
    cxDBVerticalGrid1->setUpdatesEnabled(false);
    cxDBVerticalGrid1->setRowCount(0);
    const bool stage32 = session_.idSessionStage == 32;
    // Appends one row. A category row is a grey, bold heading and drops any text passed to it. A
    // row that is not visible is still added, but hidden.
    const auto addRow = [this](const QString& caption, const QString& text, bool category,
                               bool visible) {
        const int r = cxDBVerticalGrid1->rowCount();
        cxDBVerticalGrid1->insertRow(r);
        auto* head = new QTableWidgetItem(caption);
        cxDBVerticalGrid1->setVerticalHeaderItem(r, head);
        auto* cell = new QTableWidgetItem(category ? QString() : text);
        cell->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        if (category) {
            QFont bold = cell->font();
            bold.setBold(true);
            cell->setFont(bold);
            cell->setBackground(QColor(0xE4, 0xE4, 0xE4));
            head->setFont(bold);
        }
        cxDBVerticalGrid1->setItem(r, 0, cell);
        cxDBVerticalGrid1->setRowHidden(r, !visible);
    };
    addRow(QStringLiteral("Информация о покупателе"), QString(), true, stage32);
    addRow(QStringLiteral("Участник торгов"),
           text::variantToText(subValue(QStringLiteral("firm_buyer"))), false, stage32);
    for (const auto& [caption, field] :
         {std::pair{QStringLiteral("Клиент брокера"), QStringLiteral("firm_client")},
          std::pair{QStringLiteral("Структурное подразделение"), QStringLiteral("subunit")}}) {
        // The client and the subdivision get a row only when they have a value, while the
        // participant's row is added even when empty.
        const QVariant v = subValue(field);
        if (!isNullValue(v))
            addRow(caption, text::variantToText(v), false, stage32);
    }
    addRow(QStringLiteral("Информация по заявке"), QString(), true, true);
    const QString view = cbMy->currentText();
    // Minimum prices are left out when their band is hidden, and in any view whose caption
    // contains "Все".
    const bool minHidden = !schema_->band(11).visible || view.contains(QStringLiteral("Все"));
    // Stays 0 when the type table is closed, lacks a field or has no row for this type; the
    // maximum price row is then hidden.
    int needMax = 0;
    if (const table::Table* types = dataMod_.type_zajav_CDS;
        types != nullptr && types->active() && !isNullValue(idZajav)) {
        const table::Field* key = types->findField(QStringLiteral("ID_ZAJAV"));
        const table::Field* need = types->findField(QStringLiteral("IS_NEED_CONTROL_MAX_PRICE"));
        if (key != nullptr && need != nullptr)
            for (int r = 0; r < types->recordCount(); ++r)
                if (types->valueAt(r, key->index()).toInt() == idZajav.toInt())
                    needMax = types->valueAt(r, need->index()).toInt();
    }
    if (templ.active()) {
        const table::Field* captionField = templ.findField(QStringLiteral("name_templete_column"));
        const table::Field* fieldField = templ.findField(QStringLiteral("name_good_column"));
        // The template decides which rows appear and in what order: each record gives a caption
        // and the name of the field to show. If either column is missing the loop does not run.
        for (int r = 0; captionField != nullptr && fieldField != nullptr && r < templ.recordCount();
             ++r) {
            const QString caption = text::variantToText(templ.valueAt(r, captionField->index()));
            const QString field = text::variantToText(templ.valueAt(r, fieldField->index()));
            // The rejection reason is left out unless the view's caption speaks of rejected lots.
            if (field.compare(QLatin1String("reason_rejection"), Qt::CaseInsensitive) == 0 &&
                !view.contains(QStringLiteral("отклоненные")))
                continue;
            if ((field.contains(QLatin1String("stop_min_price_start"), Qt::CaseInsensitive) ||
                 field.contains(QLatin1String("min_price_with_nds"), Qt::CaseInsensitive)) &&
                minHidden)
                continue;
            // The maximum price is the one field that is added but may be hidden: it shows only in
            // the trader's own views and when the lot's type asks for that control.
            const bool visible =
                field.compare(QLatin1String("STOP_MAX_PRICE"), Qt::CaseInsensitive) != 0 ||
                (ownView() && needMax != 0);
            addRow(caption, infoText(field, subValue(field)), false, visible);
        }
    }
    // Row heights depend on the wrapped text, so they are set after all cells are filled.
    cxDBVerticalGrid1->resizeRowsToContents();
    cxDBVerticalGrid1->setUpdatesEnabled(true);
    cxDBVerticalGrid1->setEnabled(true);
}

// ---- deposit

void TframeMain::depositBtnClick() {
    // The window is made at the first use and then kept and reused. It has no parent, so it stands
    // as a window of its own and the frame's destructor deletes it.
    if (depositForm == nullptr) {
        depositForm = new TdepositForm(dataMod_);
        connect(depositForm, &TdepositForm::formClosed, this, &TframeMain::depositClosed);
        connect(depositForm, &TdepositForm::rowChanged, this, &TframeMain::depositRowChanged);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Cursor {
        ~Cursor() { QApplication::restoreOverrideCursor(); }
    } cursor;
    try {
        // A released button hides the window and reads nothing.
        if (!depositBtn->isChecked()) {
            depositForm->hide();
            btnInfo->setEnabled(true);
            return;
        }
        // Read again at each opening, for the current session. The last argument is "1" for
        // typeSession 2 and "2" for any other value.
        depositForm->GetDepositInfoData(
            session_.idTrader, session_.idFirm, codeSess.trimmed().toInt(),
            session_.typeSession == 2 ? QStringLiteral("1") : QStringLiteral("2"));
        // The call came from depositProbe: the window stays hidden, and the data just read decides
        // whether the button is offered at all. The flag is cleared so that the next click opens
        // the window.
        if (iDepositBtnVFirst == 1) {
            depositForm->hide();
            depositBtn->setChecked(false);
            depositBtn->setVisible(depositForm->hasRows());
            iDepositBtnVFirst = 0;
        } else {
            depositForm->show();
            depositForm->raise();
        }
    } catch (const std::exception&) {
        // Deposit failures close the window silently.
        depositForm->hide();
        // Puts the button back up so that it matches the hidden window. For a probe the button
        // disappears too, and the flag is cleared here as well.
        depositBtn->setChecked(false);
        btnInfo->setEnabled(true);
        if (iDepositBtnVFirst == 1) {
            depositBtn->setVisible(false);
            iDepositBtnVFirst = 0;
        }
    }
}

// Finds out whether the session has deposit data by running the button's own handler in a mode
// that shows no window. Without a session code there is nothing to ask for and the button is
// hidden.
void TframeMain::depositProbe() {
    if (codeSess.trimmed().isEmpty()) {
        depositBtn->setVisible(false);
        return;
    }
    // Changing the state from code sends no clicked signal, so the handler is called by hand. It
    // needs both the pressed state and the flag set beforehand, or it would just hide the window
    // or really open it.
    depositBtn->setChecked(true);
    iDepositBtnVFirst = 1;
    depositBtnClick();
    depositBtn->setChecked(false);
}

// ---- the rest

bool TframeMain::hasCurrentRow() const {
    const table::Table& goods = *dataMod_.frm_goods_CDS;
    // The table is tested before the tree's index: it must be open and have rows for a current
    // index to stand for a lot.
    return goods.active() && !goods.isEmpty() && RoundForestIN->currentIndex().isValid();
}

void TframeMain::refreshTree() {
    RoundForestIN->viewport()->update();
}

// Keeps track of the top-level row under the mouse and shows the transfer hint where it applies.
// Positions and empty space reset the row to -1.
void TframeMain::updateHint(const QPoint& pos) {
    const QModelIndex index = RoundForestIN->indexAt(pos);
    if (!index.isValid() || index.parent().isValid()) {
        iHitNodeIndx = -1;
        return;
    }
    iHitNodeIndx = index.row();
    // The hint belongs to the trader's own view and to lots whose internal_to_export is "3".
    if (cbMy->currentText() == kViewOwn &&
        text::variantToText(rowValue(index, QStringLiteral("internal_to_export"))) ==
            QLatin1String("3")) {
        transferHint->adjustSize();
        // The offset keeps the label beside the pointer and not under it.
        transferHint->move(RoundForestIN->viewport()->mapToGlobal(pos) + QPoint(12, 16));
        transferHint->show();
        Timer2->start();
    }
}

bool TframeMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == RoundForestIN->viewport()) {
        if (event->type() == QEvent::MouseMove)
            updateHint(static_cast<QMouseEvent*>(event)->position().toPoint());
        else if (event->type() == QEvent::Enter)
            iHitNodeIndx = -1;
        // The events are only watched; the tree still handles them itself.
        return false;
    }
    // Tab and Shift+Tab pass through, so the keyboard can still move the focus between the
    // controls.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() != Qt::Key_Tab &&
        static_cast<QKeyEvent*>(event)->key() != Qt::Key_Backtab) {
        // No typing in the choices: a key is Enter; in the view, market,
        // currency and direction choices it also closes the lots.
        if (watched == cbMy || watched == comboTypeMarket || watched == comboCurrency ||
            watched == lcbNaprav) {
            // The rows shown may no longer match the choice, so they are dropped. Returning true
            // keeps the key from the combo.
            dataMod_.frm_goods_CDS->close();
            return true;
        }
        // In the page size choice the key is swallowed too, but the lots stay open.
        if (watched == cxComboBox1)
            return true;
    }
    return QFrame::eventFilter(watched, event);
}

void TframeMain::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    if (treeModel_ != nullptr && treeModel_->rowCount() <= 1)
        cxScrollBar1->setEnabled(false);
    // Places the filter cells for the new width after the base class has handled the resize.
    FilterAlign();
}

} // namespace arb::core
