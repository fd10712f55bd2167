#pragma once
// A private desktop for one test: a session bus, PipeWire and WirePlumber of its own in a
// temporary folder, with a null sink ("null-sink") standing in for the sound card and the graph
// clocked at a chosen rate. Nothing of the user's is touched; everything started is ended by its
// process id.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ve::live::testing {

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output and error together
};

class PrivateGraph {
  public:
    // clockRate 0 leaves PipeWire's own (48 kHz).
    explicit PrivateGraph(uint32_t clockRate, uint32_t quantum = 0);
    ~PrivateGraph();
    PrivateGraph(const PrivateGraph&) = delete;
    PrivateGraph& operator=(const PrivateGraph&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    // False (with a reason) when the daemons did not come up.
    bool ready(std::string* why) const;

    // Runs a shell command in this desktop's environment and waits for it.
    CommandResult run(const std::string& command) const;
    // Starts a shell command in the background (output into `log`), returns its pid.
    pid_t spawn(const std::string& command, const std::string& log);
    // Ends a spawned process with `signal` and waits for it; returns its wait status.
    int end(pid_t pid, int signal);
    // Waits until `condition` holds or `seconds` pass.
    static bool waitFor(const std::function<bool()>& condition, double seconds);

    // PipeWire and WirePlumber ended and started again, as after a crash or an upgrade.
    void stopPipeWire();
    void startPipeWire();

    // Records what reaches the null sink, as 32-bit float, until stopRecording.
    pid_t startRecording(const std::string& path, uint32_t rate);
    void stopRecording(pid_t recorder);

  private:
    std::filesystem::path folder_;
    std::vector<std::pair<std::string, std::string>> environment_;
    pid_t bus_ = -1, pipewire_ = -1, wireplumber_ = -1;
    std::vector<pid_t> spawned_;
};

}  // namespace ve::live::testing
