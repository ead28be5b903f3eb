#include "core/main/lookup_combo.h"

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

} // namespace arb::core
