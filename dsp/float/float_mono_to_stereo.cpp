/*
 * Turns one mono stream into a filtered left channel and a delayed, scaled right channel. open
 * checks a design, folds the wet gain into the taps, picks the kernel table and clears the
 * history, so it must succeed before process is called. process cuts a call into blocks of at most
 * kBlock frames. Each block is widened into history_ right after the kept past inputs, filtered
 * into outLeft and scaled into outRight from that one buffer. The block's last tapCount - 1 inputs
 * then move to the front for the next block.
 */
#include "dsp/float/float_mono_to_stereo.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "dsp/float/denormal_guard.h"

namespace ve {

bool FloatMonoToStereo::open(const ve32::MonoToStereoDesign& design) {
    // Latency can be at most tapCount - 1 so that block - latency never reaches before history_. A
    // rejected design leaves every field as it was.
    if (design.tapCount < 1 || design.tapCount > ve32::kMaxFirTaps || design.latency < 0 ||
        design.latency > design.tapCount - 1) {
        return false;
    }
    tapCount_ = design.tapCount;
    latency_ = design.latency;
    // With taps {0.5, 0.25} and wetGain 2, taps_ holds {1.0, 0.5}, so fir needs no separate gain
    // multiply.
    for (int32_t k = 0; k < tapCount_; ++k) taps_[k] = design.taps[k] * design.wetGain;
    dryGain_ = design.dryGain;
    kernels_ = &floatKernels();
    reset();
    return true;
}

void FloatMonoToStereo::reset() {
    // Zeroed history makes the first block see silence as its past inputs.
    std::fill(std::begin(history_), std::end(history_), 0.0);
}

void FloatMonoToStereo::process(const float* in, float* outLeft, float* outRight,
                                std::size_t frames) {
    DenormalGuard guard;
    while (frames > 0) {
        // A call of 600 frames runs as blocks of 256, 256 and 88.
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
    double* block = history_ + past;  // block[i] = x[t], block[i - k] = x[t - k]
    // The whole input block is copied before any output is written, which is what lets `in` share
    // an array with either output.
    kernels_->widenFinite(in, block, n);
    kernels_->fir(taps_, tapCount_, block, outLeft, n);
    // With latency 0 the right output reads the current sample.
    kernels_->scaleToFloat(block - latency_, dryGain_, outRight, n);
    // With tapCount 5 and n 256, history_[256..259] moves to [0..3]. memmove is used because the
    // ranges overlap when n is smaller than tapCount - 1.
    std::memmove(history_, history_ + n, past * sizeof(double));
}

}  // namespace ve
