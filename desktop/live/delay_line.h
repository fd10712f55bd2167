#pragma once
// A fixed delay of a few frames for a stereo pair, sized when built: lines up the dry signal and
// the two engines' outputs, whose latencies differ. Real-time safe once built.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ve::live {

class StereoDelay {
  public:
    explicit StereoDelay(uint32_t frames = 0) : length_(frames) {
        for (auto& line : lines_) line.assign(frames, 0.0f);
    }
    uint32_t length() const { return length_; }
    // Back to silence, without allocating.
    void clear() {
        for (auto& line : lines_) std::fill(line.begin(), line.end(), 0.0f);
        position_ = 0;
    }

    // out[ch][i] = in[ch][i - length]; `out` may be `in`.
    void process(const float* const* in, float* const* out, uint32_t frames) {
        if (length_ == 0) {
            for (int ch = 0; ch < 2; ++ch)
                if (out[ch] != in[ch]) std::memcpy(out[ch], in[ch], frames * sizeof(float));
            return;
        }
        for (int ch = 0; ch < 2; ++ch) {
            float* line = lines_[ch].data();
            uint32_t position = position_;
            for (uint32_t i = 0; i < frames; ++i) {
                const float delayed = line[position];
                line[position] = in[ch][i];
                out[ch][i] = delayed;
                if (++position == length_) position = 0;
            }
        }
        position_ = uint32_t((uint64_t(position_) + frames) % length_);
    }

  private:
    uint32_t length_;
    uint32_t position_ = 0;
    std::vector<float> lines_[2];
};

}  // namespace ve::live
