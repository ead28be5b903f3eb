/*
 * Builds the tree of lots and positions that the bid forms edit, opens the lookup lists its cells
 * choose from, and supplies base answers for the operations that differ by commodity. Row getters,
 * lookups and writes all work on the current row of one shared goods table, so moving the focus
 * changes what they read. FormCreate opens the lookups, builds the tree and makes the popup
 * frames; FormShow then filters the table to the form's bid type and FormHide lifts that filter.
 * Painting does work too: it sets the decimal separator, picks the delivery dialog and reports the
 * number of lots. Without a data module the row getters give null, empty or zero.
 */
#include "bidform/main_parent_form.h"

#include "bidform/column_rules.h"
#include "bidform/deliv_export_form.h"
#include "bidform/deliv_form.h"
#include "bidform/delivery_period_frame.h"
#include "bidform/firms_cargo.h"
#include "bidform/firms_cargo_new.h"
#include "bidform/main_form_access.h"
#include "bidform/process_context.h"
#include "bidform/sum_and_round.h"
#include "bidform/usl_opl_intrnl.h"
#include "core/data/data_mod.h"
#include "platform/text/text.h"
#include "platform/ui/band_tree_view.h"
#include "platform/ui/frame_popup.h"
#include "platform/ui/grid_schema.h"
#include "platform/ui/prompter.h"
#include "platform/ui/table_tree_model.h"

#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace arb::bidform {

namespace {

// Captions and cell texts are Cyrillic literals, so they are converted as UTF-8; fromLatin1, used
// for field names, would garble them.
QString L(const char* s) {
    return QString::fromUtf8(s);
}

// The application types bound to the export bases dialog.
bool isExportType(int type) {
    // Decides which delivery dialog FormPaint picks and whether the export conditions are fetched.
    // Types 22 to 26 are all included, while 8 or 21 are not.
    return type == 2 || type == 4 || type == 6 || type == 10 || (type >= 22 && type <= 26);
}

// The trimmed text before the first "-"; empty when there is none.
QString textBeforeDash(const QString& text) {
    // "12.3 - planks" gives "12.3". A text without a dash gives an empty result, not the whole
    // text.
    const int dash = text.indexOf(u'-');
    return dash < 0 ? QString() : text.left(dash).trimmed();
}

} // namespace

TMain_Parent_Form::TMain_Parent_Form(QWidget* parent)
    : QWidget(parent), dm_(processForms().data_Mod) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    schema_ = new ui::GridSchema(this);
    // The schema fills the column indexes in cols, which the tree and the painting code use, so it
    // has to exist before FormCreate builds the tree.
    buildSchema();
    cxDBTreeList1 = new ui::BandTreeView(this);
    cxDBTreeList1->setObjectName(QStringLiteral("cxDBTreeList1"));
    layout->addWidget(cxDBTreeList1);
    // Runs inside the constructor, so every virtual call it leads to, directly or through the
    // lookup openers, uses this class's version even when a derived form is being made.
    FormCreate();
}

TMain_Parent_Form::~TMain_Parent_Form() {
    // The view goes before the model it shows.
    if (treeViewport_ != nullptr)
        treeViewport_->removeEventFilter(this);
    treeViewport_ = nullptr;
    // The view is deleted by hand because model_ is a member and would be destroyed before the
    // base widget deletes its remaining children; the view would then outlive the model it points
    // to. Clearing the pointer lets the display functions, which test it, notice that the view is
    // gone.
    delete cxDBTreeList1;
    cxDBTreeList1 = nullptr;
}

// ---------------------------------------------------------------- the tree

void TMain_Parent_Form::buildSchema() {
    using ui::ColumnEditor;
    using ui::EditorKind;
    ui::GridSchema& s = *schema_;
    core::Tdata_Mod* dm = dm_;
    auto lookup = [](soap::ProviderDataSet* t, const char* key, int width = 0) {
        ColumnEditor e;
        e.kind = EditorKind::Lookup;
        e.lookup.table = t;
        e.lookup.keyField = QString::fromLatin1(key);
        e.lookup.dropDownWidth = width;
        return e;
    };
    // Without a data module the lookups get a null table, so the schema can still be built in
    // full.
    auto ds = [dm](soap::ProviderDataSet* core::Tdata_Mod::*member) {
        return dm == nullptr ? nullptr : dm->*member;
    };
    auto kind = [](EditorKind k) {
        ColumnEditor e;
        e.kind = k;
        return e;
    };
    auto masked = [](const char* re) {
        ColumnEditor e;
        e.kind = EditorKind::Masked;
        e.mask = QString::fromLatin1(re);
        return e;
    };
    auto money = [] {
        ColumnEditor e;
        e.kind = EditorKind::Money;
        e.decimals = 2;
        return e;
    };
    // Marks an editor whose choice is to be posted at once; it is wrapped around lookups such as
    // unit, currency and delivery condition.
    auto posted = [](ColumnEditor e) {
        e.immediatePost = true;
        return e;
    };
    // Shared by the two helpers below: addBand moves it and col places each column in the band
    // added last. The order of the calls is therefore the layout, and moving a col call past an
    // addBand puts the column under another caption.
    int band = 0;
    using Display = std::function<QString(const QModelIndex&)>;
    auto col = [&](int& member, const char* name, const char* field, ColumnEditor editor,
                   bool visible = true, int width = 100, Display display = {}) {
        ui::GridColumn c;
        c.displayText = std::move(display);
        c.name = QString::fromLatin1(name);
        c.field = QString::fromLatin1(field);
        c.caption = s.band(band).caption;
        c.band = band;
        c.visible = visible;
        c.width = width;
        c.editor = std::move(editor);
        // The index is stored in the cols member passed in, so the rest of the form addresses
        // columns through cols and not by a fixed position.
        member = s.addColumn(std::move(c));
    };
    auto addBand = [&](const char* caption, bool visible = true) {
        band = s.addBand(L(caption), visible);
        return band;
    };

    // Collapsed heads show "-" for the start price, and for the amount and
    // unit when the positions' units differ.
    auto collapsedHead = [this](const QModelIndex& index) {
        // Children hang on column 0, so the question is asked there whatever column is being
        // drawn. The view is tested for null because the schema is made before it.
        const QModelIndex first = index.siblingAtColumn(0);
        return cxDBTreeList1 != nullptr && index.model()->hasChildren(first) &&
               !cxDBTreeList1->isExpanded(first);
    };
    const Display startPrice = [this, collapsedHead](const QModelIndex& index) {
        if (collapsedHead(index))
            return QStringLiteral("-");
        // Single rows and open heads show the price with the row's own number of decimals, taken
        // from the hidden precision column.
        return ui::ColumnDelegate::moneyDisplay(index.data(ui::ValueRole), rowPrecision(index));
    };
    const Display unitsDiffer = [this, collapsedHead](const QModelIndex& index) {
        if (collapsedHead(index)) {
            // isDateIdent answers "-" when the units below the head differ. An amount over mixed
            // units would mean nothing, so both columns show the dash then.
            QVariant differ;
            isDateIdent(index.siblingAtColumn(0), differ);
            if (differ.toString() == QLatin1String("-"))
                return QStringLiteral("-");
        }
        return index.data(Qt::DisplayRole).toString();
    };

    // The indicator: the lot's number within its parent.
    addBand("");
    // The text stays blank because paintCell draws the lot number itself.
    col(cols.indicator, "indicator_Column", "ID_GOOD", kind(EditorKind::None), true, 20,
        [](const QModelIndex&) { return QString(); });

    addBand("Наименование товара");
    ColumnEditor nameGood = lookup(ds(&core::Tdata_Mod::name_good_CDS), "GOOD_NAME", 700);
    col(cols.name_good_Column, "name_good_Column", "NAME_GOOD", nameGood, true, 260);
    // The hidden columns from here on are never shown but keep their place in the schema, so code
    // can read their values through the model by index, as paintCell does with num_lot_update and
    // rowPrecision with precision.
    col(cols.my_bid_type_Column, "my_bid_type_Column", "my_bid_type", kind(EditorKind::None),
        false);
    col(cols.default_start_price_Column, "default_start_price_Column", "default_start_price",
        money(), false);
    col(cols.default_lot_value_Column, "default_lot_value_Column", "default_lot_value",
        kind(EditorKind::Text), false);
    col(cols.default_min_price_Column, "default_min_price_Column", "default_min_price", money(),
        false);
    col(cols.num_lot_update_Column, "num_lot_update_Column", "num_lot_update",
        kind(EditorKind::None), false);
    ColumnEditor cert = posted(lookup(ds(&core::Tdata_Mod::cdsSertificate), "name_sertificate"));
    cert.maxLength = 100;
    col(cols.sertificate_Column, "sertificate_Column", "SERTIFICATE", cert, false);
    col(cols.sum_nds_Column, "sum_nds_Column", "sum_nds", money(), false);
    col(cols.price_without_nds_Column, "price_without_nds_Column", "price_without_nds", money(),
        false);
    col(cols.price_with_nds_Column, "price_with_nds_Column", "price_with_nds", money(), false);
    col(cols.min_price_with_nds_Column, "min_price_with_nds_Column", "min_price_with_nds", money(),
        false);
    col(cols.precision_Column, "precision_Column", "precision", kind(EditorKind::None), false);
    ColumnEditor uslOpl = kind(EditorKind::Popup);
    // The frame is asked for when it is needed, not now: createPaymentTermsFrame makes it later,
    // in FormCreate, and a pointer copied here would stay null.
    uslOpl.frame = [this]() -> QWidget* { return uslOplInt; };
    uslOpl.popupHeight = 330;
    col(cols.usl_opl_Column, "usl_opl_Column", "my_type_prepayment", uslOpl, true, 160);

    addBand("Код ТНВЭД");
    col(cols.code_tnved_Column, "code_tnved_Column", "CODE_TNVED", kind(EditorKind::None));

    addBand("Вид заявки   (Покупка/Продажа)");
    ColumnEditor naprav = kind(EditorKind::Combo);
    naprav.items = QStringList{L("Покупка"), L("Продажа")};
    col(cols.id_naprav_Column, "id_naprav_Column", "my_Name_Naprav", naprav);

    addBand("Порода древесины");
    col(cols.wood_Column, "wood_Column", "WOOD",
        lookup(ds(&core::Tdata_Mod::type_wood_CDS), "TYPE_WOOD"));
    addBand("Стандартизованные диапазоны (толщины,мм*ширины,мм)");
    col(cols.diameter_stat_Column, "diameter_stat_Column", "DIAMETER_STAT",
        lookup(ds(&core::Tdata_Mod::size_CDS), "GOODS_SIZE"));
    addBand("Ширина (ширина раскрытия пластин, мм)");
    col(cols.my_width_Column, "my_width_Column", "my_Width", masked("\\d+"));
    addBand("Толщина, мм");
    col(cols.my_thickness_Column, "my_thickness_Column", "my_Thickness", masked("\\d+"));
    addBand("Сборный лот");
    // The box that turns a lot into a head; base_good_ColumnPropertiesEditValueChanged reacts to
    // it and undoes changes that do not fit the tree.
    col(cols.base_good_Column, "base_good_Column", "BASE_GOOD", kind(EditorKind::Check), true, 70);
    addBand("Сорт");
    col(cols.sort_Column, "sort_Column", "SORT",
        lookup(ds(&core::Tdata_Mod::sort_CDS), "GOODS_SORT"));
    addBand("Длина, м");
    col(cols.length_Column, "length_Column", "SIZE_GOOD",
        lookup(ds(&core::Tdata_Mod::long_CDS), "stat_long"));
    addBand("Качество товара (стандарт)");
    col(cols.standart_Column, "standart_Column", "STANDART",
        posted(lookup(ds(&core::Tdata_Mod::standart_QVA_CDS), "standart_QVA")));
    addBand("Определение объема (стандарт)");
    col(cols.stand_vol_Column, "stand_vol_Column", "OKSMT_MADE",
        posted(lookup(ds(&core::Tdata_Mod::standart_vol_CDS), "standart_vol")));
    addBand("Влажность");
    col(cols.humidity_Column, "humidity_Column", "MARKA",
        lookup(ds(&core::Tdata_Mod::damp_CDS), "damp"));
    addBand("Предельные отклонения");
    col(cols.limit_deviations_Column, "limit_deviations_Column", "my_Limit_Deviations",
        lookup(ds(&core::Tdata_Mod::dev_CDS), "standart_dev"));
    addBand("Упаковка и маркировка (стандарт)");
    col(cols.packet_Column, "packet_Column", "PACKET",
        lookup(ds(&core::Tdata_Mod::packet_CDS), "standart_pack"));
    addBand("", false);
    // Sits in a hidden band, yet the code that deletes rows and follows the focus reads lot and
    // position ids from this column.
    col(cols.id_good_Column, "id_good_Column", "ID_GOOD", kind(EditorKind::None));
    addBand("Количество  товара");
    // The pattern takes digits, a comma and up to four decimals: "12,3456" fits, "12.5" and
    // "12,34567" do not.
    col(cols.lot_value_Column, "lot_value_Column", "LOT_VALUE",
        masked("[0-9]*[,]*[0-9]?[0-9]?[0-9]?[0-9]?"), true, 100, unitsDiffer);
    addBand("Единица измерения количества товара");
    col(cols.my_ed_izm_Column, "my_ed_izm_Column", "my_ed_izm",
        posted(lookup(ds(&core::Tdata_Mod::ed_izm_CDS), "NAME_SH")), true, 100, unitsDiffer);
    addBand("Стартовая цена единицы товара без НДС");
    col(cols.start_price_Column, "start_price_Column", "START_PRICE", money(), true, 120,
        startPrice);
    addBand("Ставка НДС");
    // The visible column holds the rate's name and the hidden one after it the rate itself, both
    // chosen from the same list. setWithoutNds therefore has to change the two fields together.
    col(cols.name_NDS_Column, "name_NDS_Column", "name_nds",
        posted(lookup(ds(&core::Tdata_Mod::nds_CDS), "nds_name")));
    col(cols.nds_Column, "nds_Column", "ACT",
        posted(lookup(ds(&core::Tdata_Mod::nds_CDS), "nds_val")), false);
    addBand("Пороговая цена единицы товара без НДС");
    col(cols.min_price_Column, "min_price_Column", "min_price", money(), true, 120);
    addBand("Валюта платежа");
    col(cols.my_code_val_name_eng_Column, "my_code_val_name_eng_Column", "my_code_val_name_eng",
        posted(lookup(ds(&core::Tdata_Mod::code_val_CDS), "NAME_ENG")));
    addBand("Шаг изменения стартовой цены в торгах (в %)");
    col(cols.price_step_Column, "price_step_Column", "PRICE_STEP", kind(EditorKind::None));
    addBand("Срок поставки");
    ColumnEditor period = kind(EditorKind::Popup);
    // Looked up at the moment of use for the same reason as the payment frame: FormCreate makes it
    // after the schema.
    period.frame = [this]() -> QWidget* { return deliv_period.data(); };
    period.popupHeight = 300;
    col(cols.delivery_period_new_Column, "delivery_period_new_Column", "COMBINED_SORT", period,
        true, 160);
    col(cols.delivery_period_Column, "delivery_period_Column", "DELIVERY_PERIOD",
        lookup(ds(&core::Tdata_Mod::term_CDS), "term"), false);
    addBand("Условия поставки (базовое условие)");
    col(cols.nsi_stat_delivery_Column, "nsi_stat_delivery_Column", "DELIVERY_CONDITION",
        posted(lookup(ds(&core::Tdata_Mod::delivery_cond_CDS), "DELIVERY_TERMS")), true, 160);
    addBand("Условия оплаты");
    ColumnEditor vidOplaty = lookup(ds(&core::Tdata_Mod::usl_opl_CDS), "usl_opl");
    vidOplaty.maxLength = 200;
    // Bound to the same field as usl_opl_Column, so the popup column and this lookup show one
    // value.
    col(cols.vid_oplaty_Column, "vid_oplaty_Column", "my_type_prepayment", vidOplaty);
    addBand("Предоплата, %");
    // Up to three digits, and with three the first is 0 or 1: "50" and "100" fit, "250" does not.
    col(cols.prepayment_Column, "prepayment_Column", "my_prepayment", masked("[0-1]?[0-9]?[0-9]?"));
    addBand("Количество календарных дней до полного расчета после поставки товара");
    col(cols.add_term_payment_Column, "add_term_payment_Column", "my_add_terms_payment",
        masked("[0-1]?[0-9]?[0-9]?"));
    addBand("Местонахождение товара: лесхоз (город)");
    col(cols.location_Column, "location_Column", "LOCATION",
        lookup(ds(&core::Tdata_Mod::location_CDS), "location"));
    // The band gets no column here; its index is kept so that it can still be addressed later. The
    // certificate band below is handled the same way.
    bands.readiness = addBand("Готовность товара, дополнительные условия");
    addBand("Товары выставляются на торги");
    col(cols.goods_tenders_Column, "goods_tenders_Column", "GOODS_ON_THE_TENDERS",
        posted(lookup(ds(&core::Tdata_Mod::cdsGoodsTenders), "NAME_GOODS_TENDERS")));
    bands.certificate = addBand("Наличие сертификата");
    bands.transport = addBand("Вид транспорта");
    col(cols.transport_Column, "transport_Column", "CUR_DELIVERY_CONDITION",
        lookup(ds(&core::Tdata_Mod::getTransport_CDS), "name_transp"), false);
    addBand("ОКРБ 007-2012");
    col(cols.okrb_Column, "okrb_Column", "okrb",
        posted(lookup(ds(&core::Tdata_Mod::cdsOKRB), "okrb")));
    bands.finance = addBand("Источник финансирования", false);
    col(cols.name_finance_Column1, "name_finance_Column1", "name_finance",
        lookup(ds(&core::Tdata_Mod::cdsFinanceProv), "name_finance"));
}

int TMain_Parent_Form::rowPrecision(const QModelIndex& index) const {
    // Decimals for the row's prices; a row without a value gets 2.
    const QVariant p = index.siblingAtColumn(cols.precision_Column).data(ui::ValueRole);
    return p.isNull() ? 2 : p.toInt();
}

void TMain_Parent_Form::buildTree() {
    cxDBTreeList1->setSchema(schema_);
    // Without a data module no model is made, which is why the other methods test model_ before
    // they use it.
    if (dm_ != nullptr) {
        // ADD_GOOD names the parent row's ID_GOOD: rows with an empty parent become lots and the
        // others hang under their lot as positions.
        model_ = std::make_unique<ui::TableTreeModel>(dm_->goods_CDS, QStringLiteral("ID_GOOD"),
                                                      QStringLiteral("ADD_GOOD"),
                                                      schema_->tableColumns());
        cxDBTreeList1->setModel(model_.get());
    }
    cxDBTreeList1->setTreePosition(cols.name_good_Column);
    cxDBTreeList1->bandHeader()->setColumnCaptionsVisible(false);
    cxDBTreeList1->bandHeader()->setBandHeight(60);
    QPalette pal = cxDBTreeList1->palette();
    pal.setColor(QPalette::AlternateBase, QColor(240, 251, 255));
    pal.setColor(QPalette::Button, QColor(229, 227, 222));
    cxDBTreeList1->setPalette(pal);
    cxDBTreeList1->setAlternatingRowColors(true);
    cxDBTreeList1->setWordWrap(true);
    cxDBTreeList1->setTextElideMode(Qt::ElideRight);
    cxDBTreeList1->setUniformRowHeights(true);
    cxDBTreeList1->setItemsExpandable(true);
    cxDBTreeList1->setDragEnabled(false);
    cxDBTreeList1->setSelectionBehavior(QAbstractItemView::SelectItems);
    cxDBTreeList1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxDBTreeList1->setIconSize(QSize(16, 16));
    cxDBTreeList1->columnDelegate()->setGridLines(true, Qt::black);
    treeViewport_ = cxDBTreeList1->viewport();
    // The tree covers the form, so the paints that matter arrive at its viewport; eventFilter
    // catches them there and runs FormPaint.
    treeViewport_->installEventFilter(this);
    // Has to follow setModel, because the view has a selection model to connect to only after
    // that.
    bindTree();
}

void TMain_Parent_Form::bindTree() {
    ui::ColumnDelegate* delegate = cxDBTreeList1->columnDelegate();
    // paintCell decides for each cell: true means it has drawn everything, false lets the delegate
    // draw as usual.
    delegate->customDraw = [this](QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
        return paintCell(painter, option, index);
    };
    connect(delegate, &ui::ColumnDelegate::editorStarted, this,
            [this](const QModelIndex& index, QWidget* editor) {
                // Remembers the memo editor and its column while a long text is being edited;
                // other kinds of editor leave both unchanged.
                if (auto* memo = qobject_cast<ui::MemoEdit*>(editor)) {
                    my_memo = memo;
                    my_column = index.column();
                }
            });
    connect(delegate, &ui::ColumnDelegate::popupOpening, this,
            [this](const QModelIndex&, QWidget* editor) {
                // Lookups never take the wheel while their list is open.
                if (auto* combo = qobject_cast<ui::TLookupComboBox*>(editor))
                    combo->setWheelEnabled(false);
            });
    if (cxDBTreeList1->selectionModel() != nullptr)
        connect(cxDBTreeList1->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& now, const QModelIndex& before) {
                    // Moving to another cell of the same row is no change of lot or position, so
                    // the dialogs are not filtered again for it.
                    if (now.parent() != before.parent() || now.row() != before.row())
                        cxDBTreeList1FocusedNodeChanged();
                });
    // Collapsing a node focuses it.
    connect(cxDBTreeList1, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        // Without this the focus could stay on a position that has just been hidden; the collapsed
        // head becomes current instead.
        cxDBTreeList1->setCurrentIndex(index.siblingAtColumn(cols.name_good_Column));
    });
    buildColumnRules();
    bindColumnRules();
}

QModelIndex TMain_Parent_Form::focusedNode() const {
    if (cxDBTreeList1 == nullptr)
        return {};
    const QModelIndex current = cxDBTreeList1->currentIndex();
    // Always answers with column 0, because the tree keeps children there: rowCount on a node of
    // another column would find none.
    return current.isValid() ? current.siblingAtColumn(0) : QModelIndex();
}

int TMain_Parent_Form::rootCount() const {
    return model_ ? model_->rowCount() : 0;
}

bool TMain_Parent_Form::paintCell(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    if (index.column() == cols.indicator) {
        const int roots = rootCount();
        // Counting from the paint code keeps the counter right after any change of rows. It cannot
        // start an endless round of repaints, since setBidsCounter returns at once when the number
        // is the same.
        if (mainForm_ != nullptr)
            mainForm_->setBidsCounter(roots);
        emit indicatorPainted(roots);
        // Only lots are numbered; a position's indicator cell is left to the normal drawing.
        if (index.parent().isValid())
            return false;
        const QVariant reloaded =
            index.siblingAtColumn(cols.num_lot_update_Column).data(ui::ValueRole);
        painter->save();
        // The cell is green when num_lot_update has a value and has the button colour otherwise.
        painter->fillRect(option.rect, reloaded.isNull() ? palette().color(QPalette::Button)
                                                         : QColor(0, 128, 0));
        painter->setPen(Qt::black);
        // The outline is drawn one pixel smaller because drawRect puts its right and bottom lines
        // just outside the given size, in the neighbouring cells.
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        // Rows count from 0 within the parent, so the first lot shows 1.
        painter->drawText(option.rect, Qt::AlignCenter, QString::number(index.row() + 1));
        painter->restore();
        return true;
    }
    // Marks the cell getBandCaption last named, in the focused row only. Just the background is
    // filled and the result stays false, so the delegate still writes the value on top of the red.
    if (!sNameErrorField.isEmpty()) {
        const QModelIndex focused = focusedNode();
        const ui::GridColumn& column = schema_->column(index.column());
        if (focused.isValid() && index.siblingAtColumn(0) == focused &&
            column.field.compare(sNameErrorField, Qt::CaseInsensitive) == 0)
            painter->fillRect(option.rect, QColor(170, 0, 0));
    }
    return false;
}

void TMain_Parent_Form::isDateIdent(const QModelIndex& head, QVariant& value) const {
    // Tells whether a head and its positions share one unit: "0" when they do, "-" as soon as two
    // neighbours differ. A head with "м3" over "м3" and "шт" gives "-"; a node without positions
    // gives "0".
    value = QStringLiteral("0");
    if (!model_ || !head.isValid())
        return;
    const int unit = cols.my_ed_izm_Column;
    QVariant previous = head.siblingAtColumn(unit).data(ui::ValueRole);
    const int n = model_->rowCount(head.siblingAtColumn(0));
    for (int i = 0; i < n; ++i) {
        const QVariant v = model_->index(i, unit, head.siblingAtColumn(0)).data(ui::ValueRole);
        if (text::variantToText(v) != text::variantToText(previous)) {
            value = QStringLiteral("-");
            return;
        }
        previous = v;
    }
}

// ---------------------------------------------------------------- row access

table::Table* TMain_Parent_Form::goods() const {
    return dm_ == nullptr ? nullptr : dm_->goods_CDS;
}

QVariant TMain_Parent_Form::rowValue(const QString& field) const {
    table::Table* g = goods();
    // A missing table, a closed or empty one and an unknown field all look the same to callers: a
    // null value. The other row getters are built on this and need no checks of their own.
    if (g == nullptr || !g->active() || g->isEmpty())
        return {};
    const table::Field* f = g->findField(field);
    return f == nullptr ? QVariant() : f->value();
}

QString TMain_Parent_Form::rowText(const QString& field) const {
    return text::variantToText(rowValue(field)).trimmed();
}

int TMain_Parent_Form::rowInt(const QString& field) const {
    // An empty text or one that is no whole number counts as 0, so a caller cannot tell a missing
    // value from a stored zero.
    return text::textToIntDef(rowText(field), 0);
}

int TMain_Parent_Form::sessionValue(const QString& field) const {
    // Reads the current row of the sessions table, which may differ from the form's own
    // id_session; 0 stands for no session, no field or no number.
    if (dm_ == nullptr || !dm_->sessions_CDS->active() || dm_->sessions_CDS->isEmpty())
        return 0;
    const table::Field* f = dm_->sessions_CDS->findField(field);
    return f == nullptr ? 0 : text::textToIntDef(text::variantToText(f->value()).trimmed(), 0);
}

int TMain_Parent_Form::ownType() const {
    // The form's own type wins when it is set; only a form without one takes the type from the
    // current row of the type list.
    if (bid_type != 0)
        return bid_type;
    if (dm_ == nullptr || !dm_->type_zajav_CDS->active() || dm_->type_zajav_CDS->isEmpty())
        return 0;
    const table::Field* f = dm_->type_zajav_CDS->findField(QStringLiteral("id_zajav"));
    return f == nullptr ? 0 : text::textToIntDef(text::variantToText(f->value()).trimmed(), 0);
}

bool TMain_Parent_Form::IsLevelOne() const {
    // True for a position: the row names a parent of at least 1 and is not marked as a head. A
    // null or 0 parent makes it a lot, and so does the head mark even when a parent is present.
    const QVariant addGood = rowValue(QStringLiteral("add_good"));
    if (addGood.isNull())
        return false;
    bool ok = false;
    const double v = addGood.toDouble(&ok);
    return ok && v >= 1 && !rowValue(QStringLiteral("base_good")).toBool();
}

void TMain_Parent_Form::writeCDS(const QVariant& value, const QString& fieldName) {
    if (table::Table* g = goods())
        sumAndRound::writeGoodsField(*g, value, fieldName);
}

void TMain_Parent_Form::getRegNumber(QVariant& value) const {
    value = rowValue(QStringLiteral("reg_number"));
}

// ---------------------------------------------------------------- lookup openers

namespace {

void reopenDirect(soap::ProviderDataSet& ds,
                  std::initializer_list<std::pair<const char*, int>> ps) {
    // The list is closed before its parameters change, so that the open fetches rows for the new
    // values and does not keep the old ones.
    ds.close();
    for (const auto& [name, value] : ps)
        ds.setParamValue(QString::fromLatin1(name), value);
    ds.open();
}

void reopenPlain(soap::ProviderDataSet& ds) {
    ds.close();
    ds.open();
}

} // namespace

void TMain_Parent_Form::open_damp_ds() {
    if (dm_ == nullptr)
        return;
    // The list depends on the row's wood, size and sort. It goes stale when one of them changes or
    // another row becomes current, and has to be opened again then; the same holds for the other
    // openers that read the row.
    dm_->getDamp(rowType(), nameCode(), rowText(QStringLiteral("wood")),
                 sessionValue(QStringLiteral("id_session")), type_market,
                 rowText(QStringLiteral("diameter_stat")), rowText(QStringLiteral("sort")));
}

void TMain_Parent_Form::open_sort_ds() {
    if (dm_ == nullptr)
        return;
    dm_->getSort(rowType(), nameCode(), rowInt(QStringLiteral("my_id_addit")),
                 rowText(QStringLiteral("wood")), sessionValue(QStringLiteral("id_session")),
                 type_market, rowText(QStringLiteral("diameter_stat")));
}

void TMain_Parent_Form::open_standart_qva_ds() {
    if (dm_ == nullptr)
        return;
    dm_->GetStandartQvaData(rowType(), getIdAddit(), nameCode());
}

void TMain_Parent_Form::open_standart_vol_ds() {
    if (dm_ == nullptr)
        return;
    reopenDirect(*dm_->standart_vol_CDS, {{"stat_good", nameCode()}, {"id_zajav", rowType()}});
}

void TMain_Parent_Form::open_wood_ds() {
    if (dm_ == nullptr)
        return;
    dm_->GetNameWood(rowType(), nameCode(), id_session, type_market);
}

void TMain_Parent_Form::open_dev_ds() {
    if (dm_ == nullptr)
        return;
    reopenDirect(*dm_->dev_CDS, {{"stat_good", nameCode()}, {"id_zajav", rowType()}});
}

void TMain_Parent_Form::open_packet_ds() {
    if (dm_ == nullptr)
        return;
    reopenDirect(*dm_->packet_CDS, {{"stat_good", nameCode()}, {"id_zajav", rowType()}});
}

void TMain_Parent_Form::open_location_ds() {
    if (dm_ == nullptr)
        return;
    reopenDirect(*dm_->location_CDS, {{"id_zajav", rowType()}});
}

void TMain_Parent_Form::open_size_ds() {
    if (dm_ == nullptr)
        return;
    dm_->getSize(rowType(), nameCode(), getWood(), sessionValue(QStringLiteral("id_session")),
                 type_market);
}

void TMain_Parent_Form::open_length_ds() {
    if (dm_ == nullptr)
        return;
    dm_->getLong(rowType(), nameCode(), rowInt(QStringLiteral("my_ID_ADDIT")),
                 rowText(QStringLiteral("diameter_stat")));
}

void TMain_Parent_Form::open_usl_opl_ds() {
    if (dm_ == nullptr)
        return;
    reopenDirect(*dm_->usl_opl_CDS, {{"id_zajav", rowType()}});
}

void TMain_Parent_Form::open_ed_izm_ds() {
    if (dm_ == nullptr)
        return;
    dm_->getEdIzm(rowType(), nameCode(), rowText(QStringLiteral("wood")),
                  sessionValue(QStringLiteral("id_session")), type_market,
                  rowText(QStringLiteral("diameter_stat")), rowText(QStringLiteral("sort")),
                  rowText(QStringLiteral("marka")));
}

int TMain_Parent_Form::residentFlag() const {
    auto fieldOf = [](table::Table* t, const char* name) -> QVariant {
        if (t == nullptr || !t->active() || t->isEmpty())
            return {};
        const table::Field* f = t->findField(QString::fromLatin1(name));
        return f == nullptr ? QVariant() : f->value();
    };
    if (dm_ == nullptr)
        return 0;
    // The client's resident flag counts only while the client column is shown and the row's
    // id_naprav is 1. When the client has no flag, the firm's own is used as in all other cases.
    if (mainForm_ != nullptr && mainForm_->headerColumnVisible(IMainForm::ClientColumn) &&
        rowInt(QStringLiteral("id_naprav")) == 1) {
        const QVariant r = fieldOf(dm_->client_power_CDS, "rezident");
        if (!r.isNull())
            return text::textToIntDef(text::variantToText(r).trimmed(), 0);
    }
    return text::textToIntDef(
        text::variantToText(fieldOf(dm_->firm_name_CDS, "rezident")).trimmed(), 0);
}

void TMain_Parent_Form::open_code_val_ds() {
    if (dm_ == nullptr)
        return;
    dm_->getCodeVal(rowType(), rowInt(QStringLiteral("id_naprav")), residentFlag());
}

// Gives 1 only for ready goods without a positive registration number: ready with no number gives
// 1, ready with number 15 gives 0. Goods that are not ready give 0 whatever the number, and the
// base isGoodReady says not ready.
int TMain_Parent_Form::forReadyFlag() {
    QVariant reg;
    getRegNumber(reg);
    bool ok = false;
    const double n = reg.isNull() ? 0 : text::variantToText(reg).trimmed().toDouble(&ok);
    return isGoodReady() && !(ok && n > 0) ? 1 : 0;
}

void TMain_Parent_Form::open_term_ds() {
    if (dm_ == nullptr)
        return;
    // Worked out once and passed to both calls, so terms and delivery methods are chosen for the
    // same readiness.
    const int forReady = forReadyFlag();
    dm_->GetTermData(rowType(), forReady, sessionValue(QStringLiteral("id_session_type")));
    dm_->GetDelivMethodData(forReady);
}

void TMain_Parent_Form::open_delivery_cond_ds() {
    if (dm_ == nullptr)
        return;
    reopenDirect(*dm_->delivery_cond_CDS, {{"id_zajav", rowType()}});
}

void TMain_Parent_Form::open_nds_ds() {
    if (dm_ == nullptr)
        return;
    soap::ProviderDataSet& nds = *dm_->nds_CDS;
    nds.close();
    // The parameters are built anew on every call; without clearing them first a second open would
    // add the same two again.
    nds.clearParams();
    nds.createParam(QStringLiteral("vpCursor"), soap::ParamDataType::Cursor,
                    soap::ParamDirection::Output);
    nds.createParam(QStringLiteral("vIdZajav"), soap::ParamDataType::Integer,
                    soap::ParamDirection::Input)
        .value = rowType();
    nds.open();
}

void TMain_Parent_Form::open_goods_tenders_ds() {
    if (dm_ != nullptr)
        reopenPlain(*dm_->cdsGoodsTenders);
}

void TMain_Parent_Form::open_sertificate_ds() {
    if (dm_ != nullptr)
        dm_->GetSertificateData(nameCode(), rowType(), 0);
}

void TMain_Parent_Form::open_transport_ds() {
    if (dm_ != nullptr)
        reopenPlain(*dm_->getTransport_CDS);
}

void TMain_Parent_Form::open_deliv_cond_exp_ds() {
    if (dm_ == nullptr)
        return;
    const int type = text::textToIntDef(bidTypeText().trimmed(), 0);
    // Delivery conditions of this kind are needed for export types only and are chosen per lot, so
    // nothing is fetched while a position or no row is focused.
    if (!isExportType(type) || !focusedNode().isValid() || IsLevelOne())
        return;
    // For types 4 and 24 the conditions depend on the goods, so the row's wood, size, sort,
    // humidity and unit are sent along. The other types send -1, zeros and empty texts in their
    // place.
    if (type == 4 || type == 24) {
        dm_->GetDelivCondExp(
            type, QString(), QString(), SetTypeApp(), nameCode(), rowText(QStringLiteral("wood")),
            sessionValue(QStringLiteral("id_session")), type_market,
            rowText(QStringLiteral("diameter_stat")), rowText(QStringLiteral("sort")),
            rowText(QStringLiteral("marka")), rowText(QStringLiteral("my_ed_izm")));
    } else {
        dm_->GetDelivCondExp(type, QString(), QString(), SetTypeApp(), -1, QString(), 0, 0,
                             QString(), QString(), QString(), QString());
    }
}

void TMain_Parent_Form::SetIdAddIt() {
    if (dm_ == nullptr)
        return;
    // The goods code is taken from the current row only while the form has none; once set it
    // stays. With no code in either place there is nothing to look up.
    if (stat_good == 0)
        stat_good = nameCode();
    if (stat_good == 0)
        return;
    int typeZajav = 0;
    if (dm_->type_zajav_CDS->active() && !dm_->type_zajav_CDS->isEmpty())
        if (const table::Field* f = dm_->type_zajav_CDS->findField(QStringLiteral("id_zajav")))
            typeZajav = text::textToIntDef(text::variantToText(f->value()).trimmed(), 0);
    reopenDirect(*dm_->good_id_addit_CDS, {{"stat_good", stat_good}, {"id_zajav", typeZajav}});
    // The row may be of another type while the form is made (before its
    // filter is set): only a row of the form's own type takes the id.
    table::Table* g = goods();
    if (g->isEmpty() || rowType() != ownType())
        return;
    const table::Field* id = dm_->good_id_addit_CDS->findField(QStringLiteral("id_addit_good"));
    // When the list has no matching entry a null is written, which removes an id left over from an
    // earlier choice.
    const QVariant value =
        id == nullptr || dm_->good_id_addit_CDS->isEmpty() ? QVariant() : id->value();
    g->edit();
    g->setValue(QStringLiteral("my_ID_ADDIT"), value);
    g->post();
}

void TMain_Parent_Form::getOKRB_IfIt_onlyOne() {
    if (dm_ == nullptr)
        return;
    dm_->GetOKRB(nameCode());
    // A single entry leaves the user nothing to choose, so it is taken as if picked; with none or
    // several the row stays unchanged.
    if (dm_->cdsOKRB->recordCount() == 1) {
        dm_->cdsOKRB->first();
        okrbChosen();
    }
}

void TMain_Parent_Form::okrbChosen() {
    table::Table* g = goods();
    // The code belongs to the lot. Only the part before the dash is stored, and update_children
    // then carries it to the positions.
    if (g == nullptr || g->isEmpty() || IsLevelOne())
        return;
    const table::Field* f = dm_->cdsOKRB->findField(QStringLiteral("okrb"));
    const QString chosen = f == nullptr ? QString() : text::variantToText(f->value());
    writeCDS(textBeforeDash(chosen), QStringLiteral("okrb"));
    update_children();
}

void TMain_Parent_Form::open_datasets() {
    // An exception from one of these calls ends the sequence, so the lists after it stay unopened.
    // FormCreate catches it, shows the message and goes on building the form.
    open_damp_ds();
    open_sort_ds();
    open_standart_qva_ds();
    open_standart_vol_ds();
    open_wood_ds();
    open_dev_ds();
    open_packet_ds();
    open_location_ds();
    open_ed_izm_ds();
    open_code_val_ds();
    open_delivery_cond_ds();
    open_term_ds();
    open_nds_ds();
    open_usl_opl_ds();
    SetIdAddIt();
    open_goods_tenders_ds();
    open_transport_ds();
    if (dm_ != nullptr)
        dm_->GetOKRB(nameCode());
    open_deliv_cond_exp_ds();
}

// ---------------------------------------------------------------- life cycle

void TMain_Parent_Form::reportError(const QString& text) {
    ui::prompter().message(ui::MessageKind::Error, text, QString());
}

void TMain_Parent_Form::FormCreate() {
    empty_column = std::make_unique<QStringList>();
    try {
        open_datasets();
    } catch (const std::exception& e) {
        reportError(QString::fromUtf8(e.what()));
    }
    set_color_focused_node = 0;
    block_name_good = false;
    // The tree shows the bid table as it is: its rows stay (other types'
    // lots live in the same table).
    buildTree();
    lSortList = std::make_unique<QStringList>();
    iSetSortNull = 0;
    iUpdateChildren = 0;
    iSetCurUslOplNull = 0;
    // The separator is a program-wide setting, so other code can change it; FormPaint sets it
    // again at every paint.
    formatSettings().DecimalSeparator = QLatin1Char(',');
    iIsMultiBasis = 0;
    iSetNullStartPriceDelivBasisNull = 0;
    iBlockPost = 0;
    if (dm_ != nullptr) {
        auto* frame = new TdeliveryPeriodFrame(this, dm_);
        // The frame is a child of the form, which therefore deletes it. It stays hidden until the
        // period column shows it in its popup.
        frame->hide();
        frame->setOnRequestFormResize(
            [this](TdeliveryPeriodFrame&) { periodFrameResizeRequested(); });
        deliv_period = frame;
    }
    createPaymentTermsFrame();
    // A first choice only: FormPaint replaces it with the export dialog when the form's type calls
    // for that.
    delivFormMain = processForms().delivForm;
}

void TMain_Parent_Form::FormShow() {
    if (table::Table* g = goods()) {
        // One refresh of the tree for the three steps.
        g->disableControls();
        try {
            g->setFiltered(false);
            // Type 4 gives "my_bid_type = 4". The text is set with filtering off, so the table is
            // never filtered by a half-changed condition.
            g->setFilter(QStringLiteral("my_bid_type = ") + QString::number(bid_type));
            g->setFiltered(true);
        } catch (...) {
            // Disabling and enabling must stay paired; without this call an error in the filter
            // would leave the tree cut off from its table. The error itself goes on to the caller.
            g->enableControls();
            throw;
        }
        g->enableControls();
        // Makes the first lot current when nothing is, so that the dialogs get a lot to filter by
        // through the focus change.
        if (cxDBTreeList1->currentIndex().isValid() == false && model_ && model_->rowCount() > 0)
            cxDBTreeList1->setCurrentIndex(model_->index(0, cols.name_good_Column));
        try {
            // A failure here costs only the list of goods names: it is reported and the form is
            // still shown.
            dm_->GetNameGood(bid_type, sessionValue(QStringLiteral("id_session")), type_market);
        } catch (const std::exception& e) {
            reportError(QString::fromUtf8(e.what()));
        }
    }
    if (mainForm_ != nullptr) {
        // A form with a single delivery basis needs neither the button nor the dialog, so both are
        // hidden. With several bases the button is shown, except for type 23.
        if (iIsMultiBasis == 0) {
            mainForm_->showTool(MainTool::delivBaseTB, false);
            if (delivFormMain != nullptr)
                delivFormMain->hide();
        } else {
            mainForm_->showTool(MainTool::delivBaseTB, bid_type != 23);
        }
        mainForm_->showTool(MainTool::setStartPriceTlbn, false);
    }
}

// Runs at every paint of the form and of the tree, so it must stay cheap and must not cause a
// repaint by itself. showTool fits this because it does nothing when the button's state is
// unchanged.
void TMain_Parent_Form::FormPaint() {
    formatSettings().DecimalSeparator = QLatin1Char(',');
    setFirmsCargoButton();
    const ProcessForms& forms = processForms();
    delivFormMain = isExportType(bid_type) ? forms.delivExportForm : forms.delivForm;
}

void TMain_Parent_Form::FormHide() {
    // The goods table is shared; left on, this form's filter would hide the rows of other types
    // from whoever uses the table next.
    if (table::Table* g = goods())
        g->setFiltered(false);
    if (QWidget* editor = cxDBTreeList1->activeEditor()) {
        emit cxDBTreeList1->columnDelegate()->commitData(editor);
        emit cxDBTreeList1->columnDelegate()->closeEditor(editor);
    }
}

// Saves the row being edited when the window loses activation. A nonzero iBlockPost holds this
// back, and the block is lifted the next time the window is left with no edit open.
void TMain_Parent_Form::FormDeactivate() {
    table::Table* g = goods();
    if (g == nullptr)
        return;
    const bool editing =
        g->state() == table::TableState::Edit || g->state() == table::TableState::Insert;
    if (!editing) {
        iBlockPost = 0;
    } else if (iBlockPost == 0) {
        if (QWidget* editor = cxDBTreeList1->activeEditor()) {
            emit cxDBTreeList1->columnDelegate()->commitData(editor);
            emit cxDBTreeList1->columnDelegate()->closeEditor(editor);
        }
        // The state is read again because committing the cell editor may already have posted the
        // row, and a second post would find no edit open.
        if (g->state() == table::TableState::Edit || g->state() == table::TableState::Insert)
            g->post();
    }
}

void TMain_Parent_Form::cxDBTreeList1FocusedNodeChanged() {
    set_color_focused_node = 0;
    const QModelIndex node = focusedNode();
    if (!node.isValid())
        return;
    // Delivery bases and shippers are kept per lot, so for a position its parent's id is used. All
    // positions of a lot therefore show the same records in the three dialogs.
    const QModelIndex lotNode = node.parent().isValid() ? node.parent() : node;
    const int lot = lotNode.siblingAtColumn(cols.id_good_Column).data(ui::ValueRole).toInt();
    if (delivFormMain != nullptr)
        delivFormMain->setFilter(lot);
    const ProcessForms& forms = processForms();
    if (forms.firmsCargo != nullptr)
        forms.firmsCargo->setFilter(lot);
    if (forms.firmsCargoNew != nullptr)
        forms.firmsCargoNew->setFilter(lot);
}

void TMain_Parent_Form::periodFrameResizeRequested() {
    // The frame may ask for a new size while no popup holds it; there is nothing to resize then.
    if (ui::FramePopup* popup = ui::FramePopup::hostOf(deliv_period))
        popup->requestHeight(getPeriodWindowHeight());
}

void TMain_Parent_Form::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when the window is minimised and
    // restored. Only a real show sets the filter and the buttons, and hideEvent follows the same
    // rule.
    if (!event->spontaneous())
        FormShow();
}

void TMain_Parent_Form::hideEvent(QHideEvent* event) {
    if (!event->spontaneous())
        FormHide();
    QWidget::hideEvent(event);
}

void TMain_Parent_Form::paintEvent(QPaintEvent* event) {
    FormPaint();
    QWidget::paintEvent(event);
}

bool TMain_Parent_Form::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate)
        FormDeactivate();
    return QWidget::event(event);
}

bool TMain_Parent_Form::eventFilter(QObject* watched, QEvent* event) {
    // Only adds work to the tree's paint event and does not swallow it: the base call's result
    // lets the viewport paint itself as usual.
    if (watched != nullptr && watched == treeViewport_ && event->type() == QEvent::Paint)
        FormPaint();
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- operations

bool TMain_Parent_Form::isFocusedExpanded() const {
    const QModelIndex node = focusedNode();
    return node.isValid() && cxDBTreeList1->isExpanded(node);
}

void TMain_Parent_Form::setFocusedExpanded(bool expanded) {
    const QModelIndex node = focusedNode();
    if (node.isValid())
        cxDBTreeList1->setExpanded(node, expanded);
}

// ---------------------------------------------------------------- virtual operations

void TMain_Parent_Form::diameter_stat_ColumnPropertiesInitPopup() {}
void TMain_Parent_Form::good_selection() {
    name_good_ColumnPropertiesCloseUp();
}
void TMain_Parent_Form::is_node_full() {}
QString TMain_Parent_Form::add_inf_forming() {
    return {};
}
QString TMain_Parent_Form::delivery_cond() {
    return {};
}
QString TMain_Parent_Form::location() {
    return {};
}
QString TMain_Parent_Form::set_code_tnved() {
    return text::variantToText(rowValue(QStringLiteral("code_tnved")));
}
QString TMain_Parent_Form::set_name_good() {
    return text::variantToText(rowValue(QStringLiteral("name_good")));
}
QString TMain_Parent_Form::set_diameter() {
    return text::variantToText(rowValue(QStringLiteral("diameter")));
}
bool TMain_Parent_Form::is_lot_is_full(QString&) {
    // The base form has no fields of its own to require, so a lot counts as complete; the message
    // argument stays unchanged.
    return true;
}
bool TMain_Parent_Form::is_lot_is_full_new(QString&) {
    return true;
}
bool TMain_Parent_Form::CheckNameNds() {
    return !rowText(QStringLiteral("name_nds")).isEmpty();
}
void TMain_Parent_Form::setCurUslOplNull() {
    // Acts only when iSetCurUslOplNull is exactly 1, and then on the copy row, not on the goods
    // row. saveRowToTemp calls it, so the emptied value reaches the position with the next
    // restore.
    if (iSetCurUslOplNull != 1 || dm_ == nullptr)
        return;
    table::Table& temp = *dm_->temp_goods_CDS;
    if (temp.active() && !temp.isEmpty())
        sumAndRound::writeDataSetField(QVariant(), QStringLiteral("cur_usl_opl"), temp);
}
void TMain_Parent_Form::SetTransportString(QString& text) {
    const QString transport =
        text::variantToText(rowValue(QStringLiteral("CUR_DELIVERY_CONDITION")));
    // Without a transport the text passed in is kept, so callers must give it a sensible starting
    // value.
    if (!transport.isEmpty())
        text = L(" Вид транспорта: ") + transport + L(".") + L(" ");
}
int TMain_Parent_Form::SetTypeApp() {
    return 4;
}
QString TMain_Parent_Form::set_location() {
    return text::variantToText(rowValue(QStringLiteral("location")));
}
QString TMain_Parent_Form::set_root_volume() {
    return QStringLiteral("0");
}
QString TMain_Parent_Form::set_id_passable() {
    return text::variantToText(rowValue(QStringLiteral("id_passable")));
}
QString TMain_Parent_Form::set_id_naprav() {
    return text::variantToText(rowValue(QStringLiteral("id_naprav")));
}
QString TMain_Parent_Form::set_price_with_act() {
    // Tells whether a rate is present, not how large it is: a stored rate of 0 still gives "1".
    return rowValue(QStringLiteral("act")).isNull() ? QStringLiteral("0") : QStringLiteral("1");
}
void TMain_Parent_Form::fitRangeToLimits(const QString& text, int, double, double, QString& out) {
    out = text;
}
void TMain_Parent_Form::restoreRowFromTemp() {
    table::Table* g = goods();
    if (g == nullptr)
        return;
    // Overwrites the whole current row with the copy row, ids included, so the copy must already
    // carry the right keys; saveRowToTemp and appendGoodRow see to that. The row is normally still
    // in edit afterwards, and the caller finishes and posts it.
    if (g->state() != table::TableState::Edit && g->state() != table::TableState::Insert)
        g->edit();
    g->copyRowFrom(*dm_->temp_goods_CDS);
    clearSortIfNeeded();
}
void TMain_Parent_Form::readinessItemsByMaySetReady(QComboBox* combo) {
    if (combo == nullptr)
        return;
    // Readiness can be chosen only after a delivery period has been entered, and "Готов" is
    // offered only when my_MaySetReady is not 0.
    combo->setEnabled(!rowText(QStringLiteral("delivery_period")).isEmpty());
    iMaySetReady = rowInt(QStringLiteral("my_MaySetReady"));
    // The list is emptied first, since the method may fill the same box again for another row.
    combo->clear();
    if (iMaySetReady != 0)
        combo->addItems({L("Готов"), L("Не готов")});
    else
        combo->addItem(L("Не готов"));
}
QString TMain_Parent_Form::uslOplText() {
    // Joins the filled parts only, so a missing one leaves no double space: "аванс", nothing and
    // "10" give "аванс 10".
    QStringList parts;
    for (const char* f : {"my_type_prepayment", "my_prepayment", "my_add_terms_payment"}) {
        const QString t = rowText(QString::fromLatin1(f));
        if (!t.isEmpty())
            parts << t;
    }
    return parts.join(u' ');
}
void TMain_Parent_Form::clearTempSort() {
    if (dm_ != nullptr && dm_->temp_goods_CDS->active() && !dm_->temp_goods_CDS->isEmpty())
        sumAndRound::writeDataSetField(QString(), QStringLiteral("sort"), *dm_->temp_goods_CDS);
}
void TMain_Parent_Form::clearSortIfNeeded() {
    // Depends on the same flag as saveRowToTemp and writes a null into the current goods row, so
    // the sort just copied from the head does not stay.
    if (iSetSortNull == 1)
        writeCDS(QVariant(), QStringLiteral("sort"));
}
bool TMain_Parent_Form::checkNotReadySizes() {
    return true;
}
bool TMain_Parent_Form::checkBeforeSend() {
    return true;
}
bool TMain_Parent_Form::isMinTransportLotReached() {
    return true;
}
QString TMain_Parent_Form::set_delivery_condition() {
    return text::variantToText(rowValue(QStringLiteral("delivery_condition")));
}
// Returns 0 as soon as the text of one entry occurs again in what follows it, and 1 otherwise. For
// "A", "B", "A" the joined text is "A,B,A,"; with the first entry cut off, "B,A," still holds "A",
// so the answer is 0.
int TMain_Parent_Form::checkSortDoubles() {
    QString rest;
    for (const QString& s : *lSortList)
        rest += s + QLatin1Char(',');
    QStringList sorts = *lSortList;
    while (!sorts.isEmpty()) {
        const QString first = sorts.takeFirst() + QLatin1Char(',');
        // Cuts the entry and its comma off the front, so that it is not compared with itself.
        rest = rest.mid(first.size());
        if (rest.contains(first.chopped(1)))
            return 0;
    }
    return 1;
}
bool TMain_Parent_Form::hasNsiLengthReady() {
    return true;
}
QString TMain_Parent_Form::set_diameter_stat() {
    return text::variantToText(rowValue(QStringLiteral("diameter_stat")));
}
QString TMain_Parent_Form::sertificateText() {
    const QString s = text::variantToText(rowValue(QStringLiteral("sertificate")));
    return s.isEmpty() || s == QLatin1String("-") ? QString() : s + QLatin1Char('.');
}
int TMain_Parent_Form::sortLength() {
    return int(text::variantToText(rowValue(QStringLiteral("sort"))).size());
}
int TMain_Parent_Form::deliveryConditionLength() {
    return int(text::variantToText(rowValue(QStringLiteral("delivery_condition"))).size());
}
QString TMain_Parent_Form::set_delivery_period() {
    return text::variantToText(rowValue(QStringLiteral("delivery_period")));
}
QString TMain_Parent_Form::set_price_step() {
    const QString market = mainForm_ == nullptr ? QString() : mainForm_->rSessionToBe.sIdTypemarket;
    // Market "0" gives "0,5" and any other gives "2", with the comma the decimal separator asks
    // for.
    return market != QLatin1String("0") ? QStringLiteral("2") : QStringLiteral("0,5");
}
bool TMain_Parent_Form::checkNameGoodDoubles() {
    return true;
}
bool TMain_Parent_Form::confirmSpeciesVolumes() {
    return true;
}
void TMain_Parent_Form::afterRowPacked() {}
void TMain_Parent_Form::afterBidSent() {}
QString TMain_Parent_Form::getIdAddit() {
    return text::variantToText(rowValue(QStringLiteral("my_id_addit")));
}
QString TMain_Parent_Form::getReadinessForTerm() {
    return {};
}
QString TMain_Parent_Form::set_goods_on_the_tenders() {
    return text::variantToText(rowValue(QStringLiteral("GOODS_ON_THE_TENDERS")));
}
void TMain_Parent_Form::saveMinPriceToTemp() {}
QVariant TMain_Parent_Form::emptyVariant() {
    return {};
}
// Finds the caption the user sees over a field and also stores the field in sNameErrorField, which
// makes paintCell colour that cell red in the focused row. Columns in hidden bands are passed
// over; with no match both the caption and the earlier mark stay.
void TMain_Parent_Form::getBandCaption(const QString& fieldName, QString& caption) {
    for (int c = 0; c < schema_->columnCount(); ++c) {
        const ui::GridColumn& column = schema_->column(c);
        if (column.field.compare(fieldName, Qt::CaseInsensitive) != 0 ||
            !schema_->band(column.band).visible)
            continue;
        caption = schema_->band(column.band).caption;
        sNameErrorField = column.field;
        return;
    }
}
// Names the fields that a check of empty values leaves out: the head mark and the derived sums and
// prices. Case is ignored because the schema writes field names in both cases.
bool TMain_Parent_Form::isFieldSkipped(const QString& fieldName) {
    for (const char* f :
         {"base_good", "sum_nds", "price_with_nds", "price_without_nds", "min_price_with_nds"})
        if (fieldName.compare(QLatin1String(f), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
bool TMain_Parent_Form::isReadinessFilled() {
    return true;
}
void TMain_Parent_Form::checkUslOplFilled(int, QString& text) {
    // An empty text means there is nothing to complain about.
    text.clear();
}
void TMain_Parent_Form::setActByIsActive() {}
int TMain_Parent_Form::getPeriodWindowHeight() {
    const TdeliveryPeriodFrame* frame = deliv_period.data();
    // With no frame the height asked of the popup is 0.
    return frame != nullptr ? frame->iWindowHeight : 0;
}
void TMain_Parent_Form::beforeLotDelete(int) {}
bool TMain_Parent_Form::isGoodReady() {
    return false;
}
bool TMain_Parent_Form::applySizeReadiness(const QVariant&) {
    return false;
}
bool TMain_Parent_Form::applyFieldReadiness(const QVariant&, const QString&) {
    return false;
}
bool TMain_Parent_Form::keepReadiness() {
    return false;
}
QVariant TMain_Parent_Form::getReadinessValue() {
    return rowValue(QStringLiteral("add_information"));
}
QString TMain_Parent_Form::getReadinessFieldName() {
    return QStringLiteral("add_information");
}
bool TMain_Parent_Form::isReadinessLocked() {
    return false;
}
QString TMain_Parent_Form::set_act() {
    return text::variantToText(rowValue(QStringLiteral("act")));
}
void TMain_Parent_Form::setWithoutNds() {
    table::Table* g = goods();
    if (g == nullptr || g->isEmpty())
        return;
    g->edit();
    // The rate becomes null, not 0, which set_price_with_act reports as a price without tax. The
    // rate and its name are both changed before the sums, so that these are set from the new state
    // of the row.
    g->setValue(QStringLiteral("act"), QVariant());
    g->setValue(QStringLiteral("name_NDS"), L("Без НДС"));
    sumAndRound::setLotSums(*g);
    sumAndRound::setMinPriceSums(*g);
    // Posts only if the row is still in edit after the sums were written.
    if (g->state() == table::TableState::Edit)
        g->post();
    // The delivery bases keep prices of their own, so they are told about the changed rate, and
    // only after the goods row holds it.
    if (delivFormMain != nullptr)
        delivFormMain->setPricesWhenNdsChanged(rowInt(QStringLiteral("id_good")));
}
void TMain_Parent_Form::setFirmsCargoButton() {
    // The base form works without shippers and hides their button; a form that uses them shows it
    // in its own version. FormPaint calls this at every paint.
    if (mainForm_ != nullptr)
        mainForm_->showTool(MainTool::firmsCargoTB, false);
}
void TMain_Parent_Form::createPaymentTermsFrame() {
    if (dm_ == nullptr)
        return;
    // Parented to the form, which deletes it, and kept hidden until the payment column opens it.
    // del() also uses it to remove a lot's payment records, so it can be null only without a data
    // module.
    uslOplInt = new TUslOplIntrnl(*dm_, this);
    uslOplInt->hide();
}
void TMain_Parent_Form::setUslOplBidType() {}
bool TMain_Parent_Form::isOkrbRequired() {
    return false;
}
bool TMain_Parent_Form::isNameFinanceRequired() {
    return false;
}
void TMain_Parent_Form::refreshDelivCondLookup() {
    open_delivery_cond_ds();
}
void TMain_Parent_Form::showNameGoodDoublesMessage() {}
void TMain_Parent_Form::afterActDefaults() {}
QString TMain_Parent_Form::set_type_market() {
    return mainForm_ == nullptr ? QString() : mainForm_->rSessionToBe.sIdTypemarket;
}
QString TMain_Parent_Form::getWood() {
    return text::variantToText(rowValue(QStringLiteral("wood")));
}
int TMain_Parent_Form::bidTypeNumber() {
    return 0;
}
QString TMain_Parent_Form::bidTypeText() {
    // The number as text, which open_deliv_cond_exp_ds converts back to decide whether the type is
    // an export one.
    return QString::number(bid_type);
}
void TMain_Parent_Form::saveMaxPriceToTemp() {}
QString TMain_Parent_Form::set_extra_value1() {
    return {};
}
QString TMain_Parent_Form::set_extra_value2() {
    return {};
}
QString TMain_Parent_Form::set_add_information() {
    return {};
}
QString TMain_Parent_Form::set_readiness() {
    return {};
}

} // namespace arb::bidform
