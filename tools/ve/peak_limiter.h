// A look-ahead peak limiter: the output never exceeds the ceiling, and gain changes start before
// the peak that needs them, so they stay smooth instead of clipping.
//
// For every frame the limiter works out the gain that keeps its loudest channel at the ceiling,
// holds the smallest such gain over a window of `lookahead` frames (so the gain is down before a
// peak arrives), lets the gain recover exponentially after it (release), and smooths the result
// with a moving average over the same window. Every average is taken over gains no larger than
// the one the frame needs, so no frame can exceed the ceiling; the audio is delayed by
// lookahead - 1 frames to meet its gain. All channels get the same gain, so the stereo image
// does not move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace ve_cli {

class PeakLimiter {
  public:
    // ceiling is linear (1.0 = full scale).
    PeakLimiter(int channels, int sampleRate, float ceiling);

    // Frames by which the output lags the input.
    size_t latency() const { return window_ - 1; }
    float ceiling() const { return ceiling_; }
    // Limits `count` interleaved frames in place (delayed by latency()).
    void process(float* frames, size_t count);
    // The smallest gain applied so far (1 when the limiter never acted).
    float deepestGain() const { return deepest_; }
    // Frames whose gain was below 1.
    int64_t framesLimited() const { return limited_; }

  private:
    float processFrame(float* frame);

    int channels_;
    float ceiling_;
    size_t window_;
    double releaseFactor_;
    // Delay line of frames and of required gains, one slot per window position.
    std::vector<float> delayed_;
    size_t position_ = 0;
    // Sliding minimum of the required gains: (frame number, gain), gains increasing.
    std::deque<std::pair<int64_t, float>> minima_;
    int64_t frameNumber_ = 0;
    double released_ = 1.0;
    // Moving average of the released gains.
    std::vector<double> history_;
    double sum_;
    float deepest_ = 1.0f;
    int64_t limited_ = 0;
};

}  // namespace ve_cli
