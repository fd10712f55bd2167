// Two cascades of one design filtering the left and right buffers together (processPair) give
// exactly what two process calls give: same samples, same states, same quiet flags, over blocks
// of every length from 0 to 2100 (odd ones take the pole cascade's single-sample start), with
// gains applied or folded, and when one side is a quiet filter facing an empty block.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "dsp/components/fpu/fpu_backend.h"
#include "dsp/components/fpu/fpu_cascade.h"
#include "dsp/components/fpu/fpu_cascade_pairs.h"
#include "dsp/components/fpu/fpu_channel_buffer.h"
#include "tests/dsp/components/fpu/fpu_test_support.h"

namespace ve32 {
namespace {

constexpr int32_t kCapacity = 2100;

using FilterMaker = std::function<Filter*()>;

FilterMaker poleMaker(int32_t pairs) {
    return [pairs] {
        static const PolePair kPairs[] = {{1000.0f, 0.928f}, {3000.0f, 0.868f}, {4343.17f, 0.913f},
                                          {5285.6f, 0.962f}, {700.0f, 0.5f},    {9000.0f, 0.7f}};
        const PoleParams params{44100, 0.0123f, pairs, kPairs};
        return FpuBackend().createPoleCascade(&params);
    };
}

FilterMaker poleZeroMaker(int32_t sections) {
    return [sections] {
        static const float kCoefficients[] = {
            -1.8563038f, 0.874225f, -1.6799902f, 0.7056f, -1.984888f, 0.9850018f, -2.0f,
            1.0f,        -1.2f,     0.5f,        0.3f,    0.2f,       -0.4f,      0.1f,
            -0.9f,       0.4f,      -1.0f,       0.3f,    0.5f,       0.5f};
        const PoleZeroParams params{0.75f, sections, kCoefficients};
        return FpuBackend().createPoleZeroCascade(&params);
    };
}

struct Side {
    std::unique_ptr<Filter> filter;
    std::unique_ptr<FpuChannelBuffer> buffer = test::makeBuffer(kCapacity);
};

void expectSame(const Side& single, const Side& paired, int32_t count, const char* what) {
    auto& a = static_cast<FpuCascade&>(*single.filter);
    auto& b = static_cast<FpuCascade&>(*paired.filter);
    ASSERT_EQ(single.buffer->written, paired.buffer->written) << what;
    ASSERT_EQ(std::memcmp(single.buffer->storage, paired.buffer->storage,
                          sizeof(float) * std::size_t(std::max(count, 0))),
              0)
        << what << ", " << count << " samples";
    ASSERT_EQ(std::memcmp(a.state, b.state, sizeof(float) * 2 * std::size_t(a.sectionCount)), 0)
        << what;
    ASSERT_EQ(a.quiet, b.quiet) << what;
}

class FpuCascadePair : public ::testing::TestWithParam<int> {};

TEST_P(FpuCascadePair, EqualsTwoSingleCallsBlockAfterBlock) {
    const int kind = GetParam();
    const FilterMaker make = kind < 6 ? poleMaker(kind + 1) : poleZeroMaker(kind - 5);
    std::mt19937 random(77u + unsigned(kind));
    // single[0], single[1] run one at a time; paired[0], paired[1] together.
    Side single[2], paired[2];
    for (int ch = 0; ch < 2; ++ch) {
        single[ch].filter.reset(make());
        paired[ch].filter.reset(make());
        ASSERT_NE(single[ch].filter, nullptr);
    }
    for (int block = 0; block < 40; ++block) {
        const int32_t count =
            block % 5 == 0 ? int32_t(random() % 8) : int32_t(random() % (kCapacity + 1));
        // Now and then a side gets an empty block (nothing written), now and then the gain is
        // folded into the buffers instead of applied by the filters.
        const bool empty[2] = {random() % 7 == 0, random() % 7 == 0};
        const bool folded = block % 9 == 4;
        for (int ch = 0; ch < 2; ++ch) {
            const auto signal = test::randomSignal(
                std::size_t(count), block % 11 == 10 ? 0.0f : 3000.0f, unsigned(block * 2 + ch));
            for (Side* side : {&single[ch], &paired[ch]}) {
                side->buffer->written = 0;
                if (!empty[ch]) test::fillBlock(*side->buffer, signal);
                if (folded) {
                    side->filter->foldGain(side->buffer.get());
                } else {
                    side->filter->unfoldGain(side->buffer.get());
                }
                side->buffer->inputScale = 1.0f;
            }
        }
        single[0].filter->process(single[0].buffer.get(), count);
        single[1].filter->process(single[1].buffer.get(), count);
        // Declined only where this build or the kernel table asked for has no paired form; the
        // engine then runs the two filters one by one.
        if (!paired[0].filter->processPair(paired[1].filter.get(), paired[0].buffer.get(),
                                           paired[1].buffer.get(), count)) {
            EXPECT_EQ(polePairRunners(), nullptr);
            paired[0].filter->process(paired[0].buffer.get(), count);
            paired[1].filter->process(paired[1].buffer.get(), count);
        }
        for (int ch = 0; ch < 2; ++ch) {
            expectSame(single[ch], paired[ch], count, ch == 0 ? "left" : "right");
        }
        if (HasFatalFailure()) return;
        // The quiet test between blocks, as an engine asks it.
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(single[ch].filter->isQuiet(), paired[ch].filter->isQuiet());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PoleThenPoleZeroSections, FpuCascadePair, ::testing::Range(0, 10));

TEST(FpuCascadePairing, DeclinesWhatItCannotPair) {
    std::unique_ptr<Filter> poles(poleMaker(4)()), fewerPoles(poleMaker(3)());
    std::unique_ptr<Filter> sections(poleZeroMaker(1)());
    auto a = test::makeBuffer(64), b = test::makeBuffer(64);
    const auto signal = test::randomSignal(64, 1000.0f, 5);
    test::fillBlock(*a, signal);
    test::fillBlock(*b, signal);
    const std::vector<float> before = test::storageOf(*a, 0, 64);
    // Another kind, another design, the filter itself, one buffer twice: nothing happens.
    EXPECT_FALSE(poles->processPair(sections.get(), a.get(), b.get(), 64));
    EXPECT_FALSE(poles->processPair(fewerPoles.get(), a.get(), b.get(), 64));
    EXPECT_FALSE(poles->processPair(poles.get(), a.get(), b.get(), 64));
    std::unique_ptr<Filter> twin(poleMaker(4)());
    EXPECT_FALSE(poles->processPair(twin.get(), a.get(), a.get(), 64));
    EXPECT_EQ(test::storageOf(*a, 0, 64), before);
    EXPECT_EQ(poles->isQuiet(), 1);
    // A gain folded on one side only is another design too.
    twin->foldGain(b.get());
    EXPECT_FALSE(poles->processPair(twin.get(), a.get(), b.get(), 64));
}

// The forms of the two-channel runners (SSE2, AVX) against each other on the same data, also on
// blocks shorter than the AVX pole form's wavefront is deep, across the AVX pole-zero form's runs
// and at misaligned addresses; the widest one is checked against single passes above.
TEST(FpuCascadePairing, EveryFormGivesTheSameBits) {
    using Getter = const FpuCascade::PairRunners* (*)();
    const struct {
        Getter sse2, avx;
        int perSection;
    } kinds[] = {{sse2PolePairRunners, avxPolePairRunners, 2},
                 {sse2PoleZeroPairRunners, avxPoleZeroPairRunners, 4}};
    std::mt19937 random(99u);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (const auto& kind : kinds) {
        const FpuCascade::PairRunners* sse2 = kind.sse2();
        const FpuCascade::PairRunners* avx = kind.avx();
        if (sse2 == nullptr || avx == nullptr) GTEST_SKIP() << "only one form runs here";
        for (int group = 1; group <= 4; ++group) {
            // Around the wavefront's depth, the four-frame steps and the pole-zero form's runs.
            std::vector<int32_t> counts{0,  1,   2,   3,   4,   5,   6,   7,   8,   9,    63,
                                        64, 127, 128, 129, 131, 255, 256, 257, 258, 1023, 2100};
            counts.push_back(int32_t(random() % 2101));
            for (int32_t count : counts) {
                std::vector<float> coefficients(static_cast<std::size_t>(kind.perSection * group));
                for (float& c : coefficients) c = 0.45f * unit(random);
                std::vector<float> a(static_cast<std::size_t>(count));
                std::vector<float> b(a.size());
                std::vector<float> state(2 * static_cast<std::size_t>(group));
                for (float& x : a) x = 3000.0f * unit(random);
                for (float& x : b) x = 3000.0f * unit(random);
                for (float& x : state) x = 100.0f * unit(random);
                // The second form works on copies misaligned by up to three floats.
                const std::size_t shift = random() % 4;
                std::vector<float> a2(shift), b2(shift);
                a2.insert(a2.end(), a.begin(), a.end());
                b2.insert(b2.end(), b.begin(), b.end());
                auto stateA = state, stateB = state, stateA2 = state, stateB2 = state;
                // The input gain, applied or not (1.0), as the first group of a cascade gets it.
                const float gain = random() % 2 == 0 ? 1.0f : 3.0f * unit(random);
                (*sse2)[group - 1](a.data(), b.data(), count, gain, coefficients.data(),
                                   stateA.data(), stateB.data());
                (*avx)[group - 1](a2.data() + shift, b2.data() + shift, count, gain,
                                  coefficients.data(), stateA2.data(), stateB2.data());
                EXPECT_TRUE(std::equal(a.begin(), a.end(), a2.begin() + std::ptrdiff_t(shift)))
                    << group << " sections, " << count << " samples";
                EXPECT_TRUE(std::equal(b.begin(), b.end(), b2.begin() + std::ptrdiff_t(shift)));
                EXPECT_EQ(stateA, stateA2);
                EXPECT_EQ(stateB, stateB2);
            }
        }
    }
}

}  // namespace
}  // namespace ve32
