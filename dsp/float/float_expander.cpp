#include "dsp/float/float_expander.h"

#include <algorithm>

#include "dsp/float/denormal_guard.h"
#include "dsp/float/sample_checks.h"

namespace ve {
namespace {

BiquadCoefficients widen(const ve32::SectionDesign& s) {
    return BiquadCoefficients{s.a1, s.a2, s.b1, s.b2};
}

}  // namespace

bool FloatExpander::open(const ve32::ExpanderDesign& design, uint32_t maxDelay,
                         uint32_t smoothing) {
    if (design.shapingSectionCount < 0 || design.shapingSectionCount > kMaxCascadeSections ||
        design.directDelay < 0) {
        return false;
    }
    highPass_.gain = design.highPassGain;
    highPass_.sectionCount = 1;
    highPass_.sections[0] = widen(design.highPass);
    shaping_.gain = design.shapingGain;
    shaping_.sectionCount = design.shapingSectionCount;
    for (int32_t s = 0; s < design.shapingSectionCount; ++s) {
        shaping_.sections[s] = widen(design.shaping[s]);
    }
    directDelay_ = design.directDelay;
    kernel_ = &cascadeKernel();
    for (DelayLine& line : lines_) {
        if (!line.allocate(maxDelay + uint32_t(directDelay_), kBlock)) return false;
    }
    smoothing_ = smoothing;
    for (DelayTap& tap : taps_) {
        tap.setFadeLength(smoothing);
        tap.jumpTo(0);
    }
    updateTargets(0);
    reset();
    return true;
}

void FloatExpander::setGains(double inputLeft, double inputRight, double spread, double center) {
    inputGain_[0] = inputLeft;
    inputGain_[1] = inputRight;
    spread_ = spread;
    center_ = center;
    updateTargets(smoothing_);
}

void FloatExpander::updateTargets(uint32_t length) {
    for (int ch = 0; ch < 2; ++ch) {
        const double input = inputGain_[ch];
        cross_[ch].moveTo(input * spread_ * 0.25, length);
        own_[ch].moveTo(input * spread_ * center_ * -0.25, length);
        direct_[ch].moveTo(input, length);
    }
}

void FloatExpander::setDelays(uint32_t left, uint32_t right) {
    taps_[0].moveTo(left);
    taps_[1].moveTo(right);
}

void FloatExpander::reset() {
    for (int ch = 0; ch < 2; ++ch) {
        lines_[ch].clear();
        taps_[ch].finish();
        cross_[ch].finish();
        own_[ch].finish();
        direct_[ch].finish();
    }
    highPassState_ = CascadeState{};
    shapingState_ = CascadeState{};
}

void FloatExpander::process(const float* inLeft, const float* inRight, float* outLeft,
                            float* outRight, std::size_t frames) {
    DenormalGuard guard;
    const float* in[2] = {inLeft, inRight};
    float* out[2] = {outLeft, outRight};
    while (frames > 0) {
        // A block never runs past the end of a delay fade, so every block reads at most two
        // positions per channel.
        std::size_t n = std::min<std::size_t>(frames, kBlock);
        for (const DelayTap& tap : taps_) {
            if (tap.fading()) n = std::min<std::size_t>(n, tap.fadeRemaining());
        }
        processBlock(in, out, n);
        for (int ch = 0; ch < 2; ++ch) {
            in[ch] += n;
            out[ch] += n;
        }
        frames -= n;
    }
}

void FloatExpander::processBlock(const float* in[2], float* out[2], std::size_t n) {
    // Every input sample is read before any output is written, so outputs may alias inputs.
    for (int ch = 0; ch < 2; ++ch) {
        copyFinite(in[ch], input_[ch], n);
        lines_[ch].write(input_[ch], n);
    }
    for (int ch = 0; ch < 2; ++ch) {
        taps_[ch].read(lines_[ch], 0, n, delayed_[ch], readScratch_);
        taps_[ch].read(lines_[ch], uint32_t(directDelay_), n, directDelayed_[ch], readScratch_);
        taps_[ch].advance(n);
    }

    // Each channel's high-pass takes the other channel's input.
    double* const highPassed[2] = {highPassed_[0], highPassed_[1]};
    for (int ch = 0; ch < 2; ++ch) {
        const int other = 1 - ch;
        double* gain = gains_[0];
        cross_[other].fill(gain, n);
        for (std::size_t i = 0; i < n; ++i) highPassed_[ch][i] = gain[i] * delayed_[other][i];
    }
    kernel_->run(highPass_, highPassState_, highPassed, n);

    double* const shaped[2] = {shaped_[0], shaped_[1]};
    for (int ch = 0; ch < 2; ++ch) {
        double* gain = gains_[1];
        own_[ch].fill(gain, n);
        for (std::size_t i = 0; i < n; ++i) {
            shaped_[ch][i] = gain[i] * delayed_[ch][i] + highPassed_[ch][i];
        }
    }
    kernel_->run(shaping_, shapingState_, shaped, n);

    for (int ch = 0; ch < 2; ++ch) {
        double* gain = gains_[2];
        direct_[ch].fill(gain, n);
        for (std::size_t i = 0; i < n; ++i) {
            out[ch][i] = float(gain[i] * directDelayed_[ch][i] + shaped_[ch][i]);
        }
    }
}

}  // namespace ve
