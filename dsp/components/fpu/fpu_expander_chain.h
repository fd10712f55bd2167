#pragma once
// The stereo expander's whole block on the floating-point back-end in one go: mixing, the
// high-pass, mixing again, the pole shaping cascade, the direct path and the 16-bit output.
//
// Run as separate component calls, each stage walks the block on its own, and the two recursive
// filters run one after the other even though each leaves the processor mostly idle while it waits
// on its own dependent chain. Here the stages run as one software pipeline, each a few frames
// behind the one feeding it, so the two chains and the vector work between them overlap. Every value is formed by the component's own operations in the same order, so the
// output, the filters' histories and their quiet flags are exactly those of the component calls.

#include <cstdint>
#include <memory>

#include "dsp/components/channel_buffer.h"
#include "dsp/components/dsp_node.h"

namespace ve32 {

// One block of 16-bit stereo. Output channel c is
//   direct[c][t] * directGain[c] + shaping( delayed[c][t] * own[c] +
//                                           highPass( delayed[1 - c][t] * cross[c] ) ),
// each product and sum rounded where the component calls round it. The gains are the mixing
// gains as they reach the channel buffers: steady and not zero.
//
// The samples come from the engine's history lines (delayed, direct), or, where no input delay is
// set, from the interleaved input itself (`input`, left first): delayed[c][t] is then
// input[2 t + c], and direct[c][t] is input[2 (t - directDelay) + c] from frame directDelay on;
// only direct[c][0 .. directDelay) is read from the lines (delayed is not read).
struct ExpanderBlock16 {
    const int16_t* delayed[2];
    const int16_t* direct[2];
    int16_t* out;     // interleaved, left first
    int32_t frames;   // 1 to 1024
    float cross[2];
    float own[2];
    float directGain[2];
    const int16_t* input = nullptr;
    int32_t directDelay = 0;
};

// What the chain reads from the components: the designs, and the histories it carries on.
struct ExpanderChainFilters {
    float highPassGain;
    const float* highPassCoefficients;  // a1, a2, b1, b2 of its one section
    float* highPassState[2];
    float shapingGain;
    const float* shapingCoefficients;  // c1, c2 per section
    float* shapingState[2];
};

// Runs a block. Working space, aligned to 64 bytes: `shaping` holds 2 * 1024 floats,
// `recursion` 2 * 1026 doubles.
using ExpanderChainKernel = void (*)(const ExpanderBlock16& block,
                                     const ExpanderChainFilters& filters, float* shaping,
                                     double* recursion);

// The kernels for 1 to 4 shaping sections (index + 1) on 512-bit registers, or null where the
// processor cannot run them.
const ExpanderChainKernel* avx512ExpanderChainKernels();

class FpuExpanderChain {
  public:
    // Null unless the buffers and filters all come from the floating-point Backend, the shaping
    // filters are pole cascades of one to four sections, each pair of filters shares its design,
    // and there are kernels: by default the ones this processor runs (none unless the
    // floating-point back-end runs its AVX2 loops and the processor has 512-bit registers).
    static std::unique_ptr<FpuExpanderChain> create(ChannelBuffer* const buffers[2],
                                                    Filter* const highPass[2],
                                                    Filter* const shaping[2]);
    static std::unique_ptr<FpuExpanderChain> create(ChannelBuffer* const buffers[2],
                                                    Filter* const highPass[2],
                                                    Filter* const shaping[2],
                                                    const ExpanderChainKernel* kernels);

    // Processes the block, leaving buffers and filters as the component calls would, and returns
    // true; returns false, having changed nothing, when the block needs the component calls.
    bool process16(const ExpanderBlock16& block);

    FpuExpanderChain(const FpuExpanderChain&) = delete;
    FpuExpanderChain& operator=(const FpuExpanderChain&) = delete;
    ~FpuExpanderChain();

  private:
    FpuExpanderChain() = default;
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace ve32
