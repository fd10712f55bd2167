#include "sndfile_virtual_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace ve_cli {
namespace {

// How far a header parser may skip ahead of what it has read. Chunked containers (WAV, AIFF,
// CAF, W64) and Ogg get little: far enough for chunks before the audio, not so far that a reader
// looking past the audio for trailing chunks, or for an Ogg stream's last page, would hold up a
// live stream until all of it has arrived (a refused seek is taken as "not seekable"). Others
// get much more: an MP3 reader skips its ID3 tag, cover art and all, by seeking.
constexpr int64_t kChunkedSkipLimit = 1 << 16;
constexpr int64_t kTaggedSkipLimit = 1 << 24;
// Forgotten bytes are dropped from the front of the buffer once this many have piled up.
constexpr size_t kCompactAfter = 1 << 16;
constexpr size_t kReadPiece = 1 << 16;

int64_t seekTarget(sf_count_t offset, int whence, int64_t position) {
    switch (whence) {
        case SEEK_SET:
            return offset;
        case SEEK_CUR:
            return position + offset;
        default:
            return -1;  // the end of a stream is not known
    }
}

}  // namespace

ForwardOnlyReader::ForwardOnlyReader(ByteInput& input)
    : input_(input), io_{length, seek, read, write, tell} {}

void ForwardOnlyReader::forgetHistory() {
    keepHistory_ = false;
    headerEnd_ = std::numeric_limits<int64_t>::max();
    skipRefused_ = false;
    dropConsumed();
}

bool ForwardOnlyReader::headerMayReach(int64_t target) {
    if (target > headerEnd_) return false;
    int64_t buffered = bufferStart_ + static_cast<int64_t>(buffer_.size());
    return target <= buffered || target - buffered <= skipLimit();
}

std::string ForwardOnlyReader::headerBytesAt(int64_t offset, size_t count) {
    int64_t end = offset + static_cast<int64_t>(count);
    if (!keepHistory_ || offset < bufferStart_ || !headerMayReach(end)) return {};
    fillTo(end);
    int64_t buffered = bufferStart_ + static_cast<int64_t>(buffer_.size());
    if (offset >= buffered) return {};
    auto from = buffer_.begin() + (offset - bufferStart_);
    return std::string(from, from + (std::min(end, buffered) - offset));
}

std::string ForwardOnlyReader::leadingBytes(size_t count) const {
    if (bufferStart_ != 0) return {};
    return std::string(buffer_.begin(), buffer_.begin() + std::min(count, buffer_.size()));
}

int64_t ForwardOnlyReader::skipLimit() {
    fillTo(4);
    std::string head = leadingBytes(4);
    for (const char* magic : {"RIFF", "RF64", "FORM", "caff", "riff", "OggS"})
        if (head == magic) return kChunkedSkipLimit;
    return kTaggedSkipLimit;
}

bool ForwardOnlyReader::fillTo(int64_t end) {
    while (bufferStart_ + static_cast<int64_t>(buffer_.size()) < end && !ended_) {
        size_t old = buffer_.size();
        buffer_.resize(old + kReadPiece);
        size_t got = input_.read(buffer_.data() + old, kReadPiece);
        buffer_.resize(old + got);
        if (got == 0) ended_ = true;
    }
    return bufferStart_ + static_cast<int64_t>(buffer_.size()) >= end;
}

void ForwardOnlyReader::dropConsumed() {
    if (keepHistory_) return;
    size_t consumed = static_cast<size_t>(position_ - bufferStart_);
    if (consumed < kCompactAfter && consumed < buffer_.size()) return;
    consumed = std::min(consumed, buffer_.size());
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed));
    bufferStart_ += static_cast<int64_t>(consumed);
}

sf_count_t ForwardOnlyReader::length(void*) {
    // Unknown; the largest value keeps the parsers from taking the stream for a short file.
    return std::numeric_limits<sf_count_t>::max();
}

sf_count_t ForwardOnlyReader::seek(sf_count_t offset, int whence, void* user) {
    auto& self = *static_cast<ForwardOnlyReader*>(user);
    int64_t target = seekTarget(offset, whence, self.position_);
    if (target < self.bufferStart_) return -1;
    int64_t buffered = self.bufferStart_ + static_cast<int64_t>(self.buffer_.size());
    if (self.keepHistory_ && !self.headerMayReach(target)) {
        // Left where it was, the parser would read on into the audio as if it were header.
        self.skipRefused_ = true;
        return -1;
    }
    // Asking where it is (a zero skip) is no way back.
    if (whence != SEEK_CUR || offset != 0) self.skipRefused_ = false;
    if (target > buffered) {
        if (self.keepHistory_) {
            self.fillTo(target);
        } else {
            // Skipping forward in a stream reads and drops what lies between.
            while (self.bufferStart_ + static_cast<int64_t>(self.buffer_.size()) < target &&
                   !self.ended_) {
                self.position_ = self.bufferStart_ + static_cast<int64_t>(self.buffer_.size());
                self.dropConsumed();
                self.fillTo(std::min<int64_t>(target, self.position_ + kReadPiece));
            }
        }
        target = std::min<int64_t>(target,
                                   self.bufferStart_ + static_cast<int64_t>(self.buffer_.size()));
    }
    self.position_ = target;
    self.dropConsumed();
    return target;
}

sf_count_t ForwardOnlyReader::read(void* dest, sf_count_t count, void* user) {
    auto& self = *static_cast<ForwardOnlyReader*>(user);
    if (self.keepHistory_) {
        if (self.skipRefused_) return 0;
        count = std::min<sf_count_t>(count, std::max<int64_t>(self.headerEnd_ - self.position_, 0));
    }
    if (count <= 0) return 0;
    self.fillTo(self.position_ + count);
    int64_t available =
        self.bufferStart_ + static_cast<int64_t>(self.buffer_.size()) - self.position_;
    int64_t taken = std::min<int64_t>(count, std::max<int64_t>(available, 0));
    if (taken < count && !self.keepHistory_) ++self.readsPastTheEnd_;
    if (taken > 0)
        std::memcpy(dest, self.buffer_.data() + (self.position_ - self.bufferStart_),
                    static_cast<size_t>(taken));
    self.position_ += taken;
    self.dropConsumed();
    return taken;
}

sf_count_t ForwardOnlyReader::write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t ForwardOnlyReader::tell(void* user) {
    return static_cast<ForwardOnlyReader*>(user)->position_;
}

StreamWriter::StreamWriter(int fd, std::string description)
    : fd_(fd), description_(std::move(description)), io_{length, seek, read, write, tell} {}

sf_count_t StreamWriter::length(void* user) {
    return static_cast<StreamWriter*>(user)->written_;
}

sf_count_t StreamWriter::seek(sf_count_t offset, int whence, void* user) {
    auto& self = *static_cast<StreamWriter*>(user);
    int64_t target =
        whence == SEEK_END ? self.written_ + offset : seekTarget(offset, whence, self.written_);
    if (target == self.written_) {
        self.discarding_ = false;
        return target;
    }
    self.discarding_ = true;
    return -1;
}

sf_count_t StreamWriter::read(void*, sf_count_t, void*) {
    return 0;
}

sf_count_t StreamWriter::write(const void* data, sf_count_t count, void* user) {
    auto& self = *static_cast<StreamWriter*>(user);
    if (self.discarding_) return count;
    if (self.writeError_) return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    sf_count_t done = 0;
    while (done < count) {
        ssize_t n = ::write(self.fd_, bytes + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            self.writeError_ = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    self.written_ += done;
    return done;
}

sf_count_t StreamWriter::tell(void* user) {
    return static_cast<StreamWriter*>(user)->written_;
}

MemoryReader::MemoryReader(const uint8_t* data, size_t size)
    : data_(data), size_(static_cast<int64_t>(size)), io_{length, seek, read, write, tell} {}

sf_count_t MemoryReader::length(void* user) {
    return static_cast<MemoryReader*>(user)->size_;
}

sf_count_t MemoryReader::seek(sf_count_t offset, int whence, void* user) {
    auto& self = *static_cast<MemoryReader*>(user);
    int64_t target =
        whence == SEEK_END ? self.size_ + offset : seekTarget(offset, whence, self.position_);
    if (target < 0) return -1;
    self.position_ = std::min(target, self.size_);
    return self.position_;
}

sf_count_t MemoryReader::read(void* dest, sf_count_t count, void* user) {
    auto& self = *static_cast<MemoryReader*>(user);
    int64_t taken =
        std::clamp<int64_t>(self.size_ - self.position_, 0, std::max<sf_count_t>(count, 0));
    if (taken > 0) std::memcpy(dest, self.data_ + self.position_, static_cast<size_t>(taken));
    self.position_ += taken;
    return taken;
}

sf_count_t MemoryReader::write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t MemoryReader::tell(void* user) {
    return static_cast<MemoryReader*>(user)->position_;
}

}  // namespace ve_cli
