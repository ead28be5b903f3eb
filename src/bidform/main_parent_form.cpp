#include "bidform/main_parent_form.h"

namespace arb::bidform {

TMain_Parent_Form::TMain_Parent_Form(QWidget* parent) : QWidget(parent) {}

TMain_Parent_Form::~TMain_Parent_Form() = default;

void TMain_Parent_Form::update_children() {}

bool TMain_Parent_Form::isFocusedExpanded() const {
    return false;
}

void TMain_Parent_Form::setFocusedExpanded(bool) {}

void TMain_Parent_Form::setStartPriceFromExternal(const QVariant&, const QVariant&,
                                                  const QVariant&) {}

void TMain_Parent_Form::add_good(int) {}

void TMain_Parent_Form::del() {}

void TMain_Parent_Form::send() {}

} // namespace arb::bidform
