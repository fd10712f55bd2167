#pragma once
// The K-weighted power of a signal's mid and side in the bands of a ResponseGrid, averaged over
// the last seconds: what the level match needs to weight the engine's band-by-band responses
// with the material actually playing (a bass-heavy mix and a thin voice are changed differently
// by the same setting). Measured by FFT over Hann-windowed frames of about 40 ms, one after
// another, counted from the start of the stream.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/controls/fft.h"
#include "dsp/controls/response_model.h"

namespace ve::controls {

class BandSpectrum {
  public:
    bool open(double sampleRate, double averageSeconds);
    void reset();

    // One frame of the input's mid and side (for a mono input: the input and 0).
    void add(double mid, double side) {
        frame_[filled_] = std::complex<double>(mid, side);
        if (++filled_ == fft_.size()) analyse();
    }

    // True once a whole frame has been analysed.
    bool ready() const { return frames_ > 0; }
    const double* mid() const { return mid_; }
    const double* side() const { return side_; }

  private:
    void analyse();

    Fft fft_;
    double keep_ = 0.0;
    std::vector<double> window_;
    std::vector<double> binWeight_;  // |K|^2 at each bin
    std::vector<int> bandOf_;        // grid band of each bin
    std::vector<std::complex<double>> frame_, spectrum_;
    std::size_t filled_ = 0;
    uint64_t frames_ = 0;
    double mid_[ResponseGrid::kPoints] = {};
    double side_[ResponseGrid::kPoints] = {};
};

}  // namespace ve::controls
