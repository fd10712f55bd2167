#include "dsp/components/fpu/fpu_expander_chain.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "dsp/components/fpu/fpu_channel_buffer.h"
#include "dsp/components/fpu/fpu_kernels.h"
#include "dsp/components/fpu/fpu_pole_cascade.h"
#include "dsp/components/fpu/fpu_pole_zero_cascade.h"

namespace ve32 {

namespace {

constexpr int32_t kLineFrames = 1024;

// Chosen once, while the library loads: the chain goes with the back-end's widest loops, where
// the processor has the 512-bit registers. Naming a table in VE32_FPU_KERNELS (scalar, sse2,
// avx2), to compare the tables, runs the components with that table alone; "avx512" names the
// AVX2 table with the chain, the default.
const ExpanderChainKernel* chooseAtLoad() {
    const char* const requested = std::getenv("VE32_FPU_KERNELS");
    if (requested != nullptr && std::strcmp(requested, "avx2") == 0) return nullptr;
    if (std::strcmp(fpuKernels().name, "avx2") != 0) return nullptr;
    return avx512ExpanderChainKernels();
}

const ExpanderChainKernel* chainKernels() {
    static const ExpanderChainKernel* const kernels = chooseAtLoad();
    return kernels;
}

// Makes the choice while the library loads rather than in the first open.
[[maybe_unused]] const bool chosenAtLoad = (chainKernels(), true);

// The kernels round to float as the processor does in its default mode, to nearest. Only asked
// where the kernels exist, so the SSE control register is there to read (a 32-bit build's
// baseline does not assume it).
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("sse"))) bool roundsToNearest() {
    constexpr unsigned kRoundingControl = 0x6000;
    return (_mm_getcsr() & kRoundingControl) == 0;
}
#else
bool roundsToNearest() {
    return true;
}
#endif

}  // namespace

struct FpuExpanderChain::Parts {
    FpuChannelBuffer* buffers[2];
    FpuPoleZeroCascade* highPass[2];
    FpuPoleCascade* shaping[2];
    ExpanderChainKernel kernel;
    alignas(64) float shapingLine[2 * kLineFrames];
    alignas(64) double recursion[2 * (kLineFrames + 2)];
};

FpuExpanderChain::~FpuExpanderChain() = default;

std::unique_ptr<FpuExpanderChain> FpuExpanderChain::create(ChannelBuffer* const buffers[2],
                                                           Filter* const highPass[2],
                                                           Filter* const shaping[2]) {
    return create(buffers, highPass, shaping, chainKernels());
}

std::unique_ptr<FpuExpanderChain> FpuExpanderChain::create(ChannelBuffer* const buffers[2],
                                                           Filter* const highPass[2],
                                                           Filter* const shaping[2],
                                                           const ExpanderChainKernel* kernels) {
    if (kernels == nullptr) return nullptr;
    FpuChannelBuffer* fpuBuffers[2];
    FpuPoleZeroCascade* fpuHighPass[2];
    FpuPoleCascade* fpuShaping[2];
    for (int ch = 0; ch < 2; ++ch) {
        fpuBuffers[ch] = dynamic_cast<FpuChannelBuffer*>(buffers[ch]);
        fpuHighPass[ch] = dynamic_cast<FpuPoleZeroCascade*>(highPass[ch]);
        fpuShaping[ch] = dynamic_cast<FpuPoleCascade*>(shaping[ch]);
        if (fpuBuffers[ch] == nullptr || fpuHighPass[ch] == nullptr || fpuShaping[ch] == nullptr ||
            !fpuHighPass[ch]->allocated() || !fpuShaping[ch]->allocated()) {
            return nullptr;
        }
    }
    const int32_t sections = fpuShaping[0]->sectionCount;
    if (fpuHighPass[0]->sectionCount != 1 || sections < 1 || sections > 4 ||
        fpuBuffers[0] == fpuBuffers[1] || fpuHighPass[0] == fpuHighPass[1] ||
        fpuShaping[0] == fpuShaping[1] || !fpuHighPass[0]->sameDesign(*fpuHighPass[1]) ||
        !fpuShaping[0]->sameDesign(*fpuShaping[1])) {
        return nullptr;
    }
    std::unique_ptr<FpuExpanderChain> chain(new (std::nothrow) FpuExpanderChain);
    if (!chain) return nullptr;
    chain->parts_.reset(new (std::nothrow) Parts);
    if (!chain->parts_) return nullptr;
    Parts& parts = *chain->parts_;
    for (int ch = 0; ch < 2; ++ch) {
        parts.buffers[ch] = fpuBuffers[ch];
        parts.highPass[ch] = fpuHighPass[ch];
        parts.shaping[ch] = fpuShaping[ch];
    }
    parts.kernel = kernels[sections - 1];
    return chain;
}

bool FpuExpanderChain::process16(const ExpanderBlock16& block) {
    Parts& parts = *parts_;
    if (block.frames < 1 || block.frames > kLineFrames || !roundsToNearest()) return false;
    ExpanderBlock16 scaled = block;
    for (int ch = 0; ch < 2; ++ch) {
        const FpuChannelBuffer& buffer = *parts.buffers[ch];
        // A buffer that already holds part of the block, or keeps a history, is the components'.
        if (buffer.written != 0 || buffer.delay != 0) return false;
        if (parts.highPass[ch]->applyGain == 0 || parts.shaping[ch]->applyGain == 0) return false;
        if (block.cross[ch] == 0.0f || block.own[ch] == 0.0f || block.directGain[ch] == 0.0f) {
            return false;
        }
        // The buffer scales what is mixed into it, as its mixing calls do.
        scaled.cross[ch] = block.cross[ch] * buffer.inputScale;
        scaled.own[ch] = block.own[ch] * buffer.inputScale;
        scaled.directGain[ch] = block.directGain[ch] * buffer.inputScale;
    }
    const ExpanderChainFilters filters{
        parts.highPass[0]->gain,
        parts.highPass[0]->coefficients,
        {parts.highPass[0]->state, parts.highPass[1]->state},
        parts.shaping[0]->gain,
        parts.shaping[0]->coefficients,
        {parts.shaping[0]->state, parts.shaping[1]->state},
    };
    parts.kernel(scaled, filters, parts.shapingLine, parts.recursion);
    for (int ch = 0; ch < 2; ++ch) {
        parts.highPass[ch]->finishBlock();
        parts.shaping[ch]->finishBlock();
        parts.buffers[ch]->written = block.frames;
    }
    return true;
}

}  // namespace ve32
