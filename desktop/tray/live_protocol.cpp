/*
 * Translates between the supervisor's command words and ve live's bus form, with kSwitchProperties
 * as the one table for both directions. requestFor turns an outgoing command into a property set
 * or a Stop call, and reportsFor turns changed switch properties back into report words.
 */
#include "desktop/tray/live_protocol.h"

namespace ve::tray {

using namespace supervisor_core;

// A switch request matches only when the command is 0x1400 combined with that switch's bit and the
// value is 0 or 1. Any other command or value yields the default Kind::None request, which
// sendToApplication passes over.
LiveRequest requestFor(unsigned command, Value value) {
    if (command == kCloseRequest) return {LiveRequest::Kind::Stop, {}, false};
    for (const SwitchProperty& known : kSwitchProperties)
        if (command == (0x1400u | known.switchBit) && (value == 0 || value == 1))
            return {LiveRequest::Kind::SetSwitch, known.property, value == 1};
    return {};
}

std::vector<std::pair<unsigned, Value>> reportsFor(const std::map<std::string, bool>& switches) {
    std::vector<std::pair<unsigned, Value>> reports;
    // Walking the table rather than the map keeps the table's order and drops any property it does
    // not name.
    for (const SwitchProperty& known : kSwitchProperties) {
        auto found = switches.find(known.property);
        if (found != switches.end())
            reports.emplace_back(kReportBit | kReportSwitch | known.switchBit, found->second ? 1 : 0);
    }
    return reports;
}

}  // namespace ve::tray
