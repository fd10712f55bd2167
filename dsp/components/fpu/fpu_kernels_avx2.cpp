// AVX2 forms of the floating-point back-end's loops: four doubles or eight floats at a time, the
// reference operations in the same order, so the results are the reference's to the bit. A fused
// multiply-add appears only where the product it fuses is exact (see firOutputs). Everything in
// the target region is compiled for AVX2 and FMA and reached only through the table, which is
// handed out only on processors that have both.

#include "dsp/components/fpu/fpu_kernels.h"
#include "dsp/frame/cpu_detection.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "dsp/components/fpu/fpu_kernels_scalar.h"

namespace ve32 {
namespace {

// GCC and clang spell a region compiled for another instruction set differently.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

namespace avx2 {

// kVectors * 4 outputs, one vector of four per accumulator. A product of two widened floats has at
// most 48 significant bits, so it is exact in double and the fused multiply-add rounds the sum
// exactly as the reference's separate multiply and add do; each lane still adds in increasing k.
template <int kVectors>
inline void firOutputs(const double* line, const double* b, int32_t taps, float* out) {
    __m256d acc[kVectors];
#pragma GCC unroll 8
    for (int i = 0; i < kVectors; ++i) acc[i] = _mm256_setzero_pd();
    const double* newest = line + taps - 1;
    const auto tap = [&](int32_t k) {
        const __m256d c = _mm256_broadcast_sd(b + k);
#pragma GCC unroll 8
        for (int i = 0; i < kVectors; ++i) {
            acc[i] = _mm256_fmadd_pd(_mm256_loadu_pd(newest - k + 4 * i), c, acc[i]);
        }
    };
    int32_t k = 0;
    for (; k + 1 < taps; k += 2) {
        tap(k);
        tap(k + 1);
    }
    if (k < taps) tap(k);
#pragma GCC unroll 8
    for (int i = 0; i < kVectors; ++i) _mm_storeu_ps(out + 4 * i, _mm256_cvtpd_ps(acc[i]));
}

void firBlock(const double* line, const double* b, int32_t taps, float* out, int32_t n) {
    int32_t j = 0;
    for (; j + 32 <= n; j += 32) firOutputs<8>(line + j, b, taps, out + j);
    for (; j + 4 <= n; j += 4) firOutputs<1>(line + j, b, taps, out + j);
    fpu_scalar::firBlock(line + j, b, taps, out + j, n - j);
}

void widen(const float* src, double* dst, int32_t n) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) _mm256_storeu_pd(dst + i, _mm256_cvtps_pd(_mm_loadu_ps(src + i)));
    fpu_scalar::widen(src + i, dst + i, n - i);
}

// Four samples as doubles and eight as floats; either conversion is exact.
template <class Source>
inline __m128i loadFour(const Source* src) {
    if constexpr (sizeof(Source) == 2) {
        return _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)));
    } else {
        int32_t bytes;
        std::memcpy(&bytes, src, sizeof bytes);
        return _mm_slli_epi32(
            _mm_sub_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)), _mm_set1_epi32(128)), 8);
    }
}

template <class Source>
inline __m256 loadEight(const Source* src) {
    __m256i s;
    if constexpr (sizeof(Source) == 2) {
        s = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
    } else {
        s = _mm256_slli_epi32(
            _mm256_sub_epi32(
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src))),
                _mm256_set1_epi32(128)),
            8);
    }
    return _mm256_cvtepi32_ps(s);
}

// The engines mix with a constant gain that is a float. A sample (at most 16 significant bits)
// times such a gain (24) is then exact in double, so a float product rounds exactly as the
// reference's double product stored as a float does, and a fused multiply-add forms the adding
// pass's double sum with the reference's one rounding. Eight samples per step when storing.
template <class Source>
void mixConstant(float* dst, const Source* src, int32_t n, double gain, bool add) {
    int32_t i = 0;
    if (add) {
        const __m256d g = _mm256_set1_pd(gain);
#pragma GCC unroll 4
        for (; i + 4 <= n; i += 4) {
            const __m256d sum = _mm256_fmadd_pd(_mm256_cvtepi32_pd(loadFour(src + i)), g,
                                                _mm256_cvtps_pd(_mm_loadu_ps(dst + i)));
            _mm_storeu_ps(dst + i, _mm256_cvtpd_ps(sum));
        }
    } else {
        const __m256 g = _mm256_set1_ps(static_cast<float>(gain));
#pragma GCC unroll 4
        for (; i + 8 <= n; i += 8) _mm256_storeu_ps(dst + i, _mm256_mul_ps(loadEight(src + i), g));
    }
    fpu_scalar::mixPass(dst + i, src + i, n - i, gain, 0.0, add);
}

template <class Source>
void mixPass(float* dst, const Source* src, int32_t n, double gain, double step, bool add) {
    if (step == 0.0 && std::isfinite(gain) &&
        static_cast<double>(static_cast<float>(gain)) == gain) {
        mixConstant(dst, src, n, gain, add);
        return;
    }
    const double groupStep = 4.0 * step;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m256d p = _mm256_mul_pd(_mm256_cvtepi32_pd(loadFour(src + i)), _mm256_set1_pd(gain));
        if (add) p = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(dst + i)), p);
        _mm_storeu_ps(dst + i, _mm256_cvtpd_ps(p));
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

void scale(float* p, float gain, int32_t n) {
    const __m256 g = _mm256_set1_ps(gain);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(p + i, _mm256_mul_ps(_mm256_loadu_ps(p + i), g));
    fpu_scalar::scale(p + i, gain, n - i);
}

inline __m256i roundToPcm16(__m256 v) {
    const __m256 bias = _mm256_set1_ps(12582912.0f);
    v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-32768.0f)), _mm256_set1_ps(32767.0f));
    return _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_add_ps(v, bias), bias));
}

void writeStereo16(const float* left, const float* right, int16_t* dst, int32_t n) {
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i l = roundToPcm16(_mm256_loadu_ps(left + i));
        const __m256i r = roundToPcm16(_mm256_loadu_ps(right + i));
        // In-lane unpacks and packs keep frames 0-3 in the low half and 4-7 in the high one.
        const __m256i frames =
            _mm256_packs_epi32(_mm256_unpacklo_epi32(l, r), _mm256_unpackhi_epi32(l, r));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i), frames);
    }
    fpu_scalar::writeStereo16(left + i, right + i, dst + 2 * i, n - i);
}

}  // namespace avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool processorHasAvx2AndFma() {
    return cpuHasAvx2() != 0 && cpuHasFma() != 0;
}

}  // namespace

const FpuKernels* avx2FpuKernels() {
    static const FpuKernels kernels{
        "avx2",         avx2::firBlock, avx2::widen,        avx2::mixPass16,
        avx2::mixPass8, avx2::scale,    avx2::writeStereo16};
    static const bool available = processorHasAvx2AndFma();
    return available ? &kernels : nullptr;
}

}  // namespace ve32

#else

namespace ve32 {
const FpuKernels* avx2FpuKernels() {
    return nullptr;
}
}  // namespace ve32

#endif
