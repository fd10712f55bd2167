// Fuzz target for the ve32 C interface. The input decodes to an open (any rate, any flags) and a
// sequence of calls: setters with any float and any delay, process calls of any length in 8 and
// 16 bits, enable, reset. Two handles receive the same calls: one processes each block in one
// call from a separate buffer with the plain integer kernels; the other in place, in 1024-frame
// pieces, with the widest kernels the processor runs. Checked: no sanitizer finding; the two
// outputs are equal (the library promises both); bypassed blocks come out unchanged; a zero-length
// call writes nothing; and after the calls, two seconds of silence come out silent.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dsp/components/mmx/kernels.h"
#include "dsp/frame/backend_selection.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/signals.h"
#include "ve32.h"

namespace {

using ve::fuzz::FuzzInput;

constexpr int kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr uint32_t kFrameBudget = 1u << 16;  // frames processed per handle and input
constexpr uint32_t kEngineBlock = 1024;
// Delays beyond this are set (the allocation and the refusal paths run), then replaced by a
// short one: every block moves the whole delay line, and a long one would only slow the search.
constexpr int32_t kLongestProcessedDelay = 1 << 16;

bool supported(int rate) {
    return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

// The two families behind one shape. The mono-to-stereo engine reads one channel.
struct Family {
    int (*open)(void**, int, unsigned);
    void (*process16)(void*, const int16_t*, int16_t*, unsigned);
    void (*process8)(void*, const uint8_t*, uint8_t*, unsigned);
    void (*setSpread)(void*, float);
    void (*setCenter)(void*, float);
    void (*enable)(void*, int);
    void (*reset)(void*);
    void (*close)(void*);
    unsigned inputChannels;
    bool resetsOnBypass;
};

const Family kExpander = {veOpen,   veProcess16, veProcess8, veSetSpread, veSetCenter,
                          veEnable, veReset,     veClose,    2,           true};
const Family kMonoToStereo = {
    m2sOpen,  m2sProcess16, m2sProcess8, m2sSetSpread, m2sSetCenter, m2sEnable,
    m2sReset, m2sClose,     1,           false};

struct Handles {
    const Family& family;
    void* whole = nullptr;  // one call per block, separate buffers, plain integer kernels
    void* split = nullptr;  // 1024-frame pieces, in place where allowed, widest kernels
    ~Handles() {
        family.close(whole);
        family.close(split);
    }
    template <class F>
    void both(F f) {
        f(whole);
        f(split);
    }
};

// The bypass oracle: the expander copies, the mono-to-stereo engine puts each sample on both
// channels.
template <class Sample>
std::vector<Sample> bypassed(const std::vector<Sample>& in, unsigned inputChannels) {
    if (inputChannels == 2) return in;
    std::vector<Sample> out(2 * in.size());
    for (std::size_t i = 0; i < in.size(); ++i) out[2 * i] = out[2 * i + 1] = in[i];
    return out;
}

template <class Sample>
void processBoth(Handles& h, FuzzInput& in, uint32_t frames, bool enabled,
                 void (*process)(void*, const Sample*, Sample*, unsigned),
                 void (*fill)(FuzzInput&, Sample*, std::size_t)) {
    const unsigned channels = h.family.inputChannels;
    std::vector<Sample> input(std::size_t(frames) * channels);
    fill(in, input.data(), input.size());

    // Exactly sized buffers, so that the address sanitizer sees any write beyond them.
    std::vector<Sample> wholeOut(std::size_t(frames) * 2);
    process(h.whole, input.data(), wholeOut.data(), frames);

    // The expander may work in place; the mono-to-stereo engine's buffers must not overlap.
    std::vector<Sample> splitOut = channels == 2 ? input : std::vector<Sample>(wholeOut.size());
    const Sample* source = channels == 2 ? splitOut.data() : input.data();
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(kEngineBlock, frames - done);
        process(h.split, source + std::size_t(done) * channels, splitOut.data() + 2 * done, n);
        done += n;
    }
    VE_FUZZ_CHECK(wholeOut == splitOut);
    if (!enabled) VE_FUZZ_CHECK(wholeOut == bypassed(input, channels));
}

// A zero-length call reads and writes nothing.
template <class Sample>
void processNothing(Handles& h, void (*process)(void*, const Sample*, Sample*, unsigned)) {
    const std::vector<Sample> canary(4, Sample(0x5A));
    std::vector<Sample> out = canary;
    process(h.whole, canary.data(), out.data(), 0);
    VE_FUZZ_CHECK(out == canary);
}

// Two seconds of silence (plus the longest delay) after whatever came before: the float
// back-end's output is then silent, the packed back-end's within its limit cycles, which stay
// below -60 dBFS. The silence runs in chunks and may stop early once a whole chunk, fed after the
// delay lines have emptied, came out silent.
void checkRecovery(void* handle, const Family& family, int rate, bool packed,
                   int32_t longestDelay) {
    constexpr uint32_t kChunk = 4096;
    const int tolerance = packed ? 32 : 0;
    const uint64_t total = 2ull * rate + uint64_t(longestDelay) + 64;
    const uint64_t delayLinesEmpty = uint64_t(longestDelay) + 64;
    std::vector<int16_t> silence(std::size_t(kChunk) * family.inputChannels, 0);
    std::vector<int16_t> out(2 * kChunk);
    bool silent = false;
    for (uint64_t done = 0; done < total; done += kChunk) {
        family.process16(handle, silence.data(), out.data(), kChunk);
        silent = std::all_of(out.begin(), out.end(),
                             [tolerance](int16_t s) { return std::abs(int(s)) <= tolerance; });
        if (silent && done >= delayLinesEmpty) break;
    }
    VE_FUZZ_CHECK(silent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const Family& family = in.flag() ? kMonoToStereo : kExpander;
    const int rate = in.choice(8) != 0 ? kRates[in.choice(9)] : in.integral<int32_t>();
    const uint32_t flags = in.integral<uint32_t>();

    Handles h{family};
    // One handle on the plain integer kernels, the other on the widest this processor runs (or a
    // narrower one, chosen by the input); every variant must give the same bits.
    ve32::selectMmxKernels(ve32::MmxKernelSet::Scalar);
    const int wholeResult = family.open(&h.whole, rate, flags);
    const ve32::MmxKernelSet wide[] = {ve32::MmxKernelSet::Avx2, ve32::MmxKernelSet::Sse2,
                                       ve32::MmxKernelSet::Scalar};
    for (unsigned i = in.choice(3); i < 3 && !ve32::selectMmxKernels(wide[i]); ++i) {
    }
    const int splitResult = family.open(&h.split, rate, flags);
    ve32::selectMmxKernels(ve32::MmxKernelSet::Scalar);

    VE_FUZZ_CHECK(wholeResult == splitResult);
    if (!supported(rate)) {
        VE_FUZZ_CHECK(wholeResult == VE32_UNSUPPORTED_RATE);
        VE_FUZZ_CHECK(h.whole == nullptr && h.split == nullptr);
        return 0;
    }
    VE_FUZZ_CHECK(wholeResult == VE32_OK);
    VE_FUZZ_CHECK(h.whole != nullptr && h.split != nullptr);
    const bool packed = ve32::selectBackendCode(flags) == ve32::kMmxBackendCode;

    bool enabled = true;
    uint32_t budget = kFrameBudget;
    int32_t longestDelay = 0;
    for (int call = 0; call < 64 && !in.empty(); ++call) {
        switch (in.choice(10)) {
            case 0: {
                const float v = in.anyFloat();
                h.both([&](void* e) { family.setSpread(e, v); });
                break;
            }
            case 1: {
                const float v = in.anyFloat();
                h.both([&](void* e) { family.setCenter(e, v); });
                break;
            }
            case 2: {
                if (&family != &kExpander) break;
                const float left = in.anyFloat(), right = in.anyFloat();
                h.both([&](void* e) { veSetInputScale(e, left, right); });
                break;
            }
            case 3: {
                if (&family != &kExpander) break;
                int32_t delays[2];
                for (int32_t& d : delays) {
                    d = in.flag() ? int32_t(in.byte()) : in.integral<int32_t>();
                }
                h.both([&](void* e) { veSetInputDelay(e, delays[0], delays[1]); });
                if (delays[0] > kLongestProcessedDelay || delays[1] > kLongestProcessedDelay) {
                    for (int32_t& d : delays) d = std::clamp(d, -1, 4096);
                    h.both([&](void* e) { veSetInputDelay(e, delays[0], delays[1]); });
                }
                longestDelay = std::max({longestDelay, delays[0], delays[1]});
                break;
            }
            case 4:
            case 5: {
                const uint32_t frames = in.frames(budget);
                budget -= frames;
                processBoth<int16_t>(h, in, frames, enabled, family.process16,
                                     ve::fuzz::fillSignal16);
                break;
            }
            case 6: {
                const uint32_t frames = in.frames(budget);
                budget -= frames;
                processBoth<uint8_t>(h, in, frames, enabled, family.process8,
                                     ve::fuzz::fillSignal8);
                break;
            }
            case 7: {
                const int value = in.flag() ? in.choice(2) : in.integral<int32_t>();
                h.both([&](void* e) { family.enable(e, value); });
                enabled = value != 0;
                break;
            }
            case 8:
                h.both([&](void* e) { family.reset(e); });
                break;
            default:
                processNothing<int16_t>(h, family.process16);
                processNothing<uint8_t>(h, family.process8);
                break;
        }
    }
    checkRecovery(h.whole, family, rate, packed, longestDelay);
    return 0;
}
