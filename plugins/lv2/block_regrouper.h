#pragma once
// Feeds an engine whole groups of a fixed number of frames, whatever the host's block lengths, at
// the price of one group of latency. The packed back-end needs it: its fixed-point arithmetic
// rounds differently where a call ends, so the same stream cut into other calls comes out
// different (by thousands of steps on loud material with one-frame calls). Calls of whole groups
// of 32 frames give the same output as any other cut into whole groups, including the gain steps
// the library takes every 32 frames while a setting moves.

#include <algorithm>
#include <cstdint>

namespace ve::lv2 {

class BlockRegrouper {
  public:
    static constexpr uint32_t kGroupFrames = 32;

    // Output frame i is input frame i - kGroupFrames after the engine. `in` and `out` may be the
    // same buffers. `run(const float* const in[2], float* const out[2], frames)` processes one
    // group.
    template <class Run>
    void process(const float* const in[2], float* const out[2], uint32_t frames, Run&& run) {
        for (uint32_t i = 0; i < frames;) {
            const uint32_t n = std::min(frames - i, kGroupFrames - fill_);
            for (int ch = 0; ch < 2; ++ch) {
                for (uint32_t k = 0; k < n; ++k) {
                    const float sample = in[ch][i + k];  // read before a shared buffer is written
                    out[ch][i + k] = processed_[ch][fill_ + k];
                    pending_[ch][fill_ + k] = sample;
                }
            }
            fill_ += n;
            i += n;
            if (fill_ == kGroupFrames) {
                const float* groupIn[2] = {pending_[0], pending_[1]};
                float* groupOut[2] = {processed_[0], processed_[1]};
                run(groupIn, groupOut, kGroupFrames);
                fill_ = 0;
            }
        }
    }

    // Silence in both directions, as after creation.
    void reset() {
        for (int ch = 0; ch < 2; ++ch) {
            std::fill(std::begin(pending_[ch]), std::end(pending_[ch]), 0.0f);
            std::fill(std::begin(processed_[ch]), std::end(processed_[ch]), 0.0f);
        }
        fill_ = 0;
    }

  private:
    float pending_[2][kGroupFrames] = {};
    float processed_[2][kGroupFrames] = {};
    uint32_t fill_ = 0;
};

}  // namespace ve::lv2
