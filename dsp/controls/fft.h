#pragma once
// A radix-2 complex FFT in single precision on separate real and imaginary arrays, for spectra
// that steer the controls (never for the audio itself): what they measure are powers averaged
// over seconds, which single precision holds with room to spare. Separate arrays let the
// compiler run every pass several butterflies at a time. Tables are made once at open; transforms
// allocate nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ve::controls {

class Fft {
  public:
    // size: a power of two, at least 4; false when memory runs out.
    bool open(std::size_t size);
    std::size_t size() const { return size_; }
    // In place, forward (e^{-j...}), unscaled; re and im hold size() values each.
    void forward(float* re, float* im) const;

  private:
    std::size_t size_ = 0;
    // The twiddles of each pass side by side: the pass that joins halves of length h reads
    // e^{-pi j k / h}, k < h, from [h - 1, 2h - 1), so its inner loop walks them in order.
    std::vector<float> twiddleRe_, twiddleIm_;
    std::vector<uint32_t> swaps_;  // pairs of indices that the bit-reversal permutation swaps
};

}  // namespace ve::controls
