#include "core/main/lookup_combo.h"

#include "platform/ui/table_model.h"

namespace arb::core {

void TLookupComboBox::showPopup() {
    emit initPopup();
    open_ = true;
    QComboBox::showPopup();
}

void TLookupComboBox::hidePopup() {
    QComboBox::hidePopup();
    if (!open_)
        return;
    open_ = false;
    emit closeUp();
}

QVariant TLookupComboBox::EditValue() const {
    const auto* rows = qobject_cast<const ui::TableModel*>(model());
    if (rows == nullptr || currentIndex() < 0)
        return QVariant();
    const ui::TableColumns& columns = rows->columns();
    for (int c = 0; c < columns.count(); ++c) {
        if (columns.at(c).field.compare(KeyFieldNames, Qt::CaseInsensitive) == 0)
            return rows->index(currentIndex(), c).data(ui::ValueRole);
    }
    return QVariant();
}

} // namespace arb::core
