#include "dsp/libve/engine_config.h"

#include <cmath>

#include "dsp/libve/parameter_table.h"

namespace ve {

uint32_t largestInputDelay() {
    return uint32_t(parameterInfo(VE_PARAM_DELAY_LEFT)->maximum);
}

int readConfig(const ve_config* config, EngineConfig* engine) {
    if (config == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    // Fields added in later versions are appended, so a caller that knows more is fine; one that
    // knows fewer than this version needs cannot be read.
    if (config->struct_size < sizeof(ve_config)) return VE_ERROR_INVALID_CONFIG;
    if (config->backend != VE_BACKEND_AUTO && config->backend != VE_BACKEND_FLOAT &&
        config->backend != VE_BACKEND_PACKED) {
        return VE_ERROR_INVALID_ARGUMENT;
    }
    if (config->table != VE_TABLE_POLES && config->table != VE_TABLE_SECTIONS) {
        return VE_ERROR_INVALID_ARGUMENT;
    }
    if (!ve32::engineRateSupported(config->sample_rate)) return VE_ERROR_UNSUPPORTED_RATE;
    const bool packed = config->backend == VE_BACKEND_PACKED;
    // The packed arithmetic exists only for the rates of the legacy tables.
    if (packed && !ve32::isTabulatedRate(config->sample_rate)) {
        return VE_ERROR_UNSUPPORTED_BACKEND;
    }
    if (config->max_delay > largestInputDelay()) return VE_ERROR_INVALID_CONFIG;
    const float smoothing = config->smoothing_ms;
    if (!(smoothing >= 0.0f && smoothing <= kMaxSmoothingMs)) return VE_ERROR_INVALID_CONFIG;

    engine->sampleRate = config->sample_rate;
    engine->packed = packed;
    engine->table = config->table == VE_TABLE_SECTIONS ? ve32::ShapingTable::kSections
                                                       : ve32::ShapingTable::kPoles;
    engine->maxDelay = config->max_delay;
    engine->smoothingSamples =
        uint32_t(std::lround(double(smoothing) * double(config->sample_rate) / 1000.0));
    return VE_OK;
}

}  // namespace ve
