#include "dsp/controls/fft.h"

#include <cmath>
#include <new>
#include <utility>

#include "dsp/controls/vector_clones.h"

namespace ve::controls {
namespace {

constexpr double kPi = 3.141592653589793;

// One pass: the butterflies joining every pair of halves of length `half`, each pair a loop the
// compiler runs several butterflies at a time.
VE_VECTOR_CLONES void pass(float* __restrict re, float* __restrict im, const float* __restrict wr,
                           const float* __restrict wi, std::size_t half, std::size_t n) {
    for (std::size_t start = 0; start < n; start += 2 * half) {
        float* __restrict pr = re + start;
        float* __restrict pi = im + start;
        float* __restrict qr = re + start + half;
        float* __restrict qi = im + start + half;
        for (std::size_t k = 0; k < half; ++k) {
            const float tr = wr[k] * qr[k] - wi[k] * qi[k];
            const float ti = wr[k] * qi[k] + wi[k] * qr[k];
            qr[k] = pr[k] - tr;
            qi[k] = pi[k] - ti;
            pr[k] += tr;
            pi[k] += ti;
        }
    }
}

// Two passes in one: the butterflies joining halves of length `half`, then those joining the
// resulting halves of length 2 `half`, each of the four values read and written once instead of
// twice. Every value goes through the same operations, with the same twiddles, as in two calls
// of pass(), so the result is the same bit for bit, at half the traffic through memory. This is
// one group of 4 `half` values, quarter by quarter (a, b, c, d); separate arguments tell the
// compiler that the quarters do not overlap.
VE_VECTOR_CLONES void doubleButterflies(float* __restrict ar, float* __restrict ai,
                                        float* __restrict br, float* __restrict bi,
                                        float* __restrict cr, float* __restrict ci,
                                        float* __restrict dr, float* __restrict di,
                                        const float* __restrict wr1, const float* __restrict wi1,
                                        const float* __restrict wr2, const float* __restrict wi2,
                                        std::size_t half) {
    const float* __restrict wr3 = wr2 + half;
    const float* __restrict wi3 = wi2 + half;
    for (std::size_t k = 0; k < half; ++k) {
        // Halves of length `half`: (a, b) and (c, d), twiddle k of wr1/wi1.
        const float tr = wr1[k] * br[k] - wi1[k] * bi[k];
        const float ti = wr1[k] * bi[k] + wi1[k] * br[k];
        const float ur = wr1[k] * dr[k] - wi1[k] * di[k];
        const float ui = wr1[k] * di[k] + wi1[k] * dr[k];
        const float a1r = ar[k] + tr, a1i = ai[k] + ti;
        const float b1r = ar[k] - tr, b1i = ai[k] - ti;
        const float c1r = cr[k] + ur, c1i = ci[k] + ui;
        const float d1r = cr[k] - ur, d1i = ci[k] - ui;
        // Halves of length 2 `half`: (a, c) with twiddle k, (b, d) with twiddle k + half.
        const float vr = wr2[k] * c1r - wi2[k] * c1i;
        const float vi = wr2[k] * c1i + wi2[k] * c1r;
        const float zr = wr3[k] * d1r - wi3[k] * d1i;
        const float zi = wr3[k] * d1i + wi3[k] * d1r;
        ar[k] = a1r + vr;
        ai[k] = a1i + vi;
        cr[k] = a1r - vr;
        ci[k] = a1i - vi;
        br[k] = b1r + zr;
        bi[k] = b1i + zi;
        dr[k] = b1r - zr;
        di[k] = b1i - zi;
    }
}

void doublePass(float* re, float* im, const float* wr1, const float* wi1, const float* wr2,
                const float* wi2, std::size_t half, std::size_t n) {
    for (std::size_t start = 0; start < n; start += 4 * half) {
        float* r = re + start;
        float* i = im + start;
        doubleButterflies(r, i, r + half, i + half, r + 2 * half, i + 2 * half, r + 3 * half,
                          i + 3 * half, wr1, wi1, wr2, wi2, half);
    }
}

}  // namespace

bool Fft::open(std::size_t size) {
    if (size < 4 || (size & (size - 1)) != 0 || size > (std::size_t(1) << 30)) return false;
    std::size_t bits = 0;
    while ((std::size_t(1) << bits) < size) ++bits;
    try {
        twiddleRe_.resize(size - 1);
        twiddleIm_.resize(size - 1);
        swaps_.clear();
        for (std::size_t i = 0; i < size; ++i) {
            std::size_t r = 0;
            for (std::size_t b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
            if (i < r) {
                swaps_.push_back(uint32_t(i));
                swaps_.push_back(uint32_t(r));
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_ = size;
    for (std::size_t half = 1; half < size; half *= 2) {
        for (std::size_t k = 0; k < half; ++k) {
            const double angle = -kPi * double(k) / double(half);
            twiddleRe_[half - 1 + k] = float(std::cos(angle));
            twiddleIm_[half - 1 + k] = float(std::sin(angle));
        }
    }
    return true;
}

void Fft::forward(float* re, float* im) const {
    const std::size_t n = size_;
    for (std::size_t s = 0; s < swaps_.size(); s += 2) {
        std::swap(re[swaps_[s]], re[swaps_[s + 1]]);
        std::swap(im[swaps_[s]], im[swaps_[s + 1]]);
    }
    // Halves of length 1 and 2: twiddles 1 and -j, no multiplies.
    for (std::size_t i = 0; i < n; i += 4) {
        const float r0 = re[i] + re[i + 1], i0 = im[i] + im[i + 1];
        const float r1 = re[i] - re[i + 1], i1 = im[i] - im[i + 1];
        const float r2 = re[i + 2] + re[i + 3], i2 = im[i + 2] + im[i + 3];
        const float r3 = re[i + 2] - re[i + 3], i3 = im[i + 2] - im[i + 3];
        re[i] = r0 + r2;
        im[i] = i0 + i2;
        re[i + 2] = r0 - r2;
        im[i + 2] = i0 - i2;
        re[i + 1] = r1 + i3;  // (r3 + j i3) times -j is i3 - j r3
        im[i + 1] = i1 - r3;
        re[i + 3] = r1 - i3;
        im[i + 3] = i1 + r3;
    }
    std::size_t half = 4;
    for (; 4 * half <= n; half *= 4) {
        doublePass(re, im, twiddleRe_.data() + (half - 1), twiddleIm_.data() + (half - 1),
                   twiddleRe_.data() + (2 * half - 1), twiddleIm_.data() + (2 * half - 1), half, n);
    }
    if (half < n)
        pass(re, im, twiddleRe_.data() + (half - 1), twiddleIm_.data() + (half - 1), half, n);
}

}  // namespace ve::controls
