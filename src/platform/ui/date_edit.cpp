/*
 * Joins a line edit, a button and a calendar built on first use into one date field. Typing,
 * clearing and the Delete key lead to finishTyping, which emits closeUp only if the trimmed text
 * differs from reported_; a day from the calendar goes through pickDate, which emits without
 * comparing. Both of these and setText refresh reported_, so a later loss of focus does not
 * announce the same text again.
 */
#include "platform/ui/date_edit.h"

#include "platform/text/text.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace arb::ui {

TDateEdit::TDateEdit(QWidget* parent) : QWidget(parent) {
    edit_ = new QLineEdit(this);
    edit_->setClearButtonEnabled(true);
    edit_->setPlaceholderText(QStringLiteral("дд.мм.гггг"));
    edit_->setMaxLength(10);
    // Room for the whole date and the clear button.
    edit_->setMinimumWidth(edit_->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000")) +
                           28);
    edit_->installEventFilter(this);
    button_ = new QToolButton(this);
    button_->setArrowType(Qt::DownArrow);
    // Without focus of its own, the button does not pull it from the line edit, so a click on it
    // does not end the edit.
    button_->setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(edit_, 1);
    row->addWidget(button_);
    setFocusProxy(edit_);

    connect(edit_, &QLineEdit::editingFinished, this, &TDateEdit::finishTyping);
    // The clear button empties the text without ending the edit.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (t.isEmpty())
            finishTyping();
    });
    connect(button_, &QToolButton::clicked, this, &TDateEdit::showCalendar);
}

QString TDateEdit::text() const {
    return edit_->text().trimmed();
}

void TDateEdit::setDate(const QDate& date) {
    setText(text::dateToText(date));
}

void TDateEdit::setText(const QString& t) {
    edit_->setText(t);
    // QLineEdit::setText emits no textEdited, and storing the text here keeps the next
    // editingFinished silent: after setText("01.02.2024"), Enter reports nothing.
    reported_ = text();
}

void TDateEdit::finishTyping() {
    if (text() == reported_)
        return;
    // Stored before the signal, so a handler that moves the focus and ends the edit again finds
    // equal texts and causes no second closeUp.
    reported_ = text();
    emit closeUp();
}

void TDateEdit::pickDate(const QDate& date) {
    if (popup_ != nullptr)
        popup_->hide();
    edit_->setText(text::dateToText(date));
    reported_ = text();
    emit closeUp();
}

void TDateEdit::showCalendar() {
    if (!isEnabled())
        return;
    if (popup_ == nullptr) {
        popup_ = new QWidget(this, Qt::Popup);
        auto* box = new QVBoxLayout(popup_);
        box->setContentsMargins(1, 1, 1, 1);
        calendar_ = new QCalendarWidget(popup_);
        calendar_->setGridVisible(true);
        calendar_->setFirstDayOfWeek(Qt::Monday);
        box->addWidget(calendar_);
        connect(calendar_, &QCalendarWidget::clicked, this, &TDateEdit::pickDate);
        connect(calendar_, &QCalendarWidget::activated, this, &TDateEdit::pickDate);
    }
    // Text that cannot be converted leaves this date invalid, and the calendar then opens on
    // today.
    QDate shown;
    try {
        shown = text::textToDate(text());
    } catch (const text::ConvertError&) {
    }
    calendar_->setSelectedDate(shown.isValid() ? shown : QDate::currentDate());
    popup_->adjustSize();
    popup_->move(mapToGlobal(QPoint(0, height())));
    popup_->show();
    calendar_->setFocus();
}

bool TDateEdit::calendarShown() const {
    return popup_ != nullptr && popup_->isVisible();
}

bool TDateEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Delete over the whole text empties the date at once.
        if (key->key() == Qt::Key_Delete && !edit_->text().isEmpty() &&
            edit_->selectedText() == edit_->text()) {
            // clear() emits no textEdited, so the constructor's handler does not run and the
            // report must be made here.
            edit_->clear();
            finishTyping();
            return true;
        }
        if (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier)) {
            showCalendar();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace arb::ui
