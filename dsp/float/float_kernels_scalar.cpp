// The reference forms of the float engines' inner loops: one frame, one channel, one operation at
// a time, in the order every other variant follows.

#include "dsp/float/float_kernels.h"
#include "dsp/float/sample_checks.h"
#include "dsp/libve/sample_conversion.h"

namespace ve {
namespace {

// One biquad section whose b0 is fixed at 1. w1 and w2 are the section's last two internal values.
double runSection(const BiquadCoefficients& c, BiquadState& s, double x) {
    // The newest state value enters last, so the chain from one sample to the next is one
    // multiply and one subtraction long.
    const double w = (x - c.a2 * s.w2) - c.a1 * s.w1;
    // A section with no zeros outputs w itself, with nothing added.
    const double y = c.polesOnly() ? w : (c.b1 * s.w1 + c.b2 * s.w2) + w;
    // w2 has to take the old w1 before w1 is overwritten.
    s.w2 = s.w1;
    s.w1 = w;
    return y;
}

// Each section's output is the next section's input. With sectionCount 0, x comes back unchanged.
double runSections(const CascadeSetup& setup, BiquadState* states, double x) {
    for (int32_t s = 0; s < setup.sectionCount; ++s)
        x = runSection(setup.sections[s], states[s], x);
    return x;
}

// For each frame, left is done before right. Each channel's input is the other channel's delayed
// sample times its cross gain, run through the high-pass cascade. That result is added to its own
// delayed sample times its own gain and run through the shaping cascade, then the direct term is
// added. Each channel keeps separate filter states.
void expanderPath(const ExpanderPathSetup& setup, ExpanderPathState& state,
                  const ExpanderPathBlock& block) {
    // The order in which the products are grouped fixes the rounding, and the other variants
    // follow it.
    const double bothGains = setup.highPass.gain * setup.shaping.gain;
    for (std::size_t t = 0; t < block.frames; ++t) {
        // With gainsMove set, frame 3 reads gain pair 6 and 7. Without it, pair 0 and 1 serves the
        // whole block.
        const std::size_t g = block.gainsMove ? 2 * t : 0;
        for (int c = 0; c < 2; ++c) {
            // c 0 gives o 1, and c 1 gives o 0.
            const int o = 1 - c;
            // The delayed inputs are read every second double.
            const double x = (block.cross[g + c] * bothGains) * block.delayed[o][2 * t];
            const double v = runSections(setup.highPass, state.highPass.channel[c], x);
            const double own = block.own[g + c] * setup.shaping.gain;
            const double u = own * block.delayed[c][2 * t] + v;
            const double s = runSections(setup.shaping, state.shaping.channel[c], u);
            block.out[c][t] =
                toFiniteFloat(block.direct[g + c] * block.directDelayed[c][2 * t] + s);
        }
    }
}

// One loop serves every setup.
ExpanderPathFunction expanderPathFor(const ExpanderPathSetup&) {
    return expanderPath;
}

// x must hold tapCount - 1 valid values before x[0], because the sum reads x[i - k]. The products
// are added in tap order, starting from taps[0] x[i].
void fir(const double* taps, int32_t tapCount, const double* x, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        double sum = taps[0] * x[i];
        for (int32_t k = 1; k < tapCount; ++k) sum += taps[k] * x[std::ptrdiff_t(i) - k];
        out[i] = toFiniteFloat(sum);
    }
}

void scaleToFloat(const double* x, double gain, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = toFiniteFloat(gain * x[i]);
}

// An infinity or NaN becomes 0, and every other value is widened exactly.
void widenFinite(const float* in, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = finiteOrSilence(in[i]);
}

void interleaveFinite(const float* left, const float* right, double* pairs, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        pairs[2 * i] = finiteOrSilence(left[i]);
        pairs[2 * i + 1] = finiteOrSilence(right[i]);
    }
}

void split(const float* frames, float* left, float* right, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        left[i] = frames[2 * i];
        right[i] = frames[2 * i + 1];
    }
}

void join(const float* left, const float* right, float* frames, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        frames[2 * i] = left[i];
        frames[2 * i + 1] = right[i];
    }
}

void splitPcm16(const int16_t* frames, float* left, float* right, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        left[i] = pcm16ToFloat(frames[2 * i]);
        right[i] = pcm16ToFloat(frames[2 * i + 1]);
    }
}

void joinPcm16(const float* left, const float* right, int16_t* frames, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        frames[2 * i] = floatToPcm16(left[i]);
        frames[2 * i + 1] = floatToPcm16(right[i]);
    }
}

void widenPcm16(const int16_t* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = pcm16ToFloat(in[i]);
}

}  // namespace

// This table needs no processor check and is always handed out.
const FloatKernels& scalarFloatKernels() {
    static const FloatKernels kernels{"scalar",    expanderPathFor,  fir,       scaleToFloat,
                                      widenFinite, interleaveFinite, split,     join,
                                      splitPcm16,  joinPcm16,        widenPcm16};
    return kernels;
}

}  // namespace ve
