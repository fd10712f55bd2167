// `ve presets`: the presets found by name, the user's own and the factory set.
#pragma once

namespace ve_cli {

int runPresets();

}  // namespace ve_cli
