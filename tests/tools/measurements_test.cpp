// The shared meter behind 've analyze', 've demo' and --normalize, on signals whose measures are
// known in closed form or from the loudness standard's own examples.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio_measurements.h"

namespace ve_cli {
namespace {

std::vector<float> stereo(size_t frames, double leftGain, double rightGain, double rightHz,
                          int rate = 44100) {
    std::vector<float> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        samples[2 * i] =
            static_cast<float>(leftGain * std::sin(2 * std::numbers::pi * 441.0 * i / rate));
        samples[2 * i + 1] =
            static_cast<float>(rightGain * std::sin(2 * std::numbers::pi * rightHz * i / rate));
    }
    return samples;
}

TEST(AudioMeter, KnownImages) {
    struct Case {
        const char* name;
        double leftGain, rightGain, rightHz;
        double sideToMidDb, correlation, monoFoldDb;
    };
    // Same tone in both: mono image, nothing lost when folded. Opposite sign: all side, all lost.
    // Unrelated tones of equal level: side and mid equal, correlation zero, -3 dB folded. Right
    // at half level: (1-0.5)^2/(1+0.5)^2 = 1/9; folded (0.75^2) / ((1 + 0.25) / 2) = 0.9.
    const Case cases[] = {
        {"Identical", 0.5, 0.5, 441, -INFINITY, 1.0, 0.0},
        {"OppositePhase", 0.5, -0.5, 441, INFINITY, -1.0, -INFINITY},
        {"UnrelatedTones", 0.5, 0.5, 882, 0.0, 0.0, 10 * std::log10(0.5)},
        {"RightAtHalfLevel", 0.5, 0.25, 441, 10 * std::log10(1.0 / 9.0), 1.0, 10 * std::log10(0.9)},
    };
    for (const auto& c : cases) {
        auto samples = stereo(44100, c.leftGain, c.rightGain, c.rightHz);
        AudioMeter meter(2, 44100);
        meter.add(samples.data(), 10000);  // in two blocks, as files are read
        meter.add(samples.data() + 20000, 34100);
        AudioMeasurement m = meter.result();
        if (std::isinf(c.sideToMidDb))
            EXPECT_EQ(m.sideToMidDb, c.sideToMidDb) << c.name;
        else
            EXPECT_NEAR(m.sideToMidDb, c.sideToMidDb, 0.05) << c.name;
        EXPECT_NEAR(m.correlation, c.correlation, 0.002) << c.name;
        if (std::isinf(c.monoFoldDb))
            EXPECT_EQ(m.monoFoldDb, c.monoFoldDb) << c.name;
        else
            EXPECT_NEAR(m.monoFoldDb, c.monoFoldDb, 0.02) << c.name;
        EXPECT_EQ(m.frames, 44100);
    }
}

TEST(AudioMeter, LevelsLoudnessAndClipping) {
    // A full-scale sine: peak 0 dBFS, RMS 3 dB lower. A 1 kHz sine at -20 dBFS in both channels
    // of a stereo file measures -20 LUFS (each channel alone would be -23.0).
    auto full = stereo(48000, 1.0, 1.0, 441, 48000);
    AudioMeter fullMeter(2, 48000);
    fullMeter.add(full.data(), 48000);
    EXPECT_NEAR(fullMeter.result().peakDbfs, 0.0, 0.01);
    EXPECT_NEAR(fullMeter.result().rmsDbfs, -3.01, 0.02);

    std::vector<float> tone(5 * 48000 * 2);
    for (size_t i = 0; i < tone.size() / 2; ++i)
        tone[2 * i] = tone[2 * i + 1] =
            static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * 1000.0 * i / 48000.0));
    AudioMeter toneMeter(2, 48000);
    toneMeter.add(tone.data(), tone.size() / 2);
    EXPECT_NEAR(toneMeter.result().loudnessLufs, -20.0, 0.1);

    // Clipped: at the highest 16-bit step and beyond.
    std::vector<float> clipped = {0.5f, 32767.0f / 32768.0f, -1.0f, 0.9f, 1.5f, -0.2f};
    AudioMeter clipMeter(2, 48000, 32767.0 / 32768.0);
    clipMeter.add(clipped.data(), 3);
    EXPECT_EQ(clipMeter.result().clippedSamples, 3);
    EXPECT_EQ(clipMeter.result().peak, 1.5);
}

TEST(AudioMeter, DamagedSamplesCountAsSilence) {
    std::vector<float> samples = stereo(48000, 0.5, 0.5, 441, 48000);
    samples[100] = NAN;
    samples[201] = INFINITY;
    AudioMeter meter(2, 48000);
    meter.add(samples.data(), 48000);
    AudioMeasurement m = meter.result();
    EXPECT_NEAR(m.peak, 0.5, 1e-6);
    EXPECT_TRUE(std::isfinite(m.loudnessLufs));
    EXPECT_TRUE(std::isfinite(m.rmsDbfs));
}

}  // namespace
}  // namespace ve_cli
