#include "dsp/libve/parameter_table.h"

#include <cmath>

namespace ve {
namespace {

constexpr uint32_t kExpanderOnly = VE_ENGINE_EXPANDER;

// Indexed by ve_param.
const ve_param_info kParameters[VE_PARAM_COUNT_V1] = {
    {"spread", "Spread", "dB", "Level of the difference signal that widens the image.", -80.0f,
     24.0f, 0.0f, kExpanderOnly, 0},
    {"center", "Center", "dB",
     "Level of each channel's own signal taken out of its difference signal.", -80.0f, 24.0f, 0.0f,
     kExpanderOnly, 0},
    {"input_scale_left", "Input scale left", "dB", "Gain of the left input.", -80.0f, 24.0f, 0.0f,
     kExpanderOnly, 0},
    {"input_scale_right", "Input scale right", "dB", "Gain of the right input.", -80.0f, 24.0f,
     0.0f, kExpanderOnly, 0},
    {"delay_left", "Delay left", "frames", "Delay of the left input in frames.", 0.0f, 96000.0f,
     0.0f, kExpanderOnly, 1},
    {"delay_right", "Delay right", "frames", "Delay of the right input in frames.", 0.0f, 96000.0f,
     0.0f, kExpanderOnly, 1},
};

}  // namespace

const ve_param_info* parameterInfo(int param) {
    if (param < 0 || param >= VE_PARAM_COUNT_V1) return nullptr;
    return &kParameters[param];
}

int parameterCount() {
    return VE_PARAM_COUNT_V1;
}

bool settleParameter(int param, float value, float ceiling, float* settled) {
    const ve_param_info* info = parameterInfo(param);
    if (info == nullptr || !std::isfinite(value)) return false;
    const float highest = ceiling < info->maximum ? ceiling : info->maximum;
    float v = value < info->minimum ? info->minimum : value;
    v = v > highest ? highest : v;
    if (info->integer != 0) v = std::round(v);
    *settled = v;
    return true;
}

}  // namespace ve
