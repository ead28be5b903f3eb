#include "platform/ui/lookup_combo.h"

#include "platform/ui/table_model.h"

#include <exception>

namespace arb::ui {

TLookupComboBox::TLookupComboBox(QWidget* parent) : QComboBox(parent) {
    connect(this, &QComboBox::currentIndexChanged, this, &TLookupComboBox::moveTableCursor);
}

void TLookupComboBox::moveTableCursor(int item) {
    auto* rows = dynamic_cast<TableRowModel*>(model());
    if (rows == nullptr || item < 0 || rows->changingRows())
        return;
    table::Table* table = rows->table();
    const table::Bookmark b = rows->bookmarkOf(model()->index(item, modelColumn()));
    if (table == nullptr || !b || table->bookmark() == b)
        return;
    // A table that refuses to move (a pending edit that does not post)
    // keeps its row; Qt cannot carry the error through the combo.
    try {
        table->gotoBookmark(b);
    } catch (const std::exception&) {
    }
}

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
    const auto* rows = qobject_cast<const TableModel*>(model());
    if (rows == nullptr || currentIndex() < 0)
        return QVariant();
    const TableColumns& columns = rows->columns();
    for (int c = 0; c < columns.count(); ++c) {
        if (columns.at(c).field.compare(KeyFieldNames, Qt::CaseInsensitive) == 0)
            return rows->index(currentIndex(), c).data(ValueRole);
    }
    return QVariant();
}

} // namespace arb::ui
