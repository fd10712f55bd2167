#include "dsp/components/fpu/fpu_fir_filter.h"

#include <algorithm>
#include <cstddef>

#include "dsp/components/allocation.h"
#include "dsp/components/fpu/fpu_array_routines.h"
#include "dsp/components/fpu/fpu_block_entry.h"
#include "dsp/components/fpu/fpu_channel_buffer.h"
#include "dsp/components/fpu/fpu_kernels.h"

namespace ve32 {

FpuFirFilter::FpuFirFilter(const FirParams& params)
    : tapCount(params.tapCount),
      coefficients(allocateArray<float>(static_cast<std::size_t>(params.tapCount))),
      history(allocateArray<float>(2 * static_cast<std::size_t>(params.tapCount))),
      wideCoefficients(allocateArray<double>(static_cast<std::size_t>(params.tapCount))),
      line(allocateArray<double>(static_cast<std::size_t>(params.tapCount) - 1 + kRunFrames)) {
    if (allocated()) {
        std::copy(params.coefficients, params.coefficients + tapCount, coefficients);
        std::copy(params.coefficients, params.coefficients + tapCount, wideCoefficients);
        reset();
    }
}

FpuFirFilter::~FpuFirFilter() {
    delete[] line;
    delete[] wideCoefficients;
    delete[] history;
    delete[] coefficients;
}

int32_t FpuFirFilter::isQuiet() {
    // Entries [0, tapCount) are the newest inputs, in rotated order.
    return refreshQuiet(*this, history, tapCount);
}

void FpuFirFilter::reset() {
    position = tapCount - 1;
    std::fill(history, history + 2 * tapCount, 0.0f);
    quiet = 1;
}

void FpuFirFilter::process(ChannelBuffer* target, int32_t count) {
    FpuChannelBuffer& buffer = *static_cast<FpuChannelBuffer*>(target);
    if (!enterBlock(*this, buffer, count)) {
        return;
    }
    float* samples = buffer.storage;
    const int32_t taps = tapCount;
    const int32_t past = taps - 1;
    const FpuKernels& kernels = fpuKernels();
    // The newest inputs start at history[position + 1]; the line wants them oldest first.
    for (int32_t i = 0; i < past; ++i) {
        line[past - 1 - i] = history[position + 1 + i];
    }
    int32_t run = 0;
    for (int32_t done = 0; done < count; done += run) {
        if (done > 0) {
            // The last inputs of the previous run become the past of this one.
            std::copy(line + run, line + run + past, line);
        }
        run = std::min(count - done, kRunFrames);
        kernels.widen(samples + done, line + past, run);
        kernels.firBlock(line, wideCoefficients, taps, samples + done, run);
    }
    // The doubled history takes the newest inputs as if they had entered one at a time: the
    // older ones of a long block would be overwritten anyway, so only their positions move on.
    const int32_t kept = std::min(count, taps);
    int32_t p = position - (count - kept) % taps;
    if (p < 0) {
        p += taps;
    }
    for (const double* input = line + past + run - kept; input < line + past + run; ++input) {
        const float x = static_cast<float>(*input);
        history[p] = x;
        history[p + taps] = x;
        p = (p == 0) ? taps - 1 : p - 1;
    }
    position = p;
    quiet = 0;
}

}  // namespace ve32
