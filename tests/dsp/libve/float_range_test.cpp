// Float input far beyond full scale, up to the largest finite float: nothing inside clips, but the
// output must stay finite (an infinity would poison whatever a host mixes it into), and the
// engine must come back to silence afterwards.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/dsp/libve/handles.h"
#include "ve.h"

namespace {

using ve::testing::configFor;

constexpr float kLargest = std::numeric_limits<float>::max();

// Alternating full-range samples with a few smaller ones, so that both signs overflow.
std::vector<float> edgeOfRange(std::size_t samples) {
    std::vector<float> v(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        v[i] = (i % 3 == 2 ? 1e30f : kLargest) * (i % 2 == 0 ? 1.0f : -1.0f);
    }
    return v;
}

void expectFiniteWithOverflowAtTheEdge(const std::vector<float>& out) {
    bool reachedEdge = false;
    for (float x : out) {
        ASSERT_TRUE(std::isfinite(x));
        reachedEdge = reachedEdge || std::fabs(x) == kLargest;
    }
    EXPECT_TRUE(reachedEdge);  // the input did overflow the engine's gains
}

float peakOf(const std::vector<float>& v) {
    float peak = 0.0f;
    for (float x : v) peak = std::fmax(peak, std::fabs(x));
    return peak;
}

TEST(FloatRange, ExpanderOutputStaysFiniteAndRecovers) {
    for (int table : {VE_TABLE_POLES, VE_TABLE_SECTIONS}) {
        SCOPED_TRACE(table);
        const int rate = 48000;
        auto e = ve::testing::makeExpander(configFor(rate, VE_BACKEND_FLOAT, table, 0.0f));
        ASSERT_NE(e, nullptr);
        ve_expander_set_spread(e.get(), 24.0f);
        ve_expander_set_input_scale(e.get(), 24.0f, 24.0f);
        std::vector<float> block = edgeOfRange(2 * 777);
        ASSERT_EQ(ve_expander_process_interleaved(e.get(), block.data(), block.data(), 777), VE_OK);
        expectFiniteWithOverflowAtTheEdge(block);

        std::vector<float> silence(2 * 2 * rate, 0.0f);
        ASSERT_EQ(
            ve_expander_process_interleaved(e.get(), silence.data(), silence.data(), 2 * rate),
            VE_OK);
        EXPECT_LT(peakOf(std::vector<float>(silence.end() - 2 * 1024, silence.end())),
                  1.0f / 65536);
    }
}

TEST(FloatRange, MonoToStereoOutputStaysFiniteAndRecovers) {
    const int rate = 44100;
    auto m = ve::testing::makeMonoToStereo(configFor(rate));
    ASSERT_NE(m, nullptr);
    // The filter's large taps are the odd ones, positive before its centre tap and negative after
    // it: input matching their signs adds up to about three times the input level.
    std::vector<float> in(301, kLargest);
    for (std::size_t n = 0; n < 45; ++n) {
        const std::size_t tap = 44 - n;
        if (tap > 22 && tap % 2 == 1) in[n] = -kLargest;
    }
    std::vector<float> left(in.size()), right(in.size());
    float* const out[2] = {left.data(), right.data()};
    ASSERT_EQ(ve_mono_to_stereo_process(m.get(), in.data(), out, in.size()), VE_OK);
    expectFiniteWithOverflowAtTheEdge(left);
    for (float x : right) ASSERT_TRUE(std::isfinite(x));

    const std::vector<float> silence(rate, 0.0f);
    std::vector<float> tail(2 * silence.size());
    ASSERT_EQ(
        ve_mono_to_stereo_process_interleaved(m.get(), silence.data(), tail.data(), silence.size()),
        VE_OK);
    EXPECT_EQ(peakOf(std::vector<float>(tail.end() - 2 * 1024, tail.end())), 0.0f);
}

}  // namespace
