// Both channels' cascades in one pass, for filters of the same design: each SSE2 register holds
// the left and right channel's value of one section, so the two independent recursions share
// every instruction (the arithmetic is in fpu_cascade_pairs_body.h).

#include "dsp/components/fpu/fpu_cascade_pairs.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <string_view>

#include "dsp/components/fpu/fpu_kernels.h"

namespace ve32 {
namespace {
namespace sse2 {

#define VE32_PAIR_INLINE inline
#include "dsp/components/fpu/fpu_cascade_pairs_body.h"
#undef VE32_PAIR_INLINE

}  // namespace sse2

// The AVX (three-operand) forms where the processor has them, else SSE2; none with the scalar
// kernel table and SSE2 with the SSE2 one, so that a table asked for by name (for comparing)
// runs no wider code.
const FpuCascade::PairRunners* widest(const FpuCascade::PairRunners* avx,
                                      const FpuCascade::PairRunners* sse2) {
    const std::string_view table = fpuKernels().name;
    if (table == "scalar") return nullptr;
    return avx != nullptr && table != "sse2" ? avx : sse2;
}

const FpuCascade::PairRunners* widestPoleRunners() {
    return widest(avxPolePairRunners(), &sse2::kPoleRunners);
}

const FpuCascade::PairRunners* widestPoleZeroRunners() {
    return widest(avxPoleZeroPairRunners(), &sse2::kPoleZeroRunners);
}

}  // namespace

const FpuCascade::PairRunners* polePairRunners() {
    static const FpuCascade::PairRunners* const runners = widestPoleRunners();
    return runners;
}
const FpuCascade::PairRunners* poleZeroPairRunners() {
    static const FpuCascade::PairRunners* const runners = widestPoleZeroRunners();
    return runners;
}
const FpuCascade::PairRunners* sse2PolePairRunners() {
    return &sse2::kPoleRunners;
}
const FpuCascade::PairRunners* sse2PoleZeroPairRunners() {
    return &sse2::kPoleZeroRunners;
}

}  // namespace ve32

#else

namespace ve32 {
const FpuCascade::PairRunners* polePairRunners() {
    return nullptr;
}
const FpuCascade::PairRunners* poleZeroPairRunners() {
    return nullptr;
}
const FpuCascade::PairRunners* sse2PolePairRunners() {
    return nullptr;
}
const FpuCascade::PairRunners* sse2PoleZeroPairRunners() {
    return nullptr;
}
}  // namespace ve32

#endif
