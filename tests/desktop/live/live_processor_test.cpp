// The audio work of ve live without a graph: on, it is the library's expander to the bit however
// the graph splits the stream; off, it is the input delayed by the engine's latency, to the bit;
// in between, a crossfade with no step; engines change hands without loss.
#include "live_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/dsp/libve/music_signals.h"

namespace ve::live {
namespace {

constexpr uint32_t kRate = 48000;

struct Output {
    std::vector<float> left, right;
};

// Runs the processor over the signal in blocks of the given sizes (cycled), as a graph would.
Output run(LiveProcessor& processor, const ve::testing::StereoSignal& in,
           const std::vector<uint32_t>& blocks, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, in.left.size());
    Output out{std::vector<float>(to - from), std::vector<float>(to - from)};
    size_t done = from;
    for (size_t b = 0; done < to; ++b) {
        const uint32_t n = uint32_t(std::min<size_t>(blocks[b % blocks.size()], to - done));
        const float* source[2] = {in.left.data() + done, in.right.data() + done};
        float* target[2] = {out.left.data() + done - from, out.right.data() + done - from};
        processor.process(source, target, n);
        done += n;
    }
    return out;
}

// The library's expander with the products' starting settings (and any changes), in one call.
Output library(const ve::testing::StereoSignal& in, const Settings& settings) {
    ve_config config;
    ve_config_init(&config, kRate);
    ve_expander* engine = nullptr;
    EXPECT_EQ(ve_expander_create(&config, &engine), VE_OK);
    for (const SettingKey& key : settingKeys())
        if (key.param != kEnabledKey)
            ve_expander_set_param(engine, key.param, settings.value(key.name));
    ve_expander_reset(engine);
    Output out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
    const float* source[2] = {in.left.data(), in.right.data()};
    float* target[2] = {out.left.data(), out.right.data()};
    ve_expander_process(engine, source, target, in.left.size());
    ve_expander_destroy(engine);
    return out;
}

uint32_t libraryLatency() {
    ve_config config;
    ve_config_init(&config, kRate);
    uint32_t frames = 0;
    ve_latency(VE_ENGINE_EXPANDER, &config, &frames);
    return frames;
}

void install(LiveProcessor& processor, uint32_t rate = kRate, bool fadeIn = false) {
    std::string error;
    auto engine = LiveEngine::create(rate, processor.mailbox(), fadeIn, &error);
    ASSERT_NE(engine, nullptr) << error;
    processor.offer(std::move(engine));
}

TEST(LiveProcessor, OnIsTheLibrarysExpanderWhateverTheQuantum) {
    // Mastered music peaking at +3 dBFS, as float sources may.
    const auto music = ve::testing::musicLike(kRate, kRate, 1.41, 7);
    Settings settings;
    std::string error;
    ASSERT_TRUE(settings.assign({"width=160", "bass_mono=on", "bass=120"}, nullptr, &error));
    const Output expected = library(music, settings);
    for (const auto& blocks :
         std::vector<std::vector<uint32_t>>{{1}, {32}, {64, 17, 1, 1023}, {8192}, {12000}}) {
        LiveProcessor processor;
        processor.mailbox().post(settings);
        install(processor);
        const Output out = run(processor, music, blocks);
        EXPECT_EQ(out.left, expected.left) << "first block " << blocks[0];
        EXPECT_EQ(out.right, expected.right) << "first block " << blocks[0];
        EXPECT_EQ(processor.latency(), libraryLatency());
        EXPECT_EQ(processor.rate(), kRate);
    }
}

TEST(LiveProcessor, OffIsTheInputDelayedByTheLatencyToTheBit) {
    const auto music = ve::testing::musicLike(kRate / 2, kRate, 1.0, 3);
    LiveProcessor processor;
    Settings settings;
    settings.set("enabled", 0.0f);
    processor.mailbox().post(settings);
    install(processor);
    const Output out = run(processor, music, {64, 7, 300});
    const uint32_t latency = libraryLatency();
    ASSERT_GT(latency, 0u);
    for (size_t t = 0; t < out.left.size(); ++t) {
        const float left = t < latency ? 0.0f : music.left[t - latency];
        const float right = t < latency ? 0.0f : music.right[t - latency];
        ASSERT_EQ(out.left[t], left) << t;
        ASSERT_EQ(out.right[t], right) << t;
    }
}

TEST(LiveProcessor, SwitchingCrossfadesBetweenTheTwoWithoutAStep) {
    const auto music = ve::testing::musicLike(kRate, kRate, 1.0, 11);
    const Output wet = library(music, Settings());
    const uint32_t latency = libraryLatency();
    LiveProcessor processor;
    install(processor);
    const size_t switchAt = 10000;
    Output before = run(processor, music, {64}, 0, switchAt);
    Settings off;
    off.set("enabled", 0.0f);
    processor.mailbox().post(off);
    Output after = run(processor, music, {64}, switchAt);
    std::vector<float> left(before.left);
    left.insert(left.end(), after.left.begin(), after.left.end());

    const size_t fade = kRate / 100;
    for (size_t t = switchAt; t < left.size(); ++t) {
        const float dry = music.left[t - latency];
        if (t >= switchAt + fade) {
            ASSERT_EQ(left[t], dry) << t;  // the fade is over: the dry input exactly
            continue;
        }
        // Inside the fade the output lies between the two signals, moving from wet to dry.
        const float low = std::min(dry, wet.left[t]), high = std::max(dry, wet.left[t]);
        ASSERT_GE(left[t], low - 1e-6f) << t;
        ASSERT_LE(left[t], high + 1e-6f) << t;
        const double share =
            std::abs(wet.left[t] - dry) > 1e-3 ? (left[t] - dry) / double(wet.left[t] - dry) : NAN;
        if (!std::isnan(share)) {
            EXPECT_NEAR(share, 1.0 - double(t - switchAt) / fade, 1e-3) << t;
        }
    }
}

TEST(LiveProcessor, EnginesChangeHandsAtANewRateWithoutLoss) {
    const auto music = ve::testing::musicLike(4096, kRate, 1.0, 5);
    LiveProcessor processor;
    Output silent = run(processor, music, {256}, 0, 256);
    // Before any engine the sound passes untouched.
    EXPECT_TRUE(std::equal(silent.left.begin(), silent.left.end(), music.left.begin()));

    install(processor, 44100);
    install(processor, 96000);  // replaces the first before the audio thread took it
    run(processor, music, {256}, 0, 512);
    EXPECT_EQ(processor.rate(), 96000u);
    // A replacement while sound plays rises from silence.
    install(processor, 48000, true);
    EXPECT_TRUE(processor.collect());  // still offered
    Output faded = run(processor, music, {256}, 0, 512);
    EXPECT_EQ(processor.rate(), 48000u);
    EXPECT_EQ(faded.left[0], 0.0f);
    EXPECT_FALSE(processor.collect());  // the 96 kHz engine, freed
    // Unsupported rates are refused with a message, never half-built.
    std::string error;
    EXPECT_EQ(LiveEngine::create(400000, processor.mailbox(), false, &error), nullptr);
    EXPECT_NE(error.find("400000 Hz"), std::string::npos) << error;
}

}  // namespace
}  // namespace ve::live
