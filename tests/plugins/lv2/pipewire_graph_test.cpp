// The README's PipeWire fragment in a real PipeWire graph: a private daemon with WirePlumber, a
// null sink in place of a sound card, the graph clocked at 48 kHz and at 96 kHz (as with a USB
// DAC at 96 kHz). A 16-bit file near full scale played into the "ve Stereo Expander" sink must
// come out of the null sink (recorded as float) as the library's output for the same samples and
// the fragment's settings, at the graph's rate: processed sound, not silence, not the untouched
// input, and not sound processed at another rate and resampled.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/plugins/lv2/library_reference.h"
#include "tests/plugins/lv2/test_signals.h"
#include "tests/plugins/lv2/wav_files.h"

namespace ve::lv2::testing {
namespace {

namespace fs = std::filesystem;

struct CommandResult {
    int exitCode;
    std::string output;
};

CommandResult runCommand(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return {-1, "cannot start: " + command};
    std::string output;
    char buffer[4096];
    while (size_t length = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, length);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), output};
}

// Root-mean-square of a - b over frames [from, to) of both channels, and of b.
struct Comparison {
    double differenceRms;
    double referenceRms;
};

Comparison compare(const std::vector<float>& a, size_t aOffset, const std::vector<float>& b,
                   size_t from, size_t to) {
    double difference = 0.0, reference = 0.0;
    for (size_t i = 2 * from; i < 2 * to; ++i) {
        const double d = double(a[2 * aOffset + i]) - double(b[i]);
        difference += d * d;
        reference += double(b[i]) * double(b[i]);
    }
    const double count = double(2 * (to - from));
    return {std::sqrt(difference / count), std::sqrt(reference / count)};
}

// Where the reference starts in the recording: the offset with the smallest difference over the
// first second of material (the recording starts with a little silence before playback).
size_t alignment(const std::vector<float>& recorded, const std::vector<float>& reference,
                 size_t frames, size_t longest) {
    size_t best = 0;
    double bestDifference = INFINITY;
    for (size_t offset = 0; offset <= longest && 2 * (offset + frames) <= recorded.size();
         ++offset) {
        double difference = 0.0;
        for (size_t i = 0; i < 2 * frames && difference < bestDifference; i += 16) {
            const double d = double(recorded[2 * offset + i]) - double(reference[i]);
            difference += d * d;
        }
        if (difference < bestDifference) {
            bestDifference = difference;
            best = offset;
        }
    }
    return best;
}

std::vector<float> toFloat(const std::vector<int16_t>& samples) {
    std::vector<float> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) out[i] = float(samples[i]) / 32768.0f;
    return out;
}

TEST(PipeWireGraph, ExpanderSinkPlaysProcessedSoundAtTheGraphsRate) {
    for (const char* program :
         {"pipewire", "wireplumber", "pw-play", "pw-record", "dbus-daemon", "soxi"}) {
        ASSERT_EQ(runCommand(std::string("command -v ") + program).exitCode, 0)
            << program << " is missing (scripts/setup.sh installs it)";
    }
    char pattern[] = "/tmp/ve-pipewire-XXXXXX";
    const fs::path directory = mkdtemp(pattern);
    const std::string script =
        std::string(VE_SOURCE_DIR) + "/plugins/lv2/pipewire/try-private-daemon.sh";
    const std::string fragment =
        std::string(VE_SOURCE_DIR) + "/plugins/lv2/pipewire/ve-stereo-expander.conf";
    // The fragment's settings.
    ExpanderSettings settings;
    settings.spread = 3.0f;
    settings.center = 0.0f;

    for (uint32_t rate : {48000u, 96000u}) {
        SCOPED_TRACE(::testing::Message() << "graph at " << rate << " Hz");
        // Two seconds of music-like material near full scale, as 16-bit samples.
        const size_t frames = 2 * rate;
        const std::vector<float> left = makeChannel(frames, 3, 0.9);
        const std::vector<float> right = makeChannel(frames, 17, 0.9);
        std::vector<int16_t> samples(2 * frames);
        for (size_t t = 0; t < frames; ++t) {
            samples[2 * t] = int16_t(std::lround(left[t] * 32767.0f));
            samples[2 * t + 1] = int16_t(std::lround(right[t] * 32767.0f));
        }
        const std::string in = (directory / "in.wav").string();
        const std::string out = (directory / "out.wav").string();
        writeWav16(in, int(rate), 2, samples);
        fs::remove(out);

        const CommandResult run =
            runCommand("LV2_PATH= bash '" + script + "' '" + VE_LV2_PATH + "' '" + fragment +
                       "' effect_input.ve '" + in + "' '" + out + "' " + std::to_string(rate));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ASSERT_TRUE(fs::exists(out)) << run.output;
        const WavFloat recording = readWavFloat(out);
        ASSERT_EQ(recording.rate, int(rate));
        ASSERT_EQ(recording.channels, 2);

        // The library on the same samples, in one call.
        const std::vector<float> input = toFloat(samples);
        std::vector<float> inLeft(frames), inRight(frames), outLeft(frames), outRight(frames);
        for (size_t t = 0; t < frames; ++t) {
            inLeft[t] = input[2 * t];
            inRight[t] = input[2 * t + 1];
        }
        LibraryExpander library(rate, settings);
        library.process(inLeft, inRight, outLeft, outRight, 0, frames);
        const std::vector<float> reference = interleave(outLeft, outRight);

        const std::vector<float>& recorded = recording.samples;
        const size_t offset = alignment(recorded, reference, rate / 4, 4 * rate);
        // pw-play alters the last, partial period as it drains: compare all but the last 8192
        // frames.
        const size_t end = frames - 8192;
        ASSERT_LE(2 * (offset + end), recorded.size()) << "recording too short: " << run.output;
        const Comparison processed = compare(recorded, offset, reference, 0, end);
        EXPECT_GT(processed.referenceRms, 0.1);
        // The graph runs in float: what the plugin wrote reaches the recording unchanged.
        EXPECT_LT(processed.differenceRms, 1e-6 * processed.referenceRms)
            << "offset " << offset << "; " << run.output;
        // ...and far from the untouched input.
        const Comparison untouched = compare(recorded, offset, input, 0, end);
        EXPECT_GT(untouched.differenceRms, 0.1 * untouched.referenceRms);
    }
    fs::remove_all(directory);
}

}  // namespace
}  // namespace ve::lv2::testing
