/*
 * Each helper builds an engine from a config, applies the (parameter, value) pairs in list order,
 * resets it, and then feeds the input through in blocks. Each block's output is written at the
 * same offset of output buffers that are sized to the input before the loop starts. The two run
 * overloads differ only in their input: the expander reads two channels, while mono-to-stereo
 * reads one. Both return two channels as long as the input.
 */
#pragma once
// Runs material through libve's engines with a list of settings, in blocks as a host would.

#include <cstddef>
#include <utility>
#include <vector>

#include "tests/dsp/controls/program_material.h"
#include "tests/dsp/libve/handles.h"
#include "ve.h"

namespace ve::testing {

using Settings = std::vector<std::pair<int, float>>;

// Pairs are applied in list order, so a parameter listed twice ends at its later value.
inline void apply(ve_expander* e, const Settings& settings) {
    for (const auto& [param, value] : settings) ve_expander_set_param(e, param, value);
}
inline void apply(ve_mono_to_stereo* e, const Settings& settings) {
    for (const auto& [param, value] : settings) ve_mono_to_stereo_set_param(e, param, value);
}

// The frame count comes from the left channel alone, and the right channel is read over that same
// span.
inline Stereo run(ve_expander* e, const Stereo& in, std::size_t block = 512) {
    const std::size_t frames = in.left.size();
    Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t done = 0; done < frames; done += block) {
        // The last block is cut to what is left: 1000 frames in blocks of 512 give calls of 512
        // and then 488. Empty input makes no call and returns two empty channels.
        const std::size_t n = std::min(block, frames - done);
        // Both input and output pointers move by done, so each call reads and writes the same
        // stretch of the stream.
        const float* i[2] = {in.left.data() + done, in.right.data() + done};
        float* o[2] = {out.left.data() + done, out.right.data() + done};
        ve_expander_process(e, i, o, n);
    }
    return out;
}

// This is the same block loop as the stereo overload, but with one input pointer offset by done.
inline Stereo run(ve_mono_to_stereo* e, const std::vector<float>& in, std::size_t block = 512) {
    const std::size_t frames = in.size();
    Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t done = 0; done < frames; done += block) {
        const std::size_t n = std::min(block, frames - done);
        float* o[2] = {out.left.data() + done, out.right.data() + done};
        ve_mono_to_stereo_process(e, in.data() + done, o, n);
    }
    return out;
}

inline Stereo expand(const ve_config& config, const Settings& settings, const Stereo& in,
                     std::size_t block = 512) {
    auto e = makeExpander(config);
    apply(e.get(), settings);
    ve_expander_reset(e.get());  // settings in place from the first frame
    return run(e.get(), in, block);
}

inline Stereo monoToStereo(const ve_config& config, const Settings& settings,
                           const std::vector<float>& in, std::size_t block = 512) {
    auto e = makeMonoToStereo(config);
    // The reset follows apply here too, just as in expand, so the first frame already runs with
    // the settings.
    apply(e.get(), settings);
    ve_mono_to_stereo_reset(e.get());
    return run(e.get(), in, block);
}

}  // namespace ve::testing
