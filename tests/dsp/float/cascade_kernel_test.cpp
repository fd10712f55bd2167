// The cascade kernels: every variant agrees with a per-sample double model of the sections within
// rounding, gives the same bits as the scalar reference, and gives the same bits however a stream
// is cut into blocks (the state carried between blocks is the whole state). Odd lengths and
// misaligned buffers throughout.

#include "dsp/float/cascade_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using ve::BiquadCoefficients;
using ve::CascadeKernel;
using ve::CascadeSetup;
using ve::CascadeState;

std::vector<const CascadeKernel*> variants() {
    const CascadeKernel* list[8];
    const std::size_t count = ve::runnableCascadeKernels(list, 8);
    return std::vector<const CascadeKernel*>(list, list + std::min<std::size_t>(count, 8));
}

// A high-pass section and three resonators, as the expander uses them (44.1 kHz pole table).
CascadeSetup resonators() {
    CascadeSetup setup;
    setup.gain = -0.0022724629;
    setup.sectionCount = 4;
    setup.sections[0] = BiquadCoefficients{-1.984888, 0.9850018, -2.0, 1.0};
    setup.sections[1] = BiquadCoefficients{-1.837194, 0.8611839, 0.0, 0.0};
    setup.sections[2] = BiquadCoefficients{-1.4587, 0.753424, 0.0, 0.0};
    setup.sections[3] = BiquadCoefficients{-1.3022, 0.925444, -1.68, 0.7056};
    return setup;
}

std::vector<double> noise(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-2.0, 2.0);
    std::vector<double> v(n);
    for (double& x : v) x = dist(rng);
    return v;
}

// y = gain x, then per section in direct form I.
std::vector<double> model(const CascadeSetup& setup, std::vector<double> x) {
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
    return x;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Runs `kernel` over both channels in blocks of the given sizes (cycled), on buffers that start
// one element past an aligned address.
void runInBlocks(const CascadeKernel& kernel, const CascadeSetup& setup,
                 const std::vector<double>& left, const std::vector<double>& right,
                 const std::vector<std::size_t>& sizes, std::vector<double>* outLeft,
                 std::vector<double>* outRight) {
    std::vector<double> l(left.size() + 1), r(right.size() + 1);
    std::copy(left.begin(), left.end(), l.begin() + 1);
    std::copy(right.begin(), right.end(), r.begin() + 1);
    CascadeState state;
    std::size_t done = 0, k = 0;
    while (done < left.size()) {
        const std::size_t n = std::min(sizes[k++ % sizes.size()], left.size() - done);
        double* const samples[2] = {l.data() + 1 + done, r.data() + 1 + done};
        kernel.run(setup, state, samples, n);
        done += n;
    }
    outLeft->assign(l.begin() + 1, l.end());
    outRight->assign(r.begin() + 1, r.end());
}

TEST(CascadeKernel, EveryVariantMatchesTheModelAndTheReferenceAtAnySplit) {
    const CascadeSetup setup = resonators();
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 1023u, 1024u, 1025u, 5000u}) {
        const auto left = noise(length, 1 + length), right = noise(length, 2 + length);
        const auto expectedLeft = model(setup, left), expectedRight = model(setup, right);
        std::vector<double> refLeft, refRight;
        runInBlocks(ve::scalarCascadeKernel(), setup, left, right, {length + 1}, &refLeft,
                    &refRight);
        for (std::size_t i = 0; i < length; ++i) {
            ASSERT_NEAR(refLeft[i], expectedLeft[i], 1e-9 * (1 + std::fabs(expectedLeft[i])));
            ASSERT_NEAR(refRight[i], expectedRight[i], 1e-9 * (1 + std::fabs(expectedRight[i])));
        }
        for (const CascadeKernel* kernel : variants()) {
            for (const auto& sizes :
                 {std::vector<std::size_t>{length + 1}, std::vector<std::size_t>{1},
                  std::vector<std::size_t>{7, 1, 64}, std::vector<std::size_t>{128, 3}}) {
                SCOPED_TRACE(testing::Message() << kernel->name << ", length " << length
                                                << ", first block " << sizes[0]);
                std::vector<double> outLeft, outRight;
                runInBlocks(*kernel, setup, left, right, sizes, &outLeft, &outRight);
                ASSERT_TRUE(sameBits(outLeft, refLeft));
                ASSERT_TRUE(sameBits(outRight, refRight));
            }
        }
    }
}

TEST(CascadeKernel, TheChosenVariantIsRunnable) {
    const auto all = variants();
    ASSERT_FALSE(all.empty());
    EXPECT_STREQ(all.front()->name, "scalar");
    bool listed = false;
    for (const CascadeKernel* kernel : all) listed = listed || kernel == &ve::cascadeKernel();
    EXPECT_TRUE(listed);
}

}  // namespace
