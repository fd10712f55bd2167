#pragma once
// A linear crossfade between two stereo signals, a and b, moving one step a frame towards the
// side it is sent to. Its ends are exact: all a is a to the bit, all b is b, so a switch that has
// finished leaves one signal untouched. ve live switches the enhancement, the engine heard for
// dual mono and whole engines with it. Real-time safe.

#include <algorithm>
#include <cstdint>

namespace ve::live {

class Crossfade {
  public:
    // Length in frames (at least 1); the position stays at the end it was at.
    void setLength(uint32_t frames) {
        length_ = std::max<uint32_t>(frames, 1);
        position_ = towardB_ ? length_ : 0;
    }
    // At one end at once, without a ramp.
    void jumpTo(bool b) {
        towardB_ = b;
        position_ = b ? length_ : 0;
    }
    // Starts (or turns) the ramp towards b or a.
    void setTarget(bool b) { towardB_ = b; }

    bool towardB() const { return towardB_; }
    bool allA() const { return position_ == 0 && !towardB_; }
    bool allB() const { return position_ == length_ && towardB_; }
    bool anyB() const { return towardB_ || position_ != 0; }
    bool mostlyB() const { return position_ * 2 > length_; }

    // out[ch][i] = g b + (1 - g) a, g moving along the ramp; out may be a or b.
    void mix(const float* const* a, const float* const* b, float* const* out, uint32_t frames) {
        const float step = 1.0f / float(length_);
        for (uint32_t i = 0; i < frames; ++i) {
            const float g = float(position_) * step;
            for (int ch = 0; ch < 2; ++ch)
                out[ch][i] = position_ == 0         ? a[ch][i]
                             : position_ == length_ ? b[ch][i]
                                                    : g * b[ch][i] + (1.0f - g) * a[ch][i];
            if (towardB_ && position_ < length_) ++position_;
            if (!towardB_ && position_ > 0) --position_;
        }
    }

  private:
    uint32_t length_ = 1;
    uint32_t position_ = 0;
    bool towardB_ = false;
};

}  // namespace ve::live
