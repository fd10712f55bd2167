// A value beyond the float range that reaches a floating-point component must not stay in its
// state: a recursion fed an infinity holds NaNs from then on, which the output conversion turns
// into silence forever. These tests feed such values and check that the component starts again
// from silence.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dsp/components/fpu/fpu_channel_buffer.h"
#include "dsp/components/fpu/fpu_fir_filter.h"
#include "dsp/components/fpu/fpu_pole_cascade.h"
#include "dsp/components/fpu/fpu_pole_zero_cascade.h"
#include "dsp/components/fpu/fpu_tap_delay.h"
#include "tests/dsp/components/fpu/fpu_test_support.h"

namespace ve32 {
namespace {

using test::fillBlock;
using test::makeBuffer;
using test::randomSignal;
using test::storageOf;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const std::vector<float> kSections = {-1.8f, 0.85f, -2.0f, 1.0f, -1.6f, 0.81f, 0.5f, -0.25f};
const std::vector<PolePair> kPairs = {{400.0f, 0.95f}, {2500.0f, 0.85f}, {9000.0f, 0.6f}};

struct CascadeCase {
    std::string name;
    std::function<std::unique_ptr<FpuCascade>()> make;
};

std::vector<CascadeCase> cascades() {
    return {
        {"pole-zero",
         [] {
             return std::make_unique<FpuPoleZeroCascade>(PoleZeroParams{0.5f, 2, kSections.data()});
         }},
        {"pole",
         [] {
             return std::make_unique<FpuPoleCascade>(PoleParams{44100, -0.3f, 3, kPairs.data()});
         }},
    };
}

std::vector<float> processBlock(Filter& filter, const std::vector<float>& block) {
    auto buffer = makeBuffer(1024);
    fillBlock(*buffer, block);
    filter.process(buffer.get(), static_cast<int32_t>(block.size()));
    return storageOf(*buffer, 0, static_cast<int32_t>(block.size()));
}

bool allZero(const float* p, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        if (p[i] != 0.0f) return false;
    }
    return true;
}

// An overflowing block (an infinity among loud samples, or samples so loud that the recursion
// overflows) clears the state; the next block then comes out as from a new filter.
TEST(FpuCascadeNonFinite, OverflowingBlockLeavesTheStateSilent) {
    const auto signal = randomSignal(300, 20000.0f, 11);
    const auto next = randomSignal(200, 20000.0f, 12);
    std::vector<float> withInfinity = signal;
    withInfinity[150] = kInf;
    std::vector<float> withNaN = signal;
    withNaN[299] = kNaN;
    const std::vector<float> huge(64, 3.0e38f);
    const std::vector<float>* badBlocks[] = {&withInfinity, &withNaN, &huge};
    for (const auto& c : cascades()) {
        for (const std::vector<float>* bad : badBlocks) {
            SCOPED_TRACE(c.name);
            auto filter = c.make();
            processBlock(*filter, signal);
            processBlock(*filter, *bad);
            EXPECT_TRUE(allZero(filter->state, 2 * filter->sectionCount));
            EXPECT_EQ(filter->isQuiet(), 1);
            auto fresh = c.make();
            EXPECT_EQ(processBlock(*filter, next), processBlock(*fresh, next));
        }
    }
}

// Finite loud blocks keep the state they leave (the check only ever clears what cannot decay).
TEST(FpuCascadeNonFinite, FiniteBlocksKeepTheirState) {
    for (const auto& c : cascades()) {
        auto filter = c.make();
        processBlock(*filter, randomSignal(100, 32767.0f, 13));
        EXPECT_FALSE(allZero(filter->state, 2 * filter->sectionCount)) << c.name;
        EXPECT_EQ(filter->isQuiet(), 0) << c.name;
    }
}

// The quiet test, run when nothing was written into a block, clears a state that holds a NaN or
// an infinity instead of calling it quiet and keeping it.
TEST(FpuNonFiniteState, QuietTestClearsWhatCannotDecay) {
    for (float bad : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(bad);
        for (const auto& c : cascades()) {
            auto filter = c.make();
            filter->state[1] = bad;
            filter->quiet = 0;
            EXPECT_EQ(filter->isQuiet(), 1) << c.name;
            EXPECT_TRUE(allZero(filter->state, 2 * filter->sectionCount)) << c.name;
        }

        const auto coefficients = randomSignal(45, 1.0f, 14);
        FpuFirFilter fir(FirParams{coefficients.data(), 45});
        fir.history[3] = bad;
        fir.history[3 + 45] = bad;
        fir.quiet = 0;
        EXPECT_EQ(fir.isQuiet(), 1);
        EXPECT_TRUE(allZero(fir.history, 2 * 45));
        // A loud block afterwards is filtered as by a new filter, with no NaN smeared over it.
        FpuFirFilter freshFir(FirParams{coefficients.data(), 45});
        const auto block = randomSignal(50, 10000.0f, 15);
        EXPECT_EQ(processBlock(fir, block), processBlock(freshFir, block));

        const DelayTap taps[] = {{3, 1.0f}, {7, 0.5f}};
        FpuTapDelay delay(TapDelayParams{taps, 2});
        delay.history[2] = bad;
        delay.quiet = 0;
        EXPECT_EQ(delay.isQuiet(), 1);
        EXPECT_TRUE(allZero(delay.history, delay.length));

        auto buffer = makeBuffer(8);
        buffer->setDelay(3);
        buffer->storage[1] = bad;
        EXPECT_EQ(buffer->isQuiet(), 1);
        EXPECT_TRUE(allZero(buffer->storage, 3));
    }
}

}  // namespace
}  // namespace ve32
