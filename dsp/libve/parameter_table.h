#pragma once
// The one table of the settings: names, units, ranges and defaults. Everything that clamps,
// publishes or defaults a setting reads it.

#include <cstdint>

#include "ve.h"

namespace ve {

const ve_param_info* parameterInfo(int param);
int parameterCount();
// True when `param` exists and belongs to `engine` (a VE_ENGINE_* bit).
bool parameterOf(int param, uint32_t engine);

// The value a setter stores: clamped to the published range (and to `ceiling` when that is lower),
// whole numbers for integer parameters. False for a non-finite value, which is to be ignored.
bool settleParameter(int param, float value, float ceiling, float* settled);

}  // namespace ve
