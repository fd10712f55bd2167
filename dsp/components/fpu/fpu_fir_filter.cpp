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
inline float firDot(const double* window, const double* b, int32_t n) {
    double sum = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        sum += window[k] * b[k];
    }
    return static_cast<float>(sum);
}

}  // namespace

FpuFirFilter::FpuFirFilter(const FirParams& params)
    : tapCount(params.tapCount),
      coefficients(allocateArray<float>(static_cast<std::size_t>(params.tapCount))),
      history(allocateArray<float>(2 * static_cast<std::size_t>(params.tapCount))),
      wideCoefficients(allocateArray<double>(static_cast<std::size_t>(params.tapCount))),
      wideHistory(allocateArray<double>(2 * static_cast<std::size_t>(params.tapCount))) {
    if (allocated()) {
        std::copy(params.coefficients, params.coefficients + tapCount, coefficients);
        std::copy(params.coefficients, params.coefficients + tapCount, wideCoefficients);
        reset();
    }
}

FpuFirFilter::~FpuFirFilter() {
    delete[] wideHistory;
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
    std::fill(wideHistory, wideHistory + 2 * tapCount, 0.0);
    quiet = 1;
}

void FpuFirFilter::process(ChannelBuffer* target, int32_t count) {
    FpuChannelBuffer& buffer = *static_cast<FpuChannelBuffer*>(target);
    if (!enterBlock(*this, buffer, count)) {
        return;
    }
    float* samples = buffer.storage;
    const int32_t taps = tapCount;
    const double* b = wideCoefficients;
    int32_t p = position;
    int32_t n = 0;
    const FpuKernels& kernels = fpuKernels();
    // An input enters both histories, at position i and at i + N.
    const auto keep = [&](int32_t i, float x) {
        history[i] = x;
        wideHistory[i] = x;
    };
    // `width` outputs at once (8 or 4) while their windows, starting at p, p-1, ... p-width+1,
    // need no wrap. The sums are independent, so the processor overlaps them; each is still
    // formed in increasing k. The upper copies of the later inputs land at p+N-1, p+N-2, ...,
    // inside the earlier windows where the old inputs are still needed, so they are stored only
    // after the sums.
    const auto group = [&](auto groupWidth, auto dot) {
        constexpr int32_t width = decltype(groupWidth)::value;
        float x[8];
#pragma GCC unroll 8
        for (int32_t j = 0; j < width; ++j) {
            x[j] = samples[n + j];
            keep(p - j, x[j]);
        }
        keep(p + taps, x[0]);
        double sums[8];
        dot(wideHistory + p - (width - 1), b, taps, sums);
#pragma GCC unroll 8
        for (int32_t j = 1; j < width; ++j) keep(p - j + taps, x[j]);
#pragma GCC unroll 8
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
            keep(p + taps, x);
            keep(p, x);
            samples[n] = firDot(wideHistory + p, b, taps);
            p = (p == 0) ? taps - 1 : p - 1;
            ++n;
        }
    }
    position = p;
    quiet = 0;
}

}  // namespace ve32
