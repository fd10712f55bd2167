/*
 * Blends the legacy engine's stereo output with the input delayed by the engine's latency, per
 * frame, at a width that ramps. It also crossfades towards a centred form built from the odd part
 * of the engine's filter. One buffer holds the last tapCount - 1 inputs followed by the block, so
 * both the delayed dry input and the filter read straight from it. Each block goes through run, or
 * through remember when the stage stands aside, so the history stays continuous.
 */
#include "dsp/controls/mono_to_stereo_width.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dsp/controls/response_model.h"
#include "dsp/float/denormal_guard.h"
#include "dsp/float/sample_checks.h"

namespace ve::controls {

bool MonoToStereoWidth::open(const ve32::MonoToStereoDesign& design, double sideScale,
                             uint32_t smoothing, uint32_t maxBlock) {
    // At least one tap keeps tapCount - 1, the history's length, from going negative.
    if (design.tapCount < 1 || design.tapCount > ve32::kMaxFirTaps) return false;
    tapCount_ = design.tapCount;
    latency_ = design.latency;
    sideScale_ = sideScale;
    smoothing_ = smoothing;
    try {
        odd_.assign(std::size_t(tapCount_), 0.0);
        // For 64 taps and blocks of 512 frames: 63 + 512 = 575 floats.
        history_.assign(std::size_t(tapCount_ - 1) + maxBlock, 0.0f);
        widths_.assign(maxBlock, 1.0);
        fades_.assign(maxBlock, 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    oddPart(design.taps, design.tapCount, odd_.data());
    width_.jumpTo(1.0);
    centred_.jumpTo(0.0);
    reset();
    return true;
}

void MonoToStereoWidth::reset() {
    std::fill(history_.begin(), history_.end(), 0.0f);
    width_.finish();
    centred_.finish();
}

void MonoToStereoWidth::setWidth(double fraction) {
    width_.moveTo(fraction, smoothing_);
}

void MonoToStereoWidth::setCentred(bool centred) {
    centred_.moveTo(centred ? 1.0 : 0.0, smoothing_);
}

bool MonoToStereoWidth::active() const {
    return width_.ramping() || width_.current() != 1.0 || centred_.ramping() ||
           centred_.current() != 0.0;
}

void MonoToStereoWidth::remember(const float* in, std::size_t n) {
    const std::size_t past = std::size_t(tapCount_ - 1);
    // With past = 3 and n = 1, the two newest kept frames move to the front and the new frame goes
    // last; a block at least as long as the history replaces it outright.
    if (n >= past) {
        copyFinite(in + (n - past), history_.data(), past);
    } else {
        std::memmove(history_.data(), history_.data() + n, (past - n) * sizeof(float));
        copyFinite(in, history_.data() + (past - n), n);
    }
}

void MonoToStereoWidth::run(const float* x, float* left, float* right, std::size_t n) {
    DenormalGuard guard;
    const std::size_t past = std::size_t(tapCount_ - 1);
    float* block = history_.data() + past;
    copyFinite(x, block, n);
    width_.fill(widths_.data(), n);
    centred_.fill(fades_.data(), n);
    // Only the ends are checked: with fades that run in a straight line between them, both zero
    // means every one is.
    const bool anyCentred = fades_[0] != 0.0 || fades_[n - 1] != 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // Indices below zero reach back into the kept history, so this needs a latency of no more
        // than tapCount - 1.
        const double dry = block[std::ptrdiff_t(i) - latency_];
        const double k = widths_[i];
        // At full width the legacy output passes as it is: the blend would round it where dry and
        // wet differ by many orders of magnitude, and the stage must give the same bits as when
        // it stands aside.
        double l = k == 1.0 ? double(left[i]) : dry + k * (double(left[i]) - dry);
        double r = k == 1.0 ? double(right[i]) : dry + k * (double(right[i]) - dry);
        if (anyCentred) {
            double odd = 0.0;
            const float* newest = block + i;
            // Covers the newest frame and the tapCount - 1 frames before it, reaching into the
            // history as well.
            for (int32_t t = 0; t < tapCount_; ++t) odd += odd_[std::size_t(t)] * newest[-t];
            const double side = k * sideScale_ * odd;
            const double f = fades_[i];
            l += f * ((dry + side) - l);
            r += f * ((dry - side) - r);
        }
        left[i] = toFiniteFloat(l);
        right[i] = toFiniteFloat(r);
    }
    // The last past frames of history and block move to the front, where they become the next
    // block's history.
    std::memmove(history_.data(), history_.data() + n, past * sizeof(float));
}

}  // namespace ve::controls
