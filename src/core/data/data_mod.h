#pragma once
// The client's data module: local tables, provider datasets, transports and
// the network components. Created first at start-up and lives for the process.

#include "core/data/main_form_state.h"

#include <QObject>

namespace arb::core {

class Tdata_Mod : public QObject {
    Q_OBJECT
public:
    explicit Tdata_Mod(QObject* parent = nullptr);
    ~Tdata_Mod() override;

    void setMainFormState(IMainFormState* state) { mainFormState_ = state; }
    IMainFormState* mainFormState() const { return mainFormState_; }

private:
    IMainFormState* mainFormState_ = nullptr;
};

} // namespace arb::core
