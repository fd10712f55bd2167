#pragma once
// What a user sets on `ve live`: every setting of libve's stereo expander, under the library's
// own names, units, ranges and starting values (ve_param_info), the enhancement switch "enabled"
// and "auto_mono" (dual-mono sound widened by the mono-to-stereo engine); those two are ve
// live's own and have no libve parameter. The library's 0-to-1 integer settings (bass_mono,
// mono_guard, level_match) are switches here, as "enabled" is.
//
// Values arrive as text from a shell, the bus or the settings file; each is checked against
// the library's range and refused with a message naming what is accepted, never clamped, so a
// typo cannot silently mean something else.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ve::live {

inline constexpr int kEnabledKey = -1;  // `param` of ve live's own switches, which libve has not

struct SettingKey {
    std::string name;
    int param = kEnabledKey;  // ve_param, or kEnabledKey
    bool isSwitch = false;
    bool integer = false;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float productDefault = 1.0f;
    std::string unit;
    std::string help;
};

// Every key in the library's order, "enabled" first.
const std::vector<SettingKey>& settingKeys();
const SettingKey* findKey(const std::string& name);
// "enabled, spread, center, ..." for messages.
std::string keyNames();

class Settings {
  public:
    // The values front ends start with.
    Settings();

    float value(const std::string& name) const;
    bool switchOn(const std::string& name) const { return value(name) >= 0.5f; }
    const std::map<std::string, float>& values() const { return values_; }

    // Parses one value for a key; the message says what the key accepts.
    static std::optional<float> parseValue(const SettingKey& key, const std::string& text,
                                           std::string* error);
    // Applies "KEY=VALUE" assignments all or nothing. On success the names whose value changed
    // are appended to *changed (once each, in the order given).
    bool assign(const std::vector<std::string>& assignments, std::vector<std::string>* changed,
                std::string* error);
    // Sets one checked value; returns whether it changed.
    bool set(const std::string& name, float value);

  private:
    std::map<std::string, float> values_;
};

// How a value reads back to a person: "150", "0.3", "on"/"off" for switches.
std::string formatValue(const SettingKey& key, float value);

}  // namespace ve::live
