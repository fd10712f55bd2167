// The in-process input path that fuzz targets call: the same readers as the program, on bytes.
#include "input_decoding.h"

#include <gtest/gtest.h>

#include <string>

#include "audio_fixtures.h"

namespace ve_test {
namespace {

using ve_cli::decodeInputBytes;
using ve_cli::InputBytesKind;
using ve_cli::InputBytesOptions;

std::string wavBytes(size_t frames) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
               testSignal(frames, 2, 44100));
    return readFileBytes(folder / "in.wav");
}

ve_cli::InputBytesResult decode(const std::string& bytes, InputBytesKind kind) {
    InputBytesOptions options;
    options.kind = kind;
    return decodeInputBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), options);
}

TEST(InputDecoding, FilesAndStreamsDecodeAlike) {
    std::string wav = wavBytes(5000);
    for (auto kind : {InputBytesKind::File, InputBytesKind::Stream}) {
        auto result = decode(wav, kind);
        EXPECT_TRUE(result.accepted) << result.message;
        EXPECT_EQ(result.frames, 5000);
        EXPECT_EQ(result.channels, 2);
        EXPECT_EQ(result.sampleRate, 44100);
        EXPECT_GT(result.peak, 0.3f);
    }
}

TEST(InputDecoding, BadBytesAreRefusedWithVesMessage) {
    std::string wav = wavBytes(20000);
    struct Case {
        const char* name;
        std::string bytes;
        InputBytesKind kind;
        const char* message;
    };
    const Case cases[] = {
        {"Empty", "", InputBytesKind::File, "not audio"},
        {"Text", "These are my notes, not a recording.", InputBytesKind::Stream, "not audio"},
        {"TruncatedFile", wav.substr(0, wav.size() / 2), InputBytesKind::File, "truncated"},
        {"TruncatedStream", wav.substr(0, wav.size() / 2), InputBytesKind::Stream, "truncated"},
        {"M4a",
         std::string("\0\0\0\x18"
                     "ftypM4A ",
                     12) +
             std::string(64, 'x'),
         InputBytesKind::File, "M4A"},
    };
    for (const auto& c : cases) {
        auto result = decode(c.bytes, c.kind);
        EXPECT_FALSE(result.accepted) << c.name;
        EXPECT_NE(result.message.find(c.message), std::string::npos)
            << c.name << ": " << result.message;
    }
}

TEST(InputDecoding, RawStreamsReportAPartialLastFrame) {
    InputBytesOptions options;
    options.kind = InputBytesKind::Raw;
    options.rawType = ve_cli::RawSampleType::S24;
    options.rawChannels = 2;
    std::string bytes(6 * 100 + 4, '\x01');
    auto result =
        decodeInputBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), options);
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(result.frames, 100) << "the whole frames before the stray bytes";
    EXPECT_NE(result.message.find("4 stray bytes"), std::string::npos) << result.message;
}

TEST(InputDecoding, TheFuzzEntryPicksTheReaderFromTheFirstByte) {
    std::string wav = wavBytes(1000);
    EXPECT_EQ(ve_tool_io_decode(nullptr, 0), 0);
    std::string file = std::string(1, '\0') + wav;
    EXPECT_EQ(ve_tool_io_decode(reinterpret_cast<const uint8_t*>(file.data()), file.size()), 1);
    // Selector 2: raw; (2 / 3) % 6 = 0: u8; 1 + (2 / 18) % 8 = 1 channel. Any bytes are audio.
    std::string raw = "\x02" + std::string(37, '\x80');
    EXPECT_EQ(ve_tool_io_decode(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()), 1);
}

}  // namespace
}  // namespace ve_test
