// Several inputs into a folder: parallel jobs, a bad file among good ones, existing outputs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "library_reference.h"
#include "tool_process.h"

namespace ve_test {
namespace {

// Every input is written at this rate, and the library reference is run at the same rate, so the
// expected audio matches what the tool reads from each header.
constexpr int kRate = 44100;

// A substring test, so assertions can pin one part of a message without fixing its whole wording.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The argument list comes out as enhance, take0, take1, take2, broken.wav, take3, take4. That is
// six inputs with the bad one in the middle, so files on both sides of the failure must still be
// written.
TEST(Batch, ABadFileDoesNotStopTheOthers) {
    ScratchFolder folder;
    std::vector<std::string> args = {"enhance"};
    for (int i = 0; i < 5; ++i) {
        std::string name = folder / ("take" + std::to_string(i) + ".wav");
        // The channel count is 1 + i % 2, so take0, take2 and take4 are mono and take1 and take3
        // are stereo. The seed i + 1 gives each take its own signal, so outputs swapped between
        // files would not match.
        writeAudio(name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1 + i % 2,
                   testSignal(5000, 1 + i % 2, kRate, static_cast<uint32_t>(i + 1)));
        args.push_back(name);
        if (i == 2) {
            writeFileBytes(folder / "broken.wav", "not a recording");
            args.push_back(folder / "broken.wav");
        }
    }
    // The same inputs are run with one job and with three, each into its own folder (out-1,
    // out-3), so the second run cannot pick up the first run's files.
    for (const char* jobs : {"1", "3"}) {
        std::string out = folder / (std::string("out-") + jobs);
        std::vector<std::string> run = args;
        run.insert(run.end(), {"--output-dir", out, "-j", jobs});
        ToolResult result = runTool(run);
        // A partial failure exits with 1. The summary counts all six inputs and names the one that
        // failed by its full path.
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_TRUE(contains(result.err, "broken.wav: input")) << result.err;
        EXPECT_TRUE(contains(result.err, "5 of 6 files done, 1 failed: " + (folder / "broken.wav")))
            << result.err;
        for (int i = 0; i < 5; ++i) {
            std::string input = folder / ("take" + std::to_string(i) + ".wav");
            AudioFile written = readAudio(out + "/take" + std::to_string(i) + ".wav");
            AudioFile original = readAudio(input);
            // The expected audio follows the channel count, as enhance chooses by content: stereo
            // goes through the expander and mono through mono-to-stereo, both on the float
            // back-end.
            auto expected = original.channels == 2
                                ? libveExpand16(original.samples, kRate, VE_BACKEND_FLOAT)
                                : libveMonoToStereo16(original.samples, kRate, VE_BACKEND_FLOAT);
            EXPECT_EQ(written.samples, expected) << jobs << " jobs, file " << i;
        }
        // The failed input leaves no output file behind.
        EXPECT_FALSE(fileExists(out + "/broken.wav"));
    }
}

// Both outputs exist before any run, but only b.wav is read-only. That is what tells the default
// policy apart from -y.
TEST(Batch, ExistingOutputsAreKeptReplacedOrRefused) {
    ScratchFolder folder;
    writeAudio(folder / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2,
               testSignal(3000, 2, kRate));
    writeAudio(folder / "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2,
               testSignal(3000, 2, kRate, 2));
    std::filesystem::create_directory(folder / "out");
    writeFileBytes(folder / "out/a.wav", "old a");
    writeFileBytes(folder / "out/b.wav", "old b");
    chmod((folder / "out/b.wav").c_str(), 0444);
    const std::vector<std::string> base = {"expand", folder / "a.wav", folder / "b.wav",
                                           "--output-dir", folder / "out"};
    // Copies the base arguments and appends the given flags, so each run starts from the same
    // command line.
    auto with = [&](std::vector<std::string> extra) {
        auto args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };

    // -n: both kept, nothing fails.
    ToolResult keep = runTool(with({"-n"}));
    EXPECT_EQ(keep.exitCode, 0) << keep.err;
    // With -n the placeholder text is still there byte for byte, so nothing was written over it.
    EXPECT_EQ(readFileBytes(folder / "out/a.wav"), "old a");
    EXPECT_TRUE(contains(keep.err, "2 kept as they were")) << keep.err;

    // Default: the writable one is replaced, the read-only one refused (sox refuses it too).
    ToolResult plain = runTool(base);
    EXPECT_EQ(plain.exitCode, 1) << plain.err;
    // Reading two channels of real audio shows that "old a" was replaced.
    EXPECT_EQ(readAudio(folder / "out/a.wav").channels, 2);
    EXPECT_EQ(readFileBytes(folder / "out/b.wav"), "old b");
    EXPECT_TRUE(contains(plain.err, "read-only; add -y")) << plain.err;

    // -y: replaced anyway, keeping its permissions.
    ToolResult replace = runTool(with({"-y"}));
    EXPECT_EQ(replace.exitCode, 0) << replace.err;
    EXPECT_EQ(readAudio(folder / "out/b.wav").channels, 2);
    struct stat status {};
    stat((folder / "out/b.wav").c_str(), &status);
    // Only the permission bits are compared, masked with 0777. The replaced file keeps 0444 even
    // though -y wrote over it.
    EXPECT_EQ(status.st_mode & 0777, 0444u);

    // The same rules for a single file.
    ToolResult single = runTool({"expand", folder / "a.wav", folder / "out/b.wav"});
    EXPECT_EQ(single.exitCode, 1);
    EXPECT_TRUE(contains(single.err, "read-only")) << single.err;
    EXPECT_EQ(runTool({"expand", folder / "a.wav", folder / "out/b.wav", "-n"}).exitCode, 0);
    ToolResult both = runTool({"expand", folder / "a.wav", folder / "out/b.wav", "-n", "-y"});
    // -n and -y together contradict each other, so the run exits with 2, the same code the
    // mistyped command lines in the command tests get.
    EXPECT_EQ(both.exitCode, 2);
}

// With -t flac the output's extension changes too, so a.wav is written as flac/a.flac.
TEST(Batch, TypeRenamesAndCollisionsAreRefused) {
    ScratchFolder folder;
    writeAudio(folder / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2,
               testSignal(3000, 2, kRate));
    std::filesystem::create_directory(folder / "other");
    writeAudio(folder / "other/a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2,
               testSignal(3000, 2, kRate));
    ToolResult run =
        runTool({"expand", folder / "a.wav", "--output-dir", folder / "flac", "-t", "flac"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readAudio(folder / "flac/a.flac").format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);

    // Two inputs both named a.wav, from different folders, would land on the same output path. The
    // tool refuses this with exit code 2 and names the clash.
    run = runTool({"expand", folder / "a.wav", folder / "other/a.wav", "-o", folder / "out"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(contains(run.err, "both be written to")) << run.err;
}

}  // namespace
}  // namespace ve_test
