/*
 * Reads and writes headerless PCM on byte streams. RawSource buffers incoming bytes, decodes whole
 * frames to floats and carries any partial frame over to the next read. RawSink encodes each block
 * into a reusable byte buffer and passes it to writeFully, which loops until the descriptor has
 * taken every byte.
 */
#include "raw_stream.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "errors.h"

namespace ve_cli {

RawSource::RawSource(std::unique_ptr<ByteInput> input, RawSampleType type, int sampleRate,
                     int channels)
    : input_(std::move(input)),
      type_(type),
      frameBytes_(rawSampleBytes(type) * static_cast<size_t>(channels)) {
    shape_.sampleRate = sampleRate;
    shape_.channels = channels;
}

size_t RawSource::read(float* frames, size_t maxFrames) {
    if (maxFrames == 0) return 0;
    // The buffer only grows and holds at least maxFrames whole frames, so while less than a frame
    // is held there is room to read.
    if (bytes_.size() < maxFrames * frameBytes_) bytes_.resize(maxFrames * frameBytes_);
    // Loops until a whole frame is held. A zero-byte read is the input's end, which is clean only
    // when no partial frame is pending.
    while (held_ < frameBytes_) {
        size_t got = input_->read(bytes_.data() + held_, bytes_.size() - held_);
        if (got == 0) {
            if (held_ > 0)
                throw ToolError(fmt::format(
                    "{} ended in the middle of a frame ({} stray bytes after {} whole frames); "
                    "raw {} audio with {} channels comes in whole frames of {} bytes",
                    input_->description(), held_, framesRead_, rawSampleTypeName(type_),
                    shape_.channels, frameBytes_));
            return 0;
        }
        held_ += got;
    }
    // With s16 stereo and 10 bytes held, 2 frames are decoded and the 2 left-over bytes move to
    // the front.
    size_t count = std::min(held_ / frameBytes_, maxFrames);
    decodeRawSamples(type_, bytes_.data(), frames, count * static_cast<size_t>(shape_.channels));
    size_t used = count * frameBytes_;
    // Keep a partial frame for the next read.
    std::memmove(bytes_.data(), bytes_.data() + used, held_ - used);
    held_ -= used;
    framesRead_ += static_cast<int64_t>(count);
    return count;
}

void writeFully(int fd, const void* data, size_t size, const std::string& description) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t written = ::write(fd, bytes, size);
        // EINTR retries the same write. EPIPE becomes OutputClosed, so a departed reader is told
        // apart from other failures. A zero-byte write is reported as EIO.
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EPIPE)
            throw OutputClosed(fmt::format("the reader of {} has gone", description));
        if (written <= 0)
            throw ToolError(fmt::format("cannot write {}: {}", description,
                                        std::strerror(written < 0 ? errno : EIO)));
        bytes += written;
        size -= static_cast<size_t>(written);
    }
}

RawSink::RawSink(int fd, std::string description, RawSampleType type, int channels)
    : fd_(fd), description_(std::move(description)), type_(type), channels_(channels) {}

SinkResolution RawSink::resolution() const {
    return {rawSampleBits(type_), false};
}

void RawSink::writeAll(const uint8_t* bytes, size_t size) {
    writeFully(fd_, bytes, size, description_);
}

void RawSink::write(const float* frames, size_t count) {
    size_t samples = count * static_cast<size_t>(channels_);
    bytes_.resize(samples * rawSampleBytes(type_));
    // The float overload throws logic_error unless the type is f32.
    encodeRawSamples(type_, frames, bytes_.data(), samples);
    writeAll(bytes_.data(), bytes_.size());
}

void RawSink::write(const int32_t* frames, size_t count) {
    size_t samples = count * static_cast<size_t>(channels_);
    bytes_.resize(samples * rawSampleBytes(type_));
    encodeRawSamples(type_, frames, bytes_.data(), samples);
    writeAll(bytes_.data(), bytes_.size());
}

}  // namespace ve_cli
