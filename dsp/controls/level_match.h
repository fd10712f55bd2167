#pragma once
// Keeps the output at the input's loudness.
//
// Loudness is K-weighted power (the weighting of loudness meters). For these engines, linear at
// any setting, the output's is the input's mid and side power in each band times the engine's
// power gains for mid and side signals there, which the owner hands over, worked out from the
// engine's own frequency responses for its rate, table and settings. So the level match needs no
// meter on the output: it measures the input's mid and side power in each band, from spectral
// snapshots over the last few seconds of audio that is not silent (SpectralSnapshots), and sets
// the gain to sqrt(P_in / P_out). The gain follows a setting at once, and the material within
// seconds. Before any audio is heard it assumes pink noise in the middle.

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

    // For each block of at most OutputStage::kMaxBlock frames, while active(): first measure
    // `in`, the block's dry input (lined up with the output; inputChannels 1 or 2). Then, part
    // of a control period at a time, `phase` frames into it, write the gain at each of the
    // part's frames to `gains`, for the owner to apply to the output (applyGains,
    // block_checks.h) when it suits; call reach() with the frames of the block done so far
    // before each endPeriod(), and with all of them at the end of the block. A snapshot that
    // ended within the block counts from the first period end after its last frame on, however
    // the stream is cut into blocks.
    void measure(const float* const* in, int inputChannels, std::size_t n);
    void gains(float* gains, std::size_t n, uint32_t phase) const;
    void reach(std::size_t done);
    // Ends a control period: works out the next gain.
    void endPeriod();

    double gain() const { return gain_; }

  private:
    void clearMeasurements();
    // Takes in the snapshot that has just been analysed.
    void takeSnapshot();
    // The gain that keeps the loudness: worked out when the material's spectrum or the engine's
    // gains change, and held between.
    double targetGain() const;
    void predict();
    // The predicted power ratio of output to input for the material heard so far.
    double predicted() const;
    // The gain's ramp through the running period, from start_ to gain_.
    void rampGains();

    double keep_ = 0.0;       // per snapshot, for the band powers
    double gate_ = 0.0;       // a snapshot's total below which it counts as silence
    double smoothing_ = 1.0;  // per period, for the gain
    bool enabled_ = false;

    SpectralSnapshots snapshots_;
    // The input's mid and side power per band, decaying over the snapshots heard so far.
    double mid_[ResponseGrid::kPoints] = {};
    double side_[ResponseGrid::kPoints] = {};
    bool heard_ = false;
    // Frames into the block at which the last measured snapshot ended, until taken in.
    std::size_t snapshotAt_ = SpectralSnapshots::kNoWindow;

    ResponseGrid grid_;
    double predictedMid_[ResponseGrid::kPoints] = {};
    double predictedSide_[ResponseGrid::kPoints] = {};
    double start_ = 1.0;   // gain at the start of the running period
    double gain_ = 1.0;    // gain at its end
    double target_ = 1.0;  // where the gain is heading
    double heldGain_ = 1.0;
    // In single precision, plenty for a gain that moves by a fraction of a decibel per period:
    // frame i of the period (from 0) has the gain rampStart_ + rampStep_ * (i + 1).
    float rampStart_ = 1.0f;
    float rampStep_ = 0.0f;
};

}  // namespace ve::controls
