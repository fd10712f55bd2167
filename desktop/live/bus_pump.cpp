/*
 * Drives an sdbus-c++ connection from a PipeWire loop. An IO source on the connection's descriptor
 * and a timer both call pump. pump handles every pending request, then re-arms the IO events and
 * the timer from the connection's fresh poll data. The constructor pumps once, so requests already
 * queued are served without waiting for a wake-up.
 */
#include "bus_pump.h"

#include <cstdint>

namespace ve::live {

BusPump::BusPump(pw_loop* loop, sdbus::IConnection& connection)
    : loop_(loop), connection_(connection) {
    const auto poll = connection_.getEventLoopPollData();
    io_ = pw_loop_add_io(loop_, poll.fd, SPA_IO_IN, false, &BusPump::onIo, this);
    timer_ = pw_loop_add_timer(loop_, &BusPump::onTimer, this);
    pump();
}

BusPump::~BusPump() {
    if (io_ != nullptr) pw_loop_destroy_source(loop_, io_);
    if (timer_ != nullptr) pw_loop_destroy_source(loop_, timer_);
}

void BusPump::pump() {
    while (connection_.processPendingRequest()) {
    }
    const auto poll = connection_.getEventLoopPollData();
    // poll(2)'s POLLIN and POLLOUT have the values of SPA_IO_IN and SPA_IO_OUT.
    pw_loop_update_io(loop_, io_, uint32_t(poll.events) & (SPA_IO_IN | SPA_IO_OUT));
    // UINT64_MAX means the connection wants no timeout, so the timer is disarmed.
    if (poll.timeout_usec == UINT64_MAX) {
        pw_loop_update_timer(loop_, timer_, nullptr, nullptr, false);
    } else {
        timespec when{};
        // A zero time would disarm the timer: the earliest real time is 1 ns.
        const uint64_t usec = poll.timeout_usec == 0 ? 0 : poll.timeout_usec;
        // For example, 1500000 µs becomes 1 s and 500000000 ns.
        when.tv_sec = time_t(usec / 1000000);
        when.tv_nsec = long(usec % 1000000) * 1000;
        if (when.tv_sec == 0 && when.tv_nsec == 0) when.tv_nsec = 1;
        pw_loop_update_timer(loop_, timer_, &when, nullptr, true);
    }
}

void BusPump::onIo(void* data, int, uint32_t) {
    static_cast<BusPump*>(data)->pump();
}

void BusPump::onTimer(void* data, uint64_t) {
    static_cast<BusPump*>(data)->pump();
}

}  // namespace ve::live
