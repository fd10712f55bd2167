#include "peak_limiter.h"

#include <algorithm>
#include <cmath>

namespace ve_cli {
namespace {

// 1.5 ms is short enough to keep transients lively and long enough for a smooth gain change.
constexpr double kLookaheadSeconds = 0.0015;
constexpr double kReleaseSeconds = 0.060;

}  // namespace

PeakLimiter::PeakLimiter(int channels, int sampleRate, float ceiling)
    : channels_(channels),
      ceiling_(ceiling),
      window_(
          std::max<size_t>(2, static_cast<size_t>(std::lround(kLookaheadSeconds * sampleRate)))),
      releaseFactor_(std::exp(-1.0 / (kReleaseSeconds * sampleRate))),
      delayed_(window_ * static_cast<size_t>(channels), 0.0f),
      history_(window_, 1.0),
      sum_(static_cast<double>(window_)) {}

float PeakLimiter::processFrame(float* frame) {
    const size_t channels = static_cast<size_t>(channels_);
    float peak = 0;
    for (size_t c = 0; c < channels; ++c) {
        if (!std::isfinite(frame[c])) frame[c] = 0;  // nothing to limit in a damaged sample
        peak = std::max(peak, std::fabs(frame[c]));
    }
    float required = peak > ceiling_ ? ceiling_ / peak : 1.0f;

    // Smallest required gain over the last window_ frames.
    while (!minima_.empty() && minima_.back().second >= required) minima_.pop_back();
    minima_.emplace_back(frameNumber_, required);
    while (minima_.front().first <= frameNumber_ - static_cast<int64_t>(window_))
        minima_.pop_front();
    double held = minima_.front().second;

    // Recover slowly, but never above what the window needs.
    released_ = std::min(held, 1.0 - (1.0 - released_) * releaseFactor_);

    size_t slot = position_;
    sum_ += released_ - history_[slot];
    history_[slot] = released_;
    // Every window_ frames the sum is recomputed, so rounding cannot build up over hours.
    if (slot == window_ - 1) {
        sum_ = 0;
        for (double value : history_) sum_ += value;
    }
    auto gain = static_cast<float>(sum_ / static_cast<double>(window_));
    ++frameNumber_;
    return gain;
}

void PeakLimiter::process(float* frames, size_t count) {
    const size_t channels = static_cast<size_t>(channels_);
    for (size_t i = 0; i < count; ++i) {
        float* frame = frames + i * channels;
        float gain = processFrame(frame);
        // The frame leaving the delay line is the oldest of the window, the one every gain in
        // the average was held for.
        size_t oldest = (position_ + 1) % window_;
        float* slotFrame = delayed_.data() + position_ * channels;
        std::copy(frame, frame + channels, slotFrame);
        const float* leaving = delayed_.data() + oldest * channels;
        for (size_t c = 0; c < channels; ++c) {
            float value = leaving[c] * gain;
            // Rounding in the average must not let a sample past the ceiling.
            frame[c] = std::clamp(value, -ceiling_, ceiling_);
        }
        if (gain < 1.0f) {
            ++limited_;
            deepest_ = std::min(deepest_, gain);
        }
        position_ = oldest;
    }
}

}  // namespace ve_cli
