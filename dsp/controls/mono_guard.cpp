#include "dsp/controls/mono_guard.h"

#include <algorithm>
#include <cmath>

#include "dsp/controls/control_period.h"
#include "dsp/float/sample_checks.h"

namespace ve::controls {
namespace {

// The correlation of M + g S and M - g S from the mean squares m, s and the mean product c of M
// and S; 1 when there is nothing to correlate.
double correlationAt(double g, double m, double s, double c) {
    const double g2 = g * g;
    const double power = m + g2 * s;
    const double denominator = power * power - 4.0 * g2 * c * c;
    if (!(denominator > 0.0)) return 1.0;
    return (m - g2 * s) / std::sqrt(denominator);
}

constexpr double kMeterSeconds = 0.3;
constexpr double kDetectorSeconds = 0.05;

double balance(const meter::StereoMeter& m) {
    return 0.25 * (m.leftSquares() - m.rightSquares());
}

}  // namespace

void MonoGuard::open(double sampleRate, uint32_t smoothing) {
    sampleRate_ = sampleRate;
    smoothingPeriods_ = std::max<uint32_t>(1, (smoothing + kControlPeriod - 1) / kControlPeriod);
    meter_.setup(sampleRate, kMeterSeconds);
    detector_.setup(sampleRate, kDetectorSeconds);
    reset();
}

void MonoGuard::reset() {
    meter_.reset();
    detector_.reset();
    start_ = gain_ = 1.0;
}

void MonoGuard::setEnabled(bool enabled) {
    if (enabled_ && !enabled) returnStep_ = (1.0 - gain_) / double(smoothingPeriods_);
    enabled_ = enabled;
}

void MonoGuard::setAttack(double seconds) {
    attack_ = periodSmoothing(seconds, sampleRate_);
}

void MonoGuard::setRelease(double seconds) {
    release_ = periodSmoothing(seconds, sampleRate_);
}

void MonoGuard::run(float* left, float* right, std::size_t n, uint32_t phase) {
    // The meter sees the signal before the guard: the target follows from what the guard gets.
    meter_.add(left, right, n);
    detector_.add(left, right, n);
    const double step = (gain_ - start_) / double(kControlPeriod);
    for (std::size_t i = 0; i < n; ++i) {
        const double g = start_ + step * double(phase + i + 1);
        const double m = 0.5 * (double(left[i]) + double(right[i]));
        const double s = 0.5 * (double(left[i]) - double(right[i])) * g;
        left[i] = toFiniteFloat(m + s);
        right[i] = toFiniteFloat(m - s);
    }
}

double MonoGuard::targetGain() const {
    if (!enabled_) return 1.0;
    // Silence has no correlation: hold the gain where it is.
    if (meter_.midSquares() + meter_.sideSquares() < meter::StereoMeter::kSilence) return gain_;
    if (correlationAt(1.0, meter_.midSquares(), meter_.sideSquares(), balance(meter_)) >=
        threshold_) {
        return 1.0;
    }
    const double m = detector_.midSquares(), s = detector_.sideSquares();
    const double c = balance(detector_);
    if (correlationAt(1.0, m, s, c) >= threshold_) return 1.0;
    if (correlationAt(0.0, m, s, c) < threshold_) return 0.0;
    // The correlation falls as the side gain rises: halve the interval to the gain at which it
    // meets the threshold.
    double low = 0.0, high = 1.0;
    for (int i = 0; i < 20; ++i) {
        const double mid = 0.5 * (low + high);
        (correlationAt(mid, m, s, c) >= threshold_ ? low : high) = mid;
    }
    return low;
}

void MonoGuard::endPeriod() {
    start_ = gain_;
    if (!enabled_) {
        gain_ = std::min(1.0, gain_ + std::max(returnStep_, 1e-9));
        return;
    }
    const double target = targetGain();
    const double coefficient = target < gain_ ? attack_ : release_;
    gain_ += (target - gain_) * coefficient;
}

}  // namespace ve::controls
