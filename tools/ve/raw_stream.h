// Headerless PCM streams, such as
//   arecord -f S16_LE -r 44100 -c 2 | ve expand - - --raw s16 --rate 44100 --channels 2 | aplay ...
// A read returns as soon as at least one whole frame has arrived; the caller decides how many
// frames to gather before processing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "byte_input.h"
#include "frame_stream.h"
#include "raw_encoding.h"

namespace ve_cli {

class RawSource final : public FrameSource {
  public:
    RawSource(std::unique_ptr<ByteInput> input, RawSampleType type, int sampleRate, int channels);

    const StreamShape& shape() const override { return shape_; }
    // A stream that ends inside a frame is an error naming the stray bytes; the frames before
    // them have been delivered, the partial one never is.
    size_t read(float* frames, size_t maxFrames) override;
    int64_t framesRead() const override { return framesRead_; }
    RawSampleType type() const { return type_; }

  private:
    std::unique_ptr<ByteInput> input_;
    RawSampleType type_;
    StreamShape shape_;
    size_t frameBytes_;
    std::vector<uint8_t> bytes_;
    size_t held_ = 0;  // bytes in bytes_, a partial frame possibly at the end
    int64_t framesRead_ = 0;
};

class RawSink final : public FrameSink {
  public:
    // Writes to fd, which stays the caller's.
    RawSink(int fd, std::string description, RawSampleType type, int channels);

    SinkResolution resolution() const override;
    void write(const float* frames, size_t count) override;
    void write(const int32_t* frames, size_t count) override;
    void finish() override {}

  private:
    void writeAll(const uint8_t* bytes, size_t size);

    int fd_;
    std::string description_;
    RawSampleType type_;
    int channels_;
    std::vector<uint8_t> bytes_;
};

// Writes all of `size` bytes to fd, retrying interrupted and partial writes. Throws OutputClosed
// when the reader of a pipe has gone, ToolError for any other failure.
void writeFully(int fd, const void* bytes, size_t size, const std::string& description);

}  // namespace ve_cli
