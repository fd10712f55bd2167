#include "dsp/controls/level_match.h"

#include <algorithm>
#include <cmath>

#include "dsp/controls/block_checks.h"
#include "dsp/controls/control_period.h"

namespace ve::controls {
namespace {

// K-weighted mean square per channel below which a snapshot counts as silence (-70 dB), as
// loudness meters gate: silence and fading tails say nothing about the engine's gain.
constexpr double kGate = 1e-7;
// Time over which the measurement averages.
constexpr double kMeasureSeconds = 2.0;
// Weight of the prediction when the first audio arrives, in seconds of audio.
constexpr double kPriorSeconds = 0.25;

}  // namespace

double periodSmoothing(double seconds, double sampleRate) {
    const double periods = seconds * sampleRate / double(kControlPeriod);
    return periods <= 1.0 ? 1.0 : 1.0 - std::exp(-1.0 / periods);
}

bool LevelMatch::open(double sampleRate, uint32_t smoothing) {
    if (!snapshots_.open(sampleRate)) return false;
    grid_.open(sampleRate);
    std::fill(std::begin(predictedMid_), std::end(predictedMid_), 1.0);
    std::fill(std::begin(predictedSide_), std::end(predictedSide_), 1.0);
    keep_ = std::exp(-double(kControlPeriod) / (kMeasureSeconds * sampleRate));
    keepSnapshot_ = std::exp(-double(snapshots_.hop()) / (kMeasureSeconds * sampleRate));
    // The gain settles within about the time a setting takes to move.
    smoothing_ = periodSmoothing(0.5 * double(smoothing) / sampleRate, sampleRate);
    primeFrames_ = kPriorSeconds * sampleRate;
    reset();
    return true;
}

void LevelMatch::clearMeasurements() {
    snapshots_.reset();
    holding_ = false;
    heldInput_ = heldOutput_ = 0.0;
    input_ = output_ = 0.0;
    primed_ = false;
    std::fill(std::begin(mid_), std::end(mid_), 0.0);
    std::fill(std::begin(side_), std::end(side_), 0.0);
    heard_ = false;
}

void LevelMatch::reset() {
    clearMeasurements();
    start_ = gain_ = target_ = enabled_ ? targetGain() : 1.0;
    rampGains();
}

void LevelMatch::setEnabled(bool enabled) {
    // Measurements from before the switch was last off belong to other material and settings.
    if (enabled && !active()) clearMeasurements();
    enabled_ = enabled;
}

double LevelMatch::targetGain() const {
    static const double limit = std::pow(10.0, kLimitDb / 20.0);
    const double gain = primed_ && output_ > 0.0
                            ? std::sqrt(input_ / output_)
                            : 1.0 / std::sqrt(predicted(predictedMid_, predictedSide_));
    return std::clamp(gain, 1.0 / limit, limit);
}

double LevelMatch::predicted(const double* mid, const double* side) const {
    double out = 0.0, in = 0.0;
    if (heard_) {
        for (int b = 0; b < ResponseGrid::kPoints; ++b) {
            out += mid_[b] * mid[b] + side_[b] * side[b];
            in += mid_[b] + side_[b];
        }
    }
    if (!(in > 0.0)) {
        // Nothing heard yet: pink noise in the middle.
        out = grid_.average(mid);
        in = 1.0;
    }
    return std::max(out / in, 1e-12);
}

void LevelMatch::setPredictedGains(const double* mid, const double* side) {
    const double before = predicted(predictedMid_, predictedSide_);
    std::copy(mid, mid + ResponseGrid::kPoints, predictedMid_);
    std::copy(side, side + ResponseGrid::kPoints, predictedSide_);
    // What was measured under the old settings counts as what the new ones would have given.
    const double change = predicted(predictedMid_, predictedSide_) / before;
    if (primed_) output_ *= change;
    heldOutput_ *= change;
}

void LevelMatch::takeSnapshot() {
    const SpectralSnapshots::Snapshot& s = snapshots_.last();
    // Audio near the edge of the float range can overflow the transform; such a snapshot says
    // nothing, like a silent one.
    holding_ = s.input > kGate && std::isfinite(s.input) && std::isfinite(s.output);
    if (!holding_) return;
    const double keep = heard_ ? keepSnapshot_ : 0.0;
    for (int b = 0; b < ResponseGrid::kPoints; ++b) {
        mid_[b] = keep * mid_[b] + s.mid[b];
        side_[b] = keep * side_[b] + s.side[b];
    }
    heard_ = true;
    heldInput_ = s.input;
    heldOutput_ = s.output;
    if (!primed_) {
        // The prediction stands in for audio not yet heard.
        input_ = heldInput_ * primeFrames_;
        output_ = input_ * predicted(predictedMid_, predictedSide_);
        primed_ = true;
    }
}

void LevelMatch::run(const float* const* in, int inputChannels, float* const* out, std::size_t n,
                     uint32_t phase) {
    // Measured before this gain.
    if (snapshots_.add(in, inputChannels, out, n)) takeSnapshot();
    for (int ch = 0; ch < 2; ++ch) applyGains(out[ch], gains_ + phase, n);
}

void LevelMatch::endPeriod() {
    if (holding_) {
        input_ = keep_ * input_ + heldInput_ * double(kControlPeriod);
        output_ = keep_ * output_ + heldOutput_ * double(kControlPeriod);
    }
    const double target = enabled_ ? targetGain() : 1.0;
    target_ = target;
    start_ = gain_;
    double next = gain_ + (target_ - gain_) * smoothing_;
    // Back at unity when switched off: land on it exactly, so the stage can stand aside.
    if (!enabled_ && std::fabs(next - 1.0) < 1e-6) next = 1.0;
    gain_ = next;
    rampGains();
}

void LevelMatch::rampGains() {
    // Single precision is plenty for a gain that moves by a fraction of a decibel per period.
    const float start = float(start_);
    const float step = float((gain_ - start_) / double(kControlPeriod));
    for (uint32_t i = 0; i < kControlPeriod; ++i) gains_[i] = start + step * float(i + 1);
}

}  // namespace ve::controls
