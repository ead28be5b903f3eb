#pragma once
// JSON form of a data packet for inspection:
// {"fields":[{"name":..,"type":..,"size":..}],"rows":[[..],..]}

#include "platform/table/datapacket.h"

#include <QByteArray>

namespace arb::tools {

QByteArray packetToJson(const std::vector<arb::table::FieldDef>& fields,
                        const std::vector<arb::table::Row>& rows);

} // namespace arb::tools
