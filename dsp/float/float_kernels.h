#pragma once
// The inner loops of the float engines, as a table of functions per instruction set.
//
// The scalar table states the arithmetic as plainly as possible and is the reference. The SSE2
// table performs exactly the same operations in the same order on both channels at once, so it
// agrees with the reference to the bit. The AVX2 table also fuses multiplies with the adds that
// follow them (FMA), which skips a rounding each time: it stays within a stated bound of the
// reference (see tests/dsp/float/float_kernels_equivalence_test.cpp). Every variant computes each
// sample the same way wherever it falls in a block, so the engines' output does not depend on how
// a stream is cut into calls. The table is chosen once, while the library loads.

#include <cstddef>
#include <cstdint>

namespace ve {

// One section: (1 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), direct form II.
struct BiquadCoefficients {
    double a1 = 0.0;
    double a2 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;

    // Pole-only sections output their internal signal and need half the arithmetic.
    bool polesOnly() const { return b1 == 0.0 && b2 == 0.0; }
};

constexpr int kMaxCascadeSections = 4;

// gain x H_0 x ... x H_(count-1), the same for both channels.
struct CascadeSetup {
    double gain = 1.0;
    int32_t sectionCount = 0;
    BiquadCoefficients sections[kMaxCascadeSections];
};

// w(n-1), w(n-2) of one section of one channel.
struct BiquadState {
    double w1 = 0.0;
    double w2 = 0.0;
};

struct CascadeState {
    BiquadState channel[2][kMaxCascadeSections];
};

// The expander's filtered path and output for one block, per channel c (o = 1 - c) and frame t:
//
//   x    = (cross_c(t) (highPass.gain shaping.gain)) a_o(t),   v = highPass sections (x)
//   u    = (own_c(t) shaping.gain) a_c(t) + v,                 s = shaping sections (u)
//   y_c  = float(direct_c(t) d_c(t) + s)
//
// where a is the delayed input and d the input with the direct path's extra delay: the shaping
// gain is moved ahead of the (linear) high-pass, so that with steady gains each input needs one
// multiply. Section arithmetic: w = (x - a2 w2) - a1 w1, and y = (b1 w1 + b2 w2) + w (y = w for
// pole-only ones).
struct ExpanderPathSetup {
    CascadeSetup highPass;
    CascadeSetup shaping;
};

struct ExpanderPathState {
    CascadeState highPass;
    CascadeState shaping;
};

// Inputs are read with a stride of two doubles (element t of channel c is p[c][2t]), so that both
// channels of a frame can sit side by side in one stereo history. Gains come as [c = 0, c = 1]
// pairs: per frame (cross[2t + c]) while `gainsMove`, otherwise the first pair holds for the
// whole block.
struct ExpanderPathBlock {
    const double* delayed[2] = {nullptr, nullptr};        // a_c
    const double* directDelayed[2] = {nullptr, nullptr};  // d_c
    const double* cross = nullptr;
    const double* own = nullptr;
    const double* direct = nullptr;
    bool gainsMove = false;
    float* out[2] = {nullptr, nullptr};
    std::size_t frames = 0;
};

using ExpanderPathFunction = void (*)(const ExpanderPathSetup& setup, ExpanderPathState& state,
                                      const ExpanderPathBlock& block);

struct FloatKernels {
    const char* name;  // "scalar", "sse2", "avx2", "avx512"

    // The expander path for this setup's section counts and kinds; null when this table has no
    // form for them (the engine then runs the scalar one).
    ExpanderPathFunction (*expanderPathFor)(const ExpanderPathSetup& setup);

    // out[i] = float(sum over k of taps[k] x[i - k]), summed from k = 0 up (the first term is the
    // product itself); x[-(tapCount - 1)] .. x[n - 1] must be readable. tapCount >= 1.
    void (*fir)(const double* taps, int32_t tapCount, const double* x, float* out, std::size_t n);

    // out[i] = float(gain x[i]).
    void (*scaleToFloat)(const double* x, double gain, float* out, std::size_t n);

    // out[i] = in[i] widened to double, with infinities and NaN as 0.
    void (*widenFinite)(const float* in, double* out, std::size_t n);

    // pairs[2i] = left[i], pairs[2i + 1] = right[i], widened, with infinities and NaN as 0.
    void (*interleaveFinite)(const float* left, const float* right, double* pairs, std::size_t n);

    // The edge of the interleaved and 16-bit interfaces (the conversions of sample_conversion.h):
    // frames[2i], frames[2i + 1] to left[i], right[i] and back; 16-bit samples to and from float
    // (x / 32768, and x 32768 rounded to nearest, saturated, with non-finite values as 0).
    void (*split)(const float* frames, float* left, float* right, std::size_t n);
    void (*join)(const float* left, const float* right, float* frames, std::size_t n);
    void (*splitPcm16)(const int16_t* frames, float* left, float* right, std::size_t n);
    void (*joinPcm16)(const float* left, const float* right, int16_t* frames, std::size_t n);
    void (*widenPcm16)(const int16_t* in, float* out, std::size_t n);
};

const FloatKernels& scalarFloatKernels();
// Null where the processor (or the build) cannot run the variant.
const FloatKernels* sse2FloatKernels();
const FloatKernels* avx2FloatKernels();
// The AVX2 loops with the 32 registers of the 512-bit extensions: the same results as avx2.
const FloatKernels* avx512FloatKernels();

// The table this processor runs, chosen when the library is loaded (the widest available, or the
// one VE_FLOAT_KERNELS=scalar|sse2|avx2|avx512 names, for comparing them).
const FloatKernels& floatKernels();

}  // namespace ve
