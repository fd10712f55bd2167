// The mono guard on material in opposite phase: the output's correlation over 300 ms stays near
// the threshold, the guard only ever scales the side signal, and it does so smoothly.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/dsp/controls/analysis.h"
#include "tests/dsp/controls/run_engines.h"

namespace {

using namespace ve::testing;

// Three seconds of a band mix, three with its right channel's polarity flipped (a miswired
// cable), then three seconds of the mix again.
Stereo polarityFault(unsigned rate) {
    const std::size_t part = 3 * rate;
    Stereo mix = bandMix(3 * part, rate, 0.98, 91);
    for (std::size_t t = part; t < 2 * part; ++t) mix.right[t] = -mix.right[t];
    return mix;
}

// How far below the threshold the correlation may dip while the guard catches up with a sudden
// change, at the default attack of 10 ms: the guard acts once the last 300 ms fall below the
// threshold, and the output's next samples need the attack time to narrow. A slower attack dips
// further (about 0.16 at 50 ms on this material).
constexpr double kMargin = 0.1;

TEST(MonoGuard, CorrelationStaysAboveTheThresholdOnMaterialInOppositePhase) {
    for (unsigned rate : {22050u, 44100u, 48000u}) {
        const Stereo in = polarityFault(rate);
        const auto inCorrelation = windowedCorrelation(in, rate, 0.3);
        ASSERT_LT(*std::min_element(inCorrelation.begin(), inCorrelation.end()), -0.3);
        for (float threshold : {0.0f, 0.5f}) {
            for (float width : {100.0f, 200.0f}) {
                SCOPED_TRACE(::testing::Message()
                             << rate << " Hz, threshold " << threshold << ", width " << width);
                const Stereo out = expand(configFor(rate),
                                          {{VE_PARAM_MONO_GUARD, 1.0f},
                                           {VE_PARAM_MONO_GUARD_THRESHOLD, threshold},
                                           {VE_PARAM_WIDTH, width},
                                           {VE_PARAM_LEVEL_MATCH, 1.0f}},
                                          in);
                const auto correlation = windowedCorrelation(out, rate, 0.3);
                // After the meter's own first window.
                const double lowest =
                    *std::min_element(correlation.begin() + rate / 2, correlation.end());
                EXPECT_GT(lowest, threshold - kMargin);
            }
        }
    }
}

// Against the same engine without the guard: the mid is untouched, the side is scaled by a gain
// between 0 and 1 that moves by no more than a small step per frame (no click), and after the
// fault the guard lets go.
TEST(MonoGuard, ScalesOnlyTheSideAndSmoothly) {
    const unsigned rate = 48000;
    const Stereo in = polarityFault(rate);
    for (float attack : {1.0f, 50.0f}) {
        SCOPED_TRACE(attack);
        const Settings common = {{VE_PARAM_MONO_GUARD_ATTACK, attack},
                                 {VE_PARAM_MONO_GUARD_RELEASE, 200.0f}};
        Settings guarded = common;
        guarded.push_back({VE_PARAM_MONO_GUARD, 1.0f});
        const Stereo on = expand(configFor(rate), guarded, in);
        const Stereo off = expand(configFor(rate), common, in);
        const auto midOn = midOf(on), midOff = midOf(off);
        const auto sideOn = sideOf(on), sideOff = sideOf(off);
        double previous = 1.0, largestStep = 0.0, lowest = 1.0;
        for (std::size_t t = 0; t < in.left.size(); ++t) {
            ASSERT_NEAR(midOn[t], midOff[t], 1e-6) << t;
            if (std::fabs(sideOff[t]) < 1e-2) continue;  // too small to read the gain from
            const double g = sideOn[t] / sideOff[t];
            ASSERT_GT(g, -1e-3) << t;
            ASSERT_LT(g, 1.0 + 1e-3) << t;
            lowest = std::min(lowest, g);
            largestStep = std::max(largestStep, std::fabs(g - previous));
            previous = g;
        }
        EXPECT_LT(lowest, 0.5);  // it did act
        // The largest change between two readable frames (which may be a few frames apart).
        EXPECT_LT(largestStep, attack < 10.0f ? 0.05 : 0.005);
        // The last second, two seconds after the fault: released.
        for (std::size_t t = in.left.size() - rate; t < in.left.size(); ++t) {
            ASSERT_NEAR(sideOn[t], sideOff[t], 0.02 * std::fabs(sideOff[t]) + 1e-5) << t;
        }
    }
}

// Mono to stereo at its widest, made wider than the threshold allows: the guard holds it.
TEST(MonoGuard, HoldsMonoToStereo) {
    const unsigned rate = 44100;
    const std::vector<float> pink = monoPinkNoise(4 * rate, 95);
    const Stereo out = monoToStereo(configFor(rate),
                                    {{VE_PARAM_LEVEL_MATCH, 1.0f},
                                     {VE_PARAM_WIDTH, 200.0f},
                                     {VE_PARAM_MONO_GUARD, 1.0f},
                                     {VE_PARAM_MONO_GUARD_THRESHOLD, 0.6f}},
                                    pink);
    const auto correlation = windowedCorrelation(out, rate, 0.3);
    EXPECT_GT(*std::min_element(correlation.begin() + rate / 2, correlation.end()), 0.6 - kMargin);
}

}  // namespace
