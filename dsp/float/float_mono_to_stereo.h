#pragma once
// Mono to stereo at full resolution: the left output is the input through the rate's FIR filter
// with the wet gain, the right output the input delayed by the filter's latency with the dry gain.
//
//   left[t] = wet sum_k taps[k] x[t - k],   right[t] = dry x[t - latency]
//
// Sums are formed in double in a fixed order, so the output does not depend on how a stream is
// split into calls. Non-finite input samples count as silence.

#include <cstddef>
#include <cstdint>

#include "dsp/design/engine_design.h"
#include "dsp/float/float_kernels.h"

namespace ve {

class FloatMonoToStereo {
  public:
    static constexpr uint32_t kBlock = 256;

    bool open(const ve32::MonoToStereoDesign& design);
    // `in` may be the same array as outLeft or outRight.
    void process(const float* in, float* outLeft, float* outRight, std::size_t frames);
    void reset();
    uint32_t latency() const { return uint32_t(latency_); }

  private:
    void processBlock(const float* in, float* outLeft, float* outRight, std::size_t n);

    int32_t tapCount_ = 0;
    int32_t latency_ = 0;
    double taps_[ve32::kMaxFirTaps] = {};  // the wet gain folded in
    double dryGain_ = 1.0;
    const FloatKernels* kernels_ = nullptr;
    // The last tapCount - 1 inputs, then the current block.
    double history_[ve32::kMaxFirTaps - 1 + kBlock] = {};
};

}  // namespace ve
