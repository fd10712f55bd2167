#include "dsp/float/float_mono_to_stereo.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "dsp/float/denormal_guard.h"
#include "dsp/float/sample_checks.h"

namespace ve {

bool FloatMonoToStereo::open(const ve32::MonoToStereoDesign& design) {
    if (design.tapCount < 1 || design.tapCount > ve32::kMaxFirTaps || design.latency < 0 ||
        design.latency > design.tapCount - 1) {
        return false;
    }
    tapCount_ = design.tapCount;
    latency_ = design.latency;
    for (int32_t k = 0; k < tapCount_; ++k) taps_[k] = design.taps[k] * design.wetGain;
    dryGain_ = design.dryGain;
    reset();
    return true;
}

void FloatMonoToStereo::reset() {
    std::fill(std::begin(history_), std::end(history_), 0.0f);
}

void FloatMonoToStereo::process(const float* in, float* outLeft, float* outRight,
                                std::size_t frames) {
    DenormalGuard guard;
    while (frames > 0) {
        const std::size_t n = std::min<std::size_t>(frames, kBlock);
        processBlock(in, outLeft, outRight, n);
        in += n;
        outLeft += n;
        outRight += n;
        frames -= n;
    }
}

void FloatMonoToStereo::processBlock(const float* in, float* outLeft, float* outRight,
                                     std::size_t n) {
    const std::size_t past = std::size_t(tapCount_ - 1);
    float* block = history_ + past;  // block[i] = x[t], block[i - k] = x[t - k]
    copyFinite(in, block, n);
    // Tap by tap over the block: each sum still adds its products in tap order.
    for (std::size_t i = 0; i < n; ++i) sums_[i] = taps_[0] * double(block[i]);
    for (int32_t k = 1; k < tapCount_; ++k) {
        const double tap = taps_[k];
        const float* x = block - k;
        for (std::size_t i = 0; i < n; ++i) sums_[i] += tap * double(x[i]);
    }
    const float* dry = block - latency_;
    for (std::size_t i = 0; i < n; ++i) {
        outRight[i] = float(dryGain_ * double(dry[i]));
        outLeft[i] = float(sums_[i]);
    }
    std::memmove(history_, history_ + n, past * sizeof(float));
}

}  // namespace ve
