#include "bidform/set_price_corridor.h"

#include "bidform/deliv_export_form.h"
#include "bidform/form_texts.h"
#include "bidform/main_form_access.h"
#include "bidform/process_context.h"
#include "bidform/row_edit.h"
#include "bidform/sum_and_round.h"
#include "core/data/data_mod.h"
#include "platform/text/text.h"
#include "platform/ui/prompter.h"

#include <cmath>

namespace arb::bidform {

using table::Table;

namespace {

QString L(const char* s) {
    return QString::fromLatin1(s);
}

const QString kNotReady = QStringLiteral(
    "Запрос ценового коридора не может быть выполнен! Не все необходимые поля заполнены.");

// The least price the corridor raises to; below it (and at 0) the answer
// changes nothing.
constexpr double kLeastPrice = 0.01;

bool raises(double price) {
    return price != 0 && price >= kLeastPrice;
}

// A start price below the corridor price; a Null price counts as below.
bool below(const QVariant& startPrice, double price) {
    return startPrice.isNull() || startPrice.toDouble() < price;
}

} // namespace

TSetPriceCorridor::TSetPriceCorridor()
    : TSetPriceCorridor(processForms().data_Mod, processForms().main_Form,
                        processForms().delivExportForm) {}

TSetPriceCorridor::TSetPriceCorridor(core::Tdata_Mod* dataMod, IMainForm* mainForm,
                                     TdelivExportForm* dialog)
    : dataMod_(dataMod), mainForm_(mainForm), dialog_(dialog) {}

Table& TSetPriceCorridor::goods() const {
    if (!dataMod_ || !dataMod_->goods_CDS)
        throw table::TableError("the price corridor request has no data module");
    return *dataMod_->goods_CDS;
}

int TSetPriceCorridor::sessionStage() const {
    return dataMod_ ? dataMod_->sessionStage() : 0;
}

QString TSetPriceCorridor::priceText(double price) {
    QString s = QString::number(price, 'f', 2);
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

void TSetPriceCorridor::fillWsArray(core::TWideStringArray& wsArr, int bidType, bool fromBasis) {
    (void)bidType;
    const Table& g = goods();
    auto row = [&](const char* field) { return g.fieldByName(L(field)).asString(); };
    const bool stage32 = sessionStage() == 32;
    QString cond = row("delivery_condition");
    QString sort = row("sort");
    if (fromBasis) {
        cond = dialog_ ? dialog_->first_level_CDS.fieldByName(L("delivery_cond")).asString()
                       : QString();
        sort = dialog_ ? dialog_->second_level_CDS.fieldByName(L("sort")).asString() : QString();
    }
    wsArr.clear();
    wsArr << (mainForm_ ? mainForm_->mainState().number_ses_Label : QString())
          << (stage32 ? L("1") : L("0")) << row("my_bid_type") << row("name_good")
          << row("diameter_stat") << cond << sort << row("marka") << row("my_code_val_name_eng")
          << row("my_ed_izm");
    if (stage32)
        wsArr << row("wood") << row("my_add_terms_delivery") << row("delivery_place");
}

bool TSetPriceCorridor::checkDataPriceCorridorReady(bool fromBasis) {
    const Table& g = goods();
    auto filled = [&](const char* field) { return !g.fieldByName(L(field)).isNull(); };
    bool condFilled = filled("delivery_condition");
    if (fromBasis)
        condFilled = dialog_ && !dialog_->first_level_CDS.isEmpty() &&
                     !dialog_->first_level_CDS.fieldByName(L("delivery_cond")).isNull();
    return condFilled && filled("diameter_stat") && filled("size_good") && filled("sort") &&
           filled("my_code_val_name_eng") && filled("my_ed_izm");
}

double TSetPriceCorridor::requestPrice(bool fromBasis, QString& errMes) {
    core::TWideStringArray wsArr;
    fillWsArray(wsArr, 0, fromBasis);
    auto gate = core::GetIarbolant_Gate(dataMod_->serviceSettings());
    double price = 0;
    errMes.clear();
    gate->getPriceCorridor(wsArr, price, errMes);
    if (!std::isfinite(price))
        throw text::ConvertError(QStringLiteral("'%1' is not a valid floating point value")
                                     .arg(text::floatToText(price))
                                     .toStdString());
    return price;
}

void TSetPriceCorridor::setPriceCorridor(QString& value, int bidType) {
    (void)value;
    (void)bidType;
    Table& g = goods();
    if (!checkDataPriceCorridorReady(false)) {
        sumAndRound::writeGoodsField(g, kNotReady, L("cur_usl_opl"));
        ui::prompter().warn(kNotReady);
        return;
    }
    QString errMes;
    const double price = requestPrice(false, errMes);
    if (!errMes.isEmpty())
        ui::prompter().warn(errMes);

    // Everything that can fail is known before the row is touched.
    const bool apply = raises(price);
    const QString text = apply ? priceText(price) : QString();
    const double written = apply ? text::textToFloat(text) : 0;
    const bool raise = apply && below(g.value(L("start_price")), price);
    const int idGood = g.value(L("id_good")).toInt();
    const int addGood = g.value(L("add_good")).toInt();
    {
        RowEdit edit(g);
        if (apply) {
            edit.set(L("cur_usl_opl"), QString());
            if (raise) {
                edit.set(L("default_start_price"), written);
                edit.set(L("start_price"), written);
            }
        }
        edit.commit(true);
    }
    if (raise)
        iPriceWasChanged = 1;
    // The lot's bases take the corridor price whatever the row's own price.
    if (apply && dialog_)
        dialog_->setPriceFromMainGrid(text, idGood, addGood);
    sumAndRound::setLotSums(g);
    if (dialog_)
        dialog_->setAverageQuotaPriceDelivUnit(idGood, *this);
}

void TSetPriceCorridor::setPriceCorridorMultibase(int iIdGood) {
    (void)iIdGood;
    try {
        if (!dialog_ || !checkDataPriceCorridorReady(true))
            return;
        QString errMes;
        const double price = requestPrice(true, errMes);
        Table& sorts = dialog_->second_level_CDS;
        if (!raises(price) || sorts.isEmpty())
            return;
        if (!below(sorts.value(L("start_price")), price))
            return;
        iPriceWasChanged = 1;
        dialog_->setStartPrice(dialog_->first_level_CDS.value(L("id")).toInt(), priceText(price),
                               QString());
    } catch (const std::exception& e) {
        ui::prompter().error(
            exceptionClassName(e) +
            QStringLiteral(" ошибка процедуры SetPriceCorridor.setPriceCorridorMultibase : ") +
            QString::fromUtf8(e.what()));
    }
}

} // namespace arb::bidform
