#pragma once
// What the data module reads of the main window. The main window implements
// it; the data module only holds a pointer, so the lower library does not
// depend on the window.

#include <QString>

namespace arb::core {

class IMainFormState {
public:
    virtual ~IMainFormState() = default;
    // Non-zero when the main window shows the client columns.
    virtual int show_client_combo() const = 0;
    virtual QString reg_number_client() const = 0;
    virtual QString reg_number_broker() const = 0;
};

} // namespace arb::core
