#include "bidform/firms_cargo_new.h"

namespace arb::bidform {

TfirmsCargoNew::TfirmsCargoNew(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("firmsCargoNew"));
}

TfirmsCargoNew::~TfirmsCargoNew() = default;

} // namespace arb::bidform
