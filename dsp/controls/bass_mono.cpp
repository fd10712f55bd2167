#include "dsp/controls/bass_mono.h"

#include <cmath>

#include "dsp/controls/control_period.h"

namespace ve::controls {

void BassMono::open(double sampleRate, uint32_t smoothing, double cornerHz) {
    sampleRate_ = sampleRate;
    smoothing_ = smoothing;
    fade_.jumpTo(0.0);
    corner_.jumpTo(std::log2(cornerHz));
    design(cornerHz);
    reset();
}

void BassMono::reset() {
    for (SectionState& s : midState_) s = SectionState{};
    for (SectionState& s : sideState_) s = SectionState{};
    fade_.finish();
    corner_.finish();
    if (designed_ != corner_.current()) design(std::exp2(corner_.current()));
}

void BassMono::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    // Switching on from rest: the filters start from silence, as they would on a fresh stream.
    if (enabled && !active()) {
        for (SectionState& s : midState_) s = SectionState{};
        for (SectionState& s : sideState_) s = SectionState{};
    }
    enabled_ = enabled;
    fade_.moveTo(enabled ? 1.0 : 0.0, smoothing_);
}

void BassMono::setCorner(double hz) {
    // The ramp counts periods, not frames.
    const uint32_t periods = (smoothing_ + kControlPeriod - 1) / kControlPeriod;
    corner_.moveTo(std::log2(hz), active() ? periods : 0);
    if (!corner_.ramping()) design(hz);
}

void BassMono::design(double hz) {
    butterworth4AllPass(hz, sampleRate_, allPass_);
    butterworth4HighPass(hz, sampleRate_, highPass_);
    designed_ = std::log2(hz);
}

void BassMono::run(float* left, float* right, std::size_t n) {
    fade_.fill(fadeGains_, n);
    for (std::size_t i = 0; i < n; ++i) {
        const double l = left[i], r = right[i];
        double m = 0.5 * (l + r), s = 0.5 * (l - r);
        m = runSection(allPass_[1], midState_[1], runSection(allPass_[0], midState_[0], m));
        s = runSection(highPass_[0], sideState_[0], s);
        s = runSection(highPass_[1], sideState_[1], s);
        s = runSection(highPass_[0], sideState_[2], s);
        s = runSection(highPass_[1], sideState_[3], s);
        const double f = fadeGains_[i];
        left[i] = float(l + f * ((m + s) - l));
        right[i] = float(r + f * ((m - s) - r));
    }
}

void BassMono::endPeriod() {
    if (corner_.ramping()) {
        corner_.advance(1);
        design(std::exp2(corner_.current()));
    }
}

}  // namespace ve::controls
