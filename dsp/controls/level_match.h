#pragma once
// Keeps the output at the input's loudness.
//
// Loudness is compared as K-weighted power per channel (the weighting of loudness meters), over
// the last few seconds of audio that is not silent: the gain is sqrt(P_in / P_out) with P_out the
// output before this gain. The powers come from snapshots of input and output taken now and then
// (SpectralSnapshots); each snapshot stands for the periods up to the next one, so the running
// sums move a period at a time and the gain glides rather than steps. Measuring makes it right
// for any material and any setting; on its own it would lag a setting that moves, so the owner
// also hands over the engine's power gains for mid and side signals, predicted from its
// frequency responses. When they change, the measured output power is rescaled by the predicted
// ratio (weighted by the input's own mid and side power in each band), so the gain follows a
// setting at once and the measurement only corrects what the prediction misses. Before any audio
// has been measured, the prediction alone sets the gain.

#include <cstddef>
#include <cstdint>

#include "dsp/controls/control_period.h"
#include "dsp/controls/response_model.h"
#include "dsp/controls/spectral_snapshots.h"

namespace ve::controls {

class LevelMatch {
  public:
    // The compensation never goes beyond this, in either direction (dB).
    static constexpr double kLimitDb = 12.0;

    // False when memory runs out.
    bool open(double sampleRate, uint32_t smoothing);
    // Forgets every measurement; the gain returns to where the switch puts it.
    void reset();

    // Switching on starts from unity and moves to the prediction over the smoothing time.
    void setEnabled(bool enabled);
    // Power gains of the engine's current settings for a mid and for a side signal in each
    // band of a ResponseGrid for this rate (for one input channel, pass the same array twice).
    void setPredictedGains(const double* mid, const double* side);

    // True while the gain is not exactly 1 or the switch is on.
    bool active() const { return enabled_ || gain_ != 1.0 || target_ != 1.0; }

    // One part of a control period, `phase` frames into it: measures `in` (the dry input, lined
    // up with the output; inputChannels 1 or 2) and the output, then applies the gain to the
    // output in place.
    void run(const float* const* in, int inputChannels, float* const* out, std::size_t n,
             uint32_t phase);
    // Ends a control period: works out the next gain.
    void endPeriod();

    double gain() const { return gain_; }

  private:
    void clearMeasurements();
    // Takes in the snapshot that has just been analysed.
    void takeSnapshot();
    double targetGain() const;
    // The gain at each frame of the running period, from start_ to gain_.
    void rampGains();
    // The predicted power ratio of output to input for the material heard so far.
    double predicted(const double* mid, const double* side) const;

    double keep_ = 0.0;          // per period, for the running sums
    double keepSnapshot_ = 0.0;  // per hop, for the band powers
    double smoothing_ = 1.0;     // per period, for the gain
    double primeFrames_ = 0.0;
    bool enabled_ = false;

    SpectralSnapshots snapshots_;
    // The last snapshot that was not silent, standing for every period since; none after a
    // silent one.
    bool holding_ = false;
    double heldInput_ = 0.0, heldOutput_ = 0.0;
    // Decaying sums over the periods so far, in mean squares times frames.
    double input_ = 0.0, output_ = 0.0;
    bool primed_ = false;
    // The input's mid and side power per band, decaying over the snapshots so far.
    double mid_[ResponseGrid::kPoints] = {};
    double side_[ResponseGrid::kPoints] = {};
    bool heard_ = false;

    ResponseGrid grid_;
    double predictedMid_[ResponseGrid::kPoints] = {};
    double predictedSide_[ResponseGrid::kPoints] = {};
    double start_ = 1.0;   // gain at the start of the running period
    double gain_ = 1.0;    // gain at its end
    double target_ = 1.0;  // where the gain is heading
    float gains_[kControlPeriod] = {};
};

}  // namespace ve::controls
