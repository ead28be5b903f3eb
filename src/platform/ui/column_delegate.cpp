/*
 * Builds, fills, reads back and closes the cell editors that a GridSchema asks for, and draws the
 * cells. createEditor() enters each editor it builds for a schema column in editing_, which maps
 * the widget to its cell; the signals find their index there, and an editor missing from it counts
 * as finished. setEditorData() and setModelData() carry the value between model and widget through
 * setEditorValue() and editorValue(), and must use the same data role for a given column. Columns
 * the schema does not cover fall back to the standard delegate. Painting and cellText() share
 * initStyleOption(), so both give the same text.
 */
#include "platform/ui/column_delegate.h"

#include "platform/text/text.h"
#include "platform/ui/frame_popup.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/table_model.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeView>
#include <cmath>

namespace arb::ui {

namespace {

// Marks a line edit as a money editor, since eventFilter() receives only the widget and not the
// column.
constexpr const char* MoneyProperty = "arbMoneyEditor";

bool opensDropDown(const QKeyEvent* event) {
    return event->key() == Qt::Key_F4 ||
           ((event->modifiers() & Qt::AltModifier) && event->key() == Qt::Key_Down);
}

// A null gives an empty text, so null and "" compare as equal in setModelData().
QString valueText(const QVariant& value) {
    return value.isNull() ? QString() : text::variantToText(value);
}

// The list of a lookup: its list fields, then the key when it is not one.
std::vector<TableColumn> lookupColumns(const LookupSpec& spec) {
    std::vector<TableColumn> out;
    bool hasKey = false;
    for (const QString& f : spec.listFields) {
        out.push_back({f, f, false, false});
        hasKey = hasKey || f.compare(spec.keyField, Qt::CaseInsensitive) == 0;
    }
    // An unlisted key goes last, at index listFields.size(); createEditor() relies on that place
    // to hide it. Two list fields and a separate key give three columns with the key at index 2; a
    // key that is already listed, in whatever letter case, adds none.
    if (!hasKey)
        out.push_back({spec.keyField, spec.keyField, false, false});
    return out;
}

} // namespace

// ---------------------------------------------------------------- MemoEdit

MemoEdit::MemoEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);
}

// The menu is a child of the memo, so an unused one lives until the memo goes; contextMenuEvent()
// has its own deleted on closing.
QMenu* MemoEdit::createMenu() {
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Отменить"), this, &QPlainTextEdit::undo);
    menu->addAction(QStringLiteral("Вырезать"), this, &QPlainTextEdit::cut);
    menu->addAction(QStringLiteral("Копировать"), this, &QPlainTextEdit::copy);
    menu->addAction(QStringLiteral("Вставить"), this, &QPlainTextEdit::paste);
    menu->addAction(QStringLiteral("Удалить"), this, [this] { textCursor().removeSelectedText(); });
    menu->addAction(QStringLiteral("Выделить все"), this, &QPlainTextEdit::selectAll);
    return menu;
}

void MemoEdit::keyPressEvent(QKeyEvent* event) {
    // Enter with Shift or Ctrl goes on to the base class, so Shift+Enter can still break a line.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
        emit finished();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void MemoEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createMenu();
    // popup() returns at once while the menu is still showing, so the menu has to delete itself
    // when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---------------------------------------------------------------- PopupEdit

PopupEdit::PopupEdit(std::function<QWidget*()> frame, int popupHeight, QWidget* parent)
    : QWidget(parent), frame_(std::move(frame)), popupHeight_(popupHeight) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    line_ = new QLineEdit(this);
    line_->setReadOnly(true);
    line_->setFrame(false);
    button_ = new QToolButton(this);
    button_->setArrowType(Qt::DownArrow);
    // A click on the button leaves the keyboard focus in the line.
    button_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(line_, 1);
    layout->addWidget(button_);
    // Focus given to this widget goes to the line. Keys the line does not use, such as F4, come
    // back up to keyPressEvent().
    setFocusProxy(line_);
    connect(button_, &QToolButton::clicked, this, &PopupEdit::openPopup);
}

PopupEdit::~PopupEdit() = default;

void PopupEdit::setText(const QString& text) {
    line_->setText(text);
}

QString PopupEdit::text() const {
    return line_->text();
}

bool PopupEdit::isPopupOpen() const {
    return popup_ != nullptr && popup_->isOpen();
}

void PopupEdit::openPopup() {
    if (isPopupOpen())
        return;
    // Sent before the read-only check, so a handler may still call setReadOnly() and so stop or
    // allow this very opening.
    emit aboutToOpen();
    if (readOnly_ || !frame_)
        return;
    // The frame is asked for at each opening, and a null answer cancels it. The window around it
    // is made once and used again.
    QWidget* frame = frame_();
    if (frame == nullptr)
        return;
    if (popup_ == nullptr) {
        popup_ = new FramePopup(this);
        connect(popup_, &FramePopup::closed, this, &PopupEdit::closed);
    }
    popup_->open(frame, this, width(), popupHeight_);
}

void PopupEdit::closePopup() {
    if (popup_ != nullptr)
        popup_->closePopup();
}

void PopupEdit::keyPressEvent(QKeyEvent* event) {
    if (opensDropDown(event)) {
        openPopup();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- ColumnDelegate

ColumnDelegate::ColumnDelegate(GridSchema* schema, QObject* parent)
    : QStyledItemDelegate(parent), schema_(schema) {
    // Forgets the editor when this delegate itself asks for the close. In finishEditor() the
    // commit comes earlier, so the entry is still there while the value is written.
    connect(this, &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget* editor) { editorClosed(editor); });
}

// Null means that the schema does not describe the cell: no schema, an invalid index, or a model
// column past the schema's last one. The callers then keep to the standard behaviour.
const GridColumn* ColumnDelegate::columnOf(const QModelIndex& index) const {
    const GridSchema* schema = schema_.data();
    if (schema == nullptr || !index.isValid() || index.column() >= schema->columnCount())
        return nullptr;
    return &schema->column(index.column());
}

// Also invalid when the edited row has been removed, because the persistent index has then lost
// its cell.
QModelIndex ColumnDelegate::indexOf(const QWidget* editor) const {
    const auto it = editing_.constFind(editor);
    return it == editing_.constEnd() ? QModelIndex() : QModelIndex(*it);
}

// The map is keyed by widget, so finding an editor by its cell takes a walk over the open ones.
QWidget* ColumnDelegate::editorFor(const QModelIndex& index) const {
    for (auto it = editing_.constBegin(); it != editing_.constEnd(); ++it) {
        if (QModelIndex(it.value()) == index)
            return const_cast<QWidget*>(it.key());
    }
    return nullptr;
}

// Formats the absolute value, groups it and puts the sign back last. With two decimals
// -1234567.891 becomes "1234567.89", the whole part "1 234 567", and the result "-1 234 567,89". A
// null gives an empty text, and a value that is not a number is shown as it is.
QString ColumnDelegate::moneyDisplay(const QVariant& value, int decimals) {
    if (value.isNull())
        return QString();
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok)
        return value.toString();
    QString digits = QString::number(std::fabs(v), 'f', qMax(0, decimals));
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? digits : digits.left(point);
    const QString fraction = point < 0 ? QString() : digits.mid(point + 1);
    // Works from the right so that earlier insertions do not shift later ones: for "1234567" the
    // spaces go in at 4 and then at 1. The test i > 0 keeps "123" from getting a leading space.
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QChar(0x00A0));
    QString out = fraction.isEmpty() ? whole : whole + QLatin1Char(',') + fraction;
    // A value that rounds to zero shows no sign.
    if (v < 0 && digits.contains(QRegularExpression(QStringLiteral("[1-9]"))))
        out.prepend(QLatin1Char('-'));
    return out;
}

// Chooses the widget by the column's editor kind, connects its signals, then registers it and
// tells the handlers. A null result means that the cell has no editor widget; check cells are
// handled in editorEvent() instead.
QWidget* ColumnDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    const GridColumn* column = columnOf(index);
    if (column == nullptr)
        return QStyledItemDelegate::createEditor(parent, option, index);
    // This method is const by its base declaration, but the signals sent for the editor need a
    // non-const delegate.
    auto* self = const_cast<ColumnDelegate*>(this);
    const ColumnEditor& spec = column->editor;
    QWidget* editor = nullptr;
    switch (spec.kind) {
    case EditorKind::None:
    case EditorKind::Check:
        // A drop-down asked for on a cell without an editor must not open in the next cell edited.
        dropDownPending_ = false;
        return nullptr;
    case EditorKind::Text:
    case EditorKind::Masked:
    case EditorKind::Money: {
        auto* line = new QLineEdit(parent);
        line->setFrame(false);
        if (spec.maxLength > 0)
            line->setMaxLength(spec.maxLength);
        QString pattern;
        if (spec.kind == EditorKind::Masked)
            pattern = spec.mask;
        if (spec.kind == EditorKind::Money) {
            // The validator matches the whole text. With two decimals "-1 234,5" is accepted,
            // while "1,234" (three digits after the comma) and "1.5" are refused. Plain and
            // no-break spaces are allowed because moneyDisplay() puts the latter between the
            // thousands.
            pattern = spec.decimals > 0
                          ? QStringLiteral("-?[0-9 \u00A0]*(,[0-9]{0,%1})?").arg(spec.decimals)
                          : QStringLiteral("-?[0-9 \u00A0]*");
            line->setProperty(MoneyProperty, true);
        }
        if (!pattern.isEmpty())
            line->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), line));
        // textEdited reports the user's changes only, not a setText() from code.
        connect(line, &QLineEdit::textEdited, self,
                [self, line] { emit self->valueChanged(self->indexOf(line), line); });
        editor = line;
        break;
    }
    case EditorKind::Spin: {
        auto* spin = new QSpinBox(parent);
        spin->setFrame(false);
        spin->setRange(spec.minimum, spec.maximum);
        // A spin box reports changes made from code too; setEditorValue() blocks the signals to
        // keep those quiet.
        connect(spin, &QSpinBox::valueChanged, self,
                [self, spin] { emit self->valueChanged(self->indexOf(spin), spin); });
        editor = spin;
        break;
    }
    case EditorKind::Lookup:
    case EditorKind::Combo: {
        auto* combo = new TLookupComboBox(parent);
        combo->setWheelEnabled(false);
        // A lookup column without a table takes the other branch and offers the fixed items.
        if (spec.kind == EditorKind::Lookup && spec.lookup.table != nullptr) {
            // The combo owns the model, so both go together. editorValue() and setEditorValue()
            // recognise a lookup by this model type, so another type here would make them treat
            // the combo as a plain list of texts.
            combo->setModel(new TableModel(spec.lookup.table, lookupColumns(spec.lookup), combo));
            combo->KeyFieldNames = spec.lookup.keyField;
            // The standard popup list shows one column only, so several list fields need a tree
            // view.
            if (spec.lookup.listFields.size() > 1) {
                auto* list = new QTreeView(combo);
                list->setRootIsDecorated(false);
                list->setItemsExpandable(false);
                list->setAllColumnsShowFocus(true);
                list->header()->setStretchLastSection(true);
                // The view receives the combo's model here, so hiding columns has to come after
                // it.
                combo->setView(list);
                // The key rides along unseen unless it is listed.
                for (int c = int(spec.lookup.listFields.size()); c < combo->model()->columnCount();
                     ++c)
                    list->setColumnHidden(c, true);
            }
            // Widens the list only; the combo itself keeps the width of the cell.
            if (spec.lookup.dropDownWidth > 0)
                combo->view()->setMinimumWidth(spec.lookup.dropDownWidth);
        } else {
            combo->addItems(spec.items);
        }
        connect(combo, &TLookupComboBox::initPopup, self,
                [self, combo] { emit self->popupOpening(self->indexOf(combo), combo); });
        // The handlers hear of the closing first and may set another value before it is committed.
        // They may also end the edit, hence the second look at the index. The immediate commit
        // leaves the editor open. The flag is copied, since the schema entry may change while the
        // editor lives.
        connect(combo, &TLookupComboBox::closeUp, self,
                [self, combo, immediate = spec.immediatePost] {
                    emit self->popupClosed(self->indexOf(combo), combo);
                    if (immediate && self->indexOf(combo).isValid())
                        emit self->commitData(combo);
                });
        // activated comes from a choice made by the user, even of the item already shown, and not
        // from setting the index in code.
        connect(combo, &QComboBox::activated, self,
                [self, combo] { emit self->valueChanged(self->indexOf(combo), combo); });
        editor = combo;
        break;
    }
    case EditorKind::Popup: {
        auto* popup = new PopupEdit(spec.frame, spec.popupHeight, parent);
        connect(popup, &PopupEdit::aboutToOpen, self,
                [self, popup] { emit self->popupOpening(self->indexOf(popup), popup); });
        // Closing the popup ends the edit. popupClosed goes first so that a handler can put the
        // chosen value into the editor before finishEditor() commits it.
        connect(popup, &PopupEdit::closed, self, [self, popup] {
            emit self->popupClosed(self->indexOf(popup), popup);
            self->finishEditor(popup);
        });
        editor = popup;
        break;
    }
    case EditorKind::Memo: {
        auto* memo = new MemoEdit(parent);
        connect(memo, &MemoEdit::finished, self, [self, memo] { self->finishEditor(memo); });
        // textChanged also fires for text set from code, so the focus test limits the report to a
        // memo the user is in.
        connect(memo, &QPlainTextEdit::textChanged, self, [self, memo] {
            if (memo->hasFocus())
                emit self->valueChanged(self->indexOf(memo), memo);
        });
        editor = memo;
        break;
    }
    }
    // Set before editorStarted, so a handler of that signal can override the column's setting for
    // this one edit.
    setEditorReadOnly(editor, spec.readOnly);
    // Registered before editorStarted, so that indexOf() and editorFor() already work in its
    // handlers.
    editing_.insert(editor, QPersistentModelIndex(index));
    // Covers an editor deleted without a close; otherwise its address would stay in the map and
    // could later match a new widget.
    connect(editor, &QObject::destroyed, self, [self, editor] { self->editing_.remove(editor); });
    emit self->editorStarted(index, editor);
    // The view places and shows the editor only after this method returns, so the opening is
    // queued for the event loop. With the editor as context, the call is dropped if the editor is
    // deleted first.
    if (dropDownPending_) {
        dropDownPending_ = false;
        QMetaObject::invokeMethod(
            editor, [editor] { openDropDown(editor); }, Qt::QueuedConnection);
    }
    return editor;
}

// Writes the value and closes the editor, in that order. An editor already closed has no entry in
// editing_, so a late signal from it, such as a popup closing afterwards, does nothing.
void ColumnDelegate::finishEditor(QWidget* editor) {
    if (!indexOf(editor).isValid())
        return;
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

bool ColumnDelegate::openDropDown(QWidget* editor) {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        combo->showPopup();
        return true;
    }
    if (auto* popup = qobject_cast<PopupEdit*>(editor)) {
        popup->openPopup();
        return true;
    }
    return false;
}

// Each kind of widget answers in its own form: text for lines, popups and memos, a number for a
// spin box. An unknown widget gives a null value.
QVariant ColumnDelegate::editorValue(QWidget* editor) const {
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        return line->text();
    if (auto* spin = qobject_cast<QSpinBox*>(editor))
        return spin->value();
    if (auto* combo = qobject_cast<TLookupComboBox*>(editor)) {
        // A combo over a table answers with its edit value, one over fixed items with the text
        // shown.
        if (qobject_cast<TableModel*>(combo->model()) != nullptr)
            return combo->EditValue();
        return combo->currentText();
    }
    if (auto* popup = qobject_cast<PopupEdit*>(editor))
        return popup->text();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(editor))
        return memo->toPlainText();
    return QVariant();
}

void ColumnDelegate::setEditorValue(QWidget* editor, const QVariant& value) const {
    // Showing a value must not look like an edit: without this a spin box would send valueChanged,
    // and a handler that sets a value in reply could call itself again.
    const QSignalBlocker quiet(editor);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setText(valueText(value));
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        spin->setValue(value.toInt());
    } else if (auto* combo = qobject_cast<TLookupComboBox*>(editor)) {
        // Over fixed items, a text that is not among them gives index -1, which leaves nothing
        // selected.
        if (qobject_cast<TableModel*>(combo->model()) != nullptr)
            combo->setEditValue(value);
        else
            combo->setCurrentIndex(combo->findText(valueText(value)));
    } else if (auto* popup = qobject_cast<PopupEdit*>(editor)) {
        popup->setText(valueText(value));
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
        memo->setPlainText(valueText(value));
    }
}

// Affects the open widget only; the column's own setting stays, and the next editor starts from
// that again. A widget of another kind is left alone.
void ColumnDelegate::setEditorReadOnly(QWidget* editor, bool readOnly) {
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setReadOnly(readOnly);
    else if (auto* spin = qobject_cast<QSpinBox*>(editor))
        spin->setReadOnly(readOnly);
    else if (auto* combo = qobject_cast<TLookupComboBox*>(editor))
        combo->setReadOnly(readOnly);
    else if (auto* popup = qobject_cast<PopupEdit*>(editor))
        popup->setReadOnly(readOnly);
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor))
        memo->setReadOnly(readOnly);
}

bool ColumnDelegate::isEditorReadOnly(QWidget* editor) {
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        return line->isReadOnly();
    if (auto* spin = qobject_cast<QSpinBox*>(editor))
        return spin->isReadOnly();
    if (auto* combo = qobject_cast<TLookupComboBox*>(editor))
        return combo->isReadOnly();
    if (auto* popup = qobject_cast<PopupEdit*>(editor))
        return popup->isReadOnly();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(editor))
        return memo->isReadOnly();
    return false;
}

void ColumnDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const GridColumn* column = columnOf(index);
    if (column == nullptr) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    // Spin and lookup editors are filled from ValueRole, the others from EditRole. setModelData()
    // makes the same choice when it looks for a change, so a new kind has to be treated alike in
    // both.
    switch (column->editor.kind) {
    case EditorKind::Spin:
    case EditorKind::Lookup:
        setEditorValue(editor, index.data(ValueRole));
        break;
    default:
        setEditorValue(editor, index.data(Qt::EditRole));
        break;
    }
}

void ColumnDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                  const QModelIndex& index) const {
    const GridColumn* column = columnOf(index);
    if (column == nullptr) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // Either the column or a handler that locked this one editor can forbid the write.
    if (column->editor.readOnly || isEditorReadOnly(editor))
        return;
    QVariant value = editorValue(editor);
    const bool byValue =
        column->editor.kind == EditorKind::Lookup || column->editor.kind == EditorKind::Spin;
    const QVariant now = index.data(byValue ? int(ValueRole) : int(Qt::EditRole));
    // Compared as texts because the editor and the model may hold different types, for instance a
    // line's text against a number; null and empty count as the same.
    if (valueText(value) == valueText(now))
        return; // nothing changed: the row stays as it is
    // The hook gets the value by reference, and what it leaves there is written without another
    // comparison.
    if (validate && !validate(index, value))
        return;
    // A null value is written as an empty text. The write uses EditRole for every kind, including
    // those read through ValueRole.
    model->setData(index, value.isNull() ? QVariant(QString()) : value, Qt::EditRole);
}

void ColumnDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
    // A memo takes three lines at least, over the cells below.
    if (qobject_cast<QPlainTextEdit*>(editor) != nullptr) {
        // With a font height of 16 this gives 3 * 16 + 8 = 56, so in a row 20 high the memo grows
        // to 56, while a taller cell keeps its own height.
        const int lines = 3 * option.fontMetrics.height() + 8;
        if (editor->height() < lines)
            editor->resize(editor->width(), lines);
    }
}

void ColumnDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const GridColumn* column = columnOf(index);
    // Check cells keep the standard text and box. For the others, a column's displayText goes
    // before the money format.
    if (column == nullptr || column->editor.kind == EditorKind::Check)
        return;
    if (column->displayText)
        option->text = column->displayText(index);
    else if (column->editor.kind == EditorKind::Money)
        option->text = moneyDisplay(index.data(ValueRole), column->editor.decimals);
}

// Takes the text from the same option that painting uses, without drawing anything.
QString ColumnDelegate::cellText(const QModelIndex& index) const {
    QStyleOptionViewItem option;
    initStyleOption(&option, index);
    return option.text;
}

void ColumnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    if (!customDraw || !customDraw(painter, option, index))
        QStyledItemDelegate::paint(painter, option, index);
    if (!gridLines_)
        return;
    // The pen is changed for the lines only; restoring it keeps the colour out of the cells drawn
    // next.
    painter->save();
    painter->setPen(gridColour_);
    const QRect r = option.rect;
    // Only the right and bottom edges are drawn, so neighbouring cells do not double a line.
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
}

// A check cell has no editor widget: the standard delegate toggles it in the model, and this
// method adds the read-only rule and the change signal.
bool ColumnDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    const GridColumn* column = columnOf(index);
    if (column != nullptr && column->editor.kind == EditorKind::Check) {
        const bool toggles = event->type() == QEvent::MouseButtonRelease ||
                             event->type() == QEvent::MouseButtonDblClick ||
                             (event->type() == QEvent::KeyPress &&
                              (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space ||
                               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Select));
        if (toggles && column->editor.readOnly)
            return true; // eaten: a read-only check keeps its state
        // The standard handling also answers true for events that toggle nothing, such as a press
        // on the box, so the state before and after decides whether valueChanged is sent. Its
        // editor argument is null, and handlers have to expect that.
        const QVariant before = index.data(Qt::CheckStateRole);
        const bool handled = QStyledItemDelegate::editorEvent(event, model, option, index);
        if (handled && index.data(Qt::CheckStateRole) != before)
            emit valueChanged(index, nullptr);
        return handled;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// Sees the keys of an open editor before the widget does; true means that the key goes no further.
bool ColumnDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The numeric pad's point is the decimal separator in a money cell.
        auto* line = qobject_cast<QLineEdit*>(watched);
        // Tests the typed text and not the key code, so a point from the main keyboard is replaced
        // as well.
        if (line != nullptr && line->property(MoneyProperty).toBool() &&
            key->text() == QLatin1String(".")) {
            // insert() goes through the validator, so a second comma in "12,5" is refused. In a
            // read-only cell the point is swallowed with no effect.
            if (!line->isReadOnly())
                line->insert(QStringLiteral(","));
            return true;
        }
        // F4 and Alt+Down open the list or the popup, never leave the cell.
        if (opensDropDown(key)) {
            if (auto* popup = qobject_cast<PopupEdit*>(watched)) {
                popup->openPopup();
                return true;
            }
        }
    }
    // The rest, including Tab, Enter and Escape, gets the standard treatment of committing or
    // cancelling.
    return QStyledItemDelegate::eventFilter(watched, event);
}

} // namespace arb::ui
