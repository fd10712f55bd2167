#pragma once
// Test material as audio people use it: mastered music sits near 0 dBFS, and float hosts hand
// over peaks beyond full scale.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace ve::testing {

// Planar stereo, music-like: a few partials per channel with slow level movement plus noise,
// normalised so its peak is `peak` (1.0 = 0 dBFS, 2.0 = +6 dBFS). The channels differ so the
// difference signal is not silent.
struct StereoSignal {
    std::vector<float> left;
    std::vector<float> right;
};

inline StereoSignal musicLike(std::size_t frames, uint32_t sampleRate, double peak, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * M_PI);
    const double partials[] = {55.0, 110.0, 220.5, 441.0, 987.7, 2093.0, 5274.0};
    double phases[2][7];
    for (auto& channel : phases)
        for (double& p : channel) p = phase(rng);
    std::vector<double> raw[2] = {std::vector<double>(frames), std::vector<double>(frames)};
    double largest = 1e-30;
    for (std::size_t t = 0; t < frames; ++t) {
        const double time = double(t) / sampleRate;
        for (int ch = 0; ch < 2; ++ch) {
            double v = 0.0;
            for (int k = 0; k < 7; ++k) {
                const double level =
                    (1.0 + 0.5 * std::sin(2.0 * M_PI * (0.7 + 0.3 * k) * time + ch)) /
                    (1.0 + 0.4 * k);
                v += level *
                     std::sin(2.0 * M_PI * partials[k] * (1.0 + 0.002 * ch) * time + phases[ch][k]);
            }
            v += 0.15 * noise(rng);
            raw[ch][t] = v;
            largest = std::max(largest, std::fabs(v));
        }
    }
    StereoSignal out{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t t = 0; t < frames; ++t) {
        out.left[t] = float(raw[0][t] * peak / largest);
        out.right[t] = float(raw[1][t] * peak / largest);
    }
    return out;
}

inline std::vector<int16_t> toPcm16Interleaved(const StereoSignal& s) {
    std::vector<int16_t> out(2 * s.left.size());
    for (std::size_t t = 0; t < s.left.size(); ++t) {
        for (int ch = 0; ch < 2; ++ch) {
            const float x = ch == 0 ? s.left[t] : s.right[t];
            const double v = std::nearbyint(double(x) * 32768.0);
            out[2 * t + ch] = int16_t(std::fmax(-32768.0, std::fmin(32767.0, v)));
        }
    }
    return out;
}

}  // namespace ve::testing
