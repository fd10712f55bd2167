#pragma once
// The floating-point back-end's inner loops, as a table of functions per instruction set.
//
// The scalar table is the reference: it states each loop as plainly as possible, in the order
// of operations that defines this back-end's results. The SSE2 and AVX2 tables do the same
// operations on several samples at once, without fused multiply-adds, and so give the same bits.
// The table is chosen once, when the library is loaded.

#include <cstdint>

namespace ve32 {

struct FpuKernels {
    const char* name;  // "scalar", "sse2", "avx2"

    // The FIR filter's four outputs at a time: sums[j] = sum over k of window[k + 3 - j] * b[k],
    // added in increasing k from 0 (the inputs and coefficients are floats, widened). n >= 1.
    void (*firDot4)(const double* window, const double* b, int32_t n, double sums[4]);
    // The same for eight outputs: sums[j] = sum over k of window[k + 7 - j] * b[k].
    void (*firDot8)(const double* window, const double* b, int32_t n, double sums[8]);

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

// The table this processor runs (VE32_FPU_KERNELS=scalar|sse2|avx2 asks for one, for comparing).
const FpuKernels& fpuKernels();

}  // namespace ve32
