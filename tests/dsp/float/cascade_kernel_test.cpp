// The expander path's cascades in every variant against a per-sample direct-form-I double model of
// the sections (the kernels use direct form II): with only the cross gain open, each output is the
// other channel's input through gain x high-pass x shaping sections. Odd lengths, misaligned
// buffers, and blocks of many sizes, since the state carried between blocks must be the whole
// state.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/float/float_kernels.h"

namespace {

using ve::BiquadCoefficients;
using ve::CascadeSetup;
using ve::ExpanderPathSetup;

std::vector<const ve::FloatKernels*> variants() {
    std::vector<const ve::FloatKernels*> all{&ve::scalarFloatKernels()};
    if (ve::sse2FloatKernels()) all.push_back(ve::sse2FloatKernels());
    if (ve::avx2FloatKernels()) all.push_back(ve::avx2FloatKernels());
    if (ve::avx512FloatKernels()) all.push_back(ve::avx512FloatKernels());
    return all;
}

// The 44.1 kHz high-pass, then three resonators and a pole-zero section (a form no variant has a
// vector path for, so the reference runs it) or four resonators.
ExpanderPathSetup setupWith(bool mixedKinds) {
    ExpanderPathSetup setup;
    setup.highPass.gain = 0.99247;
    setup.highPass.sectionCount = 1;
    setup.highPass.sections[0] = BiquadCoefficients{-1.984888, 0.9850018, -2.0, 1.0};
    setup.shaping.gain = -0.0022724629;
    setup.shaping.sectionCount = 4;
    setup.shaping.sections[0] = BiquadCoefficients{-1.837194, 0.8611839, 0.0, 0.0};
    setup.shaping.sections[1] = BiquadCoefficients{-1.4587, 0.753424, 0.0, 0.0};
    setup.shaping.sections[2] = BiquadCoefficients{-1.2022, 0.833569, 0.0, 0.0};
    setup.shaping.sections[3] = mixedKinds ? BiquadCoefficients{-1.3022, 0.925444, -1.68, 0.7056}
                                           : BiquadCoefficients{-0.9861, 0.925444, 0.0, 0.0};
    return setup;
}

std::vector<double> noise(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = double(float(dist(rng)));
    return v;
}

// y = gain x through each section in direct form I, one cascade after the other.
void runModel(const CascadeSetup& setup, std::vector<double>& x) {
    for (double& v : x) v *= setup.gain;
    for (int s = 0; s < setup.sectionCount; ++s) {
        const BiquadCoefficients& c = setup.sections[s];
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : x) {
            const double y = v + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
}

// Both channels through `kernels`' path in blocks of the given sizes (cycled), from pairs that
// start one double past an aligned address; only the cross gain is open.
void runInBlocks(const ve::FloatKernels& kernels, const ExpanderPathSetup& setup,
                 const std::vector<double>& left, const std::vector<double>& right,
                 const std::vector<std::size_t>& sizes, std::vector<float>* out0,
                 std::vector<float>* out1) {
    const std::size_t n = left.size();
    std::vector<double> pairs(2 * n + 3);
    for (std::size_t i = 0; i < n; ++i) {
        pairs[1 + 2 * i] = left[i];
        pairs[2 + 2 * i] = right[i];
    }
    out0->assign(n + 1, 0.0f);
    out1->assign(n + 1, 0.0f);
    ve::ExpanderPathFunction run = kernels.expanderPathFor(setup);
    if (run == nullptr) run = ve::scalarFloatKernels().expanderPathFor(setup);
    const double cross[2] = {1.0, 1.0}, own[2] = {0.0, 0.0}, direct[2] = {0.0, 0.0};
    ve::ExpanderPathState state;
    std::size_t done = 0, k = 0;
    while (done < n) {
        const std::size_t count = std::min(sizes[k++ % sizes.size()], n - done);
        ve::ExpanderPathBlock block;
        const double* p = pairs.data() + 1 + 2 * done;
        block.delayed[0] = block.directDelayed[0] = p;
        block.delayed[1] = block.directDelayed[1] = p + 1;
        block.cross = cross;
        block.own = own;
        block.direct = direct;
        block.out[0] = out0->data() + 1 + done;
        block.out[1] = out1->data() + 1 + done;
        block.frames = count;
        run(setup, state, block);
        done += count;
    }
    out0->erase(out0->begin());
    out1->erase(out1->begin());
}

TEST(CascadeKernel, EveryVariantMatchesTheModelAtAnySplit) {
    for (bool mixedKinds : {false, true}) {
        const ExpanderPathSetup setup = setupWith(mixedKinds);
        for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 1023u, 1024u, 1025u, 5000u}) {
            const auto left = noise(length, 1 + uint32_t(length));
            const auto right = noise(length, 2 + uint32_t(length));
            // Channel c's output is the other channel's input through both cascades.
            std::vector<double> expected[2] = {right, left};
            for (auto& channel : expected) {
                runModel(setup.highPass, channel);
                runModel(setup.shaping, channel);
            }
            for (const ve::FloatKernels* kernels : variants()) {
                for (const auto& sizes :
                     {std::vector<std::size_t>{length + 1}, std::vector<std::size_t>{1},
                      std::vector<std::size_t>{7, 1, 64}, std::vector<std::size_t>{128, 3}}) {
                    SCOPED_TRACE(testing::Message() << kernels->name << ", length " << length
                                                    << ", first block " << sizes[0]);
                    std::vector<float> out[2];
                    runInBlocks(*kernels, setup, left, right, sizes, &out[0], &out[1]);
                    for (int c = 0; c < 2; ++c) {
                        for (std::size_t i = 0; i < length; ++i) {
                            // One float rounding of the output, plus the models' differences.
                            const double want = expected[c][i];
                            ASSERT_NEAR(out[c][i], want, 1e-7 * std::fabs(want) + 1e-12)
                                << "channel " << c << ", frame " << i;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
