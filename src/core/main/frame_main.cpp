#include "core/main/frame_main.h"

#include "platform/ui/grid_localizer.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace arb::core {

namespace {

// Width of a caption broken at the blank that gives the narrowest two lines
// (one line when it is short or a single word).
int twoLineWidth(const QFontMetrics& metrics, const QString& caption) {
    int best = metrics.horizontalAdvance(caption);
    if (best <= 90)
        return best;
    for (qsizetype at = caption.indexOf(QLatin1Char(' ')); at > 0;
         at = caption.indexOf(QLatin1Char(' '), at + 1)) {
        best = std::min(best, std::max(metrics.horizontalAdvance(caption.left(at)),
                                       metrics.horizontalAdvance(caption.mid(at + 1))));
    }
    return best;
}

} // namespace

void TNoDataTreeView::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    if (model() != nullptr && model()->rowCount() > 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(0, 12, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                     ui::gridLocalizer().noDataText());
}

TframeMain::TframeMain(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("andr_Form"));

    PanelTop = new QWidget(this);
    PanelTop->setObjectName(QStringLiteral("PanelTop"));
    auto* top = new QHBoxLayout(PanelTop);
    top->setContentsMargins(4, 4, 4, 4);

    cbMy = new QComboBox(PanelTop);
    cbMy->setObjectName(QStringLiteral("cbMy"));
    cbMy->addItems({QStringLiteral("Все заявки"), QStringLiteral("Мои заявки"),
                    QStringLiteral("Мои заявки, отклоненные отделом")});
    cbMy->setEnabled(false);
    lcbNaprav = new QComboBox(PanelTop);
    lcbNaprav->setObjectName(QStringLiteral("lcbNaprav"));
    lcbNaprav->setMinimumWidth(120);
    lcbNaprav->setEnabled(false);
    cxComboBox1 = new QComboBox(PanelTop);
    cxComboBox1->setObjectName(QStringLiteral("cxComboBox1"));
    cxComboBox1->addItems(
        {QStringLiteral("30"), QStringLiteral("40"), QStringLiteral("50"), QStringLiteral("60")});
    cxComboBox1->setCurrentIndex(1);

    top->addWidget(new QLabel(QStringLiteral("Просмотреть"), PanelTop));
    top->addWidget(cbMy);
    top->addSpacing(8);
    top->addWidget(new QLabel(QStringLiteral("Направление"), PanelTop));
    top->addWidget(lcbNaprav);
    top->addSpacing(8);
    top->addWidget(new QLabel(QStringLiteral("Выводить по"), PanelTop));
    top->addWidget(cxComboBox1);
    top->addSpacing(8);

    cxButton1 = new QPushButton(QStringLiteral("Показать"), PanelTop);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    btnInfo = new QPushButton(QStringLiteral("Подробнее о заявке"), PanelTop);
    btnInfo->setObjectName(QStringLiteral("btnInfo"));
    btnInfo->setCheckable(true);
    depositBtn = new QPushButton(QStringLiteral("Расчет задатка на сессию"), PanelTop);
    depositBtn->setObjectName(QStringLiteral("depositBtn"));
    depositBtn->setCheckable(true);
    depositBtn->setVisible(false);
    electr_sched_Btn = new QPushButton(QStringLiteral("График поставки"), PanelTop);
    electr_sched_Btn->setObjectName(QStringLiteral("electr_sched_Btn"));
    electr_sched_Btn->setVisible(false);
    top->addWidget(cxButton1);
    top->addWidget(btnInfo);
    top->addWidget(depositBtn);
    top->addWidget(electr_sched_Btn);
    top->addStretch(1);
    lblLotCount = new QLabel(PanelTop);
    lblLotCount->setObjectName(QStringLiteral("lblLotCount"));
    top->addWidget(lblLotCount);

    RoundForestIN = new TNoDataTreeView(this);
    RoundForestIN->setObjectName(QStringLiteral("RoundForestIN"));
    RoundForestIN->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RoundForestIN->setAlternatingRowColors(true);
    treeModel = new QStandardItemModel(this);
    const QStringList bands = {
        QStringLiteral("Лот"),
        QStringLiteral("Наименование"),
        QStringLiteral("Марка"),
        QStringLiteral("Валюта"),
        QStringLiteral("Цена (без НДС)"),
        QStringLiteral("Единица измерения"),
        QStringLiteral("Количество/объем"),
        QStringLiteral("Причина отклонения лота"),
        QStringLiteral("Ставка НДС"),
        QStringLiteral("Сумма НДС"),
        QStringLiteral("Стоимость (с учетом НДС)"),
        QStringLiteral("Мин. цена (без НДС)"),
        QStringLiteral("Условия оплаты"),
        QStringLiteral("Срок поставки"),
        QStringLiteral("Условия поставки"),
        QStringLiteral("Местонахождение"),
        QStringLiteral("Базис"),
        QStringLiteral("Контроль объемов"),
    };
    treeModel->setHorizontalHeaderLabels(bands);
    RoundForestIN->setModel(treeModel);
    for (int hidden : {2, 7, 11, 16, 17})
        RoundForestIN->setColumnHidden(hidden, true);
    // Long captions take two lines, so that the whole row of columns fits a
    // 1280-pixel screen without a scroll bar.
    QHeaderView* head = RoundForestIN->header();
    head->setStretchLastSection(true);
    head->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    const QFontMetrics metrics(head->font());
    head->setFixedHeight(2 * metrics.height() + 10);
    for (int c = 0; c < treeModel->columnCount(); ++c)
        RoundForestIN->setColumnWidth(c, twoLineWidth(metrics, bands[c]) + 16);

    // Information panel on the right; closed (15 pixels) until "Подробнее о заявке".
    pnlInfoM = new QWidget(this);
    pnlInfoM->setObjectName(QStringLiteral("pnlInfoM"));
    pnlInfoM->setVisible(false);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(RoundForestIN, 1);
    body->addWidget(pnlInfoM);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PanelTop);
    layout->addLayout(body, 1);

    btnFilter = new QAction(QStringLiteral("Применить условия"), this);
    btnFilter->setObjectName(QStringLiteral("btnFilter"));
    btnFilterClear = new QAction(QStringLiteral("Очистить"), this);
    btnFilterClear->setObjectName(QStringLiteral("btnFilterClear"));
    auto* filterMenu = new QMenu(this);
    filterMenu->addAction(btnFilter);
    filterMenu->addAction(btnFilterClear);
    btnSelFilter = new QPushButton(QStringLiteral("Фильтр"), PanelTop);
    btnSelFilter->setObjectName(QStringLiteral("btnSelFilter"));
    btnSelFilter->setMenu(filterMenu);
    top->insertWidget(top->count() - 2, btnSelFilter);

    TimeRepaint = new QTimer(this);
    TimeRepaint->setObjectName(QStringLiteral("TimeRepaint"));
    TimeRepaint->setSingleShot(true);
    TimeRepaint->setInterval(300);
    connect(TimeRepaint, &QTimer::timeout, this, &TframeMain::refreshTree);
}

TframeMain::~TframeMain() = default;

bool TframeMain::hasCurrentRow() const {
    return RoundForestIN->currentIndex().isValid();
}

void TframeMain::refreshTree() {
    RoundForestIN->viewport()->update();
}

} // namespace arb::core
