/*
 * Starts the built ve as a child process with its standard input on a pipe, its output on a pipe
 * or a file, and its standard error on a pipe, a pseudo-terminal or a file. runTool is one-shot:
 * it spawns ve, feeds the whole input while draining both outputs through poll, then reaps the
 * child. ToolProcess keeps the descriptors open, so a test can write in pieces, read output
 * against a deadline and close either end, and it then calls finish to drain the rest and reap.
 * SIGPIPE is ignored in the test process, so writing to a ve that has gone fails with an error
 * instead of killing the test.
 */
#include "tool_process.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace ve_test {
namespace {

// A pipe that polls writable takes this much without blocking; a larger write could block while
// ve waits for us to read its output.
constexpr size_t kPipeChunk = PIPE_BUF;

// Must run straight after the failing call, while errno still holds that call's error.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Both ends are close-on-exec, so only the ends that spawn duplicates onto 0, 1 and 2 reach ve;
// callers close the ends themselves.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        check(pipe2(fds, O_CLOEXEC) == 0, "pipe");
        read = fds[0];
        write = fds[1];
    }
};

// Returns the child's pid in the parent. In the child, exit status 126 means the directory or user
// could not be set, and 127 means execv failed.
pid_t spawn(const std::vector<std::string>& args, int in, int out, int err,
            const ToolOptions& options) {
    pid_t pid = fork();
    check(pid >= 0, "fork");
    if (pid != 0) return pid;

    // Child: only async-signal-safe work from here to exec.
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
        _exit(126);
    if (options.fileSizeLimitBytes) {
        rlimit limit{static_cast<rlim_t>(*options.fileSizeLimitBytes),
                     static_cast<rlim_t>(*options.fileSizeLimitBytes)};
        // Soft and hard limits are equal. A write beyond the limit raises SIGXFSZ, whose
        // disposition is reset to the default below.
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The group is set first, because once the user id is dropped the group can no longer be
    // changed.
    if (options.user && (setgid(*options.user) != 0 || setuid(*options.user) != 0)) _exit(126);
    // Start from the default dispositions a shell would give, whatever the test runner has.
    for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGXFSZ}) signal(sig, SIG_DFL);
    std::vector<char*> argv;
    std::string program = VE_TOOL_PATH;
    argv.push_back(program.data());
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

// Retries when a signal interrupts the wait. exitCode stays -1 when a signal ended ve, and
// termSignal stays 0 when it exited.
ToolResult waitFor(pid_t pid) {
    ToolResult result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
    return result;
}

// Feeds `input` to `in` while draining `out` and `err`, so that no pipe fills up and stalls.
void pumpStreams(int in, std::string input, int out, std::string& outText, int err,
                 std::string& errText) {
    size_t written = 0;
    // With nothing to send, closing at once gives ve end of input.
    if (input.empty() && in >= 0) {
        close(in);
        in = -1;
    }
    while (in >= 0 || out >= 0 || err >= 0) {
        pollfd fds[3];
        int count = 0;
        if (in >= 0) fds[count++] = {in, POLLOUT, 0};
        if (out >= 0) fds[count++] = {out, POLLIN, 0};
        if (err >= 0) fds[count++] = {err, POLLIN, 0};
        // Waits with no timeout; the loop ends only once ve has closed both outputs and input is
        // done.
        if (poll(fds, static_cast<nfds_t>(count), -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in) {
                ssize_t n = ::write(in, input.data() + written,
                                    std::min<size_t>(input.size() - written, kPipeChunk));
                if (n > 0) written += static_cast<size_t>(n);
                // A failed write, such as EPIPE once ve stops reading, just ends the feeding; a
                // partial write resumes from `written` on the next round.
                if (n < 0 || written == input.size()) {
                    close(in);
                    in = -1;
                }
            } else {
                char buffer[65536];
                ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                std::string& target = fds[i].fd == out ? outText : errText;
                if (n > 0) {
                    target.append(buffer, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    // A pseudo-terminal reports EIO once the child has gone.
                    close(fds[i].fd);
                    (fds[i].fd == out ? out : err) = -1;
                }
            }
        }
    }
}

}  // namespace

std::string toolPath() {
    return VE_TOOL_PATH;
}

ToolResult runTool(const std::vector<std::string>& args, const ToolOptions& options) {
    // ve may stop reading early (that is what several tests check); the test must survive it.
    signal(SIGPIPE, SIG_IGN);
    Pipe in, out;
    int errRead = -1, errWrite = -1;
    if (options.stderrOnTerminal) {
        check(openpty(&errRead, &errWrite, nullptr, nullptr, nullptr) == 0, "openpty");
        fcntl(errRead, F_SETFD, FD_CLOEXEC);
        fcntl(errWrite, F_SETFD, FD_CLOEXEC);
    } else {
        Pipe err;
        errRead = err.read;
        errWrite = err.write;
    }
    // When standard output goes to a file, the pipe's write end is still closed below, so its read
    // end sees end of file at once and out stays empty.
    int outTarget = out.write;
    if (options.stdoutPath) {
        outTarget =
            open(options.stdoutPath->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        check(outTarget >= 0, "open stdout target");
    }
    int errTarget = errWrite;
    if (options.stderrPath) {
        errTarget =
            open(options.stderrPath->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        check(errTarget >= 0, "open stderr target");
    }
    pid_t pid = spawn(args, in.read, outTarget, errTarget, options);
    // The parent must drop its copies of the child's ends; otherwise the read ends never reach end
    // of file and pumpStreams would wait forever.
    close(in.read);
    close(out.write);
    if (outTarget != out.write) close(outTarget);
    if (errTarget != errWrite) close(errTarget);
    close(errWrite);

    ToolResult collected;
    pumpStreams(in.write, options.input, out.read, collected.out, errRead, collected.err);
    // Reaped only after pumping, so ve never blocks on a full output pipe.
    ToolResult result = waitFor(pid);
    result.out = std::move(collected.out);
    result.err = std::move(collected.err);
    return result;
}

ToolProcess::ToolProcess(const std::vector<std::string>& args, bool stderrOnTerminal) {
    signal(SIGPIPE, SIG_IGN);
    Pipe in, out;
    int errWrite = -1;
    if (stderrOnTerminal) {
        check(openpty(&err_, &errWrite, nullptr, nullptr, nullptr) == 0, "openpty");
        fcntl(err_, F_SETFD, FD_CLOEXEC);
        fcntl(errWrite, F_SETFD, FD_CLOEXEC);
    } else {
        Pipe err;
        err_ = err.read;
        errWrite = err.write;
    }
    // Same wiring as runTool, without options; ve runs until finish or the destructor.
    pid_ = spawn(args, in.read, out.write, errWrite, ToolOptions{});
    close(in.read);
    close(out.write);
    close(errWrite);
    in_ = in.write;
    out_ = out.read;
}

// After a failed assertion, kills and reaps a ve still running. finish sets pid_ to -1, so a
// finished run is left alone.
ToolProcess::~ToolProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitFor(pid_);
    }
    for (int fd : {in_, out_, err_})
        if (fd >= 0) close(fd);
}

void ToolProcess::write(const std::string& data) {
    // ve writes while it reads: keep draining its outputs, or both sides wait on full pipes.
    size_t done = 0;
    while (done < data.size()) {
        pollfd fds[3] = {{in_, POLLOUT, 0}, {out_, POLLIN, 0}, {err_, POLLIN, 0}};
        // After closeOutput, out_ is -1, and poll ignores that entry.
        if (poll(fds, err_ >= 0 ? 3 : 2, -1) < 0) {
            check(errno == EINTR, "poll");
            continue;
        }
        // POLLERR counts too, so a ve that has gone makes the write fail, and check throws
        // runtime_error.
        if (fds[0].revents & (POLLOUT | POLLERR)) {
            ssize_t n = ::write(in_, data.data() + done, std::min(data.size() - done, kPipeChunk));
            if (n < 0 && errno == EINTR) continue;
            check(n > 0, "write to ve");
            done += static_cast<size_t>(n);
        }
        char buffer[65536];
        // Output drained here waits in collectedOut_ for readOutput or finish.
        if (fds[1].revents & POLLIN) {
            ssize_t n = read(out_, buffer, sizeof buffer);
            if (n > 0) collectedOut_.append(buffer, static_cast<size_t>(n));
        }
        if (fds[2].revents & POLLIN) {
            ssize_t n = read(err_, buffer, sizeof buffer);
            if (n > 0) collectedErr_.append(buffer, static_cast<size_t>(n));
        }
    }
}

void ToolProcess::closeInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
}

void ToolProcess::closeOutput() {
    if (out_ >= 0) close(out_);
    out_ = -1;
}

std::string ToolProcess::readOutput(size_t bytes, double timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(timeoutSeconds));
    while (collectedOut_.size() < bytes) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fd{out_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[65536];
        // Asks only for the bytes still missing, so later output stays in the pipe; any surplus
        // already collected by write stays in collectedOut_.
        ssize_t n = read(out_, buffer, std::min(sizeof buffer, bytes - collectedOut_.size()));
        if (n <= 0) break;
        collectedOut_.append(buffer, static_cast<size_t>(n));
    }
    std::string result = collectedOut_.substr(0, std::min(bytes, collectedOut_.size()));
    collectedOut_.erase(0, result.size());
    return result;
}

ToolResult ToolProcess::finish() {
    // Closing input first gives ve end of file, so it can finish and close its outputs.
    closeInput();
    std::string out = std::move(collectedOut_), err = std::move(collectedErr_);
    pumpStreams(-1, "", out_, out, err_, err);
    // pumpStreams has already closed both, so they are cleared to keep the destructor from closing
    // them again.
    out_ = err_ = -1;
    ToolResult result = waitFor(pid_);
    pid_ = -1;
    result.out = std::move(out);
    result.err = std::move(err);
    return result;
}

}  // namespace ve_test
