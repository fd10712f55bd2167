#include "dsp/controls/level_match.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "dsp/controls/vector_clones.h"

namespace ve::controls {
namespace {

// K-weighted mean square of a snapshot's mid plus side below which it counts as silence
// (about -70 dB), as loudness meters gate: silence and fading tails say nothing about the
// material. In the snapshots' own scale: a Hann window's bins 1 .. n/2 hold n^2 x 3/16 times the
// mean square.
constexpr double kGate = 1e-7;
// Time over which the measurement averages.
constexpr double kMeasureSeconds = 2.0;

// 1, 2, ... kControlPeriod: the frame numbers of a ramp, as floats.
constexpr std::array<float, kControlPeriod> kFrameNumbers = [] {
    std::array<float, kControlPeriod> numbers{};
    for (uint32_t i = 0; i < kControlPeriod; ++i) numbers[i] = float(i + 1);
    return numbers;
}();

VE_VECTOR_CLONES void rampInto(float* __restrict gains, float start, float step,
                               const float* __restrict frameNumbers, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) gains[i] = start + step * frameNumbers[i];
}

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
    keep_ = std::exp(-double(snapshots_.hop()) / (kMeasureSeconds * sampleRate));
    gate_ = kGate * 3.0 / 16.0 * double(snapshots_.size()) * double(snapshots_.size());
    // The gain settles within about the time a setting takes to move.
    smoothing_ = periodSmoothing(0.5 * double(smoothing) / sampleRate, sampleRate);
    reset();
    return true;
}

void LevelMatch::clearMeasurements() {
    snapshots_.reset();
    snapshotAt_ = SpectralSnapshots::kNoWindow;
    std::fill(std::begin(mid_), std::end(mid_), 0.0);
    std::fill(std::begin(side_), std::end(side_), 0.0);
    heard_ = false;
    predict();
}

void LevelMatch::reset() {
    clearMeasurements();
    start_ = gain_ = target_ = enabled_ ? targetGain() : 1.0;
    rampGains();
}

void LevelMatch::setEnabled(bool enabled) {
    // Measurements from before the switch was last off belong to other material.
    if (enabled && !active()) clearMeasurements();
    enabled_ = enabled;
}

double LevelMatch::targetGain() const {
    return heldGain_;
}

void LevelMatch::predict() {
    static const double limit = std::pow(10.0, kLimitDb / 20.0);
    heldGain_ = std::clamp(1.0 / std::sqrt(predicted()), 1.0 / limit, limit);
}

double LevelMatch::predicted() const {
    double out = 0.0, in = 0.0;
    if (heard_) {
        for (int b = 0; b < ResponseGrid::kPoints; ++b) {
            out += mid_[b] * predictedMid_[b] + side_[b] * predictedSide_[b];
            in += mid_[b] + side_[b];
        }
    }
    if (!(in > 0.0)) {
        // Nothing heard yet: pink noise in the middle.
        out = grid_.average(predictedMid_);
        in = 1.0;
    }
    return std::max(out / in, 1e-12);
}

void LevelMatch::setPredictedGains(const double* mid, const double* side) {
    std::copy(mid, mid + ResponseGrid::kPoints, predictedMid_);
    std::copy(side, side + ResponseGrid::kPoints, predictedSide_);
    predict();
}

void LevelMatch::takeSnapshot() {
    const SpectralSnapshots::Snapshot& s = snapshots_.last();
    double total = 0.0;
    for (int b = 0; b < ResponseGrid::kPoints; ++b) total += s.mid[b] + s.side[b];
    // Audio near the edge of the float range can overflow the transform; such a snapshot says
    // nothing, like a silent one.
    if (!(total > gate_) || !std::isfinite(total)) return;
    const double keep = heard_ ? keep_ : 0.0;
    for (int b = 0; b < ResponseGrid::kPoints; ++b) {
        mid_[b] = keep * mid_[b] + s.mid[b];
        side_[b] = keep * side_[b] + s.side[b];
    }
    heard_ = true;
    predict();
}

void LevelMatch::measure(const float* const* in, int inputChannels, std::size_t n) {
    snapshotAt_ = snapshots_.add(in, inputChannels, n);
}

void LevelMatch::gains(float* gains, std::size_t n, uint32_t phase) const {
    rampInto(gains, rampStart_, rampStep_, kFrameNumbers.data() + phase, n);
}

void LevelMatch::reach(std::size_t done) {
    if (snapshotAt_ != SpectralSnapshots::kNoWindow && snapshotAt_ <= done) {
        snapshotAt_ = SpectralSnapshots::kNoWindow;
        takeSnapshot();
    }
}

void LevelMatch::endPeriod() {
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
    rampStart_ = float(start_);
    rampStep_ = float((gain_ - start_) / double(kControlPeriod));
}

}  // namespace ve::controls
