#include "dsp/controls/sections.h"

#include <cmath>

namespace ve::controls {
namespace {

constexpr double kPi = 3.141592653589793;

// Bilinear transform of (n2 s^2 + n1 s + n0) / (s^2 + d1 s + d0), with s in units of the
// prewarped corner: K = tan(pi fc / fs).
Section bilinear(double n2, double n1, double n0, double d1, double d0, double k) {
    const double k2 = k * k;
    const double a0 = 1.0 + d1 * k + d0 * k2;
    Section s;
    s.b0 = (n2 + n1 * k + n0 * k2) / a0;
    s.b1 = 2.0 * (n0 * k2 - n2) / a0;
    s.b2 = (n2 - n1 * k + n0 * k2) / a0;
    s.a1 = 2.0 * (d0 * k2 - 1.0) / a0;
    s.a2 = (1.0 - d1 * k + d0 * k2) / a0;
    return s;
}

double prewarp(double cornerHz, double sampleRate) {
    return std::tan(kPi * cornerHz / sampleRate);
}

// The two pole pairs of a fourth-order Butterworth filter: s^2 + s / Q + 1.
constexpr double kButterworth4InverseQ[2] = {0.7653668647301795, 1.8477590650225735};

}  // namespace

std::complex<double> sectionResponse(const Section& c, double hz, double sampleRate) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / sampleRate);
    const std::complex<double> z2 = z1 * z1;
    return (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
}

void butterworth4LowPass(double cornerHz, double sampleRate, Section out[2]) {
    const double k = prewarp(cornerHz, sampleRate);
    for (int i = 0; i < 2; ++i) out[i] = bilinear(0.0, 0.0, 1.0, kButterworth4InverseQ[i], 1.0, k);
}

void butterworth4HighPass(double cornerHz, double sampleRate, Section out[2]) {
    const double k = prewarp(cornerHz, sampleRate);
    for (int i = 0; i < 2; ++i) out[i] = bilinear(1.0, 0.0, 0.0, kButterworth4InverseQ[i], 1.0, k);
}

void butterworth4AllPass(double cornerHz, double sampleRate, Section out[2]) {
    const double k = prewarp(cornerHz, sampleRate);
    for (int i = 0; i < 2; ++i) {
        const double d1 = kButterworth4InverseQ[i];
        out[i] = bilinear(1.0, -d1, 1.0, d1, 1.0, k);
    }
}

void kWeighting(double sampleRate, Section out[2]) {
    // The shelf: a second-order high shelf at 1681.97 Hz, Q 0.7072, +4.0 dB.
    {
        const double f0 = 1681.974450955533;
        const double gainDb = 3.999843853973347;
        const double q = 0.7071752369554196;
        const double k = prewarp(f0, sampleRate);
        const double vh = std::pow(10.0, gainDb / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        out[0].b0 = (vh + vb * k / q + k * k) / a0;
        out[0].b1 = 2.0 * (k * k - vh) / a0;
        out[0].b2 = (vh - vb * k / q + k * k) / a0;
        out[0].a1 = 2.0 * (k * k - 1.0) / a0;
        out[0].a2 = (1.0 - k / q + k * k) / a0;
    }
    // The high-pass at 38.14 Hz, Q 0.5003, with unit gain in its pass band.
    {
        const double f0 = 38.13547087602444;
        const double q = 0.5003270373238773;
        const double k = prewarp(f0, sampleRate);
        const double a0 = 1.0 + k / q + k * k;
        out[1].b0 = 1.0;
        out[1].b1 = -2.0;
        out[1].b2 = 1.0;
        out[1].a1 = 2.0 * (k * k - 1.0) / a0;
        out[1].a2 = (1.0 - k / q + k * k) / a0;
    }
}

}  // namespace ve::controls
