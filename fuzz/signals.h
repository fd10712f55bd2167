#pragma once
// Test material for the API fuzz targets, chosen by the fuzz input: silence, full-scale squares
// and noise (mastered music sits at 0 dBFS), a loud sine, the largest possible steps, or the fuzz
// bytes themselves.

#include <cmath>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"

namespace ve::fuzz {

// Fills `samples` 16-bit values.
inline void fillSignal16(FuzzInput& in, int16_t* out, std::size_t samples) {
    const unsigned kind = in.choice(6);
    const uint32_t seed = in.integral<uint32_t>();
    Noise noise(seed);
    const double step = 2.0 * M_PI * (1 + (seed & 0x3FF)) / 2048.0;
    // The fuzz bytes as samples: a short pattern, read once and repeated, so that a long block
    // does not use up the rest of the input.
    int16_t pattern[32] = {};
    const std::size_t patternLength = kind == 5 ? 1 + in.choice(32) : 1;
    if (kind == 5) {
        for (std::size_t i = 0; i < patternLength; ++i) pattern[i] = in.integral<int16_t>();
    }
    for (std::size_t i = 0; i < samples; ++i) {
        int32_t v = 0;
        switch (kind) {
            case 0:
                v = 0;
                break;
            case 1:
                v = ((i / (1 + (seed & 63))) & 1) != 0 ? 32767 : -32768;
                break;
            case 2:
                v = static_cast<int16_t>(noise.next());
                break;
            case 3:
                v = static_cast<int32_t>(std::lround(32000.0 * std::sin(step * double(i / 2))));
                break;
            case 4:
                v = (i & 2) != 0 ? 32767 : -32768;
                break;
            default:
                v = pattern[i % patternLength];
                break;
        }
        out[i] = static_cast<int16_t>(v);
    }
}

inline void fillSignal8(FuzzInput& in, uint8_t* out, std::size_t samples) {
    std::vector<int16_t> wide(samples);
    fillSignal16(in, wide.data(), samples);
    for (std::size_t i = 0; i < samples; ++i) {
        out[i] = static_cast<uint8_t>((wide[i] >> 8) + 128);
    }
}

}  // namespace ve::fuzz
