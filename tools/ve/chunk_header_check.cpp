#include "chunk_header_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

namespace ve_cli {
namespace {

// A 32-bit size from here on is a backwards skip for the parser.
constexpr uint64_t kBackwardsFrom = uint64_t{1} << 31;
constexpr uint64_t kWrap = uint64_t{1} << 32;
// No header has this many chunks (or LIST items); a walk that long stops checking there, and a
// stream's parser is not let past that point either.
constexpr int kMaxSteps = 1 << 16;
// LIST items whose text the parser reads into a buffer of this size at most.
constexpr uint32_t kTextItemLimit = 2048;

bool isChunkName(std::string_view id) {
    for (char c : id)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

bool isOneOf(std::string_view id, std::initializer_list<std::string_view> names) {
    for (auto name : names)
        if (id == name) return true;
    return false;
}

// libsndfile has a parser of its own for each; they differ in details that move the chunks.
enum class Parser { Wav, Rf64, Aiff };

struct Container {
    const char* magic;
    const char* forms[2];
    bool bigEndian;
    const char* audioChunk;
    Parser parser;
};

constexpr std::array<Container, 4> kContainers = {{
    {"RIFF", {"WAVE", "WAVE"}, false, "data", Parser::Wav},
    {"RIFX", {"WAVE", "WAVE"}, true, "data", Parser::Wav},
    {"RF64", {"WAVE", "WAVE"}, false, "data", Parser::Rf64},
    {"FORM", {"AIFF", "AIFC"}, true, "SSND", Parser::Aiff},
}};

// The chunks libsndfile's WAV and RF64 parsers read or skip by their size; at any other chunk
// declaring nearly 4 GiB they end their walk instead.
bool isKnownChunk(Parser parser, std::string_view id) {
    if (parser == Parser::Rf64)
        return isOneOf(id,
                       {"ds64", "fmt ", "bext", "cart", "INFO", "LIST", "PEAK", "JUNK", "PAD "});
    return isOneOf(id, {"fmt ", "fact", "PEAK", "cue ", "smpl", "acid", "INFO", "LIST", "bext",
                        "PAD ", "cart", "iXML", "strc", "afsp", "clm ", "elmo", "levl", "plst",
                        "minf", "elm1", "regn", "ovwf", "inst", "AFAn", "umid", "SyLp", "Cr8r",
                        "JUNK", "_PMX", "DISP", "MEXT", "FLLR", "RIFF", "RIFX"});
}

enum class Next { Continue, Stop, Refuse };

class ChunkWalk {
  public:
    ChunkWalk(const HeaderBytesAt& bytesAt, int64_t length, const Container& container)
        : bytesAt_(bytesAt), length_(length), container_(container) {}

    ChunkHeaderCheck run() {
        uint32_t containerSize = word(bytesAt_(4, 4), 0);
        int64_t offset = 12;
        while (step()) {
            std::string header = bytesAt_(offset, 8);
            if (header.size() < 8) break;
            std::string_view id(header.data(), 4);
            uint32_t size = word(header, 4);
            // Four bytes that name no chunk end the parser's walk (or, in a file, make it look for
            // the next chunk a byte further on, which this check does not follow).
            if (!isChunkName(id)) break;
            const int64_t body = offset + 8;
            // RF64's parser does not skip the padding byte of an odd-sized chunk.
            const int64_t padding = parser() == Parser::Rf64 ? 0 : size & 1;

            if (id == container_.audioChunk) {
                // Skipped by a seek to its end, however large. A WAV whose lengths were never
                // filled in (a zero data size and a container size of 8) is audio to the end, and
                // so is RF64's placeholder; the parser reads its header and nothing after it.
                // RF64 takes the length from its ds64 chunk when it has one.
                bool toTheEnd =
                    (id == std::string_view("data") && size == 0 && containerSize == 8) ||
                    (parser() == Parser::Rf64 && !rf64Length_ && size == 0xFFFFFFFF);
                if (toTheEnd) {
                    offset = body;
                    break;
                }
                offset = body + (rf64Length_ ? *rf64Length_ : size) + padding;
                if (length_ >= 0 && offset > length_) break;
                continue;
            }
            if (parser() != Parser::Aiff && size >= 0xFFFF0000 && !isKnownChunk(parser(), id))
                break;
            if (size >= kBackwardsFrom && (stream() || size < length_)) {
                problem_ = fmt::format(
                    "its '{}' chunk at byte {} declares {} bytes, which no header chunk has",
                    std::string(id), offset, size);
                break;
            }
            if (parser() != Parser::Aiff && isOneOf(id, {"LIST", "INFO"})) {
                int64_t resume = 0;
                Next next = walkList(std::string(id), offset, size, resume);
                if (next == Next::Refuse) break;
                if (next == Next::Stop) {
                    offset = resume;
                    break;
                }
                if (tooLargeForTheFile(size)) break;
                offset = resume + padding;
                continue;
            }
            // libsndfile's WAV parser takes the first format chunk only, and a second one's body
            // is not skipped: the walk goes on inside it, reading its bytes as chunks.
            if (parser() == Parser::Wav && id == std::string_view("fmt ")) {
                if (seenFormat_) {
                    offset = body;
                    continue;
                }
                seenFormat_ = true;
            }
            if (tooLargeForTheFile(size)) break;
            if (parser() == Parser::Rf64 && id == std::string_view("ds64")) {
                int64_t next = 0;
                Next walked = walkDs64(offset, size, next);
                offset = next;
                if (walked != Next::Continue) break;
                continue;
            }
            if (parser() == Parser::Wav && id == std::string_view("fact") && size < 4) {
                offset = body + 4 + padding;  // its frame count is read whatever the size says
                continue;
            }
            if (parser() == Parser::Aiff && id == std::string_view("COMM")) {
                offset = body + aiffCommonChunkRead(size + static_cast<uint32_t>(padding));
                continue;
            }
            // The sampler chunk's reader goes on past a declared size smaller than its fixed part.
            if (parser() == Parser::Wav && id == std::string_view("smpl") && size < 36) {
                offset = body;
                break;
            }
            offset = body + size + padding;
        }
        ChunkHeaderCheck result;
        result.problem = problem_;
        result.walkedTo = offset;
        return result;
    }

  private:
    // How much of an AIFF common chunk libsndfile reads: its fixed part whatever the size says,
    // the compression name of an AIFC one up to a buffer's length.
    static int64_t aiffCommonChunkRead(uint32_t size) {
        constexpr uint32_t kAiff = 18, kAifcWithoutName = 22, kAifc = 24, kBuffer = 8192;
        // Sizes written little-endian are taken back.
        if (size > 0x10000 && (size & 0xFFFF) == 0) size = size >> 24 | (size >> 8 & 0xFF00);
        if (size == kAifcWithoutName) return kAifcWithoutName;
        if (size >= kAifc) return std::min(size, kBuffer);
        return kAiff;
    }
    Parser parser() const { return container_.parser; }
    bool stream() const { return length_ < 0; }

    // RF64's ds64 chunk: three 64-bit sizes (the audio's among them), a table skipped by a 32-bit
    // length, and wherever libsndfile's reader then leaves off.
    Next walkDs64(int64_t offset, uint32_t size, int64_t& next) {
        const int64_t body = offset + 8;
        std::string fields = bytesAt_(body, 28);
        if (fields.size() < 28) {
            next = body;
            return Next::Stop;
        }
        uint64_t dataLength = 0;
        for (int i = 15; i >= 8; --i)
            dataLength = dataLength << 8 | static_cast<uint8_t>(fields[i]);
        rf64Length_ = static_cast<int64_t>(std::min(dataLength, uint64_t{1} << 62));
        uint32_t tableLength = word(fields, 24);
        if (tableLength >= kBackwardsFrom) {
            // Skipped backwards: where the parser goes on is not followed here. A file's parser
            // is left to it; a stream's may not go on unchecked.
            next = body;
            if (!stream()) return Next::Stop;
            problem_ = fmt::format(
                "its 'ds64' chunk at byte {} declares a table of {} bytes, which no header has",
                offset, tableLength);
            return Next::Refuse;
        }
        const uint32_t read = 28 + tableLength;
        next = body + read;
        if (size != read && size >= read + 4 && bytesAt_(body + read, 4) != "fmt ")
            next = body + size;
        return Next::Continue;
    }
    // libsndfile reads a chunk larger than the file (a LIST chunk's items up to the end of the
    // file), then stops.
    bool tooLargeForTheFile(uint32_t size) const { return !stream() && size >= length_; }
    bool step() { return ++steps_ <= kMaxSteps; }

    uint32_t word(const std::string& bytes, size_t at) const {
        if (bytes.size() < at + 4) return 0;
        auto b = [&](size_t i) {
            return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i]));
        };
        return container_.bigEndian ? b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3)
                                    : b(3) << 24 | b(2) << 16 | b(1) << 8 | b(0);
    }

    // The items of a LIST (or INFO) chunk, as libsndfile reads them. `resume` is where its walk
    // of the top-level chunks goes on (before the padding byte of the LIST).
    Next walkList(const std::string& id, int64_t offset, uint32_t size, int64_t& resume) {
        const int64_t body = offset + 8;
        // A short list is skipped whole, by its size.
        if (size <= 8) {
            resume = body + size;
            return Next::Continue;
        }
        uint32_t listLength = size;
        if (!stream() && body + listLength > length_)
            listLength = static_cast<uint32_t>(length_ - body);

        uint32_t read = 0;
        while (read < listLength) {
            if (!step()) {
                resume = body + read;
                return Next::Stop;
            }
            std::string name = bytesAt_(body + read, 4);
            if (name.size() < 4) {
                resume = body + read;
                return Next::Stop;
            }
            read += 4;
            // Markers without a size of their own.
            if (isOneOf(name, {"adtl", "INFO"})) continue;
            if (name == "data") {
                // The parser backs out of the list and reads the audio chunk from there.
                resume = body + read - 4;
                return Next::Continue;
            }
            // Its reader is bounded by the list; the rest of the list is not looked at here.
            if (name == "exif") {
                resume = body + read;
                return Next::Stop;
            }
            if (name == std::string("\0\0\0\0", 4)) break;
            std::string sizeBytes = bytesAt_(body + read, 4);
            if (sizeBytes.size() < 4) {
                resume = body + read;
                return Next::Stop;
            }
            read += 4;
            uint32_t itemSize = word(sizeBytes, 0);
            uint32_t padded = itemSize + (itemSize & 1);
            // Text items, labels and notes have their own size limits, well below the wrap, and
            // end the list when they do not fit.
            if (isOneOf(name, {"DISP", "ltxt", "note"})) break;
            if (isOneOf(name, {"ISFT", "ICOP", "IARL", "IART", "ICMT", "ICRD", "IENG", "IGNR",
                               "INAM", "IPRD", "ISBJ", "ISRC", "IAUT", "ITRK"}) &&
                (padded >= kTextItemLimit || read + padded > listLength))
                break;
            if (name == "labl" &&
                (padded < 5 || padded - 4 >= kTextItemLimit || read + padded > listLength))
                break;
            // Any other item is skipped by its size, counted in 32 bits: one that wraps the count
            // passes the list's bounds check and is then skipped backwards.
            if (uint64_t{read} + padded >= kWrap) {
                problem_ = fmt::format(
                    "its '{}' chunk at byte {} holds an item of {} bytes, more than the chunk", id,
                    offset, itemSize);
                return Next::Refuse;
            }
            if (read + padded > listLength) break;
            read += padded;
        }
        resume = body + std::max<int64_t>(listLength, read);
        return Next::Continue;
    }

    const HeaderBytesAt& bytesAt_;
    int64_t length_;
    const Container& container_;
    std::optional<std::string> problem_;
    std::optional<int64_t> rf64Length_;
    bool seenFormat_ = false;
    int steps_ = 0;
};

// Wave64: chunks named by 16-byte GUIDs, which libsndfile compares by a 32-bit hash, and 64-bit
// sizes that count the 24-byte chunk header. A size below 24 skips back into the header; at the
// end of a stream the parser then reads the same stale size again and again. A file is safe: its
// end is known. The walk stops at the audio chunk, so the parser never reads past it on a stream
// (its chunks there are metadata only), and at a large chunk, past which libsndfile's 8-byte
// alignment no longer follows the stream's offsets.
class Wave64Walk {
  public:
    explicit Wave64Walk(const HeaderBytesAt& bytesAt) : bytesAt_(bytesAt) {}

    ChunkHeaderCheck run() {
        static const uint32_t riffName =
            guidHash("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00");
        static const uint32_t fmtName =
            guidHash("fmt \xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A");
        static const uint32_t factName =
            guidHash("fact\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A");
        static const uint32_t dataName =
            guidHash("data\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A");
        constexpr int64_t kHeader = 24;
        constexpr int64_t kLargestSkip = 1 << 15;
        ChunkHeaderCheck result;
        int64_t offset = 0;
        for (int steps = 0; steps < kMaxSteps; ++steps) {
            std::string header = bytesAt_(offset, kHeader);
            if (static_cast<int64_t>(header.size()) < kHeader) break;
            uint32_t name = hash(header.substr(0, 16));
            uint64_t size = 0;
            for (int i = 7; i >= 0; --i) size = size << 8 | static_cast<uint8_t>(header[16 + i]);
            if (name == dataName) {
                offset += kHeader;
                break;
            }
            int64_t next = 0;
            if (name == riffName) {
                next = offset + kHeader + 16;  // and the form's GUID
            } else if (name == factName) {
                next = offset + kHeader + 8;  // the frame count, whatever the size says
            } else if (name == fmtName) {
                if (size < kHeader) break;  // refused by libsndfile's format reader
                next = offset + static_cast<int64_t>((size + 7) / 8 * 8);
            } else if (size == 0 || size >= 0xFFFF0000 || static_cast<int64_t>(size) < 0) {
                next = offset + kHeader;  // not skipped at all
            } else if (size < kHeader || static_cast<int32_t>(size) < 0) {
                result.problem =
                    fmt::format("its chunk at byte {} declares {} bytes, which no Wave64 chunk has",
                                offset, size);
                break;
            } else {
                next = offset + static_cast<int64_t>((size + 7) / 8 * 8);
            }
            if (next - offset > kLargestSkip) {
                offset += kHeader;
                break;
            }
            offset = next;
        }
        result.walkedTo = offset;
        return result;
    }

  private:
    template <size_t N>
    static uint32_t guidHash(const char (&guid)[N]) {
        static_assert(N == 17, "a GUID is 16 bytes");
        return hash(std::string_view(guid, 16));
    }
    static uint32_t hash(std::string_view guid) {
        uint32_t value = 0;
        for (size_t k = 0; k < 16 && k < guid.size(); ++k)
            value ^= static_cast<uint32_t>(static_cast<uint8_t>(guid[k])) << k;
        return value;
    }

    const HeaderBytesAt& bytesAt_;
};

// Core Audio: 64-bit sizes, but libsndfile skips a chunk by its size cut to a signed 32-bit
// number, so a size whose low 32 bits reach 2^31 skips backwards. The audio chunk is skipped the
// same way on a stream (its size is not clipped to a length there), as is a header chunk. A file
// longer than the size is hit too; a shorter one stops the parser first.
class CafWalk {
  public:
    CafWalk(const HeaderBytesAt& bytesAt, int64_t length) : bytesAt_(bytesAt), length_(length) {}

    ChunkHeaderCheck run() {
        constexpr int64_t kHeader = 12;       // name and 64-bit size
        constexpr int64_t kDescription = 32;  // the description chunk's fields
        constexpr int64_t kLargestStrings = 1 << 15;
        ChunkHeaderCheck result;
        int64_t offset = 8;
        for (int steps = 0; steps < kMaxSteps; ++steps) {
            std::string header = bytesAt_(offset, kHeader);
            if (static_cast<int64_t>(header.size()) < kHeader) break;
            std::string_view name(header.data(), 4);
            int64_t size = 0;
            for (int i = 4; i < 12; ++i)
                size = static_cast<int64_t>(static_cast<uint64_t>(size) << 8 |
                                            static_cast<uint8_t>(header[i]));
            const int64_t body = offset + kHeader;
            // Where libsndfile stops: no name, a negative size, one beyond the end of a file.
            if (name == std::string_view("\0\0\0\0", 4) || size < 0) break;
            if (length_ >= 0 && size > length_) break;
            // What the parser reads before its skip, and the size the skip is computed from.
            int64_t read = 0;
            if (steps == 0) {
                if (name != "desc" || size < kDescription) break;  // refused by libsndfile
                read = kDescription;
            } else if (name == "data") {
                if (length_ >= 0) break;  // clipped to the file, skipped to its end
                read = 4;                 // an edit count
            } else if (name == "pakt") {
                if (size < 24) break;
                read = 24;
            } else if (name == "info") {
                if (size < 4 || size > kLargestStrings) break;
                read = size;
            }
            int64_t skip = static_cast<int32_t>(static_cast<uint32_t>(size - read));
            // (libsndfile stops after skipping a header chunk of nearly 4 GiB or more, not after
            // skipping the description or the audio.)
            bool stopsAfter = steps > 0 && name != "data" && size >= 0xFFFFFF00;
            // The audio is skipped by its size less the edit count, even a size below that.
            bool skips = name == "data" || read < size;
            if (skips && skip < 0 && !stopsAfter) {
                result.problem = fmt::format(
                    "its '{}' chunk at byte {} declares {} bytes, which libsndfile cannot skip",
                    std::string(name), offset, size);
                break;
            }
            if (stopsAfter) break;
            offset = body + read + std::max<int64_t>(skip, 0);
        }
        result.walkedTo = offset;
        return result;
    }

  private:
    const HeaderBytesAt& bytesAt_;
    int64_t length_;
};

}  // namespace

ChunkHeaderCheck checkChunkHeader(const HeaderBytesAt& bytesAt, int64_t length) {
    std::string head = bytesAt(0, 12);
    if (head.size() < 12) return {};
    std::string_view magic(head.data(), 4), form(head.data() + 8, 4);
    if (magic == "riff") return length < 0 ? Wave64Walk(bytesAt).run() : ChunkHeaderCheck{};
    if (magic == "caff") return CafWalk(bytesAt, length).run();
    for (const Container& container : kContainers) {
        if (magic != container.magic) continue;
        if (form != container.forms[0] && form != container.forms[1]) return {};
        return ChunkWalk(bytesAt, length, container).run();
    }
    return {};
}

}  // namespace ve_cli
