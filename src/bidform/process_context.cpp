#include "bidform/process_context.h"

namespace arb::bidform {

ProcessForms& processForms() {
    static ProcessForms forms;
    return forms;
}

FormatSettings& formatSettings() {
    static FormatSettings settings;
    return settings;
}

} // namespace arb::bidform
