// The expander's single-pass block against the component calls it stands in for (the stereo
// expander's mixing, high-pass, mixing, shaping, mixing and writeStereo16): the same output bits,
// the same filter histories and quiet flags after every block, over loud music-like input with
// clipping and digital silence, blocks of 1 to 1024 frames (odd ones take the pole cascade's
// single-sample start), gains the engine uses and gains that overflow, and lines at odd
// addresses. Blocks the chain cannot take must leave everything as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dsp/components/backend.h"
#include "dsp/components/fpu/fpu_cascade.h"
#include "dsp/components/fpu/fpu_channel_buffer.h"
#include "dsp/components/fpu/fpu_expander_chain.h"
#include "dsp/design/filter_design.h"
#include "dsp/mixing/gain_ramp.h"

namespace ve32 {
namespace {

constexpr int32_t kBlockFrames = 1024;

// One expander's components and mixing gains for one output side each; cross[c] mixes the
// opposite channel into buffer c.
struct Rig {
    std::unique_ptr<ChannelBuffer> buffers[2];
    std::unique_ptr<Filter> highPass[2];
    std::unique_ptr<Filter> shaping[2];
    GainRamp cross[2], own[2], direct[2];

    // Shaping from the rate's table, or (sections > 0) a cascade of that many made-up pairs.
    Rig(int32_t sampleRate, int32_t sections, int32_t* directDelay) {
        const Backend& backend = fpuBackend();
        static const PolePair kPairs[] = {
            {1000.0f, 0.928f}, {3000.0f, 0.868f}, {4343.17f, 0.913f}, {5285.6f, 0.962f}};
        for (int ch = 0; ch < 2; ++ch) {
            buffers[ch].reset(backend.createChannelBuffer(kBlockFrames));
            highPass[ch].reset(designHighPass(&backend, sampleRate, 75));
            if (sections > 0) {
                const PoleParams params{sampleRate, -0.0123f, sections, kPairs};
                shaping[ch].reset(backend.createPoleCascade(&params));
                *directDelay = 3;
            } else {
                shaping[ch].reset(findPoleShaping(&backend, sampleRate, 4.0f, directDelay));
            }
        }
        setGains(0.25f, -0.25f, 1.0f);
    }

    void setGains(float crossGain, float ownGain, float directGain) {
        for (int ch = 0; ch < 2; ++ch) {
            cross[ch].setTarget(crossGain, 0);
            own[ch].setTarget(ownGain * (ch == 0 ? 1.0f : 1.25f), 0);
            direct[ch].setTarget(directGain * (ch == 0 ? 1.0f : 0.5f), 0);
        }
    }

    std::unique_ptr<FpuExpanderChain> chain(const ExpanderChainKernel* kernels) {
        ChannelBuffer* const b[2] = {buffers[0].get(), buffers[1].get()};
        Filter* const h[2] = {highPass[0].get(), highPass[1].get()};
        Filter* const s[2] = {shaping[0].get(), shaping[1].get()};
        return FpuExpanderChain::create(b, h, s, kernels);
    }

    // The engine's block through the components, as StereoExpander::mixBlock and writeStereo.
    void componentBlock(const int16_t* const delayed[2], const int16_t* const directs[2],
                        int16_t* out, int32_t n) {
        ChannelBuffer* const b[2] = {buffers[0].get(), buffers[1].get()};
        cross[0].mixInto16(delayed[1], b[0], n, 0);
        cross[1].mixInto16(delayed[0], b[1], n, 0);
        both(highPass, n);
        own[0].mixInto16(delayed[0], b[0], n, 0);
        own[1].mixInto16(delayed[1], b[1], n, 0);
        both(shaping, n);
        direct[0].mixInto16(directs[0], b[0], n, 0);
        direct[1].mixInto16(directs[1], b[1], n, 0);
        b[0]->writeStereo16(b[1], out, n);
        b[0]->advance(n);
        b[1]->advance(n);
    }

    // `input`, when given, is the block's interleaved input, read in place of the lines.
    bool chainBlock(FpuExpanderChain& chain, const int16_t* const delayed[2],
                    const int16_t* const directs[2], int16_t* out, int32_t n,
                    const int16_t* input = nullptr, int32_t directDelay = 0) {
        ExpanderBlock16 block{};
        block.input = input;
        block.directDelay = directDelay;
        for (int ch = 0; ch < 2; ++ch) {
            block.delayed[ch] = delayed[ch];
            block.direct[ch] = directs[ch];
            block.cross[ch] = cross[ch].current;
            block.own[ch] = own[ch].current;
            block.directGain[ch] = direct[ch].current;
        }
        block.out = out;
        block.frames = n;
        if (!chain.process16(block)) return false;
        buffers[0]->advance(n);
        buffers[1]->advance(n);
        return true;
    }

    void both(std::unique_ptr<Filter> (&filters)[2], int32_t n) {
        if (!filters[0]->processPair(filters[1].get(), buffers[0].get(), buffers[1].get(), n)) {
            filters[0]->process(buffers[0].get(), n);
            filters[1]->process(buffers[1].get(), n);
        }
    }
};

// Every filter's history and quiet flag, bit for bit.
void expectSameFilters(Rig& a, Rig& b, const std::string& what) {
    for (int ch = 0; ch < 2; ++ch) {
        for (auto member : {&Rig::highPass, &Rig::shaping}) {
            const auto& fa = static_cast<const FpuCascade&>(*(a.*member)[ch]);
            const auto& fb = static_cast<const FpuCascade&>(*(b.*member)[ch]);
            ASSERT_EQ(fa.quiet, fb.quiet) << what;
            ASSERT_EQ(std::memcmp(fa.state, fb.state, sizeof(float) * 2 * fa.sectionCount), 0)
                << what << ", channel " << ch;
        }
    }
}

// Mastered-music-like stereo near full scale: low and mid tones, noise, a clipped stretch and a
// stretch of digital silence.
std::vector<int16_t> loudStereo(std::size_t frames, unsigned seed) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> noise(0.0, 2500.0);
    std::vector<int16_t> samples(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / 44100.0;
        double l = 15000 * std::sin(2 * M_PI * 55 * t) + 9000 * std::sin(2 * M_PI * 440 * t) +
                   noise(generator);
        double r = 14000 * std::sin(2 * M_PI * 61 * t + 1) +
                   8000 * std::sin(2 * M_PI * 2900 * t) + noise(generator);
        if ((i / 3000) % 5 == 2) {
            l *= 3;
            r *= -3;
        }
        if ((i / 4000) % 6 == 4) l = r = 0;
        samples[2 * i] = int16_t(std::lround(std::fmax(-32768, std::fmin(32767, l))));
        samples[2 * i + 1] = int16_t(std::lround(std::fmax(-32768, std::fmin(32767, r))));
    }
    return samples;
}

struct ChainCase {
    int32_t sampleRate;
    int32_t sections;  // 0: the rate's shaping table
    float crossGain, ownGain, directGain;
};

class ExpanderChainTest : public ::testing::TestWithParam<ChainCase> {
  protected:
    void SetUp() override {
        kernels_ = avx512ExpanderChainKernels();
        if (kernels_ == nullptr) GTEST_SKIP() << "this processor has no 512-bit registers";
    }
    const ExpanderChainKernel* kernels_ = nullptr;
};

// Runs `input` through both rigs in calls of the given sizes (cycled), comparing every call. The
// chain reads the history lines, or (fromInput) the interleaved input where it lies.
void runBoth(Rig& reference, Rig& single, FpuExpanderChain& chain, int32_t directDelay,
             const std::vector<int16_t>& input, const std::vector<int32_t>& sizes,
             bool fromInput) {
    const std::size_t frames = input.size() / 2;
    // The input one sample into its storage, so that its frames sit at odd addresses.
    std::vector<int16_t> shifted(input.size() + 1);
    std::copy(input.begin(), input.end(), shifted.begin() + 1);
    // Each channel's line as the engine keeps it: directDelay older samples, then the block. The
    // lines start one sample into their storage so that they sit at odd addresses.
    std::vector<int16_t> lines[2];
    for (auto& line : lines) line.assign(1 + directDelay + kBlockFrames, 0);
    std::size_t position = 0;
    for (std::size_t call = 0; position < frames; ++call) {
        const int32_t n =
            int32_t(std::min<std::size_t>(sizes[call % sizes.size()], frames - position));
        const int16_t* delayed[2];
        const int16_t* directs[2];
        for (int ch = 0; ch < 2; ++ch) {
            int16_t* line = lines[ch].data() + 1;
            for (int32_t i = 0; i < n; ++i) line[directDelay + i] = input[2 * (position + i) + ch];
            delayed[ch] = line + directDelay;
            directs[ch] = line;
        }
        std::vector<int16_t> expected(2 * std::size_t(n) + 1), actual(2 * std::size_t(n) + 1);
        reference.componentBlock(delayed, directs, expected.data() + 1, n);
        const int16_t* blockInput = fromInput ? shifted.data() + 1 + 2 * position : nullptr;
        // Reading from the input, the chain must not read the block from the lines: it finds
        // something else there.
        const std::vector<int16_t> kept[2] = {lines[0], lines[1]};
        if (fromInput) {
            for (auto& line : lines) {
                std::fill(line.begin() + 1 + directDelay, line.begin() + 1 + directDelay + n,
                          int16_t{0x5a5a});
            }
        }
        ASSERT_TRUE(single.chainBlock(chain, delayed, directs, actual.data() + 1, n, blockInput,
                                      directDelay));
        lines[0] = kept[0];
        lines[1] = kept[1];
        const std::string what = "call " + std::to_string(call) + ", " + std::to_string(n) +
                                 " frames at frame " + std::to_string(position);
        ASSERT_EQ(expected, actual) << what;
        expectSameFilters(reference, single, what);
        for (int ch = 0; ch < 2; ++ch) {
            int16_t* line = lines[ch].data() + 1;
            std::memmove(line, line + n, sizeof(int16_t) * std::size_t(directDelay));
        }
        position += std::size_t(n);
    }
}

TEST_P(ExpanderChainTest, MatchesTheComponentCallsBitForBit) {
    const ChainCase& c = GetParam();
    for (const bool fromInput : {false, true}) {
        SCOPED_TRACE(fromInput ? "from the input" : "from the lines");
        int32_t directDelay = 0;
        Rig reference(c.sampleRate, c.sections, &directDelay);
        Rig single(c.sampleRate, c.sections, &directDelay);
        reference.setGains(c.crossGain, c.ownGain, c.directGain);
        single.setGains(c.crossGain, c.ownGain, c.directGain);
        auto chain = single.chain(kernels_);
        ASSERT_NE(chain, nullptr);
        runBoth(reference, single, *chain, directDelay,
                loudStereo(20000, unsigned(c.sampleRate)),
                {1, 2, 3, 5, 7, 8, 9, 31, 64, 65, 127, 1023, 1024, 2, 1, 500, 37}, fromInput);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RatesTablesAndGains, ExpanderChainTest,
    ::testing::Values(
        // The engine's gains at 0 dB, at every rate (two to four shaping sections).
        ChainCase{8000, 0, 0.25f, -0.25f, 1.0f}, ChainCase{11025, 0, 0.25f, -0.25f, 1.0f},
        ChainCase{12000, 0, 0.25f, -0.25f, 1.0f}, ChainCase{16000, 0, 0.25f, -0.25f, 1.0f},
        ChainCase{22050, 0, 0.25f, -0.25f, 1.0f}, ChainCase{24000, 0, 0.25f, -0.25f, 1.0f},
        ChainCase{32000, 0, 0.25f, -0.25f, 1.0f}, ChainCase{44100, 0, 0.25f, -0.25f, 1.0f},
        ChainCase{48000, 0, 0.25f, -0.25f, 1.0f},
        // One to four made-up sections.
        ChainCase{44100, 1, 0.25f, -0.25f, 1.0f}, ChainCase{44100, 2, 0.3f, -0.1f, 0.7f},
        ChainCase{44100, 3, 0.25f, -0.25f, 1.0f}, ChainCase{96000, 4, 0.25f, -0.25f, 1.0f},
        // Spread and input scale far up: the filters clip, overflow to infinity and start over.
        ChainCase{44100, 0, 3.0e4f, -2.0e4f, 5.0f}, ChainCase{48000, 0, 1.0e36f, -1.0e36f, 1.0e30f},
        // Spread far down and center up.
        ChainCase{22050, 0, 1.0e-6f, -4.0f, 1.0f}));

// Every block length the engines use, 1 to 1024, one after another on a continuous signal, for
// one to four shaping sections.
TEST(ExpanderChainLengths, EveryBlockLengthMatches) {
    const ExpanderChainKernel* kernels = avx512ExpanderChainKernels();
    if (kernels == nullptr) GTEST_SKIP() << "this processor has no 512-bit registers";
    std::vector<int32_t> sizes(kBlockFrames);
    for (int32_t n = 1; n <= kBlockFrames; ++n) sizes[std::size_t(n - 1)] = n;
    const std::vector<int16_t> input = loudStereo(std::size_t(kBlockFrames) * (kBlockFrames + 1) / 2, 7);
    for (const auto& [rate, sections] : {std::pair{8000, 0}, {48000, 0}, {44100, 0}, {44100, 1}}) {
        for (const bool fromInput : {false, true}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(sections) +
                         " sections, " + (fromInput ? "from the input" : "from the lines"));
            int32_t directDelay = 0;
            Rig reference(rate, sections, &directDelay);
            Rig single(rate, sections, &directDelay);
            auto chain = single.chain(kernels);
            ASSERT_NE(chain, nullptr);
            runBoth(reference, single, *chain, directDelay, input, sizes, fromInput);
        }
    }
}

TEST(ExpanderChainLimits, LeavesBlocksItCannotTakeUntouched) {
    const ExpanderChainKernel* kernels = avx512ExpanderChainKernels();
    if (kernels == nullptr) GTEST_SKIP() << "this processor has no 512-bit registers";
    int32_t directDelay = 0;
    Rig rig(44100, 0, &directDelay);
    auto chain = rig.chain(kernels);
    ASSERT_NE(chain, nullptr);
    std::vector<int16_t> samples(kBlockFrames + 8, 1000);
    const int16_t* lines[2] = {samples.data(), samples.data()};
    std::vector<int16_t> out(2 * kBlockFrames, 12345);
    const auto filterStates = [&] {
        std::vector<float> states;
        for (auto* filters : {&rig.highPass, &rig.shaping}) {
            for (auto& filter : *filters) {
                const auto& cascade = static_cast<const FpuCascade&>(*filter);
                states.insert(states.end(), cascade.state, cascade.state + 2 * cascade.sectionCount);
            }
        }
        return states;
    };
    const std::vector<float> before = filterStates();

    // A gain of zero mixes nothing at all in the component calls; that block is theirs.
    rig.own[1].setTarget(0.0f, 0);
    EXPECT_FALSE(rig.chainBlock(*chain, lines, lines, out.data(), 64));
    rig.own[1].setTarget(-0.25f, 0);
    // Block sizes beyond the engines' blocks.
    EXPECT_FALSE(rig.chainBlock(*chain, lines, lines, out.data(), 0));
    EXPECT_FALSE(rig.chainBlock(*chain, lines, lines, out.data(), kBlockFrames + 1));
    // Rounding to float in another mode than to nearest.
    const int mode = std::fegetround();
    ASSERT_EQ(std::fesetround(FE_TOWARDZERO), 0);
    const bool taken = rig.chainBlock(*chain, lines, lines, out.data(), 64);
    std::fesetround(mode);
    EXPECT_FALSE(taken);

    EXPECT_EQ(filterStates(), before);
    EXPECT_EQ(out, std::vector<int16_t>(2 * kBlockFrames, 12345));
    for (auto& buffer : rig.buffers) {
        EXPECT_EQ(static_cast<FpuChannelBuffer&>(*buffer).written, 0);
    }
}

TEST(ExpanderChainLimits, TakesOnlyItsOwnComponents) {
    const ExpanderChainKernel* kernels = avx512ExpanderChainKernels();
    if (kernels == nullptr) GTEST_SKIP() << "this processor has no 512-bit registers";
    int32_t directDelay = 0;
    Rig rig(44100, 0, &directDelay);
    ChannelBuffer* const b[2] = {rig.buffers[0].get(), rig.buffers[1].get()};
    Filter* const h[2] = {rig.highPass[0].get(), rig.highPass[1].get()};
    Filter* const s[2] = {rig.shaping[0].get(), rig.shaping[1].get()};
    // Shaping by second-order sections, a high-pass in the shaping's place, one filter twice.
    std::unique_ptr<Filter> sectionShaping(findPoleZeroShaping(&fpuBackend(), 44100, 4.0f,
                                                               &directDelay));
    Filter* const sections[2] = {sectionShaping.get(), sectionShaping.get()};
    Filter* const sameTwice[2] = {s[0], s[0]};
    EXPECT_EQ(FpuExpanderChain::create(b, h, sections, kernels), nullptr);
    EXPECT_EQ(FpuExpanderChain::create(b, s, h, kernels), nullptr);
    EXPECT_EQ(FpuExpanderChain::create(b, h, sameTwice, kernels), nullptr);
    // The packed back-end's components.
    const Backend& packed = mmxBackend();
    std::unique_ptr<ChannelBuffer> packedBuffers[2] = {
        std::unique_ptr<ChannelBuffer>(packed.createChannelBuffer(kBlockFrames)),
        std::unique_ptr<ChannelBuffer>(packed.createChannelBuffer(kBlockFrames))};
    ChannelBuffer* const pb[2] = {packedBuffers[0].get(), packedBuffers[1].get()};
    EXPECT_EQ(FpuExpanderChain::create(pb, h, s, kernels), nullptr);
    // No kernels.
    EXPECT_EQ(FpuExpanderChain::create(b, h, s, nullptr), nullptr);
    EXPECT_NE(FpuExpanderChain::create(b, h, s, kernels), nullptr);
}

}  // namespace
}  // namespace ve32
