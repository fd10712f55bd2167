// The AVX2 loops (float_kernels_avx2_loops.h) built again with the 512-bit extensions enabled, for
// processors that have them. The loops and their results are the AVX2 table's; the extensions give
// the compiler 32 vector registers instead of 16, which the expander's wavefront needs to keep its
// states and the values passed between stages out of memory. Without them, every step stored some
// of them to the stack and waited on loading them back.
//
// Everything in this file's target region is reached only through the table, which is handed out
// only on processors with AVX2, FMA and the 512-bit extensions, saved by the operating system.

#include "dsp/float/float_kernels.h"
#include "dsp/float/sample_checks.h"
#include "dsp/frame/cpu_detection.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstring>
#include <utility>

namespace ve {
namespace {

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma,avx512f,avx512vl,avx512bw"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma,avx512f,avx512vl,avx512bw")
#endif

#define VE_KERNEL_INLINE inline __attribute__((always_inline))

namespace avx512 {

#include "dsp/float/float_kernels_avx2_loops.h"

}  // namespace avx512

#undef VE_KERNEL_INLINE
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool processorHasAvx512AndFma() {
    return ve32::cpuHasAvx2() != 0 && ve32::cpuHasFma() != 0 && ve32::cpuHasAvx512() != 0;
}

}  // namespace

const FloatKernels* avx512FloatKernels() {
    static constexpr FloatKernels kernels = avx512::table("avx512");
    static const bool available = processorHasAvx512AndFma();
    return available ? &kernels : nullptr;
}

}  // namespace ve

#else

namespace ve {
const FloatKernels* avx512FloatKernels() {
    return nullptr;
}
}  // namespace ve

#endif
