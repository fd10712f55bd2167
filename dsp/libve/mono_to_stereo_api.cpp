// The mono-to-stereo handle: checks every argument and drives the engine of the configured
// back-end, its width and balance, and the controls that follow.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "dsp/controls/mono_to_stereo_width.h"
#include "dsp/controls/output_stage.h"
#include "dsp/controls/response_model.h"
#include "dsp/float/float_kernels.h"
#include "dsp/libve/engines.h"
#include "dsp/libve/parameter_table.h"
#include "dsp/libve/sample_conversion.h"
#include "ve.h"

namespace {

// Block size of the controlled path: the scratch arrays below and every runBlock call cover at
// most this many frames, the most the output stage takes per call.
constexpr std::size_t kBlock = ve::controls::OutputStage::kMaxBlock;

// Decibels to linear amplitude: 0 dB gives 1, +20 dB gives 10, -6 dB about 0.5.
double linear(float decibels) {
    return std::pow(10.0, double(decibels) / 20.0);
}

}  // namespace

// Handle state: the back-end engine, owned and deleted with the handle, the stored settings
// indexed by parameter, and the width, output stage and response prediction that act on the
// engine's output.
struct ve_mono_to_stereo {
    ve::MonoToStereoEngine* engine = nullptr;
    // Nonzero runs audio through the engine; zero copies the mono input to both channels
    // untouched.
    int enabled = 1;
    float settings[VE_PARAM_COUNT_V1_2] = {};
    ve::controls::MonoToStereoWidth width;
    ve::controls::OutputStage stage;
    ve::controls::MonoToStereoResponse response;

    // Scratch for one block: mono holds the handle's own copy of the input, outLeft and outRight
    // the planar result before it is interleaved or narrowed.
    float mono[kBlock], outLeft[kBlock], outRight[kBlock];

    ~ve_mono_to_stereo() { delete engine; }

    float setting(int param) const { return settings[param]; }
    // A switch parameter counts as on for any nonzero value.
    bool on(int param) const { return settings[param] != 0.0f; }

    // When the width reports no activity and the stage reports neutral, the process functions skip
    // both and hand the caller's buffers straight to the engine.
    bool neutral() const { return !width.active() && stage.neutral(); }

    void applyPrediction() {
        // Level match balances the channels, so the prediction is that of the centred form.
        double gains[ve::controls::ResponseGrid::kPoints];
        // Width and mix go in as fractions (150 % as 1.5), and the same gains are given to both
        // channels.
        response.centredPowerGains(setting(VE_PARAM_WIDTH) / 100.0, setting(VE_PARAM_MIX) / 100.0,
                                   on(VE_PARAM_BASS_MONO), gains);
        stage.levelMatch().setPredictedGains(gains, gains);
    }

    // Reads the value already settled into settings and pushes it into the control that owns it.
    // Width, mix, level match and both bass settings then refresh the level-match prediction;
    // output gain and the mono guard return before that.
    void apply(int param) {
        switch (param) {
            case VE_PARAM_WIDTH:
                width.setWidth(setting(VE_PARAM_WIDTH) / 100.0);
                break;
            case VE_PARAM_MIX:
                stage.setMix(setting(VE_PARAM_MIX) / 100.0);
                break;
            case VE_PARAM_OUTPUT_GAIN:
                stage.setOutputGain(linear(setting(VE_PARAM_OUTPUT_GAIN)));
                return;
            case VE_PARAM_LEVEL_MATCH:
                // Level match drives both the centring of the width stage and the stage's level
                // matcher.
                width.setCentred(on(VE_PARAM_LEVEL_MATCH));
                stage.levelMatch().setEnabled(on(VE_PARAM_LEVEL_MATCH));
                break;
            case VE_PARAM_BASS:
                stage.bassMono().setCorner(setting(VE_PARAM_BASS));
                // The response model tracks the same corner so its prediction follows the bass
                // split.
                response.setSplitCorner(setting(VE_PARAM_BASS));
                break;
            case VE_PARAM_BASS_MONO:
                stage.bassMono().setEnabled(on(VE_PARAM_BASS_MONO));
                break;
            // Every parameter not named above lands here, and all four guard settings are
            // reapplied together whichever one changed.
            default: {  // the mono guard
                ve::controls::MonoGuard& guard = stage.guard();
                guard.setEnabled(on(VE_PARAM_MONO_GUARD));
                guard.setThreshold(setting(VE_PARAM_MONO_GUARD_THRESHOLD));
                // Attack and release are stored in milliseconds and passed in seconds: 10 ms
                // becomes 0.01.
                guard.setAttack(setting(VE_PARAM_MONO_GUARD_ATTACK) / 1000.0);
                guard.setRelease(setting(VE_PARAM_MONO_GUARD_RELEASE) / 1000.0);
                return;
            }
        }
        applyPrediction();
    }

    // While the controls stand aside they keep the input's last frames (`tail`, the last n of
    // `frames`; n covers the history whenever frames does).
    void remember(const float* tail, std::size_t n, std::size_t frames) {
        // The width keeps the last n frames; the stage is told to skip the frames - n before them
        // and then keeps the n themselves. With frames 100 and n 100 nothing is skipped; with
        // frames kBlock + 10 it skips 10 and keeps the last kBlock.
        width.remember(tail, n);
        stage.skip(frames - n);
        stage.remember(&tail, n);
    }
    void rememberFloat(const float* in, std::size_t frames) {
        const std::size_t n = std::min(frames, kBlock);
        // Points at the last n input frames; the whole call still counts toward the stage's
        // position.
        remember(in + (frames - n), n, frames);
    }
    void rememberPcm16(const int16_t* in, std::size_t frames) {
        const std::size_t n = std::min(frames, kBlock);
        // Only the tail is converted, into the mono scratch, since no more than kBlock frames are
        // kept.
        for (std::size_t i = 0; i < n; ++i) mono[i] = ve::pcm16ToFloat(in[frames - n + i]);
        remember(mono, n, frames);
    }

    // The engine, the width and the controls over one block; `in` is our own copy.
    void runBlock(const float* in, float* left, float* right, std::size_t n) {
        // The stage captures the dry input before the engine writes the outputs; the width then
        // works on left and right with the same input, and the stage processes the result last.
        stage.capture(&in, n);
        float* out[2] = {left, right};
        engine->processPlanar(in, out, n);
        width.run(in, left, right, n);
        stage.process(out, n);
    }
};

extern "C" {

// Validates the output pointer and config, designs for the sample rate, then builds the handle
// with the packed or float engine as configured, the response model, the width and the stage. Any
// failed piece deletes the handle and reports out of memory, leaving *engine null.
int ve_mono_to_stereo_create(const ve_config* config, ve_mono_to_stereo** engine) {
    if (engine == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    *engine = nullptr;
    ve::EngineConfig settings;
    const int result = ve::readConfig(config, &settings);
    if (result != VE_OK) return result;
    ve32::MonoToStereoDesign design;
    // A rate the design cannot handle is refused before anything is allocated.
    if (!ve32::designMonoToStereo(settings.sampleRate, &design)) return VE_ERROR_UNSUPPORTED_RATE;

    ve_mono_to_stereo* made = new (std::nothrow) ve_mono_to_stereo();
    if (made == nullptr) return VE_ERROR_OUT_OF_MEMORY;
    made->engine = settings.packed ? ve::createPackedMonoToStereoEngine(settings)
                                   : ve::createFloatMonoToStereoEngine(design);
    // The response opens before the width, which takes its side scale.
    made->response.open(design, settings.sampleRate);
    // The stage is told the engine's latency, so the null check on the engine must come first; the
    // short-circuit guarantees it runs before the dereference.
    if (made->engine == nullptr ||
        !made->width.open(design, made->response.sideScale(), settings.smoothingSamples,
                          uint32_t(kBlock)) ||
        !made->stage.open(settings.sampleRate, 1, made->engine->latency(),
                          settings.smoothingSamples, ve32::kDefaultHighPassHz)) {
        delete made;
        return VE_ERROR_OUT_OF_MEMORY;
    }
    for (int p = 0; p < VE_PARAM_COUNT_V1_2; ++p) {
        // Every setting starts at its table default.
        made->settings[p] = ve::parameterInfo(p)->default_value;
    }
    // Pushes the defaults of parameters from VE_PARAM_COUNT_V1 onward into the controls; earlier
    // ones are only stored.
    for (int p = VE_PARAM_COUNT_V1; p < VE_PARAM_COUNT_V1_2; ++p) made->apply(p);
    // Reset after the defaults are applied, so the controls start from them with clear signal
    // state.
    made->width.reset();
    made->stage.reset();
    *engine = made;
    return VE_OK;
}

void ve_mono_to_stereo_destroy(ve_mono_to_stereo* engine) {
    delete engine;
}

int ve_mono_to_stereo_process(ve_mono_to_stereo* engine, const float* in, float* const* out,
                              size_t frames) {
    // The handle is checked first and zero frames succeed before the buffers are examined, so null
    // buffers pass when frames is zero.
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
            // If out[1] is the input it already holds the samples, so only out[0] is written;
            // memmove copes with partial overlap.
            if (out[1] != in) std::memmove(out[1], in, bytes);
            std::memmove(out[0], in, bytes);
        }
        return VE_OK;
    }
    if (engine->neutral()) {
        // Kept before the engine runs: an output may overwrite the input.
        engine->rememberFloat(in, frames);
        engine->engine->processPlanar(in, out, frames);
        return VE_OK;
    }
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(frames - done, kBlock);
        // Each block is copied through copyFinite into the handle's buffer, so the engine and
        // controls never read the caller's array, which an output may share.
        ve::copyFinite(in + done, engine->mono, n);
        engine->runBlock(engine->mono, out[0] + done, out[1] + done, n);
        done += n;
    }
    return VE_OK;
}

int ve_mono_to_stereo_process_interleaved(ve_mono_to_stereo* engine, const float* in, float* out,
                                          size_t frames) {
    if (engine == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    if (frames == 0) return VE_OK;
    if (in == nullptr || out == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    if (engine->enabled == 0) {
        // Bypass duplicates each mono sample into both slots of its frame.
        for (std::size_t i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = in[i];
        return VE_OK;
    }
    if (engine->neutral()) {
        engine->rememberFloat(in, frames);
        engine->engine->processInterleaved(in, out, frames);
        return VE_OK;
    }
    // The planar result is interleaved from the handle's scratch; in advances by n mono floats and
    // out by 2n.
    while (frames > 0) {
        const std::size_t n = std::min(frames, kBlock);
        ve::copyFinite(in, engine->mono, n);
        engine->runBlock(engine->mono, engine->outLeft, engine->outRight, n);
        ve::floatKernels().join(engine->outLeft, engine->outRight, out, n);
        in += n;
        out += 2 * n;
        frames -= n;
    }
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
    if (engine->neutral()) {
        engine->rememberPcm16(in, frames);
        engine->engine->processPcm16(in, out, frames);
        return VE_OK;
    }
    while (frames > 0) {
        const std::size_t n = std::min(frames, kBlock);
        // 16-bit samples widen to float for the controlled path and narrow back through
        // floatToPcm16 afterwards.
        for (std::size_t i = 0; i < n; ++i) engine->mono[i] = ve::pcm16ToFloat(in[i]);
        engine->runBlock(engine->mono, engine->outLeft, engine->outRight, n);
        for (std::size_t i = 0; i < n; ++i) {
            out[2 * i] = ve::floatToPcm16(engine->outLeft[i]);
            out[2 * i + 1] = ve::floatToPcm16(engine->outRight[i]);
        }
        in += n;
        out += 2 * n;
        frames -= n;
    }
    return VE_OK;
}

int ve_mono_to_stereo_set_param(ve_mono_to_stereo* engine, int param, float value) {
    // Parameters outside the table and those not marked for mono to stereo are refused.
    if (engine == nullptr || !ve::parameterOf(param, VE_ENGINE_MONO_TO_STEREO)) {
        return VE_ERROR_INVALID_ARGUMENT;
    }
    // Clamps to the table range with no extra ceiling (HUGE_VALF), rounds switches and rejects
    // non-finite values, storing only on success.
    if (!ve::settleParameter(param, value, HUGE_VALF, &engine->settings[param])) {
        return VE_ERROR_INVALID_ARGUMENT;
    }
    engine->apply(param);
    return VE_OK;
}

float ve_mono_to_stereo_get_param(const ve_mono_to_stereo* engine, int param) {
    // Invalid handles or parameters give NaN, since any finite float could be a real setting.
    if (engine == nullptr || !ve::parameterOf(param, VE_ENGINE_MONO_TO_STEREO)) return NAN;
    return engine->settings[param];
}

int ve_mono_to_stereo_set_enabled(ve_mono_to_stereo* engine, int enabled) {
    if (engine == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    // Leaving processing clears the signal state, so processing never resumes with stale audio.
    if (engine->enabled != 0 && enabled == 0) {
        // Only the change from enabled to disabled resets; disabling twice or enabling leaves
        // state alone.
        engine->engine->reset();
        engine->width.reset();
        engine->stage.reset();
    }
    // Any nonzero value enables and is stored as 1.
    engine->enabled = enabled != 0 ? 1 : 0;
    return VE_OK;
}

int ve_mono_to_stereo_reset(ve_mono_to_stereo* engine) {
    if (engine == nullptr) return VE_ERROR_INVALID_ARGUMENT;
    // Clears signal state only; the stored settings stay as they were.
    engine->engine->reset();
    engine->width.reset();
    engine->stage.reset();
    return VE_OK;
}

uint32_t ve_mono_to_stereo_latency(const ve_mono_to_stereo* engine) {
    // Only the engine's latency is reported; a null handle gives 0.
    return engine == nullptr ? 0 : engine->engine->latency();
}

}  // extern "C"
