// Files at their own resolution, containers and encodings by the output's extension, lossy
// inputs and outputs, metadata.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "library_reference.h"
#include "tool_process.h"

namespace ve_test {
namespace {

constexpr int kRate = 44100;
constexpr size_t kFrames = 6000;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Resolution, FloatPeaksAboveFullScaleStayUnclipped) {
    // A float master peaking at +6 dBFS: the float output keeps every value, beyond 1.0 too.
    ScratchFolder folder;
    // The integer samples are divided by 8192 rather than 32768, so every value is four times its
    // normalized size.
    auto base = testSignal(kFrames, 2, kRate);
    std::vector<float> loud(base.size());
    for (size_t i = 0; i < base.size(); ++i) loud[i] = static_cast<float>(base[i]) / 8192.0f;
    writeAudioFloat(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, loud);

    ToolResult run = runTool({"expand", folder / "in.wav", folder / "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Float output above full scale must only produce a note, never a warning.
    EXPECT_FALSE(contains(run.err, "warning")) << run.err;
    EXPECT_TRUE(contains(run.err, "kept unclipped in float")) << run.err;
    auto out = readAudioFloat(folder / "out.wav");
    // The expected output is the library run on the same float values, so out-of-range values must
    // pass through unchanged.
    auto expected = libveExpand(loud, kRate, VE_BACKEND_FLOAT);
    EXPECT_EQ(out, expected);
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 1.9f) << "peaks near +6 dBFS must survive";
}

// Samples beyond 16 bits in the library's output, counted here from libve's float output.
int64_t clipsAt16Bits(const std::vector<float>& output) {
    int64_t count = 0;
    for (float v : output) {
        double scaled = std::nearbyint(static_cast<double>(v) * 32768.0);
        if (scaled > 32767.0 || scaled < -32768.0) ++count;
    }
    return count;
}

TEST(Levels, ClippingIsCountedAndTheSuggestedGainAvoidsIt) {
    // Mastered music sits near 0 dBFS; widening it pushes the peaks over.
    ScratchFolder folder;
    auto base = testSignal(kFrames, 2, kRate);
    std::vector<float> master(base.size());
    for (size_t i = 0; i < base.size(); ++i)
        master[i] = std::round(static_cast<float>(base[i]) * 1.9f) / 32768.0f;
    writeAudioFloat(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, master);
    // The 6.0f passed to the reference corresponds to --spread 6 on the command line below.
    int64_t expected = clipsAt16Bits(libveExpand(master, kRate, VE_BACKEND_FLOAT, {6.0f}));
    ASSERT_GT(expected, 0) << "the fixture must clip";

    ToolResult run =
        runTool({"expand", folder / "in.wav", folder / "out.wav", "--spread", "6", "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "warning: " + std::to_string(expected) + " samples")) << run.err;
    // The first newline must be the last character, so stderr holds exactly one line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line, also with --quiet";
    size_t at = run.err.find("--gain ");
    ASSERT_NE(at, std::string::npos) << run.err;
    // Seven is the length of "--gain ". The value runs up to the next space, or to the end if
    // there is none.
    std::string gain = run.err.substr(at + 7, run.err.find(' ', at + 7) - at - 7);

    run = runTool(
        {"expand", folder / "in.wav", folder / "out2.wav", "--spread", "6", "--gain", gain});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(contains(run.err, "clipped")) << "with --gain " << gain << ": " << run.err;
    int peak = 0;
    for (int16_t v : readAudio(folder / "out2.wav").samples)
        peak = std::max(peak, std::abs(int(v)));
    // The peak must exceed 0.97 * 32767, which is about 31784, so the suggestion must not be far
    // more cautious than needed.
    EXPECT_GT(peak, 32767 * 0.97) << "the suggested gain should leave little headroom unused";
}

TEST(Levels, GainScalesTheOutput) {
    ScratchFolder folder;
    auto signal = toFloat(testSignal(kFrames, 2, kRate));
    writeAudioFloat(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, signal);
    ToolResult run = runTool({"expand", folder / "in.wav", folder / "out.wav", "--gain", "-6"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto out = readAudioFloat(folder / "out.wav");
    auto expected = libveExpand(signal, kRate, VE_BACKEND_FLOAT);
    ASSERT_EQ(out.size(), expected.size());
    // -6 dB is a factor of about 0.501, and each sample must match the ungained library output
    // times it to within 1e-6.
    const double factor = std::pow(10.0, -6.0 / 20.0);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], expected[i] * factor, 1e-6) << "sample " << i;
}

// expectedFormat holds a container and encoding combined. Zero marks a refused case, whose message
// must then appear on stderr.
struct ExtensionCase {
    const char* output;
    std::vector<std::string> options;
    int expectedFormat;  // 0: refused
    const char* message = "";
};

// Lets gtest print a case by its output name in failure messages.
std::ostream& operator<<(std::ostream& out, const ExtensionCase& c) {
    return out << c.output;
}

class Extensions : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(Extensions, TheOutputsExtensionPicksItsFormat) {
    const ExtensionCase& c = GetParam();
    ScratchFolder folder;
    // 48 kHz, so that Opus can take it too.
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2,
               testSignal(kFrames, 2, 48000));
    std::vector<std::string> args = {"expand", folder / "in.wav", folder / c.output, "--quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ToolResult run = runTool(args);
    if (c.expectedFormat == 0) {
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        // A refusal must also list the extensions that can be written, including wav and flac.
        EXPECT_TRUE(contains(run.err, "wav, ") && contains(run.err, "flac")) << run.err;
        EXPECT_FALSE(fileExists(folder / c.output));
        return;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Headerless output cannot be read back for its format, so only its size is checked: 6000
    // frames × 2 channels × 2 bytes = 24000 bytes.
    if ((c.expectedFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW) {
        EXPECT_EQ(readFileBytes(folder / c.output).size(), kFrames * 4) << "headerless s16";
        return;
    }
    AudioFile out = readAudio(folder / c.output);
    // Only the container and encoding bits are compared, leaving out any endianness bits of the
    // format.
    EXPECT_EQ(out.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.expectedFormat);
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.sampleRate, 48000);
}

// Extensions match whatever their case, as OUT.WAV shows. --type and -t override the extension,
// and --output-format picks the sample encoding.
const ExtensionCase kExtensionCases[] = {
    {"out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"out.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {"out.aif", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {"out.au", {}, SF_FORMAT_AU | SF_FORMAT_PCM_16},
    {"out.caf", {}, SF_FORMAT_CAF | SF_FORMAT_PCM_16},
    {"out.w64", {}, SF_FORMAT_W64 | SF_FORMAT_PCM_16},
    {"out.rf64", {}, SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
    {"out.voc", {}, SF_FORMAT_VOC | SF_FORMAT_PCM_16},
    {"out.mat", {}, SF_FORMAT_MAT5 | SF_FORMAT_PCM_16},
    {"out.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"out.opus", {}, SF_FORMAT_OGG | SF_FORMAT_OPUS},
    {"out.mp3", {}, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    {"out.raw", {}, SF_FORMAT_RAW | SF_FORMAT_PCM_16},
    {"OUT.WAV", {"--output-format", "s24"}, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
    {"out.dat", {"--type", "flac"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"out.wav", {"-t", "caf", "--output-format", "float"}, SF_FORMAT_CAF | SF_FORMAT_FLOAT},
    {"out.m4a", {}, 0, "libsndfile cannot write .m4a"},
    {"out.xyz", {}, 0, "unknown extension .xyz"},
    {"out", {}, 0, "has no extension"},
};

INSTANTIATE_TEST_SUITE_P(Files, Extensions, ::testing::ValuesIn(kExtensionCases),
                         [](const auto& info) {
                             std::string name = info.param.output;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name + (info.param.options.empty() ? "" : "_forced");
                         });

TEST(LossyFormats, Mp3AndOggIntoEveryContainer) {
    ScratchFolder folder;
    auto signal = testSignal(kFrames, 2, kRate);
    writeAudio(folder / "in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, kRate, 2, signal);
    writeAudio(folder / "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, kRate, 2, signal);
    struct Case {
        const char* output;
        int format;
    };
    // Lossy encodings stay in their own containers; elsewhere they become 16-bit PCM.
    const Case cases[] = {{"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                          {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                          {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                          {"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
                          {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                          {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}};
    // Both lossy inputs are written into every target. Up to 1200 frames of difference in length
    // are allowed below, since lossy encoders need not keep the exact frame count.
    for (const char* input : {"in.mp3", "in.ogg"}) {
        for (const auto& c : cases) {
            std::string output = folder / (std::string("out-") + input + "." + c.output);
            ToolResult run = runTool({"enhance", folder / input, output, "--quiet"});
            ASSERT_EQ(run.exitCode, 0) << input << " -> " << c.output << ": " << run.err;
            AudioFile out = readAudio(output);
            EXPECT_EQ(out.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.format)
                << input << " -> " << c.output;
            EXPECT_EQ(out.channels, 2);
            EXPECT_NEAR(static_cast<double>(out.frames), static_cast<double>(kFrames), 1200)
                << input << " -> " << c.output;
        }
    }
}

TEST(LossyFormats, CompressionLevelReachesTheEncoder) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2,
               testSignal(4 * kFrames, 2, kRate));
    for (const char* extension : {"ogg", "flac"}) {
        std::string best = folder / (std::string("best.") + extension);
        std::string smallest = folder / (std::string("smallest.") + extension);
        // On this scale 1 must give a smaller file than 0 for both Vorbis and FLAC, and 2 lies
        // outside it.
        ASSERT_EQ(runTool({"expand", folder / "in.wav", best, "--compression", "0"}).exitCode, 0);
        ASSERT_EQ(runTool({"expand", folder / "in.wav", smallest, "--compression", "1"}).exitCode,
                  0);
        EXPECT_LT(readFileBytes(smallest).size(), readFileBytes(best).size()) << extension;
    }
    ToolResult run =
        runTool({"expand", folder / "in.wav", folder / "out.flac", "--compression", "2"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(contains(run.err, "--compression")) << run.err;
}

TEST(UnreadableFormats, M4aInputSuggestsAConverter) {
    ScratchFolder folder;
    // The length is given explicitly because the literal contains zero bytes, which would
    // otherwise end the string early.
    std::string m4a(
        "\0\0\0\x20"
        "ftypM4A \0\0\0\0M4A mp42isom",
        28);
    m4a += std::string(2000, '\x11');
    writeFileBytes(folder / "song.m4a", m4a);
    ToolResult run = runTool({"enhance", folder / "song.m4a", folder / "out.wav"});
    // An unreadable input exits with 1, not 2. The message must name the format and a converter
    // command, and no output may be created.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "M4A")) << run.err;
    EXPECT_TRUE(contains(run.err, "libsndfile cannot read")) << run.err;
    EXPECT_TRUE(contains(run.err, "ffmpeg -i")) << run.err;
    EXPECT_FALSE(fileExists(folder / "out.wav"));
}

TEST(Formats, MetadataIsKept) {
    ScratchFolder folder;
    for (const char* name : {"in.wav", "in.flac"}) {
        int format = std::string(name) == "in.wav" ? SF_FORMAT_WAV | SF_FORMAT_PCM_16
                                                   : SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        auto signal = testSignal(kFrames, 2, kRate);
        // The fields are frames, samplerate, channels, format, sections and seekable. Only the
        // rate, channel count and format matter for writing.
        SF_INFO info{0, kRate, 2, format, 0, 0};
        SNDFILE* file = sf_open((folder / name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        // The strings are set before any samples are written.
        sf_set_string(file, SF_STR_TITLE, "Evening Raga");
        sf_set_string(file, SF_STR_ARTIST, "The Test Ensemble");
        sf_set_string(file, SF_STR_COMMENT, "recorded for ve");
        sf_writef_short(file, signal.data(), kFrames);
        sf_close(file);

        std::string out = folder / (std::string("out-") + name);
        ToolResult run = runTool({"expand", folder / name, out});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        SF_INFO outInfo{};
        SNDFILE* result = sf_open(out.c_str(), SFM_READ, &outInfo);
        ASSERT_NE(result, nullptr);
        // A missing string reads as "(none)", so a failure shows that the tag was lost rather than
        // failing on a null pointer.
        auto text = [&](int kind) {
            const char* value = sf_get_string(result, kind);
            return std::string(value ? value : "(none)");
        };
        EXPECT_EQ(text(SF_STR_TITLE), "Evening Raga") << name;
        EXPECT_EQ(text(SF_STR_ARTIST), "The Test Ensemble") << name;
        EXPECT_EQ(text(SF_STR_COMMENT), "recorded for ve") << name;
        sf_close(result);
    }
}

TEST(Formats, RawOutputKeepsTheInputsResolution) {
    ScratchFolder folder;
    auto signal = toFloat(testSignal(kFrames, 2, kRate));
    struct Case {
        int format;
        const char* raw;
        std::vector<std::string> options;
    };
    const Case cases[] = {{SF_FORMAT_WAV | SF_FORMAT_PCM_U8, "u8", {}},
                          {SF_FORMAT_WAV | SF_FORMAT_PCM_24, "s24", {}},
                          {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "f32", {}},
                          {SF_FORMAT_WAV | SF_FORMAT_PCM_24, "s16", {"--output-format", "s16"}}};
    for (const auto& c : cases) {
        writeAudioFloat(folder / "in.wav", c.format, kRate, 2, signal);
        // The input is read back after writing, so the expected output starts from the values
        // quantized to the file's resolution, as the tool sees them.
        auto input = readAudioFloat(folder / "in.wav");
        // Writing to "-" sends headerless samples to standard output, in the input's own
        // resolution unless --output-format overrides it.
        std::vector<std::string> args = {"expand", folder / "in.wav", "-", "--quiet"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ToolResult run = runTool(args);
        ASSERT_EQ(run.exitCode, 0) << c.raw << ": " << run.err;
        auto expected = libveExpand(input, kRate, VE_BACKEND_FLOAT);
        std::string type = c.raw;
        if (type == "f32") {
            // Float output must match exactly. Integer output is compared after both sides are
            // quantized to the same number of bits.
            EXPECT_EQ(floatsFromRaw(run.out, type), expected);
        } else {
            int bits = type == "u8" ? 8 : type == "s16" ? 16 : 24;
            EXPECT_EQ(quantize(floatsFromRaw(run.out, type), bits), quantize(expected, bits))
                << c.raw;
        }
    }
}

}  // namespace
}  // namespace ve_test
