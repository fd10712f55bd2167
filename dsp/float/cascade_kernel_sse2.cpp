// The cascade with the two channels side by side in one SSE2 register: every section of both
// channels costs one chain of packed operations. Each lane does exactly the scalar reference's
// operations in the same order (SSE2 has no fused multiply-add), so the output is bit-identical
// to it. Two lanes also make a section with zeros as cheap as one with poles only: the recursion's
// chain (a multiply and a subtraction per sample) sets the pace, and the numerator's independent
// multiply-adds fit in beside it.

#include "dsp/float/cascade_kernel.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace ve {
namespace {

void runSection(const BiquadCoefficients& c, BiquadState& left, BiquadState& right, double* x0,
                double* x1, std::size_t n) {
    const __m128d a1 = _mm_set1_pd(c.a1);
    const __m128d a2 = _mm_set1_pd(c.a2);
    // Lane 0 is the left channel, lane 1 the right one.
    __m128d w1 = _mm_set_pd(right.w1, left.w1);
    __m128d w2 = _mm_set_pd(right.w2, left.w2);
    if (c.b1 == 0.0 && c.b2 == 0.0) {
        for (std::size_t i = 0; i < n; ++i) {
            const __m128d x = _mm_set_pd(x1[i], x0[i]);
            const __m128d w = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(a2, w2)), _mm_mul_pd(a1, w1));
            _mm_storel_pd(x0 + i, w);
            _mm_storeh_pd(x1 + i, w);
            w2 = w1;
            w1 = w;
        }
    } else {
        const __m128d b1 = _mm_set1_pd(c.b1);
        const __m128d b2 = _mm_set1_pd(c.b2);
        for (std::size_t i = 0; i < n; ++i) {
            const __m128d x = _mm_set_pd(x1[i], x0[i]);
            const __m128d w = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(a2, w2)), _mm_mul_pd(a1, w1));
            const __m128d y = _mm_add_pd(_mm_add_pd(_mm_mul_pd(b1, w1), _mm_mul_pd(b2, w2)), w);
            _mm_storel_pd(x0 + i, y);
            _mm_storeh_pd(x1 + i, y);
            w2 = w1;
            w1 = w;
        }
    }
    _mm_storel_pd(&left.w1, w1);
    _mm_storeh_pd(&right.w1, w1);
    _mm_storel_pd(&left.w2, w2);
    _mm_storeh_pd(&right.w2, w2);
}

void runCascadeSse2(const CascadeSetup& setup, CascadeState& state, double* const samples[2],
                    std::size_t n) {
    double* x0 = samples[0];
    double* x1 = samples[1];
    for (std::size_t i = 0; i < n; ++i) {
        x0[i] *= setup.gain;
        x1[i] *= setup.gain;
    }
    for (int32_t s = 0; s < setup.sectionCount; ++s) {
        runSection(setup.sections[s], state.channel[0][s], state.channel[1][s], x0, x1, n);
    }
}

}  // namespace

const CascadeKernel* sse2CascadeKernel() {
    static const CascadeKernel kernel{"sse2", runCascadeSse2};
    return &kernel;
}

}  // namespace ve

#else

namespace ve {

const CascadeKernel* sse2CascadeKernel() {
    return nullptr;
}

}  // namespace ve

#endif
