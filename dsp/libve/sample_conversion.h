#pragma once
// Conversions at the edge between float samples (full scale +-1.0) and 16-bit ones.

#include <cstddef>
#include <cstdint>

#include "dsp/float/sample_checks.h"

namespace ve {

constexpr float kPcm16Scale = 32768.0f;

inline float pcm16ToFloat(int16_t x) {
    return float(x) * (1.0f / kPcm16Scale);
}

// x * 32768 rounded to the nearest integer (ties to even) and saturated; non-finite input gives 0.
// Adding and removing 1.5 * 2^23 rounds a float below 2^22 in magnitude without a library call.
inline int16_t floatToPcm16(float x) {
    float v = finiteOrSilence(x) * kPcm16Scale;
    v = v < -32768.0f ? -32768.0f : v;
    v = v > 32767.0f ? 32767.0f : v;
    constexpr float kRounder = 12582912.0f;
    return int16_t((v + kRounder) - kRounder);
}

// A value already in 16-bit units, rounded (ties to even) and saturated.
inline int16_t roundToPcm16(double x) {
    double v = x < -32768.0 ? -32768.0 : x;
    v = v > 32767.0 ? 32767.0 : v;
    constexpr double kRounder = 6755399441055744.0;  // 1.5 * 2^52
    return int16_t((v + kRounder) - kRounder);
}

}  // namespace ve
