#pragma once
// The command-line side of `ve live`: status, set, preset and stop as thin clients of the
// running service's bus interface (live_bus.h). Each returns the process's exit status and
// prints its own messages.

#include <string>
#include <vector>

namespace ve::live {

int printStatus(bool json);
// With a device (its node.name), that device's own settings, whether or not it plays now.
int setSettings(const std::vector<std::string>& assignments, const std::string& device);
int loadPreset(const std::string& name);
int stopService();

}  // namespace ve::live
