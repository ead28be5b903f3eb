#include "core/main/deposit_form.h"

#include "bidform/sum_and_round.h"
#include "core/data/data_mod.h"
#include "platform/text/text.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace arb::core {

using soap::ParamDataType;
using soap::ParamDirection;

TdepositForm::TdepositForm(Tdata_Mod& dataMod, QWidget* parent)
    : QWidget(parent, Qt::Window), dataMod_(dataMod) {
    setObjectName(QStringLiteral("depositForm"));
    setWindowTitle(QStringLiteral("Задаток"));
    resize(900, 260);

    // A top panel with a minimum-sum label and a bottom panel with buttons
    // exist hidden and do nothing.
    topPanel = new QWidget(this);
    minSumLabel = new QLabel(topPanel);
    minSumLabel->setObjectName(QStringLiteral("minSumLabel"));
    (new QHBoxLayout(topPanel))->addWidget(minSumLabel);
    topPanel->setVisible(false);
    bottomPanel = new QWidget(this);
    auto* buttons = new QHBoxLayout(bottomPanel);
    btnRefresh = new QPushButton(QStringLiteral("Обновить"), bottomPanel);
    btnClose = new QPushButton(QStringLiteral("Закрыть"), bottomPanel);
    buttons->addStretch(1);
    buttons->addWidget(btnRefresh);
    buttons->addWidget(btnClose);
    bottomPanel->setVisible(false);

    grid = new QTableWidget(0, ColumnCount, this);
    grid->setObjectName(QStringLiteral("cxGrid1"));
    grid->setHorizontalHeaderLabels(
        {QStringLiteral("№ п/п"), QStringLiteral("Наименование участника/клиента брокера"),
         QStringLiteral("Рег. № участника/клиента брокера"),
         QStringLiteral("Минимальная сумма задатка"), QStringLiteral("Расчетная сумма задатка"),
         QStringLiteral("Свободный задаток"), QStringLiteral("Заблокированный задаток"),
         QStringLiteral("Валюта"), QString()});
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setSortingEnabled(false);
    grid->setWordWrap(true);
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setSectionsMovable(false);
    grid->horizontalHeader()->setDefaultAlignment(
        Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    grid->horizontalHeader()->setMinimumHeight(3 * grid->fontMetrics().height() + 10);
    grid->setColumnHidden(lockedDepositColumn, true);
    grid->setColumnHidden(precisionColumn, true);
    const int widths[ColumnCount] = {50, 260, 130, 130, 130, 130, 130, 70, 0};
    for (int c = 0; c < ColumnCount; ++c)
        grid->setColumnWidth(c, widths[c]);
    grid->horizontalHeader()->setStretchLastSection(false);
    connect(grid, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
        if (row != previous)
            emit rowChanged();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(topPanel);
    layout->addWidget(grid, 1);
    layout->addWidget(bottomPanel);

    // The dataset always shows the rows of deposit_type 1 only.
    dataMod_.DepositCDS->setFilterPredicate([](const table::Table& t, const table::Row& row) {
        const table::Field* type = t.findField(QStringLiteral("deposit_type"));
        return type != nullptr && size_t(type->index()) < row.size() &&
               row[size_t(type->index())].toInt() == 1;
    });
    dataMod_.DepositCDS->setFiltered(true);
}

void TdepositForm::GetDepositInfoData(int id_trader, int id_firm, int id_session,
                                      const QString& vsIdnaprav) {
    soap::ProviderDataSet& ds = *dataMod_.DepositCDS;
    ds.close();
    ds.clearParams();
    ds.createParam(QStringLiteral("viIdSession"), ParamDataType::Integer, ParamDirection::Input);
    ds.createParam(QStringLiteral("viIdTrader"), ParamDataType::Integer, ParamDirection::Input);
    ds.createParam(QStringLiteral("viIdFirm"), ParamDataType::Integer, ParamDirection::Input);
    ds.createParam(QStringLiteral("vsIdNaprav"), ParamDataType::String, ParamDirection::Input);
    ds.createParam(QStringLiteral("vsDepositSumMin"), ParamDataType::String,
                   ParamDirection::Output);
    ds.createParam(soap::kCursorParam, ParamDataType::Cursor, ParamDirection::Output);
    ds.setParamValue(QStringLiteral("viIdTrader"), id_trader);
    ds.setParamValue(QStringLiteral("viIdFirm"), id_firm);
    ds.setParamValue(QStringLiteral("viIdSession"), id_session);
    ds.setParamValue(QStringLiteral("vsIdNaprav"), vsIdnaprav);
    try {
        ds.open();
    } catch (...) {
        fillGrid();
        throw;
    }
    fillGrid();
}

bool TdepositForm::hasRows() const {
    const table::Table& ds = *dataMod_.DepositCDS;
    return ds.active() && !ds.isEmpty();
}

void TdepositForm::fillGrid() {
    const QSignalBlocker block(grid);
    grid->setRowCount(0);
    table::Table& ds = *dataMod_.DepositCDS;
    if (!ds.active())
        return;
    const auto text = [&ds](const char* field) {
        const table::Field* f = ds.findField(QLatin1String(field));
        return f == nullptr ? QString() : text::variantToText(f->value());
    };
    const auto money = [](const QString& cell, const QVariant& precision, bool dash) {
        if (dash && cell.isEmpty())
            return QStringLiteral("-");
        return sumAndRound::moneyTextByPrecision(cell, precision);
    };
    const table::Bookmark keep = ds.bookmark();
    int row = 0;
    for (ds.first(); !ds.eof(); ds.next(), ++row) {
        grid->insertRow(row);
        const table::Field* pf = ds.findField(QStringLiteral("precision"));
        const QVariant precision = pf == nullptr ? QVariant() : pf->value();
        const QString cells[ColumnCount] = {
            text("num"),
            text("name_sh"),
            text("name_client"),
            money(text("min_deposit"), precision, true),
            money(text("requiredDeposit"), precision, true),
            money(text("free_deposit"), precision, false),
            money(text("lock_deposit"), precision, false),
            text("name_eng"),
            text("precision"),
        };
        for (int c = 0; c < ColumnCount; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c == regNumColumn || c == currencyColumn)
                item->setTextAlignment(Qt::AlignCenter);
            else if (c >= minDepositColumn && c <= lockedDepositColumn)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid->setItem(row, c, item);
        }
    }
    if (ds.bookmarkValid(keep))
        ds.gotoBookmark(keep);
    else
        ds.first();
    // Up to five lines of text per cell.
    const int line = grid->fontMetrics().lineSpacing();
    for (int r = 0; r < grid->rowCount(); ++r) {
        grid->resizeRowToContents(r);
        grid->setRowHeight(r, std::min(grid->rowHeight(r), 5 * line + 6));
    }
    if (grid->rowCount() > 0)
        grid->setCurrentCell(0, numColumn);
}

void TdepositForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    emit formClosed();
}

} // namespace arb::core
