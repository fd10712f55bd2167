#pragma once
// Starting `ve live` when none runs: through its systemd user unit where one is installed (so
// that the service manager owns it, as it would after a log-in), else as a child of the tray,
// the `ve` program beside the running one. The tray never stops or kills what it started: it
// only asks the service to stop over the bus, when the user quits.

#include <sys/types.h>

#include <string>
#include <vector>

namespace ve::tray {

class LiveStarter {
  public:
    // Starts ve live; on failure returns false with *error saying why.
    bool start(std::string* error);

    // Whether what was started may still come up: the unit was started, or the child runs.
    // Reaps the child once it has ended (never kills it).
    bool mayStillRun();
    // How the child ended, for messages ("exited with 3"), once mayStillRun() said false.
    const std::string& childEnd() const { return childEnd_; }
    bool startedChild() const { return child_ > 0; }

  private:
    pid_t child_ = 0;
    bool viaUnit_ = false;
    std::string childEnd_;
};

// Runs a program with arguments (argv[0] is the program) with the signals the tray blocks
// unblocked again, its output thrown away when `quiet`; returns its pid, or -1 with *error set.
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                   std::string* error, bool quiet = false);

// The folder of the running program.
std::string ownProgramFolder();

}  // namespace ve::tray
