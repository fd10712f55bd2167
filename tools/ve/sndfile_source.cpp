#include "sndfile_source.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include "chunk_header_check.h"
#include "errors.h"
#include "format_catalog.h"
#include "sample_conversion.h"
#include "sndfile_error_text.h"

namespace ve_cli {
namespace {

// Recorders that write a WAV to a pipe cannot know its length and put a placeholder close to
// 2 or 4 GiB in the header; such a header promises nothing.
constexpr int64_t kPlaceholderBytes = 0x7FFF0000;

const char* kAcceptedInputs =
    "accepted: WAV, AIFF, FLAC, MP3, Ogg and the other formats 've info' lists, or raw PCM "
    "with --raw";

std::string logOf(SNDFILE* file) {
    std::string log(16384, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    log.resize(std::strlen(log.c_str()));
    return log;
}

std::optional<int64_t> numberAt(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return {};
    return value;
}

// libsndfile reads a file whose header promises more audio than is there, logging for example
// "data : 352800 (should be 99956)". That is a cut-off file, not a short one.
bool headerPromisesMoreThanFileHolds(const std::string& log) {
    size_t lineStart = 0;
    while (lineStart < log.size()) {
        size_t lineEnd = log.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = log.size();
        std::string_view line(log.data() + lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        size_t colon = line.find(':');
        size_t should = line.find("(should be ");
        if (colon == std::string_view::npos || should == std::string_view::npos) continue;
        std::string_view key = line.substr(0, colon);
        while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        if (key != "data" && key != "SSND") continue;
        auto claimed = numberAt(line.substr(colon + 1));
        auto present = numberAt(line.substr(should + std::strlen("(should be ")));
        if (claimed && present && *claimed > *present && *claimed < kPlaceholderBytes) return true;
    }
    return false;
}

bool streamEndedEarly(const std::string& log) {
    return log.find("ended unexpectedly") != std::string::npos;
}

int bytesPerSample(int subtype) {
    switch (subtype & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;  // compressed: the frame count comes from the stream itself
    }
}

// Formats people have that libsndfile cannot read, recognised by their first bytes.
std::optional<std::string> unreadableFormatName(std::string_view head) {
    if (head.size() >= 8 && head.substr(4, 4) == "ftyp") return "M4A/MP4 (AAC or ALAC)";
    if (head.size() >= 4 && head.substr(0, 4) == "ADIF") return "AAC";
    if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
        (static_cast<unsigned char>(head[1]) & 0xF6) == 0xF0)
        return "AAC (ADTS)";
    if (head.size() >= 4 && head.substr(0, 4) == "\x30\x26\xB2\x75") return "WMA";
    if (head.size() >= 4 && head.substr(0, 4) == "wvpk") return "WavPack";
    if (head.size() >= 4 && head.substr(0, 4) == "MAC ") return "Monkey's Audio";
    return {};
}

std::string readHead(int fd) {
    char head[16];
    ssize_t got = pread(fd, head, sizeof head, 0);
    return got > 0 ? std::string(head, static_cast<size_t>(got)) : std::string();
}

[[noreturn]] void refuseUnreadable(const std::string& description, const std::string& path,
                                   const std::string& head) {
    std::string reason = sndfileErrorText(nullptr);
    if (auto name = unreadableFormatName(head)) {
        std::string source = path == "-" ? "-" : path;
        throw ToolError(fmt::format(
            "{} is {}, which libsndfile cannot read; convert it first, for example with "
            "'ffmpeg -i {} {}.wav'",
            description, *name, source == "-" ? "INPUT" : source,
            source == "-" ? "converted" : source.substr(0, source.find_last_of('.'))));
    }
    throw ToolError(fmt::format("{} is not audio that ve can read ({}); {}", description, reason,
                                kAcceptedInputs));
}

int openInputFile(const std::string& path, const std::string& description) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        throw ToolError(fmt::format("{} is a directory; expected an audio file ({})", description,
                                    kAcceptedInputs));
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ToolError(fmt::format("cannot read {}: {} ({})", description, std::strerror(errno),
                                    kAcceptedInputs));
    return fd;
}

std::string bytesOfFile(int fd, int64_t offset, size_t count) {
    std::string bytes(count, '\0');
    size_t got = 0;
    while (got < count) {
        ssize_t n = pread(fd, bytes.data() + got, count - got,
                          static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// Refuses a header whose chunk sizes libsndfile's parser would never get past.
ChunkHeaderCheck checkHeader(const std::string& description, const HeaderBytesAt& bytesAt,
                             int64_t length) {
    ChunkHeaderCheck check = checkChunkHeader(bytesAt, length);
    if (check.problem)
        throw ToolError(fmt::format("{} has a corrupt header: {}; {}", description, *check.problem,
                                    kAcceptedInputs));
    return check;
}

bool isRegularFile(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

SndfileSource::SndfileSource(std::string description) : description_(std::move(description)) {}

std::unique_ptr<SndfileSource> SndfileSource::open(const std::string& path) {
    const bool fromStdin = path == "-";
    std::string description = fromStdin ? "standard input" : fmt::format("input '{}'", path);
    if (fromStdin && isatty(STDIN_FILENO))
        throw ToolError("standard input is a terminal; pipe audio into ve or name an input file");
    int fd = fromStdin ? STDIN_FILENO : openInputFile(path, description);

    if (!isRegularFile(fd)) {
        auto source = openStream(std::make_unique<FdByteInput>(fd, !fromStdin, description));
        return source;
    }
    std::unique_ptr<SndfileSource> source(new SndfileSource(description));
    std::string head = readHead(fd);
    try {
        struct stat status {};
        fstat(fd, &status);
        checkHeader(
            description,
            [fd](int64_t offset, size_t count) { return bytesOfFile(fd, offset, count); },
            status.st_size);
    } catch (...) {
        if (!fromStdin) close(fd);
        throw;
    }
    SF_INFO info{};
    source->file_ = sf_open_fd(fd, SFM_READ, &info, fromStdin ? SF_FALSE : SF_TRUE);
    // On failure libsndfile has closed a descriptor it was given to own.
    if (!source->file_) refuseUnreadable(description, path, head);
    source->seekable_ = true;
    source->inspect(info);
    return source;
}

std::unique_ptr<SndfileSource> SndfileSource::openStream(std::unique_ptr<ByteInput> input) {
    std::unique_ptr<SndfileSource> source(new SndfileSource(input->description()));
    source->byteInput_ = std::move(input);
    source->streamReader_ = std::make_unique<ForwardOnlyReader>(*source->byteInput_);
    ForwardOnlyReader& reader = *source->streamReader_;
    ChunkHeaderCheck check = checkHeader(
        source->description_,
        [&reader](int64_t offset, size_t count) { return reader.headerBytesAt(offset, count); },
        -1);
    // The parser sees the chunks that were checked and no more.
    if (check.walkedTo >= 0) reader.endHeaderAt(check.walkedTo);
    SF_INFO info{};
    source->file_ = sf_open_virtual(source->streamReader_->io(), SFM_READ, &info,
                                    source->streamReader_->user());
    if (!source->file_)
        refuseUnreadable(source->description_,
                         source->description_ == "standard input" ? "-" : "INPUT",
                         source->streamReader_->leadingBytes(16));
    source->streamReader_->forgetHistory();
    source->inspect(info);
    // libsndfile's block decoders decode every block the header promises, whether its bytes
    // arrived or not: on a stream whose header holds a placeholder length, billions of frames made
    // from nothing. Its other decoders (and plain samples) stop at the end of the input.
    int subtype = info.format & SF_FORMAT_SUBMASK;
    source->decodesPastTheEnd_ = bytesPerSample(info.format) == 0 && subtype != SF_FORMAT_VORBIS &&
                                 subtype != SF_FORMAT_OPUS && subtype != SF_FORMAT_MPEG_LAYER_I &&
                                 subtype != SF_FORMAT_MPEG_LAYER_II &&
                                 subtype != SF_FORMAT_MPEG_LAYER_III;
    return source;
}

std::unique_ptr<SndfileSource> SndfileSource::openMemory(const uint8_t* data, size_t size,
                                                         std::string description) {
    std::unique_ptr<SndfileSource> source(new SndfileSource(std::move(description)));
    checkHeader(
        source->description_,
        [data, size](int64_t offset, size_t count) {
            if (offset < 0 || static_cast<size_t>(offset) >= size) return std::string();
            size_t taken = std::min(count, size - static_cast<size_t>(offset));
            return std::string(reinterpret_cast<const char*>(data) + offset, taken);
        },
        static_cast<int64_t>(size));
    source->memoryReader_ = std::make_unique<MemoryReader>(data, size);
    SF_INFO info{};
    source->file_ = sf_open_virtual(source->memoryReader_->io(), SFM_READ, &info,
                                    source->memoryReader_->user());
    if (!source->file_)
        refuseUnreadable(
            source->description_, "INPUT",
            std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 16)));
    source->seekable_ = true;
    source->inspect(info);
    return source;
}

// Takes the shape from the header and refuses inputs that are visibly cut off.
void SndfileSource::inspect(const SF_INFO& info) {
    format_ = info.format;
    shape_.sampleRate = info.samplerate;
    shape_.channels = info.channels;
    if (info.samplerate <= 0 || info.channels <= 0)
        throw ToolError(fmt::format("{} has a corrupt header ({} Hz, {} channels); {}",
                                    description_, info.samplerate, info.channels, kAcceptedInputs));

    std::string log = logOf(file_);
    if (headerPromisesMoreThanFileHolds(log) || streamEndedEarly(log))
        throw ToolError(
            fmt::format("{} is truncated: its header promises more audio than it "
                        "holds; expected a complete file",
                        description_));

    if (info.frames >= 0 && info.frames < SF_COUNT_MAX) {
        int sampleBytes = bytesPerSample(info.format);
        bool placeholder =
            sampleBytes > 0 && info.frames * sampleBytes * info.channels >= kPlaceholderBytes;
        lengthPromised_ = !placeholder;
        if (seekable_ || lengthPromised_) shape_.frames = info.frames;
    }
    // Integer samples of b bits must arrive as v / 2^(b-1), exactly; that is libsndfile's
    // normalised float read, stated here rather than assumed.
    sf_command(file_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
}

SndfileSource::~SndfileSource() {
    if (file_) sf_close(file_);
}

void SndfileSource::rewind() {
    if (!seekable_ || sf_seek(file_, 0, SEEK_SET) != 0)
        throw ToolError(
            fmt::format("cannot read {} a second time: it is not a seekable file", description_));
    framesRead_ = 0;
}

void SndfileSource::checkForErrors() {
    if (sf_error(file_) != SF_ERR_NO_ERROR)
        throw ToolError(
            fmt::format("{} is corrupt after frame {} ({}); expected a complete, "
                        "undamaged audio file",
                        description_, framesRead_, sndfileErrorText(file_)));
}

void SndfileSource::checkComplete() {
    // (libsndfile also logs an Ogg stream "ended unexpectedly" once reading passes the end of a
    // complete file, so only the open-time log says anything about truncation.)
    if (lengthPromised_ && framesRead_ < shape_.frames)
        throw ToolError(
            fmt::format("{} is truncated: it ended after {} of {} frames; expected a "
                        "complete file",
                        description_, framesRead_, shape_.frames));
}

// In pieces of about a codec block: the first read that comes up short is the stream's last
// block (decoded as a file's last block is); a further one means the decoder is making up frames.
sf_count_t SndfileSource::readDecodedStream(float* frames, size_t maxFrames) {
    constexpr size_t kPiece = 256;
    const size_t channels = static_cast<size_t>(shape_.channels);
    size_t total = 0;
    while (!exhausted_ && total < maxFrames) {
        int64_t before = streamReader_->readsPastTheEnd();
        size_t want = std::min(kPiece, maxFrames - total);
        sf_count_t got =
            sf_readf_float(file_, frames + total * channels, static_cast<sf_count_t>(want));
        if (got <= 0) break;
        total += static_cast<size_t>(got);
        int64_t shortReads = streamReader_->readsPastTheEnd() - before;
        if (shortReads > 1 || (shortReads > 0 && sawTheEnd_)) exhausted_ = true;
        if (shortReads > 0) sawTheEnd_ = true;
        if (static_cast<size_t>(got) < want) break;
    }
    return static_cast<sf_count_t>(total);
}

size_t SndfileSource::read(float* frames, size_t maxFrames) {
    // Integers arrive exactly (v / 2^(bits-1)); float files keep their values, beyond +-1.0 too.
    // 16-bit files, the most common, are converted here, several samples per instruction.
    sf_count_t got = 0;
    if ((format_ & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
        size_t samples = maxFrames * static_cast<size_t>(shape_.channels);
        if (shorts_.size() < samples) shorts_.resize(samples);
        got = sf_readf_short(file_, shorts_.data(), static_cast<sf_count_t>(maxFrames));
        if (got > 0)
            shortsToFloats(shorts_.data(), frames,
                           static_cast<size_t>(got) * static_cast<size_t>(shape_.channels));
    } else if (decodesPastTheEnd_) {
        got = readDecodedStream(frames, maxFrames);
    } else {
        got = sf_readf_float(file_, frames, static_cast<sf_count_t>(maxFrames));
    }
    checkForErrors();
    if (got <= 0) {
        checkComplete();
        return 0;
    }
    framesRead_ += got;
    return static_cast<size_t>(got);
}

}  // namespace ve_cli
