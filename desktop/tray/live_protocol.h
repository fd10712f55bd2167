#pragma once
// The supervisor's command words in `ve live`'s terms on the session bus:
//   the three switches are the properties enabled (0x40), bass_mono (0x20), mono_guard (0x10);
//   a request for a switch is a property set, the close request is Stop();
//   the name org.ve.Live appearing, with its first status, is the connection (0x2100 / 1), its
//   property changes are the switch reports (0x24x0), the name vanishing is the disconnect
//   (0x2200 / 1). The hello has no bus form: reading the first status is the greeting.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "supervisor/core/commands.h"

namespace ve::tray {

struct SwitchProperty {
    unsigned switchBit;  // kSwitch10, kSwitch20 or kSwitch40
    const char* property;
};

inline constexpr SwitchProperty kSwitchProperties[] = {
    {supervisor_core::kSwitch40, "enabled"},
    {supervisor_core::kSwitch20, "bass_mono"},
    {supervisor_core::kSwitch10, "mono_guard"},
};

// What a command to the application becomes on the bus.
struct LiveRequest {
    enum class Kind { None, SetSwitch, Stop } kind = Kind::None;
    std::string property;  // SetSwitch: the switch's property
    bool value = false;    // SetSwitch: the wanted state

    bool operator==(const LiveRequest&) const = default;
};

LiveRequest requestFor(unsigned command, supervisor_core::Value value);

// The reports that changed switch properties make, in the order of kSwitchProperties; other
// properties make none.
std::vector<std::pair<unsigned, supervisor_core::Value>> reportsFor(
    const std::map<std::string, bool>& switches);

}  // namespace ve::tray
