// The bid packet of the base bid form and the submission of the focused lot
// to the loader service: the confirmations, the 64 strings per good (a
// composite lot's head first, then its positions in tree order), the side
// arrays of the bases, shippers, quarterly schedule and payment terms, one
// insert_func_new_one call per lot and the final messages.

#include "bidform/deliv_export_form.h"
#include "bidform/deliv_form.h"
#include "bidform/delivery_period_frame.h"
#include "bidform/firms_cargo.h"
#include "bidform/firms_cargo_new.h"
#include "bidform/main_form_access.h"
#include "bidform/main_parent_form.h"
#include "bidform/process_context.h"
#include "bidform/usl_opl_intrnl.h"
#include "core/data/data_mod.h"
#include "platform/text/text.h"
#include "platform/ui/band_tree_view.h"
#include "platform/ui/prompter.h"
#include "platform/ui/table_tree_model.h"

namespace arb::bidform {

namespace {

QString L(const char* s) {
    return QString::fromUtf8(s);
}

const char* const kResultCaption = "Результат передачи заявки";

// Carriage returns go, each line feed becomes a blank.
QString flattenLineBreaks(QString text) {
    text.remove(QChar(13));
    text.replace(QChar(10), QChar(32));
    return text;
}

// The stop codes of a submission.
enum StopCode {
    kDone = 5,
    kCompositePacked = 1,
    kSinglePacked = 2,
    kBuildingBases = -10,
    kNoShippers = -1,
    kNoSchedule = -2,
};

} // namespace

// ---------------------------------------------------------------- confirmations

void TMain_Parent_Form::send() {
    // The tree takes a single selection: one send files the focused lot once.
    const int count = 1;
    const QString number =
        mainForm_ == nullptr ? QString() : mainForm_->mainState().number_ses_Label;
    const QString question = L("Выбрано заявок: ") + QString::number(count) + L(". ") +
                             L("Вы действительно хотите подать эту заявку в торговую сессию №") +
                             number + L(" ?");
    if (ui::prompter().ask(question, L("Подать заявки"), ui::Yes | ui::No,
                           ui::MessageKind::Question) == ui::Yes)
        submitBids(count);
}

bool TMain_Parent_Form::attentionIsForBrokersTrader() {
    if (mainForm_ == nullptr || !mainForm_->isBrokerAsVisitor())
        return true;
    const QString question =
        L("Являясь трейдером брокера Вы подаете заявку не от клиента брокера, а как посетитель "
          "торгов! Продолжить операцию?");
    if (ui::prompter().ask(question, L("Подать заявку"), ui::Yes | ui::No,
                           ui::MessageKind::Question) != ui::Yes)
        return false;
    return checkFirmsCargo();
}

bool TMain_Parent_Form::checkFirmsCargo() {
    TfirmsCargo* cargo = processForms().firmsCargo;
    const bool listLost = rowText(QStringLiteral("id_naprav")) == QLatin1String("2") &&
                          bid_type == 1 && cargo != nullptr && cargo->firmsCargoCDS.active() &&
                          cargo->firmsCargoCDS.recordCount() >= 1 && mainForm_ != nullptr &&
                          mainForm_->iIsVirtualClient == 0 &&
                          !mainForm_->toolVisible(MainTool::client_show_TB);
    if (!listLost)
        return true;
    const QString question =
        L("Подаваемая вами заявка содержит сформированный список грузооправителей, но для "
          "выбранного вами клиента брокера или посетителя этот список  в торговой системе "
          "сохранен не будет! Продолжить операцию?");
    return ui::prompter().ask(question, L("Подать заявку"), ui::Yes | ui::No,
                              ui::MessageKind::Question) == ui::Yes;
}

// ---------------------------------------------------------------- the packet

void TMain_Parent_Form::add_packet_indx(core::TWideStringArray& packet, int& index) {
    const auto field = [this](const char* name) {
        return text::variantToText(rowValue(QString::fromLatin1(name)));
    };
    const IMainForm* m = mainForm_;
    QStringList p;
    p.reserve(64);
    p << set_act();                                // 0
    p << field("add_good");                        // 1
    p << flattenLineBreaks(set_add_information()); // 2
    p << field("base_good");                       // 3
    p << set_code_tnved();                         // 4
    p << field("code_val");                        // 5
    const QString sort = field("sort");
    p << sort; // 6
    if (lSortList)
        lSortList->append(sort);
    p << field("min_price");                                // 7
    p << flattenLineBreaks(set_delivery_condition());       // 8
    p << flattenLineBreaks(set_delivery_period());          // 9
    p << set_diameter();                                    // 10
    p << set_diameter_stat();                               // 11
    p << field("ed_izm");                                   // 12
    p << set_id_naprav();                                   // 13
    p << set_id_passable();                                 // 14
    p << (m ? QString::number(m->id_firm) : QString());     // 15
    p << (m ? m->mainState().number_ses_Label : QString()); // 16
    p << (m ? m->rSessionToBe.sIdSection : QString());      // 17
    p << (m ? QString::number(m->id_trader) : QString());   // 18
    p << set_type_market();                                 // 19
    p << flattenLineBreaks(set_location());                 // 20
    const QString lotValue = field("lot_value");
    p << lotValue;                       // 21
    p << field("marka");                 // 22
    p << field("my_root_wood_vid_polz"); // 23
    p << field("naim_hozsect");          // 24
    QString regNumber;
    if (m != nullptr)
        regNumber = m->show_client_combo != 0 && !m->reg_number_client.isEmpty()
                        ? m->reg_number_client
                        : m->reg_number_broker;
    p << regNumber;                                               // 25
    p << set_name_good();                                         // 26
    p << field("oksmt_made");                                     // 27
    p << field("packet");                                         // 28
    p << field("price_ed_izm");                                   // 29
    p << set_price_step();                                        // 30
    p << set_price_with_act();                                    // 31
    p << set_root_volume();                                       // 32
    p << field("size_good");                                      // 33
    p << sort;                                                    // 34
    p << field("standart");                                       // 35
    p << field("start_price");                                    // 36
    p << field("thickness");                                      // 37
    p << flattenLineBreaks(field("my_type_prepayment"));          // 38
    p << field("wood");                                           // 39
    p << (m ? m->mainState().GetTradePlace_ComboBox : QString()); // 40
    p << field("sertificate");                                    // 41
    p << set_goods_on_the_tenders();                              // 42
    p << field("d_on");                                           // 43
    p << field("date_begin");                                     // 44
    p << field("date_end");                                       // 45
    p << field("is_active");                                      // 46
    p << (m ? text::variantToText(m->headerValue(IMainForm::TypeAgreementColumn))
            : QString());                                           // 47
    p << (m ? text::variantToText(m->vid_firm_branch) : QString()); // 48
    p << field("okrb");                                             // 49
    p << field("name_finance");                                     // 50
    p << field("stat_cutting");                                     // 51
    p << field("extract_distance");                                 // 52
    p << field("stat_range");                                       // 53
    p << field("my_Limit_Deviations");                              // 54
    const QString typeText = bidTypeText();
    p << typeText; // 55
    bool controlMaxPrice = false;
    if (typeText == QLatin1String("3") && field("id_naprav") == QLatin1String("2") &&
        dm_ != nullptr && dm_->type_zajav_CDS->active() && !dm_->type_zajav_CDS->isEmpty()) {
        const table::Field* f =
            dm_->type_zajav_CDS->findField(QStringLiteral("IS_NEED_CONTROL_MAX_PRICE"));
        controlMaxPrice = f != nullptr && !f->value().isNull() && f->value().toInt() == 1;
    }
    p << (controlMaxPrice ? field("max_price") : QString()); // 56
    p << set_readiness();                                    // 57
    p << field("CUR_DELIVERY_CONDITION");                    // 58
    p << set_extra_value1();                                 // 59
    p << set_extra_value2();                                 // 60
    const bool addressDeal = rowInt(QStringLiteral("is_address_deals")) == 1;
    const QString buyer = field("firm_buyer");
    const QString client = field("firm_client");
    p << (addressDeal ? buyer : QString());                               // 61
    p << (addressDeal ? (client.isEmpty() ? buyer : client) : QString()); // 62
    p << (addressDeal ? field("firm_client_subunit") : QString());        // 63

    while (packet.size() < index + 64)
        packet.append(QString());
    for (int i = 0; i < 64; ++i)
        packet[index + i] = p[i];
    index += 64;

    double value = 0;
    if (lotValue.isEmpty())
        fSumLotValue = 0;
    else if (text::tryTextToFloat(lotValue, value))
        fSumLotValue += float(value);
    else
        fSumLotValue += float(text::textToFloat(lotValue)); // raises the conversion's error

    const QString addGood = field("add_good");
    const QVariant baseGood = rowValue(QStringLiteral("base_good"));
    const bool head = (!baseGood.isNull() && baseGood.toBool()) || addGood.isEmpty() ||
                      addGood == QLatin1String("0");
    if (head && uslOplInt != nullptr) {
        uslOpl_arr.clear();
        uslOplInt->createWStrArray(uslOpl_arr);
    }
    afterRowPacked();
}

bool TMain_Parent_Form::packCollectiveLot(const QModelIndex& head) {
    int index = 0;
    const QModelIndex lot = head.siblingAtColumn(0);
    cxDBTreeList1->setExpanded(lot, true);
    cxDBTreeList1->setCurrentIndex(lot);
    add_packet_indx(wstr_arr, index);
    if (!checkBeforeSend())
        return false;
    const int positions = model_->rowCount(lot);
    for (int i = 0; i < positions; ++i) {
        cxDBTreeList1->setCurrentIndex(model_->index(i, 0, lot));
        add_packet_indx(wstr_arr, index);
        if (!checkBeforeSend())
            return false;
    }
    const int type = rowType();
    if (type == 5 || type == 9) {
        cxDBTreeList1->setExpanded(lot, false);
        return true;
    }
    if (!checkNameGoodDoubles())
        return false;
    if (checkSortDoubles() == 1)
        return true;
    ui::prompter().message(
        ui::MessageKind::Information,
        L("В подаваемой Вами заявке (сборном лоте) дублируются  значения в поле \"Сорт\",что "
          "недопустимо! Заявка не может быть передана в торговую систему Quorb."),
        QString());
    return false;
}

// ---------------------------------------------------------------- the submission

void TMain_Parent_Form::submitBids(int count) {
    QList<QPersistentModelIndex> entries;
    for (int i = 0; i < count; ++i)
        entries.append(QPersistentModelIndex(focusedNode()));
    int stop = 0;
    fSumLotValue = 0;
    if (!attentionIsForBrokersTrader())
        return;

    QString serverText;
    const auto finalSteps = [&] {
        uslOpl_arr.clear();
        entries.clear();
        afterBidSent();
        if (stop != kDone && stop != kBuildingBases && stop != kNoShippers)
            ui::prompter().message(ui::MessageKind::Information,
                                   L("Ошибка передачи заявки! ") + serverText, L(kResultCaption));
        if (stop == kNoShippers)
            ui::prompter().message(
                ui::MessageKind::Information,
                L("Для выбранного клиента брокера данные по грузоотправителям должны быть "
                  "заполнены!"),
                L("Ошибка данных грузоотправителей"));
        if (stop == kNoSchedule)
            ui::prompter().message(ui::MessageKind::Information,
                                   L("Не сформирован поквартальный график поставки!"),
                                   L("Заявка не может быть принята."));
    };

    try {
        std::unique_ptr<core::Iarbolant_Gate> gate = core::GetIarbolant_Gate(
            dm_ != nullptr ? dm_->serviceSettings() : soap::TransportSettings{});
        stop = kDone;
        if (lSortList)
            lSortList->clear();
        bool stopped = false;
        for (int i = 0; i < entries.size() && !stopped; ++i) {
            const QModelIndex node = focusedNode();
            int goodsCount = 1;
            int typePacket = 1;
            int idGood = 0;
            if (node.isValid() && model_->rowCount(node) > 0) {
                idGood = rowInt(QStringLiteral("id_good"));
                goodsCount = model_->rowCount(node) + 1;
                wstr_arr = core::TWideStringArray(64 * goodsCount);
                if (!packCollectiveLot(node))
                    break;
                if (!isMinTransportLotReached()) {
                    ui::prompter().message(
                        ui::MessageKind::Information,
                        L("Количество товара в подаваемой заявке меньше величины минимальной "
                          "транспортной партии! Заявка не может быть принята."),
                        QString());
                    break;
                }
                stop = kCompositePacked;
                typePacket = 0;
            } else {
                is_node_full();
                wstr_arr = core::TWideStringArray(64);
                if (entries[i].isValid())
                    cxDBTreeList1->setCurrentIndex(entries[i]);
                int index = 0;
                add_packet_indx(wstr_arr, index);
                if (!checkBeforeSend())
                    break;
                idGood = rowInt(QStringLiteral("id_good"));
                goodsCount = 1;
                stop = kSinglePacked;
                typePacket = 1;
            }
            if (!confirmSpeciesVolumes() &&
                ui::prompter().ask(L("Не для всех групп пород, имеющихся на лесосеке, указан объём "
                                     "древесины. Вернуться в режим редактирования?"),
                                   QString(), ui::Yes | ui::No,
                                   ui::MessageKind::Question) == ui::Yes) {
                stop = kDone;
                break;
            }

            core::TWideStringArray basisArr;
            int basisCnt = 0;
            if (iIsMultiBasis > 0 || dynamic_cast<TdelivExportForm*>(delivFormMain) != nullptr) {
                stop = kBuildingBases;
                int size = 0;
                if (delivFormMain != nullptr &&
                    delivFormMain->createWStrArray(basisArr, basisCnt, size, goodsCount) < 0)
                    break;
            }

            stop = 0;
            core::TWideStringArray cargoArr;
            int cargoCnt = 0;
            if (TfirmsCargoNew* cargo = processForms().firmsCargoNew) {
                int size = 0;
                stop = cargo->createWStrArray(cargoArr, cargoCnt, size, goodsCount);
                if (stop == kNoShippers)
                    break;
            }

            stop = 0;
            core::TWideStringArray delivGraphicArr;
            int delivGraphicCnt = 0;
            if (deliv_period) {
                stop = deliv_period->createWStrArray(delivGraphicArr, delivGraphicCnt, idGood);
                if (stop == kNoSchedule)
                    break;
            }

            // The hourly schedule comes with the electricity form.
            const core::TWideStringArray electrSchedArr;

            QString errorMes;
            const bool accepted = gate->insert_func_new_one(
                goodsCount, typePacket, wstr_arr, rowInt(QStringLiteral("num_lot_update")),
                basisArr, basisCnt, cargoArr, cargoCnt, delivGraphicArr, delivGraphicCnt,
                uslOpl_arr, electrSchedArr, errorMes);
            serverText = errorMes;
            if (!accepted) {
                ui::prompter().message(ui::MessageKind::Information,
                                       L("Не могу передать заявку серверу торговой системы Quorb!"),
                                       L(kResultCaption));
                stopped = true;
                break;
            }
            ui::prompter().message(ui::MessageKind::Information,
                                   serverText.isEmpty() ? L("Заявка принята для рассмотрения.")
                                                        : serverText,
                                   L(kResultCaption));
            if (i == entries.size() - 1)
                stop = kDone;
        }
    } catch (...) {
        finalSteps();
        throw;
    }
    finalSteps();
}

} // namespace arb::bidform
