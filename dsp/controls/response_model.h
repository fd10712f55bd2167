#pragma once
// The engines' frequency responses, reduced to the power gains the level match predicts from:
// each response is evaluated on a grid of frequencies spaced evenly in log frequency (pink noise
// has equal power per octave) and weighted by the K weighting of loudness meters. Everything is
// worked out from the engine's own design for its rate and table, when a setting changes; nothing
// here allocates.

#include <complex>
#include <cstdint>

#include "dsp/design/engine_design.h"

namespace ve::controls {

struct ResponseGrid {
    static constexpr int kPoints = 48;
    // Weighted sum of per-band values with the grid's weights (pink noise, K-weighted).
    double average(const double* values) const;
    double hz[kPoints] = {};
    double weight[kPoints] = {};  // sums to 1

    void open(double sampleRate);
};

// The stereo expander is symmetric, so a mid signal (equal channels) comes out as mid and a side
// signal (opposite channels) as side, each through its own response:
//   mid  = z^-D + spread/4 SH (HP - center),   side = z^-D - spread/4 SH (HP + center)
// (per unit input gain), then mixed with the dry input z^-D; bass mono high-passes the side.
class ExpanderResponse {
  public:
    void open(const ve32::ExpanderDesign& design, uint32_t sampleRate);
    // The corner of the engine's difference high-pass and that of the bass-mono split.
    void setCorners(double highPassHz, double splitHz);

    struct Settings {
        double spread = 1.0;     // linear, width included
        double center = 1.0;     // linear
        double inputGain = 1.0;  // linear, the mean of the two channels' power gains, rooted
        double mix = 1.0;        // 0..1
        bool bassMono = false;
    };
    // Power gains for a mid and for a side signal in each band of the grid (kPoints each).
    void powerGains(const Settings& settings, double* mid, double* side) const;

  private:
    uint32_t sampleRate_ = 0;
    ResponseGrid grid_;
    std::complex<double> shaping_[ResponseGrid::kPoints];  // SH / 4 (the cross and own gains' 1/4)
    std::complex<double> delay_[ResponseGrid::kPoints];    // z^-D
    std::complex<double> highPass_[ResponseGrid::kPoints];
    double splitPower_[ResponseGrid::kPoints] = {};  // |side high-pass|^2 of bass mono
};

// Mono to stereo, relative to the input delayed by the latency, x_d:
//   the legacy engine: left = wet F(x), right = dry x_d;
//   centred: left = x_d + s O(x), right = x_d - s O(x), with O the odd part of F (about its
//   centre tap), whose response is purely imaginary, so both channels have the same magnitude
//   response: 1 + s^2 |O|^2 in power. At width 100 % s makes the centred channels as correlated
//   (on pink noise) as the legacy ones are.
class MonoToStereoResponse {
  public:
    void open(const ve32::MonoToStereoDesign& design, uint32_t sampleRate);
    void setSplitCorner(double hz);

    // s at width 100 %.
    double sideScale() const { return sideScale_; }
    // The power gain of each centred channel against the input in each band of the grid.
    void centredPowerGains(double width, double mix, bool bassMono, double* gains) const;

  private:
    uint32_t sampleRate_ = 0;
    ResponseGrid grid_;
    double oddPower_[ResponseGrid::kPoints] = {};  // |O|^2
    double splitPower_[ResponseGrid::kPoints] = {};
    double sideScale_ = 0.0;
};

// The odd part of an FIR filter about its centre tap: (taps[k] - taps[n - 1 - k]) / 2.
void oddPart(const double* taps, int32_t count, double* odd);

}  // namespace ve::controls
