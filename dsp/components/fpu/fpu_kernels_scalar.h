#pragma once
// The reference forms of the floating-point back-end's loops, shared by the scalar table and by
// the vector tables for the samples left over after their last full vector.

#include <cstdint>

#include "dsp/components/fpu/fpu_array_routines.h"

namespace ve32::fpu_scalar {

inline double sampleValue(int16_t sample) {
    return static_cast<double>(sample);
}
inline double sampleValue(uint8_t sample) {
    return static_cast<double>(kByteSampleTable[sample]);
}

template <bool kAdd, class Source>
void mixPassAs(float* dst, const Source* src, int32_t n, double gain, double step) {
    const double groupStep = 4.0 * step;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int32_t j = i; j < i + 4; ++j) {
            const double product = sampleValue(src[j]) * gain;
            dst[j] = kAdd ? static_cast<float>(static_cast<double>(dst[j]) + product)
                          : static_cast<float>(product);
        }
        gain += groupStep;
    }
    for (; i < n; ++i) {
        const double product = sampleValue(src[i]) * gain;
        dst[i] = kAdd ? static_cast<float>(static_cast<double>(dst[i]) + product)
                      : static_cast<float>(product);
        gain += step;
    }
}

template <class Source>
void mixPass(float* dst, const Source* src, int32_t n, double gain, double step, bool add) {
    if (add) {
        mixPassAs<true>(dst, src, n, gain, step);
    } else {
        mixPassAs<false>(dst, src, n, gain, step);
    }
}

// Rounded to the nearest integer (ties to even) and limited to the 16-bit range. Limiting before
// rounding gives the same result, since both limits are integers, and keeps every conversion to
// int in range: NaN becomes silence and the infinities and huge values saturate. Adding and
// removing 1.5 * 2^23 rounds a float of magnitude below 2^22 to an integer in the current
// (round-to-nearest) mode, without a library call.
inline int32_t roundToPcm16(float value) {
    constexpr float kRoundingBias = 12582912.0f;
    value = (value == value) ? value : 0.0f;
    value = value < -32768.0f ? -32768.0f : value;
    value = value > 32767.0f ? 32767.0f : value;
    return static_cast<int32_t>((value + kRoundingBias) - kRoundingBias);
}

inline void writeStereo16(const float* left, const float* right, int16_t* dst, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        dst[2 * i] = static_cast<int16_t>(roundToPcm16(left[i]));
        dst[2 * i + 1] = static_cast<int16_t>(roundToPcm16(right[i]));
    }
}

inline void scale(float* p, float gain, int32_t n) {
    for (int32_t i = 0; i < n; ++i) p[i] = p[i] * gain;
}

// out[j] = float(sum over k of line[j + taps - 1 - k] * b[k]) for j < n, each sum in increasing k.
// Four outputs share a pass over the taps; their sums are independent, so this changes nothing in
// any one of them.
inline void firBlock(const double* line, const double* b, int32_t taps, float* out, int32_t n) {
    int32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const double* newest = line + j + taps - 1;
        double sum[4] = {};
        for (int32_t k = 0; k < taps; ++k) {
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q) sum[q] += newest[q - k] * b[k];
        }
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) out[j + q] = static_cast<float>(sum[q]);
    }
    for (; j < n; ++j) {
        const double* newest = line + j + taps - 1;
        double sum = 0.0;
        for (int32_t k = 0; k < taps; ++k) sum += newest[-k] * b[k];
        out[j] = static_cast<float>(sum);
    }
}

inline void widen(const float* src, double* dst, int32_t n) {
    for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<double>(src[i]);
}

}  // namespace ve32::fpu_scalar
