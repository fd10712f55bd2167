#pragma once
// A gain that moves in a straight line to a new target over a fixed number of samples. Sample k of
// a ramp of length N (k = 1 .. N) gets start + (target - start) * k / N, so the last sample of the
// ramp is exactly the target and every value depends only on how far the ramp has run, never on
// how the samples were grouped into calls. A new target during a ramp starts a fresh ramp from
// the value of the last sample produced.

#include <cstddef>
#include <cstdint>

namespace ve {

class LinearRamp {
  public:
    // Jumps to `value` at once.
    void jumpTo(double value) {
        current_ = target_ = start_ = value;
        length_ = position_ = 0;
    }
    // Starts a ramp to `target` over `length` samples (0: jump).
    void moveTo(double target, uint32_t length) {
        if (length == 0 || target == current_) {
            jumpTo(target);
            return;
        }
        start_ = current_;
        target_ = target;
        length_ = length;
        position_ = 0;
    }
    // Ends a running ramp at its target.
    void finish() { jumpTo(target_); }

    bool ramping() const { return position_ < length_; }
    double current() const { return current_; }
    double target() const { return target_; }
    // Samples left until the target is reached (0 when steady).
    uint32_t remaining() const { return length_ - position_; }

    // The gains of the next n samples, in gains[0], gains[stride], gains[2 stride], ...
    void fill(double* gains, std::size_t n, std::size_t stride = 1) {
        std::size_t i = 0;
        if (ramping() && n > 0) {
            const double delta = target_ - start_;
            const double length = double(length_);
            for (; i < n && position_ < length_; ++i) {
                ++position_;
                gains[i * stride] =
                    position_ == length_ ? target_ : start_ + delta * (double(position_) / length);
            }
            current_ = gains[(i - 1) * stride];
            if (position_ == length_) jumpTo(target_);
        }
        for (; i < n; ++i) gains[i * stride] = current_;
    }

    // Moves on by n samples without producing them; returns the gain of the last one.
    double advance(std::size_t n) {
        if (!ramping() || n == 0) return current_;
        if (n >= remaining()) {
            jumpTo(target_);
        } else {
            position_ += uint32_t(n);
            current_ = start_ + (target_ - start_) * (double(position_) / double(length_));
        }
        return current_;
    }

  private:
    double current_ = 0.0;
    double target_ = 0.0;
    double start_ = 0.0;
    uint32_t length_ = 0;
    uint32_t position_ = 0;
};

}  // namespace ve
