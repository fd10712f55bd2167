#pragma once
// The floating-point back-end's inner loops, as a table of functions per instruction set.
//
// The scalar table is the reference: it states each loop as plainly as possible, in the order
// of operations that defines this back-end's results. The SSE2 and AVX2 tables do the same
// operations on several samples at once and so give the same bits. The AVX2 table fuses a
// multiply and add only where the product is exact in double (two widened floats), where the
// fused form rounds the sum once just as the separate add does.
// The table is chosen once, when the library is loaded.

#include <cstdint>

namespace ve32 {

struct FpuKernels {
    const char* name;  // "scalar", "sse2", "avx2"

    // The FIR filter over a run of inputs: out[j] = float(sum over k of line[j + taps - 1 - k] *
    // b[k]) for j < n, each sum formed in double in increasing k from 0, so line[0 .. taps - 1)
    // holds the inputs before the run and line[taps - 1 + j] input j. Every line value and every
    // coefficient is a float widened to double. taps >= 1.
    void (*firBlock)(const double* line, const double* b, int32_t taps, float* out, int32_t n);
    // dst[i] = src[i] widened to double (exact), for the FIR filter's line.
    void (*widen)(const float* src, double* dst, int32_t n);

    // One pass of a gain ramp into dst: product = sample * gain (double); dst = float(dst +
    // product) when `add`, else float(product). Each group of four samples shares a gain, then the
    // gain moves on by 4 step; the n mod 4 samples left over step it one at a time.
    void (*mixPass16)(float* dst, const int16_t* src, int32_t n, double gain, double step,
                      bool add);
    // The same for unsigned 8-bit samples b, which stand for (b - 128) * 256.
    void (*mixPass8)(float* dst, const uint8_t* src, int32_t n, double gain, double step, bool add);

    // p[i] = p[i] * gain, in float (the product of two floats rounds the same either way).
    void (*scale)(float* p, float gain, int32_t n);

    // dst[2i] and dst[2i + 1] = left[i] and right[i] rounded to the nearest integer (ties to
    // even), limited to the 16-bit range, with NaN as 0.
    void (*writeStereo16)(const float* left, const float* right, int16_t* dst, int32_t n);
};

const FpuKernels& scalarFpuKernels();
// Null where the processor (or the build) cannot run the variant.
const FpuKernels* sse2FpuKernels();
const FpuKernels* avx2FpuKernels();

// The table this processor runs (VE32_FPU_KERNELS=scalar|sse2|avx2 asks for one, for comparing;
// naming one also turns off the expander's single-pass chain, fpu_expander_chain.h).
const FpuKernels& fpuKernels();

}  // namespace ve32
