/*
 * Starts ve live either through systemctl --user or as a direct child, and keeps track of that
 * child. start tries the user unit first and falls back to the ve program in the running program's
 * own folder. mayStillRun later checks the child without blocking and records how it ended.
 * spawnProgram serves both paths and clears the signal mask, so children do not inherit the
 * signals the tray's loop blocks.
 */
#include "desktop/tray/live_starter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace ve::tray {

namespace {

constexpr const char* kUnit = "ve-live.service";

// Runs a program to its end; its exit status, or -1 when it could not run.
int runToEnd(const std::vector<std::string>& arguments) {
    std::string error;
    pid_t pid = spawnProgram(arguments[0], arguments, &error, true);
    if (pid < 0) return -1;
    int status = 0;
    // waitpid is retried only while a signal interrupts it, so a signal arriving during the wait
    // does not end the wait early.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal gives -1, the same result as one that could not start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                   std::string* error, bool quiet) {
    std::vector<char*> argv;
    // posix_spawn takes a null-terminated array of char pointers. These pointers borrow the
    // strings in arguments, which outlive the call.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // An empty mask together with POSIX_SPAWN_SETSIGMASK starts the child with nothing blocked,
    // undoing the SIGINT, SIGTERM and SIGCHLD mask that the tray's loop sets.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // quiet sends stdout and stderr to /dev/null; runToEnd uses it for the systemctl calls.
    if (quiet) {
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    // posix_spawnp looks the program up on PATH when it has no slash (systemctl).
    int result = posix_spawnp(&pid, program.c_str(), &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    // posix_spawnp returns an error number instead of setting errno, so strerror(result) names the
    // failure, for example "systemctl: No such file or directory".
    if (result != 0) {
        if (error) *error = program + ": " + std::strerror(result);
        return -1;
    }
    return pid;
}

std::string ownProgramFolder() {
    std::error_code failed;
    // /proc/self/exe links to the running executable; when the link cannot be read, the result is
    // an empty string.
    auto self = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::string() : self.parent_path().string();
}

bool LiveStarter::start(std::string* error) {
    // A unit that systemctl can show is installed for this user's service manager.
    if (runToEnd({"systemctl", "--user", "--quiet", "cat", kUnit}) == 0) {
        // --no-block returns once the start job is queued, so success means only that the service
        // manager accepted it. From then on viaUnit_ makes mayStillRun answer true.
        if (runToEnd({"systemctl", "--user", "--no-block", "start", kUnit}) == 0) {
            viaUnit_ = true;
            return true;
        }
        *error = std::string("systemctl --user start ") + kUnit + " failed";
        return false;
    }
    const std::string folder = ownProgramFolder();
    if (folder.empty()) {
        *error = "cannot find the running program (/proc/self/exe)";
        return false;
    }
    const std::string ve = folder + "/ve";
    // Execute permission is checked first, so the message names the ve path and the errno reason.
    if (::access(ve.c_str(), X_OK) != 0) {
        *error = ve + ": " + std::strerror(errno);
        return false;
    }
    child_ = spawnProgram(ve, {ve, "live", "--default"}, error);
    return child_ > 0;
}

bool LiveStarter::mayStillRun() {
    if (viaUnit_) return true;
    if (child_ <= 0) return false;
    int status = 0;
    pid_t ended = ::waitpid(child_, &status, WNOHANG);
    // waitpid returns 0 with WNOHANG while the child still runs.
    if (ended == 0) return true;
    // On any other result, including a waitpid error, child_ is cleared so later calls return
    // false at once. childEnd_ is filled only when this child was actually reaped.
    if (ended == child_) {
        childEnd_ = WIFEXITED(status)     ? "exited with " + std::to_string(WEXITSTATUS(status))
                    : WIFSIGNALED(status) ? std::string("ended by signal ") +
                                                std::to_string(WTERMSIG(status))
                                          : "ended";
    }
    child_ = 0;
    return false;
}

}  // namespace ve::tray
