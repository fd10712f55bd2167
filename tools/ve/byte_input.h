// Bytes of an input that can only be read front to back: a pipe, a FIFO, a socket, or a buffer
// handed over by a fuzz target. RawSource decodes headerless PCM from one; libsndfile reads
// container formats from one through ForwardOnlyVirtualFile (forward_only_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ve_cli {

class ByteInput {
  public:
    virtual ~ByteInput() = default;
    // Reads at most `size` bytes into dest; blocks until at least one byte is there or the input
    // ends. Returns 0 only at the end. Throws ToolError on a read error.
    virtual size_t read(void* dest, size_t size) = 0;
    // "standard input", "input 'name'": for messages.
    virtual const std::string& description() const = 0;
};

// Reads a file descriptor, retrying interrupted reads.
class FdByteInput final : public ByteInput {
  public:
    FdByteInput(int fd, bool ownsFd, std::string description);
    ~FdByteInput() override;
    FdByteInput(const FdByteInput&) = delete;
    FdByteInput& operator=(const FdByteInput&) = delete;

    size_t read(void* dest, size_t size) override;
    const std::string& description() const override { return description_; }

  private:
    int fd_;
    bool ownsFd_;
    std::string description_;
};

// Reads a caller's buffer, which must outlive it.
class MemoryByteInput final : public ByteInput {
  public:
    MemoryByteInput(const uint8_t* data, size_t size, std::string description);
    size_t read(void* dest, size_t size) override;
    const std::string& description() const override { return description_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    std::string description_;
};

}  // namespace ve_cli
