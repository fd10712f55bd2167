/*
 * Reads, checks, writes and resolves preset files. parse turns JSON text into a Preset and checks
 * each setting against the library's parameter facts through readSetting; load wraps parse for a
 * file. format and save go the other way, and resolved fills the settings a preset leaves out from
 * productDefaults. Every failing path goes through fail, which fills the optional message and
 * returns false, and parse writes the caller's Preset only after the whole text has passed.
 */
#include "presets/preset_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace ve::presets {
namespace {

using Json = nlohmann::ordered_json;

// Default stream formatting, six significant digits, used only in messages.
std::string number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string settingNames(uint32_t engine) {
    std::string names;
    for (int p = 0; p < ve_param_count(); ++p) {
        const ve_param_info* info = ve_param_get_info(p);
        if ((info->engines & engine) == 0) continue;
        names += (names.empty() ? "" : ", ") + std::string(info->name);
    }
    return names;
}

}  // namespace

// Tries 1 to 9 significant digits and keeps the first text that strtof reads back as the same
// float; nine digits always suffice for a float. For 0.3f, "%.1g" gives "0.3", which reads back
// equal, so the double nearest 0.3 is returned.
double shortestDecimal(float value) {
    char text[32];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, double(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return std::strtod(text, nullptr);
}

namespace {

bool fail(std::string* error, const std::string& message) {
    if (error != nullptr) *error = message;
    return false;
}

bool readSetting(const std::string& name, const Json& value, uint32_t engine, Preset* preset,
                 std::string* error) {
    // The name is looked up across all of the library's parameters first, so an unknown name and a
    // name belonging to the other engine get different messages.
    const int param = ve_param_find(name.c_str());
    if (param < 0) {
        return fail(error, "unknown setting '" + name + "'; the " + engineName(engine) +
                               "'s settings are " + settingNames(engine));
    }
    const ve_param_info* info = ve_param_get_info(param);
    if ((info->engines & engine) == 0) {
        return fail(error, "'" + name + "' is not a setting of " + engineName(engine) +
                               "; its settings are " + settingNames(engine));
    }
    double v = 0.0;
    // A switch is an integer setting ranged 0 to 1; only switches accept JSON true or false.
    const bool isSwitch = info->integer != 0 && info->minimum == 0.0f && info->maximum == 1.0f;
    if (value.is_boolean() && isSwitch) {
        v = value.get<bool>() ? 1.0 : 0.0;
    } else if (value.is_number()) {
        v = value.get<double>();
    } else {
        return fail(error, "'" + name + "' needs a number" + (isSwitch ? " (or true/false)" : ""));
    }
    const std::string unit = *info->unit != '\0' ? std::string(" ") + info->unit : "";
    // isfinite is needed because NaN fails both comparisons and would otherwise pass the range
    // test.
    if (!std::isfinite(v) || v < info->minimum || v > info->maximum) {
        return fail(error, "'" + name + "' is " + number(v) + unit + ", outside " +
                               number(info->minimum) + " to " + number(info->maximum) + unit);
    }
    // Integer settings must be whole: 2.5 is refused, 2.0 is kept.
    if (info->integer != 0 && v != std::floor(v)) {
        return fail(error, "'" + name + "' takes whole numbers, not " + number(v));
    }
    preset->settings[param] = float(v);
    return true;
}

}  // namespace

const char* engineName(uint32_t engine) {
    // Any value other than VE_ENGINE_MONO_TO_STEREO is named expander.
    return engine == VE_ENGINE_MONO_TO_STEREO ? "mono_to_stereo" : "expander";
}

uint32_t engineFromName(const std::string& name) {
    if (name == "expander") return VE_ENGINE_EXPANDER;
    if (name == "mono_to_stereo") return VE_ENGINE_MONO_TO_STEREO;
    return 0;
}

bool parse(const std::string& text, Preset* preset, std::string* error) {
    // With exceptions off, malformed text gives a discarded value instead of throwing.
    const Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded()) return fail(error, "not JSON");
    if (!root.is_object()) return fail(error, "a preset is a JSON object");
    Preset made;
    const auto version = root.find("ve_preset");
    // The version must be a JSON integer, so 1.0 is refused.
    if (version == root.end() || !version->is_number_integer()) {
        return fail(error, "not a ve preset (no \"ve_preset\" format number)");
    }
    if (version->get<int64_t>() != kFormatVersion) {
        return fail(error,
                    "preset format " + std::to_string(version->get<int64_t>()) +
                        (version->get<int64_t>() > kFormatVersion ? " is newer than this ve reads ("
                                                                  : " is unknown (this ve reads ") +
                        std::to_string(kFormatVersion) + ")");
    }
    // The engine is read before the loop, so settings are checked against it wherever "engine"
    // sits in the object.
    const auto engine = root.find("engine");
    if (engine == root.end() || !engine->is_string() ||
        engineFromName(engine->get<std::string>()) == 0) {
        return fail(error, "\"engine\" must be \"expander\" or \"mono_to_stereo\"");
    }
    made.engine = engineFromName(engine->get<std::string>());
    // ordered_json keeps the file's key order, so the first offending entry in the file is the one
    // reported.
    for (const auto& [key, value] : root.items()) {
        if (key == "ve_preset" || key == "engine") continue;
        if (key == "name" || key == "description") {
            if (!value.is_string()) return fail(error, "\"" + key + "\" must be text");
            (key == "name" ? made.name : made.description) = value.get<std::string>();
        } else if (key == "settings") {
            if (!value.is_object()) return fail(error, "\"settings\" must be an object");
            for (const auto& [name, setting] : value.items()) {
                if (!readSetting(name, setting, made.engine, &made, error)) return false;
            }
        } else {
            return fail(error, "unknown entry \"" + key +
                                   "\" (a preset has ve_preset, name, description, engine and "
                                   "settings)");
        }
    }
    *preset = std::move(made);
    return true;
}

bool load(const std::string& path, Preset* preset, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail(error, "cannot read " + path);
    std::ostringstream text;
    text << file.rdbuf();
    // An open failure and a read failure give the same message; parse messages are prefixed with
    // the path.
    if (file.bad()) return fail(error, "cannot read " + path);
    std::string message;
    if (!parse(text.str(), preset, &message)) return fail(error, path + ": " + message);
    return true;
}

// ordered_json keeps insertion order, so the keys come out as ve_preset, name, description,
// engine, settings. The settings follow the std::map, in ascending parameter number.
std::string format(const Preset& preset) {
    Json root;
    root["ve_preset"] = kFormatVersion;
    if (!preset.name.empty()) root["name"] = preset.name;
    if (!preset.description.empty()) root["description"] = preset.description;
    root["engine"] = engineName(preset.engine);
    Json settings = Json::object();
    for (const auto& [param, value] : preset.settings) {
        const ve_param_info* info = ve_param_get_info(param);
        // Parameter numbers the library does not know are left out of the text.
        if (info == nullptr) continue;
        // Integer settings are rounded, so 2.9999 is written as 3.
        if (info->integer != 0) {
            settings[info->name] = int64_t(std::lround(value));
        } else if (value == std::floor(value) && std::fabs(value) < 1e6f) {
            settings[info->name] = int64_t(value);
        } else {
            settings[info->name] = shortestDecimal(value);
        }
    }
    root["settings"] = settings;
    return root.dump(2) + "\n";
}

bool save(const std::string& path, const Preset& preset, std::string* error) {
    // The text is written to a file beside the target, then renamed over it; on POSIX the rename
    // replaces the target in one step.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) return fail(error, "cannot write " + path);
        file << format(preset);
        file.close();
        // close flushes the stream, so a failed write such as a full disk shows here, and the
        // partial temporary file is removed.
        if (!file) {
            std::remove(temporary.c_str());
            return fail(error, "cannot write " + path);
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return fail(error, "cannot write " + path);
    }
    return true;
}

std::vector<std::pair<int, float>> productDefaults(uint32_t engine) {
    std::vector<std::pair<int, float>> values;
    for (int p = 0; p < ve_param_count(); ++p) {
        const ve_param_info* info = ve_param_get_info(p);
        // Keeps library order, filtered by the engine's bit in each parameter's engines mask.
        if ((info->engines & engine) != 0) values.emplace_back(p, info->product_default);
    }
    return values;
}

std::vector<std::pair<int, float>> resolved(const Preset& preset) {
    std::vector<std::pair<int, float>> values = productDefaults(preset.engine);
    // Only the engine's own parameters are in the default list, so the preset's values for any
    // other parameter are dropped.
    for (auto& [param, value] : values) {
        const auto given = preset.settings.find(param);
        if (given != preset.settings.end()) value = given->second;
    }
    return values;
}

}  // namespace ve::presets
