#pragma once
// Delivery-bases dialog; one instance for the process.

#include <QDialog>

namespace arb::bidform {

class TdelivForm : public QDialog {
    Q_OBJECT
public:
    explicit TdelivForm(QWidget* parent = nullptr);
    ~TdelivForm() override;
};

} // namespace arb::bidform
