#pragma once
// Bass mono: the output's side signal is split at the bass corner by an eighth-order
// Linkwitz-Riley crossover and only its upper part is kept; the mid passes through the crossover's
// all-pass, so mid and side stay in phase above the corner. At 0.6 of the corner the side is
// 35 dB down, further below it more.
//
// Switching crossfades between the untouched and the split signal over the smoothing time; a new
// corner glides there on a logarithmic path, with fresh coefficients every control period.

#include <cstddef>
#include <cstdint>

#include "dsp/controls/control_period.h"
#include "dsp/controls/sections.h"
#include "dsp/float/linear_ramp.h"

namespace ve::controls {

class BassMono {
  public:
    void open(double sampleRate, uint32_t smoothing, double cornerHz);
    void reset();

    void setEnabled(bool enabled);
    void setCorner(double hz);

    bool active() const { return enabled_ || fade_.ramping() || fade_.current() != 0.0; }

    // In place, n frames of one control period (n <= kControlPeriod).
    void run(float* left, float* right, std::size_t n);
    // Ends a control period: a gliding corner takes its next step.
    void endPeriod();

  private:
    void design(double hz);

    double sampleRate_ = 48000.0;
    uint32_t smoothing_ = 0;
    bool enabled_ = false;
    LinearRamp fade_;    // 0 untouched, 1 split
    LinearRamp corner_;  // log2 of the corner in hertz, moved once per period
    double designed_ = 0.0;
    Section allPass_[2];
    Section highPass_[2];
    SectionState midState_[2];
    SectionState sideState_[4];
    double fadeGains_[kControlPeriod] = {};
};

}  // namespace ve::controls
