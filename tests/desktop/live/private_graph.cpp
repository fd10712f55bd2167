/*
 * Builds a throwaway audio desktop for one test. The constructor makes a temporary folder with
 * config and runtime directories and writes the null-sink and optional clock configuration. It
 * then starts a session dbus-daemon, then PipeWire and WirePlumber. Every command run or spawned
 * gets the environment_ pairs, so it reaches this bus and these daemons. Spawned pids are kept in
 * spawned_ until end reaps them; the destructor kills the rest, stops the daemons, signals the bus
 * and removes the folder.
 */
#include "private_graph.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace ve::live::testing {
namespace {

namespace fs = std::filesystem;

// Quotes text for sh. Each embedded single quote becomes '\'' (close, escaped quote, reopen), so
// it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

PrivateGraph::PrivateGraph(uint32_t clockRate, uint32_t quantum) {
    // mkdtemp replaces the six X's in place with a unique suffix and creates the folder.
    char pattern[] = "/tmp/ve-live-graph-XXXXXX";
    folder_ = mkdtemp(pattern);
    const fs::path config = folder_ / "config", run = folder_ / "run";
    fs::create_directories(config / "pipewire" / "pipewire.conf.d");
    fs::create_directories(run);
    fs::copy_file(VE_NULL_SINK_CONF, config / "pipewire" / "pipewire.conf.d" / "null-sink.conf");
    std::string clock;
    // Pinning the rate and allowed-rates to one value keeps the graph at that rate. Equal quantum,
    // min and max fix the block size. A 0 leaves that part unset, and no clock.conf is written
    // when both are 0.
    if (clockRate != 0)
        clock += "    default.clock.rate = " + std::to_string(clockRate) +
                 "\n    default.clock.allowed-rates = [ " + std::to_string(clockRate) + " ]\n";
    if (quantum != 0)
        clock += "    default.clock.quantum = " + std::to_string(quantum) +
                 "\n    default.clock.min-quantum = " + std::to_string(quantum) +
                 "\n    default.clock.max-quantum = " + std::to_string(quantum) + "\n";
    if (!clock.empty())
        std::ofstream(config / "pipewire" / "pipewire.conf.d" / "clock.conf")
            << "context.properties = {\n"
            << clock << "}\n";
    // Both runtime variables point at run, where PipeWire's pipewire-0 socket appears, as
    // startPipeWire checks.
    environment_ = {{"XDG_CONFIG_HOME", config.string()},
                    {"XDG_RUNTIME_DIR", run.string()},
                    {"PIPEWIRE_RUNTIME_DIR", run.string()},
                    {"HOME", folder_.string()}};

    // The bus first: its address is part of everyone's environment.
    FILE* pipe = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    // dbus-daemon prints the address line, then the pid line. bus_ is set only when both lines
    // were read; otherwise it stays -1 and ready reports the failure.
    char address[512] = {0}, pid[32] = {0};
    if (pipe != nullptr) {
        if (std::fgets(address, sizeof address, pipe) && std::fgets(pid, sizeof pid, pipe))
            bus_ = pid_t(std::atoi(pid));
        pclose(pipe);
    }
    std::string busAddress(address);
    while (!busAddress.empty() && busAddress.back() == '\n') busAddress.pop_back();
    environment_.push_back({"DBUS_SESSION_BUS_ADDRESS", busAddress});
    // This must come after the bus address is added, because spawn copies environment_ into each
    // child.
    startPipeWire();
}

PrivateGraph::~PrivateGraph() {
    // Every pid still in spawned_, the daemons included, gets SIGKILL and is reaped.
    for (pid_t pid : spawned_) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    stopPipeWire();
    if (bus_ > 0) kill(bus_, SIGTERM);
    std::error_code ignored;
    // Setting VE_KEEP_GRAPH keeps the folder and its logs for inspection.
    if (std::getenv("VE_KEEP_GRAPH") == nullptr) fs::remove_all(folder_, ignored);
}

bool PrivateGraph::ready(std::string* why) const {
    // The comma expression stores the reason and returns false in one statement.
    if (bus_ <= 0) return *why = "dbus-daemon did not start", false;
    // Each check polls for up to 10 seconds. The null-sink node shows PipeWire loaded its
    // configuration; a default.audio.sink metadata entry shows WirePlumber has chosen a default.
    const bool sink = waitFor(
        [&] { return run("pw-cli ls Node").output.find("null-sink") != std::string::npos; }, 10);
    const bool session = waitFor(
        [&] { return run("pw-metadata 0").output.find("default.audio.sink") != std::string::npos; },
        10);
    if (!sink || !session) {
        *why = "PipeWire or WirePlumber did not come up; see " + folder_.string();
        return false;
    }
    return true;
}

CommandResult PrivateGraph::run(const std::string& command) const {
    std::string line;
    // The command runs under env with every pair quoted, then sh -c with the command quoted;
    // standard error is merged in.
    for (const auto& [name, value] : environment_) line += name + "=" + quoted(value) + " ";
    FILE* pipe = popen(("env " + line + "sh -c " + quoted(command) + " 2>&1").c_str(), "r");
    CommandResult result;
    if (pipe == nullptr) return result;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, n);
    const int status = pclose(pipe);
    // Follows the shell's convention: a command ended by a signal reports 128 plus its number, so
    // SIGKILL (9) gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

pid_t PrivateGraph::spawn(const std::string& command, const std::string& log) {
    const pid_t pid = fork();
    if (pid == 0) {
        // In the child, stdout is appended to the log and stderr joined to it. sh then execs the
        // command, so the recorded pid is the command's own. _exit(127) runs only if execl
        // returns.
        for (const auto& [name, value] : environment_) setenv(name.c_str(), value.c_str(), 1);
        if (FILE* out = std::freopen(log.c_str(), "a", stdout)) (void)out;
        dup2(STDOUT_FILENO, STDERR_FILENO);
        execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // A failed fork (-1) is returned but not tracked.
    if (pid > 0) spawned_.push_back(pid);
    return pid;
}

int PrivateGraph::end(pid_t pid, int signal) {
    int status = 0;
    if (pid <= 0) return -1;
    kill(pid, signal);
    waitpid(pid, &status, 0);
    // Dropping the pid keeps the destructor from signalling it again.
    spawned_.erase(std::remove(spawned_.begin(), spawned_.end(), pid), spawned_.end());
    return status;
}

// Polls every 100 ms, testing the condition before the deadline, so 5 seconds allows about 50
// checks.
bool PrivateGraph::waitFor(const std::function<bool()>& condition, double seconds) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

void PrivateGraph::stopPipeWire() {
    // WirePlumber is ended before PipeWire. Both are marked -1 afterwards whether or not they were
    // running.
    for (pid_t* pid : {&wireplumber_, &pipewire_}) {
        if (*pid > 0) end(*pid, SIGTERM);
        *pid = -1;
    }
}

void PrivateGraph::startPipeWire() {
    pipewire_ = spawn("pipewire", (folder_ / "pipewire.log").string());
    // WirePlumber connects to PipeWire's socket, so it is started only after waiting up to 5
    // seconds for it. It is started whatever the wait returned.
    waitFor([&] { return fs::exists(folder_ / "run" / "pipewire-0"); }, 5);
    wireplumber_ = spawn("wireplumber", (folder_ / "wireplumber.log").string());
}

pid_t PrivateGraph::startRecording(const std::string& path, uint32_t rate) {
    // stream.capture.sink makes pw-record capture what is played into null-sink. The rate, two
    // channels and f32 format set the recorded file's layout.
    const pid_t recorder = spawn(
        "pw-record --target null-sink -P '{ stream.capture.sink = true }'"
        " --rate " +
            std::to_string(rate) + " --channels 2 --format f32 " + quoted(path),
        (folder_ / "pw-record.log").string());
    // Recording has begun once its stream is linked to the sink.
    waitFor([&] { return run("pw-link -l").output.find("pw-record") != std::string::npos; }, 5);
    return recorder;
}

// SIGINT lets pw-record finish its file before end reaps it.
void PrivateGraph::stopRecording(pid_t recorder) {
    end(recorder, SIGINT);
}

}  // namespace ve::live::testing
