// The mono-to-stereo handle: checks every argument and drives the engine of the configured
// back-end. This engine has no settings.

#include <cmath>
#include <cstring>
#include <new>

#include "dsp/libve/engines.h"
#include "dsp/libve/parameter_table.h"
#include "ve.h"

struct ve_mono_to_stereo {
    ve::MonoToStereoEngine* engine = nullptr;
    int enabled = 1;

    ~ve_mono_to_stereo() { delete engine; }
};

extern "C" {

int ve_mono_to_stereo_create(const ve_config* config, ve_mono_to_stereo** engine) {
    if (engine == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    *engine = nullptr;
    ve::EngineConfig settings;
    const int result = ve::readConfig(config, &settings);
    if (result != VE_OK) return result;
    ve32::MonoToStereoDesign design;
    if (!ve32::designMonoToStereo(settings.sampleRate, &design)) return VE_ERROR_UNSUPPORTED_RATE;

    ve_mono_to_stereo* made = new (std::nothrow) ve_mono_to_stereo();
    if (made == nullptr) return VE_ERROR_OUT_OF_MEMORY;
    made->engine = settings.packed ? ve::createPackedMonoToStereoEngine(settings)
                                   : ve::createFloatMonoToStereoEngine(design);
    if (made->engine == nullptr) {
        delete made;
        return VE_ERROR_OUT_OF_MEMORY;
    }
    *engine = made;
    return VE_OK;
}

void ve_mono_to_stereo_destroy(ve_mono_to_stereo* engine) {
    delete engine;
}

int ve_mono_to_stereo_process(ve_mono_to_stereo* engine, const float* in, float* const* out,
                              size_t frames) {
    if (engine == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    if (frames == 0) return VE_OK;
    if (in == nullptr || out == nullptr || out[0] == nullptr || out[1] == nullptr) {
        return VE_ERROR_INVALID_ARGUMENT;
    }
    if (engine->enabled == 0) {
        // The input may be one of the outputs: fill the other one first.
        const std::size_t bytes = frames * sizeof(float);
        if (out[0] == in) {
            std::memmove(out[1], in, bytes);
        } else {
            if (out[1] != in) std::memmove(out[1], in, bytes);
            std::memmove(out[0], in, bytes);
        }
        return VE_OK;
    }
    engine->engine->processPlanar(in, out, frames);
    return VE_OK;
}

int ve_mono_to_stereo_process_interleaved(ve_mono_to_stereo* engine, const float* in, float* out,
                                          size_t frames) {
    if (engine == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    if (frames == 0) return VE_OK;
    if (in == nullptr || out == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    if (engine->enabled == 0) {
        for (std::size_t i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = in[i];
        return VE_OK;
    }
    engine->engine->processInterleaved(in, out, frames);
    return VE_OK;
}

int ve_mono_to_stereo_process_s16(ve_mono_to_stereo* engine, const int16_t* in, int16_t* out,
                                  size_t frames) {
    if (engine == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    if (frames == 0) return VE_OK;
    if (in == nullptr || out == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    if (engine->enabled == 0) {
        for (std::size_t i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = in[i];
        return VE_OK;
    }
    engine->engine->processPcm16(in, out, frames);
    return VE_OK;
}

int ve_mono_to_stereo_set_param(ve_mono_to_stereo* engine, int param, float value) {
    (void)param;
    (void)value;
    // None of the published settings belongs to this engine.
    (void)engine;
    return VE_ERROR_INVALID_ARGUMENT;
}

float ve_mono_to_stereo_get_param(const ve_mono_to_stereo* engine, int param) {
    (void)engine;
    (void)param;
    return NAN;
}

int ve_mono_to_stereo_set_enabled(ve_mono_to_stereo* engine, int enabled) {
    if (engine == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    // Leaving processing clears the signal state, so processing never resumes with stale audio.
    if (engine->enabled != 0 && enabled == 0) engine->engine->reset();
    engine->enabled = enabled != 0 ? 1 : 0;
    return VE_OK;
}

int ve_mono_to_stereo_reset(ve_mono_to_stereo* engine) {
    if (engine == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    engine->engine->reset();
    return VE_OK;
}

uint32_t ve_mono_to_stereo_latency(const ve_mono_to_stereo* engine) {
    return engine == nullptr ? 0 : engine->engine->latency();
}

}  // extern "C"
