#pragma once
// What the library says about itself, in the shapes the plugins need. The plugins keep no copies
// of the library's rates, ranges or defaults: a change there reaches them here.

#include <cstdint>
#include <string>

#include "plugins/lv2/control_values.h"

namespace ve::lv2 {

// The range the library publishes for a parameter, and the value products start with
// (ve_param_get_info).
ControlRange parameterRange(int param);

// The host's rate as a whole number of hertz, or 0 when it is not one (hosts pass a double).
uint32_t wholeSampleRate(double rate);

// The rates the library accepts, for a message to the user: "8000 to 192000 Hz" when it accepts
// every whole rate in its range, otherwise the list of rates it accepts.
std::string supportedRatesText();

}  // namespace ve::lv2
