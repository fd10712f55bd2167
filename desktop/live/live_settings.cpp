/*
 * Builds the table of settings once, from libve's parameter list filtered to the stereo expander,
 * with ve live's own "enabled" switch placed before those parameters and "auto_mono" placed after
 * them. It also keeps a Settings map from name to value that starts from each key's product
 * default. Text from any source goes through parseValue, which checks it against the key's range
 * and unit. assign parses every KEY=VALUE first and applies them only when all of them parse, so a
 * rejected batch leaves the values unchanged.
 */
#include "live_settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "presets/preset_file.h"
#include "ve.h"

namespace ve::live {
namespace {

std::vector<SettingKey> makeKeys() {
    std::vector<SettingKey> keys;
    // Only name, switch and help are filled here, so "enabled" keeps the SettingKey defaults:
    // param kEnabledKey, range 0 to 1, product default 1, which means it starts on.
    SettingKey enabled;
    enabled.name = "enabled";
    enabled.isSwitch = enabled.integer = true;
    enabled.help = "The enhancement on or off; off passes the sound through unchanged.";
    keys.push_back(enabled);
    for (int p = 0; p < ve_param_count(); ++p) {
        const ve_param_info* info = ve_param_get_info(p);
        if (info == nullptr || (info->engines & VE_ENGINE_EXPANDER) == 0) continue;
        SettingKey key;
        key.name = info->name;
        key.param = p;
        key.integer = info->integer != 0;
        // A parameter is a switch only when it is an integer with a range of exactly 0 to 1; an
        // integer from 0 to 3, for example, stays a number.
        key.isSwitch = key.integer && info->minimum == 0.0f && info->maximum == 1.0f;
        key.minimum = info->minimum;
        key.maximum = info->maximum;
        key.productDefault = info->product_default;
        key.unit = info->unit;
        key.help = info->help;
        keys.push_back(key);
    }
    // Like "enabled", auto_mono has no libve parameter and keeps a product default of 1, so it
    // starts on.
    SettingKey autoMono;
    autoMono.name = "auto_mono";
    autoMono.isSwitch = autoMono.integer = true;
    autoMono.help =
        "Widen dual-mono sound (both channels alike) with the mono-to-stereo engine, switching "
        "back to the stereo expander when stereo returns.";
    keys.push_back(autoMono);
    return keys;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    // Example: for " 150 " the first kept character is at 1 and the last at 3, so the result is
    // "150"; blank or empty text gives "".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string accepted(const SettingKey& key) {
    if (key.isSwitch) return "on or off (also true/false, yes/no, 1/0)";
    const std::string unit = key.unit.empty() ? "" : " " + key.unit;
    // Example: a non-integer key from 0 to 2 with unit "dB" reads "a number from 0 to 2 dB"; with
    // no unit, no trailing space is added.
    return fmt::format("{} from {} to {}{}", key.integer ? "a whole number" : "a number",
                       ve::presets::shortestDecimal(key.minimum),
                       ve::presets::shortestDecimal(key.maximum), unit);
}

}  // namespace

const std::vector<SettingKey>& settingKeys() {
    // This is a function-local static, built on first use and kept for the whole run, so the
    // pointers that findKey returns never dangle.
    static const std::vector<SettingKey> keys = makeKeys();
    return keys;
}

const SettingKey* findKey(const std::string& name) {
    // This is a linear, case-sensitive match on the exact name.
    for (const SettingKey& key : settingKeys())
        if (key.name == name) return &key;
    return nullptr;
}

std::string keyNames() {
    std::string names;
    for (const SettingKey& key : settingKeys()) names += (names.empty() ? "" : ", ") + key.name;
    return names;
}

Settings::Settings() {
    // Every key gets a value here, so values() always holds one entry per key in settingKeys.
    for (const SettingKey& key : settingKeys()) values_[key.name] = key.productDefault;
}

float Settings::value(const std::string& name) const {
    auto found = values_.find(name);
    // An unknown name gives NaN, and switchOn then reads it as off because NaN >= 0.5 is false.
    return found == values_.end() ? NAN : found->second;
}

std::optional<float> Settings::parseValue(const SettingKey& key, const std::string& raw,
                                          std::string* error) {
    const std::string text = trimmed(raw);
    // The message quotes the raw text, before trimming, so the user sees exactly what they typed.
    auto refuse = [&]() -> std::optional<float> {
        if (error != nullptr)
            *error =
                fmt::format("invalid value '{}' for {}: expected {}", raw, key.name, accepted(key));
        return std::nullopt;
    };
    if (key.isSwitch) {
        static const std::set<std::string> on{"on", "true", "yes", "1"};
        static const std::set<std::string> off{"off", "false", "no", "0"};
        // Matching ignores case and surrounding blanks, so " Yes " counts as on.
        if (on.count(lower(text))) return 1.0f;
        if (off.count(lower(text))) return 0.0f;
        return refuse();
    }
    double number = 0.0;
    const char* end = text.data() + text.size();
    // from_chars skips no blanks and rejects a leading '+'; a text such as "inf" or "nan" can
    // parse, so the isfinite test below is what refuses it.
    auto [stop, failure] = std::from_chars(text.data(), end, number);
    // A unit after the number is welcome when it is the setting's own ("150%", "-3 dB").
    std::string rest = trimmed(std::string(stop, end));
    // Example: "150%" stops at '%', leaving rest "%", which must equal the key's unit ignoring
    // case; a key with no unit accepts no trailing text at all.
    if (text.empty() || failure != std::errc() || (!rest.empty() && lower(rest) != lower(key.unit)))
        return refuse();
    // The range is inclusive and out-of-range values are refused, never clamped.
    if (!std::isfinite(number) || number < key.minimum || number > key.maximum) return refuse();
    // An integer key refuses a value such as "2.5" but accepts "3.0".
    if (key.integer && number != std::floor(number)) return refuse();
    return static_cast<float>(number);
}

bool Settings::assign(const std::vector<std::string>& assignments,
                      std::vector<std::string>* changed, std::string* error) {
    if (assignments.empty()) {
        if (error != nullptr) *error = "nothing to set: give KEY=VALUE, e.g. width=150";
        return false;
    }
    std::vector<std::pair<std::string, float>> checked;
    for (const std::string& assignment : assignments) {
        const auto equals = assignment.find('=');
        // With no '=', substr takes the whole text as the name.
        const std::string name = trimmed(assignment.substr(0, equals));
        const SettingKey* key = findKey(name);
        // Example: "width150" is not a key and has no '=', so the message asks for KEY=VALUE;
        // "wdth=150" or "=150" instead lists the known names.
        if (key == nullptr) {
            if (error != nullptr)
                *error = equals == std::string::npos && !name.empty()
                             ? fmt::format("'{}' is not KEY=VALUE (e.g. width=150)", assignment)
                             : fmt::format("unknown setting '{}'; the settings are {}", name,
                                           keyNames());
            return false;
        }
        if (equals == std::string::npos) {
            if (error != nullptr)
                *error = fmt::format("'{}' has no value: write {}=VALUE, VALUE {}", name, name,
                                     accepted(*key));
            return false;
        }
        // The value is everything after the first '=', so "width=1=2" offers "1=2", which
        // parseValue refuses.
        auto value = parseValue(*key, assignment.substr(equals + 1), error);
        if (!value) return false;
        // Nothing is stored while checking, so one bad assignment leaves every value as it was.
        checked.emplace_back(key->name, *value);
    }
    // A repeated key is applied in order, so the last value wins; its name still goes into
    // *changed only once.
    for (const auto& [name, value] : checked)
        if (set(name, value) && changed != nullptr &&
            std::find(changed->begin(), changed->end(), name) == changed->end())
            changed->push_back(name);
    return true;
}

bool Settings::set(const std::string& name, float value) {
    auto found = values_.find(name);
    // set does no range check, so callers pass values that parseValue has accepted; an unknown
    // name or an identical value returns false.
    if (found == values_.end() || found->second == value) return false;
    found->second = value;
    return true;
}

std::string formatValue(const SettingKey& key, float value) {
    // This uses the same 0.5 threshold as switchOn and the settings file.
    if (key.isSwitch) return value >= 0.5f ? "on" : "off";
    return fmt::format("{}", ve::presets::shortestDecimal(value));
}

}  // namespace ve::live
