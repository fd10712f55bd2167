// The float back-end against an independent double-precision model of the same equations, on
// full-scale music-like material with peaks at +6 dBFS, at several rates and with both shaping
// tables, while settings ramp and delays crossfade. The float API must stay within 2^-18 of full
// scale of the model.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "tests/dsp/libve/double_model.h"
#include "tests/dsp/libve/handles.h"
#include "tests/dsp/libve/music_signals.h"
#include "ve.h"

namespace {

using ve::testing::configFor;

constexpr double kTolerance = 1.0 / (1 << 18);

// A setting change at a given frame, applied to the library and to the model alike.
struct Change {
    std::size_t frame;
    float spread, center, left, right;
    int delayLeft, delayRight;
};

struct Comparison {
    double largestError = 0.0;
    std::size_t worstFrame = 0;
    double largestOutput = 0.0;
};

// Runs the library (in calls of random sizes, cut at the change frames) and the model side by
// side. `rampLength` is the model's ramp length; pass 0 to model instant steps.
Comparison compareExpander(uint32_t rate, int table, float smoothingMs, int rampLength,
                           const std::vector<Change>& changes, const ve::testing::StereoSignal& x,
                           uint32_t seed) {
    auto e = ve::testing::makeExpander(configFor(rate, VE_BACKEND_FLOAT, table, smoothingMs));
    ve::testing::ExpanderModel model(int32_t(rate), table == VE_TABLE_SECTIONS, rampLength);
    const std::size_t frames = x.left.size();
    std::vector<float> left(frames), right(frames);
    std::mt19937 rng(seed);
    std::size_t done = 0, next = 0;
    while (done < frames) {
        while (next < changes.size() && changes[next].frame == done) {
            const Change& c = changes[next++];
            ve_expander_set_spread(e.get(), c.spread);
            ve_expander_set_center(e.get(), c.center);
            ve_expander_set_input_scale(e.get(), c.left, c.right);
            ve_expander_set_input_delay(e.get(), uint32_t(c.delayLeft), uint32_t(c.delayRight));
        }
        std::size_t n = rng() % 3 == 0 ? 1 + rng() % 7 : 1 + rng() % 1500;
        n = std::min(n, frames - done);
        if (next < changes.size()) n = std::min(n, changes[next].frame - done);
        const float* in[2] = {x.left.data() + done, x.right.data() + done};
        float* out[2] = {left.data() + done, right.data() + done};
        EXPECT_EQ(ve_expander_process(e.get(), in, out, n), VE_OK);
        done += n;
    }
    Comparison result;
    next = 0;
    for (std::size_t t = 0; t < frames; ++t) {
        while (next < changes.size() && changes[next].frame == t) {
            const Change& c = changes[next++];
            model.setGains(c.spread, c.center, c.left, c.right, rampLength);
            model.setDelays(c.delayLeft, c.delayRight);
        }
        double yl, yr;
        model.step(x.left[t], x.right[t], &yl, &yr);
        const double error = std::max(std::fabs(left[t] - yl), std::fabs(right[t] - yr));
        if (error > result.largestError) {
            result.largestError = error;
            result.worstFrame = t;
        }
        result.largestOutput = std::max({result.largestOutput, std::fabs(yl), std::fabs(yr)});
    }
    return result;
}

int rampSamples(uint32_t rate, float ms) {
    return int(std::lround(double(ms) * rate / 1000.0));
}

const std::vector<Change> kAutomation = {
    {0, 6.0f, -3.0f, -2.0f, 1.0f, 0, 0},
    {3000, -6.0f, -3.0f, -2.0f, 1.0f, 25, 7},
    {3100, 3.0f, 2.0f, 0.0f, 0.0f, 25, 7},  // during the previous ramp
    {7000, 3.0f, 2.0f, 0.0f, 0.0f, 3, 60},
    {7100, 3.0f, 2.0f, 0.0f, 0.0f, 100, 60},  // during the previous crossfade
    {11000, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0},
};

TEST(FloatOracle, ExpanderWithinTwoToTheMinus18OfTheModel) {
    for (uint32_t rate : {8000u, 22050u, 32000u, 44100u, 48000u}) {
        for (int table : {VE_TABLE_POLES, VE_TABLE_SECTIONS}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, table " << table);
            const auto x = ve::testing::musicLike(16000, rate, 2.0, rate + 7 * table);
            const Comparison c =
                compareExpander(rate, table, 10.0f, rampSamples(rate, 10.0f), kAutomation, x, rate);
            EXPECT_LE(c.largestError, kTolerance) << "at frame " << c.worstFrame;
            EXPECT_GT(c.largestOutput, 1.0);  // the material really is beyond full scale
        }
    }
}

// Nothing clips inside: outputs far beyond full scale follow the model too.
TEST(FloatOracle, LoudSettingsDoNotClip) {
    const std::vector<Change> loud = {{0, 12.0f, -6.0f, 6.0f, 6.0f, 0, 0}};
    const auto x = ve::testing::musicLike(6000, 44100, 2.0, 3);
    const Comparison c = compareExpander(44100, VE_TABLE_POLES, 0.0f, 0, loud, x, 1);
    EXPECT_GT(c.largestOutput, 4.0);
    EXPECT_LE(c.largestError, kTolerance * c.largestOutput / 4.0) << "at frame " << c.worstFrame;
}

// A spread step is a ramp over the smoothing time: the output follows the ramping model and is
// far from what an instant step would give.
TEST(FloatOracle, SpreadStepIsARamp) {
    const std::vector<Change> step = {{0, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0},
                                      {2000, 12.0f, 0.0f, 0.0f, 0.0f, 0, 0}};
    const auto x = ve::testing::musicLike(4000, 48000, 1.0, 9);
    const int ramp = rampSamples(48000, 10.0f);
    const Comparison ramped = compareExpander(48000, VE_TABLE_POLES, 10.0f, ramp, step, x, 2);
    EXPECT_LE(ramped.largestError, kTolerance);
    const Comparison instant = compareExpander(48000, VE_TABLE_POLES, 10.0f, 0, step, x, 2);
    EXPECT_GT(instant.largestError, 1000 * kTolerance);
    // With smoothing 0 the step is instant.
    const Comparison stepped = compareExpander(48000, VE_TABLE_POLES, 0.0f, 0, step, x, 2);
    EXPECT_LE(stepped.largestError, kTolerance);
}

TEST(FloatOracle, MonoToStereoWithinTwoToTheMinus18OfTheModel) {
    const uint32_t* rates = nullptr;
    const size_t count = ve_tabulated_rates(&rates);
    for (size_t r = 0; r < count; ++r) {
        const uint32_t rate = rates[r];
        const auto x = ve::testing::musicLike(8000, rate, 2.0, rate);
        auto m = ve::testing::makeMonoToStereo(configFor(rate));
        std::vector<float> left(8000), right(8000);
        float* out[2] = {left.data(), right.data()};
        std::size_t done = 0;
        std::mt19937 rng(rate);
        while (done < 8000) {
            const std::size_t n = std::min<std::size_t>(1 + rng() % 700, 8000 - done);
            float* o[2] = {out[0] + done, out[1] + done};
            ASSERT_EQ(ve_mono_to_stereo_process(m.get(), x.left.data() + done, o, n), VE_OK);
            done += n;
        }
        ve::testing::MonoToStereoModel model{int32_t(rate)};
        double largest = 0.0;
        for (std::size_t t = 0; t < 8000; ++t) {
            double yl, yr;
            model.step(x.left[t], &yl, &yr);
            largest = std::max({largest, std::fabs(left[t] - yl), std::fabs(right[t] - yr)});
        }
        EXPECT_LE(largest, kTolerance) << rate;
    }
}

}  // namespace
