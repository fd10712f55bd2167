// The in-process input path that fuzz targets call: the same readers as the program, on bytes.
#include "input_decoding.h"

#include <gtest/gtest.h>

#include <cstring>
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

std::string le32(uint32_t v) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(v >> (8 * i));
    return bytes;
}

// WAV headers whose chunk sizes libsndfile's parser skips backwards over for ever: each must
// come back refused (a hang here ends in the test's timeout).
TEST(InputDecoding, HeadersThatWouldNeverFinishParsingAreRefused) {
    std::string wav = wavBytes(2000);
    const size_t fmtEnd = 36;  // RIFF, WAVE and a 16-byte fmt chunk
    auto withChunk = [&](const std::string& chunk) {
        std::string bytes = wav.substr(0, fmtEnd) + chunk + wav.substr(fmtEnd);
        uint32_t riffSize = static_cast<uint32_t>(bytes.size() - 8);
        return bytes.replace(4, 4, le32(riffSize));
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool fileToo;  // else libsndfile stops at a chunk larger than the file (and finds no audio)
    };
    const Case cases[] = {
        {"ListItemWrapping",
         withChunk("LIST" + le32(20) + "INFOabcd" + le32(0xFFFFFFF8) + std::string(8, '\0')), true},
        {"JunkSkippingBackwards", withChunk("JUNK" + le32(0xFFFFFFF8) + std::string(8, '\0')),
         false},
        {"FactSkippingBackwards",
         withChunk("fact" + le32(0xFFFFFFF0) + le32(2000) + std::string(8, '\0')), false},
        {"CafAudioSkippingBackOntoItself",
         std::string("caff\0\x01\0\0desc\0\0\0\0\0\0\0\x20", 20) +
             std::string("\x40\xe5\x88\x80\0\0\0\0lpcm", 12) +
             std::string("\0\0\0\x0c\0\0\0\x04\0\0\0\x01\0\0\0\x02\0\0\0\x10", 20) +
             std::string("data\0\0\0\x01\xff\xff\xff\xf4", 12) + std::string(404, '\0'),
         false},
        {"Wave64ChunkShorterThanItsHeader",
         std::string("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16) +
             std::string("\x60\0\0\0\0\0\0\0", 8) +
             std::string("wave\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A", 16) +
             std::string("junk\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A", 16) +
             std::string("\x10\0\0\0\0\0\0\0", 8) + std::string(6, '-'),
         false},
    };
    for (const auto& c : cases) {
        for (auto kind : {InputBytesKind::Stream, InputBytesKind::File}) {
            bool stream = kind == InputBytesKind::Stream;
            SCOPED_TRACE(std::string(c.name) + (stream ? " on a stream" : " in a file"));
            auto result = decode(c.bytes, kind);
            EXPECT_FALSE(result.accepted);
            if (stream || c.fileToo) {
                EXPECT_NE(result.message.find("corrupt header"), std::string::npos)
                    << result.message;
            }
        }
    }
}

// A stream's parser never takes the audio for more header: a data chunk too long to skip ends
// the header, however the audio looks (here: like a LIST chunk with an item that points back
// at itself).
TEST(InputDecoding, AudioThatLooksLikeAChunkIsReadAsAudio) {
    std::string wav = wavBytes(40000);
    const size_t dataStart = 44;
    std::string trap = "LIST" + le32(0xFFFFCDCC) + "abcd" + le32(0xFFFFFFF7);
    wav.replace(dataStart, trap.size(), trap);
    for (auto kind : {InputBytesKind::Stream, InputBytesKind::File}) {
        auto result = decode(wav, kind);
        EXPECT_TRUE(result.accepted) << result.message;
        EXPECT_EQ(result.frames, 40000);
    }
}

// A block codec's decoder makes up a block for every block the header promises; on a stream
// whose header says more than arrived, ve stops it once the bytes have run out.
TEST(InputDecoding, ABlockCodedStreamEndsWithItsBytes) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 44100, 2,
               testSignal(20000, 2, 44100));
    std::string wav = readFileBytes(folder / "in.wav");
    const int64_t frames = decode(wav, InputBytesKind::File).frames;
    size_t dataSize = wav.find("data") + 4;
    wav.replace(dataSize, 4, le32(0x7F000000));  // far more than follows
    auto result = decode(wav, InputBytesKind::Stream);
    EXPECT_FALSE(result.accepted);
    EXPECT_NE(result.message.find("truncated"), std::string::npos) << result.message;
    // The last block, as a file's, and at most one piece of the decoder's invention after it.
    EXPECT_GE(result.frames, frames);
    EXPECT_LE(result.frames, frames + 256 + 2048);
}

// The fuzz finding this guards against, through the fuzz entry as the target calls it.
TEST(InputDecoding, TheStreamHeaderFindingEndsAsTheFileDoes) {
    std::string input = readFileBytes(std::string(VE_FUZZ_CORPUS_DIR) +
                                      "/tool_input_fuzzer/regression-stream-hang-list-chunk");
    ASSERT_EQ(input[0], '\x01') << "read as a stream";
    auto file = decode(input.substr(1), InputBytesKind::File);
    auto stream = decode(input.substr(1), InputBytesKind::Stream);
    EXPECT_EQ(stream.accepted, file.accepted) << stream.message;
    EXPECT_EQ(stream.frames, file.frames);
    EXPECT_EQ(ve_tool_io_decode(reinterpret_cast<const uint8_t*>(input.data()), input.size()),
              file.accepted ? 1 : 0);
}

}  // namespace
}  // namespace ve_test
