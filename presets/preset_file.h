#pragma once
// The preset file shared by every front end (the ve tool, the plugins' generated LV2 presets, the
// Python module): JSON naming the engine and its settings by the names libve publishes, checked
// against the ranges libve publishes, so a preset means the same thing everywhere.
//
//   {
//     "ve_preset": 1,
//     "name": "Wide",
//     "description": "Wider than the engine's own effect, level kept.",
//     "engine": "expander",
//     "settings": { "width": 160, "level_match": 1 }
//   }
//
// "ve_preset" (the format's version) and "engine" ("expander" or "mono_to_stereo") are required;
// "settings" holds any of the engine's settings (ve_param_info.name) with a value inside its
// range (switches may be true or false); settings a preset leaves out take the value front ends
// start with (ve_param_info.product_default). Anything else is refused with a message that names
// it: a preset that silently meant something else would be worse than none.
//
// Needs libve's facts (ve_param_*) at link time: link libve or its static archive beside this.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ve.h"

namespace ve::presets {

inline constexpr int kFormatVersion = 1;

struct Preset {
    std::string name;
    std::string description;
    uint32_t engine = VE_ENGINE_EXPANDER;  // VE_ENGINE_*
    std::map<int, float> settings;         // ve_param -> value, as the file gives them
};

// "expander" / "mono_to_stereo", and back (0 for an unknown name).
const char* engineName(uint32_t engine);
uint32_t engineFromName(const std::string& name);

// False with a message in *error when the text is not a valid preset.
bool parse(const std::string& text, Preset* preset, std::string* error);
bool load(const std::string& path, Preset* preset, std::string* error);

// The preset as JSON text: settings in the library's order, whole numbers without decimals.
std::string format(const Preset& preset);
// Writes the file whole or not at all (through a temporary file beside it).
bool save(const std::string& path, const Preset& preset, std::string* error);

// Every setting of the preset's engine, in the library's order: the preset's value where it has
// one, else the value front ends start with.
std::vector<std::pair<int, float>> resolved(const Preset& preset);

// The shortest decimal that reads back as `value`, as a double: how a preset writes it (0.3
// stays 0.3, not 0.30000001192092896).
double shortestDecimal(float value);

// The value front ends start with, for every setting of `engine`, in the library's order.
std::vector<std::pair<int, float>> productDefaults(uint32_t engine);

}  // namespace ve::presets
