#pragma once
// Runs a session-bus connection inside a PipeWire main loop, so that bus calls, PipeWire's
// events and our own timers all happen on one thread and nothing on the main side needs a lock.

#include <pipewire/pipewire.h>
#include <sdbus-c++/sdbus-c++.h>

namespace ve::live {

class BusPump {
  public:
    BusPump(pw_loop* loop, sdbus::IConnection& connection);
    ~BusPump();
    BusPump(const BusPump&) = delete;
    BusPump& operator=(const BusPump&) = delete;

    // Handles whatever the connection has pending and sets the loop to wake for what comes
    // next; call after sending from outside a bus callback.
    void pump();

  private:
    static void onIo(void* data, int fd, uint32_t mask);
    static void onTimer(void* data, uint64_t expirations);

    pw_loop* loop_;
    sdbus::IConnection& connection_;
    spa_source* io_ = nullptr;
    spa_source* timer_ = nullptr;
};

}  // namespace ve::live
