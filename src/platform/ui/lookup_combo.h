#pragma once
// A combo box that reports the opening and the closing of its list, as the
// session and type choices need: the list is reloaded when it opens and the
// choice is taken when it closes. Over a table model it also gives the key
// field of the chosen row, as a lookup combo's value, and the table's cursor
// goes to the row chosen, so the list table's current row is the choice.

#include <QComboBox>
#include <QKeyEvent>
#include <QVariant>
#include <QWheelEvent>

namespace arb::ui {

class TLookupComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TLookupComboBox(QWidget* parent = nullptr);

    void showPopup() override;
    void hidePopup() override;

    // The field whose value stands for a row; it must be a column of the
    // combo's table model (it need not be shown).
    QString KeyFieldNames;
    // Key of the chosen row; null without a choice.
    QVariant EditValue() const;
    // Chooses the row whose key field holds `key`; none for a key no row has.
    void setEditValue(const QVariant& key);

    // A read-only combo still reports the opening (its handler may make it
    // editable again) but then shows no list and keeps its choice.
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool isReadOnly() const { return readOnly_; }
    // Without the wheel, turning it over the combo changes nothing.
    void setWheelEnabled(bool enabled) { wheel_ = enabled; }

signals:
    void initPopup();
    void closeUp();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Qt hides the list before it applies a choice made with the mouse or
    // Enter; the list's events say which row is being chosen, so the
    // choice is applied before closeUp and its handler reads the new row.
    void watchList();

    void moveTableCursor(int item);
    int keyColumn() const;

    QObject* watchedList_ = nullptr;
    int choosing_ = -1; // the row being chosen in the open list, or -1
    bool open_ = false;
    bool readOnly_ = false;
    bool wheel_ = true;
};

} // namespace arb::ui
