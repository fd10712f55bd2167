/*
 * Runs the stereo expander on float blocks. open validates the design, copies its filter sections,
 * picks a path function once and sizes the input history, and it must succeed before process is
 * called. process cuts each call into blocks that never cross the end of a delay crossfade.
 * processBlock writes the input into the shared history, reads the two delay taps per channel, and
 * gathers the gains, either per frame or as one pair. It then hands everything to the chosen path
 * function, whose filter state carries across blocks.
 */
#include "dsp/float/float_expander.h"

#include <algorithm>

#include "dsp/float/denormal_guard.h"

namespace ve {
namespace {

BiquadCoefficients widen(const ve32::SectionDesign& s) {
    return BiquadCoefficients{s.a1, s.a2, s.b1, s.b2};
}

}  // namespace

bool FloatExpander::open(const ve32::ExpanderDesign& design, uint32_t maxDelay,
                         uint32_t smoothing) {
    // A design is rejected before any member is touched, so a failed open leaves the previous
    // filter setup in place.
    if (design.shapingSectionCount < 0 || design.shapingSectionCount > kMaxCascadeSections ||
        design.directDelay < 0) {
        return false;
    }
    CascadeSetup& highPass = path_.highPass;
    highPass.gain = design.highPassGain;
    highPass.sectionCount = 1;
    highPass.sections[0] = widen(design.highPass);
    CascadeSetup& shaping = path_.shaping;
    shaping.gain = design.shapingGain;
    shaping.sectionCount = design.shapingSectionCount;
    for (int32_t s = 0; s < design.shapingSectionCount; ++s) {
        shaping.sections[s] = widen(design.shaping[s]);
    }
    directDelay_ = design.directDelay;
    // Fixed for the life of the engine, so every block runs the same arithmetic.
    kernels_ = &floatKernels();
    runPath_ = kernels_->expanderPathFor(path_);
    // The chosen table may have no form for these section counts; the scalar table's path covers
    // them.
    if (runPath_ == nullptr) runPath_ = scalarFloatKernels().expanderPathFor(path_);
    // The direct tap reads directDelay_ frames behind the other tap, so the history must reach
    // both that far and maxDelay back.
    if (!history_.allocate(maxDelay + uint32_t(directDelay_), kBlock)) return false;
    smoothing_ = smoothing;
    for (DelayTap& tap : taps_) {
        tap.setFadeLength(smoothing);
        tap.jumpTo(0);
    }
    // A length of zero makes the ramps take the default gains at once, so the first block has no
    // fade-in.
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

// Example: with input 1, spread 2 and center 0.5, cross is 0.5, own is -0.25 and direct is 1.
void FloatExpander::updateTargets(uint32_t length) {
    for (int ch = 0; ch < 2; ++ch) {
        const double input = inputGain_[ch];
        cross_[ch].moveTo(input * spread_ * 0.25, length);
        own_[ch].moveTo(input * spread_ * center_ * -0.25, length);
        direct_[ch].moveTo(input, length);
    }
}

void FloatExpander::setHighPass(const ve32::ExpanderDesign& design) {
    // Same kind of section, new numbers: the chosen path still fits.
    path_.highPass.gain = design.highPassGain;
    path_.highPass.sections[0] = widen(design.highPass);
}

void FloatExpander::setDelays(uint32_t left, uint32_t right) {
    taps_[0].moveTo(left);
    taps_[1].moveTo(right);
}

void FloatExpander::reset() {
    history_.clear();
    for (int ch = 0; ch < 2; ++ch) {
        taps_[ch].finish();
        cross_[ch].finish();
        own_[ch].finish();
        direct_[ch].finish();
    }
    pathState_ = ExpanderPathState{};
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
    history_.write(in[0], in[1], n, *kernels_);
    ExpanderPathBlock block;
    for (int ch = 0; ch < 2; ++ch) {
        // Each of the two reads gets its own scratch half, so the second read cannot overwrite the
        // samples the first one returned.
        block.delayed[ch] = taps_[ch].readPairs(history_, 0, n, ch, fades_[0]);
        block.directDelayed[ch] =
            taps_[ch].readPairs(history_, uint32_t(directDelay_), n, ch, fades_[1]);
        taps_[ch].advance(n);
    }

    // Channel c's high-pass takes the other channel's input, so its cross gain is the other's.
    LinearRamp* const pairs[3][2] = {
        {&cross_[1], &cross_[0]}, {&own_[0], &own_[1]}, {&direct_[0], &direct_[1]}};
    block.gainsMove = false;
    // If any one of the six ramps moves, all three gains go per frame, so the path function
    // follows a single mode.
    for (const auto& pair : pairs) {
        block.gainsMove = block.gainsMove || pair[0]->ramping() || pair[1]->ramping();
    }
    for (int g = 0; g < 3; ++g) {
        if (block.gainsMove) {
            // Stride 2 puts the left and right values of frame t at 2t and 2t + 1, the pair layout
            // that ExpanderPathBlock expects.
            pairs[g][0]->fill(gains_[g], n, 2);
            pairs[g][1]->fill(gains_[g] + 1, n, 2);
        } else {
            // Only the first pair is read while gains hold, so nothing is filled beyond it.
            gains_[g][0] = pairs[g][0]->current();
            gains_[g][1] = pairs[g][1]->current();
        }
    }
    block.cross = gains_[0];
    block.own = gains_[1];
    block.direct = gains_[2];
    block.out[0] = out[0];
    block.out[1] = out[1];
    block.frames = n;
    runPath_(path_, pathState_, block);
}

}  // namespace ve
