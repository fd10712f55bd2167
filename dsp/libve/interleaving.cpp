/*
 * Converts between interleaved stereo, with left then right in each frame, and two planar channel
 * arrays.
 */
#include "dsp/libve/interleaving.h"

#include "dsp/controls/vector_clones.h"

namespace ve {

VE_VECTOR_CLONES void splitChannels(const float* __restrict in, float* __restrict left,
                                    float* __restrict right, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        // Frame i reads floats 2i and 2i+1, so the interleaved side holds 2 * frames floats.
        left[i] = in[2 * i];
        right[i] = in[2 * i + 1];
    }
}

VE_VECTOR_CLONES void joinChannels(const float* __restrict left, const float* __restrict right,
                                   float* __restrict out, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
}

}  // namespace ve
