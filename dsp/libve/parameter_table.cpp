/*
 * Holds the fixed description of every parameter, indexed by ve_param, and the lookups built on
 * it: bounds-checked access to an entry, a bit-mask test of whether a parameter belongs to an
 * engine kind, and the clamping and rounding that turn a caller's value into a stored setting. The
 * mono-to-stereo handle calls parameterOf and then settleParameter before storing a value.
 */
#include "dsp/libve/parameter_table.h"

#include <cmath>

namespace ve {
namespace {

// Engine bits that parameterOf tests against a handle's engine kind.
constexpr uint32_t kExpanderOnly = VE_ENGINE_EXPANDER;
constexpr uint32_t kBoth = VE_ENGINE_EXPANDER | VE_ENGINE_MONO_TO_STEREO;

// Indexed by ve_param. The neutral value of every setting added after the first six is its
// default, so an engine that is never told about them sounds as it always did.
const ve_param_info kParameters[VE_PARAM_COUNT_V1_2] = {
    {"spread", "Spread", "dB", "Level of the difference signal that widens the image.", -80.0f,
     24.0f, 0.0f, kExpanderOnly, 0, 0.0f},
    {"center", "Center", "dB",
     "Level of each channel's own signal taken out of its difference signal.", -80.0f, 24.0f, 0.0f,
     kExpanderOnly, 0, 0.0f},
    {"input_scale_left", "Input scale left", "dB", "Gain of the left input.", -80.0f, 24.0f, 0.0f,
     kExpanderOnly, 0, 0.0f},
    {"input_scale_right", "Input scale right", "dB", "Gain of the right input.", -80.0f, 24.0f,
     0.0f, kExpanderOnly, 0, 0.0f},
    {"delay_left", "Delay left", "frames", "Delay of the left input in frames.", 0.0f, 96000.0f,
     0.0f, kExpanderOnly, 1, 0.0f},
    {"delay_right", "Delay right", "frames", "Delay of the right input in frames.", 0.0f, 96000.0f,
     0.0f, kExpanderOnly, 1, 0.0f},
    {"width", "Width", "%",
     "How much of the widening: 0 % is the dry signal, 100 % the engine's own effect, 200 % "
     "twice what it adds.",
     0.0f, 200.0f, 100.0f, kBoth, 0, 100.0f},
    {"mix", "Mix", "%", "Share of the processed signal against the dry input.", 0.0f, 100.0f,
     100.0f, kBoth, 0, 100.0f},
    {"output_gain", "Output gain", "dB", "Gain of the output.", -24.0f, 24.0f, 0.0f, kBoth, 0,
     0.0f},
    {"level_match", "Level match", "",
     "1 keeps the output at the input's loudness (and centres mono to stereo); 0 leaves the "
     "engine's own levels.",
     0.0f, 1.0f, 0.0f, kBoth, 1, 1.0f},
    {"bass", "Bass corner", "Hz",
     "The difference signal takes the other channel only above this frequency; bass mono keeps "
     "the side signal out below it.",
     40.0f, 300.0f, 75.0f, kBoth, 0, 75.0f},
    {"bass_mono", "Bass mono", "", "1 removes the side signal below the bass corner.", 0.0f, 1.0f,
     0.0f, kBoth, 1, 0.0f},
    {"mono_guard", "Mono guard", "",
     "1 narrows the output while its correlation is below the threshold.", 0.0f, 1.0f, 0.0f, kBoth,
     1, 0.0f},
    {"mono_guard_threshold", "Mono guard threshold", "",
     "Correlation of the output below which the mono guard narrows it.", -1.0f, 1.0f, 0.0f, kBoth,
     0, 0.0f},
    {"mono_guard_attack", "Mono guard attack", "ms", "How fast the mono guard narrows.", 1.0f,
     1000.0f, 10.0f, kBoth, 0, 10.0f},
    {"mono_guard_release", "Mono guard release", "ms", "How fast the mono guard lets go.", 10.0f,
     5000.0f, 500.0f, kBoth, 0, 500.0f},
};

}  // namespace

const ve_param_info* parameterInfo(int param) {
    // A negative or too large index gives null rather than reading past the table.
    if (param < 0 || param >= VE_PARAM_COUNT_V1_2) return nullptr;
    return &kParameters[param];
}

int parameterCount() {
    return VE_PARAM_COUNT_V1_2;
}

bool parameterOf(int param, uint32_t engine) {
    const ve_param_info* info = parameterInfo(param);
    // True when the parameter exists and shares any engine bit with engine, so kBoth entries match
    // either kind.
    return info != nullptr && (info->engines & engine) != 0;
}

bool settleParameter(int param, float value, float ceiling, float* settled) {
    const ve_param_info* info = parameterInfo(param);
    // NaN and infinity are refused outright rather than clamped.
    if (info == nullptr || !std::isfinite(value)) return false;
    // A ceiling below the table maximum takes its place; HUGE_VALF leaves the maximum alone.
    // Spread, range -80 to 24, with ceiling 12 settles 30 to 12 and -100 to -80.
    const float highest = ceiling < info->maximum ? ceiling : info->maximum;
    float v = value < info->minimum ? info->minimum : value;
    v = v > highest ? highest : v;
    // Integer entries round after clamping, half away from zero: a delay of 2.5 gives 3, a switch
    // of 0.4 gives 0.
    if (info->integer != 0) v = std::round(v);
    *settled = v;
    return true;
}

}  // namespace ve
