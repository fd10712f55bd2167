#pragma once
// A caller's ve_config checked and turned into what the engines need.

#include <cstdint>

#include "dsp/design/engine_design.h"
#include "ve.h"

namespace ve {

constexpr float kDefaultSmoothingMs = 10.0f;
constexpr float kMaxSmoothingMs = 1000.0f;

struct EngineConfig {
    uint32_t sampleRate = 0;
    bool packed = false;
    ve32::ShapingTable table = ve32::ShapingTable::kPoles;
    uint32_t maxDelay = 0;
    uint32_t smoothingSamples = 0;  // length of gain ramps and delay crossfades
};

// The largest input delay any engine offers (the delay parameters' maximum).
uint32_t largestInputDelay();

// VE_OK and *engine filled, or the code that creation returns for this configuration.
int readConfig(const ve_config* config, EngineConfig* engine);

}  // namespace ve
