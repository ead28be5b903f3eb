#include "bidform/bid_type_registry.h"

#include "bidform/deliv_export_form.h"
#include "bidform/deliv_form.h"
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

BidTypeRegistry& bidTypes() {
    static BidTypeRegistry registry;
    return registry;
}

} // namespace arb::bidform
