#pragma once
// A combo box that reports the opening and the closing of its list, as the
// session and type choices need: the list is reloaded when it opens and the
// choice is taken when it closes. Over a table model it also gives the key
// field of the chosen row, as a lookup combo's value.

#include <QComboBox>
#include <QVariant>

namespace arb::core {

class TLookupComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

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
    bool open_ = false;
};

} // namespace arb::core
