#pragma once
// The expander's input history: both channels side by side as [left, right] pairs of doubles, in
// a ring long enough for the largest delay asked for at creation plus one block. The first block's
// worth of the ring is mirrored past its end, so that any block read from it is one contiguous
// run of pairs however it straddles the wrap; a delay is then a pointer, never a copy.

#include <cstddef>
#include <cstdint>

#include "dsp/float/float_kernels.h"

namespace ve {

class StereoHistory {
  public:
    StereoHistory() = default;
    ~StereoHistory();
    StereoHistory(const StereoHistory&) = delete;
    StereoHistory& operator=(const StereoHistory&) = delete;

    // Room for delays up to maxDelay with blocks of up to maxBlock frames; false when the memory
    // cannot be obtained (the history then owns nothing).
    bool allocate(uint32_t maxDelay, uint32_t maxBlock);

    // Appends n <= maxBlock frames; infinities and NaN are kept as silence.
    void write(const float* left, const float* right, std::size_t n, const FloatKernels& kernels);
    // The last block written (n frames), delayed by `delay` <= maxDelay frames: frame i is
    // [left, right] at result[2i], result[2i + 1].
    const double* frames(uint32_t delay, std::size_t n) const;
    // Silence everywhere.
    void clear();

  private:
    void mirror(std::size_t first, std::size_t count);

    double* pairs_ = nullptr;
    std::size_t capacity_ = 0;  // frames in the ring
    std::size_t mirrored_ = 0;  // frames copied past its end
    std::size_t next_ = 0;      // where the next frame goes
};

}  // namespace ve
