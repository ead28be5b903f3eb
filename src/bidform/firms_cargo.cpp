#include "bidform/firms_cargo.h"

namespace arb::bidform {

TfirmsCargo::TfirmsCargo(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("firmsCargo"));
}

TfirmsCargo::~TfirmsCargo() = default;

} // namespace arb::bidform
