// When sound counts as dual mono: one channel twice (or all but), held for about half a second;
// and how soon stereo ends it.
#include "dual_mono_detector.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/dsp/libve/music_signals.h"

namespace ve::live {
namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlock = 256;

// Feeds the pair block by block; returns the frame after which the detector first said dual
// mono, or -1.
long firstDualMono(DualMonoDetector& detector, const std::vector<float>& left,
                   const std::vector<float>& right) {
    for (size_t done = 0; done + kBlock <= left.size(); done += kBlock)
        if (detector.update(left.data() + done, right.data() + done, kBlock))
            return long(done + kBlock);
    return -1;
}

TEST(DualMonoDetector, DecidesAfterAboutHalfASecondOfOneChannelTwice) {
    const auto music = ve::testing::musicLike(2 * kRate, kRate, 0.9, 1);
    std::mt19937 rng(3);
    std::normal_distribution<float> hiss(0.0f, 1.0f);
    struct Case {
        const char* what;
        float otherGain;   // the right channel: the left times this...
        float noiseLevel;  // ...plus noise this loud
        bool dualMono;
    } cases[] = {
        {"equal channels", 1.0f, 0.0f, true},
        {"one channel a little louder", 0.8f, 0.0f, true},
        {"a lossy copy (noise at -66 dB)", 1.0f, 5e-4f, true},
        {"opposite phase", -1.0f, 0.0f, false},
        {"a wide mix", 0.3f, 0.3f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> right(music.left.size());
        for (size_t t = 0; t < right.size(); ++t)
            right[t] = c.otherGain * music.left[t] + c.noiseLevel * hiss(rng);
        DualMonoDetector detector(kRate);
        const long at = firstDualMono(detector, music.left, right);
        if (!c.dualMono) {
            EXPECT_EQ(at, -1);
            continue;
        }
        EXPECT_GE(at, long(kRate / 2));
        EXPECT_LE(at, long(kRate * 6 / 10));
    }
    // A real stereo mix never.
    DualMonoDetector stereo(kRate);
    EXPECT_EQ(
        firstDualMono(stereo, music.left, ve::testing::musicLike(2 * kRate, kRate, 0.9, 11).right),
        -1);
}

TEST(DualMonoDetector, StereoEndsItWithinAFewBlocksAndSilenceChangesNothing) {
    // A stereo mix as spaced microphones make it: the right channel 7 ms behind the left.
    auto music = ve::testing::musicLike(kRate, kRate, 0.9, 2);
    for (size_t t = 0; t < music.right.size(); ++t)
        music.right[t] = t >= 336 ? music.left[t - 336] : 0.0f;
    DualMonoDetector detector(kRate);
    ASSERT_GT(firstDualMono(detector, music.left, music.left), 0);
    // A pause between two tracks keeps the decision.
    const std::vector<float> silence(kBlock * 100, 0.0f);
    for (size_t done = 0; done < silence.size(); done += kBlock)
        EXPECT_TRUE(detector.update(silence.data() + done, silence.data() + done, kBlock));
    size_t frames = 0;
    while (frames + kBlock <= music.left.size() &&
           detector.update(music.left.data() + frames, music.right.data() + frames, kBlock))
        frames += kBlock;
    EXPECT_LE(frames, kRate / 50) << "stereo held narrow too long";
}

}  // namespace
}  // namespace ve::live
