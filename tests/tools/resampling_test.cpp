// Rates: any rate libve takes is processed natively; others (and, for the packed back-end, rates
// without tabulated filters) are refused without --resample, and with it converted to the nearest
// rate the back-end takes and back, the output at the input's rate and of the input's length.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "library_facts.h"
#include "library_reference.h"
#include "tool_process.h"

namespace ve_test {
namespace {

std::vector<int16_t> slowTones(size_t frames, int channels, int rate) {
    std::vector<int16_t> samples(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(std::lround(
                    12000.0 * std::sin(2 * std::numbers::pi * (700.0 + 300.0 * c) * i / rate)));
    return samples;
}

TEST(Resampling, RoundTripKeepsTimingLevelAndLength) {
    // With the spread at its lowest the packed expander passes its input through, delayed by its
    // direct path: 6 samples at 48000 Hz, which is 12 samples at 96000 Hz. The round trip through
    // the converters must keep that timing and the level to within a few steps.
    ScratchFolder folder;
    constexpr int kRate = 96000;
    constexpr size_t kFrames = 30000;
    auto input = slowTones(kFrames, 2, kRate);
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, input);

    ToolResult run = runTool({"expand", folder / "in.wav", folder / "out.wav", "--resample",
                              "--spread", "-80", "--backend", "packed"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("resampling 96000 Hz to 48000 Hz"), std::string::npos) << run.err;

    AudioFile out = readAudio(folder / "out.wav");
    EXPECT_EQ(out.sampleRate, kRate);
    EXPECT_EQ(out.channels, 2);
    ASSERT_EQ(out.frames, static_cast<int64_t>(kFrames));
    int worst = 0;
    for (size_t i = 500; i + 500 < kFrames; ++i)
        for (size_t c = 0; c < 2; ++c)
            worst = std::max(worst, std::abs(out.samples[(i + 12) * 2 + c] - input[i * 2 + c]));
    EXPECT_LE(worst, 8);
}

TEST(Resampling, DelaysInFramesCountAtTheFilesRate) {
    // The engine runs at 48000 Hz, the file at 96000 Hz: a delay written in frames is the file's
    // frames (an editor's), one in milliseconds is time; both come out as the same shift here.
    ScratchFolder folder;
    constexpr int kRate = 96000;
    constexpr size_t kFrames = 30000;
    auto input = slowTones(kFrames, 2, kRate);
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, input);
    struct Case {
        const char* delay;
        size_t left;
        size_t right;
    };
    const Case cases[] = {{"0,48", 0, 48}, {"0,0.5ms", 0, 48}, {"20,0", 20, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        // The engine's own level, so the pass-through is the input itself.
        ToolResult run =
            runTool({"expand", folder / "in.wav", folder / "out.wav", "--resample", "--spread",
                     "-80", "--backend", "packed", "--delay", c.delay, "--no-level-match"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        AudioFile out = readAudio(folder / "out.wav");
        ASSERT_EQ(out.frames, static_cast<int64_t>(kFrames));
        // Passed through, delayed by the direct path (12 frames at 96000 Hz) and the input delay.
        const size_t shift[2] = {12 + c.left, 12 + c.right};
        int worst = 0;
        for (size_t i = 500; i + 500 < kFrames; ++i)
            for (size_t ch = 0; ch < 2; ++ch)
                worst = std::max(
                    worst, std::abs(out.samples[(i + shift[ch]) * 2 + ch] - input[i * 2 + ch]));
        EXPECT_LE(worst, 8);
    }
}

TEST(Resampling, MonoAtAnOddRateBecomesStereoAtThatRate) {
    ScratchFolder folder;
    constexpr int kRate = 11000;
    constexpr size_t kFrames = 5001;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1,
               slowTones(kFrames, 1, kRate));
    ToolResult run = runTool({"enhance", folder / "in.wav", folder / "out.wav", "--resample",
                              "--backend", "packed", "--no-level-match"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("to 11025 Hz"), std::string::npos) << run.err;
    AudioFile out = readAudio(folder / "out.wav");
    EXPECT_EQ(out.sampleRate, kRate);
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.frames, static_cast<int64_t>(kFrames));

    // Without level match the right channel is the input at -2 dB (delayed): its level must
    // survive the round trip.
    double inputPower = 0, rightPower = 0;
    auto input = slowTones(kFrames, 1, kRate);
    for (size_t i = 1000; i < kFrames - 1000; ++i) {
        inputPower += double(input[i]) * input[i];
        rightPower += double(out.samples[2 * i + 1]) * out.samples[2 * i + 1];
    }
    EXPECT_NEAR(10 * std::log10(rightPower / inputPower), -2.0, 0.2);
}

TEST(Resampling, StreamsKeepTheirLength) {
    constexpr int kRate = 88200;
    constexpr size_t kFrames = 12345;
    ToolResult run =
        runTool({"expand", "-", "-", "--resample", "--raw", "s16", "--rate", std::to_string(kRate),
                 "--channels", "2", "--quiet", "--backend", "packed"},
                withInput(rawBytes(slowTones(kFrames, 2, kRate))));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.size(), kFrames * 4);
}

TEST(Resampling, NearestRates) {
    struct Case {
        int rate;
        int nearest;
    };
    // Hand-checked: distances to the neighbouring tabulated rates, ties to the higher one.
    const Case tabulated[] = {{1, 8000},      {8000, 8000},   {9512, 8000},   {9513, 11025},
                              {11512, 11025}, {11513, 12000}, {14000, 16000}, {19025, 22050},
                              {23025, 24000}, {38049, 32000}, {38050, 44100}, {46050, 48000},
                              {96000, 48000}, {192000, 48000}};
    for (const auto& c : tabulated)
        EXPECT_EQ(ve_cli::nearestTabulatedRate(c.rate), c.nearest) << c.rate;
    // Within the library's range a rate it takes is its own nearest; outside, the range's end.
    uint32_t lowest = 0, highest = 0;
    ve_rate_range(&lowest, &highest);
    EXPECT_EQ(ve_cli::nearestSupportedRate(1), static_cast<int>(lowest));
    EXPECT_EQ(ve_cli::nearestSupportedRate(static_cast<int>(highest) * 2),
              static_cast<int>(highest));
    for (int rate : {8000, 11000, 44100, 96000})
        EXPECT_EQ(ve_cli::nearestSupportedRate(rate), rate);
}

TEST(Resampling, RatesTheLibraryTakesRunNatively) {
    ScratchFolder folder;
    for (int rate : {11000, 96000, 192000}) {
        ASSERT_TRUE(ve_rate_supported(static_cast<uint32_t>(rate))) << rate;
        auto input = testSignal(5000, 2, rate);
        writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, input);
        ToolResult run = runTool({"expand", folder / "in.wav", folder / "out.wav"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("resampling"), std::string::npos) << run.err;
        EXPECT_EQ(readAudio(folder / "out.wav").samples,
                  libveExpand16(input, rate, VE_BACKEND_FLOAT))
            << rate;
        // The packed back-end has filters for the tabulated rates only.
        run = runTool({"expand", folder / "in.wav", folder / "out.wav", "--backend", "packed"});
        EXPECT_EQ(run.exitCode, 1) << rate;
        EXPECT_NE(run.err.find("--backend float"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace ve_test
