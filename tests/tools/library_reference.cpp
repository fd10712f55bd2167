/*
 * Reference outputs for tests, made by calling the engine libraries directly rather than through
 * the ve program. Each public function opens an expander or mono-to-stereo engine (the libve C API
 * or the ve32 API), feeds the whole signal through the shared `inBlocks` loop in pieces of a
 * chosen size, closes the engine and returns the interleaved stereo result. libve engines are
 * configured through `configFor` and `startAsProducts` before a reset; ve32 engines get only the
 * expander settings in `ExpanderParameters`. `quantize` and `toFloat` move samples between float
 * and integer grids so results can be compared with files.
 */
#include "library_reference.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <stdexcept>

#include "ve32.h"

namespace ve_test {
namespace {

// Builds a config for the given rate and backend; `sectionTable` picks `VE_TABLE_SECTIONS`,
// otherwise `VE_TABLE_POLES`.
ve_config configFor(int sampleRate, ve_backend backend, bool sectionTable) {
    ve_config config;
    ve_config_init(&config, static_cast<uint32_t>(sampleRate));
    config.backend = backend;
    config.table = sectionTable ? VE_TABLE_SECTIONS : VE_TABLE_POLES;
    return config;
}

// ve starts the library's later settings where products start them (level match on).
template <class Set>
void startAsProducts(uint32_t engine, Set set) {
    // Only parameters numbered from `VE_PARAM_COUNT_V1` up are touched, and only those whose
    // `engines` mask includes this engine; each gets its `product_default`, passed to the
    // engine-specific setter given as `set`.
    for (int param = VE_PARAM_COUNT_V1; param < ve_param_count(); ++param) {
        const ve_param_info* info = ve_param_get_info(param);
        if ((info->engines & engine) != 0) set(param, info->product_default);
    }
}

ve_expander* openExpander(int sampleRate, ve_backend backend, const ExpanderParameters& p) {
    ve_config config = configFor(sampleRate, backend, p.sectionTable);
    ve_expander* expander = nullptr;
    // Creation failure is thrown, so a test fails loudly instead of processing with a null engine.
    if (ve_expander_create(&config, &expander) != VE_OK)
        throw std::runtime_error("ve_expander_create failed");
    startAsProducts(VE_ENGINE_EXPANDER,
                    [&](int param, float v) { ve_expander_set_param(expander, param, v); });
    ve_expander_set_spread(expander, p.spreadDb);
    ve_expander_set_center(expander, p.centerDb);
    ve_expander_set_input_scale(expander, p.scaleLeftDb, p.scaleRightDb);
    ve_expander_set_input_delay(expander, p.delayLeft, p.delayRight);
    // Reset comes after every setter so the engine starts from these values; resetting first would
    // leave the later settings to ramp in.
    ve_expander_reset(expander);  // the settings from the first frame, no ramps
    return expander;
}

ve_mono_to_stereo* openMonoToStereo(int sampleRate, ve_backend backend) {
    ve_config config = configFor(sampleRate, backend, false);
    ve_mono_to_stereo* engine = nullptr;
    if (ve_mono_to_stereo_create(&config, &engine) != VE_OK)
        throw std::runtime_error("ve_mono_to_stereo_create failed");
    startAsProducts(VE_ENGINE_MONO_TO_STEREO,
                    [&](int param, float v) { ve_mono_to_stereo_set_param(engine, param, v); });
    ve_mono_to_stereo_reset(engine);
    return engine;
}

// Calls process(in, out, frames) over the signal in pieces of `block` frames.
template <typename Sample, typename Process>
std::vector<Sample> inBlocks(const std::vector<Sample>& input, size_t inChannels, size_t block,
                             Process process) {
    // A trailing partial input frame is dropped by this division, and the output always has two
    // channels per frame whatever `inChannels` is.
    size_t frames = input.size() / inChannels;
    // `max(frames, 1)` keeps the block nonzero even for an empty signal, where the loop below does
    // not run anyway.
    if (block == kWholeSignal) block = std::max<size_t>(frames, 1);
    std::vector<Sample> out(frames * 2);
    // The last call gets the remainder: 10000 frames in blocks of 4096 are processed as 4096, 4096
    // and 1808.
    for (size_t at = 0; at < frames; at += block)
        process(input.data() + at * inChannels, out.data() + at * 2, std::min(block, frames - at));
    return out;
}

void* openVe32Expander(int sampleRate, const ExpanderParameters& p) {
    void* handle = nullptr;
    // The MMX backend is always requested; section shaping is the only optional flag. No later
    // library parameters are applied to ve32 engines.
    unsigned flags = VE32_BACKEND_MMX | (p.sectionTable ? VE32_FLAG_SECTION_SHAPING : 0u);
    if (veOpen(&handle, sampleRate, flags) != VE32_OK) throw std::runtime_error("veOpen failed");
    veSetSpread(handle, p.spreadDb);
    veSetCenter(handle, p.centerDb);
    veSetInputScale(handle, p.scaleLeftDb, p.scaleRightDb);
    // The ve32 API takes the delays as `int`, so they are narrowed here.
    veSetInputDelay(handle, static_cast<int>(p.delayLeft), static_cast<int>(p.delayRight));
    return handle;
}

}  // namespace

std::vector<float> libveExpand(const std::vector<float>& stereo, int sampleRate, ve_backend backend,
                               const ExpanderParameters& parameters, size_t block) {
    ve_expander* expander = openExpander(sampleRate, backend, parameters);
    auto out = inBlocks(stereo, 2, block, [&](const float* in, float* o, size_t n) {
        ve_expander_process_interleaved(expander, in, o, n);
    });
    ve_expander_destroy(expander);
    return out;
}

std::vector<float> libveMonoToStereo(const std::vector<float>& mono, int sampleRate,
                                     ve_backend backend, size_t block) {
    ve_mono_to_stereo* engine = openMonoToStereo(sampleRate, backend);
    auto out = inBlocks(mono, 1, block, [&](const float* in, float* o, size_t n) {
        ve_mono_to_stereo_process_interleaved(engine, in, o, n);
    });
    ve_mono_to_stereo_destroy(engine);
    return out;
}

std::vector<int16_t> libveExpand16(const std::vector<int16_t>& stereo, int sampleRate,
                                   ve_backend backend, const ExpanderParameters& parameters,
                                   size_t block) {
    ve_expander* expander = openExpander(sampleRate, backend, parameters);
    auto out = inBlocks(stereo, 2, block, [&](const int16_t* in, int16_t* o, size_t n) {
        ve_expander_process_s16(expander, in, o, n);
    });
    ve_expander_destroy(expander);
    return out;
}

std::vector<int16_t> libveMonoToStereo16(const std::vector<int16_t>& mono, int sampleRate,
                                         ve_backend backend, size_t block) {
    ve_mono_to_stereo* engine = openMonoToStereo(sampleRate, backend);
    auto out = inBlocks(mono, 1, block, [&](const int16_t* in, int16_t* o, size_t n) {
        ve_mono_to_stereo_process_s16(engine, in, o, n);
    });
    ve_mono_to_stereo_destroy(engine);
    return out;
}

std::vector<int16_t> ve32Expand16(const std::vector<int16_t>& stereo, int sampleRate,
                                  const ExpanderParameters& parameters, size_t block) {
    void* handle = openVe32Expander(sampleRate, parameters);
    auto out = inBlocks(stereo, 2, block, [&](const int16_t* in, int16_t* o, size_t n) {
        veProcess16(handle, in, o, static_cast<unsigned>(n));
    });
    veClose(handle);
    return out;
}

std::vector<int16_t> ve32MonoToStereo16(const std::vector<int16_t>& mono, int sampleRate,
                                        size_t block) {
    void* handle = nullptr;
    // The mono-to-stereo ve32 engine takes no parameters beyond rate and backend.
    if (m2sOpen(&handle, sampleRate, VE32_BACKEND_MMX) != VE32_OK)
        throw std::runtime_error("m2sOpen failed");
    auto out = inBlocks(mono, 1, block, [&](const int16_t* in, int16_t* o, size_t n) {
        m2sProcess16(handle, in, o, static_cast<unsigned>(n));
    });
    m2sClose(handle);
    return out;
}

std::vector<int32_t> quantize(const std::vector<float>& samples, int bits) {
    // `scale` is 2^(bits-1): for 16 bits it is 32768, so 0.5 becomes 16384, 1.0 would be 32768 and
    // is clamped to 32767, and -1.0 stays -32768.
    const double scale = std::ldexp(1.0, bits - 1);
    std::vector<int32_t> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        // `nearbyint` follows the current floating-point rounding mode, which by default sends
        // ties to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
        double value = std::nearbyint(static_cast<double>(samples[i]) * scale);  // ties to even
        out[i] = static_cast<int32_t>(std::clamp(value, -scale, scale - 1.0));
    }
    return out;
}

std::vector<float> toFloat(const std::vector<int16_t>& samples) {
    std::vector<float> out(samples.size());
    // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0, the inverse of
    // `quantize` at 16 bits.
    for (size_t i = 0; i < samples.size(); ++i) out[i] = static_cast<float>(samples[i]) / 32768.0f;
    return out;
}

}  // namespace ve_test
