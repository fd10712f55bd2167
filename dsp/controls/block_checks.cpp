/*
 * Whole-block loops over the sample checks, with each element handled on its own so the
 * VE_VECTOR_CLONES builds can vectorise them.
 */
#include "dsp/controls/block_checks.h"

#include <bit>
#include <cstdint>

#include "dsp/controls/vector_clones.h"
#include "dsp/float/sample_checks.h"

namespace ve::controls {

VE_VECTOR_CLONES void copyFiniteBlock(const float* __restrict in, float* __restrict out,
                                      std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = finiteOrSilence(in[i]);
}

VE_VECTOR_CLONES void silenceNonFinite(float* x, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) x[i] = finiteOrSilence(x[i]);
}

VE_VECTOR_CLONES void applyGains(float* __restrict x, const float* __restrict gains,
                                 std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // Subtracts 1 from the product's bits only where nonFiniteMask flags it; finite products
        // are left as they are.
        const uint32_t bits = std::bit_cast<uint32_t>(x[i] * gains[i]);
        x[i] = std::bit_cast<float>(bits - (nonFiniteMask(bits) & 1u));
    }
}

}  // namespace ve::controls
