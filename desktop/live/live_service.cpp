/*
 * Runs the `ve live` service: it claims the bus name, starts PipeWire and keeps a Service that
 * ties together the settings file, the audio processor, the graph node and the bus object.
 * Settings are kept once globally and once per output device, and the set that matches the device
 * the node plays into is posted to the processor's mailbox. Every change passes through store,
 * which saves the file and, when the set is in use, calls apply to post it, rebuild the engine if
 * auto_mono flipped and announce the changed names. When PipeWire is lost, a timer rebuilds the
 * node and retries every second. SIGINT, SIGTERM and stop() all quit the main loop, after which
 * the default output is given back and the name released.
 */
#include "live_service.h"

#include <fmt/format.h>
#include <sdbus-c++/sdbus-c++.h>
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <memory>

#include "bus_object.h"
#include "bus_pump.h"
#include "live_bus.h"
#include "live_processor.h"
#include "presets/preset_catalog.h"
#include "settings_file.h"

namespace ve::live {
namespace {

// Worked example: a last cycle 200 ms ago counts as flowing, while one 600 ms ago, or none yet,
// does not.
constexpr int64_t kFlowingWindowNs = 500 * 1000 * 1000;

void say(const std::string& text) {
    std::fprintf(stderr, "ve live: %s\n", text.c_str());
}

int64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

class Service final : public LiveBackend, public GraphNode::Listener {
  public:
    // The file is loaded and posted before start() hands the processor to a node, so the mailbox
    // no longer holds the defaults it was built with.
    Service(ServiceOptions options, pw_main_loop* mainLoop, sdbus::IConnection& bus)
        : options_(std::move(options)),
          mainLoop_(mainLoop),
          loop_(pw_main_loop_get_loop(mainLoop)),
          file_(options_.settingsPath.empty() ? defaultSettingsPath() : options_.settingsPath) {
        std::vector<std::string> warnings;
        state_ = file_.load(&warnings);
        global_ = DeviceState{state_.settings, state_.preset};
        for (const auto& warning : warnings) say(warning);
        processor_.mailbox().post(active().settings);
        // An empty previousDefault in the options takes the one stored by an earlier run.
        if (options_.node.previousDefault.empty())
            options_.node.previousDefault = state_.previousDefault;
        object_ = std::make_unique<BusObject>(bus, *this);
        pump_ = std::make_unique<BusPump>(loop_, bus);
        // The timer starts disarmed, and only armReconnect sets it.
        reconnectTimer_ = pw_loop_add_timer(loop_, &Service::onReconnectTimer, this);
    }

    // The node ends first, while every other member still exists, and only then is the timer that
    // rebuilds it removed.
    ~Service() override {
        node_.reset();
        pw_loop_destroy_source(loop_, reconnectTimer_);
    }

    // The reconnect timer also calls this; on failure node_ is left null, so status reports not
    // connected.
    bool start(std::string* error) {
        node_ = std::make_unique<GraphNode>(loop_, processor_, options_.node, *this);
        if (node_->connect(error)) return true;
        node_.reset();
        return false;
    }

    // Called after the main loop returns, so the default is given back while the node still
    // exists.
    void finish() {
        if (node_) node_->giveBackDefault();
        node_.reset();
    }

    // ---- LiveBackend ----
    const Settings& settings() const override { return active().settings; }

    LiveStatus status() const override {
        LiveStatus status;
        status.preset = active().preset;
        status.device = device_;
        // The empty name used before the device is known never counts as having its own settings.
        status.deviceHasOwnSettings = !device_.empty() && state_.devices.count(device_) != 0;
        status.activeEngine = activeEngineName(processor_.active());
        status.connected = node_ && node_->connected();
        // Rate, quantum, latency and device are reported only while connected, and otherwise as 0
        // or empty.
        status.rate = status.connected ? processor_.rate() : 0;
        status.quantum = status.connected ? processor_.quantum() : 0;
        status.latency = status.connected ? processor_.latency() : 0;
        status.outputDevice = status.connected ? node_->outputDevice() : "";
        const int64_t last = processor_.lastCycle();
        status.flowing = status.connected && last != 0 && monotonicNow() - last < kFlowingWindowNs;
        return status;
    }

    bool assign(const std::vector<std::string>& assignments, std::string* error) override {
        // While device_ is still "", stateOf and store treat this as a change to the global
        // settings.
        return assignFor(device_, assignments, error);
    }

    bool assignFor(const std::string& device, const std::vector<std::string>& assignments,
                   std::string* error) override {
        // A device with no entry starts from the global state, and store then gives it its own
        // entry.
        DeviceState next = stateOf(device);
        std::vector<std::string> changed;
        // Invalid input leaves everything unchanged.
        if (!next.settings.assign(assignments, &changed, error)) return false;
        // Worked example: after 'preset wide', 'set width=150' clears the preset and adds "preset"
        // to the changes, while a set that changes no value keeps the preset.
        if (!changed.empty() && !next.preset.empty()) {
            next.preset.clear();
            changed.push_back("preset");
        }
        store(device, next, changed);
        return true;
    }

    bool loadPreset(const std::string& name, std::string* error) override {
        ve::presets::CatalogEntry entry;
        if (!ve::presets::findPreset(name, &entry, error)) return false;
        // Only expander presets apply, and the error lists the names presetNames() offers.
        if (entry.preset.engine != VE_ENGINE_EXPANDER) {
            *error = fmt::format(
                "the preset '{}' is for mono to stereo; ve live runs the stereo "
                "expander (presets: {})",
                entry.key, fmt::join(presetNames(), ", "));
            return false;
        }
        DeviceState next = stateOf(device_);
        std::vector<std::string> changed;
        // Only parameters with known info that set() accepts are recorded as changed.
        for (const auto& [param, value] : ve::presets::resolved(entry.preset)) {
            const ve_param_info* info = ve_param_get_info(param);
            if (info != nullptr && next.settings.set(info->name, value))
                changed.push_back(info->name);
        }
        // Reloading the preset already in use adds no "preset" change.
        if (next.preset != entry.key) {
            next.preset = entry.key;
            changed.push_back("preset");
        }
        store(device_, next, changed);
        return true;
    }

    std::vector<std::string> presetNames() const override {
        std::vector<std::string> names;
        for (const auto& entry : ve::presets::catalog())
            if (entry.preset.engine == VE_ENGINE_EXPANDER) names.push_back(entry.key);
        return names;
    }

    // pw_main_loop_run then returns in runService, which calls finish.
    void stop() override { pw_main_loop_quit(mainLoop_); }

    // ---- GraphNode::Listener ----
    void graphLost() override {
        say("lost PipeWire; reconnecting when it is back");
        // The node cannot be destroyed from inside its own callback: the timer does it.
        armReconnect(1);
    }

    // Kept in the options for a node rebuilt on reconnect and in the file for the next run.
    void previousDefaultChanged(const std::string& name) override {
        state_.previousDefault = name;
        options_.node.previousDefault = name;
        save();
    }

    void rateChanged(uint32_t) override {}

    void outputChanged(const std::string& device) override {
        if (device == device_) return;
        // Copied before device_ moves, because afterwards active() refers to the new device.
        const DeviceState before = active();
        device_ = device;
        // The new device's own settings, or the global ones for a device seen the first time;
        // they reach the engines through the library's smoothing, so the change glides.
        std::vector<std::string> changed = differences(before, active());
        // The device names are announced even when both devices' settings are equal.
        changed.push_back("device");
        changed.push_back("device_has_own_settings");
        apply(before, changed);
    }

  private:
    // The settings in use: the current device's own, else the global ones.
    const DeviceState& active() const {
        // The returned reference points into state_ or global_, so callers copy it before changing
        // either.
        auto found = state_.devices.find(device_);
        return found != state_.devices.end() ? found->second : global_;
    }

    DeviceState stateOf(const std::string& device) const {
        auto found = state_.devices.find(device);
        // Unlike active(), this never looks up the empty name, which always means the global
        // state.
        if (!device.empty() && found != state_.devices.end()) return found->second;
        return DeviceState{state_.settings, state_.preset};
    }

    static std::vector<std::string> differences(const DeviceState& a, const DeviceState& b) {
        std::vector<std::string> names;
        for (const SettingKey& key : settingKeys())
            if (a.settings.value(key.name) != b.settings.value(key.name)) names.push_back(key.name);
        if (a.preset != b.preset) names.push_back("preset");
        return names;
    }

    // Keeps a device's (or, for "", the global) settings, and applies them if they are in use.
    void store(const std::string& device, const DeviceState& next,
               const std::vector<std::string>& changed) {
        const DeviceState before = active();
        const bool inUse = device == device_;
        // For "", global_ is updated together with state_, so active() sees the new global values.
        if (device.empty()) {
            state_.settings = next.settings;
            state_.preset = next.preset;
            global_ = next;
        } else {
            state_.devices[device] = next;
        }
        save();
        // A device not in use has its settings saved only, and they reach the engines when
        // outputChanged makes it current.
        if (!inUse) return;
        std::vector<std::string> names = changed;
        // Worked example: the first 'set --device X width=80' while X plays creates X's entry, so
        // device_has_own_settings is announced as well.
        if (!device.empty() && names.size() > 0) names.push_back("device_has_own_settings");
        apply(before, names);
    }

    void apply(const DeviceState& before, const std::vector<std::string>& changed) {
        // This is posted even when nothing changed, and the mailbox's generation moves so the
        // audio thread applies it once.
        processor_.mailbox().post(active().settings);
        // Which engines run is decided when they are built.
        if (before.settings.value("auto_mono") != active().settings.value("auto_mono") && node_)
            node_->rebuildEngine();
        object_->announce(changed);
    }

    void save() {
        std::string error;
        // A failed save is reported, but the change stays in memory and in use.
        if (!file_.save(state_, &error)) say(error);
    }

    void armReconnect(long milliseconds) {
        // Worked example: 1000 ms gives {1, 0} and 1 ms gives {0, 1000000}, and with no interval
        // the timer fires once.
        timespec when{milliseconds / 1000, (milliseconds % 1000) * 1000000};
        pw_loop_update_timer(loop_, reconnectTimer_, &when, nullptr, false);
    }

    // Runs from the loop and outside the node's callbacks, so node_ can be destroyed here, and a
    // failed start retries after 1000 ms.
    static void onReconnectTimer(void* data, uint64_t) {
        auto* self = static_cast<Service*>(data);
        self->node_.reset();
        std::string error;
        if (!self->start(&error)) {
            self->armReconnect(1000);
        } else {
            say("connected to PipeWire again");
        }
    }

    ServiceOptions options_;
    pw_main_loop* mainLoop_;
    pw_loop* loop_;
    SettingsFile file_;
    StoredState state_;
    DeviceState global_;  // state_.settings and state_.preset, as a DeviceState
    std::string device_;  // the device the node plays into, "" before it is known
    LiveProcessor processor_;
    std::unique_ptr<GraphNode> node_;
    std::unique_ptr<BusObject> object_;
    std::unique_ptr<BusPump> pump_;
    spa_source* reconnectTimer_ = nullptr;
};

// Only quits the loop, so the normal shutdown after pw_main_loop_run still runs.
void onSignal(void* data, int) {
    pw_main_loop_quit(static_cast<pw_main_loop*>(data));
}

}  // namespace

int runService(ServiceOptions options) {
    std::unique_ptr<sdbus::IConnection> bus;
    try {
        // With no session bus the service does not start, because every command reaches it through
        // the bus.
        bus = sdbus::createSessionBusConnection();
    } catch (const sdbus::Error& error) {
        say(fmt::format("cannot reach the session bus ({}); ve live is controlled through it",
                        error.getMessage()));
        return 1;
    }
    try {
        // The name is claimed before PipeWire starts, so a second instance exits with 1 without
        // touching the graph.
        bus->requestName(bus::kServiceName);
    } catch (const sdbus::Error&) {
        say(
            fmt::format("already running (it owns {} on the session bus); see 've "
                        "live status', or 've live stop' to end it",
                        bus::kServiceName));
        return 1;
    }

    pw_init(nullptr, nullptr);
    pw_main_loop* mainLoop = pw_main_loop_new(nullptr);
    int status = 0;
    {
        pw_loop* loop = pw_main_loop_get_loop(mainLoop);
        // Signals are delivered through the loop, so the handler runs on the main thread and
        // cleanup still happens.
        spa_source* interrupt = pw_loop_add_signal(loop, SIGINT, &onSignal, mainLoop);
        spa_source* terminate = pw_loop_add_signal(loop, SIGTERM, &onSignal, mainLoop);
        // The inner scope ends the Service, and with it the node, before the name is released and
        // the loop destroyed.
        Service service(std::move(options), mainLoop, *bus);
        std::string error;
        // A failed first connection ends with 1, because the reconnect timer is armed only by
        // graphLost.
        if (!service.start(&error)) {
            say(error);
            status = 1;
        } else {
            pw_main_loop_run(mainLoop);
            service.finish();
        }
        pw_loop_destroy_source(loop, interrupt);
        pw_loop_destroy_source(loop, terminate);
    }
    try {
        bus->releaseName(bus::kServiceName);
    } catch (const sdbus::Error&) {
        // The bus went first; nothing left to give back.
    }
    pw_main_loop_destroy(mainLoop);
    pw_deinit();
    return status;
}

}  // namespace ve::live
