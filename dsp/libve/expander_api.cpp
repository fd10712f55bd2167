// The expander's handle: checks every argument, keeps the settings as set (after clamping) and
// drives the engine of the configured back-end.

#include <cmath>
#include <cstring>
#include <new>

#include "dsp/libve/engines.h"
#include "dsp/libve/parameter_table.h"
#include "ve.h"

struct ve_expander {
    ve::ExpanderEngine* engine = nullptr;
    float settings[VE_PARAM_COUNT_V1] = {};
    uint32_t maxDelay = 0;
    int enabled = 1;

    ~ve_expander() { delete engine; }

    void applyGains() {
        engine->setGains(settings[VE_PARAM_INPUT_SCALE_LEFT], settings[VE_PARAM_INPUT_SCALE_RIGHT],
                         settings[VE_PARAM_SPREAD], settings[VE_PARAM_CENTER]);
    }
    void applyDelays() {
        engine->setDelays(uint32_t(settings[VE_PARAM_DELAY_LEFT]),
                          uint32_t(settings[VE_PARAM_DELAY_RIGHT]));
    }
};

namespace {

bool isDelay(int param) {
    return param == VE_PARAM_DELAY_LEFT || param == VE_PARAM_DELAY_RIGHT;
}

// Stores the settled value; false when the value is not a number or infinite (then ignored).
bool store(ve_expander* expander, int param, float value) {
    const float ceiling = isDelay(param) ? float(expander->maxDelay) : HUGE_VALF;
    return ve::settleParameter(param, value, ceiling, &expander->settings[param]);
}

int ignoredUnless(bool accepted) {
    return accepted ? VE_OK : VE_ERROR_INVALID_ARGUMENT;
}

}  // namespace

extern "C" {

int ve_expander_create(const ve_config* config, ve_expander** expander) {
    if (expander == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    *expander = nullptr;
    ve::EngineConfig settings;
    const int result = ve::readConfig(config, &settings);
    if (result != VE_OK) return result;
    ve32::ExpanderDesign design;
    if (!ve32::designExpander(settings.sampleRate, settings.table, ve32::kDefaultHighPassHz,
                              &design)) {
        return VE_ERROR_UNSUPPORTED_RATE;
    }

    ve_expander* made = new (std::nothrow) ve_expander();
    if (made == nullptr) return VE_ERROR_OUT_OF_MEMORY;
    made->engine = settings.packed ? ve::createPackedExpanderEngine(settings)
                                   : ve::createFloatExpanderEngine(settings, design);
    if (made->engine == nullptr) {
        delete made;
        return VE_ERROR_OUT_OF_MEMORY;
    }
    made->maxDelay = settings.maxDelay;
    for (int p = 0; p < VE_PARAM_COUNT_V1; ++p) {
        made->settings[p] = ve::parameterInfo(p)->default_value;
    }
    made->applyGains();
    made->applyDelays();
    made->engine->reset();  // the defaults take effect at once, not as ramps
    *expander = made;
    return VE_OK;
}

void ve_expander_destroy(ve_expander* expander) {
    delete expander;
}

int ve_expander_process(ve_expander* expander, const float* const* in, float* const* out,
                        size_t frames) {
    if (expander == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    if (frames == 0) return VE_OK;
    if (in == nullptr || out == nullptr || in[0] == nullptr || in[1] == nullptr ||
        out[0] == nullptr || out[1] == nullptr) {
        return VE_ERROR_INVALID_ARGUMENT;
    }
    if (expander->enabled == 0) {
        for (int ch = 0; ch < 2; ++ch) {
            if (out[ch] != in[ch]) std::memmove(out[ch], in[ch], frames * sizeof(float));
        }
        return VE_OK;
    }
    expander->engine->processPlanar(in, out, frames);
    return VE_OK;
}

int ve_expander_process_interleaved(ve_expander* expander, const float* in, float* out,
                                    size_t frames) {
    if (expander == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    if (frames == 0) return VE_OK;
    if (in == nullptr || out == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    if (expander->enabled == 0) {
        if (out != in) std::memmove(out, in, 2 * frames * sizeof(float));
        return VE_OK;
    }
    expander->engine->processInterleaved(in, out, frames);
    return VE_OK;
}

int ve_expander_process_s16(ve_expander* expander, const int16_t* in, int16_t* out, size_t frames) {
    if (expander == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    if (frames == 0) return VE_OK;
    if (in == nullptr || out == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    if (expander->enabled == 0) {
        if (out != in) std::memmove(out, in, 2 * frames * sizeof(int16_t));
        return VE_OK;
    }
    expander->engine->processPcm16(in, out, frames);
    return VE_OK;
}

int ve_expander_set_param(ve_expander* expander, int param, float value) {
    if (expander == nullptr || ve::parameterInfo(param) == nullptr) {
        return VE_ERROR_INVALID_ARGUMENT;
    }
    if (!store(expander, param, value)) return VE_ERROR_INVALID_ARGUMENT;
    if (isDelay(param)) {
        expander->applyDelays();
    } else {
        expander->applyGains();
    }
    return VE_OK;
}

float ve_expander_get_param(const ve_expander* expander, int param) {
    if (expander == nullptr || ve::parameterInfo(param) == nullptr) return NAN;
    return expander->settings[param];
}

int ve_expander_set_spread(ve_expander* expander, float decibels) {
    return ve_expander_set_param(expander, VE_PARAM_SPREAD, decibels);
}

int ve_expander_set_center(ve_expander* expander, float decibels) {
    return ve_expander_set_param(expander, VE_PARAM_CENTER, decibels);
}

int ve_expander_set_input_scale(ve_expander* expander, float left_db, float right_db) {
    if (expander == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    // Each value on its own: a non-finite one is ignored, the other still applies.
    const bool left = store(expander, VE_PARAM_INPUT_SCALE_LEFT, left_db);
    const bool right = store(expander, VE_PARAM_INPUT_SCALE_RIGHT, right_db);
    expander->applyGains();
    return ignoredUnless(left && right);
}

int ve_expander_set_input_delay(ve_expander* expander, uint32_t left_frames,
                                uint32_t right_frames) {
    if (expander == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    // Frame counts beyond what a float holds exactly are clamped anyway.
    const float limit = 16777216.0f;
    store(expander, VE_PARAM_DELAY_LEFT, left_frames < 16777216u ? float(left_frames) : limit);
    store(expander, VE_PARAM_DELAY_RIGHT, right_frames < 16777216u ? float(right_frames) : limit);
    expander->applyDelays();
    return VE_OK;
}

int ve_expander_set_enabled(ve_expander* expander, int enabled) {
    if (expander == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    // Leaving processing clears the signal state, so processing resumes from silence.
    if (expander->enabled != 0 && enabled == 0) expander->engine->reset();
    expander->enabled = enabled != 0 ? 1 : 0;
    return VE_OK;
}

int ve_expander_reset(ve_expander* expander) {
    if (expander == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    expander->engine->reset();
    return VE_OK;
}

uint32_t ve_expander_latency(const ve_expander* expander) {
    return expander == nullptr ? 0 : expander->engine->latency();
}

}  // extern "C"
