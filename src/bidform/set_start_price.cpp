#include "bidform/set_start_price.h"

#include "bidform/form_texts.h"
#include "bidform/main_form_access.h"
#include "bidform/process_context.h"
#include "bidform/row_edit.h"
#include "bidform/sum_and_round.h"
#include "core/data/data_mod.h"
#include "platform/text/text.h"
#include "platform/ui/prompter.h"

namespace arb::bidform {

using table::Table;

namespace {

QString L(const char* s) {
    return QString::fromLatin1(s);
}

const QString kRowNotReady = QStringLiteral(
    "Для этой строки запрос стартовой цены не может быть выполнен! Неполные данные.");
const QString kBasisNotReady = QStringLiteral(
    "Для этой строки запрос стартовой цены не может быть выполнен! Есть незаполненные поля.");
const QString kNoQuota = QStringLiteral("Отсутствует биржевая котировка.");
const QString kAnyPrice = QStringLiteral(
    "Разрешен ввод любого значения стартовой цены.В биржевой котировке отсутствует товар с "
    "указанными значениями котировочных характеристик.");
const QString kDbError = QStringLiteral("Ошибка БД при запросе стартовой цены.");

// The result codes of the answer.
enum Result { Found = 0, NoQuota = 1, AnyPrice = 2, DbError = 4 };

// The quoted price of an answer that found one; a text that is no number
// raises before anything is written.
QVariant quotedPrice(const QString& text) {
    QVariant price;
    if (!priceOf(text, price))
        throw text::ConvertError(
            QStringLiteral("'%1' is not a valid floating point value").arg(text).toStdString());
    return price;
}

} // namespace

TSetStartPrice::TSetStartPrice()
    : TSetStartPrice(processForms().data_Mod, processForms().main_Form, processForms().delivForm) {}

TSetStartPrice::TSetStartPrice(core::Tdata_Mod* dataMod, IMainForm* mainForm, TdelivForm* dialog)
    : dataMod_(dataMod), mainForm_(mainForm), dialog_(dialog) {}

Table& TSetStartPrice::goods() const {
    if (!dataMod_ || !dataMod_->goods_CDS)
        throw table::TableError("the start price request has no data module");
    return *dataMod_->goods_CDS;
}

void TSetStartPrice::fillWsArray(core::TWideStringArray& wsArr, bool fromBasis) {
    const Table& g = goods();
    auto row = [&](const char* field) { return g.fieldByName(L(field)).asString(); };
    QString sort = row("sort");
    QString cond = row("delivery_condition");
    if (fromBasis) {
        sort = dialog_ ? dialog_->second_level_CDS.fieldByName(L("sort")).asString() : QString();
        cond = dialog_ ? dialog_->first_level_CDS.fieldByName(L("delivery_cond")).asString()
                       : QString();
    }
    wsArr.clear();
    wsArr << L("1") << (mainForm_ ? mainForm_->mainState().time_session_Label : QString())
          << row("name_good") << row("wood") << row("my_Width") << row("size_good") << sort
          << row("standart") << row("oksmt_made") << cond << row("my_ed_izm")
          << row("my_code_val_name_eng");
    while (wsArr.size() < 20)
        wsArr << QString();
}

bool TSetStartPrice::checkDataStartPriceReady(bool fromBasis) {
    const Table& g = goods();
    for (const char* field : {"wood", "my_Width", "diameter", "size_good", "sort", "standart",
                              "oksmt_made", "my_code_val_name_eng", "my_ed_izm"})
        if (g.fieldByName(L(field)).isNull())
            return false;
    if (!fromBasis)
        return !g.fieldByName(L("delivery_condition")).asString().isEmpty();
    return dialog_ && !dialog_->first_level_CDS.isEmpty() &&
           !dialog_->first_level_CDS.fieldByName(L("delivery_cond")).asString().isEmpty();
}

TSetStartPrice::Answer TSetStartPrice::request(bool fromBasis) {
    core::TWideStringArray wsArr;
    fillWsArray(wsArr, fromBasis);
    auto gate = core::GetIarbolant_Gate(dataMod_->serviceSettings());
    Answer a;
    gate->getStartPriceQuota(wsArr, a.sIdQuota, a.sNameQuota, a.sPriceAvrg, a.sResult);
    return a;
}

void TSetStartPrice::setAverageQuotaPrice(QString& value) {
    (void)value;
    Table& g = goods();
    const int idGood = g.value(L("id_good")).toInt();
    const int addGood = g.value(L("add_good")).toInt();
    if (!checkDataStartPriceReady(false)) {
        if (dialog_)
            dialog_->setNameQuotaFromMainGrid(kRowNotReady, idGood, addGood);
        sumAndRound::writeGoodsField(g, kRowNotReady, L("cur_usl_opl"));
        return;
    }
    const Answer a = request(false);
    if (!a.sResult.isEmpty()) {
        // The code and the price are read before the row is touched.
        const int code = text::textToInt(a.sResult);
        const QVariant price = code == Found ? quotedPrice(a.sPriceAvrg) : QVariant();
        const bool head = g.value(L("base_good")).toBool();
        QString basisText; // the text the lot's bases take as quotation name
        {
            RowEdit edit(g);
            edit.set(L("cur_usl_opl"), QString());
            switch (code) {
            case Found:
                edit.set(L("cur_usl_opl"), a.sNameQuota);
                edit.set(L("start_price"), price);
                edit.set(L("default_start_price"), head ? price : QVariant());
                basisText = a.sNameQuota;
                break;
            case NoQuota:
                edit.set(L("cur_usl_opl"), kNoQuota);
                basisText = kNoQuota;
                break;
            case AnyPrice:
                edit.set(L("cur_usl_opl"), kAnyPrice);
                basisText = kAnyPrice;
                break;
            default:
                break;
            }
            edit.commit(edit.entered());
        }
        if (code == DbError)
            ui::prompter().warn(kDbError);
        if (dialog_ && (code == Found || code == NoQuota || code == AnyPrice)) {
            dialog_->setNameQuotaFromMainGrid(basisText, idGood, addGood);
            if (code == Found)
                dialog_->setPriceFromMainGrid(a.sPriceAvrg, idGood, addGood);
        }
    }
    sumAndRound::setLotSums(g);
    if (dialog_)
        dialog_->setAverageQuotaPriceDelivUnit(idGood, *this);
}

void TSetStartPrice::setAverageQuotaPriceMultibase(int iIdGood) {
    (void)iIdGood;
    if (!dialog_)
        return;
    try {
        const int basisId = dialog_->first_level_CDS.isEmpty()
                                ? 0
                                : dialog_->first_level_CDS.value(L("id")).toInt();
        if (!checkDataStartPriceReady(true)) {
            dialog_->setStartPrice(basisId, QString(), kBasisNotReady);
            return;
        }
        const Answer a = request(true);
        if (a.sResult.isEmpty())
            return;
        switch (text::textToInt(a.sResult)) {
        case Found:
            dialog_->setStartPrice(basisId, a.sPriceAvrg, a.sNameQuota);
            break;
        case NoQuota:
            dialog_->setStartPrice(basisId, QString(), kNoQuota);
            break;
        case AnyPrice:
            dialog_->setStartPrice(basisId, QString(), kAnyPrice);
            break;
        case DbError:
            ui::prompter().warn(kDbError);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        ui::prompter().error(exceptionClassName(e) + QStringLiteral(" ошибка с сообщением 1 : ") +
                             QString::fromUtf8(e.what()));
    }
}

} // namespace arb::bidform
