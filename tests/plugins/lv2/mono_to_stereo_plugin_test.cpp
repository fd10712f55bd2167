// The mono-to-stereo plugin driven block by block by our own host: its output must be the
// library's output for the same float samples, whatever blocks the host uses.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/plugins/lv2/plugin_test_support.h"

namespace ve::lv2::testing {
namespace {

namespace port = mono_to_stereo_port;

constexpr size_t kFrames = 40000;

StereoOutput runMonoToStereo(MonoToStereoRig& rig, const std::vector<float>& in,
                             const BeforeBlock& beforeBlock = {}) {
    StereoOutput out{std::vector<float>(in.size()), std::vector<float>(in.size()), {}};
    size_t first = 0;
    for (size_t block = 0; first < in.size(); ++block) {
        const auto count = static_cast<uint32_t>(
            std::min<size_t>(kBlockPattern[block % kBlockPattern.size()], in.size() - first));
        if (beforeBlock) beforeBlock(first, count);
        rig.runBlock(in, out.left, out.right, first, count);
        out.blocks.emplace_back(first, count);
        first += count;
    }
    return out;
}

// The library's output for frames [from, end) of `in`, from a new engine, in one call; the
// frames before `from` stay 0.
StereoSignal libraryMonoToStereo(uint32_t rate, const std::vector<float>& in, size_t from = 0) {
    StereoSignal out{std::vector<float>(in.size()), std::vector<float>(in.size())};
    LibraryMonoToStereo library(rate);
    library.process(in, out.left, out.right, from, in.size() - from);
    return out;
}

TEST(MonoToStereoPlugin, OutputEqualsTheLibraryAtEveryRateWhateverTheHostsBlocks) {
    for (double peak : {0.001, 0.98, 2.0}) {
        const std::vector<float> in = makeChannel(kFrames, 5, peak);
        for (uint32_t rate : supportedRates()) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, peak " << peak);
            MonoToStereoRig rig(rate);
            ASSERT_TRUE(rig.host.instantiated());
            rig.host.activate();
            EXPECT_TRUE(
                sameSamples(runMonoToStereo(rig, in), libraryMonoToStereo(rate, in), 0, kFrames));
        }
    }
}

TEST(MonoToStereoPlugin, BypassCopiesTheInputToBothChannels) {
    std::vector<float> in(3000);
    for (size_t t = 0; t < in.size(); ++t) in[t] = 1.3f * std::sin(0.01f * static_cast<float>(t));
    MonoToStereoRig rig(44100);
    rig.controls[port::kEnabled] = 0.0f;
    rig.host.activate();
    const StereoOutput out = runMonoToStereo(rig, in);
    EXPECT_EQ(out.left, in);
    EXPECT_EQ(out.right, in);
}

TEST(MonoToStereoPlugin, ReenablingAfterBypassStartsFromSilence) {
    // The plugin resets the engine when its fade to bypass ends, so nothing heard before the
    // bypass comes back after it.
    const uint32_t rate = 22050;
    const size_t fade = rate / 100;
    const std::vector<float> in = makeChannel(kFrames, 8);
    MonoToStereoRig rig(rate);
    rig.host.activate();
    size_t disabledAt = 0, enabledAt = 0;
    const StereoOutput out = runMonoToStereo(rig, in, [&](size_t first, uint32_t) {
        if (disabledAt == 0 && first >= 10000) {
            rig.controls[port::kEnabled] = 0.0f;
            disabledAt = first;
        } else if (disabledAt != 0 && enabledAt == 0 && first >= 20000) {
            rig.controls[port::kEnabled] = 1.0f;
            enabledAt = first;
        }
    });
    EXPECT_TRUE(sameSamples(out, libraryMonoToStereo(rate, in), 0, disabledAt));
    EXPECT_TRUE(sameSamples(out, StereoSignal{in, in}, disabledAt + fade, enabledAt));
    EXPECT_TRUE(
        sameSamples(out, libraryMonoToStereo(rate, in, enabledAt), enabledAt + fade, kFrames));
}

TEST(MonoToStereoPlugin, LatencyPortReportsTheMeasuredDelayOfTheRightChannel) {
    for (uint32_t rate : supportedRates()) {
        SCOPED_TRACE(rate);
        std::vector<float> impulse(512, 0.0f);
        impulse[0] = 0.5f;
        const StereoSignal response = libraryMonoToStereo(rate, impulse);
        // The dry input, delayed, is the largest part of each channel (the balanced form adds
        // filtered parts on both sides of it).
        uint32_t delay = 0;
        for (uint32_t t = 1; t < impulse.size(); ++t) {
            if (std::fabs(response.right[t]) > std::fabs(response.right[delay])) delay = t;
        }

        MonoToStereoRig rig(rate);
        rig.controls[port::kLatency] = -1.0f;
        rig.host.activate();
        rig.host.run(0);
        EXPECT_EQ(rig.latency(), static_cast<float>(delay));
    }
}

TEST(MonoToStereoPlugin, SharedInputAndOutputBufferGivesTheSameOutput) {
    const size_t frames = 10000, block = 1250;
    const std::vector<float> in = makeChannel(frames, 3);
    MonoToStereoRig rig(44100);
    std::vector<float> shared(kMaxBlock), right(kMaxBlock);
    rig.host.connect(port::kIn, shared.data());
    rig.host.connect(port::kOutLeft, shared.data());
    rig.host.connect(port::kOutRight, right.data());
    rig.host.activate();
    StereoOutput out{std::vector<float>(frames), std::vector<float>(frames), {}};
    for (size_t first = 0; first < frames; first += block) {
        std::copy_n(in.begin() + first, block, shared.begin());
        rig.host.run(block);
        std::copy_n(shared.begin(), block, out.left.begin() + first);
        std::copy_n(right.begin(), block, out.right.begin() + first);
    }
    EXPECT_TRUE(sameSamples(out, libraryMonoToStereo(44100, in), 0, frames));
}

}  // namespace
}  // namespace ve::lv2::testing
