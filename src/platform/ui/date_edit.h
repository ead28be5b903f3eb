#pragma once
// A date editor that may be empty: a text field for "dd.mm.yyyy" with a
// clear button and a calendar that drops down. It reports one event, the
// close-up, when the trader has finished with it: a day picked in the
// calendar, a typed text confirmed (Enter or leaving the field), or the text
// cleared (the clear button, or Delete over the whole text). What the text
// means is left to the owner, which reads text() and decides.

#include <QDate>
#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;
class QCalendarWidget;

namespace arb::ui {

class TDateEdit : public QWidget {
    Q_OBJECT
public:
    explicit TDateEdit(QWidget* parent = nullptr);

    // The text as shown (trimmed); empty when the editor is empty.
    QString text() const;
    // Shows the date as "dd.mm.yyyy"; an invalid date empties the editor.
    // Programmatic changes report nothing.
    void setDate(const QDate& date);
    void setText(const QString& text);
    void clear() { setText(QString()); }

    // The pieces, for the owner's layout and for tests.
    QLineEdit* lineEdit() const { return edit_; }
    QToolButton* calendarButton() const { return button_; }

    // Drops the calendar down (as the button does); picking a day closes it.
    void showCalendar();
    bool calendarShown() const;
    // Takes a day as if picked in the calendar.
    void pickDate(const QDate& date);

signals:
    void closeUp();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finishTyping();

    QLineEdit* edit_ = nullptr;
    QToolButton* button_ = nullptr;
    QWidget* popup_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
    QString reported_; // text at the last close-up or programmatic change
};

} // namespace arb::ui
