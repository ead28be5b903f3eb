#include "bidform/deliv_export_form.h"

namespace arb::bidform {

TdelivExportForm::TdelivExportForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("delivExportForm"));
}

TdelivExportForm::~TdelivExportForm() = default;

} // namespace arb::bidform
