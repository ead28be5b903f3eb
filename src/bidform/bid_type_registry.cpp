#include "bidform/bid_type_registry.h"

#include "bidform/deliv_export_form.h"
#include "bidform/deliv_form.h"
#include "bidform/main_parent_form.h"
#include "bidform/process_context.h"

#include <stdexcept>
#include <string>

namespace arb::bidform {

TdelivForm* basesDialog(BasesDialog which) {
    const ProcessForms& forms = processForms();
    switch (which) {
    case BasesDialog::Ordinary:
        return forms.delivForm;
    case BasesDialog::Export:
        return forms.delivExportForm;
    case BasesDialog::None:
        break;
    }
    return nullptr;
}

void BidTypeRegistry::add(TBidTypeEntry entry) {
    if (entry.id_zajav < FirstType || entry.id_zajav > LastType)
        throw std::invalid_argument("application type " + std::to_string(entry.id_zajav) +
                                    " is outside 1..32");
    if (!entry.create)
        throw std::invalid_argument("application type " + std::to_string(entry.id_zajav) +
                                    " has no form factory");
    const int type = entry.id_zajav;
    entries_.insert_or_assign(type, std::move(entry));
}

void BidTypeRegistry::setFactory(int id_zajav,
                                 std::function<TMain_Parent_Form*(QWidget* parent)> create) {
    const auto it = entries_.find(id_zajav);
    if (it == entries_.end())
        throw std::invalid_argument("application type " + std::to_string(id_zajav) +
                                    " has no entry");
    if (!create)
        throw std::invalid_argument("application type " + std::to_string(id_zajav) +
                                    " has no form factory");
    it->second.create = std::move(create);
}

void BidTypeRegistry::remove(int id_zajav) {
    entries_.erase(id_zajav);
}

const TBidTypeEntry* BidTypeRegistry::find(int id_zajav) const {
    const auto it = entries_.find(id_zajav);
    return it == entries_.end() ? nullptr : &it->second;
}

QList<int> BidTypeRegistry::types() const {
    QList<int> result;
    for (const auto& [type, entry] : entries_)
        result.append(type);
    return result;
}

void fillApplicationTypes(BidTypeRegistry& registry) {
    constexpr BasesDialog d = BasesDialog::Ordinary;
    constexpr BasesDialog e = BasesDialog::Export;
    constexpr BasesDialog none = BasesDialog::None;
    struct Row {
        int id_zajav;
        const char* formClass;
        const char* member;
        BasesDialog atCreation;
        BasesDialog basesButton;
        const char* reloadClass;
    };
    // Types 1 and 15 share one form class and one member.
    static constexpr Row rows[] = {
        {1, "Tround_timber_Form", "round_timber_Form", d, d, "TFillRoundTimber"},
        {2, "Tround_timber_export_Form", "round_timber_export_Form", e, e,
         "TFillRoundTimberExport"},
        {3, "Tlumber_Form", "lumber_Form", d, d, "TFillLumber"},
        {4, "Tlumber_export_Form", "lumber_export_Form", e, e, "TFillLumberExport"},
        {5, "Troot_wood_Form", "root_wood_Form", d, d, "TFillRoot"},
        {6, "Tveneer_export_new_Form", "veneer_export_new_Form", e, e, "TFillVeneerExport"},
        {7, "Tmdf_export_Form", "veneer_Form", d, d, "TFillVeneer"},
        {8, "Tpaper_Form", "paper_Form", d, d, "TFillPaper"},
        {9, "Troot_wood_buy_Form", "root_wood_buy_Form", d, d, "TFillRoot"},
        {10, "Tpaper_export_Form", "paper_export_Form", e, e, "TFillPaperExport"},
        {11, "Troot_service_form", "root_service_form", none, d, "TFillRootService"},
        {12, "Troot_service_buy_Form", "root_service_buy_Form", d, d, "TFillRootService"},
        {13, "Tforestry_service_form", "forestry_service_form", d, d, "TFillRootService"},
        {14, "Tforestry_service_buy_form", "forestry_service_buy_form", d, d, "TFillRootService"},
        {15, "Tround_timber_Form", "round_timber_Form", d, d, "TFillRoundTimber"},
        {16, "Tsrvc_harvest_form", "srvc_harvest_form", d, d, "TFillRootService"},
        {17, "Tsrvc_cargo_handling_form", "srvc_cargo_handling_form", d, d, "TFillRootService"},
        {18, "Tsrvc_forest_culturing_form", "srvc_forest_culturing_form", d, d, "TFillRootService"},
        {19, "Tsrvc_forest_fire_safety_form", "srvc_forest_fire_safety_form", d, d,
         "TFillRootService"},
        {20, "Tsrvc_forest_buck_lumber_Form", "srvc_forest_buck_lumber_Form", d, d,
         "TFillRootServiceLumber"},
        {21, "Tsrvc_forest_other_things_form", "srvc_forest_other_things_form", d, d,
         "TFillRootService"},
        {22, "Tpetrol", "petrol_form", d, e, "TFillPetrol"},
        {23, "Telectric_power", "electric_power_Form", d, e, "TFillElectr"},
        {24, "Tlumber_exp_new_Form", "lumber_exp_new_Form", e, e, "TFillLumberExport"},
        {25, "Tlumber_exp_imp_Form", "lumber_exp_imp_Form", e, e, "TFillLumberExp_Imp"},
        {26, "Tlumber_export_china_Form", "lumber_export_china_Form", e, e, "TFillLumberExport"},
    };
    // Until a type's commodity form gives its own factory, the type gets
    // the base form.
    auto baseForm = [](QWidget* parent) { return new TMain_Parent_Form(parent); };
    for (const Row& row : rows)
        registry.add({row.id_zajav, QLatin1String(row.formClass), QLatin1String(row.member),
                      baseForm, row.atCreation, row.basesButton, QLatin1String(row.reloadClass)});
}

BidTypeRegistry& bidTypes() {
    static BidTypeRegistry registry = [] {
        BidTypeRegistry r;
        fillApplicationTypes(r);
        return r;
    }();
    return registry;
}

} // namespace arb::bidform
