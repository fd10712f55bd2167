// Runs one engine over a given number of calls and nothing else, so that an instruction counter
// (callgrind) run on it twice, with N and 5N calls, gives the cost of 4N calls with the program's
// set-up and tear-down cancelled out. See count_instructions.sh.
//
//   engine_driver LIBRARY ENGINE BACKEND LAYOUT RATE FRAMES CALLS
//     LIBRARY  ve | ve32
//     ENGINE   expander | mono2stereo
//     BACKEND  float | packed
//     LAYOUT   planar | interleaved | s16   (ve32 takes s16 only)
// Prints nothing on success; exits 1 with a message when the engine cannot be opened.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ve.h"
#include "ve32.h"

namespace {

// Input is built for 16 calls and then reused in a cycle: call c reads slice c mod 16.
constexpr std::size_t kDistinctCalls = 16;

// main sets every field from the command line.
struct Options {
    bool libve = true;
    bool expander = true;
    bool packed = false;
    std::string layout = "planar";
    uint32_t rate = 44100;
    std::size_t frames = 1024;
    std::size_t calls = 100;
};

// Noise with a tone in common, at about -8 dBFS: the filters never see silence.
std::vector<float> signal(std::size_t count, unsigned seed) {
    // Each channel gets its own noise seed; the ramp added on top is the same for both. The ramp
    // rises by 0.001 per sample and restarts every 100 samples, about 441 Hz at 44100 Hz.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = noise(random) + 0.1f * float(i % 100) / 100.0f;
    }
    return out;
}

// The input stays within 0.3 + 0.099 = 0.399, at most about ±13074 after scaling, so the int16
// cast never overflows.
std::vector<int16_t> toPcm16(const std::vector<float>& samples) {
    std::vector<int16_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = int16_t(samples[i] * 32767.0f);
    return out;
}

// Builds every layout from the same signal. The interleaved buffer holds stereo pairs for the
// expander and just the left signal for mono-to-stereo, and the 16-bit input is converted from
// that buffer.
int runLibve(const Options& o) {
    ve_config config;
    ve_config_init(&config, o.rate);
    config.backend = o.packed ? VE_BACKEND_PACKED : VE_BACKEND_FLOAT;
    const std::size_t span = kDistinctCalls * o.frames;
    const std::size_t inChannels = o.expander ? 2 : 1;
    const auto left = signal(span, 1);
    const auto right = signal(span, 2);
    std::vector<float> interleaved(span * inChannels);
    for (std::size_t i = 0; i < span; ++i) {
        if (o.expander) {
            interleaved[2 * i] = left[i];
            interleaved[2 * i + 1] = right[i];
        } else {
            interleaved[i] = left[i];
        }
    }
    const auto pcm = toPcm16(interleaved);
    std::vector<float> outLeft(o.frames), outRight(o.frames), outInterleaved(2 * o.frames);
    std::vector<int16_t> outPcm(2 * o.frames);
    float* out[2] = {outLeft.data(), outRight.data()};

    ve_expander* expander = nullptr;
    ve_mono_to_stereo* mono = nullptr;
    const int created = o.expander ? ve_expander_create(&config, &expander)
                                   : ve_mono_to_stereo_create(&config, &mono);
    if (created != VE_OK) {
        std::fprintf(stderr, "cannot create the engine: %s\n", ve_strerror(created));
        return 1;
    }
    for (std::size_t c = 0; c < o.calls; ++c) {
        // For example, with 1024 frames call 17 reads from 1024, the same slice as call 1.
        const std::size_t at = (c % kDistinctCalls) * o.frames;
        if (o.expander) {
            const float* in[2] = {left.data() + at, right.data() + at};
            if (o.layout == "planar") {
                ve_expander_process(expander, in, out, o.frames);
            } else if (o.layout == "interleaved") {
                ve_expander_process_interleaved(expander, interleaved.data() + 2 * at,
                                                outInterleaved.data(), o.frames);
            } else {
                // Interleaved stereo input advances two samples per frame, hence 2 × at; mono
                // input advances by at alone.
                ve_expander_process_s16(expander, pcm.data() + 2 * at, outPcm.data(), o.frames);
            }
        } else {
            if (o.layout == "planar") {
                ve_mono_to_stereo_process(mono, left.data() + at, out, o.frames);
            } else if (o.layout == "interleaved") {
                ve_mono_to_stereo_process_interleaved(mono, left.data() + at, outInterleaved.data(),
                                                      o.frames);
            } else {
                ve_mono_to_stereo_process_s16(mono, pcm.data() + at, outPcm.data(), o.frames);
            }
        }
    }
    ve_expander_destroy(expander);
    ve_mono_to_stereo_destroy(mono);
    return 0;
}

// ve32 runs always use the 16-bit entry points, and the layout argument is ignored. packed selects
// the MMX flags; anything else selects the FPU.
int runVe32(const Options& o) {
    const unsigned flags = o.packed ? VE32_BACKEND_MMX : VE32_BACKEND_FPU;
    const std::size_t inChannels = o.expander ? 2 : 1;
    const auto pcm = toPcm16(signal(kDistinctCalls * o.frames * inChannels, 3));
    std::vector<int16_t> output(2 * o.frames);
    void* handle = nullptr;
    const int opened =
        o.expander ? veOpen(&handle, int(o.rate), flags) : m2sOpen(&handle, int(o.rate), flags);
    if (opened != VE32_OK) {
        std::fprintf(stderr, "cannot open the engine (result %d)\n", opened);
        return 1;
    }
    for (std::size_t c = 0; c < o.calls; ++c) {
        // Slice c mod 16 of the 16-bit signal, inChannels samples per frame.
        const int16_t* in = pcm.data() + (c % kDistinctCalls) * o.frames * inChannels;
        if (o.expander) {
            veProcess16(handle, in, output.data(), unsigned(o.frames));
        } else {
            m2sProcess16(handle, in, output.data(), unsigned(o.frames));
        }
    }
    if (o.expander) {
        veClose(handle);
    } else {
        m2sClose(handle);
    }
    return 0;
}

}  // namespace

// Needs exactly seven arguments and exits 2 otherwise. Unrecognised words fall back to defaults:
// anything but ve32 means libve, anything but mono2stereo means the expander, anything but packed
// means float, and any layout besides planar and interleaved takes the s16 path.
int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: %s ve|ve32 expander|mono2stereo float|packed planar|interleaved|s16 "
                     "RATE FRAMES CALLS\n",
                     argv[0]);
        return 2;
    }
    Options o;
    o.libve = std::strcmp(argv[1], "ve32") != 0;
    o.expander = std::strcmp(argv[2], "mono2stereo") != 0;
    o.packed = std::strcmp(argv[3], "packed") == 0;
    o.layout = argv[4];
    o.rate = uint32_t(std::strtoul(argv[5], nullptr, 10));
    o.frames = std::strtoul(argv[6], nullptr, 10);
    o.calls = std::strtoul(argv[7], nullptr, 10);
    // A frame count that is zero or not a number (strtoul gives 0) exits 2 without running
    // anything.
    if (o.frames == 0) return 2;
    return o.libve ? runLibve(o) : runVe32(o);
}
