#pragma once
// The tray's one thread: the session-bus connection, timers, work posted for later, and the
// signals that end the program (SIGINT, SIGTERM) or report a child (SIGCHLD), all from one
// poll(2). Everything the tray does runs here, one callback at a time, so nothing needs a lock.

#include <sdbus-c++/IConnection.h>

#include <chrono>
#include <functional>
#include <map>
#include <vector>

namespace ve::tray {

class EventLoop {
  public:
    using Clock = std::chrono::steady_clock;
    using TimerId = unsigned;

    // Blocks SIGINT, SIGTERM and SIGCHLD for the process, so that they arrive here; children
    // started later must unblock them (see ChildProcess).
    explicit EventLoop(sdbus::IConnection& bus);
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Runs `work` from the loop, after the callback that posts it has returned.
    void post(std::function<void()> work);
    // Runs `work` once after `delay`, or every `delay` when `repeat`.
    TimerId after(std::chrono::milliseconds delay, std::function<void()> work, bool repeat = false);
    void cancel(TimerId timer);

    // Called from the loop when a child process has changed state.
    std::function<void()> onChild;

    // Runs until quit(); returns its code. SIGINT and SIGTERM quit with 0.
    int run();
    void quit(int code);

  private:
    struct Timer {
        Clock::time_point due;
        std::chrono::milliseconds period;
        bool repeat;
        std::function<void()> work;
    };

    void runDue();
    bool readSignals();

    sdbus::IConnection& bus_;
    int signalFd_ = -1;
    int wakeFd_ = -1;
    std::vector<std::function<void()>> posted_;
    std::map<TimerId, Timer> timers_;
    TimerId nextTimer_ = 1;
    bool quitting_ = false;
    int exitCode_ = 0;
};

}  // namespace ve::tray
