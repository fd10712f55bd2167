/*
 * Accumulates K-weighted mid and side power per ResponseGrid band. open fixes the frame size,
 * window, per-bin weights and bin-to-band map, and it must succeed before add is used. Each full
 * frame is analysed once and added into band sums that decay from frame to frame.
 */
#include "dsp/controls/band_spectrum.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "dsp/controls/sections.h"

namespace ve::controls {
namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

bool BandSpectrum::open(double sampleRate, double averageSeconds) {
    // About 40 ms per frame: fine enough in the bass, where the engines' responses change most.
    std::size_t size = 256;
    while (double(size) < 0.04 * sampleRate) size *= 2;
    if (!fft_.open(size)) return false;
    try {
        window_.resize(size);
        frame_.assign(size, 0.0);
        spectrum_.assign(size, 0.0);
        binWeight_.resize(size / 2 + 1);
        bandOf_.resize(size / 2 + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        window_[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * (double(i) + 0.5) / double(size));
    }
    ResponseGrid grid;
    grid.open(sampleRate);
    Section k[2];
    kWeighting(sampleRate, k);
    for (std::size_t bin = 0; bin <= size / 2; ++bin) {
        const double hz = double(bin) * sampleRate / double(size);
        // Bin 0 gets no weight, so DC never counts. Every other bin gets the squared magnitude of
        // the two K-weighting sections in cascade.
        binWeight_[bin] = bin == 0 ? 0.0
                                   : std::norm(sectionResponse(k[0], hz, sampleRate) *
                                               sectionResponse(k[1], hz, sampleRate));
        // The band whose centre is nearest in log frequency.
        int band = 0;
        for (int b = 1; b < ResponseGrid::kPoints; ++b) {
            // Band boundaries are the geometric means of neighbouring centres. With centres at 100
            // and 400 Hz, a bin at 250 Hz lies above 200 Hz and goes to the upper band.
            if (hz > std::sqrt(grid.hz[b - 1] * grid.hz[b])) band = b;
        }
        bandOf_[bin] = band;
    }
    // This is the per-frame decay: 2048 samples at 48 kHz with averageSeconds 3 give exp(-2048 /
    // 144000), about 0.986.
    keep_ = std::exp(-double(size) / (averageSeconds * sampleRate));
    reset();
    return true;
}

void BandSpectrum::reset() {
    filled_ = 0;
    frames_ = 0;
    std::fill(std::begin(mid_), std::end(mid_), 0.0);
    std::fill(std::begin(side_), std::end(side_), 0.0);
}

void BandSpectrum::analyse() {
    const std::size_t n = fft_.size();
    for (std::size_t i = 0; i < n; ++i) spectrum_[i] = frame_[i] * window_[i];
    fft_.forward(spectrum_.data());
    double mid[ResponseGrid::kPoints] = {};
    double side[ResponseGrid::kPoints] = {};
    // mid + j side in one transform: the two real spectra come apart by symmetry.
    for (std::size_t k = 1; k <= n / 2; ++k) {
        const std::complex<double> a = spectrum_[k];
        // With x = mid + j side, M[k] = (X[k] + conj X[n-k]) / 2 and j S[k] = (X[k] - conj X[n-k])
        // / 2, and the j drops out of the norm. At k = n/2 the bin pairs with itself.
        const std::complex<double> b = std::conj(spectrum_[(n - k) % n]);
        const double m = std::norm(0.5 * (a + b));
        const double s = std::norm(0.5 * (a - b));
        mid[bandOf_[k]] += binWeight_[k] * m;
        side[bandOf_[k]] += binWeight_[k] * s;
    }
    // The first frame starts the sums afresh instead of decaying them.
    const double keep = frames_ == 0 ? 0.0 : keep_;
    for (int b = 0; b < ResponseGrid::kPoints; ++b) {
        mid_[b] = keep * mid_[b] + mid[b];
        side_[b] = keep * side_[b] + side[b];
    }
    ++frames_;
    filled_ = 0;
}

}  // namespace ve::controls
