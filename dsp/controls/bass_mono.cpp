/*
 * open and reset set the ramps and design the crossover sections. setEnabled and setCorner start a
 * fade or a glide, and run advances both frame by frame while mixing in the filtered signal.
 * phase_ is shared with skip and counts frames within a glide step.
 */
#include "dsp/controls/bass_mono.h"

#include <algorithm>
#include <cmath>

#include "dsp/controls/control_period.h"
#include "dsp/float/sample_checks.h"

namespace ve::controls {

void BassMono::open(double sampleRate, uint32_t smoothing, double cornerHz) {
    sampleRate_ = sampleRate;
    smoothing_ = smoothing;
    fade_.jumpTo(0.0);
    corner_.jumpTo(std::log2(cornerHz));
    targetHz_ = cornerHz;
    design(cornerHz);
    reset();
}

void BassMono::reset() {
    phase_ = 0;
    for (SectionState& s : midState_) s = SectionState{};
    for (SectionState& s : sideState_) s = SectionState{};
    fade_.finish();
    corner_.finish();
    design(targetHz_);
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
    // The ramp counts glide steps, not frames.
    const uint32_t steps = uint32_t((smoothing_ + kGlideStep - 1) / kGlideStep);
    targetHz_ = hz;
    // While inactive, the corner jumps, so the sections are designed at once.
    corner_.moveTo(std::log2(hz), active() ? steps : 0);
    if (!corner_.ramping()) design(hz);
}

void BassMono::design(double hz) {
    // The split is kept below 0.45 of the sample rate; for example, a 75 Hz corner splits at 135
    // Hz.
    const double split = std::min(hz * kSplitAboveCorner, 0.45 * sampleRate_);
    butterworth4AllPass(split, sampleRate_, allPass_);
    butterworth4HighPass(split, sampleRate_, highPass_);
}

void BassMono::run(float* left, float* right, std::size_t n) {
    fade_.fill(fadeGains_, n);
    for (std::size_t i = 0; i < n; ++i) {
        if (phase_ == 0 && corner_.ramping()) {
            corner_.advance(1);
            // The last step designs at targetHz_ itself, not at exp2 of its logarithm.
            design(corner_.ramping() ? std::exp2(corner_.current()) : targetHz_);
        }
        phase_ = (phase_ + 1) % kGlideStep;
        const double l = left[i], r = right[i];
        double m = 0.5 * (l + r), s = 0.5 * (l - r);
        m = runSection(allPass_[1], midState_[1], runSection(allPass_[0], midState_[0], m));
        s = runSection(highPass_[0], sideState_[0], s);
        // The side runs through both high-pass sections twice, with separate state each time,
        // which doubles the order.
        s = runSection(highPass_[1], sideState_[1], s);
        s = runSection(highPass_[0], sideState_[2], s);
        s = runSection(highPass_[1], sideState_[3], s);
        const double f = fadeGains_[i];
        // Since m = (l + r) / 2 and s = (l - r) / 2, before filtering m + s is l and m - s is r. f
        // moves each channel from the untouched value at 0 to the filtered one at 1.
        left[i] = toFiniteFloat(l + f * ((m + s) - l));
        right[i] = toFiniteFloat(r + f * ((m - s) - r));
    }
}

}  // namespace ve::controls
