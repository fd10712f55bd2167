/*
 * Connects the supervisor core to the session bus. run finds or starts ve live and then enters the
 * event loop. NameOwnerChanged and ve live's PropertiesChanged become core_ reports, while menu
 * clicks and Activate become core_ requests, each posted to the loop. sendToApplication,
 * closeLater and end turn the core's side into bus calls and loop actions. liveOwned_ tracks
 * whether org.ve.Live has an owner, and refresh copies core_'s switches into view_ and pushes it
 * to both the item and the menu.
 */
#include "desktop/tray/tray_supervisor.h"

#include <cstdio>

#include "desktop/live/live_bus.h"
#include "desktop/tray/user_messages.h"

namespace ve::tray {

namespace {

using namespace supervisor_core;
using namespace std::chrono_literals;

constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

}  // namespace

TraySupervisor::TraySupervisor(sdbus::IConnection& bus)
    : bus_(bus),
      loop_(bus),
      menu_(bus, [this](int32_t id) { loop_.post([this, id] { onMenuClicked(id); }); }),
      item_(bus, [this] { loop_.post([this] { core_.request(*this, kRequestSwitch40); }); }) {
    view_.widthSteps = widthSteps();
    busDaemon_ = sdbus::createProxy(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    // Watches every name change on the bus. The watcher's name appearing triggers re-registration,
    // and org.ve.Live appearing or vanishing drives liveAppeared and liveVanished.
    busDaemon_->uponSignal("NameOwnerChanged")
        .onInterface("org.freedesktop.DBus")
        .call([this](const std::string& name, const std::string&, const std::string& newOwner) {
            onNameOwnerChanged(name, newOwner);
        });
    busDaemon_->finishRegistration();
    live_ = sdbus::createProxy(bus_, live::bus::kServiceName, live::bus::kObjectPath);
    live_->uponSignal("PropertiesChanged")
        .onInterface(kPropertiesInterface)
        .call([this](const std::string& interface,
                     const std::map<std::string, sdbus::Variant>& changed,
                     const std::vector<std::string>&) {
            // Changes on other interfaces of the same object are ignored, and the invalidated
            // names are not used.
            if (interface == live::bus::kInterface) onLiveProperties(changed);
        });
    live_->finishRegistration();
    // A child exit matters here only when the tray started a child, that child has ended, and ve
    // live does not own its name.
    loop_.onChild = [this] {
        // A child that ended before it connected will never connect.
        if (!starter_.startedChild() || starter_.mayStillRun() || liveOwned_) return;
        if (core_.phase == Phase::Starting || core_.phase == Phase::WaitingForConnection)
            fail(kProblemStarting, "ve live " + starter_.childEnd() + " before it appeared on the bus");
    };
}

int TraySupervisor::run() {
    // The first refresh, before registration, lets the item show its defaults as soon as a panel
    // reads it.
    core_.reset();
    refresh();
    registerItem();

    // There is no hello on the bus, so helloSent is called on both paths before anything is
    // reported. An existing owner is treated as connected at once; otherwise ve live is started,
    // and a one-shot timer fails the tray if the core is still waiting.
    if (nameHasOwner(live::bus::kServiceName)) {
        core_.helloSent();
        liveAppeared();
    } else {
        std::string error;
        if (!starter_.start(&error)) {
            tellUser(&bus_, kCouldNotStart, error);
            return 1;
        }
        core_.helloSent();
        loop_.after(std::chrono::milliseconds(kStartTimeoutMs), [this] {
            if (core_.phase == Phase::Starting || core_.phase == Phase::WaitingForConnection)
                fail(kProblemStarting, "ve live did not appear on the session bus within 20 s");
        });
    }
    // This repeating timer calls core_.check for as long as the loop runs.
    loop_.after(std::chrono::milliseconds(kPollIntervalMs), [this] { core_.check(*this); }, true);
    return loop_.run();
}

void TraySupervisor::fail(const std::string& headline, const std::string& detail) {
    tellUser(&bus_, headline, detail);
    loop_.quit(1);
}

bool TraySupervisor::nameHasOwner(const std::string& name) {
    bool owned = false;
    // This is a synchronous call to the bus daemon. An error reply throws sdbus::Error, which
    // reaches runTrayCommand when the call comes from run.
    busDaemon_->callMethod("NameHasOwner")
        .onInterface("org.freedesktop.DBus")
        .withArguments(name)
        .storeResultsTo(owned);
    return owned;
}

void TraySupervisor::registerItem() {
    std::string error;
    // toldNoWatcher_ limits the message to once per absence; a successful registration resets it,
    // so a later absence is reported again.
    if (item_.registerWithWatcher(&error)) {
        toldNoWatcher_ = false;
        return;
    }
    // Panels come and go; the item registers as soon as one owns the watcher's name.
    if (!toldNoWatcher_)
        std::fprintf(stderr,
                     "ve tray: no panel shows status icons yet (%s); waiting for one\n",
                     error.c_str());
    toldNoWatcher_ = true;
}

void TraySupervisor::onNameOwnerChanged(const std::string& name, const std::string& newOwner) {
    // For the watcher, only a new owner matters. For org.ve.Live, the liveOwned_ checks drop
    // repeated changes, so appearing and vanishing alternate.
    if (name == StatusNotifierItem::kWatcherName && !newOwner.empty()) {
        registerItem();
    } else if (name == live::bus::kServiceName) {
        if (!newOwner.empty() && !liveOwned_)
            liveAppeared();
        else if (newOwner.empty() && liveOwned_)
            liveVanished();
    }
}

// The first status: the switches are reported, then the connection, so that the icon the
// connection shows already follows the enhancement switch.
void TraySupervisor::liveAppeared() {
    // liveOwned_ is set before the calls, so if they fail, the vanishing that follows still
    // reaches liveVanished.
    liveOwned_ = true;
    std::map<std::string, sdbus::Variant> status;
    std::vector<std::string> presets;
    try {
        live_->callMethod("GetAll")
            .onInterface(kPropertiesInterface)
            .withArguments(std::string(live::bus::kInterface))
            .storeResultsTo(status);
        // Presets are read once each time ve live appears; the menu's preset entries index into
        // this list.
        live_->callMethod("Presets").onInterface(live::bus::kInterface).storeResultsTo(presets);
    } catch (const sdbus::Error& error) {
        // It went again at once; its name's vanishing follows.
        std::fprintf(stderr, "ve tray: could not read ve live's status: %s\n",
                     error.getMessage().c_str());
        return;
    }
    view_.presets = presets;
    onLiveProperties(status);
    core_.onReport(*this, kConnected, 1);
}

void TraySupervisor::liveVanished() {
    liveOwned_ = false;
    // A ve live that leaves before it was ever connected failed to start (it could not reach
    // PipeWire, say); one that leaves later has simply ended.
    if (core_.phase == Phase::Starting || core_.phase == Phase::WaitingForConnection) {
        fail(kProblemStarting, "ve live ended before it was ready");
        return;
    }
    core_.onReport(*this, kDisconnected, 1);
}

void TraySupervisor::onLiveProperties(const std::map<std::string, sdbus::Variant>& changed) {
    std::map<std::string, bool> switches;
    // Each property is read separately, so one with a wrong type is logged and skipped without
    // losing the rest; unknown names are ignored.
    for (const auto& [name, value] : changed) {
        try {
            if (name == "width")
                view_.width = value.get<double>();
            else if (name == "preset")
                view_.preset = value.get<std::string>();
            else
                for (const SwitchProperty& known : kSwitchProperties)
                    if (name == known.property) switches[name] = value.get<bool>();
        } catch (const sdbus::Error&) {
            std::fprintf(stderr, "ve tray: ve live's %s has an unexpected type\n", name.c_str());
        }
    }
    // If enabled=true and bass_mono=false changed, two reports follow in table order, enabled
    // first, and refresh then shows the result.
    for (auto [command, reported] : reportsFor(switches)) core_.onReport(*this, command, reported);
    refresh();
}

void TraySupervisor::onMenuClicked(int32_t id) {
    switch (id) {
        case kMenuEnhancement: core_.request(*this, kRequestSwitch40); return;
        case kMenuBassMono: core_.request(*this, kRequestSwitch20); return;
        case kMenuMonoGuard: core_.request(*this, kRequestSwitch10); return;
        case kMenuQuit: core_.close(*this); return;
        default: break;
    }
    // The fixed entries go to core_ whatever the connection state; presets and widths call ve live
    // directly, so they act only while connected.
    if (!core_.connected) return;
    // For example, id kMenuFirstPreset + 2 picks presets[2], but only when the list has at least
    // three entries.
    if (id >= kMenuFirstPreset && id < kMenuFirstPreset + int32_t(view_.presets.size())) {
        auto call = live_->callMethodAsync("LoadPreset")
                        .onInterface(live::bus::kInterface)
                        .withArguments(view_.presets[size_t(id - kMenuFirstPreset)])
                        .uponReplyInvoke([](const sdbus::Error* error) {
                            if (error)
                                std::fprintf(stderr, "ve tray: ve live refused the preset: %s\n",
                                             error->getMessage().c_str());
                        });
        (void)call;
    } else if (id >= kMenuFirstWidth && id < kMenuFirstWidth + int32_t(view_.widthSteps.size())) {
        // The width comes from widthSteps by the entry's offset, checked by the same range test as
        // the presets.
        setLiveProperty("width", sdbus::Variant(view_.widthSteps[size_t(id - kMenuFirstWidth)]));
    }
}

void TraySupervisor::setLiveProperty(const std::string& name, const sdbus::Variant& value) {
    // This call is asynchronous, and its reply only logs a refusal. name is captured by value
    // because the handler runs after this function returns.
    auto call = live_->callMethodAsync("Set")
                    .onInterface(kPropertiesInterface)
                    .withArguments(std::string(live::bus::kInterface), name, value)
                    .uponReplyInvoke([name](const sdbus::Error* error) {
                        if (error)
                            std::fprintf(stderr, "ve tray: ve live refused %s: %s\n", name.c_str(),
                                         error->getMessage().c_str());
                    });
    (void)call;
}

void TraySupervisor::refresh() {
    // view_'s switches come from core_, not straight from the bus, so the icon and the menu show
    // the state the core holds.
    view_.connected = core_.connected != 0;
    view_.enhancement = core_.option40 != 0;
    view_.bassMono = core_.option20 != 0;
    view_.monoGuard = core_.option10 != 0;
    item_.show(view_);
    menu_.show(view_);
}

// The core's icon argument is not used; show picks the icon from view_ through iconOf.
void TraySupervisor::showIcon(Icon) {
    refresh();
}

void TraySupervisor::sendToApplication(unsigned command, Value value) {
    // Requests made before ve live owns its name are dropped. Kind::None matches neither branch
    // and does nothing.
    if (!liveOwned_) return;
    LiveRequest request = requestFor(command, value);
    if (request.kind == LiveRequest::Kind::SetSwitch) {
        setLiveProperty(request.property, sdbus::Variant(request.value));
    } else if (request.kind == LiveRequest::Kind::Stop) {
        auto call = live_->callMethodAsync("Stop")
                        .onInterface(live::bus::kInterface)
                        .uponReplyInvoke([](const sdbus::Error*) {
                            // Either way, its name's vanishing ends the tray.
                        });
        (void)call;
    }
}

void TraySupervisor::closeLater() {
    // core_.close runs from the loop after the current callback, not inside it.
    loop_.post([this] { core_.close(*this); });
}

// Until it has connected, ve live counts as running while what started it may still bring it up.
bool TraySupervisor::applicationRunning() {
    // While ve live is starting, starter_ answers: true for a started unit or a child that still
    // runs, false once the child has ended. In any other phase without an owner, the answer is
    // false.
    if (liveOwned_) return true;
    if (core_.phase == Phase::Starting || core_.phase == Phase::WaitingForConnection)
        return starter_.mayStillRun();
    return false;
}

void TraySupervisor::end() {
    loop_.quit(0);
}

}  // namespace ve::tray
