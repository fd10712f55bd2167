// The two-channel cascade runners (fpu_cascade_pairs_body.h) compiled for AVX: the same
// operations in the three-operand encoding, which saves the register copies the two-operand
// SSE2 forms need. Reached only through avx*PairRunners(), which answer null on processors
// without AVX.

#include "dsp/components/fpu/fpu_cascade_pairs.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace ve32 {
namespace {

#pragma GCC push_options
#pragma GCC target("avx")

namespace avx {

#define VE32_PAIR_INLINE inline __attribute__((always_inline))
#include "dsp/components/fpu/fpu_cascade_pairs_body.h"
#undef VE32_PAIR_INLINE

}  // namespace avx

#pragma GCC pop_options

bool processorHasAvx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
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
