#pragma once
// Bass mono: the output's side signal is split by an eighth-order Linkwitz-Riley crossover and
// only its upper part is kept; the mid passes through the crossover's all-pass, so mid and side
// stay in phase above it. The split sits at kSplitAboveCorner times the bass corner, so that the
// side is at least 40 dB down at the corner and everywhere below it (the crossover's own corner
// is only 6 dB down); an octave above the split the side is whole again.
//
// Switching crossfades between the untouched and the split signal over the smoothing time; a new
// corner glides there on a logarithmic path, with fresh coefficients every kGlideStep frames
// (counted from the start of the stream), short enough to leave no zipper noise.

#include <cstddef>
#include <cstdint>

#include "dsp/controls/control_period.h"
#include "dsp/controls/sections.h"
#include "dsp/float/linear_ramp.h"

namespace ve::controls {

constexpr double kSplitAboveCorner = 1.8;

class BassMono {
  public:
    void open(double sampleRate, uint32_t smoothing, double cornerHz);
    void reset();

    void setEnabled(bool enabled);
    void setCorner(double hz);

    bool active() const { return enabled_ || fade_.ramping() || fade_.current() != 0.0; }

    // In place, n <= kControlPeriod frames.
    void run(float* left, float* right, std::size_t n);
    // While inactive: n frames went past.
    void skip(std::size_t n) { phase_ = (phase_ + n) % kGlideStep; }

  private:
    static constexpr std::size_t kGlideStep = 4;

    void design(double hz);

    double sampleRate_ = 48000.0;
    uint32_t smoothing_ = 0;
    bool enabled_ = false;
    LinearRamp fade_;    // 0 untouched, 1 split
    LinearRamp corner_;  // log2 of the corner in hertz, moved once per period
    double targetHz_ = 75.0;
    Section allPass_[2];
    Section highPass_[2];
    SectionState midState_[2];
    SectionState sideState_[4];
    double fadeGains_[kControlPeriod] = {};
    std::size_t phase_ = 0;  // frames into the running glide step
};

}  // namespace ve::controls
