#pragma once
// The org.ve.Live object (live_bus.h) over a backend that owns the settings: each setting is a
// typed read/write property, the status is read-only, and Set/LoadPreset/Presets/Stop are thin
// calls into the backend. Refusals reach the caller as org.ve.Live.Error.InvalidValue with the
// backend's message.

#include <sdbus-c++/sdbus-c++.h>

#include <memory>
#include <string>
#include <vector>

#include "live_settings.h"

namespace ve::live {

struct LiveStatus {
    std::string preset;
    uint32_t rate = 0;
    uint32_t quantum = 0;
    uint32_t latency = 0;
    std::string outputDevice;
    bool flowing = false;
    bool connected = false;
    std::string device;  // whose settings are in use ("" before it is known)
    bool deviceHasOwnSettings = false;
    std::string activeEngine = "none";  // "expander", "mono_to_stereo" or "none"
};

class LiveBackend {
  public:
    virtual ~LiveBackend() = default;
    virtual const Settings& settings() const = 0;
    virtual LiveStatus status() const = 0;
    // False with a message; nothing changes then.
    virtual bool assign(const std::vector<std::string>& assignments, std::string* error) = 0;
    // The same for a device's own settings, whether or not the node plays into it now.
    virtual bool assignFor(const std::string& device, const std::vector<std::string>& assignments,
                           std::string* error) = 0;
    virtual bool loadPreset(const std::string& name, std::string* error) = 0;
    virtual std::vector<std::string> presetNames() const = 0;
    virtual void stop() = 0;
};

class BusObject {
  public:
    BusObject(sdbus::IConnection& connection, LiveBackend& backend);
    // Announces new values of these properties.
    void announce(const std::vector<std::string>& names);

  private:
    [[noreturn]] static void refuse(const std::string& message);

    LiveBackend& backend_;
    std::unique_ptr<sdbus::IObject> object_;
    std::vector<std::string> names_;  // the registrations refer to these strings
};

}  // namespace ve::live
