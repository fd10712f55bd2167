// The expander's handle: checks every argument, keeps the settings as set (after clamping) and
// drives the engine of the configured back-end and the controls that follow it.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "dsp/controls/output_stage.h"
#include "dsp/controls/response_model.h"
#include "dsp/float/float_kernels.h"
#include "dsp/libve/engines.h"
#include "dsp/libve/parameter_table.h"
#include "dsp/libve/sample_conversion.h"
#include "ve.h"

namespace {

// This is the longest run the output stage takes at once. Every controlled path cuts its input
// into pieces of at most this many frames, and each scratch array is this long.
constexpr std::size_t kBlock = ve::controls::OutputStage::kMaxBlock;

// Converts decibels to amplitude: 0 dB gives 1, -6 dB gives about 0.501, and 20 dB gives 10.
double linear(float decibels) {
    return std::pow(10.0, double(decibels) / 20.0);
}

}  // namespace

// The settings array is the handle's record of parameter values, and get_param reads it back. Each
// apply step derives engine, stage and response state from it. The engine is owned by the handle
// and deleted with it.
struct ve_expander {
    ve::ExpanderEngine* engine = nullptr;
    float settings[VE_PARAM_COUNT_V1_2] = {};
    uint32_t maxDelay = 0;
    bool packed = false;
    // Nonzero means process; zero makes every process call copy input straight to output.
    int enabled = 1;
    ve::controls::OutputStage stage;
    ve::controls::ExpanderResponse response;

    // Planar scratch for the layouts the engine does not take directly.
    float inLeft[kBlock], inRight[kBlock], outLeft[kBlock], outRight[kBlock];

    ~ve_expander() { delete engine; }

    float setting(int param) const { return settings[param]; }
    // A switch parameter counts as on for any nonzero setting.
    bool on(int param) const { return settings[param] != 0.0f; }

    // Width is stored as a percentage, so 100 reaches the engine as 1.0 and 50 as 0.5.
    void applyGains() {
        engine->setGains(setting(VE_PARAM_INPUT_SCALE_LEFT), setting(VE_PARAM_INPUT_SCALE_RIGHT),
                         setting(VE_PARAM_SPREAD), setting(VE_PARAM_CENTER),
                         double(setting(VE_PARAM_WIDTH)) / 100.0);
    }
    void applyDelays() {
        engine->setDelays(uint32_t(setting(VE_PARAM_DELAY_LEFT)),
                          uint32_t(setting(VE_PARAM_DELAY_RIGHT)));
    }
    void applyBass() {
        const double hz = setting(VE_PARAM_BASS);
        engine->setHighPassCorner(hz);
        stage.bassMono().setCorner(hz);
        // The packed engine keeps its fixed corner, so there the model's first corner stays at the
        // default while the second follows hz.
        response.setCorners(packed ? ve32::kDefaultHighPassHz : hz, hz);
    }
    void applyGuard() {
        ve::controls::MonoGuard& guard = stage.guard();
        guard.setEnabled(on(VE_PARAM_MONO_GUARD));
        guard.setThreshold(setting(VE_PARAM_MONO_GUARD_THRESHOLD));
        // Attack and release are divided by 1000, so a setting of 50 is passed as 0.05.
        guard.setAttack(setting(VE_PARAM_MONO_GUARD_ATTACK) / 1000.0);
        guard.setRelease(setting(VE_PARAM_MONO_GUARD_RELEASE) / 1000.0);
    }
    // The level match's prediction for the settings as they now stand.
    void applyPrediction() {
        ve::controls::ExpanderResponse::Settings s;
        // Example: spread 6 dB at width 50 gives about 1.995 × 0.5 ≈ 0.998.
        s.spread = linear(setting(VE_PARAM_SPREAD)) * setting(VE_PARAM_WIDTH) / 100.0;
        s.center = linear(setting(VE_PARAM_CENTER));
        const double left = linear(setting(VE_PARAM_INPUT_SCALE_LEFT));
        const double right = linear(setting(VE_PARAM_INPUT_SCALE_RIGHT));
        // The two input gains are combined as a power mean: 0 dB and -6 dB give sqrt(0.5 × (1 +
        // 0.251)) ≈ 0.791.
        s.inputGain = std::sqrt(0.5 * (left * left + right * right));
        s.mix = setting(VE_PARAM_MIX) / 100.0;
        s.bassMono = on(VE_PARAM_BASS_MONO);
        double mid[ve::controls::ResponseGrid::kPoints];
        double side[ve::controls::ResponseGrid::kPoints];
        response.powerGains(s, mid, side);
        stage.levelMatch().setPredictedGains(mid, side);
    }

    // Pushes one changed setting to where it acts. The branches that break also recompute the
    // level match's prediction. The branches that return (delays, output gain and the mono guard)
    // change nothing applyPrediction reads. The default branch covers both input scales, spread,
    // center and width, and any other index that reaches it.
    void apply(int param) {
        switch (param) {
            case VE_PARAM_DELAY_LEFT:
            case VE_PARAM_DELAY_RIGHT:
                applyDelays();
                return;
            case VE_PARAM_MIX:
                stage.setMix(setting(VE_PARAM_MIX) / 100.0);
                break;
            case VE_PARAM_OUTPUT_GAIN:
                stage.setOutputGain(linear(setting(VE_PARAM_OUTPUT_GAIN)));
                return;
            case VE_PARAM_LEVEL_MATCH:
                stage.levelMatch().setEnabled(on(VE_PARAM_LEVEL_MATCH));
                break;
            case VE_PARAM_BASS:
                applyBass();
                break;
            case VE_PARAM_BASS_MONO:
                stage.bassMono().setEnabled(on(VE_PARAM_BASS_MONO));
                break;
            case VE_PARAM_MONO_GUARD:
            case VE_PARAM_MONO_GUARD_THRESHOLD:
            case VE_PARAM_MONO_GUARD_ATTACK:
            case VE_PARAM_MONO_GUARD_RELEASE:
                applyGuard();
                return;
            default:  // the gains and the width
                applyGains();
                break;
        }
        applyPrediction();
    }

    // The engine and the controls over planar blocks; `in` may be `out`.
    void runControlled(const float* const* in, float* const* out, std::size_t frames) {
        // Works in pieces of at most kBlock frames; for example, 1.5 × kBlock frames run as one
        // full piece and one half piece.
        for (std::size_t done = 0; done < frames;) {
            const std::size_t n = std::min(frames - done, kBlock);
            const float* i[2] = {in[0] + done, in[1] + done};
            float* o[2] = {out[0] + done, out[1] + done};
            // The stage sees each piece's input before the engine runs, because the engine may
            // write over it when in and out alias.
            stage.capture(i, n);
            engine->processPlanar(i, o, n);
            // The stage then works on the engine's output in place.
            stage.process(o, n);
            done += n;
        }
    }

    // While the controls stand aside they keep the input's last frames.
    void rememberInterleaved(const float* in, std::size_t frames) {
        // Only the last kBlock frames are split into the scratch. With frames 3 × kBlock, the tail
        // starts 2 × kBlock frames (4 × kBlock floats) into in.
        const std::size_t n = std::min(frames, kBlock);
        const float* tail = in + 2 * (frames - n);
        ve::floatKernels().split(tail, inLeft, inRight, n);
        rememberPlanar(frames, n);
    }
    void rememberPcm16(const int16_t* in, std::size_t frames) {
        const std::size_t n = std::min(frames, kBlock);
        // Takes the same tail as the interleaved form, converted from 16-bit samples to float.
        const int16_t* tail = in + 2 * (frames - n);
        for (std::size_t i = 0; i < n; ++i) {
            inLeft[i] = ve::pcm16ToFloat(tail[2 * i]);
            inRight[i] = ve::pcm16ToFloat(tail[2 * i + 1]);
        }
        rememberPlanar(frames, n);
    }
    // The last n of `frames` frames are in inLeft/inRight; n is at least the latency whenever
    // frames is, so the frames before them only move the control period on.
    void rememberPlanar(std::size_t frames, std::size_t n) {
        const float* tail[2] = {inLeft, inRight};
        // When frames is at most kBlock, frames - n is 0 and nothing is skipped.
        stage.skip(frames - n);
        stage.remember(tail, n);
    }
};

namespace {

bool isDelay(int param) {
    return param == VE_PARAM_DELAY_LEFT || param == VE_PARAM_DELAY_RIGHT;
}

// Stores the settled value; false when the value is not a number or infinite (then ignored).
bool store(ve_expander* expander, int param, float value) {
    // Delays are capped at the maxDelay fixed at creation; every other parameter gets an infinite
    // ceiling, so no extra cap is added.
    const float ceiling = isDelay(param) ? float(expander->maxDelay) : HUGE_VALF;
    return ve::settleParameter(param, value, ceiling, &expander->settings[param]);
}

// Maps whether every value was taken to VE_OK or VE_ERROR_INVALID_ARGUMENT.
int ignoredUnless(bool accepted) {
    return accepted ? VE_OK : VE_ERROR_INVALID_ARGUMENT;
}

}  // namespace

extern "C" {

// The configuration is checked and the design made before anything is allocated, so those failures
// leave nothing behind. *expander is null after every failure.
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
    // Auto gets the float engine here, since readConfig marks only VE_BACKEND_PACKED as packed.
    made->engine = settings.packed ? ve::createPackedExpanderEngine(settings)
                                   : ve::createFloatExpanderEngine(settings, design);
    // The stage is opened with the engine's latency. A failure in either is reported as out of
    // memory, and the destructor frees whatever engine was made.
    if (made->engine == nullptr ||
        !made->stage.open(settings.sampleRate, 2, made->engine->latency(),
                          settings.smoothingSamples, ve32::kDefaultHighPassHz)) {
        delete made;
        return VE_ERROR_OUT_OF_MEMORY;
    }
    made->packed = settings.packed;
    made->maxDelay = settings.maxDelay;
    // The response model must be open before the apply loop, because applyBass and applyPrediction
    // call into it.
    made->response.open(design, settings.sampleRate);
    for (int p = 0; p < VE_PARAM_COUNT_V1_2; ++p) {
        made->settings[p] = ve::parameterInfo(p)->default_value;
    }
    // Applying every parameter index once brings engine, stage and response in line with the
    // defaults.
    for (int p = 0; p < VE_PARAM_COUNT_V1_2; ++p) made->apply(p);
    // The defaults take effect at once, not as ramps.
    made->engine->reset();
    made->stage.reset();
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
    // When disabled, each channel is copied with memmove, so overlapping buffers are allowed, and
    // the copy is skipped for a channel processed in place.
    if (expander->enabled == 0) {
        for (int ch = 0; ch < 2; ++ch) {
            if (out[ch] != in[ch]) std::memmove(out[ch], in[ch], frames * sizeof(float));
        }
        return VE_OK;
    }
    // When the stage is neutral, the engine runs on the whole call at once and the stage only
    // records input through remember.
    if (expander->stage.neutral()) {
        // The tail is kept before the engine runs: the output may overwrite the input.
        expander->stage.remember(in, frames);
        expander->engine->processPlanar(in, out, frames);
        return VE_OK;
    }
    expander->runControlled(in, out, frames);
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
    // The tail is taken before the engine runs because out may be in.
    if (expander->stage.neutral()) {
        expander->rememberInterleaved(in, frames);
        expander->engine->processInterleaved(in, out, frames);
        return VE_OK;
    }
    // Otherwise each piece is split into planar scratch, run and joined back. A piece is read
    // completely before its output is written, so in may equal out.
    float* planarIn[2] = {expander->inLeft, expander->inRight};
    float* planarOut[2] = {expander->outLeft, expander->outRight};
    while (frames > 0) {
        const std::size_t n = std::min(frames, kBlock);
        ve::floatKernels().split(in, planarIn[0], planarIn[1], n);
        expander->runControlled(planarIn, planarOut, n);
        ve::floatKernels().join(planarOut[0], planarOut[1], out, n);
        in += 2 * n;
        out += 2 * n;
        frames -= n;
    }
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
    if (expander->stage.neutral()) {
        expander->rememberPcm16(in, frames);
        expander->engine->processPcm16(in, out, frames);
        return VE_OK;
    }
    // Follows the same piecewise path as the interleaved form, converting to float on the way in
    // and back to 16-bit on the way out.
    float* planarIn[2] = {expander->inLeft, expander->inRight};
    float* planarOut[2] = {expander->outLeft, expander->outRight};
    while (frames > 0) {
        const std::size_t n = std::min(frames, kBlock);
        for (std::size_t i = 0; i < n; ++i) {
            planarIn[0][i] = ve::pcm16ToFloat(in[2 * i]);
            planarIn[1][i] = ve::pcm16ToFloat(in[2 * i + 1]);
        }
        expander->runControlled(planarIn, planarOut, n);
        for (std::size_t i = 0; i < n; ++i) {
            out[2 * i] = ve::floatToPcm16(planarOut[0][i]);
            out[2 * i + 1] = ve::floatToPcm16(planarOut[1][i]);
        }
        in += 2 * n;
        out += 2 * n;
        frames -= n;
    }
    return VE_OK;
}

int ve_expander_set_param(ve_expander* expander, int param, float value) {
    // Parameters outside the expander's set are refused before anything is stored.
    if (expander == nullptr || !ve::parameterOf(param, VE_ENGINE_EXPANDER)) {
        return VE_ERROR_INVALID_ARGUMENT;
    }
    // A rejected value leaves the stored setting unchanged and applies nothing.
    if (!store(expander, param, value)) return VE_ERROR_INVALID_ARGUMENT;
    expander->apply(param);
    return VE_OK;
}

// Returns the setting as stored after clamping, or NAN for a null handle or a parameter the
// expander lacks.
float ve_expander_get_param(const ve_expander* expander, int param) {
    if (expander == nullptr || !ve::parameterOf(param, VE_ENGINE_EXPANDER)) return NAN;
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
    // One apply is enough: input scale left takes the default branch, which sends both input gains
    // and refreshes the prediction.
    expander->apply(VE_PARAM_INPUT_SCALE_LEFT);
    // Returns invalid argument if either value was ignored, even though the other has already
    // taken effect.
    return ignoredUnless(left && right);
}

int ve_expander_set_input_delay(ve_expander* expander, uint32_t left_frames,
                                uint32_t right_frames) {
    if (expander == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    // Frame counts beyond what a float holds exactly are clamped anyway.
    const float limit = 16777216.0f;
    // Example: 20,000,000 frames is passed as 16777216 and then capped at maxDelay.
    store(expander, VE_PARAM_DELAY_LEFT, left_frames < 16777216u ? float(left_frames) : limit);
    store(expander, VE_PARAM_DELAY_RIGHT, right_frames < 16777216u ? float(right_frames) : limit);
    // Calls applyDelays directly, as apply would for a delay, with no prediction update.
    expander->applyDelays();
    return VE_OK;
}

// Only the switch from on to off resets. Turning on again, or repeating the same value, leaves the
// signal state alone.
int ve_expander_set_enabled(ve_expander* expander, int enabled) {
    if (expander == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    // Leaving processing clears the signal state, so processing resumes from silence.
    if (expander->enabled != 0 && enabled == 0) {
        expander->engine->reset();
        expander->stage.reset();
    }
    // Any nonzero argument is stored as 1.
    expander->enabled = enabled != 0 ? 1 : 0;
    return VE_OK;
}

int ve_expander_reset(ve_expander* expander) {
    if (expander == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    expander->engine->reset();
    expander->stage.reset();
    return VE_OK;
}

uint32_t ve_expander_latency(const ve_expander* expander) {
    // Returns 0 for a null handle; otherwise the engine's latency, which the stage was also opened
    // with.
    return expander == nullptr ? 0 : expander->engine->latency();
}

}  // extern "C"
