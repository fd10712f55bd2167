#pragma once
// The stereo expander at full resolution: float samples in and out, double-precision filter state
// carried across calls, per-sample gain ramps and crossfaded input delays.
//
//   y_L[t] = direct_L a_L[t - Dd] + SH_L( own_L a_L[t] + HP_L( cross_R a_R[t] ) ),  a = x delayed
//
// and the mirror image for y_R, with cross = 0.25 input spread, own = -0.25 input spread center and
// direct = input; the shaping filter's gain carries the factor 4. Every sample is computed the
// same way whatever the block it falls in, so the output is bit-identical however a stream is
// split into calls. Nothing clips; non-finite input samples count as silence.

#include <cstddef>
#include <cstdint>

#include "dsp/design/engine_design.h"
#include "dsp/float/delay_line.h"
#include "dsp/float/float_kernels.h"
#include "dsp/float/linear_ramp.h"
#include "dsp/float/stereo_history.h"

namespace ve {

class FloatExpander {
  public:
    // Frames handled per inner step; sizes the scratch blocks.
    static constexpr uint32_t kBlock = 256;

    FloatExpander() = default;
    FloatExpander(const FloatExpander&) = delete;
    FloatExpander& operator=(const FloatExpander&) = delete;

    // Obtains the delay lines for input delays up to maxDelay; false when memory runs out.
    // `smoothing` is the length of gain ramps and delay crossfades in samples (0: steps).
    bool open(const ve32::ExpanderDesign& design, uint32_t maxDelay, uint32_t smoothing);

    // Planar; an output may be the same array as its input.
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 std::size_t frames);

    // Linear gains; they ramp to the new values over the smoothing time.
    void setGains(double inputLeft, double inputRight, double spread, double center);
    // The difference path's high-pass of `design` takes over at once, its state kept: for a
    // corner that moves in small steps.
    void setHighPass(const ve32::ExpanderDesign& design);
    // Input delays in samples (at most the maximum given to open); crossfaded.
    void setDelays(uint32_t left, uint32_t right);
    // Silent signal state; ramps and fades end at their targets.
    void reset();

    uint32_t latency() const { return uint32_t(directDelay_); }

  private:
    void processBlock(const float* in[2], float* out[2], std::size_t n);
    void updateTargets(uint32_t length);

    ExpanderPathSetup path_;
    ExpanderPathState pathState_;
    const FloatKernels* kernels_ = nullptr;
    ExpanderPathFunction runPath_ = nullptr;
    StereoHistory history_;
    DelayTap taps_[2];
    LinearRamp cross_[2];
    LinearRamp own_[2];
    LinearRamp direct_[2];
    double inputGain_[2] = {1.0, 1.0};
    double spread_ = 1.0;
    double center_ = 1.0;
    uint32_t smoothing_ = 0;
    int32_t directDelay_ = 0;

    // Scratch for one block, as [left, right] pairs: delay crossfades (delayed, direct-delayed)
    // and the gains of each frame while a gain moves (cross, own, direct).
    double fades_[2][2 * kBlock];
    double gains_[3][2 * kBlock];
};

}  // namespace ve
