// AVX2 forms of the float engines' inner loops, for processors that also fuse multiply and add
// (FMA). A fused a b + c rounds once instead of twice, so these results differ from the reference
// in the last bits (the bounds are in the equivalence test); each frame still goes through the
// same operations wherever it falls in a block, so splitting a stream changes nothing. Conversions
// and copies are exact and agree with the reference to the bit.
//
// Everything in this file's target region is compiled for AVX2 and FMA and reached only through
// the table, which is handed out only on processors that have both.

#include "dsp/float/float_kernels.h"
#include "dsp/float/sample_checks.h"
#include "dsp/frame/cpu_detection.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstring>
#include <utility>

namespace ve {
namespace {

// GCC and clang spell a region compiled for another instruction set differently.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

#define VE_KERNEL_INLINE inline __attribute__((always_inline))

namespace avx2 {

#include "dsp/float/float_kernels_avx2_loops.h"

}  // namespace avx2

#undef VE_KERNEL_INLINE
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool processorHasAvx2AndFma() {
    return ve32::cpuHasAvx2() != 0 && ve32::cpuHasFma() != 0;
}

}  // namespace

const FloatKernels* avx2FloatKernels() {
    static constexpr FloatKernels kernels = avx2::table("avx2");
    static const bool available = processorHasAvx2AndFma();
    return available ? &kernels : nullptr;
}

}  // namespace ve

#else

namespace ve {
const FloatKernels* avx2FloatKernels() {
    return nullptr;
}
}  // namespace ve

#endif
