#include "dsp/controls/level_match.h"

#include <algorithm>
#include <cmath>

#include "dsp/controls/control_period.h"
#include "dsp/float/sample_checks.h"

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

bool LevelMatch::open(double sampleRate, uint32_t smoothing) {
    sampleRate_ = sampleRate;
    if (!spectrum_.open(sampleRate, kMeasureSeconds)) return false;
    grid_.open(sampleRate);
    std::fill(std::begin(predictedMid_), std::end(predictedMid_), 1.0);
    std::fill(std::begin(predictedSide_), std::end(predictedSide_), 1.0);
    keep_ = std::exp(-double(kControlPeriod) / (kMeasureSeconds * sampleRate));
    // The gain settles within about the time a setting takes to move.
    smoothing_ = periodSmoothing(0.5 * double(smoothing) / sampleRate, sampleRate);
    primeFrames_ = kPriorSeconds * sampleRate;
    kWeighting(sampleRate, weighting_);
    reset();
    return true;
}

void LevelMatch::clearMeasurements() {
    for (auto& channel : inputState_) channel[0] = channel[1] = SectionState{};
    for (auto& channel : outputState_) channel[0] = channel[1] = SectionState{};
    periodInput_ = periodOutput_ = periodMid_ = periodSide_ = 0.0;
    periodFrames_ = 0;
    input_ = output_ = mid_ = side_ = 0.0;
    primed_ = false;
    spectrum_.reset();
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
                            : 1.0 / std::sqrt(predicted(predictedMid_, predictedSide_));
    return std::clamp(gain, 1.0 / limit, limit);
}

double LevelMatch::predicted(const double* mid, const double* side) const {
    double out = 0.0, in = 0.0;
    if (spectrum_.ready()) {
        const double* m = spectrum_.mid();
        const double* s = spectrum_.side();
        for (int b = 0; b < ResponseGrid::kPoints; ++b) {
            out += m[b] * mid[b] + s[b] * side[b];
            in += m[b] + s[b];
        }
    }
    if (!(in > 0.0)) {
        // Nothing analysed yet: pink noise with the mid and side measured so far.
        const double m = mid_ > 0.0 || side_ > 0.0 ? mid_ : 1.0;
        out = m * grid_.average(mid) + side_ * grid_.average(side);
        in = m + side_;
    }
    return std::max(out / in, 1e-12);
}

void LevelMatch::setPredictedGains(const double* mid, const double* side) {
    const double before = predicted(predictedMid_, predictedSide_);
    std::copy(mid, mid + ResponseGrid::kPoints, predictedMid_);
    std::copy(side, side + ResponseGrid::kPoints, predictedSide_);
    if (primed_) output_ *= predicted(predictedMid_, predictedSide_) / before;
}

void LevelMatch::run(const float* const* in, int inputChannels, float* const* out, std::size_t n,
                     uint32_t phase) {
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
        if (inputChannels == 2) {
            spectrum_.add(0.5 * (double(in[0][i]) + in[1][i]), 0.5 * (double(in[0][i]) - in[1][i]));
        } else {
            spectrum_.add(in[0][i], 0.0);
        }
        periodMid_ += m * m;
        periodSide_ += s * s;
        periodInput_ += 0.5 * (l * l + r * r);
        const double a = weighted(weighting_, outputState_[0], out[0][i]);
        const double b = weighted(weighting_, outputState_[1], out[1][i]);
        periodOutput_ += 0.5 * (a * a + b * b);
        const double g = start_ + step * double(phase + i + 1);
        out[0][i] = toFiniteFloat(double(out[0][i]) * g);
        out[1][i] = toFiniteFloat(double(out[1][i]) * g);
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
            output_ = input_ * predicted(predictedMid_, predictedSide_);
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
