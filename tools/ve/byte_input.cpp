/*
 * Two ByteInput readers. One pulls bytes from a file descriptor with read(2), closing it on
 * destruction only when it owns it. The other copies out of a caller's buffer, advancing a
 * position that is never rewound.
 */
#include "byte_input.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "errors.h"

namespace ve_cli {

FdByteInput::FdByteInput(int fd, bool ownsFd, std::string description)
    : fd_(fd), ownsFd_(ownsFd), description_(std::move(description)) {}

FdByteInput::~FdByteInput() {
    if (ownsFd_) close(fd_);
}

size_t FdByteInput::read(void* dest, size_t size) {
    if (size == 0) return 0;
    // A read interrupted by a signal is retried. Any other failure throws, naming the input by its
    // description.
    for (;;) {
        ssize_t got = ::read(fd_, dest, size);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR)
            throw ToolError(fmt::format("cannot read {}: {}", description_, std::strerror(errno)));
    }
}

MemoryByteInput::MemoryByteInput(const uint8_t* data, size_t size, std::string description)
    : data_(data), size_(size), description_(std::move(description)) {}

size_t MemoryByteInput::read(void* dest, size_t size) {
    // Clamped to what is left: asking for 10 with 4 remaining gives 4, and every later call gives
    // 0.
    size_t count = std::min(size, size_ - position_);
    if (count > 0) std::memcpy(dest, data_ + position_, count);
    position_ += count;
    return count;
}

}  // namespace ve_cli
