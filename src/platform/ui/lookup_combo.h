#pragma once
// A combo box that reports the opening and the closing of its list, as the
// session and type choices need: the list is reloaded when it opens and the
// choice is taken when it closes. Over a table model it also gives the key
// field of the chosen row, as a lookup combo's value, and the table's cursor
// goes to the row chosen, so the list table's current row is the choice.

#include <QComboBox>
#include <QVariant>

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

signals:
    void initPopup();
    void closeUp();

private:
    void moveTableCursor(int item);

    bool open_ = false;
};

} // namespace arb::ui
