// Streams: output appears block by block while the input is still arriving, frames split across
// reads are put back together, WAV and FLAC travel through pipes and FIFOs both ways, a reader
// that goes away ends ve quietly, and progress shows only on a terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "audio_fixtures.h"
#include "library_reference.h"
#include "tool_process.h"

namespace ve_test {
namespace {

constexpr int kRate = 44100;
const std::vector<std::string> kRawStereo = {"--raw", "s16", "--rate", "44100", "--channels", "2"};

std::vector<std::string> streamArgs(const char* command, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {command, "-", "-"};
    args.insert(args.end(), kRawStereo.begin(), kRawStereo.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// A second of the test signal at a level the expander cannot push into clipping.
std::vector<int16_t> quietSignal() {
    auto signal = testSignal(kRate, 2, kRate);
    for (auto& v : signal) v = static_cast<int16_t>(v / 4);
    return signal;
}

TEST(Streams, EachBlockComesOutAsSoonAsItIsComplete) {
    auto signal = testSignal(3000, 2, kRate);
    std::string bytes = rawBytes(signal);
    ToolProcess ve(streamArgs("expand", {"--block", "512"}));

    // One block in: one block out, while standard input stays open.
    ve.write(bytes.substr(0, 512 * 4));
    std::string first = ve.readOutput(512 * 4, 30);
    ASSERT_EQ(first.size(), 512u * 4) << "ve held back a complete block";
    // A block arriving in pieces comes out once its last piece is in.
    ve.write(bytes.substr(512 * 4, 100 * 4));
    ve.write(bytes.substr(612 * 4, 412 * 4));
    std::string second = ve.readOutput(512 * 4, 30);
    ASSERT_EQ(second.size(), 512u * 4);

    ve.write(bytes.substr(1024 * 4));
    ToolResult run = ve.finish();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(samplesFromRaw16(first + second + run.out),
              libveExpand16(signal, kRate, VE_BACKEND_FLOAT));
}

TEST(Streams, FramesSplitAcrossReadsAreReassembled) {
    auto signal = testSignal(4000, 2, kRate);
    std::string bytes = rawBytes(signal);
    ToolProcess ve(streamArgs("expand", {"--block", "64"}));
    // Pieces of awkward sizes, with pauses so that they reach ve as separate reads.
    const size_t pieces[] = {1, 3, 7, 2, 333, 4096, 5, 1000};
    size_t at = 0;
    for (int round = 0; at < bytes.size(); ++round) {
        size_t size = std::min(pieces[round % 8], bytes.size() - at);
        ve.write(bytes.substr(at, size));
        at += size;
        if (round % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    ToolResult run = ve.finish();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(samplesFromRaw16(run.out), libveExpand16(signal, kRate, VE_BACKEND_FLOAT));
}

TEST(Streams, WavOnAPipeMatchesTheFile) {
    ScratchFolder folder;
    auto signal = testSignal(5000, 1, kRate);
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1, signal);
    auto expected = libveMonoToStereo16(signal, kRate, VE_BACKEND_FLOAT);

    ToolResult toFile =
        runTool({"enhance", "-", folder / "out.wav"}, withInput(readFileBytes(folder / "in.wav")));
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(readAudio(folder / "out.wav").samples, expected);

    ToolResult toStream =
        runTool({"enhance", "-", "-"}, withInput(readFileBytes(folder / "in.wav")));
    ASSERT_EQ(toStream.exitCode, 0) << toStream.err;
    EXPECT_EQ(samplesFromRaw16(toStream.out), expected);
}

TEST(Streams, TruncatedWavOnAPipeIsReported) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2,
               testSignal(5000, 2, kRate));
    std::string bytes = readFileBytes(folder / "in.wav");
    ToolResult run = runTool({"expand", "-", folder / "out.wav"},
                             withInput(bytes.substr(0, bytes.size() - 4000)));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("truncated"), std::string::npos) << run.err;
    EXPECT_FALSE(fileExists(folder / "out.wav"));
}

struct PipeCase {
    const char* name;
    int inputFormat;
    std::vector<std::string> outputOptions;  // empty: raw s16
};

TEST(Pipes, WavAndFlacThroughStandardInputAndOutput) {
    // As with 'sox -t wav -': containers on both ends of a pipeline, with a header that states
    // an unknown length where the output cannot seek.
    ScratchFolder folder;
    auto signal = quietSignal();
    auto expected = libveExpand16(signal, kRate, VE_BACKEND_FLOAT);
    const PipeCase cases[] = {
        {"WavToWav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {"-t", "wav"}},
        {"FlacToWav", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {"-t", "wav"}},
        {"WavToFlac", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {"--type", "flac"}},
        {"FlacToFlac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {"-t", "flac"}},
        {"FlacToRaw", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {}},
    };
    for (const auto& c : cases) {
        writeAudio(folder / "in", c.inputFormat, kRate, 2, signal);
        std::vector<std::string> args = {"expand", "-", "-"};
        args.insert(args.end(), c.outputOptions.begin(), c.outputOptions.end());
        ToolResult run = runTool(args, withInput(readFileBytes(folder / "in")));
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        if (c.outputOptions.empty()) {
            EXPECT_EQ(samplesFromRaw16(run.out), expected) << c.name;
            continue;
        }
        writeFileBytes(folder / "out", run.out);
        AudioFile out = readAudio(folder / "out");
        EXPECT_EQ(out.samples, expected) << c.name;
        // And the same stream read back by ve from a pipe: nothing before or after the audio.
        ToolResult back =
            runTool({"expand", "-", "-", "--spread", "-80", "--center", "-80"}, withInput(run.out));
        EXPECT_EQ(back.exitCode, 0) << c.name << ": " << back.err;
        EXPECT_EQ(back.out.size(), signal.size() * 2) << c.name;
    }
}

// Writes the signal with tags before the audio, after it, or both, where the format keeps tags.
void writeTagged(const std::string& path, int format, const std::vector<int16_t>& signal,
                 bool tagsBefore, bool tagsAfter) {
    SF_INFO info{0, kRate, 2, format, 0, 0};
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    if (tagsBefore) sf_set_string(file, SF_STR_TITLE, "Evening Raga");
    sf_writef_short(file, signal.data(), static_cast<sf_count_t>(signal.size() / 2));
    if (tagsAfter) sf_set_string(file, SF_STR_COMMENT, "recorded for ve");
    sf_close(file);
}

TEST(Pipes, EveryContainerReadsFromAPipeAsFromTheFile) {
    // Headers before the audio and chunks after it, on streams long enough that the audio cannot
    // be skipped to look behind it and short enough that it can.
    ScratchFolder folder;
    struct Case {
        const char* name;
        int format;
        size_t frames;
        bool tagsBefore, tagsAfter;
    };
    const int wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const Case cases[] = {
        {"WavListBeforeAndAfter", wav, kRate, true, true},
        {"ShortWavListAfter", wav, 1000, false, true},
        {"ShortWavListBeforeAndAfter", wav, 1000, true, true},
        {"Aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, kRate, true, true},
        {"ShortAiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1000, true, true},
        {"Wave64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, kRate, false, false},
        {"ShortWave64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 1000, false, false},
        {"Rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, kRate, true, false},
        {"Caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, kRate, false, false},
        {"Flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kRate, true, false},
        {"OggVorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, kRate, true, false},
        {"Mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, kRate, true, false},
        // Block codecs, whose decoders ve stops at the end of a stream.
        {"ImaAdpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, kRate, false, false},
        {"MsAdpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 1001, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto signal = testSignal(c.frames, 2, kRate);
        for (auto& v : signal) v = static_cast<int16_t>(v / 4);
        writeTagged(folder / "in", c.format, signal, c.tagsBefore, c.tagsAfter);
        ToolResult piped =
            runTool({"expand", "-", folder / "piped.wav"}, withInput(readFileBytes(folder / "in")));
        ASSERT_EQ(piped.exitCode, 0) << piped.err;
        ToolResult fromFile = runTool({"expand", folder / "in", folder / "file.wav"});
        ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
        EXPECT_EQ(readAudio(folder / "piped.wav").samples, readAudio(folder / "file.wav").samples);
        int subtype = c.format & SF_FORMAT_SUBMASK;
        if (subtype == SF_FORMAT_PCM_16) {
            EXPECT_EQ(readAudio(folder / "piped.wav").samples,
                      libveExpand16(signal, kRate, VE_BACKEND_FLOAT));
        }
    }
}

TEST(Pipes, FifosWorkBothWays) {
    ScratchFolder folder;
    auto signal = quietSignal();
    writeAudio(folder / "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kRate, 2, signal);
    ASSERT_EQ(mkfifo((folder / "in-fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((folder / "out-fifo.wav").c_str(), 0600), 0);
    // Another program feeds one FIFO and drains the other while ve runs between them.
    auto feeder = std::async(std::launch::async, [&] {
        std::string bytes = readFileBytes(folder / "in.flac");
        writeFileBytes(folder / "in-fifo", bytes);
    });
    auto drainer =
        std::async(std::launch::async, [&] { return readFileBytes(folder / "out-fifo.wav"); });
    ToolResult run = runTool({"expand", folder / "in-fifo", folder / "out-fifo.wav"});
    feeder.get();
    std::string wav = drainer.get();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    writeFileBytes(folder / "received.wav", wav);
    EXPECT_EQ(readAudio(folder / "received.wav").samples,
              libveExpand16(signal, kRate, VE_BACKEND_FLOAT));
}

TEST(Pipes, AReaderThatStopsEndsVeQuietly) {
    // 've ... | head -c 4000': once the reader has gone, ve ends as SIGPIPE ends any tool there,
    // with nothing on standard error.
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2,
               testSignal(20 * kRate, 2, kRate));
    for (const std::vector<std::string>& extra :
         std::vector<std::vector<std::string>>{{}, {"-t", "wav"}, {"-t", "flac"}}) {
        std::vector<std::string> args = {"expand", folder / "in.wav", "-", "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        ToolProcess ve(args);
        EXPECT_EQ(ve.readOutput(4000, 30).size(), 4000u);
        ve.closeOutput();
        ToolResult run = ve.finish();
        EXPECT_EQ(run.termSignal, SIGPIPE) << run.err;
        EXPECT_EQ(run.err, "");
    }
    // The same when the reader stops in the middle of a live stream.
    ToolProcess live({"expand", "-", "-", "--raw", "s16", "--rate", "44100", "--channels", "2"});
    std::string block = rawBytes(quietSignal());
    live.write(block);
    EXPECT_FALSE(live.readOutput(1000, 30).empty());
    live.closeOutput();
    try {
        for (int i = 0; i < 200; ++i) {
            live.write(block.substr(0, 4096));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    } catch (const std::runtime_error&) {
        // ve has gone and its standard input with it: what a pipeline sees too.
    }
    ToolResult run = live.finish();
    EXPECT_EQ(run.termSignal, SIGPIPE);
    EXPECT_EQ(run.err, "");
}

TEST(Pipes, AStandardErrorThatCannotBeWrittenNeverAbortsVe) {
    ScratchFolder folder;
    ToolOptions options;
    options.stderrPath = "/dev/full";
    ToolResult failed = runTool({"expand", folder / "missing.wav", folder / "out.wav"}, options);
    EXPECT_EQ(failed.termSignal, 0);
    EXPECT_EQ(failed.exitCode, 1);
    ToolResult usage = runTool({"expnd"}, options);
    EXPECT_EQ(usage.termSignal, 0);
    EXPECT_EQ(usage.exitCode, 2);
    // A run with notes and warnings to say still does its work.
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2,
               testSignal(kRate, 2, kRate));
    ToolResult noisy =
        runTool({"expand", folder / "in.wav", folder / "out.wav", "--spread", "12"}, options);
    EXPECT_EQ(noisy.termSignal, 0);
    EXPECT_EQ(noisy.exitCode, 0);
    EXPECT_EQ(readAudio(folder / "out.wav").frames, kRate);
}

TEST(Pipes, ARawStreamCutInsideAFrameDeliversTheWholeFramesOnly) {
    auto signal = quietSignal();
    std::string bytes = rawBytes(signal).substr(0, 1000 * 4 + 3);
    ToolResult run = runTool({"expand", "-", "-", "--raw", "s16", "--rate", "44100", "--channels",
                              "2", "--block", "100"},
                             withInput(bytes));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("3 stray bytes after 1000 whole frames"), std::string::npos) << run.err;
    ASSERT_EQ(run.out.size(), 1000u * 4) << "no garbage after the last whole frame";
    std::vector<int16_t> head(signal.begin(), signal.begin() + 2000);
    EXPECT_EQ(samplesFromRaw16(run.out), libveExpand16(head, kRate, VE_BACKEND_FLOAT));
}

// Feeds a stream in two halves with a pause between, so that the run lasts long enough for
// progress to be drawn, and returns what ve wrote to its standard error.
std::string standardErrorOfSlowRun(std::vector<std::string> args, const std::string& bytes,
                                   bool terminal) {
    ToolProcess ve(args, terminal);
    ve.write(bytes.substr(0, bytes.size() / 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ve.write(bytes.substr(bytes.size() / 2));
    ToolResult run = ve.finish();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.err;
}

TEST(Progress, ShownOnATerminalOnly) {
    std::string raw = rawBytes(quietSignal());
    std::string onTerminal = standardErrorOfSlowRun(streamArgs("expand"), raw, true);
    EXPECT_NE(onTerminal.find("s processed"), std::string::npos) << onTerminal;
    EXPECT_NE(onTerminal.find("x real time"), std::string::npos) << onTerminal;

    EXPECT_EQ(standardErrorOfSlowRun(streamArgs("expand"), raw, false), "");
    EXPECT_EQ(standardErrorOfSlowRun(streamArgs("expand", {"--quiet"}), raw, true), "");
}

TEST(Progress, KnownLengthShowsAPercentage) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, quietSignal());
    std::string err = standardErrorOfSlowRun({"expand", "-", folder / "out.wav"},
                                             readFileBytes(folder / "in.wav"), true);
    EXPECT_NE(err.find("100.0% of 1.0 s"), std::string::npos) << err;
}

}  // namespace
}  // namespace ve_test
