#pragma once
// Independent measurements for the controls' tests, in double precision.

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "tests/dsp/controls/program_material.h"

namespace ve::testing {

// The complex amplitude of `hz` in x[start, start + length), Hann-windowed so neighbouring tones
// do not leak in.
inline std::complex<double> toneAmplitude(const std::vector<double>& x, std::size_t start,
                                          std::size_t length, double hz, double rate) {
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * (double(i) + 0.5) / double(length));
        sum += w * x[start + i] * std::polar(1.0, -2 * M_PI * hz * double(start + i) / rate);
        weights += w;
    }
    return 2.0 * sum / weights;
}

inline std::vector<double> midOf(const Stereo& s) {
    std::vector<double> m(s.left.size());
    for (std::size_t t = 0; t < m.size(); ++t) m[t] = 0.5 * (double(s.left[t]) + s.right[t]);
    return m;
}

inline std::vector<double> sideOf(const Stereo& s) {
    std::vector<double> m(s.left.size());
    for (std::size_t t = 0; t < m.size(); ++t) m[t] = 0.5 * (double(s.left[t]) - s.right[t]);
    return m;
}

// Correlation over an exponential window of `seconds`, frame by frame, as a correlation meter
// shows it (0 while either channel is silent).
inline std::vector<double> windowedCorrelation(const Stereo& s, double rate, double seconds) {
    const double keep = std::exp(-1.0 / (seconds * rate));
    double ll = 0, rr = 0, lr = 0;
    std::vector<double> out(s.left.size());
    for (std::size_t t = 0; t < out.size(); ++t) {
        const double l = s.left[t], r = s.right[t];
        ll = keep * ll + (1 - keep) * l * l;
        rr = keep * rr + (1 - keep) * r * r;
        lr = keep * lr + (1 - keep) * l * r;
        out[t] = ll > 1e-12 && rr > 1e-12 ? lr / std::sqrt(ll * rr) : 0.0;
    }
    return out;
}

// The largest sample of x high-passed at `hz` (fourth order), after `skip` frames: what a click
// leaves when the signal itself has nothing up there.
inline double highBandPeak(const std::vector<float>& x, double hz, double rate, std::size_t skip) {
    // Two second-order Butterworth-style high-passes by the bilinear transform.
    const double k = std::tan(M_PI * hz / rate);
    double peak = 0.0;
    std::vector<double> y(x.begin(), x.end());
    for (double q : {0.5411961001461971, 1.3065629648763766}) {
        const double a0 = 1 + k / q + k * k;
        const double b0 = 1 / a0, b1 = -2 / a0, b2 = 1 / a0;
        const double a1 = 2 * (k * k - 1) / a0, a2 = (1 - k / q + k * k) / a0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : y) {
            const double out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = out;
            v = out;
        }
    }
    for (std::size_t t = skip; t < y.size(); ++t) peak = std::max(peak, std::fabs(y[t]));
    return peak;
}

}  // namespace ve::testing
