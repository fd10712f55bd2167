// enhance decides by content: dual-mono stereo goes through mono-to-stereo; multichannel files
// have one pair expanded and the rest passed through in time; mono2stereo folds stereo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "library_reference.h"
#include "tool_process.h"

namespace ve_test {
namespace {

// At 48000 Hz, 8000 frames is one sixth of a second.
constexpr int kRate = 48000;
constexpr size_t kFrames = 8000;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Three stereo files are built from one mono signal. Each case decides whether the tool's message
// mentions dual mono, and which engine the output must match exactly.
TEST(Channels, DualMonoGoesThroughMonoToStereo) {
    ScratchFolder folder;
    auto mono = toFloat(testSignal(kFrames, 1, kRate));
    struct Case {
        const char* name;
        float difference;  // added to the right channel, every other sample
        bool dualMono;
    };
    // Equal, equal within a step of 16 bits, and a real (if small) difference.
    const Case cases[] = {{"Equal", 0.0f, true},
                          {"WithinTolerance", 1.0f / 32768.0f, true},
                          {"Different", 0.01f, false}};
    for (const auto& c : cases) {
        // Samples are interleaved as left at 2i and right at 2i + 1. Only odd frames get the
        // difference, so the channels differ on every other frame.
        std::vector<float> stereo(kFrames * 2);
        for (size_t i = 0; i < kFrames; ++i) {
            stereo[2 * i] = mono[i];
            stereo[2 * i + 1] = mono[i] + (i % 2 ? c.difference : 0.0f);
        }
        // Each case overwrites the same in.wav and out.wav.
        writeAudioFloat(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, stereo);
        ToolResult run = runTool({"enhance", folder / "in.wav", folder / "out.wav"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(contains(run.err, "dual mono"), c.dualMono) << c.name << ": " << run.err;
        auto out = readAudioFloat(folder / "out.wav");
        if (c.dualMono) {
            // For dual mono the expected input is the average of both channels, not the left
            // channel alone. In the WithinTolerance case the average sits half a 16-bit step above
            // left on odd frames, so the exact comparison proves the tool averages.
            std::vector<float> folded(kFrames);
            for (size_t i = 0; i < kFrames; ++i)
                folded[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
            EXPECT_EQ(out, libveMonoToStereo(folded, kRate, VE_BACKEND_FLOAT)) << c.name;
        } else {
            // A real difference means ordinary stereo expansion of both channels.
            EXPECT_EQ(out, libveExpand(stereo, kRate, VE_BACKEND_FLOAT)) << c.name;
        }
    }
}

// mono2stereo given a stereo file averages the two channels into one, reports the fold, and then
// runs mono-to-stereo on the result.
TEST(Channels, MonoToStereoFoldsStereoInput) {
    ScratchFolder folder;
    auto stereo = toFloat(testSignal(kFrames, 2, kRate));
    writeAudioFloat(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, stereo);
    ToolResult run = runTool({"mono2stereo", folder / "in.wav", folder / "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "folded to mono")) << run.err;
    std::vector<float> folded(kFrames);
    for (size_t i = 0; i < kFrames; ++i) folded[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    EXPECT_EQ(readAudioFloat(folder / "out.wav"),
              libveMonoToStereo(folded, kRate, VE_BACKEND_FLOAT));
}

TEST(Channels, MultichannelExpandsOnePairAndKeepsTheRestInTime) {
    ScratchFolder folder;
    constexpr int kChannels = 6;
    auto surround = toFloat(testSignal(kFrames, kChannels, kRate));
    writeAudioFloat(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, kChannels, surround);
    // The first pass, channels 0 and 1, passes no option and so checks the default pair. The
    // second pass asks for --channels 5,6, which is one-based, and gets indices 4 and 5.
    for (auto [left, right] : {std::pair{0, 1}, std::pair{4, 5}}) {
        std::vector<std::string> args = {"enhance", folder / "in.wav", folder / "out.wav"};
        if (left != 0) {
            args.push_back("--channels");
            args.push_back(std::to_string(left + 1) + "," + std::to_string(right + 1));
        }
        ToolResult run = runTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(contains(run.err, "6 channels")) << run.err;

        // Frame i of channel c sits at i * kChannels + c. Only the chosen pair is copied out for
        // the reference expander.
        std::vector<float> pair(kFrames * 2);
        for (size_t i = 0; i < kFrames; ++i) {
            pair[2 * i] = surround[i * kChannels + left];
            pair[2 * i + 1] = surround[i * kChannels + right];
        }
        auto expanded = libveExpand(pair, kRate, VE_BACKEND_FLOAT);
        // The expander's latency at this rate, from a default config, is how far the untouched
        // channels must be delayed to stay aligned with the expanded pair.
        ve_config config;
        ve_config_init(&config, kRate);
        uint32_t latency = 0;
        ve_latency(VE_ENGINE_EXPANDER, &config, &latency);

        auto out = readAudioFloat(folder / "out.wav");
        // The output has exactly as many samples as the input, so no extra frames are added to
        // cover the latency.
        ASSERT_EQ(out.size(), surround.size());
        for (size_t i = 0; i < kFrames; ++i) {
            for (int c = 0; c < kChannels; ++c) {
                float expected;
                if (c == left)
                    expected = expanded[2 * i];
                else if (c == right)
                    expected = expanded[2 * i + 1];
                else
                    expected = i >= latency ? surround[(i - latency) * kChannels + c] : 0.0f;
                // ASSERT stops at the first mismatching sample instead of reporting thousands of
                // them.
                ASSERT_EQ(out[i * kChannels + c], expected) << "frame " << i << " channel " << c;
            }
        }
    }
}

}  // namespace
}  // namespace ve_test
