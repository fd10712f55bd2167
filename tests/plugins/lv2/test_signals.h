#pragma once
// Deterministic test material in the shape of mastered music: a few tones, a slow swell and noise
// with loud bursts, normalised to a chosen peak (near 0 dBFS by default, beyond it on request),
// different in each channel but related, as real stereo is.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace ve::lv2::testing {

inline std::vector<float> makeChannel(size_t frames, uint32_t seed, double peak = 0.98) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::mt19937 shared(7);  // the part both channels have in common
    const double step = 0.013 + 0.011 * (seed % 7);
    std::vector<double> samples(frames);
    double largest = 0.0;
    for (size_t t = 0; t < frames; ++t) {
        const double time = static_cast<double>(t);
        const bool burst = (t / 3000) % 5 == 4;
        const double value =
            0.35 * std::sin(step * time) + 0.25 * std::sin(0.0021 * time * (1 + seed % 3)) +
            0.3 * std::sin(0.0007 * time) * noise(shared) + (burst ? 0.38 : 0.08) * noise(random);
        samples[t] = value;
        largest = std::max(largest, std::abs(value));
    }
    std::vector<float> result(frames);
    for (size_t t = 0; t < frames; ++t) {
        result[t] = static_cast<float>(samples[t] * peak / largest);
    }
    return result;
}

inline std::vector<float> interleave(const std::vector<float>& left,
                                     const std::vector<float>& right) {
    std::vector<float> result(2 * left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        result[2 * i] = left[i];
        result[2 * i + 1] = right[i];
    }
    return result;
}

}  // namespace ve::lv2::testing
