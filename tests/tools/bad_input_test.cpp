// Every kind of bad input ends the same way: one line on standard error naming the problem and
// what is accepted, a non-zero exit code, and no output file (nor a temporary one) left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "tool_process.h"

namespace ve_test {
namespace {

// Sample rate for every fixture file and raw stream that does not pick its own.
constexpr int kRate = 44100;

// One parameterized case. Its name becomes the instance's test name through the generator given to
// INSTANTIATE_TEST_SUITE_P, so it must be letters, digits or underscores only.
struct BadInputCase {
    const char* name;
    // Makes whatever files the case needs and returns ve's arguments.
    std::function<std::vector<std::string>(const ScratchFolder&)> prepare;
    // In the table, 1 goes with inputs, outputs and streams that are at fault, and 2 goes with
    // arguments or option values that are wrong.
    int exitCode;
    std::vector<std::string> messageParts;  // each must appear in the message
    // Bytes for the tool's standard input. Only the cases that read raw samples from "-" set it.
    std::string standardInput = {};
};

// Lets googletest print a failing case by its name instead of its bytes.
std::ostream& operator<<(std::ostream& out, const BadInputCase& c) {
    return out << c.name;
}

// About 0.09 s of 16-bit stereo at the default settings. The rate parameter lets a case write a
// rate the tool refuses.
void stereoWav(const std::string& path, size_t frames = 4000, int rate = kRate) {
    writeAudio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(frames, 2, rate));
}

// Arguments for expanding a good stereo file into out.wav with extra options.
std::function<std::vector<std::string>(const ScratchFolder&)> expandWith(
    std::vector<std::string> options) {
    // The options are captured by value so the list outlives this call. The input is well formed,
    // so only the options can cause the failure.
    return [options](const ScratchFolder& folder) {
        stereoWav(folder / "in.wav");
        std::vector<std::string> args = {"expand", folder / "in.wav", folder / "out.wav"};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    };
}

// A well-formed file with a chosen channel count, so the engine's channel check is what fails.
std::vector<std::string> channelsInto(const ScratchFolder& folder, const char* command,
                                      int channels) {
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, channels,
               testSignal(2000, channels, kRate));
    return {command, folder / "in.wav", folder / "out.wav"};
}

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

// Runs each case, then checks the exit code, that stderr is a single "ve: " line containing every
// expected part, and that the folder is unchanged.
TEST_P(BadInput, OneLineNonZeroExitAndNoOutput) {
    const BadInputCase& c = GetParam();
    ScratchFolder folder;
    std::vector<std::string> args = c.prepare(folder);
    // Taken after prepare, so files the case made itself are allowed. Any output or temporary file
    // that appears later fails the last check.
    auto before = folder.entries();

    ToolResult run = runTool(args, withInput(c.standardInput));

    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.termSignal, 0);
    ASSERT_FALSE(run.err.empty());
    // The first newline must be the last character: "a\nb\n" gives 1, not 3, and fails.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    // rfind from position 0 can only match at the start, so this tests that the message begins
    // with the prefix.
    EXPECT_EQ(run.err.rfind("ve: ", 0), 0u) << run.err;
    // Each part is a substring search, so the parts may appear in any order.
    for (const auto& part : c.messageParts)
        EXPECT_NE(run.err.find(part), std::string::npos)
            << "missing '" << part << "' in " << run.err;
    EXPECT_EQ(folder.entries(), before) << "nothing may be left behind";
}

const BadInputCase kCases[] = {
    // Inputs that cannot be read.
    {"MissingInput",
     [](const ScratchFolder& f) {
         // The message must name the file, carry the system's error text and mention an accepted
         // format.
         return std::vector<std::string>{"expand", f / "missing.wav", f / "out.wav"};
     },
     1,
     {"missing.wav", "No such file or directory", "WAV"}},
    {"InputIsADirectory",
     [](const ScratchFolder& f) {
         // A directory passed where an audio file is expected.
         std::filesystem::create_directory(f / "sub");
         return std::vector<std::string>{"enhance", f / "sub", f / "out.wav"};
     },
     1,
     {"is a directory", "audio file"}},
    {"InputIsNotAudio",
     [](const ScratchFolder& f) {
         // Text under a .wav name, so the extension alone must not make it count as audio.
         writeFileBytes(f / "notes.wav", "These are my notes, not a recording.\n");
         return std::vector<std::string>{"expand", f / "notes.wav", f / "out.wav"};
     },
     1,
     {"not audio", "WAV, AIFF, FLAC"}},
    {"InputIsEmpty",
     [](const ScratchFolder& f) {
         // Zero bytes, which also has to be reported as "not audio".
         writeFileBytes(f / "empty.wav", "");
         return std::vector<std::string>{"expand", f / "empty.wav", f / "out.wav"};
     },
     1,
     {"not audio"}},
    {"WavHeaderWithZeroChannels",
     [](const ScratchFolder& f) {
         stereoWav(f / "good.wav");
         std::string bytes = readFileBytes(f / "good.wav");
         // In a WAV header, "RIFF", the size and "WAVE" fill bytes 0 to 11, "fmt ", its size and
         // the format tag fill bytes 12 to 21, and the little-endian channel count sits at bytes
         // 22 and 23.
         bytes[22] = 0;  // the fmt chunk's channel count
         bytes[23] = 0;
         writeFileBytes(f / "bad.wav", bytes);
         return std::vector<std::string>{"expand", f / "bad.wav", f / "out.wav"};
     },
     1,
     {"bad.wav"}},
    {"TruncatedWav",
     [](const ScratchFolder& f) {
         stereoWav(f / "good.wav", 20000);
         std::string bytes = readFileBytes(f / "good.wav");
         // 20000 stereo 16-bit frames are 80000 data bytes. Keeping half the file leaves the
         // header promising more data than remains.
         writeFileBytes(f / "cut.wav", bytes.substr(0, bytes.size() / 2));
         return std::vector<std::string>{"expand", f / "cut.wav", f / "out.wav"};
     },
     1,
     {"cut.wav", "truncated", "complete file"}},
    {"TruncatedAiff",
     [](const ScratchFolder& f) {
         // The same cut applied to an AIFF container.
         writeAudio(f / "good.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, kRate, 2,
                    testSignal(20000, 2, kRate));
         std::string bytes = readFileBytes(f / "good.aiff");
         writeFileBytes(f / "cut.aiff", bytes.substr(0, bytes.size() / 2));
         return std::vector<std::string>{"expand", f / "cut.aiff", f / "out.wav"};
     },
     1,
     {"truncated"}},
    {"FlacCutMidway",
     [](const ScratchFolder& f) {
         // The header is intact; the damage shows only when decoding reaches it, after output
         // has begun.
         writeAudio(f / "good.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kRate, 2,
                    testSignal(100000, 2, kRate));
         std::string bytes = readFileBytes(f / "good.flac");
         // Three quarters of 100000 frames decodes correctly for a long stretch, so the failure
         // comes well after writing has started.
         writeFileBytes(f / "cut.flac", bytes.substr(0, bytes.size() * 3 / 4));
         return std::vector<std::string>{"expand", f / "cut.flac", f / "out.wav"};
     },
     1,
     {"cut.flac", "complete"}},
    {"RawStreamEndsInsideAFrame",
     [](const ScratchFolder& f) {
         // 403 bytes are 100 whole 4-byte frames (s16 stereo) plus 3 stray bytes, hence "4 bytes"
         // in the message.
         return std::vector<std::string>{"expand", "-",     f / "out.wav", "--raw", "s16",
                                         "--rate", "44100", "--channels",  "2"};
     },
     1,
     {"middle of a frame", "4 bytes"},
     std::string(4 * 100 + 3, '\x01')},

    // Channel counts an engine cannot take.
    {"MonoIntoExpand",
     [](const ScratchFolder& f) { return channelsInto(f, "expand", 1); },
     1,
     {"1 channel;", "stereo (2-channel)"}},
    {"SixChannelsIntoMonoToStereo",
     [](const ScratchFolder& f) { return channelsInto(f, "mono2stereo", 6); },
     1,
     {"6 channels", "--channels L,R"}},
    {"PairBeyondTheChannels",
     [](const ScratchFolder& f) {
         // A 4-channel file, so --channels 3,5 names a channel that does not exist.
         auto args = channelsInto(f, "expand", 4);
         args.insert(args.end(), {"--channels", "3,5"});
         return args;
     },
     2,
     {"channel 5", "4 channels"}},

    // Sample rates.
    {"UnsupportedRateWithoutResample",
     [](const ScratchFolder& f) {
         // A rate below the 8000 Hz named in the expected message.
         stereoWav(f / "low.wav", 4000, 4000);
         return std::vector<std::string>{"expand", f / "low.wav", f / "out.wav"};
     },
     1,
     {"4000 Hz", "8000", "--resample"}},
    {"UnsupportedRawRate",
     [](const ScratchFolder& f) {
         // 200 bytes are 100 stereo u8 frames of 0x80, the unsigned midpoint; only the rate is
         // wrong.
         return std::vector<std::string>{"expand", "-",    f / "out.wav", "--raw", "u8",
                                         "--rate", "7000", "--channels",  "2"};
     },
     1,
     {"7000 Hz", "--resample"},
     std::string(200, '\x80')},

    // Option values.
    {"SpreadNotANumber", expandWith({"--spread", "wide"}), 2, {"--spread", "'wide'", "to 24 dB"}},
    {"SpreadNaN", expandWith({"--spread", "nan"}), 2, {"--spread", "'nan'"}},
    {"CenterInfinite", expandWith({"--center", "inf"}), 2, {"--center", "'inf'"}},
    {"SpreadTooHigh", expandWith({"--spread", "25"}), 2, {"--spread", "to 24 dB"}},
    {"SpreadWithUnit", expandWith({"--spread", "3dB"}), 2, {"--spread", "'3dB'"}},
    {"ScaleNeedsTwoValues", expandWith({"--scale", "-3"}), 2, {"--scale", "LEFT,RIGHT"}},
    {"ScaleWithThreeValues", expandWith({"--scale", "1,2,3"}), 2, {"--scale", "LEFT,RIGHT"}},
    {"ScaleNotANumber", expandWith({"--scale", "1,x"}), 2, {"--scale", "'1,x'"}},
    {"NegativeDelay", expandWith({"--delay", "-1,0"}), 2, {"--delay", "from 0 to 96000"}},
    {"FractionalDelay", expandWith({"--delay", "1.5,2"}), 2, {"--delay", "whole number"}},
    {"DelayTooLong", expandWith({"--delay", "0,96001"}), 2, {"--delay", "0 to 96000"}},
    {"UnknownTable", expandWith({"--table", "zeros"}), 2, {"--table", "poles or sections"}},
    {"UnknownBackend", expandWith({"--backend", "sse"}), 2, {"--backend", "auto, float or packed"}},
    {"UnknownOutputFormat",
     expandWith({"--output-format", "mp3"}),
     2,
     {"--output-format", "u8, s8, s16, s24"}},
    {"OutputFormatTheContainerCannotHold",
     expandWith({"--output-format", "vorbis"}),
     2,
     {"WAV files cannot hold Vorbis", "--output-format"}},
    {"BlockOfZeroFrames", expandWith({"--block", "0"}), 2, {"--block", "1 to 65536"}},
    {"UnknownRawType",
     expandWith({"--raw", "s48", "--rate", "44100", "--channels", "2"}),
     2,
     {"--raw", "u8", "s16"}},
    {"RawWithoutRate", expandWith({"--raw", "s16", "--channels", "2"}), 2, {"--raw needs --rate"}},
    {"RawRateZero",
     expandWith({"--raw", "s16", "--rate", "0", "--channels", "2"}),
     2,
     {"--rate", "1 to 1000000 Hz"}},
    {"RateWithoutRaw", expandWith({"--rate", "48000"}), 2, {"--rate", "--raw"}},
    {"UnknownOption", expandWith({"--wider"}), 2, {"--wider", "ve expand --help"}},
    {"MissingOutput",
     [](const ScratchFolder& f) {
         // Only an input path, which must be rejected as a usage error.
         stereoWav(f / "in.wav");
         return std::vector<std::string>{"expand", f / "in.wav"};
     },
     2,
     {"an input and an output"}},
    {"EncodingRawOutputCannotCarry",
     [](const ScratchFolder& f) {
         stereoWav(f / "in.wav");
         // "-" as output means raw samples, which u-law cannot be carried in.
         return std::vector<std::string>{"expand", f / "in.wav", "-", "--output-format", "ulaw"};
     },
     2,
     {"raw output", "u-law"}},

    // Outputs that cannot be written.
    {"OutputFolderMissing",
     [](const ScratchFolder& f) {
         stereoWav(f / "in.wav");
         // Several missing levels, so the output's folder does not exist.
         return std::vector<std::string>{"expand", f / "in.wav", f / "no/such/folder/out.wav"};
     },
     1,
     {"cannot write output", "No such file or directory", "existing, writable folder"}},
    {"OutputIsADirectory",
     [](const ScratchFolder& f) {
         stereoWav(f / "in.wav");
         // A directory already occupies the output's name.
         std::filesystem::create_directory(f / "out.wav");
         return std::vector<std::string>{"expand", f / "in.wav", f / "out.wav"};
     },
     1,
     {"is a directory", "file name"}},
    {"OutputOnAFileSystemWithoutFiles",
     [](const ScratchFolder& f) {
         stereoWav(f / "in.wav");
         // On Linux, creating a new file under /proc fails even though the folder exists.
         return std::vector<std::string>{"expand", f / "in.wav", "/proc/ve-test-output.wav"};
     },
     1,
     {"cannot write output '/proc/ve-test-output.wav'"}},

    // Input and output naming the same file, directly or through links.
    {"SameFile",
     [](const ScratchFolder& f) {
         // The identical path given twice.
         stereoWav(f / "in.wav");
         return std::vector<std::string>{"expand", f / "in.wav", f / "in.wav"};
     },
     1,
     {"same file", "different path"}},
    {"SameFileThroughAHardLink",
     [](const ScratchFolder& f) {
         stereoWav(f / "in.wav");
         // A second name for the same file, which comparing the path strings would not catch.
         std::filesystem::create_hard_link(f / "in.wav", f / "alias.wav");
         return std::vector<std::string>{"expand", f / "in.wav", f / "alias.wav"};
     },
     1,
     {"same file"}},
    {"SameFileThroughASymbolicLink",
     [](const ScratchFolder& f) {
         stereoWav(f / "in.wav");
         // The link is the input and its target is the output.
         std::filesystem::create_symlink(f / "in.wav", f / "link.wav");
         return std::vector<std::string>{"expand", f / "link.wav", f / "in.wav"};
     },
     1,
     {"same file"}},
};

// The generator names each instance after its case, for example
// Cases/BadInput.OneLineNonZeroExitAndNoOutput/MissingInput.
INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BadInputFiles, SameFileLeavesTheInputIntact) {
    ScratchFolder folder;
    stereoWav(folder / "in.wav");
    std::string original = readFileBytes(folder / "in.wav");
    ToolResult run = runTool({"expand", folder / "in.wav", folder / "in.wav"});
    EXPECT_EQ(run.exitCode, 1);
    // The refusal must come before anything touches the input's bytes.
    EXPECT_EQ(readFileBytes(folder / "in.wav"), original);
}

TEST(BadInputFiles, FailureMidwayLeavesAnExistingOutputAsItWas) {
    ScratchFolder folder;
    writeAudio(folder / "good.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kRate, 2,
               testSignal(100000, 2, kRate));
    std::string bytes = readFileBytes(folder / "good.flac");
    writeFileBytes(folder / "cut.flac", bytes.substr(0, bytes.size() * 3 / 4));
    // A file already at the output path, which the failed run must leave byte for byte.
    writeFileBytes(folder / "out.wav", "yesterday's result");

    ToolResult run = runTool({"expand", folder / "cut.flac", folder / "out.wav"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(readFileBytes(folder / "out.wav"), "yesterday's result");
    // Three entries are expected: good.flac, cut.flac and out.wav.
    EXPECT_EQ(folder.entries().size(), 3u) << "no temporary file left";
}

TEST(BadInputFiles, UnreadableInput) {
    ScratchFolder folder;
    stereoWav(folder / "in.wav");
    // mkdtemp made the folder private to its owner, so it is opened to everyone. The input file is
    // closed to everyone.
    chmod(folder.path().c_str(), 0777);
    chmod((folder / "in.wav").c_str(), 0);
    // Permissions do not bind the super-user, so as root the run is made as an ordinary user.
    ToolOptions options;
    // An unprivileged uid for the run, so the file's zero permissions actually apply.
    if (geteuid() == 0) options.user = 65534;
    ToolResult run = runTool({"expand", folder / "in.wav", folder / "out.wav"}, options);
    // Exit codes 126 and 127 are taken to mean that this user could not start the program, so the
    // test is skipped rather than failed.
    if (options.user && (run.exitCode == 126 || run.exitCode == 127))
        GTEST_SKIP() << "the ordinary user cannot reach the built program from here";
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("cannot read input"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;
    // A failed read must not create an output.
    EXPECT_FALSE(fileExists(folder / "out.wav"));
}

TEST(BadInputFiles, OutputFolderWithoutWritePermission) {
    ScratchFolder folder;
    stereoWav(folder / "in.wav");
    std::filesystem::create_directory(folder / "locked");
    // 0755 lets the other user enter the folder but not write in it.
    chmod(folder.path().c_str(), 0755);
    ToolOptions options;
    if (geteuid() == 0)
        options.user = 65534;  // the folder stays the super-user's, closed to others
    else
        chmod((folder / "locked").c_str(), 0555);
    ToolResult run = runTool({"expand", folder / "in.wav", folder / "locked/out.wav"}, options);
    if (options.user && (run.exitCode == 126 || run.exitCode == 127))
        GTEST_SKIP() << "the ordinary user cannot reach the built program from here";
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("cannot write output"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;
    // Still empty: no output and no temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(folder / "locked"));
}

TEST(BadInputFiles, ReplacingAFileKeepsItsPermissions) {
    ScratchFolder folder;
    stereoWav(folder / "in.wav");
    writeFileBytes(folder / "out.wav", "old");
    // A mode different from the usual default, so the check below shows it was kept.
    chmod((folder / "out.wav").c_str(), 0640);
    ToolResult run = runTool({"expand", folder / "in.wav", folder / "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    struct stat status {};
    ASSERT_EQ(stat((folder / "out.wav").c_str(), &status), 0);
    // The 0777 mask drops the file-type bits, leaving only the permission bits.
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(readAudio(folder / "out.wav").channels, 2);
}

TEST(BadInputFiles, WritingIntoALinkReplacesTheTargetNotTheLink) {
    ScratchFolder folder;
    stereoWav(folder / "in.wav");
    std::filesystem::create_directory(folder / "results");
    writeFileBytes(folder / "results/take1.wav", "old");
    // latest.wav is a symbolic link to results/take1.wav, which holds plain text.
    std::filesystem::create_symlink(folder / "results/take1.wav", folder / "latest.wav");
    ToolResult run = runTool({"expand", folder / "in.wav", folder / "latest.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The link must survive as a link, and the audio must land in its target.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "latest.wav"));
    EXPECT_EQ(readAudio(folder / "results/take1.wav").channels, 2);
}

}  // namespace
}  // namespace ve_test
