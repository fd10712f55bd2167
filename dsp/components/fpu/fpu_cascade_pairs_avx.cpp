// The two-channel cascade runners (fpu_cascade_pairs_body.h) compiled for AVX: the same
// operations in the three-operand encoding, which saves the register copies the two-operand
// SSE2 forms need. Reached only through avx*PairRunners(), which answer null on processors
// without AVX.

#include "dsp/components/fpu/fpu_cascade_pairs.h"
#include "dsp/frame/cpu_detection.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>

namespace ve32 {
namespace {

// GCC and clang spell a region compiled for another instruction set differently.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif

namespace avx {

#define VE32_PAIR_INLINE inline __attribute__((always_inline))
#include "dsp/components/fpu/fpu_cascade_pairs_body.h"
#undef VE32_PAIR_INLINE

// Pole sections as a wavefront: at step t section s works on sample t - 2s, so every section of
// both channels computes at once instead of one after another. Lanes hold (left, right) of
// section 2v and of section 2v + 1 in vector v. Section s + 1 takes at step t + 2 the float output
// section s made at step t, which is exactly the input it gets when the sections run one after
// another; each lane's arithmetic is the reference's, so the bits are the same. The lag of two
// steps rather than one gives the rounding and moving of that output a step's time to complete,
// so it does not hold up the next step.
//
// Every step after an odd first sample has the form y = (x - c2 p2) - c1 p1 (the two equations of
// a pair are both this one), so the steady state needs no case for the position within a pair.
template <int kSections>
struct Wavefront {
    static constexpr int kVectors = (kSections + 1) / 2;
    __m256d c1[kVectors], c2[kVectors], p1[kVectors], p2[kVectors];
    // The float outputs of the last step and of the one before, whose outputs are this step's
    // inputs.
    __m128 rounded[kVectors], older[kVectors];

    // The lanes of the last section (0, 1 or 2, 3 of its vector) moved to lanes 0, 1.
    __m128 lastOutputs() const {
        const __m128 r = rounded[kVectors - 1];
        return kSections % 2 == 0 ? _mm_movehl_ps(r, r) : r;
    }

    // The last section's outputs of two steps (their rounded[kVectors - 1]) side by side: L R L R.
    static __m128 twoSteps(__m128 first, __m128 second) {
        return kSections % 2 == 0 ? _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 2, 3, 2))
                                  : _mm_movelh_ps(first, second);
    }

    // Inputs for every lane: `in` (lanes 0, 1) for section 0, then each section's output of two
    // steps ago.
    void inputs(__m128 in, __m256d x[kVectors]) const {
        x[0] = _mm256_cvtps_pd(_mm_movelh_ps(in, older[0]));
        for (int v = 1; v < kVectors; ++v) {
            x[v] = _mm256_cvtps_pd(_mm_shuffle_ps(older[v - 1], older[v], _MM_SHUFFLE(1, 0, 3, 2)));
        }
    }

    void step(__m128 in) {
        __m256d x[kVectors];
        inputs(in, x);
#pragma GCC unroll 2
        for (int v = 0; v < kVectors; ++v) {
            const __m256d y = _mm256_sub_pd(_mm256_sub_pd(x[v], _mm256_mul_pd(c2[v], p2[v])),
                                            _mm256_mul_pd(c1[v], p1[v]));
            p2[v] = p1[v];
            p1[v] = y;
            older[v] = rounded[v];
            rounded[v] = _mm256_cvtpd_ps(y);
        }
    }

    // A step at the edges of the block, where only sections 0 <= t - 2s < count have a sample:
    // the others keep their history and their last output.
    void edgeStep(__m128 in, int32_t t, int32_t count) {
        __m256d x[kVectors];
        inputs(in, x);
        for (int v = 0; v < kVectors; ++v) {
            const __m256d lag = _mm256_set_pd(4 * v + 2, 4 * v + 2, 4 * v, 4 * v);
            const __m256d sample = _mm256_sub_pd(_mm256_set1_pd(double(t)), lag);
            const __m256d valid =
                _mm256_and_pd(_mm256_cmp_pd(sample, _mm256_setzero_pd(), _CMP_GE_OQ),
                              _mm256_cmp_pd(sample, _mm256_set1_pd(double(count)), _CMP_LT_OQ));
            const __m256d y = _mm256_sub_pd(_mm256_sub_pd(x[v], _mm256_mul_pd(c2[v], p2[v])),
                                            _mm256_mul_pd(c1[v], p1[v]));
            p2[v] = _mm256_blendv_pd(p2[v], p1[v], valid);
            p1[v] = _mm256_blendv_pd(p1[v], y, valid);
            // The mask's all-ones lanes convert to floats with the sign bit set, which is all
            // blendv looks at.
            older[v] = rounded[v];
            rounded[v] = _mm_blendv_ps(rounded[v], _mm256_cvtpd_ps(y), _mm256_cvtpd_ps(valid));
        }
    }
};

template <int kSections>
void poleWavefront(float* a, float* b, int32_t count, float gain, const float* coefficients,
                   float* stateA, float* stateB) {
    double h1[2][kSections], h2[2][kSections];
    for (int s = 0; s < kSections; ++s) {
        h1[0][s] = stateA[2 * s];
        h2[0][s] = stateA[2 * s + 1];
        h1[1][s] = stateB[2 * s];
        h2[1][s] = stateB[2 * s + 1];
    }
    if (count % 2 != 0) {
        // The odd first sample through every section, as the reference does it.
        float* const sides[2] = {a, b};
        for (int ch = 0; ch < 2; ++ch) {
            float x = sides[ch][0] * gain;
            for (int s = 0; s < kSections; ++s) {
                const double c1 = coefficients[2 * s], c2 = coefficients[2 * s + 1];
                const double y = x - (c2 * h2[ch][s] + c1 * h1[ch][s]);
                h2[ch][s] = h1[ch][s];
                h1[ch][s] = y;
                x = static_cast<float>(y);
            }
            sides[ch][0] = x;
        }
        ++a;
        ++b;
        --count;
    }
    Wavefront<kSections> w;
    for (int v = 0; v < w.kVectors; ++v) {
        const int s0 = 2 * v, s1 = std::min(2 * v + 1, kSections - 1);
        w.c1[v] = _mm256_set_pd(coefficients[2 * s1], coefficients[2 * s1], coefficients[2 * s0],
                                coefficients[2 * s0]);
        w.c2[v] = _mm256_set_pd(coefficients[2 * s1 + 1], coefficients[2 * s1 + 1],
                                coefficients[2 * s0 + 1], coefficients[2 * s0 + 1]);
        w.p1[v] = _mm256_set_pd(h1[1][s1], h1[0][s1], h1[1][s0], h1[0][s0]);
        w.p2[v] = _mm256_set_pd(h2[1][s1], h2[0][s1], h2[1][s0], h2[0][s0]);
        w.rounded[v] = _mm_setzero_ps();
        w.older[v] = _mm_setzero_ps();
    }
    constexpr int32_t kLag = 2 * (kSections - 1);  // the last section's sample is t - kLag
    const __m128 g = _mm_set1_ps(gain);
    const auto pairAt = [&](int32_t t) {
        return t < count ? _mm_mul_ps(_mm_unpacklo_ps(_mm_load_ss(a + t), _mm_load_ss(b + t)), g)
                         : _mm_setzero_ps();
    };
    const auto emit = [&](int32_t t) {
        if (t >= kLag) {
            const __m128 out = w.lastOutputs();
            _mm_store_ss(a + t - kLag, out);
            _mm_store_ss(b + t - kLag, _mm_shuffle_ps(out, out, 1));
        }
    };
    int32_t t = 0;
    for (; t < kLag; ++t) {
        w.edgeStep(pairAt(t), t, count);
        emit(t);
    }
    // Four steps per pass: four frames in, the four frames kLag behind them out.
    for (; t + 4 <= count; t += 4) {
        const __m128 left = _mm_mul_ps(_mm_loadu_ps(a + t), g);
        const __m128 right = _mm_mul_ps(_mm_loadu_ps(b + t), g);
        const __m128 low = _mm_unpacklo_ps(left, right), high = _mm_unpackhi_ps(left, right);
        w.step(low);
        const __m128 o0 = w.rounded[w.kVectors - 1];
        w.step(_mm_movehl_ps(low, low));
        const __m128 o01 = w.twoSteps(o0, w.rounded[w.kVectors - 1]);
        w.step(high);
        const __m128 o2 = w.rounded[w.kVectors - 1];
        w.step(_mm_movehl_ps(high, high));
        const __m128 o23 = w.twoSteps(o2, w.rounded[w.kVectors - 1]);
        _mm_storeu_ps(a + t - kLag, _mm_shuffle_ps(o01, o23, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(b + t - kLag, _mm_shuffle_ps(o01, o23, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    for (; t < count; ++t) {
        w.step(pairAt(t));
        emit(t);
    }
    for (; t < count + kLag; ++t) {
        w.edgeStep(pairAt(t), t, count);
        emit(t);
    }
    alignas(32) double lanes1[4 * w.kVectors], lanes2[4 * w.kVectors];
    for (int v = 0; v < w.kVectors; ++v) {
        _mm256_store_pd(lanes1 + 4 * v, w.p1[v]);
        _mm256_store_pd(lanes2 + 4 * v, w.p2[v]);
    }
    for (int s = 0; s < kSections; ++s) {
        stateA[2 * s] = static_cast<float>(lanes1[2 * s]);
        stateB[2 * s] = static_cast<float>(lanes1[2 * s + 1]);
        stateA[2 * s + 1] = static_cast<float>(lanes2[2 * s]);
        stateB[2 * s + 1] = static_cast<float>(lanes2[2 * s + 1]);
    }
}

// One pole-zero section in two passes over runs of the block. The first carries only the
// recursion w = x - (a1 w1 + a2 w2) for both channels, keeping every w (in double, as the
// reference keeps its history) in a line; the second forms y = (b1 w1 + b2 w2) + w from that line
// two frames at a time, since no output feeds back. Each value is computed by the reference's
// operations in the reference's order.
//
// The recursion is one long chain of dependent operations, which leaves most of the processor
// idle; the output pass of the previous run rides along in the same loop (each run has a line of
// its own), so its work fills that idle time instead of following the chain.
void poleZeroSection(float* a, float* b, int32_t count, float gain, const float* coefficients,
                     float* stateA, float* stateB) {
    const __m128 g = _mm_set1_ps(gain);
    constexpr int32_t kRun = 128;
    // lines[r][2 (i + 2) + ch] is w of frame i of a run for channel ch; frames -2 and -1 are the
    // history before it. Runs alternate between the two lines.
    alignas(32) double lines[2][2 * (kRun + 2)];
    const __m128d a1 = _mm_set1_pd(coefficients[0]), a2 = _mm_set1_pd(coefficients[1]);
    const __m256d b1 = _mm256_set1_pd(coefficients[2]), b2 = _mm256_set1_pd(coefficients[3]);
    __m128d w1 = pairOf(stateA, stateB, 0), w2 = pairOf(stateA, stateB, 1);
    const auto recurse = [&](__m128d x, double* out) {
        const __m128d w = _mm_sub_pd(x, _mm_add_pd(_mm_mul_pd(a1, w1), _mm_mul_pd(a2, w2)));
        _mm_store_pd(out, w);
        w2 = w1;
        w1 = w;
    };
    // Outputs j .. j + 3 of a run from its line (w at `w`), written to left and right.
    const auto fourOutputs = [&](const double* w, float* left, float* right, int32_t j) {
        __m128 f[2];
        for (int h = 0; h < 2; ++h) {
            const double* at = w + 2 * (j + 2 * h);
            const __m256d y =
                _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(b1, _mm256_loadu_pd(at - 2)),
                                            _mm256_mul_pd(b2, _mm256_loadu_pd(at - 4))),
                              _mm256_load_pd(at));
            f[h] = _mm256_cvtpd_ps(y);
        }
        _mm_storeu_ps(left + j, _mm_shuffle_ps(f[0], f[1], _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(right + j, _mm_shuffle_ps(f[0], f[1], _MM_SHUFFLE(3, 1, 3, 1)));
    };
    const auto oneOutput = [&](const double* w, float* left, float* right, int32_t j) {
        const double* at = w + 2 * j;
        const __m128d y =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm256_castpd256_pd128(b1), _mm_load_pd(at - 2)),
                                  _mm_mul_pd(_mm256_castpd256_pd128(b2), _mm_load_pd(at - 4))),
                       _mm_load_pd(at));
        storeOne(left, right, j, _mm_cvtpd_ps(y));
    };
    // The run whose outputs are still to be formed: its line, its frames and their count.
    const double* pendingLine = nullptr;
    float* pendingLeft = nullptr;
    float* pendingRight = nullptr;
    int32_t pendingRun = 0;
    // The outputs of the pending run from frame `from` on.
    const auto finishPending = [&](int32_t from) {
        int32_t j = from;
        for (; j + 4 <= pendingRun; j += 4) fourOutputs(pendingLine, pendingLeft, pendingRight, j);
        for (; j < pendingRun; ++j) oneOutput(pendingLine, pendingLeft, pendingRight, j);
    };
    for (int32_t done = 0, r = 0; done < count; done += kRun, r ^= 1) {
        const int32_t run = std::min(count - done, kRun);
        float* const left = a + done;
        float* const right = b + done;
        double* const line = lines[r];
        _mm_store_pd(line, w2);
        _mm_store_pd(line + 2, w1);
        double* w = line + 4;
        int32_t i = 0;
        // Four frames of this run's recursion and four outputs of the previous run per pass.
        for (; i + 4 <= run; i += 4) {
            const __m128 l = _mm_mul_ps(_mm_loadu_ps(left + i), g);
            const __m128 rr = _mm_mul_ps(_mm_loadu_ps(right + i), g);
            const __m256d x01 = _mm256_cvtps_pd(_mm_unpacklo_ps(l, rr));  // L0 R0 L1 R1
            const __m256d x23 = _mm256_cvtps_pd(_mm_unpackhi_ps(l, rr));
            recurse(_mm256_castpd256_pd128(x01), w + 2 * i);
            recurse(_mm256_extractf128_pd(x01, 1), w + 2 * i + 2);
            recurse(_mm256_castpd256_pd128(x23), w + 2 * i + 4);
            recurse(_mm256_extractf128_pd(x23, 1), w + 2 * i + 6);
            if (i + 4 <= pendingRun) fourOutputs(pendingLine, pendingLeft, pendingRight, i);
        }
        for (; i < run; ++i) recurse(loadOne(left, right, i, gain), w + 2 * i);
        // What the loop above left of the previous run.
        finishPending(std::min((run / 4) * 4, (pendingRun / 4) * 4));
        pendingLine = w;
        pendingLeft = left;
        pendingRight = right;
        pendingRun = run;
    }
    finishPending(0);
    savePair(stateA, stateB, 0, w1);
    savePair(stateA, stateB, 1, w2);
}

constexpr FpuCascade::PairRunners kWavefrontPoleRunners = {poleSections<1>, poleWavefront<2>,
                                                           poleWavefront<3>, poleWavefront<4>};
constexpr FpuCascade::PairRunners kSplitPoleZeroRunners = {
    poleZeroSection, poleZeroSections<2>, poleZeroSections<3>, poleZeroSections<4>};

}  // namespace avx

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool processorHasAvx() {
    return cpuHasAvx() != 0;
}

}  // namespace

const FpuCascade::PairRunners* avxPolePairRunners() {
    static const bool available = processorHasAvx();
    return available ? &avx::kWavefrontPoleRunners : nullptr;
}
const FpuCascade::PairRunners* avxPoleZeroPairRunners() {
    static const bool available = processorHasAvx();
    return available ? &avx::kSplitPoleZeroRunners : nullptr;
}

}  // namespace ve32

#else

namespace ve32 {
const FpuCascade::PairRunners* avxPolePairRunners() {
    return nullptr;
}
const FpuCascade::PairRunners* avxPoleZeroPairRunners() {
    return nullptr;
}
}  // namespace ve32

#endif
