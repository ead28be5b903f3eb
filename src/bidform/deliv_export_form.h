#pragma once
// Export delivery-bases dialog; one instance for the process.

#include <QDialog>

namespace arb::bidform {

class TdelivExportForm : public QDialog {
    Q_OBJECT
public:
    explicit TdelivExportForm(QWidget* parent = nullptr);
    ~TdelivExportForm() override;
};

} // namespace arb::bidform
