#pragma once
// A complex FFT in single precision on separate real and imaginary arrays, for spectra that steer
// the controls (never for the audio itself): what they measure are powers averaged over seconds,
// which single precision holds with room to spare.
//
// It is a Stockham transform: each pass reads its input in long contiguous runs and writes its
// output in place for the next pass, alternating between the caller's arrays and a scratch pair,
// so no bit-reversal pass is needed and every pass but the first runs several butterflies at a
// time. The first pass is a radix-8 one (its outputs interleave eight ways), then radix-4 passes
// and, for odd powers, one radix-2 pass. Tables and scratch are made once at open; transforms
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
    // Forward (e^{-j...}), unscaled, of re and im (size() values each), which it uses as
    // scratch. The result is in the arrays returned: re and im, or the transform's own, valid
    // until the next call.
    struct Result {
        const float* re;
        const float* im;
    };
    Result forward(float* re, float* im);

  private:
    struct Pass {
        int radix;             // 2, 4 or 8
        std::size_t span;      // length of the transforms it combines (1 for the first pass)
        std::size_t twiddles;  // where its twiddles start: radix - 1 rows of `span` values
    };
    std::size_t size_ = 0;
    std::vector<Pass> passes_;
    std::vector<float> twiddleRe_, twiddleIm_;
    std::vector<float> scratchRe_, scratchIm_;
};

}  // namespace ve::controls
