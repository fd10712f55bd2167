// The two-channel cascade runners (fpu_cascade_pairs_body.h) compiled for AVX: the same
// operations in the three-operand encoding, which saves the register copies the two-operand
// SSE2 forms need. Reached only through avx*PairRunners(), which answer null on processors
// without AVX.

#include "dsp/components/fpu/fpu_cascade_pairs.h"
#include "dsp/frame/cpu_detection.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace ve32 {
namespace {

// GCC and clang spell a region compiled for another instruction set differently.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif

namespace avx {

#define VE32_PAIR_INLINE inline __attribute__((always_inline))
#include "dsp/components/fpu/fpu_cascade_pairs_body.h"
#undef VE32_PAIR_INLINE

}  // namespace avx

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool processorHasAvx() {
    return cpuHasAvx() != 0;
}

}  // namespace

const FpuCascade::PairRunners* avxPolePairRunners() {
    static const bool available = processorHasAvx();
    return available ? &avx::kPoleRunners : nullptr;
}
const FpuCascade::PairRunners* avxPoleZeroPairRunners() {
    static const bool available = processorHasAvx();
    return available ? &avx::kPoleZeroRunners : nullptr;
}

}  // namespace ve32

#else

namespace ve32 {
const FpuCascade::PairRunners* avxPolePairRunners() {
    return nullptr;
}
const FpuCascade::PairRunners* avxPoleZeroPairRunners() {
    return nullptr;
}
}  // namespace ve32

#endif
