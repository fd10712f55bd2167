#pragma once
// Keeps the output at the input's loudness.
//
// Loudness is compared as K-weighted power per channel (the weighting of loudness meters), over
// the last few seconds of audio that is not silent: the gain is sqrt(P_in / P_out) with P_out the
// output before this gain. Measuring makes it right for any material and any setting; on its own
// it would lag a setting that moves, so the owner also hands over the engine's power gains for
// mid and side signals, predicted from its frequency responses. When they change, the measured
// output power is rescaled by the predicted ratio (weighted by the input's own mid and side
// power), so the gain follows a setting at once and the measurement only corrects what the
// prediction misses. Before any audio has been measured, the prediction alone sets the gain.

#include <cstddef>
#include <cstdint>

#include "dsp/controls/band_spectrum.h"
#include "dsp/controls/response_model.h"
#include "dsp/controls/sections.h"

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
    double targetGain() const;
    // The predicted power ratio of output to input for the material heard so far.
    double predicted(const double* mid, const double* side) const;

    double sampleRate_ = 48000.0;
    double keep_ = 0.0;       // per period, for the measurements
    double smoothing_ = 1.0;  // per period, for the gain
    double primeFrames_ = 0.0;
    bool enabled_ = false;

    Section weighting_[2];
    SectionState inputState_[2][2];
    SectionState outputState_[2][2];

    // Sums over the running period.
    double periodInput_ = 0.0, periodOutput_ = 0.0, periodMid_ = 0.0, periodSide_ = 0.0;
    uint32_t periodFrames_ = 0;
    // Decaying sums over the non-silent periods so far.
    double input_ = 0.0, output_ = 0.0, mid_ = 0.0, side_ = 0.0;
    bool primed_ = false;

    ResponseGrid grid_;
    BandSpectrum spectrum_;
    double predictedMid_[ResponseGrid::kPoints] = {};
    double predictedSide_[ResponseGrid::kPoints] = {};
    double start_ = 1.0;   // gain at the start of the running period
    double gain_ = 1.0;    // gain at its end
    double target_ = 1.0;  // where the gain is heading
};

}  // namespace ve::controls
