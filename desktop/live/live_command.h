#pragma once
// `ve live ...`: the service when no command follows, else status, set, preset or stop.

namespace ve::live {

// argv[0] is "live". Returns the exit status.
int runLiveCommand(int argc, char** argv);

}  // namespace ve::live
