#pragma once
// Shippers dialog; one instance for the process, kept up to date but never shown.

#include <QDialog>

namespace arb::bidform {

class TfirmsCargo : public QDialog {
    Q_OBJECT
public:
    explicit TfirmsCargo(QWidget* parent = nullptr);
    ~TfirmsCargo() override;
};

} // namespace arb::bidform
