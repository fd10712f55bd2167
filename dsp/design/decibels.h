#pragma once

#include <optional>

namespace ve32 {

// 10^(dB / 20), as 10^(dB x 0.05f) evaluated in double. 0 dB is exactly 1.0.
float decibelsToGain(float decibels);

// The gain of a setting made by a caller. A setting that is not a number or infinite has no gain:
// the result is empty and the setter keeps its last value, so that nothing non-finite ever
// reaches a filter's state. A finite setting too loud for a float gives the largest float instead
// of infinity; every other setting gives exactly decibelsToGain.
std::optional<float> settingGain(float decibels);

// A product of setting gains, rounded to float and kept within the finite range.
float finiteGain(double gain);

}  // namespace ve32
