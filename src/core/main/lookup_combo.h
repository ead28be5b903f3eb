#pragma once
// A combo box that reports the opening and the closing of its list, as the
// session and type choices need: the list is reloaded when it opens and the
// choice is taken when it closes.

#include <QComboBox>

namespace arb::core {

class TLookupComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    void showPopup() override;
    void hidePopup() override;

signals:
    void initPopup();
    void closeUp();

private:
    bool open_ = false;
};

} // namespace arb::core
