// Output levels on loud material: --headroom / --normalize bring the result back to the input's
// peak or loudness without clipping; --limit keeps every sample under its ceiling and the file in
// time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "audio_measurements.h"
#include "library_reference.h"
#include "tool_process.h"

namespace ve_test {
namespace {

constexpr int kRate = 44100;

// A loud master: the test signal pushed to within 0.2 dB of full scale.
std::vector<float> master(size_t frames, int channels = 2) {
    // The int16 test signal is rescaled so its largest sample lands at about 32021, 0.2 dB under
    // 32767.
    auto base = testSignal(frames, channels, kRate);
    // Starting at 1 rather than 0 keeps the division below defined if the signal were silent.
    int peak = 1;
    for (int16_t v : base) peak = std::max(peak, std::abs(int(v)));
    std::vector<float> out(base.size());
    const double target = std::pow(10.0, -0.2 / 20.0) * 32767.0;
    for (size_t i = 0; i < base.size(); ++i)
        out[i] = static_cast<float>(std::round(base[i] * target / peak)) / 32768.0f;
    return out;
}

double peakDb(const std::vector<float>& samples) {
    float peak = 0;
    for (float v : samples) peak = std::max(peak, std::fabs(v));
    // An all-zero signal gives log10(0), negative infinity.
    return 20.0 * std::log10(peak);
}

TEST(Normalize, HeadroomBringsTheOutputToTheInputsPeak) {
    ScratchFolder folder;
    auto input = master(3 * kRate);
    // The same float master is written once as 16-bit WAV and once as 24-bit FLAC; the format is
    // chosen from the name.
    for (const char* format : {"in16.wav", "in24.flac"}) {
        int sf = std::string(format) == "in16.wav" ? SF_FORMAT_WAV | SF_FORMAT_PCM_16
                                                   : SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
        writeAudioFloat(folder / format, sf, kRate, 2, input);
        std::string out = folder / (std::string("out-") + format);
        ToolResult run = runTool({"enhance", folder / format, out, "--spread", "6", "--headroom"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("clipped"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("to match the input's peak"), std::string::npos) << run.err;
        // The output peak must come back within 0.1 dB of the input's, despite the added spread.
        EXPECT_NEAR(peakDb(readAudioFloat(out)), peakDb(input), 0.1) << format;
    }
}

TEST(Normalize, LoudnessMatchesTheInputsLoudnessWithoutClipping) {
    ScratchFolder folder;
    auto base = testSignal(3 * kRate, 2, kRate);
    std::vector<float> quiet(base.size());
    // Dividing by 4 puts the signal 12 dB under the test signal, leaving room for loudness gain
    // without clipping.
    for (size_t i = 0; i < base.size(); ++i) quiet[i] = base[i] / 4.0f / 32768.0f;  // ~ -18 dBFS
    writeAudioFloat(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, kRate, 2, quiet);
    ToolResult run = runTool({"expand", folder / "in.wav", folder / "out.wav", "--spread", "8",
                              "--normalize", "loudness"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto in = ve_cli::measureFile(folder / "in.wav");
    auto out = ve_cli::measureFile(folder / "out.wav");
    // Loudness measured the same way on both files must agree to 0.1 LU, and no output sample may
    // reach full scale.
    EXPECT_NEAR(out.loudnessLufs, in.loudnessLufs, 0.1);
    EXPECT_EQ(out.clippedSamples, 0);

    // A loud master cannot get louder without clipping: the gain stops at full scale.
    writeAudioFloat(folder / "loud.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2,
                    master(3 * kRate));
    // Negative spread on a master only 0.2 dB below full scale; the only check is that ve does not
    // report clipping.
    run = runTool({"expand", folder / "loud.wav", folder / "loud-out.wav", "--spread", "-20",
                   "--normalize", "loudness"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("clipped"), std::string::npos) << run.err;
}

TEST(Normalize, NeedsAFileToReadTwice) {
    // Both measures need a first pass over the input, which standard input cannot give; ve refuses
    // with usage exit code 2.
    ToolResult run = runTool(
        {"expand", "-", "-", "--raw", "s16", "--rate", "44100", "--channels", "2", "--headroom"},
        withInput(std::string(4000, '\0')));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("read the input twice"), std::string::npos) << run.err;
    // The paths need not exist: the conflict between `--headroom` and `--gain` is refused with
    // exit 2 and "choose one".
    run = runTool({"expand", "a.wav", "b.wav", "--headroom", "--gain", "3"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("choose one"), std::string::npos) << run.err;
}

TEST(Limiter, NeverExceedsItsCeilingOnLoudMusic) {
    ScratchFolder folder;
    writeAudioFloat(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2,
                    master(4 * kRate));
    struct Case {
        std::vector<std::string> options;
        double ceilingDb;
    };
    // The default ceiling is -1 dB. The last case adds 6 dB of gain against a ceiling 6 dB lower,
    // so the limiter has to work hardest there.
    const Case cases[] = {{{"--limit"}, -1.0},
                          {{"--limit", "--ceiling", "-0.1"}, -0.1},
                          {{"--limit", "--ceiling", "-6", "--gain", "6"}, -6.0}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"expand", folder / "in.wav", folder / "out.wav",
                                         "--spread", "12"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ToolResult run = runTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("clipped"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("limiter"), std::string::npos) << run.err;
        AudioFile out = readAudio(folder / "out.wav");
        int peak = 0;
        for (int16_t v : out.samples) peak = std::max(peak, std::abs(int(v)));
        // Within half a step of the ceiling, as rounding to 16 bits allows.
        EXPECT_LE(peak, std::pow(10.0, c.ceilingDb / 20.0) * 32768.0 + 0.5) << c.ceilingDb;
        // A lower bound 1 dB under the ceiling (about 26029 for -1 dB) shows the limiter holds the
        // peak near the ceiling rather than far below it.
        EXPECT_GT(peak, std::pow(10.0, (c.ceilingDb - 1.0) / 20.0) * 32768.0)
            << "the limiter should not pull far below its ceiling";
        // The frame count must equal the input's, so the look-ahead delay adds no frames to a
        // file.
        EXPECT_EQ(out.frames, 4 * kRate);
    }
}

TEST(Limiter, FileOutputStaysInTime) {
    // Material the limiter never has to touch comes out exactly as without it: its look-ahead
    // delay is taken out of files.
    ScratchFolder folder;
    // A quarter of the test signal stays well below the ceiling, so the limiter should change
    // nothing.
    auto quiet = toFloat(testSignal(20000, 2, kRate));
    for (float& v : quiet) v /= 4;
    writeAudioFloat(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, quiet);
    ToolResult run = runTool({"expand", folder / "in.wav", folder / "out.wav", "--limit"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("kept in time"), std::string::npos) << run.err;
    // Exact equality with the library's own expander output shows the limiter added neither gain
    // changes nor a shift in time.
    EXPECT_EQ(readAudioFloat(folder / "out.wav"), libveExpand(quiet, kRate, VE_BACKEND_FLOAT));

    // On a stream the delay is reported and the tail still comes out.
    ToolResult stream =
        runTool({"expand", folder / "in.wav", "-", "--limit", "--output-format", "float"});
    ASSERT_EQ(stream.exitCode, 0) << stream.err;
    EXPECT_NE(stream.err.find("frames of delay"), std::string::npos) << stream.err;
    auto streamed = floatsFromRaw(stream.out, "f32");
    auto expected = libveExpand(quiet, kRate, VE_BACKEND_FLOAT);
    ASSERT_GT(streamed.size(), expected.size());
    // The output is interleaved stereo, so the surplus in samples halves to frames of delay: 128
    // extra floats means 64 frames.
    size_t delay = (streamed.size() - expected.size()) / 2;
    // Skipping the first `2 * delay` floats must leave exactly the library's output, tail
    // included.
    EXPECT_EQ(std::vector<float>(streamed.begin() + 2 * delay, streamed.end()), expected);
}

}  // namespace
}  // namespace ve_test
