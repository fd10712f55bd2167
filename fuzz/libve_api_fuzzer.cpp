// Fuzz target for the libve C interface. The input decodes to a configuration (any rate, back-end,
// table, maximum delay and smoothing time, sometimes a short struct_size) and a sequence of calls:
// parameters by number with any float, delays, float (planar and interleaved, in place or not)
// and 16-bit process calls of any length with material beyond +-1.0 and non-finite samples,
// enable, reset, and calls with null arguments. Two engines receive the same calls.
//
// Checked: no sanitizer finding; creation succeeds exactly when the published facts say it can;
// a setting reads back as the value set clamped to the published range, and a non-finite one is
// refused and changes nothing; while enabled, float outputs are finite; bypassed blocks come out
// unchanged; on the float back-end, planar calls on one engine and interleaved calls split
// anywhere on the other give the same bits; after the calls, two seconds of silence (after the
// delays and ramps) come out silent.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/signals.h"
#include "ve.h"

namespace {

using ve::fuzz::FuzzInput;

constexpr std::size_t kFrameBudget = std::size_t{1} << 16;
constexpr uint32_t kOtherRates[] = {0,     1,      4000,   7999,   44000,  88200,
                                    96000, 176400, 192000, 192001, 384000, 0xFFFFFFFFu};

// Float material: music-like levels, levels far beyond full scale, and the values that break
// arithmetic, sprinkled in.
void fillFloat(FuzzInput& in, float* out, std::size_t samples) {
    std::vector<int16_t> base(samples);
    ve::fuzz::fillSignal16(in, base.data(), samples);
    constexpr float kScales[] = {1.0f / 32768, 1.0f / 32768, 4.0f / 32768, 1000.0f / 32768,
                                 1e30f / 32768};
    const float scale = kScales[in.choice(5)];
    for (std::size_t i = 0; i < samples; ++i) out[i] = float(base[i]) * scale;
    for (unsigned k = in.choice(4); k > 0 && samples > 0; --k) {
        out[in.integral<uint16_t>() % samples] = in.anyFloat();
    }
}

bool allFinite(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// The expander and the mono-to-stereo engine behind one shape.
struct Engine {
    bool expander;
    ve_expander* e = nullptr;
    ve_mono_to_stereo* m = nullptr;

    Engine(bool isExpander) : expander(isExpander) {}
    ~Engine() {
        ve_expander_destroy(e);
        ve_mono_to_stereo_destroy(m);
    }
    int create(const ve_config* config) {
        return expander ? ve_expander_create(config, &e) : ve_mono_to_stereo_create(config, &m);
    }
    bool made() const { return expander ? e != nullptr : m != nullptr; }
    unsigned channels() const { return expander ? 2 : 1; }
    int setParam(int param, float value) {
        return expander ? ve_expander_set_param(e, param, value)
                        : ve_mono_to_stereo_set_param(m, param, value);
    }
    float getParam(int param) const {
        return expander ? ve_expander_get_param(e, param) : ve_mono_to_stereo_get_param(m, param);
    }
    int setEnabled(int enabled) {
        return expander ? ve_expander_set_enabled(e, enabled)
                        : ve_mono_to_stereo_set_enabled(m, enabled);
    }
    int reset() { return expander ? ve_expander_reset(e) : ve_mono_to_stereo_reset(m); }
    uint32_t latency() const {
        return expander ? ve_expander_latency(e) : ve_mono_to_stereo_latency(m);
    }
    // Planar (expander: `in` holds two planes one after the other; mono: one plane).
    int planar(const float* in, float* out, std::size_t frames) {
        float* const outs[2] = {out, out + frames};
        if (expander) {
            const float* const ins[2] = {in, in + frames};
            return ve_expander_process(e, ins, outs, frames);
        }
        return ve_mono_to_stereo_process(m, in, outs, frames);
    }
    int interleaved(const float* in, float* out, std::size_t frames) {
        return expander ? ve_expander_process_interleaved(e, in, out, frames)
                        : ve_mono_to_stereo_process_interleaved(m, in, out, frames);
    }
    int pcm16(const int16_t* in, int16_t* out, std::size_t frames) {
        return expander ? ve_expander_process_s16(e, in, out, frames)
                        : ve_mono_to_stereo_process_s16(m, in, out, frames);
    }
};

// Interleaved stereo from two planes, and back.
std::vector<float> interleave(const std::vector<float>& planes, std::size_t frames) {
    std::vector<float> out(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[2 * i] = planes[i];
        out[2 * i + 1] = planes[frames + i];
    }
    return out;
}

// Split points for the second engine: anywhere, including empty calls and single frames.
template <class F>
void inPieces(FuzzInput& in, std::size_t frames, F call) {
    std::size_t done = 0;
    while (done < frames) {
        std::size_t n = frames - done;
        switch (in.choice(4)) {
            case 0:
                n = std::min<std::size_t>(n, 1);
                break;
            case 1:
                n = std::min<std::size_t>(n, in.byte());
                break;
            case 2:
                n = std::min<std::size_t>(n, 1 + in.integral<uint16_t>() % 4096);
                break;
            default:
                break;
        }
        call(done, n);
        done += n;
    }
}

struct Run {
    FuzzInput& in;
    Engine& a;  // planar float calls, one per block
    Engine& b;  // interleaved float calls split anywhere
    bool packed;
    uint32_t maxDelay;
    bool enabled = true;
    uint32_t longestDelay = 0;  // the longest delay asked for, as far as the configuration allows

    void processFloat(std::size_t frames) {
        const unsigned channels = a.channels();
        std::vector<float> planes(frames * channels);
        fillFloat(in, planes.data(), planes.size());
        // Planar, in place on the left (and right) plane when the input chooses it.
        const bool inPlace = in.flag();
        std::vector<float> outA(2 * frames);
        if (inPlace) std::copy(planes.begin(), planes.end(), outA.begin());
        VE_FUZZ_CHECK(a.planar(inPlace ? outA.data() : planes.data(), outA.data(), frames) ==
                      VE_OK);

        const std::vector<float> input =
            channels == 2 ? interleave(planes, frames) : planes;  // mono stays one plane
        std::vector<float> outB(2 * frames);
        inPieces(in, frames, [&](std::size_t at, std::size_t n) {
            VE_FUZZ_CHECK(b.interleaved(input.data() + at * channels, outB.data() + 2 * at, n) ==
                          VE_OK);
        });

        const std::vector<float> planarAsInterleaved = interleave(outA, frames);
        if (!enabled) {
            const std::vector<float> expected =
                channels == 2
                    ? input
                    : interleave(
                          [&] {
                              std::vector<float> twice(2 * frames);
                              std::copy(planes.begin(), planes.end(), twice.begin());
                              std::copy(planes.begin(), planes.end(), twice.begin() + frames);
                              return twice;
                          }(),
                          frames);
            VE_FUZZ_CHECK(sameBits(planarAsInterleaved, expected));
            VE_FUZZ_CHECK(sameBits(outB, expected));
            return;
        }
        VE_FUZZ_CHECK(allFinite(outA));
        VE_FUZZ_CHECK(allFinite(outB));
        if (!packed) VE_FUZZ_CHECK(sameBits(planarAsInterleaved, outB));
    }

    void processPcm16(std::size_t frames) {
        const unsigned channels = a.channels();
        std::vector<int16_t> input(frames * channels);
        ve::fuzz::fillSignal16(in, input.data(), input.size());
        std::vector<int16_t> outA(2 * frames);
        VE_FUZZ_CHECK(a.pcm16(input.data(), outA.data(), frames) == VE_OK);
        // The expander may work in place.
        std::vector<int16_t> outB = channels == 2 ? input : std::vector<int16_t>(2 * frames);
        const int16_t* source = channels == 2 ? outB.data() : input.data();
        inPieces(in, frames, [&](std::size_t at, std::size_t n) {
            VE_FUZZ_CHECK(b.pcm16(source + at * channels, outB.data() + 2 * at, n) == VE_OK);
        });
        if (!packed) VE_FUZZ_CHECK(outA == outB);
        if (!enabled) {
            for (std::size_t i = 0; i < frames; ++i) {
                for (unsigned ch = 0; ch < 2; ++ch) {
                    const int16_t expected = input[i * channels + (channels == 2 ? ch : 0)];
                    VE_FUZZ_CHECK(outA[2 * i + ch] == expected);
                }
            }
        }
    }

    void setParam() {
        const int param = in.choice(8) != 0 ? int(in.choice(unsigned(ve_param_count())))
                                            : int(in.integral<int32_t>());
        const float value = in.anyFloat();
        const ve_param_info* info = ve_param_get_info(param);
        const bool known =
            info != nullptr &&
            (info->engines & (a.expander ? VE_ENGINE_EXPANDER : VE_ENGINE_MONO_TO_STEREO));
        const float before = known ? a.getParam(param) : 0.0f;
        const int resultA = a.setParam(param, value);
        const int resultB = b.setParam(param, value);
        VE_FUZZ_CHECK(resultA == resultB);
        if (!known) {
            VE_FUZZ_CHECK(resultA == VE_ERROR_INVALID_ARGUMENT);
            return;
        }
        const float after = a.getParam(param);
        VE_FUZZ_CHECK(std::isfinite(after));
        VE_FUZZ_CHECK(after >= info->minimum && after <= info->maximum);
        VE_FUZZ_CHECK(std::memcmp(&after, &before, sizeof after) == 0 || resultA == VE_OK);
        if (!std::isfinite(value)) {
            VE_FUZZ_CHECK(resultA != VE_OK);
            return;
        }
        // A finite value reads back clamped to the published range (for delays also to the
        // configured maximum), rounded for whole-number parameters.
        VE_FUZZ_CHECK(resultA == VE_OK);
        float ceiling = info->maximum;
        if (param == VE_PARAM_DELAY_LEFT || param == VE_PARAM_DELAY_RIGHT) {
            ceiling = std::min(ceiling, float(maxDelay));
        }
        float expected = std::clamp(value, info->minimum, ceiling);
        if (info->integer != 0) expected = std::round(expected);
        VE_FUZZ_CHECK(after == expected);
        if (param == VE_PARAM_DELAY_LEFT || param == VE_PARAM_DELAY_RIGHT) {
            longestDelay = std::max(longestDelay, uint32_t(after));
        }
    }
};

// Silence after everything else: once the delays have emptied and the ramps ended, two seconds
// of it come out below -96 dBFS (float; the packed back-end's engine is reset in long silence,
// so its output is exactly zero). The silence runs in chunks and may stop early once a whole
// chunk came out silent.
void checkRecovery(Engine& engine, uint32_t rate, uint32_t settleFrames, bool packed) {
    constexpr std::size_t kChunk = 4096;
    const float tolerance = packed ? 0.0f : 1.0f / 65536;
    const uint64_t total = 2ull * rate + settleFrames;
    std::vector<float> silence(kChunk * engine.channels(), 0.0f);
    std::vector<float> out(2 * kChunk);
    bool silent = false;
    for (uint64_t done = 0; done < total + kChunk; done += kChunk) {
        VE_FUZZ_CHECK(engine.interleaved(silence.data(), out.data(), kChunk) == VE_OK);
        VE_FUZZ_CHECK(allFinite(out));
        silent = std::all_of(out.begin(), out.end(),
                             [tolerance](float s) { return std::fabs(s) <= tolerance; });
        if (silent && done >= settleFrames) break;
    }
    VE_FUZZ_CHECK(silent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const bool expander = !in.flag();

    ve_config config;
    uint32_t rate = 0;
    switch (in.choice(4)) {
        case 0:
        case 1: {
            const uint32_t* rates = nullptr;
            const std::size_t count = ve_tabulated_rates(&rates);
            rate = rates[in.choice(unsigned(count))];
            break;
        }
        case 2:
            rate = kOtherRates[in.choice(sizeof(kOtherRates) / sizeof(kOtherRates[0]))];
            break;
        default:
            rate = in.integral<uint32_t>();
            break;
    }
    VE_FUZZ_CHECK(ve_config_init(&config, rate) == VE_OK);
    VE_FUZZ_CHECK(ve_config_init(nullptr, rate) == VE_ERROR_INVALID_ARGUMENT);
    if (in.flag())
        config.backend = in.choice(4) != 0 ? int32_t(in.choice(3)) : in.integral<int32_t>();
    if (in.flag())
        config.table = in.choice(4) != 0 ? int32_t(in.choice(2)) : in.integral<int32_t>();
    if (in.flag()) config.max_delay = in.flag() ? in.integral<uint16_t>() : in.integral<uint32_t>();
    if (in.flag()) config.smoothing_ms = in.flag() ? float(in.byte()) : in.anyFloat();
    if (in.choice(16) == 0) config.struct_size = in.integral<uint32_t>();

    Engine a(expander), b(expander);
    const int result = a.create(&config);
    VE_FUZZ_CHECK(b.create(&config) == result);
    VE_FUZZ_CHECK((result == VE_OK) == a.made());
    VE_FUZZ_CHECK(a.made() == b.made());
    VE_FUZZ_CHECK(ve_strerror(result) != nullptr);
    uint32_t latency = 0;
    const int latencyResult =
        ve_latency(expander ? VE_ENGINE_EXPANDER : VE_ENGINE_MONO_TO_STEREO, &config, &latency);
    VE_FUZZ_CHECK(latencyResult == result || result == VE_ERROR_OUT_OF_MEMORY);
    if (result != VE_OK) {
        // Only configurations the published facts rule out may fail.
        const bool valid =
            config.struct_size >= sizeof(ve_config) && ve_rate_supported(rate) &&
            ve_backend_available(config.backend) &&
            (config.table == VE_TABLE_POLES || config.table == VE_TABLE_SECTIONS) &&
            config.smoothing_ms >= 0.0f && config.smoothing_ms <= 1000.0f &&
            config.max_delay <= uint32_t(ve_param_get_info(VE_PARAM_DELAY_LEFT)->maximum);
        VE_FUZZ_CHECK(!valid || result == VE_ERROR_UNSUPPORTED_BACKEND);
        return 0;
    }
    VE_FUZZ_CHECK(ve_rate_supported(rate) == 1);
    VE_FUZZ_CHECK(a.latency() == latency);
    const bool packed = config.backend == VE_BACKEND_PACKED;

    Run run{in, a, b, packed, config.max_delay};
    std::size_t budget = kFrameBudget;
    for (int call = 0; call < 64 && !in.empty(); ++call) {
        switch (in.choice(10)) {
            case 0:
            case 1:
                run.setParam();
                break;
            case 2:
            case 3: {
                const std::size_t frames = in.frames(uint32_t(budget));
                budget -= frames;
                run.processFloat(frames);
                break;
            }
            case 4: {
                const std::size_t frames = in.frames(uint32_t(budget));
                budget -= frames;
                run.processPcm16(frames);
                break;
            }
            case 5: {
                const int enabled = in.flag() ? int(in.choice(2)) : in.integral<int32_t>();
                VE_FUZZ_CHECK(a.setEnabled(enabled) == VE_OK && b.setEnabled(enabled) == VE_OK);
                run.enabled = enabled != 0;
                break;
            }
            case 6:
                VE_FUZZ_CHECK(a.reset() == VE_OK && b.reset() == VE_OK);
                break;
            case 7: {
                if (!expander) break;
                const uint32_t left = in.flag() ? in.byte() : in.integral<uint32_t>();
                const uint32_t right = in.flag() ? in.byte() : in.integral<uint32_t>();
                VE_FUZZ_CHECK(ve_expander_set_input_delay(a.e, left, right) == VE_OK);
                VE_FUZZ_CHECK(ve_expander_set_input_delay(b.e, left, right) == VE_OK);
                run.longestDelay = std::max({run.longestDelay, std::min(left, config.max_delay),
                                             std::min(right, config.max_delay)});
                break;
            }
            case 8: {
                // Null arguments are refused, and zero frames need no buffers at all.
                float sample = 0.0f;
                float* const nulls[2] = {nullptr, nullptr};
                VE_FUZZ_CHECK(a.interleaved(nullptr, &sample, 1) == VE_ERROR_INVALID_ARGUMENT);
                VE_FUZZ_CHECK(a.interleaved(&sample, nullptr, 1) == VE_ERROR_INVALID_ARGUMENT);
                VE_FUZZ_CHECK(a.interleaved(nullptr, nullptr, 0) == VE_OK);
                VE_FUZZ_CHECK(a.pcm16(nullptr, nullptr, 0) == VE_OK);
                if (expander) {
                    VE_FUZZ_CHECK(ve_expander_process(a.e, nullptr, nulls, 1) ==
                                  VE_ERROR_INVALID_ARGUMENT);
                    VE_FUZZ_CHECK(ve_expander_process(nullptr, nullptr, nulls, 1) ==
                                  VE_ERROR_INVALID_ARGUMENT);
                } else {
                    VE_FUZZ_CHECK(ve_mono_to_stereo_process(a.m, &sample, nulls, 1) ==
                                  VE_ERROR_INVALID_ARGUMENT);
                }
                break;
            }
            default:
                VE_FUZZ_CHECK(a.latency() == latency);
                break;
        }
    }

    // Delays and ramps settle within the longest delay and the smoothing time.
    const uint32_t smoothing = uint32_t(std::ceil(double(config.smoothing_ms) * rate / 1000.0));
    const uint32_t settle = run.longestDelay + smoothing + a.latency() + 64;
    checkRecovery(a, rate, settle, packed);
    return 0;
}
