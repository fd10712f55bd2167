// The AVX2 forms of the edge conversions: eight samples at a time, the same results bit for bit
// as the scalar references. Built with AVX2 enabled for this file alone; used only where the
// processor has it (sample_conversion.cpp chooses once).
#include "sample_conversion.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ve_cli {

QuantizeResult quantizeToSixteenBitsOrFewerAvx2(const float* in, int32_t* out, size_t count,
                                                int bits, float peak) {
    const float scaleValue = std::ldexp(1.0f, bits - 1);
    const __m256 scale = _mm256_set1_ps(scaleValue);
    const __m256 highest = _mm256_set1_ps(scaleValue - 1.0f);
    const __m256 lowest = _mm256_set1_ps(-scaleValue);
    const __m256 clipAbove = _mm256_set1_ps(scaleValue - 0.5f);
    const __m256 clipBelow = _mm256_set1_ps(-scaleValue - 0.5f);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 largest = _mm256_set1_ps(std::numeric_limits<float>::max());
    const __m128i shift = _mm_cvtsi32_si128(32 - bits);
    __m256 peaks = _mm256_set1_ps(peak);
    int64_t clipped = 0;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256 x = _mm256_loadu_ps(in + i);
        __m256 magnitude = _mm256_and_ps(x, absMask);
        // Ordered comparison: false for NaN, and for the infinities by value.
        __m256 usable = _mm256_cmp_ps(magnitude, largest, _CMP_LE_OQ);
        x = _mm256_and_ps(x, usable);
        peaks = _mm256_max_ps(peaks, _mm256_and_ps(magnitude, usable));
        __m256 value = _mm256_mul_ps(x, scale);
        __m256 clips = _mm256_or_ps(_mm256_cmp_ps(value, clipAbove, _CMP_GE_OQ),
                                    _mm256_cmp_ps(value, clipBelow, _CMP_LT_OQ));
        clipped += __builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(clips)));
        value = _mm256_min_ps(_mm256_max_ps(value, lowest), highest);
        // The conversion rounds as the processor rounds: to nearest, ties to even.
        __m256i integers = _mm256_sll_epi32(_mm256_cvtps_epi32(value), shift);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), integers);
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, peaks);
    peak = *std::max_element(lanes, lanes + 8);
    QuantizeResult tail =
        quantizeToSixteenBitsOrFewerScalar(in + i, out + i, count - i, bits, peak);
    tail.clipped += clipped;
    return tail;
}

void shortsToFloatsAvx2(const int16_t* in, float* out, size_t count) {
    const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i low =
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
        __m256i high =
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8)));
        _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_cvtepi32_ps(low), scale));
        _mm256_storeu_ps(out + i + 8, _mm256_mul_ps(_mm256_cvtepi32_ps(high), scale));
    }
    shortsToFloatsScalar(in + i, out + i, count - i);
}

void topHalvesAvx2(const int32_t* in, int16_t* out, size_t count) {
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i low =
            _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), 16);
        __m256i high =
            _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 8)), 16);
        // Every value fits in 16 bits, so the saturating pack is a plain one; it packs within
        // each 128-bit half, so the quarters are put back in order after it.
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
    }
    topHalvesScalar(in + i, out + i, count - i);
}

}  // namespace ve_cli

#endif
