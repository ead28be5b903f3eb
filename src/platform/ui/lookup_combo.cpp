#include "platform/ui/lookup_combo.h"

#include "platform/text/text.h"
#include "platform/ui/table_model.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QTimer>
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
    if (readOnly_)
        return;
    open_ = true;
    choosing_ = -1;
    watchList();
    QComboBox::showPopup();
}

void TLookupComboBox::watchList() {
    QAbstractItemView* list = view();
    if (list == nullptr || watchedList_ == list)
        return;
    watchedList_ = list;
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
}

bool TLookupComboBox::eventFilter(QObject* watched, QEvent* event) {
    QAbstractItemView* list = view();
    if (open_ && list != nullptr && (watched == list || watched == list->viewport())) {
        const QModelIndex row = list->currentIndex();
        const bool choosable = row.isValid() && (row.flags() & Qt::ItemIsEnabled) &&
                               (row.flags() & Qt::ItemIsSelectable);
        if (event->type() == QEvent::MouseButtonRelease && watched == list->viewport()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (choosable && list->rect().contains(mouse->position().toPoint()))
                choosing_ = row.row();
        } else if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (choosable && (key == Qt::Key_Enter || key == Qt::Key_Return))
                choosing_ = row.row();
        }
        // Qt hides the list within this event when it takes the choice;
        // a choice it did not take (a release too soon after opening) is
        // forgotten on the next turn of the event loop.
        if (choosing_ >= 0)
            QTimer::singleShot(0, this, [this] { choosing_ = -1; });
    }
    return QComboBox::eventFilter(watched, event);
}

void TLookupComboBox::keyPressEvent(QKeyEvent* event) {
    // A read-only combo lets only the keys through that open its list (its
    // opening handler may make it editable) or leave it.
    if (readOnly_) {
        const bool opens = event->key() == Qt::Key_F4 ||
                           ((event->modifiers() & Qt::AltModifier) &&
                            (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up));
        if (opens)
            showPopup();
        else
            event->ignore();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TLookupComboBox::wheelEvent(QWheelEvent* event) {
    if (!wheel_ || readOnly_) {
        event->accept();
        return;
    }
    QComboBox::wheelEvent(event);
}

void TLookupComboBox::hidePopup() {
    QComboBox::hidePopup();
    if (!open_)
        return;
    open_ = false;
    // Qt applies this choice only after the list is hidden; apply it now.
    if (choosing_ >= 0 && choosing_ < count() && choosing_ != currentIndex())
        setCurrentIndex(choosing_);
    choosing_ = -1;
    emit closeUp();
}

int TLookupComboBox::keyColumn() const {
    const auto* rows = qobject_cast<const TableModel*>(model());
    if (rows == nullptr)
        return -1;
    const TableColumns& columns = rows->columns();
    for (int c = 0; c < columns.count(); ++c) {
        if (columns.at(c).field.compare(KeyFieldNames, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

QVariant TLookupComboBox::EditValue() const {
    const int c = keyColumn();
    if (c < 0 || currentIndex() < 0)
        return QVariant();
    return model()->index(currentIndex(), c).data(ValueRole);
}

void TLookupComboBox::setEditValue(const QVariant& key) {
    const int c = keyColumn();
    int found = -1;
    if (c >= 0 && !key.isNull()) {
        const QString wanted = text::variantToText(key);
        for (int r = 0; r < model()->rowCount() && found < 0; ++r) {
            const QVariant v = model()->index(r, c).data(ValueRole);
            if (!v.isNull() && text::variantToText(v) == wanted)
                found = r;
        }
    }
    setCurrentIndex(found);
}

} // namespace arb::ui
