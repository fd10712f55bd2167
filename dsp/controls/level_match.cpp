#include "dsp/controls/level_match.h"

#include <algorithm>
#include <cmath>

#include "dsp/controls/control_period.h"

namespace ve::controls {
namespace {

// K-weighted mean square per channel below which a period counts as silence (-70 dB), as
// loudness meters gate: silence and fading tails say nothing about the engine's gain.
constexpr double kGate = 1e-7;
// Time over which the measurement averages.
constexpr double kMeasureSeconds = 2.0;
// Weight of the prediction when the first audio arrives, in seconds of audio.
constexpr double kPriorSeconds = 0.25;

double weighted(const Section (&w)[2], SectionState (&s)[2], double x) {
    return runSection(w[1], s[1], runSection(w[0], s[0], x));
}

}  // namespace

double periodSmoothing(double seconds, double sampleRate) {
    const double periods = seconds * sampleRate / double(kControlPeriod);
    return periods <= 1.0 ? 1.0 : 1.0 - std::exp(-1.0 / periods);
}

void LevelMatch::open(double sampleRate, uint32_t smoothing) {
    sampleRate_ = sampleRate;
    keep_ = std::exp(-double(kControlPeriod) / (kMeasureSeconds * sampleRate));
    // The gain settles within about the time a setting takes to move.
    smoothing_ = periodSmoothing(0.5 * double(smoothing) / sampleRate, sampleRate);
    primeFrames_ = kPriorSeconds * sampleRate;
    kWeighting(sampleRate, weighting_);
    reset();
}

void LevelMatch::clearMeasurements() {
    for (auto& channel : inputState_) channel[0] = channel[1] = SectionState{};
    for (auto& channel : outputState_) channel[0] = channel[1] = SectionState{};
    periodInput_ = periodOutput_ = periodMid_ = periodSide_ = 0.0;
    periodFrames_ = 0;
    input_ = output_ = mid_ = side_ = 0.0;
    primed_ = false;
}

void LevelMatch::reset() {
    clearMeasurements();
    start_ = gain_ = target_ = enabled_ ? targetGain() : 1.0;
}

void LevelMatch::setEnabled(bool enabled) {
    // Measurements from before the switch was last off belong to other material and settings.
    if (enabled && !active()) clearMeasurements();
    enabled_ = enabled;
}

double LevelMatch::targetGain() const {
    const double limit = std::pow(10.0, kLimitDb / 20.0);
    const double gain = primed_ && output_ > 0.0
                            ? std::sqrt(input_ / output_)
                            : 1.0 / std::sqrt(predicted(1.0, 0.0, predictedMid_, predictedSide_));
    return std::clamp(gain, 1.0 / limit, limit);
}

double LevelMatch::predicted(double midWeight, double sideWeight, double mid, double side) const {
    const double total = midWeight + sideWeight;
    if (!(total > 0.0)) return mid;
    return (midWeight * mid + sideWeight * side) / total;
}

void LevelMatch::setPredictedGains(double mid, double side) {
    mid = std::max(mid, 1e-12);
    side = std::max(side, 1e-12);
    if (primed_) {
        const double before = predicted(mid_, side_, predictedMid_, predictedSide_);
        const double after = predicted(mid_, side_, mid, side);
        if (before > 0.0) output_ *= after / before;
    }
    predictedMid_ = mid;
    predictedSide_ = side;
}

void LevelMatch::run(const float* const* in, int inputChannels, float* const* out,
                     std::size_t n, uint32_t phase) {
    const double step = (gain_ - start_) / double(kControlPeriod);
    for (std::size_t i = 0; i < n; ++i) {
        double l, r;
        if (inputChannels == 2) {
            l = weighted(weighting_, inputState_[0], in[0][i]);
            r = weighted(weighting_, inputState_[1], in[1][i]);
        } else {
            l = r = weighted(weighting_, inputState_[0], in[0][i]);
        }
        const double m = 0.5 * (l + r), s = 0.5 * (l - r);
        periodMid_ += m * m;
        periodSide_ += s * s;
        periodInput_ += 0.5 * (l * l + r * r);
        const double a = weighted(weighting_, outputState_[0], out[0][i]);
        const double b = weighted(weighting_, outputState_[1], out[1][i]);
        periodOutput_ += 0.5 * (a * a + b * b);
        const double g = start_ + step * double(phase + i + 1);
        out[0][i] = float(double(out[0][i]) * g);
        out[1][i] = float(double(out[1][i]) * g);
    }
    periodFrames_ += uint32_t(n);
}

void LevelMatch::endPeriod() {
    if (periodFrames_ > 0 && periodInput_ / double(periodFrames_) > kGate) {
        if (!primed_) {
            // The prediction stands in for audio not yet heard.
            const double scale = primeFrames_ / double(periodFrames_);
            input_ = periodInput_ * scale;
            mid_ = periodMid_ * scale;
            side_ = periodSide_ * scale;
            output_ = input_ * predicted(mid_, side_, predictedMid_, predictedSide_);
            primed_ = true;
        }
        input_ = keep_ * input_ + periodInput_;
        output_ = keep_ * output_ + periodOutput_;
        mid_ = keep_ * mid_ + periodMid_;
        side_ = keep_ * side_ + periodSide_;
    }
    periodInput_ = periodOutput_ = periodMid_ = periodSide_ = 0.0;
    periodFrames_ = 0;

    const double target = enabled_ ? targetGain() : 1.0;
    target_ = target;
    start_ = gain_;
    double next = gain_ + (target_ - gain_) * smoothing_;
    // Back at unity when switched off: land on it exactly, so the stage can stand aside.
    if (!enabled_ && std::fabs(next - 1.0) < 1e-6) next = 1.0;
    gain_ = next;
}

}  // namespace ve::controls
