// The chunk-size check in front of libsndfile's WAV and AIFF parsers: sizes that would make the
// parser skip backwards are refused where the parser would meet them, and real headers pass.
#include "chunk_header_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ve_test {
namespace {

using ve_cli::checkChunkHeader;

std::string word(uint32_t v, bool bigEndian) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[bigEndian ? 3 - i : i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return bytes;
}

// A chunk with a stated size and the body that actually follows it.
std::string chunk(const char* id, uint32_t size, const std::string& body, bool bigEndian = false) {
    return std::string(id, 4) + word(size, bigEndian) + body;
}
std::string chunk(const char* id, const std::string& body, bool bigEndian = false) {
    return chunk(id, static_cast<uint32_t>(body.size()), body, bigEndian);
}

std::string wav(const std::vector<std::string>& chunks, const char* magic = "RIFF",
                bool bigEndian = false) {
    std::string body = "WAVE";
    // 16-bit stereo PCM at 44.1 kHz.
    body += chunk(
        "fmt ", std::string("\x01\x00\x02\x00\x44\xac\x00\x00\x10\xb1\x02\x00\x04\x00\x10\x00", 16),
        bigEndian);
    for (const auto& c : chunks) body += c;
    return std::string(magic) + word(static_cast<uint32_t>(body.size()), bigEndian) + body;
}

std::string le64(uint64_t v) {
    return word(static_cast<uint32_t>(v), false) + word(static_cast<uint32_t>(v >> 32), false);
}

std::string be64(uint64_t v) {
    return word(static_cast<uint32_t>(v >> 32), true) + word(static_cast<uint32_t>(v), true);
}

// Core Audio: 64-bit big-endian sizes after a description chunk.
std::string caf(const std::string& chunks) {
    return std::string("caff\0\x01\0\0desc", 12) + be64(32) + std::string(32, '\0') + chunks;
}

const std::string kAudio(400, '\x11');
const std::string kInfo =
    "INFO" + chunk("INAM", std::string("Evening\0", 8)) + chunk("IART", std::string("Ensemble", 8));

struct Case {
    const char* name;
    std::string bytes;
    const char* streamProblem;  // part of the message, or nullptr when accepted
    const char* fileProblem;
};

ve_cli::ChunkHeaderCheck check(const std::string& bytes, bool stream) {
    auto bytesAt = [&bytes](int64_t offset, size_t count) {
        if (offset < 0 || static_cast<size_t>(offset) >= bytes.size()) return std::string();
        return bytes.substr(static_cast<size_t>(offset), count);
    };
    return checkChunkHeader(bytesAt, stream ? -1 : static_cast<int64_t>(bytes.size()));
}

TEST(ChunkHeaderCheck, RefusesSizesTheParserWouldSkipBackwards) {
    const Case cases[] = {
        {"ListBeforeAndAfterTheAudio",
         wav({chunk("LIST", kInfo), chunk("data", kAudio), chunk("LIST", kInfo)}), nullptr,
         nullptr},
        {"PlaceholderAudioSize", wav({chunk("data", 0xFFFFFFFF, kAudio)}), nullptr, nullptr},
        {"OddSizedChunksArePadded",
         wav({chunk("JUNK", 3, std::string(4, '\0')), chunk("data", kAudio)}), nullptr, nullptr},
        // An item whose size wraps the list's 32-bit count: skipped backwards onto itself. Files
        // and streams alike.
        {"ListItemWrappingTheCount",
         wav({chunk("LIST", "INFO" + chunk("abcd", 0xFFFFFFF8, std::string(8, '\0'))),
              chunk("data", kAudio)}),
         "holds an item of 4294967288 bytes", "holds an item of 4294967288 bytes"},
        // The parser reads a second format chunk's header but not its body, so the chunks it
        // meets next are the ones inside: here a list with a wrapping item.
        {"ListInsideASecondFormatChunk",
         wav({chunk("fmt ", "INFOadtl" + chunk("abcd", 0xFFFFFFF8, std::string(8, '\0'))),
              chunk("data", kAudio)}),
         "'INFO' chunk at byte 44 holds an item", "'INFO' chunk at byte 44 holds an item"},
        {"SecondFormatChunkHoldingChunks",
         wav({chunk("fmt ", chunk("JUNK", std::string(8, '\0'))), chunk("data", kAudio)}), nullptr,
         nullptr},
        // A list larger than the file is still read, up to the end of the file.
        {"ListLargerThanTheFile",
         wav({chunk("data", kAudio),
              chunk("LIST", 0x7000000u, "INFO" + chunk("abcd", 0xFFFFFFF8, std::string(8, '\0')))}),
         "holds an item", "holds an item"},
        // Text items have a limit of their own, well below the wrap: the parser skips the list.
        {"TextItemTooLongForTheParser",
         wav({chunk("LIST", "INFO" + chunk("INAM", 0xFFFFFFF8, std::string(8, '\0'))),
              chunk("data", kAudio)}),
         nullptr, nullptr},
        // A header chunk of 4 GiB - 8: a file is shorter, and libsndfile stops there; a stream
        // has no length to stop at.
        {"JunkOf4GiB",
         wav({chunk("JUNK", 0xFFFFFFF8, std::string(8, '\0')), chunk("data", kAudio)}),
         "'JUNK' chunk at byte 36 declares 4294967288 bytes", nullptr},
        {"ListOf2GiBAfterTheAudio", wav({chunk("data", kAudio), chunk("LIST", 0x80000000u, kInfo)}),
         "'LIST' chunk at byte 444", nullptr},
        {"BigEndianRifx",
         wav({chunk("JUNK", 0x80000000u, std::string(8, '\0'), true), chunk("data", kAudio, true)},
             "RIFX", true),
         "declares 2147483648 bytes", nullptr},
        {"AiffCommentSkippingBackwards",
         chunk("FORM",
               "AIFF" + chunk("COMT", 0xFFFFFFF0u, std::string(8, '\0'), true) +
                   chunk("SSND", std::string(8, '\0') + kAudio, true),
               true),
         "'COMT' chunk at byte 12", nullptr},
        // libsndfile ends its walk at a chunk it does not know that declares nearly 4 GiB.
        {"UnknownChunkOfNearly4GiB",
         wav({chunk("data", kAudio), chunk("zzzz", 0xFFFFFFF8, std::string(8, '\0'))}), nullptr,
         nullptr},
        // RF64 skips the ds64 chunk's table by a 32-bit length, and takes the audio's length
        // from it; its parser does not skip padding bytes.
        {"Rf64WithTheLengthInDs64",
         "RF64" + word(0xFFFFFFFF, false) + "WAVE" +
             chunk("ds64",
                   std::string(8, '\0') + le64(400) + std::string(8, '\0') + word(0, false)) +
             chunk("fmt ", std::string(16, '\x01')) + chunk("data", 0xFFFFFFFF, kAudio) +
             chunk("JUNK", 3, "abc") + chunk("LIST", kInfo),
         nullptr, nullptr},
        {"Rf64TableSkippingBackwards",
         "RF64" + word(0xFFFFFFFF, false) + "WAVE" +
             chunk("ds64", std::string(24, '\0') + word(0xFFFFFFDC, false)) +
             chunk("data", 0xFFFFFFFF, kAudio),
         "declares a table of 4294967260 bytes", nullptr},
        // Core Audio skips by the size cut to 32 signed bits.
        {"CafChunkSkippingBackwards",
         caf("free" + be64(0x80000000u) + std::string(8, '\0') + "data" + be64(404) +
             std::string(404, '\0')),
         "'free' chunk at byte 52 declares 2147483648 bytes", nullptr},
        // 2^33 - 12 bytes, cut to -16 after the 4-byte edit count: back onto its own header.
        {"CafAudioSkippingBackOntoItself",
         caf("data" + be64(0x1FFFFFFF4u) + std::string(404, '\0')), "'data' chunk at byte 52",
         nullptr},
        {"CafAudioShorterThanItsEditCount", caf("data" + be64(0) + std::string(404, '\0')),
         "'data' chunk at byte 52 declares 0 bytes", nullptr},
        {"CafWithTags",
         caf("info" + be64(18) + std::string("\0\0\0\x01title\0Evening\0", 18) + "data" +
             be64(404) + std::string(404, '\0')),
         nullptr, nullptr},
        // Past four bytes that name no chunk the parser stops, and so does the check.
        {"GarbageEndsTheWalk",
         wav({chunk("data", kAudio), std::string("\x01\x02\x03\x04\xf8\xff\xff\xff", 8)}), nullptr,
         nullptr},
    };
    for (const Case& c : cases) {
        for (bool stream : {true, false}) {
            const char* expected = stream ? c.streamProblem : c.fileProblem;
            auto result = check(c.bytes, stream);
            SCOPED_TRACE(std::string(c.name) + (stream ? " as a stream" : " as a file"));
            if (!expected) {
                EXPECT_FALSE(result.problem) << *result.problem;
                continue;
            }
            ASSERT_TRUE(result.problem);
            EXPECT_NE(result.problem->find(expected), std::string::npos) << *result.problem;
        }
    }
}

TEST(ChunkHeaderCheck, TellsWhereTheWalkStopped) {
    // The stream's parser is held to the checked chunks: the end of the walk must be the end of
    // what was looked at, and -1 for inputs that are no chunked container.
    std::string bytes = wav({chunk("data", kAudio), chunk("LIST", kInfo)});
    EXPECT_EQ(check(bytes, true).walkedTo, static_cast<int64_t>(bytes.size()));
    auto unreachable = [&bytes](int64_t offset, size_t count) {
        return offset + static_cast<int64_t>(count) > 100 ? std::string()
                                                          : bytes.substr(offset, count);
    };
    EXPECT_EQ(checkChunkHeader(unreachable, -1).walkedTo, 44 + 400);
    EXPECT_EQ(check("ID3\x04" + std::string(40, '\0'), true).walkedTo, -1);
    EXPECT_EQ(check("RIFF\x10\x00\x00\x00RMID", true).walkedTo, -1);
}

}  // namespace
}  // namespace ve_test
