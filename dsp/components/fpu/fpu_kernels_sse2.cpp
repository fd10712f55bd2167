// SSE2 forms of the floating-point back-end's loops: the reference operations on two doubles or
// four floats at a time, in the same order, so the results are the reference's to the bit.

#include "dsp/components/fpu/fpu_kernels.h"
#include "dsp/frame/cpu_detection.h"

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>

#include <cstring>

#include "dsp/components/fpu/fpu_kernels_scalar.h"

namespace ve32 {
namespace {

// GCC and clang spell a region compiled for another instruction set differently.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse2")
#endif

namespace sse2 {

// kVectors * 2 outputs: each lane's sum in increasing k, one vector per pair of outputs.
template <int kVectors>
inline void firOutputs(const double* line, const double* b, int32_t taps, float* out) {
    // Lane q of acc[i] sums output 2i + q, since output j starts at line[j + taps - 1]. Each
    // product is rounded before it is added, as in the reference, with no fused multiply-add.
    __m128d acc[kVectors];
#pragma GCC unroll 8
    for (int i = 0; i < kVectors; ++i) acc[i] = _mm_setzero_pd();
    const double* newest = line + taps - 1;
    for (int32_t k = 0; k < taps; ++k) {
        const __m128d c = _mm_set1_pd(b[k]);
#pragma GCC unroll 8
        for (int i = 0; i < kVectors; ++i) {
            acc[i] = _mm_add_pd(acc[i], _mm_mul_pd(_mm_loadu_pd(newest - k + 2 * i), c));
        }
    }
#pragma GCC unroll 8
    // Two accumulators pack into four floats. kVectors == 1 takes the else branch, which stores
    // only the two floats of one vector.
    for (int i = 0; i < kVectors; i += 2) {
        const __m128 low = _mm_cvtpd_ps(acc[i]);
        if (i + 1 < kVectors) {
            _mm_storeu_ps(out + 2 * i, _mm_movelh_ps(low, _mm_cvtpd_ps(acc[i + 1])));
        } else {
            _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * i), low);
        }
    }
}

// For example, n = 35 gives two groups of 16 outputs, one pair, and one output left to the scalar
// loop.
void firBlock(const double* line, const double* b, int32_t taps, float* out, int32_t n) {
    int32_t j = 0;
    for (; j + 16 <= n; j += 16) firOutputs<8>(line + j, b, taps, out + j);
    for (; j + 2 <= n; j += 2) firOutputs<1>(line + j, b, taps, out + j);
    fpu_scalar::firBlock(line + j, b, taps, out + j, n - j);
}

// Four 32-bit integers as two pairs of doubles.
inline void widenInts(__m128i v, __m128d* low, __m128d* high) {
    *low = _mm_cvtepi32_pd(v);
    *high = _mm_cvtepi32_pd(_mm_shuffle_epi32(v, 0x0E));
}

// The single-precision multiply rounds exactly as the reference does. The n mod 4 floats left over
// go to the scalar loop.
void scale(float* p, float gain, int32_t n) {
    const __m128 g = _mm_set1_ps(gain);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(p + i, _mm_mul_ps(_mm_loadu_ps(p + i), g));
    fpu_scalar::scale(p + i, gain, n - i);
}

// Unpacking s with itself puts each sample in the high half of a 32-bit lane, and the arithmetic
// shift by 16 sign-extends it. For example, -2 (0xFFFE) becomes lane 0xFFFEFFFE, and shifting
// gives -2.
inline __m128i load16(const int16_t* src) {
    const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
    return _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16);
}

// memcpy reads four bytes with no alignment rule. They are zero-extended to 32 bits, then offset
// and scaled as (b - 128) * 256, so 0 gives -32768 and 255 gives 32512.
inline __m128i load8(const uint8_t* src) {
    int32_t bytes;
    std::memcpy(&bytes, src, sizeof bytes);
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero);
    const __m128i values = _mm_sub_epi32(_mm_unpacklo_epi16(words, zero), _mm_set1_epi32(128));
    return _mm_slli_epi32(values, 8);
}

// loadl_epi64 reads exactly two floats, 8 bytes, and cvtps_pd widens those low two exactly.
void widen(const float* src, double* dst, int32_t n) {
    int32_t i = 0;
    for (; i + 2 <= n; i += 2)
        _mm_storeu_pd(dst + i, _mm_cvtps_pd(_mm_castsi128_ps(
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i)))));
    fpu_scalar::widen(src + i, dst + i, n - i);
}

// Each group of four shares one gain, which then moves on by 4 * step, as in the reference. The
// scalar tail continues from the advanced gain. When adding, movehl brings floats 2 and 3 of dst
// down for the high pair. Each sum is formed in double and rounded once at the float store.
template <class Source>
void mixPass(float* dst, const Source* src, int32_t n, double gain, double step, bool add) {
    const double groupStep = 4.0 * step;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128d s0, s1;
        if constexpr (sizeof(Source) == 2) {
            widenInts(load16(reinterpret_cast<const int16_t*>(src) + i), &s0, &s1);
        } else {
            widenInts(load8(reinterpret_cast<const uint8_t*>(src) + i), &s0, &s1);
        }
        const __m128d g = _mm_set1_pd(gain);
        __m128d p0 = _mm_mul_pd(s0, g);
        __m128d p1 = _mm_mul_pd(s1, g);
        if (add) {
            const __m128 d = _mm_loadu_ps(dst + i);
            p0 = _mm_add_pd(_mm_cvtps_pd(d), p0);
            p1 = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(d, d)), p1);
        }
        _mm_storeu_ps(dst + i, _mm_movelh_ps(_mm_cvtpd_ps(p0), _mm_cvtpd_ps(p1)));
        gain += groupStep;
    }
    fpu_scalar::mixPass(dst + i, src + i, n - i, gain, step, add);
}

void mixPass16(float* dst, const int16_t* src, int32_t n, double gain, double step, bool add) {
    mixPass(dst, src, n, gain, step, add);
}

void mixPass8(float* dst, const uint8_t* src, int32_t n, double gain, double step, bool add) {
    mixPass(dst, src, n, gain, step, add);
}

// The ordered-compare mask zeroes NaN lanes before the clamp. The bias trick rounds to nearest
// even, so cvttps then only truncates values that are already integers. For example, 2.5 +
// 12582912 rounds to 12582914, which leaves 2.
inline __m128i roundToPcm16(__m128 v) {
    const __m128 bias = _mm_set1_ps(12582912.0f);
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
    v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    return _mm_cvttps_epi32(_mm_sub_ps(_mm_add_ps(v, bias), bias));
}

// unpacklo gives l0 r0 l1 r1 and unpackhi gives l2 r2 l3 r3. packs_epi32 narrows these already
// clamped values to four stereo frames in order.
void writeStereo16(const float* left, const float* right, int16_t* dst, int32_t n) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i l = roundToPcm16(_mm_loadu_ps(left + i));
        const __m128i r = roundToPcm16(_mm_loadu_ps(right + i));
        const __m128i frames = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), frames);
    }
    fpu_scalar::writeStereo16(left + i, right + i, dst + 2 * i, n - i);
}

}  // namespace sse2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool processorHasSse2() {
    return cpuHasSse2() != 0;
}

}  // namespace

// The processor check runs once, on the first call. Without SSE2, null is returned and the
// selection falls back to another table.
const FpuKernels* sse2FpuKernels() {
    static const FpuKernels kernels{
        "sse2",         sse2::firBlock, sse2::widen,        sse2::mixPass16,
        sse2::mixPass8, sse2::scale,    sse2::writeStereo16};
    static const bool available = processorHasSse2();
    return available ? &kernels : nullptr;
}

}  // namespace ve32

#else

namespace ve32 {
// Builds for other processors have no SSE2 table, so fpuKernels never chooses it.
const FpuKernels* sse2FpuKernels() {
    return nullptr;
}
}  // namespace ve32

#endif
