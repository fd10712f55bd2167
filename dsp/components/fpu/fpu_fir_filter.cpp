#include "dsp/components/fpu/fpu_fir_filter.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "dsp/components/allocation.h"
#include "dsp/components/fpu/fpu_array_routines.h"
#include "dsp/components/fpu/fpu_block_entry.h"
#include "dsp/components/fpu/fpu_channel_buffer.h"
#include "dsp/components/fpu/fpu_kernels.h"

namespace ve32 {

namespace {

// Sum of window[k] * b[k] for k = 0 .. n-1 in increasing k, carried in double and rounded once.
inline float firDot(const float* window, const float* b, int32_t n) {
    double sum = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        sum += static_cast<double>(window[k]) * static_cast<double>(b[k]);
    }
    return static_cast<float>(sum);
}

}  // namespace

FpuFirFilter::FpuFirFilter(const FirParams& params)
    : tapCount(params.tapCount),
      coefficients(allocateArray<float>(static_cast<std::size_t>(params.tapCount))),
      history(allocateArray<float>(2 * static_cast<std::size_t>(params.tapCount))) {
    if (allocated()) {
        std::copy(params.coefficients, params.coefficients + tapCount, coefficients);
        reset();
    }
}

FpuFirFilter::~FpuFirFilter() {
    delete[] history;
    delete[] coefficients;
}

int32_t FpuFirFilter::isQuiet() {
    if (quiet == 0) {
        // Entries [0, tapCount) are the newest inputs, in rotated order.
        quiet = isSilentState(sumMagnitudes(history, tapCount));
    }
    return quiet;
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
    const float* b = coefficients;
    int32_t p = position;
    int32_t n = 0;
    const FpuKernels& kernels = fpuKernels();
    // `width` outputs at once (8 or 4) while their windows, starting at p, p-1, ... p-width+1,
    // need no wrap. The sums are independent, so the processor overlaps them; each is still
    // formed in increasing k. The upper copies of the later inputs land at p+N-1, p+N-2, ...,
    // inside the earlier windows where the old inputs are still needed, so they are stored only
    // after the sums.
    const auto group = [&](auto groupWidth, auto dot) {
        constexpr int32_t width = decltype(groupWidth)::value;
        float x[8];
        for (int32_t j = 0; j < width; ++j) {
            x[j] = samples[n + j];
            history[p - j] = x[j];
        }
        history[p + taps] = x[0];
        double sums[8];
        dot(history + p - (width - 1), b, taps, sums);
        for (int32_t j = 1; j < width; ++j) history[p - j + taps] = x[j];
        for (int32_t j = 0; j < width; ++j) samples[n + j] = static_cast<float>(sums[j]);
        p -= width;
        if (p < 0) {
            p += taps;
        }
        n += width;
    };
    while (n < count) {
        if (p >= 7 && count - n >= 8) {
            group(std::integral_constant<int32_t, 8>{}, kernels.firDot8);
        } else if (p >= 3 && count - n >= 4) {
            group(std::integral_constant<int32_t, 4>{}, kernels.firDot4);
        } else {
            const float x = samples[n];
            history[p + taps] = x;
            history[p] = x;
            samples[n] = firDot(history + p, b, taps);
            p = (p == 0) ? taps - 1 : p - 1;
            ++n;
        }
    }
    position = p;
    quiet = 0;
}

}  // namespace ve32
