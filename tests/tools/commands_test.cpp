// ve info, ve analyze, ve demo, --help, --version, and the help a mistyped command line gets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "audio_fixtures.h"
#include "library_reference.h"
#include "tool_process.h"

namespace ve_test {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The search resumes one character past each match, so overlapping matches count. For example,
// "aa" in "aaaa" counts 3.
int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Every expected value is asked of libve at test time, so the test follows the library rather than
// a copy of its facts.
TEST(Info, ListsWhatTheLibraryAndLibsndfileOffer) {
    ToolResult run = runTool({"info"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Facts asked of libve, not kept by the tool.
    uint32_t lowest = 0, highest = 0;
    ve_rate_range(&lowest, &highest);
    EXPECT_TRUE(contains(run.out, std::to_string(lowest))) << run.out;
    EXPECT_TRUE(contains(run.out, std::to_string(highest))) << run.out;
    EXPECT_TRUE(contains(run.out, ve_version_string())) << run.out;
    for (int param = 0; param < ve_param_count(); ++param)
        EXPECT_TRUE(contains(run.out, ve_param_get_info(param)->name)) << param;
    for (const char* backend : {"float", "packed", "auto"})
        EXPECT_TRUE(contains(run.out, std::string("  ") + backend + " ")) << backend;
    EXPECT_TRUE(contains(run.out, "the float back-end (the default)")) << run.out;
    // Formats: each read format once, the writable ones by the names that pick them.
    EXPECT_EQ(countOf(run.out, "WAV (Microsoft)"), 1) << run.out;
    // A type name counts only after a space and before a comma or line end. That matches it as a
    // list entry, not inside a longer name.
    for (const char* type : {"wav", "flac", "mp3", "opus", "ogg", "aiff", "raw"})
        EXPECT_TRUE(contains(run.out, std::string(" ") + type + ",") ||
                    contains(run.out, std::string(" ") + type + "\n"))
            << type;
    // Only the text from "Writes:" onward is searched, so xi may appear among read formats but not
    // among writable ones.
    EXPECT_FALSE(contains(run.out.substr(run.out.find("Writes:")), " xi,"))
        << "formats that cannot be written are not offered";
}

TEST(Info, DescribesFiles) {
    ScratchFolder folder;
    writeAudio(folder / "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2,
               testSignal(48000, 2, 48000));
    writeFileBytes(folder / "notes.txt", "not audio");
    ToolResult run = runTool({"info", folder / "a.flac", folder / "notes.txt"});
    // One unreadable input makes the exit code 1, but the readable file is still described on
    // stdout.
    EXPECT_EQ(run.exitCode, 1) << "one file could not be read";
    // 48000 frames at 48000 Hz gives the 0:01.000 shown next to the frame count.
    EXPECT_TRUE(contains(run.out,
                         "FLAC, 24-bit PCM, 48000 Hz, 2 channels, 0:01.000 (48000 "
                         "frames)"))
        << run.out;
    EXPECT_TRUE(contains(run.err, "notes.txt")) << run.err;
}

TEST(Analyze, MeasuresOneFileAndComparesTwo) {
    ScratchFolder folder;
    // Left only: side/mid 0 dB, folding to mono loses 3 dB; the copy is 6 dB quieter.
    std::vector<int16_t> left(2 * 48000, 0);
    // The amplitude of 16384 is half of full scale, so the peak is 20·log10(0.5) = -6.021 dBFS.
    // The right channel stays at zero.
    for (size_t i = 0; i < 48000; ++i)
        left[2 * i] = static_cast<int16_t>(std::lround(16384 * std::sin(i * 0.0628)));
    std::vector<int16_t> quieter(left.size());
    // Each sample is halved with integer division, which truncates toward zero. The peak 16384
    // becomes 8192.
    for (size_t i = 0; i < left.size(); ++i) quieter[i] = static_cast<int16_t>(left[i] / 2);
    writeAudio(folder / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, left);
    writeAudio(folder / "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, quieter);

    ToolResult table = runTool({"analyze", folder / "a.wav", folder / "b.wav"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    for (const char* row : {"peak (dBFS)", "RMS (dBFS)", "loudness (LUFS)", "side/mid (dB)",
                            "correlation", "mono fold (dB)", "clipped samples", "change"})
        EXPECT_TRUE(contains(table.out, row)) << row;

    ToolResult json = runTool({"analyze", folder / "a.wav", folder / "b.wav", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // The JSON names each file by the path exactly as it was passed.
    EXPECT_TRUE(contains(json.out, "\"file\": \"" + (folder / "a.wav") + "\"")) << json.out;
    EXPECT_TRUE(contains(json.out, "\"peak_dbfs\": -6.021")) << json.out;
    EXPECT_TRUE(contains(json.out, "\"side_to_mid_db\": 0.000")) << json.out;
    EXPECT_TRUE(contains(json.out, "\"mono_fold_db\": -3.010")) << json.out;
    // The difference between the files keeps the -6.021 dBFS peak, since a - b is again about half
    // of a.
    EXPECT_TRUE(contains(json.out, "\"difference\": {\"seconds\": 0.0000, \"peak_dbfs\": -6.021"))
        << json.out;
}

// Each subcommand's help must name its own options. Options that belong to other commands, such as
// --spread, must not appear in mono2stereo, analyze, info or demo.
TEST(Help, EverySubcommandExplainsItself) {
    struct Case {
        const char* command;
        std::vector<const char*> mentions;
        std::vector<const char*> absent;
    };
    const Case cases[] = {
        {"expand",
         {"--spread", "--center", "--scale", "--delay", "--table", "--backend", "--raw",
          "--resample", "--output-format", "--type", "--gain", "--normalize", "--headroom",
          "--limit", "--output-dir", "--jobs", "--no-clobber", "--overwrite", "--quiet"},
         {}},
        {"mono2stereo", {"--backend", "--raw", "--resample", "--quiet"}, {"--spread", "--delay"}},
        {"enhance", {"--spread", "--backend", "--raw", "dual-mono"}, {}},
        {"analyze", {"--json"}, {"--spread"}},
        {"info", {"Usage"}, {"--spread"}},
        {"demo", {"--rate", "--seconds", "--backend"}, {"--spread"}},
    };
    for (const auto& c : cases) {
        ToolResult run = runTool({c.command, "--help"});
        EXPECT_EQ(run.exitCode, 0) << c.command;
        for (const char* word : c.mentions)
            EXPECT_TRUE(contains(run.out, word)) << c.command << " " << word;
        for (const char* word : c.absent)
            EXPECT_FALSE(contains(run.out, word)) << c.command << " " << word;
    }
    // The top-level help lists all six subcommands.
    ToolResult top = runTool({"--help"});
    EXPECT_EQ(top.exitCode, 0);
    for (const char* command : {"expand", "mono2stereo", "enhance", "analyze", "info", "demo"})
        EXPECT_TRUE(contains(top.out, command)) << command;
}

TEST(Help, MistypedCommandLinesGetAPointer) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {{}, {"subcommand"}},
        {{"expnd", "a.wav", "b.wav"}, {"'expnd' is not a command", "did you mean 'expand'"}},
        {{"frobnicate"}, {"'frobnicate' is not a command", "mono2stereo"}},
        {{"expand", "a.wav", "b.wav", "--sprad", "3"}, {"--sprad", "did you mean --spread"}},
        // The option is named as given, and where it belongs.
        {{"mono2stereo", "a.wav", "b.wav", "--spread", "3"},
         {"mono2stereo command has no option --spread", "expand and enhance"}},
        {{"expand", "a.wav", "b.wav", "-j", "x", "-o", "out"}, {"'x' for -j"}},
        {{"expand", "a.wav", "b.wav", "--jobs=0", "-o", "out"}, {"'0' for --jobs"}},
        {{"expand", "a.wav"}, {"an input and an output", "--output-dir"}},
    };
    for (const auto& c : cases) {
        ToolResult run = runTool(c.args);
        // Every mistake exits with code 2. The first newline being the last character means the
        // message is exactly one line.
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        for (const auto& part : c.parts) EXPECT_TRUE(contains(run.err, part)) << run.err;
    }
}

TEST(Version, PrintsTheProjectVersion) {
    ToolResult run = runTool({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    // The whole of stdout is compared, so nothing may come before or after the version line.
    EXPECT_EQ(run.out, std::string("ve ") + VE_TOOL_VERSION + "\n");
}

TEST(Demo, WritesBothEnginesInputsAndOutputsAndReportsTheWidth) {
    ScratchFolder folder;
    // The nested folder does not exist beforehand, so demo has to create the missing parent
    // folders.
    const std::string demo = folder / "nested/demo";
    ToolResult run = runTool({"demo", demo, "--seconds", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A successful demo prints nothing to stderr.
    EXPECT_EQ(run.err, "");

    AudioFile stereoIn = readAudio(demo + "/stereo-input.wav");
    AudioFile stereoOut = readAudio(demo + "/stereo-expanded.wav");
    AudioFile monoIn = readAudio(demo + "/mono-input.wav");
    AudioFile monoOut = readAudio(demo + "/mono-to-stereo.wav");
    EXPECT_EQ(stereoIn.channels, 2);
    EXPECT_EQ(monoIn.channels, 1);
    EXPECT_EQ(monoOut.channels, 2);
    for (const AudioFile* file : {&stereoIn, &stereoOut, &monoIn, &monoOut}) {
        EXPECT_EQ(file->sampleRate, 44100);
        // Two seconds at 44100 Hz is 88200 frames in each of the four files.
        EXPECT_EQ(file->frames, 88200);
        EXPECT_EQ(file->format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }

    // The outputs are the engines' work on the inputs.
    EXPECT_EQ(stereoOut.samples, libveExpand16(stereoIn.samples, 44100, VE_BACKEND_FLOAT));
    EXPECT_EQ(monoOut.samples, libveMonoToStereo16(monoIn.samples, 44100, VE_BACKEND_FLOAT));
    for (const char* part :
         {"stereo-input.wav", "stereo-expanded.wav", "mono-input.wav", "mono-to-stereo.wav",
          "side/mid", "correlation", "LUFS", "Stereo expander", "Mono to stereo", "float"})
        EXPECT_TRUE(contains(run.out, part)) << part;
}

TEST(Demo, RunsAtSupportedRatesAndRefusesOthers) {
    ScratchFolder folder;
    // Half a second at 8000 Hz is 4000 frames. --quiet leaves stdout empty, and the packed
    // back-end is accepted.
    ToolResult run = runTool({"demo", folder / "d8", "--rate", "8000", "--seconds", "0.5",
                              "--backend", "packed", "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readAudio(folder / "d8/mono-to-stereo.wav").frames, 4000);

    // A rate of 7999 is an argument error with exit code 2, and the message names 8000.
    run = runTool({"demo", folder / "d", "--rate", "7999"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(contains(run.err, "8000")) << run.err;

    writeFileBytes(folder / "file", "x");
    // A plain file where the demo folder should go is a runtime failure, exit code 1, not an
    // argument error.
    run = runTool({"demo", folder / "file"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "demo folder")) << run.err;
}

}  // namespace
}  // namespace ve_test
