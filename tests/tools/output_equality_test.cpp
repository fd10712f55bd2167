// ve's output must be exactly what libve gives for the same samples, at the input's resolution,
// whether the audio comes from a file or a raw stream, for both engines and every option that
// reaches the library; and with --backend packed, 16-bit files must come out exactly as ve32's
// veProcess16 makes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "library_reference.h"
#include "tool_process.h"

namespace ve_test {
namespace {

// EnhanceStereo and EnhanceMono both run the tool's "enhance" command; only their input channel
// count differs, which decides which library call gives the reference.
enum class Job { Expand, MonoToStereo, EnhanceStereo, EnhanceMono };
// Each depth sets the input file's sample format, the raw stream's encoding and the grid that both
// the input signal and the comparison are placed on.
enum class Depth { U8, S16, S24, F32 };

// `options` is what the tool is given on its command line, while `parameters` and `block` are what
// the reference library is given. Each case must describe the same settings both ways, or the
// outputs differ.
struct EqualityCase {
    const char* name;
    Job job;
    Depth depth;
    int sampleRate;
    std::vector<std::string> options;
    ExpanderParameters parameters = {};
    ve_backend backend = VE_BACKEND_FLOAT;
    size_t block = kWholeSignal;  // frames per library call when the case sets --block
};

// Lets gtest print a case by its name in failure messages.
std::ostream& operator<<(std::ostream& out, const EqualityCase& c) {
    return out << c.name;
}

// The default branch covers both Enhance jobs.
const char* command(Job job) {
    switch (job) {
        case Job::Expand:
            return "expand";
        case Job::MonoToStereo:
            return "mono2stereo";
        default:
            return "enhance";
    }
}

// Stereo input is expanded and mono input is widened. Either way the written output is checked to
// have 2 channels.
int inputChannels(Job job) {
    return job == Job::Expand || job == Job::EnhanceStereo ? 2 : 1;
}

// A result of 0 marks float input: the test then compares floats exactly instead of quantized
// integers.
int bitsOf(Depth depth) {
    switch (depth) {
        case Depth::U8:
            return 8;
        case Depth::S16:
            return 16;
        case Depth::S24:
            return 24;
        case Depth::F32:
            return 0;
    }
    return 0;
}

// Used both to write the input and to check that the output kept the same format.
int fileFormat(Depth depth) {
    switch (depth) {
        case Depth::U8:
            return SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
        case Depth::S16:
            return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        case Depth::S24:
            return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        case Depth::F32:
            return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    }
    return 0;
}

// One name serves both the --raw option and the byte encoding passed to rawBytes and
// floatsFromRaw.
const char* rawName(Depth depth) {
    switch (depth) {
        case Depth::U8:
            return "u8";
        case Depth::S16:
            return "s16";
        case Depth::S24:
            return "s24";
        case Depth::F32:
            return "f32";
    }
    return "";
}

class OutputEquality : public ::testing::TestWithParam<EqualityCase> {};

constexpr size_t kFrames = 10000;  // several engine blocks and a partial one

// The signal on the grid of the depth (24-bit with low bytes that matter), as floats.
std::vector<float> signalAt(Depth depth, int channels, int rate) {
    // Each sample is placed exactly on the depth's grid, so writing and reading it back loses
    // nothing. For U8, a base of 1000 gives 1000>>8 = 3 and 3/128 = 0.0234375. For S24, frame
    // index i = 1 adds 97 to the low byte before dividing by 2^23. S16 and F32 both use
    // base/32768.
    auto base = testSignal(kFrames, channels, rate);
    std::vector<float> samples(base.size());
    for (size_t i = 0; i < base.size(); ++i) {
        switch (depth) {
            case Depth::U8:
                samples[i] = static_cast<float>(base[i] >> 8) / 128.0f;
                break;
            case Depth::S24:
                samples[i] = static_cast<float>(base[i] * 256 + static_cast<int>((i * 97) % 256)) /
                             8388608.0f;
                break;
            default:
                samples[i] = static_cast<float>(base[i]) / 32768.0f;
        }
    }
    return samples;
}

// Argument order is command, input, output, --quiet, then the case's own options. Stream mode
// reuses this with "-" in place of both paths.
std::vector<std::string> args(const EqualityCase& c, const std::string& in,
                              const std::string& out) {
    std::vector<std::string> result = {command(c.job), in, out, "--quiet"};
    result.insert(result.end(), c.options.begin(), c.options.end());
    // The legacy library knows no level match: its output is the engine's own level.
    if (c.backend == VE_BACKEND_PACKED) result.push_back("--no-level-match");
    return result;
}

TEST_P(OutputEquality, FileAndStreamMatchTheLibrary) {
    const EqualityCase& c = GetParam();
    ScratchFolder folder;
    const int channels = inputChannels(c.job);
    const bool expands = channels == 2;
    const int bits = bitsOf(c.depth);
    const std::string input = folder / "in.wav";
    const std::string output = folder / "out.wav";

    // Both the tool and the reference library see this same signal, because the input file holds
    // it exactly.
    std::vector<float> signal = signalAt(c.depth, channels, c.sampleRate);
    std::vector<float> expected;
    // Every packed case uses S16, so quantizing the on-grid signal to 16 bits recovers the exact
    // integers that the file holds.
    if (c.backend == VE_BACKEND_PACKED) {
        // The legacy library's own 16-bit output, converted exactly to floats.
        std::vector<int16_t> pcm(signal.size());
        for (size_t i = 0; i < signal.size(); ++i)
            pcm[i] = static_cast<int16_t>(quantize({signal[i]}, 16)[0]);
        expected = toFloat(expands ? ve32Expand16(pcm, c.sampleRate, c.parameters, c.block)
                                   : ve32MonoToStereo16(pcm, c.sampleRate, c.block));
    } else {
        // The float reference passes the case's block, so split calls are compared against the
        // same split.
        expected = expands ? libveExpand(signal, c.sampleRate, c.backend, c.parameters, c.block)
                           : libveMonoToStereo(signal, c.sampleRate, c.backend, c.block);
    }
    writeAudioFloat(input, fileFormat(c.depth), c.sampleRate, channels, signal);

    // The file run must succeed and keep the input's format, rate and frame count before any
    // samples are compared.
    ToolResult file = runTool(args(c, input, output));
    ASSERT_EQ(file.exitCode, 0) << file.err;
    AudioFile written = readAudio(output);
    EXPECT_EQ(written.format, fileFormat(c.depth)) << "the input's resolution is kept";
    EXPECT_EQ(written.channels, 2);
    EXPECT_EQ(written.sampleRate, c.sampleRate);
    ASSERT_EQ(written.frames, static_cast<int64_t>(kFrames));

    // Stream mode has no header, so the raw encoding, rate and input channel count are all spelled
    // out on the command line.
    std::vector<std::string> streamArgs = args(c, "-", "-");
    for (const char* extra : {"--raw", rawName(c.depth), "--rate"}) streamArgs.push_back(extra);
    streamArgs.push_back(std::to_string(c.sampleRate));
    streamArgs.push_back("--channels");
    streamArgs.push_back(std::to_string(channels));
    ToolResult stream = runTool(streamArgs, withInput(rawBytes(signal, rawName(c.depth))));
    ASSERT_EQ(stream.exitCode, 0) << stream.err;

    // Float output must match bit for bit. Integer output is compared after quantizing the
    // expected floats to the depth, and the stream's decoded floats are quantized the same way.
    if (bits == 0) {
        EXPECT_EQ(readAudioFloat(output), expected) << "file mode";
        EXPECT_EQ(floatsFromRaw(stream.out, "f32"), expected) << "stream mode";
    } else {
        auto wanted = quantize(expected, bits);
        EXPECT_EQ(readAudioInt(output, bits), wanted) << "file mode";
        EXPECT_EQ(quantize(floatsFromRaw(stream.out, rawName(c.depth)), bits), wanted)
            << "stream mode";
    }
}

// 16-bit through the library's own 16-bit interface: the tool's conversions must be libve's.
TEST(OutputEquality16, SixteenBitFilesEqualLibvesSixteenBitInterface) {
    // The input is written as int16 directly and compared against libve's 16-bit interface, so the
    // tool's conversions and saturation must agree with the library's.
    ScratchFolder folder;
    auto signal = testSignal(kFrames, 2, 44100);
    ExpanderParameters loud;
    loud.spreadDb = 12;  // enough to clip, so saturation is compared too
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, signal);
    ToolResult run =
        runTool({"expand", folder / "in.wav", folder / "out.wav", "--spread", "12", "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readAudio(folder / "out.wav").samples,
              libveExpand16(signal, 44100, VE_BACKEND_FLOAT, loud));
}

// Mirrors kEveryOption option by option: spread 4.5, center -3, scale -1.5 and -6, delay 7 and
// 300.
ExpanderParameters shaped() {
    ExpanderParameters p;
    p.spreadDb = 4.5f;
    p.centerDb = -3.0f;
    p.scaleLeftDb = -1.5f;
    p.scaleRightDb = -6.0f;
    p.delayLeft = 7;
    p.delayRight = 300;
    return p;
}

// Matches "--table sections".
ExpanderParameters sections() {
    ExpanderParameters p;
    p.sectionTable = true;
    return p;
}

// Matches "--delay 0,1.5ms", so the tool's millisecond conversion must land on the same frame
// count.
ExpanderParameters delayedInMilliseconds() {
    ExpanderParameters p;
    p.delayRight = 72;  // 1.5 ms at 48000 Hz
    return p;
}

// Each value here must equal the one shaped() sets, since the tool reads this list and the library
// gets shaped().
const std::vector<std::string> kEveryOption = {"--spread", "4.5",     "--center", "-3",
                                               "--scale",  "-1.5,-6", "--delay",  "7,300"};

// Each row gives name, job, depth, rate, options, parameters, backend and block. MonoToStereoFloat
// passes --block 65536 with no reference block: 65536 exceeds the 10000 frames, so the tool also
// makes a single call.
const EqualityCase kCases[] = {
    {"Expand16", Job::Expand, Depth::S16, 44100, {}},
    {"Expand8", Job::Expand, Depth::U8, 11025, {}},
    {"Expand24", Job::Expand, Depth::S24, 48000, {}},
    {"ExpandFloat", Job::Expand, Depth::F32, 32000, {}},
    {"ExpandEveryOption16", Job::Expand, Depth::S16, 48000, kEveryOption, shaped()},
    {"ExpandEveryOption24", Job::Expand, Depth::S24, 22050, kEveryOption, shaped()},
    {"ExpandDelayInMilliseconds",
     Job::Expand,
     Depth::S16,
     48000,
     {"--delay", "0,1.5ms"},
     delayedInMilliseconds()},
    {"ExpandSectionTable", Job::Expand, Depth::S16, 32000, {"--table", "sections"}, sections()},
    {"ExpandSingleFrameBlocks",
     Job::Expand,
     Depth::F32,
     44100,
     {"--block", "1"},
     {},
     VE_BACKEND_FLOAT,
     1},
    {"ExpandOddBlock",
     Job::Expand,
     Depth::S16,
     8000,
     {"--block", "100"},
     {},
     VE_BACKEND_FLOAT,
     100},
    {"MonoToStereo16", Job::MonoToStereo, Depth::S16, 44100, {}},
    {"MonoToStereo8", Job::MonoToStereo, Depth::U8, 8000, {}},
    {"MonoToStereoFloat", Job::MonoToStereo, Depth::F32, 12000, {"--block", "65536"}},
    {"EnhanceStereoIsExpand",
     Job::EnhanceStereo,
     Depth::S24,
     44100,
     {"--spread", "2"},
     [] {
         // Mirrors the case's "--spread 2".
         ExpanderParameters p;
         p.spreadDb = 2;
         return p;
     }()},
    {"EnhanceMonoIsMonoToStereo", Job::EnhanceMono, Depth::S16, 22050, {}},
    // The packed back-end reproduces the legacy library on 16-bit input, block by block.
    {"PackedExpand16IsVe32",
     Job::Expand,
     Depth::S16,
     44100,
     {"--backend", "packed"},
     {},
     VE_BACKEND_PACKED},
    {"PackedEveryOptionIsVe32", Job::Expand, Depth::S16, 48000,
     [] {
         // Copies kEveryOption and adds to it. This case names the back-end "mmx" and still
         // expects the packed reference.
         auto options = kEveryOption;
         options.insert(options.end(), {"--backend", "mmx", "--block", "333"});
         return options;
     }(),
     shaped(), VE_BACKEND_PACKED, 333},
    {"PackedSectionTableIsVe32",
     Job::Expand,
     Depth::S16,
     16000,
     {"--backend", "packed", "--table", "sections"},
     sections(),
     VE_BACKEND_PACKED},
    {"PackedMonoToStereoIsVe32",
     Job::MonoToStereo,
     Depth::S16,
     24000,
     {"--backend", "packed"},
     {},
     VE_BACKEND_PACKED},
};

// Test names come from the name field, so every case name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(AllPaths, OutputEquality, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ve_test
