#pragma once
// A radix-2 complex FFT in double precision, for spectra that steer the controls (never for the
// audio itself). Tables are made once at open; transforms allocate nothing.

#include <complex>
#include <cstddef>
#include <vector>

namespace ve::controls {

class Fft {
  public:
    // size: a power of two, at least 2; false when memory runs out.
    bool open(std::size_t size);
    std::size_t size() const { return size_; }
    // In place, forward (e^{-j...}), unscaled.
    void forward(std::complex<double>* data) const;

  private:
    std::size_t size_ = 0;
    std::vector<std::complex<double>> twiddles_;  // e^{-2 pi j k / size}, k < size / 2
    std::vector<std::size_t> reversed_;           // bit-reversed indices
};

}  // namespace ve::controls
