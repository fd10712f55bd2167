/*
 * Command-line side of `ve live`: each command opens a session-bus connection, checks that some
 * connection owns the service name, builds a proxy to the service object and makes one call on it.
 * D-Bus failures become exit codes through `failed`. `printStatus` reads every property with one
 * GetAll and prints it either as indented JSON or as an aligned text table. `setSettings` checks
 * its assignments locally before contacting the service, and `stopService` waits after Stop until
 * the name is released.
 */
#include "live_client.h"

#include <fmt/format.h>
#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "live_bus.h"
#include "live_settings.h"
#include "presets/preset_file.h"

namespace ve::live {
namespace {

// Exit code 1 means the bus or service could not be reached or a call failed; 2 means a value was
// refused, either by the local check or by the service's InvalidValue error.
constexpr int kExitFailure = 1;
constexpr int kExitRefused = 2;

void say(const std::string& text) {
    std::fprintf(stderr, "ve live: %s\n", text.c_str());
}

struct Client {
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IProxy> proxy;
};

// Asks the bus daemon whether any connection currently owns the service name; this only reports
// ownership and does not start the service.
bool running(sdbus::IConnection& connection) {
    auto daemon = sdbus::createProxy(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    bool owned = false;
    daemon->callMethod("NameHasOwner")
        .onInterface("org.freedesktop.DBus")
        .withArguments(std::string(bus::kServiceName))
        .storeResultsTo(owned);
    return owned;
}

// Null (with the message printed) when the bus or the service cannot be reached.
std::unique_ptr<Client> connect() {
    auto client = std::make_unique<Client>();
    try {
        client->connection = sdbus::createSessionBusConnection();
        // Checked before the proxy is built, so a stopped service gets the hint on how to start it
        // instead of an error from the first method call.
        if (!running(*client->connection)) {
            say("not running; start it with 'systemctl --user start ve-live' or 've live'");
            return nullptr;
        }
        client->proxy =
            sdbus::createProxy(*client->connection, bus::kServiceName, bus::kObjectPath);
    } catch (const sdbus::Error& error) {
        say(fmt::format("cannot reach the session bus: {}", error.getMessage()));
        return nullptr;
    }
    return client;
}

// Any error name other than InvalidValue, such as a missing reply or a timeout, counts as a plain
// failure rather than a refusal.
int failed(const sdbus::Error& error) {
    say(error.getMessage());
    return error.getName() == bus::kInvalidValueError ? kExitRefused : kExitFailure;
}

// A rate of 0 is how the service reports that no audio format has been negotiated yet.
std::string describeRate(uint32_t rate) {
    return rate == 0 ? "not negotiated yet" : fmt::format("{} Hz", rate);
}

}  // namespace

int printStatus(bool json) {
    auto client = connect();
    if (!client) return kExitFailure;
    std::map<std::string, sdbus::Variant> properties;
    try {
        client->proxy->callMethod("GetAll")
            .onInterface("org.freedesktop.DBus.Properties")
            .withArguments(std::string(bus::kInterface))
            .storeResultsTo(properties);
    } catch (const sdbus::Error& error) {
        return failed(error);
    }
    // A property missing from the reply reads as "", 0, false or 0.0, so the output below still
    // has every field.
    auto text = [&](const char* name) {
        auto found = properties.find(name);
        return found == properties.end() ? std::string() : found->second.get<std::string>();
    };
    auto count = [&](const char* name) {
        auto found = properties.find(name);
        return found == properties.end() ? 0u : found->second.get<uint32_t>();
    };
    // These two take std::string because they are also called with each setting key's name.
    auto flag = [&](const std::string& name) {
        auto found = properties.find(name);
        return found != properties.end() && found->second.get<bool>();
    };
    auto number = [&](const std::string& name) {
        auto found = properties.find(name);
        return found == properties.end() ? 0.0 : found->second.get<double>();
    };
    const uint32_t rate = count("rate");
    const uint32_t latency = count("latency");

    if (json) {
        nlohmann::ordered_json out;
        out["connected"] = flag("connected");
        out["flowing"] = flag("flowing");
        out["rate"] = rate;
        out["quantum"] = count("quantum");
        out["latency_frames"] = latency;
        out["output_device"] = text("output_device");
        out["preset"] = text("preset");
        out["device"] = text("device");
        // Reduced to "own" or "global" rather than the raw boolean.
        out["device_settings"] = flag("device_has_own_settings") ? "own" : "global";
        out["active_engine"] = text("active_engine");
        nlohmann::ordered_json settings = nlohmann::ordered_json::object();
        // Switches become JSON booleans; other settings are narrowed to float and passed through
        // shortestDecimal before being stored.
        for (const SettingKey& key : settingKeys()) {
            if (key.isSwitch)
                settings[key.name] = flag(key.name);
            else
                settings[key.name] = ve::presets::shortestDecimal(float(number(key.name)));
        }
        out["settings"] = settings;
        std::printf("%s\n", out.dump(2).c_str());
        return 0;
    }
    // A lost connection is reported first, whatever "flowing" says; "flowing" only decides between
    // the two connected states.
    std::string state = !flag("connected") ? "running, waiting for PipeWire"
                        : flag("flowing")  ? "running, sound flowing"
                                           : "running, no sound playing";
    std::printf("ve live: %s\n", state.c_str());
    std::printf("  %-22s %s\n", "output device",
                text("output_device").empty() ? "(none linked)" : text("output_device").c_str());
    std::printf("  %-22s %s, quantum %u frames\n", "graph", describeRate(rate).c_str(),
                count("quantum"));
    // Milliseconds are frames × 1000 / rate, e.g. 480 frames at 48000 Hz gives "480 frames (10.00
    // ms)"; with rate 0 a dash is shown so nothing is divided by zero.
    std::printf(
        "  %-22s %s\n", "latency",
        rate == 0 ? "-"
                  : fmt::format("{} frames ({:.2f} ms)", latency, 1000.0 * latency / rate).c_str());
    // An empty device name means no device has been seen yet, so the global settings apply to all.
    std::printf("  %-22s %s\n", "settings of",
                text("device").empty()
                    ? "all devices (no device yet)"
                    : fmt::format("{} ({})", text("device"),
                                  flag("device_has_own_settings") ? "its own"
                                                                  : "the global ones, until one "
                                                                    "is changed")
                          .c_str());
    std::printf("  %-22s %s\n", "engine",
                text("active_engine") == "mono_to_stereo"
                    ? "mono to stereo (the sound is dual mono)"
                : text("active_engine") == "expander" ? "stereo expander"
                                                      : "-");
    std::printf("  %-22s %s\n", "preset", text("preset").empty() ? "-" : text("preset").c_str());
    for (const SettingKey& key : settingKeys()) {
        // Switches are turned into 1 or 0 so that formatValue can handle both kinds of key; the
        // unit is appended only to non-switch values.
        const float value = key.isSwitch ? (flag(key.name) ? 1.0f : 0.0f) : float(number(key.name));
        std::string shown = formatValue(key, value);
        if (!key.isSwitch && !key.unit.empty()) shown += " " + key.unit;
        std::printf("  %-22s %s\n", key.name.c_str(), shown.c_str());
    }
    return 0;
}

int setSettings(const std::vector<std::string>& assignments, const std::string& device) {
    // Checked here too, so that a typo is refused even when the service is not running.
    Settings scratch;
    std::string error;
    // Only the outcome and the error message are used; the scratch Settings is thrown away, so
    // this check changes nothing.
    if (!scratch.assign(assignments, nullptr, &error)) {
        say(error);
        return kExitRefused;
    }
    auto client = connect();
    if (!client) return kExitFailure;
    try {
        // An empty device name sends Set, which the service stores for the device in use;
        // otherwise SetForDevice targets the named device's own settings.
        if (device.empty())
            client->proxy->callMethod("Set")
                .onInterface(bus::kInterface)
                .withArguments(assignments);
        else
            client->proxy->callMethod("SetForDevice")
                .onInterface(bus::kInterface)
                .withArguments(device, assignments);
    } catch (const sdbus::Error& e) {
        return failed(e);
    }
    return 0;
}

int loadPreset(const std::string& name) {
    auto client = connect();
    if (!client) return kExitFailure;
    try {
        // The name is passed exactly as typed; matching it to a preset is left to the service.
        client->proxy->callMethod("LoadPreset").onInterface(bus::kInterface).withArguments(name);
    } catch (const sdbus::Error& e) {
        return failed(e);
    }
    return 0;
}

int stopService() {
    auto client = connect();
    if (!client) return kExitFailure;
    try {
        // Name ownership is then polled up to 100 times 50 ms apart, about five seconds, and 0 is
        // returned even if the name is still owned after that.
        client->proxy->callMethod("Stop").onInterface(bus::kInterface);
        // Scripts may start another one next: return once this one has let go of its name.
        for (int i = 0; i < 100 && running(*client->connection); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } catch (const sdbus::Error& e) {
        return failed(e);
    }
    return 0;
}

}  // namespace ve::live
