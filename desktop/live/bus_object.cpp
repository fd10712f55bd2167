/*
 * Exposes a LiveBackend on the session bus. Each setting becomes a typed read/write property whose
 * getter reads the backend's settings and whose setter turns the new value into a text assignment.
 * The status fields become read-only properties, and Set, SetForDevice, LoadPreset, Presets and
 * Stop are registered as methods. Every refusal is thrown as an sdbus::Error, so the caller gets a
 * D-Bus error reply, and announce sends PropertiesChanged for names the owner reports.
 */
#include "bus_object.h"

#include <fmt/format.h>

#include "live_bus.h"

namespace ve::live {

BusObject::BusObject(sdbus::IConnection& connection, LiveBackend& backend)
    : backend_(backend), object_(sdbus::createObject(connection, bus::kObjectPath)) {
    const std::string interface = bus::kInterface;
    // names_ is filled completely before any registration, because each getter and setter captures
    // a reference to its element; adding to names_ afterwards could reallocate it and leave those
    // references dangling.
    for (const SettingKey& key : settingKeys()) names_.push_back(key.name);
    const auto& keys = settingKeys();
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string& name = names_[i];
        // Switches are registered as bool properties and every other setting as a double, so the
        // D-Bus type follows the setting's kind.
        if (keys[i].isSwitch) {
            object_->registerProperty(name)
                .onInterface(interface)
                .withGetter([this, &name] { return backend_.settings().switchOn(name); })
                .withSetter([this, &name](const bool& on) {
                    std::string error;
                    // The switch becomes one "name=on" or "name=off" assignment. A refused value
                    // throws, so the property keeps its old value.
                    if (!backend_.assign({name + "=" + (on ? "on" : "off")}, &error)) refuse(error);
                });
        } else {
            object_->registerProperty(name)
                .onInterface(interface)
                .withGetter([this, &name] { return double(backend_.settings().value(name)); })
                .withSetter([this, &name](const double& value) {
                    std::string error;
                    // fmt prints the double in its shortest form: 0.5 for setting x gives "x=0.5".
                    if (!backend_.assign({fmt::format("{}={}", name, value)}, &error))
                        refuse(error);
                });
        }
    }
    // These properties use the default update behaviour, so an announce that names them reaches
    // clients as a change signal.
    object_->registerProperty("preset").onInterface(interface).withGetter(
        [this] { return backend_.status().preset; });
    object_->registerProperty("device").onInterface(interface).withGetter(
        [this] { return backend_.status().device; });
    object_->registerProperty("device_has_own_settings").onInterface(interface).withGetter([this] {
        return backend_.status().deviceHasOwnSettings;
    });
    // The fast-changing status fields are marked as emitting no change signal, so clients read
    // them again when they need them.
    const auto quiet = sdbus::Flags::EMITS_NO_SIGNAL;
    object_->registerProperty("rate")
        .onInterface(interface)
        .withGetter([this] { return backend_.status().rate; })
        .withUpdateBehavior(quiet);
    object_->registerProperty("quantum")
        .onInterface(interface)
        .withGetter([this] { return backend_.status().quantum; })
        .withUpdateBehavior(quiet);
    object_->registerProperty("latency")
        .onInterface(interface)
        .withGetter([this] { return backend_.status().latency; })
        .withUpdateBehavior(quiet);
    object_->registerProperty("output_device")
        .onInterface(interface)
        .withGetter([this] { return backend_.status().outputDevice; })
        .withUpdateBehavior(quiet);
    object_->registerProperty("flowing")
        .onInterface(interface)
        .withGetter([this] { return backend_.status().flowing; })
        .withUpdateBehavior(quiet);
    object_->registerProperty("active_engine")
        .onInterface(interface)
        .withGetter([this] { return backend_.status().activeEngine; })
        .withUpdateBehavior(quiet);
    object_->registerProperty("connected")
        .onInterface(interface)
        .withGetter([this] { return backend_.status().connected; })
        .withUpdateBehavior(quiet);

    object_->registerMethod("Set")
        .onInterface(interface)
        .withInputParamNames("assignments")
        .implementedAs([this](const std::vector<std::string>& assignments) {
            std::string error;
            if (!backend_.assign(assignments, &error)) refuse(error);
        });
    object_->registerMethod("SetForDevice")
        .onInterface(interface)
        .withInputParamNames("device", "assignments")
        .implementedAs(
            [this](const std::string& device, const std::vector<std::string>& assignments) {
                std::string error;
                // An empty device is refused here, before the backend sees it. refuse throws, so
                // assignFor is not reached.
                if (device.empty())
                    refuse("no device named: give the node.name of an output device");
                if (!backend_.assignFor(device, assignments, &error)) refuse(error);
            });
    object_->registerMethod("LoadPreset")
        .onInterface(interface)
        .withInputParamNames("name")
        .implementedAs([this](const std::string& name) {
            std::string error;
            if (!backend_.loadPreset(name, &error)) refuse(error);
        });
    object_->registerMethod("Presets")
        .onInterface(interface)
        .withOutputParamNames("names")
        .implementedAs([this] { return backend_.presetNames(); });
    object_->registerMethod("Stop").onInterface(interface).implementedAs(
        [this] { backend_.stop(); });
    // Registration must be finished after every property and method is added, because the object
    // is published in this form.
    object_->finishRegistration();
}

void BusObject::announce(const std::vector<std::string>& names) {
    // An empty list sends nothing.
    if (!names.empty()) object_->emitPropertiesChangedSignal(bus::kInterface, names);
}

void BusObject::refuse(const std::string& message) {
    // An exception thrown from a property or method handler is turned by sdbus-c++ into an error
    // reply carrying this name and message.
    throw sdbus::Error(bus::kInvalidValueError, message);
}

}  // namespace ve::live
