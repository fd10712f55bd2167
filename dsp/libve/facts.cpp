// The library's facts: version, result texts, rates, back-ends, parameters and latency. Each is
// read from the place that defines it, so callers never keep their own copies.

#include <cstring>

#include "dsp/components/mmx/kernels.h"
#include "dsp/design/engine_design.h"
#include "dsp/float/float_kernels.h"
#include "dsp/libve/engine_config.h"
#include "dsp/libve/parameter_table.h"
#include "ve.h"

extern "C" {

// Major sits in bits 16 and up, minor in bits 8 to 15 and patch in bits 0 to 7. Versions therefore
// compare as plain integers while minor and patch stay below 256.
uint32_t ve_version(void) {
    return (uint32_t(VE_VERSION_MAJOR) << 16) | (uint32_t(VE_VERSION_MINOR) << 8) |
           uint32_t(VE_VERSION_PATCH);
}

const char* ve_version_string(void) {
// Two levels let the version macros expand to their numbers before # turns them into text. The
// pieces then join as adjacent string literals.
#define VE_STRINGIFY2(x) #x
#define VE_STRINGIFY(x) VE_STRINGIFY2(x)
    return VE_STRINGIFY(VE_VERSION_MAJOR) "." VE_STRINGIFY(VE_VERSION_MINOR) "." VE_STRINGIFY(
        VE_VERSION_PATCH);
#undef VE_STRINGIFY
#undef VE_STRINGIFY2
}

// Gives fixed texts for the known result codes and one generic text for any other value. All are
// string literals, so the pointer stays valid and must not be freed.
const char* ve_strerror(int result) {
    switch (result) {
        case VE_OK:
            return "success";
        case VE_ERROR_INVALID_ARGUMENT:
            return "invalid argument";
        case VE_ERROR_UNSUPPORTED_RATE:
            return "unsupported sample rate";
        case VE_ERROR_UNSUPPORTED_BACKEND:
            return "back-end not supported for this configuration";
        case VE_ERROR_OUT_OF_MEMORY:
            return "out of memory";
        case VE_ERROR_INVALID_CONFIG:
            return "invalid configuration";
        default:
            return "unknown error";
    }
}

int ve_config_init(ve_config* config, uint32_t sample_rate) {
    if (config == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    // Zeroing first leaves every field not set below at zero.
    std::memset(config, 0, sizeof *config);
    // Stores this version's size, so readConfig's struct_size check passes.
    config->struct_size = sizeof(ve_config);
    config->sample_rate = sample_rate;
    config->backend = VE_BACKEND_AUTO;
    config->table = VE_TABLE_POLES;
    // Uses the largest delay, so the default configuration allows every delay the parameters
    // offer.
    config->max_delay = ve::largestInputDelay();
    config->smoothing_ms = ve::kDefaultSmoothingMs;
    return VE_OK;
}

int ve_rate_supported(uint32_t sample_rate) {
    return ve32::engineRateSupported(sample_rate) ? 1 : 0;
}

void ve_rate_range(uint32_t* lowest, uint32_t* highest) {
    uint32_t low = 0;
    uint32_t high = 0;
    ve32::engineRateRange(&low, &high);
    // Either pointer may be null to ask for only one end.
    if (lowest != nullptr) *lowest = low;
    if (highest != nullptr) *highest = high;
}

size_t ve_tabulated_rates(const uint32_t** rates) {
    const uint32_t* table = nullptr;
    const size_t count = ve32::tabulatedRates(&table);
    // rates may be null when only the count is wanted.
    if (rates != nullptr) *rates = table;
    return count;
}

// Returns 1 for each of the three back-end constants whatever the processor, and 0 for anything
// else.
int ve_backend_available(int backend) {
    // The packed arithmetic has scalar kernels that run on every processor.
    return backend == VE_BACKEND_AUTO || backend == VE_BACKEND_FLOAT || backend == VE_BACKEND_PACKED
               ? 1
               : 0;
}

const char* ve_backend_name(int backend) {
    switch (backend) {
        case VE_BACKEND_AUTO:
            return "auto";
        case VE_BACKEND_FLOAT:
            return "float";
        case VE_BACKEND_PACKED:
            return "packed";
        default:
            // An unknown back-end gives null rather than a text.
            return nullptr;
    }
}

const char* ve_backend_kernels(int backend) {
    switch (backend) {
        case VE_BACKEND_AUTO:
        // Auto reports the float kernels, matching readConfig, which builds the float engine
        // unless VE_BACKEND_PACKED is asked for.
        case VE_BACKEND_FLOAT:
            return ve::floatKernels().name;
        case VE_BACKEND_PACKED:
            return ve32::mmxKernels().name;
        default:
            return nullptr;
    }
}

int ve_param_count(void) {
    return ve::parameterCount();
}

const ve_param_info* ve_param_get_info(int param) {
    return ve::parameterInfo(param);
}

int ve_param_find(const char* name) {
    // Finds an exact, case-sensitive match by linear search, and returns -1 for a null name or no
    // match.
    if (name == nullptr) return -1;
    for (int p = 0; p < ve::parameterCount(); ++p) {
        if (std::strcmp(ve::parameterInfo(p)->name, name) == 0) return p;
    }
    return -1;
}

// Runs the same configuration checks as creation and builds only the design, with no engine. The
// expander reports the design's direct delay, and the mono-to-stereo engine its design latency.
int ve_latency(uint32_t engine, const ve_config* config, uint32_t* frames) {
    if (frames == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    if (engine != VE_ENGINE_EXPANDER && engine != VE_ENGINE_MONO_TO_STEREO) {
        return VE_ERROR_INVALID_ARGUMENT;
    }
    ve::EngineConfig settings;
    const int result = ve::readConfig(config, &settings);
    if (result != VE_OK) return result;
    if (engine == VE_ENGINE_EXPANDER) {
        ve32::ExpanderDesign design;
        if (!ve32::designExpander(settings.sampleRate, settings.table, ve32::kDefaultHighPassHz,
                                  &design)) {
            return VE_ERROR_UNSUPPORTED_RATE;
        }
        *frames = uint32_t(design.directDelay);
    } else {
        // The mono-to-stereo design is built on the stack here, so its size is held below 4096
        // bytes at compile time.
        static_assert(sizeof(ve32::MonoToStereoDesign) < 4096, "kept on the stack");
        ve32::MonoToStereoDesign design;
        if (!ve32::designMonoToStereo(settings.sampleRate, &design)) {
            return VE_ERROR_UNSUPPORTED_RATE;
        }
        *frames = uint32_t(design.latency);
    }
    return VE_OK;
}

}  // extern "C"
