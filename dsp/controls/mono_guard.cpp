#include "dsp/controls/mono_guard.h"

#include <algorithm>
#include <cmath>

#include "dsp/controls/control_period.h"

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

}  // namespace

void MonoGuard::open(double sampleRate) {
    sampleRate_ = sampleRate;
    meter_.setup(sampleRate);
    reset();
}

void MonoGuard::reset() {
    meter_.reset();
    start_ = gain_ = 1.0;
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
    const double step = (gain_ - start_) / double(kControlPeriod);
    for (std::size_t i = 0; i < n; ++i) {
        const double g = start_ + step * double(phase + i + 1);
        const double m = 0.5 * (double(left[i]) + double(right[i]));
        const double s = 0.5 * (double(left[i]) - double(right[i])) * g;
        left[i] = float(m + s);
        right[i] = float(m - s);
    }
}

double MonoGuard::targetGain() const {
    if (!enabled_) return 1.0;
    const double ll = meter_.leftSquares(), rr = meter_.rightSquares();
    const double m = meter_.midSquares(), s = meter_.sideSquares();
    // Silence has no correlation: hold the gain where it is.
    if (m + s < meter::StereoMeter::kSilence) return gain_;
    const double c = 0.25 * (ll - rr);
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
    const double target = targetGain();
    start_ = gain_;
    const double coefficient = target < gain_ ? attack_ : release_;
    double next = gain_ + (target - gain_) * coefficient;
    // Landing on 1 exactly lets the stage stand aside once the guard is off and released.
    if (std::fabs(next - 1.0) < 1e-6 && target == 1.0) next = 1.0;
    gain_ = next;
}

}  // namespace ve::controls
