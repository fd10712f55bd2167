#pragma once
// Keeps the output's correlation from falling below a threshold, like a compressor whose gain
// acts on the side signal: L = M + g S, R = M - g S.
//
// It acts while the correlation over the last ~300 ms (what a correlation meter shows) of the
// signal it gets is below the threshold. How far it narrows is worked out from the last ~50 ms:
// with m = E[M^2], s = E[S^2] and c = E[M S] there, the correlation after the guard is
// (m - g^2 s) / sqrt((m + g^2 s)^2 - 4 g^2 c^2), and g is the largest gain that keeps it at the
// threshold. Judging the amount on the short window lets every stretch of the output meet the
// threshold as it goes out, so the output's own 300 ms reading stays there instead of lagging a
// window behind. The target is worked out once per control period; g moves towards it with the
// attack time when it has to fall and the release time when it may rise, and linearly inside each
// period, so it never clicks.

#include <cstddef>
#include <cstdint>

#include "dsp/analysis/stereo_meter.h"

namespace ve::controls {

class MonoGuard {
  public:
    void open(double sampleRate, uint32_t smoothing);
    void reset();

    // Switching off lets the side gain return to 1 in a straight line over the smoothing time.
    void setEnabled(bool enabled);
    void setThreshold(double correlation) { threshold_ = correlation; }
    void setAttack(double seconds);
    void setRelease(double seconds);

    // True while the switch is on or the side gain has not yet returned to 1.
    bool active() const { return enabled_ || gain_ != 1.0 || start_ != 1.0; }

    // One part of a control period, `phase` frames into it, in place.
    void run(float* left, float* right, std::size_t n, uint32_t phase);
    void endPeriod();

    // The side gain at the end of the running period (1: the guard does nothing).
    double sideGain() const { return gain_; }

  private:
    double targetGain() const;

    double sampleRate_ = 48000.0;
    uint32_t smoothingPeriods_ = 1;
    double returnStep_ = 0.0;      // per period, after switching off
    meter::StereoMeter meter_;     // ~300 ms: whether to act
    meter::StereoMeter detector_;  // ~50 ms: how much
    bool enabled_ = false;
    double threshold_ = 0.0;
    double attack_ = 1.0;   // per period
    double release_ = 1.0;  // per period
    double start_ = 1.0;
    double gain_ = 1.0;
};

}  // namespace ve::controls
