/*
 * Converts samples at the two ends of the float chain: 16-bit integers to floats in [-1, 1),
 * floats to rounded, saturated, left-justified integer steps with a clip count and running peak,
 * and left-justified 32-bit values back to 16-bit. Each public function picks an implementation,
 * on x86-64 once per process between the AVX2 and SSE2 forms, elsewhere the SSE2 form when
 * compiled in or else the scalar one. The SIMD forms work in blocks and hand the leftover samples,
 * with the running peak, to the scalar form.
 */
#include "sample_conversion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ve_cli {

// Answers false where the compiler offers no CPU query, which leaves the x86-64 dispatchers on
// their SSE2 forms; the builtin's answer is kept in a static so the query runs once.
bool hasAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

void shortsToFloatsScalar(const int16_t* in, float* out, size_t count) {
    // 1/32768 is a power of two, so the product is exact: -32768 gives -1.0 and 32767 gives
    // 32767/32768.
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
}

QuantizeResult quantizeToSixteenBitsOrFewerScalar(const float* in, int32_t* out, size_t count,
                                                  int bits, float peak) {
    // Adding and removing 1.5 * 2^23 rounds a float below 2^22 in magnitude to an integer, ties
    // to even. A value rounds past the highest step from highest + 0.5 on (the highest step is
    // odd, so that tie goes up) and past the lowest below lowest - 0.5 (the lowest is even).
    constexpr float kRounder = 12582912.0f;
    // For bits = 16: scale 32768, steps -32768 to 32767, shift 16; for bits = 8: scale 128, steps
    // -128 to 127, shift 24.
    const float scale = std::ldexp(1.0f, bits - 1);
    const float highest = scale - 1.0f;
    const float lowest = -scale;
    const int shift = 32 - bits;
    QuantizeResult result;
    for (size_t i = 0; i < count; ++i) {
        float magnitude = std::fabs(in[i]);
        // False for NaN, since every comparison with it is false, and for the infinities; such
        // samples quantize to 0 and add 0 to the peak.
        bool usable = magnitude <= std::numeric_limits<float>::max();
        float value = usable ? in[i] * scale : 0.0f;
        peak = std::max(peak, usable ? magnitude : 0.0f);
        // Counted before clamping, against the rounding thresholds: 1.0 at 16 bits (32768, at
        // least 32767.5) counts as a clip, while 0.99998 (32767.3) does not.
        result.clipped += (value >= highest + 0.5f) || (value < lowest - 0.5f);
        // Clamping first keeps the value inside the range the rounder needs and makes the cast to
        // int32_t defined.
        value = std::min(std::max(value, lowest), highest);
        value = (value + kRounder) - kRounder;
        // The step goes through uint32_t so that shifting a negative step left is defined; -1 at
        // 16 bits becomes -65536.
        out[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(value)) << shift);
    }
    result.peak = peak;
    return result;
}

void topHalvesScalar(const int32_t* in, int16_t* out, size_t count) {
    // The arithmetic shift keeps the sign: -65536 gives -1.
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(in[i] >> 16);
}

#if defined(__SSE2__)

void topHalvesSse2(const int32_t* in, int16_t* out, size_t count) {
    size_t i = 0;
    // Eight 32-bit values per pass become one store of eight shorts; the scalar form takes the 0
    // to 7 left over.
    for (; i + 8 <= count; i += 8) {
        __m128i low = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), 16);
        __m128i high =
            _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 4)), 16);
        // Every value fits in 16 bits, so the saturating pack is a plain one.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(low, high));
    }
    topHalvesScalar(in + i, out + i, count - i);
}

void shortsToFloatsSse2(const int16_t* in, float* out, size_t count) {
    const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i shorts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // Sign-extend by placing each 16-bit value in the top half of a 32-bit lane.
        __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(_mm_setzero_si128(), shorts), 16);
        __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(_mm_setzero_si128(), shorts), 16);
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(low), scale));
        _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(high), scale));
    }
    shortsToFloatsScalar(in + i, out + i, count - i);
}

QuantizeResult quantizeToSixteenBitsOrFewerSse2(const float* in, int32_t* out, size_t count,
                                                int bits, float peak) {
    const float scaleValue = std::ldexp(1.0f, bits - 1);
    const __m128 scale = _mm_set1_ps(scaleValue);
    const __m128 highest = _mm_set1_ps(scaleValue - 1.0f);
    const __m128 lowest = _mm_set1_ps(-scaleValue);
    const __m128 clipAbove = _mm_set1_ps(scaleValue - 0.5f);
    const __m128 clipBelow = _mm_set1_ps(-scaleValue - 0.5f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
    // _mm_sll_epi32 takes its count from a register, not an immediate, so bits can vary at run
    // time.
    const __m128i shift = _mm_cvtsi32_si128(32 - bits);
    __m128 peaks = _mm_set1_ps(peak);
    int64_t clipped = 0;
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128 x = _mm_loadu_ps(in + i);
        __m128 magnitude = _mm_and_ps(x, absMask);
        __m128 usable = _mm_cmple_ps(magnitude, largest);  // false for NaN and infinities
        // Masking zeroes the unusable lanes, so they quantize to 0 as in the scalar form and enter
        // the peak as 0.
        x = _mm_and_ps(x, usable);
        peaks = _mm_max_ps(peaks, _mm_and_ps(magnitude, usable));
        __m128 value = _mm_mul_ps(x, scale);
        // clipAbove and clipBelow equal highest + 0.5 and lowest - 0.5, the scalar thresholds.
        __m128 clips = _mm_or_ps(_mm_cmpge_ps(value, clipAbove), _mm_cmplt_ps(value, clipBelow));
        // Lanes set in the 4-bit mask (no population-count instruction on the baseline).
        static constexpr uint8_t kBitsSet[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
        clipped += kBitsSet[_mm_movemask_ps(clips)];
        value = _mm_min_ps(_mm_max_ps(value, lowest), highest);
        // The conversion rounds as the processor rounds: to nearest, ties to even.
        __m128i integers = _mm_sll_epi32(_mm_cvtps_epi32(value), shift);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), integers);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, peaks);
    // The four lane peaks are reduced to one so the scalar tail continues the same running
    // maximum.
    peak = std::max({lanes[0], lanes[1], lanes[2], lanes[3]});
    QuantizeResult tail =
        quantizeToSixteenBitsOrFewerScalar(in + i, out + i, count - i, bits, peak);
    // The tail's count covers the last 0 to 3 samples; the vector blocks' count is added to it.
    tail.clipped += clipped;
    return tail;
}

void topHalves(const int32_t* in, int16_t* out, size_t count) {
#if defined(__x86_64__)
    // Chosen on the first call and kept in a static, so each dispatcher asks the processor once.
    static const auto chosen = hasAvx2() ? topHalvesAvx2 : topHalvesSse2;
    chosen(in, out, count);
#else
    topHalvesSse2(in, out, count);
#endif
}

void shortsToFloats(const int16_t* in, float* out, size_t count) {
#if defined(__x86_64__)
    static const auto chosen = hasAvx2() ? shortsToFloatsAvx2 : shortsToFloatsSse2;
    chosen(in, out, count);
#else
    shortsToFloatsSse2(in, out, count);
#endif
}

QuantizeResult quantizeToSixteenBitsOrFewer(const float* in, int32_t* out, size_t count, int bits,
                                            float peak) {
#if defined(__x86_64__)
    static const auto chosen =
        hasAvx2() ? quantizeToSixteenBitsOrFewerAvx2 : quantizeToSixteenBitsOrFewerSse2;
    return chosen(in, out, count, bits, peak);
#else
    return quantizeToSixteenBitsOrFewerSse2(in, out, count, bits, peak);
#endif
}

#else

// Without SSE2 the scalar references are the only forms.
void topHalves(const int32_t* in, int16_t* out, size_t count) {
    topHalvesScalar(in, out, count);
}

void shortsToFloats(const int16_t* in, float* out, size_t count) {
    shortsToFloatsScalar(in, out, count);
}

QuantizeResult quantizeToSixteenBitsOrFewer(const float* in, int32_t* out, size_t count, int bits,
                                            float peak) {
    return quantizeToSixteenBitsOrFewerScalar(in, out, count, bits, peak);
}

#endif

}  // namespace ve_cli
