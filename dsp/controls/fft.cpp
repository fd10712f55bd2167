/*
 * Computes a complex forward FFT on split real and imaginary float arrays, for power-of-two sizes.
 * open plans the passes and fills their twiddle tables: a radix-8 pass from size 8 up, then
 * radix-4 passes, then at most one radix-2 pass. forward runs those passes, alternating between
 * the caller's arrays and the scratch arrays. Each pass reads quarters or halves of its input and
 * writes contiguous groups, so the output comes out in natural order with no reordering step, in
 * whichever pair of arrays the last pass wrote.
 */
#include "dsp/controls/fft.h"

#include <cmath>
#include <new>
#include <utility>

#include "dsp/controls/vector_clones.h"

namespace ve::controls {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kHalfRoot = 0.70710678118654752f;  // cos(pi / 4)

// The first pass: a length-8 transform of x[j], x[j + n/8], ... x[j + 7n/8] for each j < n/8,
// written to y[8j .. 8j + 7]. Its twiddles are all eighth roots of unity, worked into the
// arithmetic.
VE_VECTOR_CLONES void firstPass8(const float* __restrict xr, const float* __restrict xi,
                                 float* __restrict yr, float* __restrict yi, std::size_t eighth) {
    // Input m of the length-8 transform for j is x[j + m * eighth]; the eight strided pointers let
    // each stream be read in step with j.
    const float* __restrict x0r = xr;
    const float* __restrict x1r = xr + eighth;
    const float* __restrict x2r = xr + 2 * eighth;
    const float* __restrict x3r = xr + 3 * eighth;
    const float* __restrict x4r = xr + 4 * eighth;
    const float* __restrict x5r = xr + 5 * eighth;
    const float* __restrict x6r = xr + 6 * eighth;
    const float* __restrict x7r = xr + 7 * eighth;
    const float* __restrict x0i = xi;
    const float* __restrict x1i = xi + eighth;
    const float* __restrict x2i = xi + 2 * eighth;
    const float* __restrict x3i = xi + 3 * eighth;
    const float* __restrict x4i = xi + 4 * eighth;
    const float* __restrict x5i = xi + 5 * eighth;
    const float* __restrict x6i = xi + 6 * eighth;
    const float* __restrict x7i = xi + 7 * eighth;
    for (std::size_t j = 0; j < eighth; ++j) {
        const float ar[8] = {x0r[j], x1r[j], x2r[j], x3r[j], x4r[j], x5r[j], x6r[j], x7r[j]};
        const float ai[8] = {x0i[j], x1i[j], x2i[j], x3i[j], x4i[j], x5i[j], x6i[j], x7i[j]};
        // Two length-4 transforms, of the even and of the odd inputs.
        const float e0r = ar[0] + ar[4], e0i = ai[0] + ai[4];
        const float e1r = ar[0] - ar[4], e1i = ai[0] - ai[4];
        const float e2r = ar[2] + ar[6], e2i = ai[2] + ai[6];
        const float e3r = ar[2] - ar[6], e3i = ai[2] - ai[6];
        const float o0r = ar[1] + ar[5], o0i = ai[1] + ai[5];
        const float o1r = ar[1] - ar[5], o1i = ai[1] - ai[5];
        const float o2r = ar[3] + ar[7], o2i = ai[3] + ai[7];
        const float o3r = ar[3] - ar[7], o3i = ai[3] - ai[7];
        // E[k] and O[k], k = 0..3: (1, -j) twiddles inside each length-4 transform.
        const float E0r = e0r + e2r, E0i = e0i + e2i;
        const float E2r = e0r - e2r, E2i = e0i - e2i;
        const float E1r = e1r + e3i, E1i = e1i - e3r;
        const float E3r = e1r - e3i, E3i = e1i + e3r;
        const float O0r = o0r + o2r, O0i = o0i + o2i;
        const float O2r = o0r - o2r, O2i = o0i - o2i;
        const float O1r = o1r + o3i, O1i = o1i - o3r;
        const float O3r = o1r - o3i, O3i = o1i + o3r;
        // O[k] times e^{-j pi k / 4}.
        const float P1r = kHalfRoot * (O1r + O1i), P1i = kHalfRoot * (O1i - O1r);
        // Multiplying by e^{-j pi / 2} = -j swaps the parts and negates the new imaginary one.
        const float P2r = O2i, P2i = -O2r;
        // Here e^{-j 3 pi / 4} = -(1 + j) / sqrt 2.
        const float P3r = kHalfRoot * (O3i - O3r), P3i = -kHalfRoot * (O3r + O3i);
        float* __restrict outR = yr + 8 * j;
        float* __restrict outI = yi + 8 * j;
        // X[k] = E[k] + P[k] and X[k + 4] = E[k] - P[k], with P0 = O0.
        outR[0] = E0r + O0r, outI[0] = E0i + O0i;
        outR[4] = E0r - O0r, outI[4] = E0i - O0i;
        outR[1] = E1r + P1r, outI[1] = E1i + P1i;
        outR[5] = E1r - P1r, outI[5] = E1i - P1i;
        outR[2] = E2r + P2r, outI[2] = E2i + P2i;
        outR[6] = E2r - P2r, outI[6] = E2i - P2i;
        outR[3] = E3r + P3r, outI[3] = E3i + P3i;
        outR[7] = E3r - P3r, outI[7] = E3i - P3i;
    }
}

// One group of a radix-4 pass: for k < span, the inputs x0..x3[k] (quarters of the array apart)
// times their twiddles, through a length-4 transform, to y0..y3[k] (span apart). Separate
// arguments tell the compiler that none of them overlap.
VE_VECTOR_CLONES void radix4(const float* __restrict x0r, const float* __restrict x0i,
                             const float* __restrict x1r, const float* __restrict x1i,
                             const float* __restrict x2r, const float* __restrict x2i,
                             const float* __restrict x3r, const float* __restrict x3i,
                             float* __restrict y0r, float* __restrict y0i, float* __restrict y1r,
                             float* __restrict y1i, float* __restrict y2r, float* __restrict y2i,
                             float* __restrict y3r, float* __restrict y3i,
                             const float* __restrict wr, const float* __restrict wi,
                             std::size_t span) {
    // The table for this pass holds span entries for each of r = 1, 2, 3, one after another.
    const float* __restrict w1r = wr;
    const float* __restrict w1i = wi;
    const float* __restrict w2r = wr + span;
    const float* __restrict w2i = wi + span;
    const float* __restrict w3r = wr + 2 * span;
    const float* __restrict w3i = wi + 2 * span;
    for (std::size_t k = 0; k < span; ++k) {
        const float ar = x0r[k], ai = x0i[k];
        const float br = w1r[k] * x1r[k] - w1i[k] * x1i[k];
        const float bi = w1r[k] * x1i[k] + w1i[k] * x1r[k];
        const float cr = w2r[k] * x2r[k] - w2i[k] * x2i[k];
        const float ci = w2r[k] * x2i[k] + w2i[k] * x2r[k];
        const float dr = w3r[k] * x3r[k] - w3i[k] * x3i[k];
        const float di = w3r[k] * x3i[k] + w3i[k] * x3r[k];
        // A length-4 transform of the twiddled inputs: y0 = t0 + t2, y2 = t0 - t2, y1 = t1 - j t3,
        // y3 = t1 + j t3.
        const float t0r = ar + cr, t0i = ai + ci;
        const float t1r = ar - cr, t1i = ai - ci;
        const float t2r = br + dr, t2i = bi + di;
        const float t3r = br - dr, t3i = bi - di;
        y0r[k] = t0r + t2r;
        y0i[k] = t0i + t2i;
        y2r[k] = t0r - t2r;
        y2i[k] = t0i - t2i;
        y1r[k] = t1r + t3i;  // t3 times -j is t3i - j t3r
        y1i[k] = t1i - t3r;
        y3r[k] = t1r - t3i;
        y3i[k] = t1i + t3r;
    }
}

// One group of a radix-2 pass, the same way.
VE_VECTOR_CLONES void radix2(const float* __restrict x0r, const float* __restrict x0i,
                             const float* __restrict x1r, const float* __restrict x1i,
                             float* __restrict y0r, float* __restrict y0i, float* __restrict y1r,
                             float* __restrict y1i, const float* __restrict wr,
                             const float* __restrict wi, std::size_t span) {
    for (std::size_t k = 0; k < span; ++k) {
        // b = w x1, then the butterfly y0 = x0 + b and y1 = x0 - b.
        const float br = wr[k] * x1r[k] - wi[k] * x1i[k];
        const float bi = wr[k] * x1i[k] + wi[k] * x1r[k];
        y0r[k] = x0r[k] + br;
        y0i[k] = x0i[k] + bi;
        y1r[k] = x0r[k] - br;
        y1i[k] = x0i[k] - bi;
    }
}

}  // namespace

bool Fft::open(std::size_t size) {
    // Only powers of two from 4 to 2^30 are accepted; any other size returns false before the
    // object is touched.
    if (size < 4 || (size & (size - 1)) != 0 || size > (std::size_t(1) << 30)) return false;
    try {
        std::vector<Pass> passes;
        std::size_t twiddles = 0;
        std::size_t span = 1;
        // Sizes from 8 up start with the radix-8 pass, which needs no twiddle table. span is the
        // length of the transforms that a pass leaves behind.
        if (size >= 8) {
            passes.push_back({8, 1, 0});
            span = 8;
        }
        // Each radix-4 pass needs 3 span twiddles and quadruples span.
        while (span * 4 <= size) {
            passes.push_back({4, span, twiddles});
            twiddles += 3 * span;
            span *= 4;
        }
        // After the radix-4 passes, size / span is 1 or 2, so at most one radix-2 pass finishes
        // the transform. For example, 64 runs 8, 4, 2; 256 runs 8, 4, 4, 2; 32 runs 8, 4; and 4
        // runs a single radix-4 pass.
        if (span < size) {
            passes.push_back({2, span, twiddles});
            twiddles += span;
        }
        twiddleRe_.assign(twiddles, 0.0f);
        twiddleIm_.assign(twiddles, 0.0f);
        scratchRe_.assign(size, 0.0f);
        scratchIm_.assign(size, 0.0f);
        passes_ = std::move(passes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_ = size;
    for (const Pass& pass : passes_) {
        if (pass.radix == 8) continue;
        for (int r = 1; r < pass.radix; ++r) {
            for (std::size_t k = 0; k < pass.span; ++k) {
                // Twiddle r of entry k is e^{-2 pi j r k / (radix span)}, computed in double and
                // rounded once to float; for example, with span 8, w2[3] = e^{-2 pi j 6 / 32}.
                const double angle =
                    -2.0 * kPi * double(r) * double(k) / (double(pass.radix) * double(pass.span));
                const std::size_t at = pass.twiddles + std::size_t(r - 1) * pass.span + k;
                twiddleRe_[at] = float(std::cos(angle));
                twiddleIm_[at] = float(std::sin(angle));
            }
        }
    }
    return true;
}

Fft::Result Fft::forward(float* re, float* im) {
    const std::size_t n = size_;
    // The first pass reads the caller's arrays. Every pass writes the other pair, and the swap at
    // the end makes its output the next pass's input.
    float* fromR = re;
    float* fromI = im;
    float* toR = scratchRe_.data();
    float* toI = scratchIm_.data();
    for (const Pass& pass : passes_) {
        const std::size_t span = pass.span;
        if (pass.radix == 8) {
            // With n = 32, this leaves four length-8 transforms, of x[j], x[j + 4], ... for j =
            // 0..3, at y[8j .. 8j + 7].
            firstPass8(fromR, fromI, toR, toI, n / 8);
        } else if (pass.radix == 4) {
            const std::size_t q = n / 4;
            const float* wr = twiddleRe_.data() + pass.twiddles;
            const float* wi = twiddleIm_.data() + pass.twiddles;
            // Group g takes inputs g span .. (g + 1) span - 1 of each quarter, and gives the
            // outputs 4 g span .. 4 (g + 1) span - 1.
            for (std::size_t in = 0, out = 0; in < q; in += span, out += 4 * span) {
                // With n = 32 and span 8, q is 8, and one group joins those four transforms into
                // X[k + 8m] at to[8m + k].
                radix4(fromR + in, fromI + in, fromR + q + in, fromI + q + in, fromR + 2 * q + in,
                       fromI + 2 * q + in, fromR + 3 * q + in, fromI + 3 * q + in, toR + out,
                       toI + out, toR + out + span, toI + out + span, toR + out + 2 * span,
                       toI + out + 2 * span, toR + out + 3 * span, toI + out + 3 * span, wr, wi,
                       span);
            }
        } else {
            const std::size_t h = n / 2;
            const float* wr = twiddleRe_.data() + pass.twiddles;
            const float* wi = twiddleIm_.data() + pass.twiddles;
            for (std::size_t in = 0, out = 0; in < h; in += span, out += 2 * span) {
                radix2(fromR + in, fromI + in, fromR + h + in, fromI + h + in, toR + out, toI + out,
                       toR + out + span, toI + out + span, wr, wi, span);
            }
        }
        std::swap(fromR, toR);
        std::swap(fromI, toI);
    }
    // The result lies in the caller's arrays after an even number of passes and in the scratch
    // arrays after an odd number: 4 and 64 use scratch, while 16 and 32 use the caller's arrays.
    // The caller's arrays are overwritten whenever there are two or more passes.
    return {fromR, fromI};
}

}  // namespace ve::controls
