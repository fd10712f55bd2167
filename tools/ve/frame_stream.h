// Where frames come from and where they go.
//
// Frames are interleaved 32-bit floats with full scale at +-1.0, whatever the file holds: 8-, 16-
// and 24-bit integers are exact in a float, and float files keep their values (also beyond
// +-1.0). Sinks take either floats (for float and lossy encodings) or 32-bit integers that are
// already rounded and saturated to the sink's resolution and left-justified (a 16-bit value v
// arrives as v << 16); the output stage decides which and counts what had to be clipped.
// Every read and write works on caller buffers of at most one block, so memory stays constant
// however long the stream is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ve_cli {

inline constexpr int64_t kUnknownLength = -1;

struct StreamShape {
    int sampleRate = 0;
    int channels = 0;
    int64_t frames = kUnknownLength;  // known for files whose header states it
};

class FrameSource {
  public:
    virtual ~FrameSource() = default;
    virtual const StreamShape& shape() const = 0;
    // Reads up to maxFrames frames; returns how many, 0 at the end. Throws ToolError on a read
    // error or a truncated or corrupt stream.
    virtual size_t read(float* frames, size_t maxFrames) = 0;
    // Frames delivered so far, at the source's own rate.
    virtual int64_t framesRead() const = 0;
};

// How a sink wants its samples.
struct SinkResolution {
    // 0: floats (float files, lossy encoders, raw f32); otherwise the integer resolution in bits
    // (8 to 32), and write(const int32_t*) is used.
    int integerBits = 0;
    // Floats that the encoder or the player would clip at full scale (lossy encodings): the
    // output stage saturates them at +-1.0 and counts them like integer clips.
    bool clipsAtFullScale = false;
};

class FrameSink {
  public:
    virtual ~FrameSink() = default;
    virtual SinkResolution resolution() const = 0;
    // Throw ToolError when the data cannot be written (full disk, ...), OutputClosed when the
    // reader of a pipe has gone.
    virtual void write(const float* frames, size_t count) = 0;
    virtual void write(const int32_t* frames, size_t count) = 0;
    // Flushes everything still held; the sink is complete afterwards.
    virtual void finish() = 0;
};

// A step of the processing chain that takes frames on their way to a sink (the output stage, a
// sample-rate converter in front of it).
class FrameConsumer {
  public:
    virtual ~FrameConsumer() = default;
    // `frames` may be changed in place.
    virtual void consume(float* frames, size_t count) = 0;
    virtual void finish() = 0;
};

}  // namespace ve_cli
