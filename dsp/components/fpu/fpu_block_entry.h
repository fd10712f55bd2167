#pragma once
// The start of every floating-point filter's process call: a block with nothing written that
// reaches a quiet filter is skipped (it stays unwritten and reads as silence); otherwise the
// written region is brought up to count, so the filter's decaying output fills the rest.

#include <cstdint>

#include "dsp/components/dsp_node.h"
#include "dsp/components/fpu/fpu_array_routines.h"
#include "dsp/components/fpu/fpu_channel_buffer.h"

namespace ve32 {

// Returns false when the block is to be left untouched.
inline bool enterBlock(DspNode& node, FpuChannelBuffer& buffer, int32_t count) {
    if (count > buffer.written) {
        if (buffer.written == 0 && node.isQuiet() != 0) {
            return false;
        }
        buffer.zeroFillTo(count);
    }
    return true;
}

// Quiet test shared by the floating-point components, run when their cached flag says the state
// may hold signal: a state whose magnitudes sum to at most one 16-bit step is silent. A state
// holding a NaN or an infinity never decays and would spoil every later block, so it is cleared
// (the component's reset, which also marks it quiet) instead of being left in place.
template <class Component>
int32_t refreshQuiet(Component& component, const float* state, int32_t n) {
    if (component.quiet == 0) {
        if (!allFinite(state, n)) {
            component.reset();
        } else {
            component.quiet = sumMagnitudes(state, n) > 1.0f ? 0 : 1;
        }
    }
    return component.quiet;
}

}  // namespace ve32
