#pragma once
// Input sanitising shared by the float engines.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace ve {

// A non-finite sample (infinity or not-a-number) becomes silence; every other value passes
// unchanged. Tested on the exponent bits and masked instead of branching, so that loops over
// blocks need no library call and run several samples at a time.
// All ones where the exponent bits are all ones (an infinity or a NaN), else zero.
inline uint32_t nonFiniteMask(uint32_t bits) {
    return -uint32_t((bits & 0x7f800000u) == 0x7f800000u);
}

inline float finiteOrSilence(float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    return std::bit_cast<float>(bits & ~nonFiniteMask(bits));
}

inline void copyFinite(const float* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = finiteOrSilence(in[i]);
}

// The output conversion: the float nearest to x, with values beyond the float range held at its
// edge. Nothing inside clips, but a finite input far beyond full scale must not come out as an
// infinity that would poison whatever the caller mixes it into. Equal to float(x) wherever that
// is finite.
inline constexpr double kLargestFloat = std::numeric_limits<float>::max();
inline float toFiniteFloat(double x) {
    return float(x < -kLargestFloat ? -kLargestFloat : (x > kLargestFloat ? kLargestFloat : x));
}

}  // namespace ve
