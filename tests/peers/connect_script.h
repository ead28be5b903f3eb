#pragma once
// The answers of a whole connect by hand or in a test: the path loader
// names this fake for the four services (or for fewer), the update service
// says "carry on", the password login gives a trader and firm, and the
// notice board is empty. The trader and firm data come from the provider
// fixtures (firm_name_OP, firm_branch_OP).

#include "peers/access_services.h"

namespace arb::sim {

struct ConnectScript {
    int pathCount = 4; // base addresses in the path list
    int traderId = 7;  // 7 / 12: a broker; 8 / 13: a plain firm
    int firmId = 12;
};

void scriptConnect(AccessServices& services, const QString& baseUrl,
                   const ConnectScript& script = {});

} // namespace arb::sim
