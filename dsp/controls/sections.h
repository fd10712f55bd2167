#pragma once
// Second-order sections in double precision for the controls that sit around the engines: the
// bass split, the loudness weighting and the frequency responses the level match predicts from.
// Designs are by the bilinear transform with the corner prewarped, so a corner lands where it is
// asked for at any rate.

#include <complex>
#include <cstddef>

namespace ve::controls {

// (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2)
struct Section {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;
};

// Transposed direct form II: the state stays small for low corners, and small coefficient steps
// (a corner that glides) move the output smoothly.
struct SectionState {
    double s1 = 0.0, s2 = 0.0;
};

inline double runSection(const Section& c, SectionState& s, double x) {
    const double y = c.b0 * x + s.s1;
    s.s1 = c.b1 * x - c.a1 * y + s.s2;
    s.s2 = c.b2 * x - c.a2 * y;
    return y;
}

// The response of a section at `hz` for `sampleRate`.
std::complex<double> sectionResponse(const Section& c, double hz, double sampleRate);

// Fourth-order Butterworth low-pass, high-pass and the matching all-pass (the sum of the two
// squared, which is what an eighth-order Linkwitz-Riley split adds up to), each as two sections.
void butterworth4LowPass(double cornerHz, double sampleRate, Section out[2]);
void butterworth4HighPass(double cornerHz, double sampleRate, Section out[2]);
void butterworth4AllPass(double cornerHz, double sampleRate, Section out[2]);

// The K weighting of loudness measurement (a high shelf of about +4 dB above 1.5 kHz, then a
// high-pass near 38 Hz), designed for any rate from its analogue prototype.
void kWeighting(double sampleRate, Section out[2]);

}  // namespace ve::controls
