#pragma once
// Shared pieces of the plugin tests: test material, whole-signal runs through a rig, and exact
// comparison of a plugin's output with the library's.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/plugins/lv2/library_reference.h"
#include "tests/plugins/lv2/plugin_rigs.h"
#include "tests/plugins/lv2/test_signals.h"

namespace ve::lv2::testing {

struct StereoSignal {
    std::vector<float> left, right;
};

inline StereoSignal makeStereoMaterial(size_t frames, double peak = 0.98) {
    return {makeChannel(frames, 11, peak), makeChannel(frames, 29, peak)};
}

inline const char* modeName(WorkerMode mode) {
    switch (mode) {
        case WorkerMode::kNone:
            return "no worker";
        case WorkerMode::kDeferred:
            return "deferred worker";
        case WorkerMode::kThreaded:
            return "threaded worker";
    }
    return "?";
}

inline void applySettings(ExpanderRig& rig, const ExpanderSettings& settings) {
    namespace port = expander_port;
    rig.controls[port::kSpread] = settings.spread;
    rig.controls[port::kCenter] = settings.center;
    rig.controls[port::kInputScaleL] = settings.scaleLeft;
    rig.controls[port::kInputScaleR] = settings.scaleRight;
    rig.controls[port::kInputDelayL] = static_cast<float>(settings.delayLeft);
    rig.controls[port::kInputDelayR] = static_cast<float>(settings.delayRight);
    rig.controls[port::kShaping] = static_cast<float>(settings.table);
    rig.controls[port::kBackend] = static_cast<float>(settings.backend);
}

// Called before each block with its first frame and length; may change the rig's controls.
using BeforeBlock = std::function<void(size_t first, uint32_t count)>;

// A block the plugin ran: first frame and length.
using Block = std::pair<size_t, uint32_t>;

struct StereoOutput {
    std::vector<float> left, right;
    std::vector<Block> blocks;  // in the order they ran
};

inline StereoOutput runExpander(ExpanderRig& rig, const StereoSignal& in,
                                const BeforeBlock& beforeBlock = {},
                                const std::vector<uint32_t>& pattern = kBlockPattern) {
    const size_t frames = in.left.size();
    StereoOutput out{std::vector<float>(frames), std::vector<float>(frames), {}};
    size_t first = 0;
    for (size_t block = 0; first < frames; ++block) {
        const auto count = static_cast<uint32_t>(
            std::min<size_t>(pattern[block % pattern.size()], frames - first));
        if (beforeBlock) beforeBlock(first, count);
        rig.runBlock(in.left, in.right, out.left, out.right, first, count);
        out.blocks.emplace_back(first, count);
        first += count;
    }
    return out;
}

// The library's output for `in`: one call per stretch between setting changes. `changes` are
// (frame, settings) in order; the first settings apply from frame 0.
inline StereoSignal libraryExpander(
    uint32_t rate, const StereoSignal& in,
    const std::vector<std::pair<size_t, ExpanderSettings>>& changes) {
    const size_t frames = in.left.size();
    StereoSignal out{std::vector<float>(frames), std::vector<float>(frames)};
    LibraryExpander library(rate, changes.front().second);
    for (size_t i = 0; i < changes.size(); ++i) {
        if (i > 0) library.set(changes[i].second);
        const size_t end = i + 1 < changes.size() ? changes[i + 1].first : frames;
        library.process(in.left, in.right, out.left, out.right, changes[i].first,
                        end - changes[i].first);
    }
    return out;
}

// Frames [from, to) of `out` equal `reference` exactly.
inline ::testing::AssertionResult sameSamples(const std::vector<float>& out,
                                              const std::vector<float>& reference,
                                              const char* channel, size_t from, size_t to) {
    for (size_t t = from; t < to; ++t) {
        // Bit for bit: NaN never matches, and -0 differs from +0 only in a way no one hears.
        if (!(out[t] == reference[t])) {
            return ::testing::AssertionFailure() << channel << " frame " << t << ": plugin gives "
                                                 << out[t] << ", library gives " << reference[t];
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult sameSamples(const StereoOutput& out,
                                              const StereoSignal& reference, size_t from,
                                              size_t to) {
    auto left = sameSamples(out.left, reference.left, "left", from, to);
    return left ? sameSamples(out.right, reference.right, "right", from, to) : left;
}

}  // namespace ve::lv2::testing
