/*
 * Runs one single-threaded loop that serves the bus connection, timers, posted work and signals
 * together. run() drains pending bus requests, runs posted work and then due timers, and only then
 * polls the bus descriptor, a signalfd and an eventfd. The poll timeout is the nearer of the bus
 * deadline and the next timer. SIGINT and SIGTERM end the loop with status 0, and SIGCHLD is
 * handed to onChild.
 */
#include "desktop/tray/event_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace ve::tray {

EventLoop::EventLoop(sdbus::IConnection& bus) : bus_(bus) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGCHLD);
    // These signals are blocked for the calling thread so they queue on the signalfd instead of
    // taking their default action, such as terminating on SIGINT or SIGTERM.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    signalFd_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signalFd_ < 0 || wakeFd_ < 0)
        throw std::runtime_error("could not set up the event loop: " + std::to_string(errno));
}

EventLoop::~EventLoop() {
    if (signalFd_ >= 0) ::close(signalFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void EventLoop::post(std::function<void()> work) {
    posted_.push_back(std::move(work));
    uint64_t one = 1;
    // Writing to the eventfd makes a poll that is in progress return, so posted work runs without
    // waiting for a timeout.
    [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

EventLoop::TimerId EventLoop::after(std::chrono::milliseconds delay, std::function<void()> work,
                                    bool repeat) {
    TimerId id = nextTimer_++;
    // The first run comes one delay from now, and the period is kept for repeats.
    timers_[id] = Timer{Clock::now() + delay, delay, repeat, std::move(work)};
    return id;
}

void EventLoop::cancel(TimerId timer) {
    // Erasing an unknown or finished id does nothing.
    timers_.erase(timer);
}

void EventLoop::quit(int code) {
    // The first quit's code wins; later calls do not overwrite it.
    if (!quitting_) exitCode_ = code;
    quitting_ = true;
}

bool EventLoop::readSignals() {
    signalfd_siginfo info;
    bool child = false;
    // Reading continues until the non-blocking descriptor is empty; several queued SIGCHLDs
    // collapse into one true.
    while (::read(signalFd_, &info, sizeof info) == ssize_t(sizeof info)) {
        if (info.ssi_signo == SIGCHLD)
            child = true;
        else
            quit(0);
    }
    return child;
}

void EventLoop::runDue() {
    // Posted work first, then every timer that is due; either may post or arm more.
    while (!posted_.empty() && !quitting_) {
        std::vector<std::function<void()>> work;
        work.swap(posted_);
        for (auto& task : work)
            if (!quitting_) task();
    }
    // now is taken once, so a timer armed during this pass is not in the due list and waits for
    // the next pass.
    const auto now = Clock::now();
    std::vector<TimerId> due;
    for (const auto& [id, timer] : timers_)
        if (timer.due <= now) due.push_back(id);
    for (TimerId id : due) {
        auto found = timers_.find(id);
        // A timer cancelled by an earlier callback in this pass is skipped.
        if (found == timers_.end() || quitting_) continue;
        // work is copied before the entry may be erased, so a callback can cancel its own timer
        // safely.
        std::function<void()> work = found->second.work;
        if (found->second.repeat)
            found->second.due = now + found->second.period;
        else
            timers_.erase(found);
        work();
    }
}

int EventLoop::run() {
    while (!quitting_) {
        // Every pending bus request is handled before timers and posted work.
        while (!quitting_ && bus_.processPendingRequest()) {
        }
        runDue();
        if (quitting_) break;
        // Work posted by a timer runs on the next pass without polling first.
        if (!posted_.empty()) continue;

        auto busData = bus_.getEventLoopPollData();
        // A negative bus timeout means the bus has no deadline, so the timer wait alone applies.
        int timeout = busData.getPollTimeout();
        if (!timers_.empty()) {
            auto next = std::min_element(timers_.begin(), timers_.end(), [](auto& a, auto& b) {
                            return a.second.due < b.second.due;
                        })->second.due;
            // Rounding up keeps the loop from waking a millisecond early and spinning; an overdue
            // timer gives 0.
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            int timerTimeout = int(std::max<long long>(wait, 0));
            timeout = timeout < 0 ? timerTimeout : std::min(timeout, timerTimeout);
        }
        pollfd fds[3] = {{busData.fd, busData.events, 0},
                         {signalFd_, POLLIN, 0},
                         {wakeFd_, POLLIN, 0}};
        int ready = ::poll(fds, 3, timeout);
        // EINTR simply starts another pass.
        if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
        if (fds[2].revents & POLLIN) {
            uint64_t count;
            // Reading resets the eventfd counter, so it stops being readable.
            [[maybe_unused]] ssize_t got = ::read(wakeFd_, &count, sizeof count);
        }
        // onChild runs at most once per wake-up, however many children exited.
        if ((fds[1].revents & POLLIN) && readSignals() && onChild) onChild();
    }
    return exitCode_;
}

}  // namespace ve::tray
