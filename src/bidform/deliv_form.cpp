#include "bidform/deliv_form.h"

namespace arb::bidform {

TdelivForm::TdelivForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("delivForm"));
}

TdelivForm::~TdelivForm() = default;

} // namespace arb::bidform
