#pragma once
// `ve tray`: the desktop's tray item for `ve live`. It starts ve live when none runs, shows its
// state as a StatusNotifierItem with a menu, switches it from there, and ends when ve live ends.
// One runs per session (it owns the bus name org.ve.Tray); a second one ends at once, quietly.

namespace ve::tray {

inline constexpr const char* kTrayBusName = "org.ve.Tray";

// argv[0] is "tray". Returns the exit status.
int runTrayCommand(int argc, char** argv);

}  // namespace ve::tray
