#pragma once
// Whole-block forms of the sample checks (dsp/float/sample_checks.h) for the controls' per-sample
// passes, built for the baseline and for AVX2 (vector_clones.h): the controls run them on every
// frame, so the wider form pays.

#include <cstddef>

namespace ve::controls {

// out[i] = finiteOrSilence(in[i]), for separate arrays.
void copyFiniteBlock(const float* __restrict in, float* __restrict out, std::size_t n);

// x[i] = finiteOrSilence(x[i]), in place.
void silenceNonFinite(float* x, std::size_t n);

// x[i] = x[i] * gains[i] for finite x[i], held at the float range: a product beyond it rounds
// to an infinity, and one step down from an infinity's bits is the largest float of that sign.
void applyGains(float* __restrict x, const float* __restrict gains, std::size_t n);

}  // namespace ve::controls
