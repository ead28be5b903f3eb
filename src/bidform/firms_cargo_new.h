#pragma once
// Shippers dialog with per-sort volumes; one instance for the process.

#include <QDialog>

namespace arb::bidform {

class TfirmsCargoNew : public QDialog {
    Q_OBJECT
public:
    explicit TfirmsCargoNew(QWidget* parent = nullptr);
    ~TfirmsCargoNew() override;
};

} // namespace arb::bidform
