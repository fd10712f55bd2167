// The audio work of ve live without a graph: on, it is the library's expander to the bit however
// the graph splits the stream; off, it is the input delayed by the engine's latency, to the bit;
// in between, a crossfade with no step; engines change hands without loss.
#include "live_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dual_mono_detector.h"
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

uint32_t latencyOf(uint32_t engine) {
    ve_config config;
    ve_config_init(&config, kRate);
    uint32_t frames = 0;
    ve_latency(engine, &config, &frames);
    return frames;
}

// ve live's latency: the later engine's when both run.
uint32_t liveLatency(bool autoMono) {
    return autoMono ? std::max(latencyOf(VE_ENGINE_EXPANDER), latencyOf(VE_ENGINE_MONO_TO_STEREO))
                    : latencyOf(VE_ENGINE_EXPANDER);
}

std::vector<float> delayed(const std::vector<float>& signal, uint32_t frames) {
    std::vector<float> out(signal.size(), 0.0f);
    std::copy(signal.begin(), signal.end() - frames, out.begin() + frames);
    return out;
}

// The library's mono-to-stereo engine on the mid of the signal, in one call.
Output libraryMono(const ve::testing::StereoSignal& in, const Settings& settings) {
    ve_config config;
    ve_config_init(&config, kRate);
    ve_mono_to_stereo* engine = nullptr;
    EXPECT_EQ(ve_mono_to_stereo_create(&config, &engine), VE_OK);
    for (const SettingKey& key : settingKeys())
        if (key.param != kEnabledKey)
            ve_mono_to_stereo_set_param(engine, key.param, settings.value(key.name));
    ve_mono_to_stereo_reset(engine);
    std::vector<float> mid(in.left.size());
    for (size_t t = 0; t < mid.size(); ++t) mid[t] = 0.5f * (in.left[t] + in.right[t]);
    Output out{std::vector<float>(mid.size()), std::vector<float>(mid.size())};
    float* target[2] = {out.left.data(), out.right.data()};
    ve_mono_to_stereo_process(engine, mid.data(), target, mid.size());
    ve_mono_to_stereo_destroy(engine);
    return out;
}

void install(LiveProcessor& processor, uint32_t rate = kRate) {
    std::string error;
    auto engine = LiveEngine::create(rate, processor.mailbox(), &error);
    ASSERT_NE(engine, nullptr) << error;
    processor.offer(std::move(engine));
}

TEST(LiveProcessor, StereoIsTheLibrarysExpanderWhateverTheQuantum) {
    // Mastered music peaking at +3 dBFS, as float sources may.
    const auto music = ve::testing::musicLike(kRate, kRate, 1.41, 7);
    for (bool autoMono : {false, true}) {
        Settings settings;
        std::string error;
        ASSERT_TRUE(settings.assign(
            {"width=160", "bass_mono=on", "bass=120", autoMono ? "auto_mono=on" : "auto_mono=off"},
            nullptr, &error));
        // With both engines the expander's sound waits for the later one.
        const uint32_t shift = liveLatency(autoMono) - latencyOf(VE_ENGINE_EXPANDER);
        const Output library = ::ve::live::library(music, settings);
        const std::vector<float> left = delayed(library.left, shift);
        const std::vector<float> right = delayed(library.right, shift);
        for (const auto& blocks :
             std::vector<std::vector<uint32_t>>{{1}, {32}, {64, 17, 1, 1023}, {8192}, {12000}}) {
            SCOPED_TRACE(::testing::Message()
                         << "auto_mono " << autoMono << ", first block " << blocks[0]);
            LiveProcessor processor;
            processor.mailbox().post(settings);
            install(processor);
            const Output out = run(processor, music, blocks);
            EXPECT_EQ(out.left, left);
            EXPECT_EQ(out.right, right);
            EXPECT_EQ(processor.latency(), liveLatency(autoMono));
            EXPECT_EQ(processor.rate(), kRate);
            EXPECT_EQ(processor.active(), ActiveEngine::kExpander);
        }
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
    const uint32_t latency = liveLatency(true);
    ASSERT_GT(latency, 0u);
    EXPECT_EQ(out.left, delayed(music.left, latency));
    EXPECT_EQ(out.right, delayed(music.right, latency));
}

TEST(LiveProcessor, SwitchingCrossfadesBetweenTheTwoWithoutAStep) {
    const auto music = ve::testing::musicLike(kRate, kRate, 1.0, 11);
    Settings on;
    on.set("auto_mono", 0.0f);
    const Output wet = library(music, on);
    const uint32_t latency = liveLatency(false);
    LiveProcessor processor;
    processor.mailbox().post(on);
    install(processor);
    const size_t switchAt = 10000;
    Output before = run(processor, music, {64}, 0, switchAt);
    Settings off = on;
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

// One second of stereo music, two of dual mono, one of stereo again: the mono-to-stereo engine
// takes over within about half a second of the dual mono and, once the fade is over, gives what
// the library's mono-to-stereo engine gives for that mono from where it was called in (it runs
// only while it is heard, starting afresh as for a file); stereo returns to the expander within a
// few blocks.
TEST(LiveProcessor, DualMonoIsWidenedByTheMonoToStereoEngineAndStereoGoesBack) {
    auto stereo = ve::testing::musicLike(4 * kRate, kRate, 0.9, 21);
    stereo.right = ve::testing::musicLike(4 * kRate, kRate, 0.9, 23).right;
    const auto mono = ve::testing::musicLike(4 * kRate, kRate, 0.9, 22);
    ve::testing::StereoSignal signal = stereo;
    for (size_t t = kRate; t < 3 * kRate; ++t) signal.left[t] = signal.right[t] = mono.left[t];
    Settings settings;  // auto_mono is on from the start
    const Output expander = library(signal, settings);
    const uint32_t shift = liveLatency(true) - latencyOf(VE_ENGINE_EXPANDER);
    const std::vector<float> expanderLeft = delayed(expander.left, shift);

    LiveProcessor processor;
    install(processor);
    DualMonoDetector oracleClock(kRate);  // when the engine is called in: the detector's word
    Output out{std::vector<float>(), std::vector<float>()};
    size_t calledIn = 0, tookOver = 0, wentBack = 0;
    for (size_t done = 0; done < signal.left.size(); done += 256) {
        if (!calledIn && oracleClock.update(&signal.left[done], &signal.right[done], 256))
            calledIn = done;
        Output part = run(processor, signal, {256}, done, done + 256);
        out.left.insert(out.left.end(), part.left.begin(), part.left.end());
        out.right.insert(out.right.end(), part.right.begin(), part.right.end());
        if (!tookOver && processor.active() == ActiveEngine::kMonoToStereo) tookOver = done;
        if (tookOver && !wentBack && processor.active() == ActiveEngine::kExpander) wentBack = done;
    }
    ASSERT_GT(tookOver, 0u) << "never switched to mono to stereo";
    EXPECT_GE(calledIn, kRate + kRate * 4 / 10);
    EXPECT_LE(calledIn, kRate + kRate * 6 / 10);
    EXPECT_LE(tookOver, calledIn + kRate / 20);
    ASSERT_GT(wentBack, 0u) << "never went back to the expander";
    EXPECT_LE(wentBack, 3 * kRate + kRate / 20);

    // The library's mono to stereo on the mid, from the block it was called in.
    ve::testing::StereoSignal tail;
    tail.left.assign(signal.left.begin() + calledIn, signal.left.end());
    tail.right.assign(signal.right.begin() + calledIn, signal.right.end());
    const Output widened = libraryMono(tail, settings);
    const size_t fade = kRate / 20;
    // Up to the block in which stereo returns (the fade back starts with it).
    for (size_t t = calledIn + fade + 256; t < 3 * kRate - 256; ++t) {
        ASSERT_EQ(out.left[t], widened.left[t - calledIn]) << t;
        ASSERT_EQ(out.right[t], widened.right[t - calledIn]) << t;
    }
    for (size_t t = wentBack + fade + 256; t < out.left.size(); ++t)
        ASSERT_EQ(out.left[t], expanderLeft[t]) << t;
    // Before the dual mono began, the expander alone.
    for (size_t t = 0; t < kRate; ++t) ASSERT_EQ(out.left[t], expanderLeft[t]) << t;
    // No step anywhere larger than the signals' own.
    double largestStep = 0.0, largestOwn = 0.0;
    for (size_t t = 1; t < out.left.size(); ++t) {
        largestStep = std::max(largestStep, double(std::abs(out.left[t] - out.left[t - 1])));
        largestOwn = std::max(largestOwn, double(std::abs(expanderLeft[t] - expanderLeft[t - 1])));
        if (t > calledIn + 1)
            largestOwn = std::max(largestOwn, double(std::abs(widened.left[t - calledIn] -
                                                              widened.left[t - calledIn - 1])));
    }
    EXPECT_LE(largestStep, largestOwn * 1.05);
}

TEST(LiveProcessor, EnginesChangeHandsWithACrossfadeAndWithoutLoss) {
    const auto music = ve::testing::musicLike(8192, kRate, 1.0, 5);
    LiveProcessor processor;
    Output untouched = run(processor, music, {256}, 0, 256);
    // Before any engine the sound passes untouched.
    EXPECT_TRUE(std::equal(untouched.left.begin(), untouched.left.end(), music.left.begin()));

    install(processor, 44100);
    install(processor, kRate);  // replaces the first before the audio thread took it
    run(processor, music, {256}, 0, 512);
    EXPECT_EQ(processor.rate(), kRate);
    EXPECT_FALSE(processor.collect());  // nothing parked: the first engine had no predecessor

    // A replacement fades in over the engine it replaces, then is alone.
    Settings off;
    off.set("enabled", 0.0f);
    processor.mailbox().post(off);
    run(processor, music, {256}, 512, 2048);  // the old engine is now all dry
    install(processor, kRate);
    EXPECT_TRUE(processor.collect());  // still offered
    const Output handover = run(processor, music, {64}, 2048, 8192);
    // Both engines are switched off: the dry input throughout, exactly once the fade is over.
    // Inside it the new engine's delay line is still filling for its first frames, weighed by
    // the new engine's small share of the fade.
    const std::vector<float> dry = delayed(music.left, liveLatency(true));
    const size_t fade = kRate / 100;
    for (size_t t = 0; t < handover.left.size(); ++t) {
        if (t < fade)
            ASSERT_NEAR(handover.left[t], dry[2048 + t],
                        1e-6f + std::abs(dry[2048 + t]) * float(t) / fade)
                << t;
        else
            ASSERT_EQ(handover.left[t], dry[2048 + t]) << t;
    }
    EXPECT_FALSE(processor.collect());  // the replaced engine, freed
    // A new rate takes over at once: the old engine cannot serve sound at it. The first block is
    // the new engine's own: the dry input at its latency, nothing of the old one's.
    install(processor, 96000);
    const Output atNewRate = run(processor, music, {64}, 0, 64);
    EXPECT_EQ(processor.rate(), 96000u);
    ve_config config;
    ve_config_init(&config, 96000);
    uint32_t expander = 0, mono = 0;
    ve_latency(VE_ENGINE_EXPANDER, &config, &expander);
    ve_latency(VE_ENGINE_MONO_TO_STEREO, &config, &mono);
    const std::vector<float> dryAt96 = delayed(music.left, std::max(expander, mono));
    for (size_t t = 0; t < 64; ++t) ASSERT_EQ(atNewRate.left[t], dryAt96[t]) << t;
    EXPECT_FALSE(processor.collect());  // the 48 kHz engine, parked at once, freed here
    // Unsupported rates are refused with a message, never half-built.
    std::string error;
    EXPECT_EQ(LiveEngine::create(400000, processor.mailbox(), &error), nullptr);
    EXPECT_NE(error.find("400000 Hz"), std::string::npos) << error;
}

}  // namespace
}  // namespace ve::live
