#pragma once
// A desktop session of the test's own: a private session bus (dbus-daemon --session) and, on
// request, a private PipeWire with WirePlumber and a null sink, all in a temporary folder that
// XDG_RUNTIME_DIR and XDG_CONFIG_HOME point into. The test process's environment points at them,
// so programs it starts and its own bus connections use them; the user's bus and PipeWire are
// never touched. Everything started is ended by its process id.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ve::testing {

using namespace std::chrono_literals;

class PrivateSession {
  public:
    PrivateSession();
    ~PrivateSession();
    PrivateSession(const PrivateSession&) = delete;
    PrivateSession& operator=(const PrivateSession&) = delete;

    bool busStarted() const { return busPid_ > 0; }
    // PipeWire, WirePlumber and a null sink; false when the programs are missing or the sink
    // does not appear.
    bool startPipeWire(std::string* error);

    // Starts a program with its standard error (and output) in `logName` inside the folder.
    pid_t start(const std::vector<std::string>& arguments, const std::string& logName);
    // Waits for the program to end; its exit status, or nothing on a timeout.
    std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds timeout);
    // Runs a program to its end (at most 30 s); its exit status, output in *output.
    int run(const std::vector<std::string>& arguments, std::string* output = nullptr);

    std::string log(const std::string& logName) const;
    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    pid_t busPid_ = 0;
    std::vector<pid_t> started_;
};

// Polls `condition` every 20 ms until it holds or `timeout` passes.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace ve::testing
