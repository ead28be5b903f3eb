#include "core/data/data_mod.h"

namespace arb::core {

Tdata_Mod::Tdata_Mod(QObject* parent) : QObject(parent) {}

Tdata_Mod::~Tdata_Mod() = default;

} // namespace arb::core
