// enhance tells dual mono from stereo on pipes as it does on files: the same bytes give the same
// output bits, whether the stream is decided at its first frame, kept in memory to its end, kept
// past the memory bound in a temporary file, or found to differ only near its end. Failures while
// the stream is kept leave no output behind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "library_reference.h"
#include "tool_process.h"

namespace ve_test {
namespace {

// 20000 frames at 44100 Hz is about 0.45 s. This is several times the small hold bound below, so
// those cases must go past it.
constexpr int kRate = 44100;
constexpr size_t kFrames = 20000;
// 2048 stereo float frames: well inside the streams below, so they go past it.
const std::string kSmallHold = "16384";
// A raw stream has no header, so the format, rate and channel count come from options. These
// describe the same s16 interleaved stereo that the WAV and FLAC files hold.
const std::vector<std::string> kRawOptions = {"--raw",      "s16", "--rate", std::to_string(kRate),
                                              "--channels", "2"};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Sets an environment variable, or removes it when the value is empty, for the lifetime of the
// object, then restores the earlier value, or removes it if there was none. This keeps each case's
// VE_STREAM_HOLD_BYTES and TMPDIR from reaching later cases.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Kept as a pointer, so the name must outlive the object; every caller here passes a string
    // literal.
    const char* name_;
    std::optional<std::string> old_;
};

enum class Content { DualMono, Stereo, DiffersNearTheEnd };

// Music near full scale: a mono signal brought up to about -1 dBFS, twice; real stereo; or the
// dual-mono one with a single sample of one channel changed shortly before the end.
std::vector<int16_t> material(Content content) {
    if (content == Content::Stereo) {
        auto stereo = testSignal(kFrames, 2, kRate, 7);
        // The product is formed in int before the division, so 16000 * 7 / 4 = 28000 without an
        // intermediate overflow of int16.
        for (auto& v : stereo) v = static_cast<int16_t>(v * 7 / 4);
        return stereo;
    }
    auto mono = testSignal(kFrames, 1, kRate, 3);
    std::vector<int16_t> stereo(kFrames * 2);
    // Writing the same value into both channels is what makes the stream dual mono.
    for (size_t i = 0; i < kFrames; ++i)
        stereo[2 * i] = stereo[2 * i + 1] = static_cast<int16_t>(mono[i] * 7 / 4);
    // Index 2 * (kFrames - 300) + 1 is the right channel of frame 19700. Frames 0 to 19699 are
    // still identical, so only reading close to the end can show the stream is stereo.
    if (content == Content::DiffersNearTheEnd) stereo[2 * (kFrames - 300) + 1] += 400;
    return stereo;
}

// The left channel is what the dual-mono reference feeds to the library's mono-to-stereo engine.
std::vector<int16_t> leftChannel(const std::vector<int16_t>& stereo) {
    std::vector<int16_t> mono(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = stereo[2 * i];
    return mono;
}

TEST(DualMonoStreams, PipesGiveTheBitsOfTheFile) {
    struct Case {
        const char* name;
        Content content;
        const char* input;  // wav, flac or raw (s16 on standard input)
        std::optional<std::string> holdBytes;
    };
    const Case cases[] = {
        {"DualMonoWav", Content::DualMono, "wav", {}},
        {"DualMonoFlac", Content::DualMono, "flac", {}},
        {"StereoWav", Content::Stereo, "wav", {}},
        {"StereoFlac", Content::Stereo, "flac", {}},
        {"DualMonoWavPastTheBound", Content::DualMono, "wav", kSmallHold},
        {"DualMonoFlacPastTheBound", Content::DualMono, "flac", kSmallHold},
        {"DiffersNearTheEndWav", Content::DiffersNearTheEnd, "wav", kSmallHold},
        {"DiffersNearTheEndFlac", Content::DiffersNearTheEnd, "flac", {}},
        {"DualMonoRaw", Content::DualMono, "raw", kSmallHold},
        {"DiffersNearTheEndRaw", Content::DiffersNearTheEnd, "raw", {}},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        // With no hold value the variable is removed, so the tool uses its own bound. With
        // kSmallHold the kept stream passes the bound.
        ScopedVariable hold("VE_STREAM_HOLD_BYTES", c.holdBytes);
        // Temporary files go into the scratch folder, so the count of entries at the end also
        // catches a temporary file left behind.
        ScopedVariable tmpdir("TMPDIR", folder.path());
        const auto signal = material(c.content);
        const bool flac = std::string(c.input) == "flac";
        const std::string file = folder / (flac ? "in.flac" : "in.wav");
        writeAudio(file, (flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16, kRate, 2,
                   signal);

        // The file run is the reference the pipe run must equal bit for bit.
        ToolResult fromFile = runTool({"enhance", file, folder / "file.wav"});
        ASSERT_EQ(fromFile.exitCode, 0) << c.name << ": " << fromFile.err;
        std::vector<std::string> args = {"enhance", "-", folder / "pipe.wav"};
        std::string bytes = readFileBytes(file);
        // For raw input the file's bytes are replaced by the bare samples plus the raw options.
        // The pipe result is still compared with the file run from the WAV.
        if (std::string(c.input) == "raw") {
            args.insert(args.end(), kRawOptions.begin(), kRawOptions.end());
            bytes = rawBytes(signal);
        }
        ToolResult fromPipe = runTool(args, withInput(bytes));
        ASSERT_EQ(fromPipe.exitCode, 0) << c.name << ": " << fromPipe.err;

        const bool dualMono = c.content == Content::DualMono;
        // Both paths must report dual mono for the DualMono content only. DiffersNearTheEnd must
        // not be reported even though it matches for almost all of its frames.
        EXPECT_EQ(contains(fromPipe.err, "dual mono"), dualMono) << c.name << ": " << fromPipe.err;
        EXPECT_EQ(contains(fromFile.err, "dual mono"), dualMono) << c.name << ": " << fromFile.err;
        const auto piped = readAudio(folder / "pipe.wav").samples;
        EXPECT_EQ(piped, readAudio(folder / "file.wav").samples) << c.name;
        EXPECT_EQ(piped, dualMono
                             ? libveMonoToStereo16(leftChannel(signal), kRate, VE_BACKEND_FLOAT)
                             : libveExpand16(signal, kRate, VE_BACKEND_FLOAT))
            << c.name;
        // The three entries are the input file, file.wav and pipe.wav.
        EXPECT_EQ(folder.entries().size(), 3u) << c.name << ": something was left behind";
    }
}

TEST(DualMonoStreams, FailuresWhileKeepingTheStreamLeaveNoOutput) {
    const auto signal = material(Content::DualMono);
    ScratchFolder source;
    writeAudio(source / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, signal);
    const std::string wav = readFileBytes(source / "in.wav");
    const std::string raw = rawBytes(signal);
    struct Case {
        const char* name;
        std::string input;
        bool raw;
        bool missingTemporaryFolder;
        std::string holdBytes;
        int exitCode;
        const char* message;
        // A nonzero limit is passed to the tool through ToolOptions; 64 * 1024 = 65536 bytes.
        long fileSizeLimit = 0;  // bytes any file of ve's may grow to; 0: no limit
    };
    // Runtime failures exit with 1 and a malformed bound exits with 2. Cutting 3 bytes from raw
    // s16 stereo, with 4 bytes per frame, leaves a partial last frame. "32 MiB" is refused as a
    // value of VE_STREAM_HOLD_BYTES.
    const Case cases[] = {
        {"TruncatedWav", wav.substr(0, wav.size() - 4000), false, false, kSmallHold, 1,
         "truncated"},
        {"RawEndingInsideAFrame", raw.substr(0, raw.size() - 3), true, false, kSmallHold, 1,
         "middle of a frame"},
        {"NoTemporaryFolder", wav, false, true, kSmallHold, 1, "TMPDIR"},
        {"TemporaryFileCannotGrow", wav, false, false, kSmallHold, 1, "in a temporary file",
         64 * 1024},
        {"MalformedBound", wav, false, false, "32 MiB", 2, "VE_STREAM_HOLD_BYTES"},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        ScopedVariable hold("VE_STREAM_HOLD_BYTES", c.holdBytes);
        ScopedVariable tmpdir("TMPDIR",
                              c.missingTemporaryFolder ? folder / "missing" : folder.path());
        std::vector<std::string> args = {"enhance", "-", folder / "out.wav"};
        if (c.raw) args.insert(args.end(), kRawOptions.begin(), kRawOptions.end());
        ToolOptions options = withInput(c.input);
        if (c.fileSizeLimit) options.fileSizeLimitBytes = c.fileSizeLimit;
        ToolResult run = runTool(args, options);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << c.name << ": " << run.err;
        // Each case has its own folder as TMPDIR and as the output location, so an empty folder
        // means neither out.wav nor a temporary file survived the failure.
        EXPECT_TRUE(folder.entries().empty()) << c.name << ": something was left behind";
    }
}

}  // namespace
}  // namespace ve_test
