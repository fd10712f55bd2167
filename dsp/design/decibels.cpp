#include "dsp/design/decibels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ve32 {

float decibelsToGain(float decibels) {
    return static_cast<float>(std::pow(10.0, static_cast<double>(decibels) * 0.05f));
}

std::optional<float> settingGain(float decibels) {
    if (!std::isfinite(decibels)) return std::nullopt;
    return finiteGain(std::pow(10.0, static_cast<double>(decibels) * 0.05f));
}

// Limiting in double first gives the same float as the plain conversion wherever that is finite,
// since the limits are floats themselves.
float finiteGain(double gain) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(gain, -kLargest, kLargest));
}

}  // namespace ve32
