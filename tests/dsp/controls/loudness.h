#pragma once
// Integrated loudness (LUFS) by libebur128, an independent implementation of the loudness
// measurement standard, for checking levels the way a mastering engineer would.

#include <ebur128.h>

#include <cstddef>
#include <stdexcept>
#include <vector>

namespace ve::testing {

// Planar channels of equal length; `skip` frames at the start are left out (settling time).
inline double integratedLoudness(const std::vector<const std::vector<float>*>& channels,
                                 unsigned rate, std::size_t skip = 0) {
    const std::size_t frames = channels[0]->size() - skip;
    ebur128_state* state = ebur128_init(unsigned(channels.size()), rate, EBUR128_MODE_I);
    if (state == nullptr) throw std::runtime_error("ebur128_init");
    std::vector<float> interleaved(frames * channels.size());
    for (std::size_t t = 0; t < frames; ++t) {
        for (std::size_t ch = 0; ch < channels.size(); ++ch) {
            interleaved[t * channels.size() + ch] = (*channels[ch])[skip + t];
        }
    }
    ebur128_add_frames_float(state, interleaved.data(), frames);
    double lufs = 0.0;
    ebur128_loudness_global(state, &lufs);
    ebur128_destroy(&state);
    return lufs;
}

inline double loudness(const std::vector<float>& mono, unsigned rate, std::size_t skip = 0) {
    return integratedLoudness({&mono}, rate, skip);
}

inline double loudness(const std::vector<float>& left, const std::vector<float>& right,
                       unsigned rate, std::size_t skip = 0) {
    return integratedLoudness({&left, &right}, rate, skip);
}

}  // namespace ve::testing
