/*
 * Builds a throwaway desktop session for tests. The constructor makes a temporary folder, points
 * XDG_RUNTIME_DIR and XDG_CONFIG_HOME into it, drops the display variables and starts a private
 * dbus-daemon, whose address goes into DBUS_SESSION_BUS_ADDRESS. start spawns programs through
 * environ, so they inherit these variables, sends their output to a log in the folder and records
 * their pids in started_. waitExit polls for a program's end and removes its pid from started_,
 * and run combines the two with a 30 s limit. The destructor ends whatever is still recorded,
 * newest first, then signals the bus and deletes the folder.
 */
#include "private_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

// Passed to posix_spawnp so that children see the variables changed by setenv.
extern char** environ;

namespace ve::testing {

namespace fs = std::filesystem;

PrivateSession::PrivateSession() {
    char pattern[] = "/tmp/ve-tray-test-XXXXXX";
    folder_ = mkdtemp(pattern);
    fs::create_directories(folder_ / "run");
    fs::create_directories(folder_ / "config");
    ::chmod((folder_ / "run").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    // No display: nothing may reach a desktop outside the test's own.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // --fork makes the daemon detach; it prints its address and then its pid on standard output,
    // and 2>&1 folds any error text into the same pipe.
    const std::string command = "dbus-daemon --session --fork --print-address=1 --print-pid=1 2>&1";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char address[512] = {0};
        long pid = 0;
        // The scan succeeds only when the daemon printed both an address (at most 511 characters)
        // and a pid. Otherwise busPid_ stays 0 and busStarted() is false.
        if (std::fscanf(pipe, "%511s %ld", address, &pid) == 2) {
            setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
            busPid_ = pid_t(pid);
        }
        // pclose reaps only the shell's side; the forked daemon keeps running and is not a child
        // of this process, so later it is only signalled, never waited for.
        pclose(pipe);
    }
}

PrivateSession::~PrivateSession() {
    // The programs the test started first, then the daemons, newest first.
    for (auto pid = started_.rbegin(); pid != started_.rend(); ++pid) {
        ::kill(*pid, SIGTERM);
        if (!waitExit(*pid, 3s)) {
            ::kill(*pid, SIGKILL);
            ::waitpid(*pid, nullptr, 0);
        }
    }
    if (busPid_ > 0) ::kill(busPid_, SIGTERM);
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    fs::remove_all(folder_, ignored);
}

pid_t PrivateSession::start(const std::vector<std::string>& arguments, const std::string& logName) {
    std::vector<char*> argv;
    // argv points into the caller's strings and is used only during the spawn.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    const std::string logPath = (folder_ / logName).string();
    // The log opens as the child's descriptor 1 in append mode; the following dup2 then copies it
    // onto 2, so the order of these two actions matters.
    posix_spawn_file_actions_addopen(&files, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid = -1;
    int result = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    // A failed spawn returns -1 and records nothing.
    if (result != 0) return -1;
    started_.push_back(pid);
    return pid;
}

std::optional<int> PrivateSession::waitExit(pid_t pid, std::chrono::milliseconds timeout) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs and the pid once it has been reaped.
    // The child is reaped here, so a second wait on it finds nothing.
    bool ended = eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (!ended) return std::nullopt;
    std::erase(started_, pid);
    // Follows the shell's convention: an exit code, or 128 plus the signal, so SIGTERM gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int PrivateSession::run(const std::vector<std::string>& arguments, std::string* output) {
    // The static counter is shared by every instance and gives each run a new log, run-1.log,
    // run-2.log and so on.
    static int runs = 0;
    const std::string logName = "run-" + std::to_string(++runs) + ".log";
    pid_t pid = start(arguments, logName);
    if (pid < 0) return -1;
    auto status = waitExit(pid, 30s);
    if (output) *output = log(logName);
    // Gives -1 on a failed spawn or a timeout; a program that timed out stays in started_ for the
    // destructor to end.
    return status.value_or(-1);
}

std::string PrivateSession::log(const std::string& logName) const {
    std::ifstream in(folder_ / logName);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool PrivateSession::startPipeWire(std::string* error) {
    fs::create_directories(folder_ / "config/pipewire/pipewire.conf.d");
    // The null sink's configuration goes into the drop-in folder under XDG_CONFIG_HOME, which
    // PipeWire reads at start.
    fs::copy_file(VE_NULL_SINK_CONF, folder_ / "config/pipewire/pipewire.conf.d/null-sink.conf",
                  fs::copy_options::overwrite_existing);
    if (start({"pipewire"}, "pipewire.log") < 0 || start({"wireplumber"}, "wireplumber.log") < 0) {
        *error = "pipewire or wireplumber is missing (scripts/setup.sh installs them)";
        return false;
    }
    std::string nodes;
    // Runs pw-cli every 20 ms, for up to 10 s by default; each run writes a log of its own.
    bool sink = eventually([&] {
        run({"pw-cli", "ls", "Node"}, &nodes);
        return nodes.find("null-sink") != std::string::npos;
    });
    if (!sink) *error = "the null sink did not appear: " + nodes;
    return sink;
}

}  // namespace ve::testing
