// Sample-rate conversion around the engines, for inputs at rates the engines do not take.
//
// ResamplingSource converts the input to a supported rate on the way in; ResamplingConsumer
// converts the processed frames back to the input's rate on the way out, and makes the output
// exactly as long as the input. Both work block by block with fixed buffers, on floats, so
// nothing is rounded or clipped on the way.
#pragma once

#include <samplerate.h>

#include <vector>

#include "frame_stream.h"

namespace ve_cli {

class ResamplingSource final : public FrameSource {
  public:
    ResamplingSource(FrameSource& inner, int targetRate);
    ~ResamplingSource() override;
    ResamplingSource(const ResamplingSource&) = delete;
    ResamplingSource& operator=(const ResamplingSource&) = delete;

    const StreamShape& shape() const override { return shape_; }
    size_t read(float* frames, size_t maxFrames) override;
    int64_t framesRead() const override { return inner_.framesRead(); }

  private:
    FrameSource& inner_;
    StreamShape shape_;
    SRC_STATE* state_ = nullptr;
    double ratio_;
    std::vector<float> pending_;  // input not yet taken by the converter
    size_t pendingOffset_ = 0;    // in frames
    size_t pendingFrames_ = 0;
    bool innerEnded_ = false;
    bool finished_ = false;
};

class ResamplingConsumer final : public FrameConsumer {
  public:
    // Takes frames at fromRate and passes them to inner at toRate, `length` frames in all
    // (cut or padded with silence at the end), or whatever the converter gives when the length
    // is unknown (kUnknownLength), then finishes inner.
    ResamplingConsumer(FrameConsumer& inner, int channels, int fromRate, int toRate);
    ~ResamplingConsumer() override;
    ResamplingConsumer(const ResamplingConsumer&) = delete;
    ResamplingConsumer& operator=(const ResamplingConsumer&) = delete;

    void consume(float* frames, size_t count) override;
    void finish() override { finishWithLength(kUnknownLength); }
    void finishWithLength(int64_t frames);

  private:
    void convert(const float* input, size_t frames, bool endOfInput, int64_t limit);
    void emit(float* samples, size_t frames, int64_t limit);

    FrameConsumer& inner_;
    int channels_;
    SRC_STATE* state_ = nullptr;
    double ratio_;
    std::vector<float> converted_;
    int64_t written_ = 0;
};

}  // namespace ve_cli
