#pragma once
// The recursive part of the float engines: a chain of second-order sections run over one block of
// both channels, in place, with the state carried in double from block to block. Every variant
// computes each sample with the same operations in the same order as the scalar reference, so the
// output does not depend on how a stream is cut into blocks; the variant is chosen once, at load.

#include <cstddef>
#include <cstdint>

namespace ve {

// One section: (1 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), direct form II.
struct BiquadCoefficients {
    double a1 = 0.0;
    double a2 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
};

constexpr int kMaxCascadeSections = 4;

// gain x H_0 x ... x H_(count-1), the same for both channels.
struct CascadeSetup {
    double gain = 1.0;
    int32_t sectionCount = 0;
    BiquadCoefficients sections[kMaxCascadeSections];
};

// w(n-1), w(n-2) of one section of one channel.
struct BiquadState {
    double w1 = 0.0;
    double w2 = 0.0;
};

struct CascadeState {
    BiquadState channel[2][kMaxCascadeSections];
};

// Filters samples[0][0..n) and samples[1][0..n) in place.
using CascadeBlockFunction = void (*)(const CascadeSetup& setup, CascadeState& state,
                                      double* const samples[2], std::size_t n);

struct CascadeKernel {
    const char* name;  // "scalar", "sse2", "avx2"
    CascadeBlockFunction run;
};

// The plain reference: each section over the whole block, both channels in one loop.
const CascadeKernel& scalarCascadeKernel();
// Both channels in the two lanes of an SSE2 register; null where SSE2 is not available.
const CascadeKernel* sse2CascadeKernel();
// The variant this processor runs, chosen when the library is loaded.
const CascadeKernel& cascadeKernel();
// Every variant of this build that this processor runs, the scalar reference first; writes at most
// `capacity` and returns how many there are (for tests and benchmarks that compare them).
std::size_t runnableCascadeKernels(const CascadeKernel** variants, std::size_t capacity);

}  // namespace ve
