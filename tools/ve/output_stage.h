// The last steps before a sink: output gain, the optional peak limiter, and the conversion to
// the sink's resolution, where integer outputs saturate and every clipped sample is counted.
// Float outputs are never clipped; their peaks are reported all the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "frame_stream.h"
#include "peak_limiter.h"

namespace ve_cli {

struct OutputStageSettings {
    float gainDb = 0;
    std::optional<float> limitCeilingDb;  // the limiter's ceiling when it is on
    // Drop the limiter's delay from the start and flush it at the end, so that a file keeps
    // its timing; a live stream keeps the delay instead.
    bool alignLimiter = true;
};

struct ClipReport {
    int64_t samples = 0;       // samples beyond what the output can hold, saturated
    double peak = 0;           // largest magnitude that reached the output stage (1.0 = 0 dBFS)
    int integerBits = 0;       // the output's resolution; 0 for float and lossy outputs
    bool floatOutput = false;  // float output: nothing clipped, peaks kept
};

class OutputStage final : public FrameConsumer {
  public:
    OutputStage(FrameSink& sink, int channels, int sampleRate, const OutputStageSettings& settings);

    // `frames` are interleaved with the sink's channel count; they may be changed in place.
    void consume(float* frames, size_t count) override;
    // Flushes the limiter and finishes the sink.
    void finish() override;

    const ClipReport& clips() const { return clips_; }
    const PeakLimiter* limiter() const { return limiter_.get(); }

  private:
    void deliver(float* frames, size_t count);

    FrameSink& sink_;
    size_t channels_;
    float gain_;
    SinkResolution resolution_;
    std::unique_ptr<PeakLimiter> limiter_;
    size_t framesToDrop_ = 0;
    std::vector<int32_t> integers_;
    ClipReport clips_;
};

// The gain in dB (rounded down to 0.1 dB) that would have kept `clips` from clipping.
double gainAvoidingClips(const ClipReport& clips);

}  // namespace ve_cli
