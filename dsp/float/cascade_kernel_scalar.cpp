#include "dsp/float/cascade_kernel.h"

namespace ve {
namespace {

// The section's recursion is written as (x - a2 w2) - a1 w1 so that the newest state value enters
// last: the chain from one sample to the next is one multiply and one subtraction long.
void runSection(const BiquadCoefficients& c, BiquadState& left, BiquadState& right, double* x0,
                double* x1, std::size_t n) {
    double l1 = left.w1, l2 = left.w2;
    double r1 = right.w1, r2 = right.w2;
    if (c.b1 == 0.0 && c.b2 == 0.0) {
        // Poles only: the output is the section's internal signal.
        for (std::size_t i = 0; i < n; ++i) {
            const double wl = (x0[i] - c.a2 * l2) - c.a1 * l1;
            const double wr = (x1[i] - c.a2 * r2) - c.a1 * r1;
            x0[i] = wl;
            x1[i] = wr;
            l2 = l1;
            l1 = wl;
            r2 = r1;
            r1 = wr;
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const double wl = (x0[i] - c.a2 * l2) - c.a1 * l1;
            const double wr = (x1[i] - c.a2 * r2) - c.a1 * r1;
            x0[i] = (c.b1 * l1 + c.b2 * l2) + wl;
            x1[i] = (c.b1 * r1 + c.b2 * r2) + wr;
            l2 = l1;
            l1 = wl;
            r2 = r1;
            r1 = wr;
        }
    }
    left = BiquadState{l1, l2};
    right = BiquadState{r1, r2};
}

void runCascadeScalar(const CascadeSetup& setup, CascadeState& state, double* const samples[2],
                      std::size_t n) {
    double* x0 = samples[0];
    double* x1 = samples[1];
    for (std::size_t i = 0; i < n; ++i) {
        x0[i] *= setup.gain;
        x1[i] *= setup.gain;
    }
    for (int32_t s = 0; s < setup.sectionCount; ++s) {
        runSection(setup.sections[s], state.channel[0][s], state.channel[1][s], x0, x1, n);
    }
}

}  // namespace

const CascadeKernel& scalarCascadeKernel() {
    static const CascadeKernel kernel{"scalar", runCascadeScalar};
    return kernel;
}

}  // namespace ve
