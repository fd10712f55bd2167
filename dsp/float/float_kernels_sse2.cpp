// SSE2 forms of the float engines' inner loops: the reference arithmetic, operation for operation,
// on two doubles at a time, so the results are the reference's to the bit.

#include "dsp/float/float_kernels.h"
#include "dsp/float/sample_checks.h"
#include "dsp/frame/cpu_detection.h"

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>

#include <cstring>
#include <utility>

namespace ve {
namespace {

// GCC and clang spell a region compiled for another instruction set differently.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse2")
#endif

#define VE_KERNEL_INLINE inline __attribute__((always_inline))

namespace sse2 {

// Two doubles held within the float range before they are converted, as toFiniteFloat does:
// a finite value beyond it must not become an infinity. NaN is passed on, as there.
VE_KERNEL_INLINE __m128 toFloats(__m128d v) {
    return _mm_cvtpd_ps(
        _mm_min_pd(_mm_set1_pd(kLargestFloat), _mm_max_pd(_mm_set1_pd(-kLargestFloat), v)));
}

// A pair of doubles: [left, right] in the expander, two consecutive frames elsewhere.
struct Ops {
    using V = __m128d;
    static VE_KERNEL_INLINE V zero() { return _mm_setzero_pd(); }
    static VE_KERNEL_INLINE V set(double lo, double hi) { return _mm_set_pd(hi, lo); }
    static VE_KERNEL_INLINE V broadcast(double x) { return _mm_set1_pd(x); }
    static VE_KERNEL_INLINE V loadu(const double* p) { return _mm_loadu_pd(p); }
    static VE_KERNEL_INLINE V load2(const double* lo, const double* hi) {
        return _mm_loadh_pd(_mm_load_sd(lo), hi);
    }
    static VE_KERNEL_INLINE V loadSwapped(const double* p) {
        const V v = _mm_loadu_pd(p);
        return _mm_shuffle_pd(v, v, 1);
    }
    static VE_KERNEL_INLINE V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static VE_KERNEL_INLINE V add(V a, V b) { return _mm_add_pd(a, b); }
    // a b + c and x - a b, each with the product rounded first, as in the reference.
    static VE_KERNEL_INLINE V mulAdd(V a, V b, V c) { return _mm_add_pd(_mm_mul_pd(a, b), c); }
    static VE_KERNEL_INLINE V subMul(V x, V a, V b) { return _mm_sub_pd(x, _mm_mul_pd(a, b)); }
    // A section's output from its internal signal w: (b1 w1 + b2 w2) + w.
    static VE_KERNEL_INLINE V zeroPart(V b1, V b2, V w1, V w2, V w) {
        return _mm_add_pd(_mm_add_pd(_mm_mul_pd(b1, w1), _mm_mul_pd(b2, w2)), w);
    }
    static VE_KERNEL_INLINE double low(V v) { return _mm_cvtsd_f64(v); }
    static VE_KERNEL_INLINE double high(V v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
    // Two frames: lo[0], lo[1] from the low halves, hi[0], hi[1] from the high ones.
    static VE_KERNEL_INLINE void storeFloats2(float* lo, float* hi, V first, V second) {
        const __m128 f = _mm_unpacklo_ps(toFloats(first), toFloats(second));
        _mm_storel_pi(reinterpret_cast<__m64*>(lo), f);
        _mm_storeh_pi(reinterpret_cast<__m64*>(hi), f);
    }
    static VE_KERNEL_INLINE void storeFloats(float* lo, float* hi, V v) {
        const __m128 f = toFloats(v);
        _mm_store_ss(lo, f);
        _mm_store_ss(hi, _mm_shuffle_ps(f, f, 1));
    }
};

#include "dsp/float/expander_wavefront.h"

ExpanderPathFunction expanderPathFor(const ExpanderPathSetup& setup) {
    return expanderWavefrontFor<Ops>(setup);
}

// Four floats with infinities and NaN (all exponent bits set) replaced by 0.
VE_KERNEL_INLINE __m128 finite(__m128 x) {
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    const __m128i bits = _mm_castps_si128(x);
    const __m128i nonFinite = _mm_cmpeq_epi32(_mm_and_si128(bits, exponent), exponent);
    return _mm_castsi128_ps(_mm_andnot_si128(nonFinite, bits));
}

VE_KERNEL_INLINE float finite(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : x;
}

// Two outputs per register, eight per pass over the taps; each lane adds its products in tap
// order, starting from the first product.
void fir(const double* taps, int32_t tapCount, const double* x, float* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const double* p = x + i;
        __m128d t = _mm_set1_pd(taps[0]);
        __m128d s0 = _mm_mul_pd(t, _mm_loadu_pd(p));
        __m128d s1 = _mm_mul_pd(t, _mm_loadu_pd(p + 2));
        __m128d s2 = _mm_mul_pd(t, _mm_loadu_pd(p + 4));
        __m128d s3 = _mm_mul_pd(t, _mm_loadu_pd(p + 6));
        const auto tap = [&](int32_t k) {
            const __m128d c = _mm_set1_pd(taps[k]);
            const double* q = x + i - k;
            s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_loadu_pd(q), c));
            s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_loadu_pd(q + 2), c));
            s2 = _mm_add_pd(s2, _mm_mul_pd(_mm_loadu_pd(q + 4), c));
            s3 = _mm_add_pd(s3, _mm_mul_pd(_mm_loadu_pd(q + 6), c));
        };
        // Two taps per pass, one after the other into the same sums.
        int32_t k = 1;
        for (; k + 1 < tapCount; k += 2) {
            tap(k);
            tap(k + 1);
        }
        if (k < tapCount) tap(k);
        _mm_storeu_ps(out + i, _mm_movelh_ps(toFloats(s0), toFloats(s1)));
        _mm_storeu_ps(out + i + 4, _mm_movelh_ps(toFloats(s2), toFloats(s3)));
    }
    for (; i < n; ++i) {
        double sum = taps[0] * x[i];
        for (int32_t k = 1; k < tapCount; ++k) sum += taps[k] * x[std::ptrdiff_t(i) - k];
        out[i] = toFiniteFloat(sum);
    }
}

void scaleToFloat(const double* x, double gain, float* out, std::size_t n) {
    const __m128d g = _mm_set1_pd(gain);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 lo = toFloats(_mm_mul_pd(g, _mm_loadu_pd(x + i)));
        const __m128 hi = toFloats(_mm_mul_pd(g, _mm_loadu_pd(x + i + 2)));
        _mm_storeu_ps(out + i, _mm_movelh_ps(lo, hi));
    }
    for (; i < n; ++i) out[i] = toFiniteFloat(gain * x[i]);
}

void widenFinite(const float* in, double* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 x = finite(_mm_loadu_ps(in + i));
        _mm_storeu_pd(out + i, _mm_cvtps_pd(x));
        _mm_storeu_pd(out + i + 2, _mm_cvtps_pd(_mm_movehl_ps(x, x)));
    }
    for (; i < n; ++i) out[i] = finite(in[i]);
}

void interleaveFinite(const float* left, const float* right, double* pairs, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 l = finite(_mm_loadu_ps(left + i));
        const __m128 r = finite(_mm_loadu_ps(right + i));
        const __m128 first = _mm_unpacklo_ps(l, r);  // l0 r0 l1 r1
        const __m128 second = _mm_unpackhi_ps(l, r);
        double* p = pairs + 2 * i;
        _mm_storeu_pd(p, _mm_cvtps_pd(first));
        _mm_storeu_pd(p + 2, _mm_cvtps_pd(_mm_movehl_ps(first, first)));
        _mm_storeu_pd(p + 4, _mm_cvtps_pd(second));
        _mm_storeu_pd(p + 6, _mm_cvtps_pd(_mm_movehl_ps(second, second)));
    }
    for (; i < n; ++i) {
        pairs[2 * i] = finite(left[i]);
        pairs[2 * i + 1] = finite(right[i]);
    }
}

void split(const float* frames, float* left, float* right, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 a = _mm_loadu_ps(frames + 2 * i);      // l0 r0 l1 r1
        const __m128 b = _mm_loadu_ps(frames + 2 * i + 4);  // l2 r2 l3 r3
        _mm_storeu_ps(left + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(right + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    for (; i < n; ++i) {
        left[i] = frames[2 * i];
        right[i] = frames[2 * i + 1];
    }
}

void join(const float* left, const float* right, float* frames, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 l = _mm_loadu_ps(left + i), r = _mm_loadu_ps(right + i);
        _mm_storeu_ps(frames + 2 * i, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(frames + 2 * i + 4, _mm_unpackhi_ps(l, r));
    }
    for (; i < n; ++i) {
        frames[2 * i] = left[i];
        frames[2 * i + 1] = right[i];
    }
}

VE_KERNEL_INLINE __m128 fromPcm16(__m128i words) {  // four 16-bit values in the low half
    const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16);
    return _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(1.0f / 32768.0f));
}

void splitPcm16(const int16_t* frames, float* left, float* right, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 2 * i));
        // Left samples are the low halves of each 32-bit frame, right ones the high halves.
        const __m128i l = _mm_srai_epi32(_mm_slli_epi32(f, 16), 16);
        const __m128i r = _mm_srai_epi32(f, 16);
        const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
        _mm_storeu_ps(left + i, _mm_mul_ps(_mm_cvtepi32_ps(l), scale));
        _mm_storeu_ps(right + i, _mm_mul_ps(_mm_cvtepi32_ps(r), scale));
    }
    for (; i < n; ++i) {
        left[i] = float(frames[2 * i]) * (1.0f / 32768.0f);
        right[i] = float(frames[2 * i + 1]) * (1.0f / 32768.0f);
    }
}

// x 32768 rounded to nearest, saturated, non-finite as 0: the steps of floatToPcm16.
VE_KERNEL_INLINE __m128i toPcm16(__m128 x) {
    const __m128 bias = _mm_set1_ps(12582912.0f);
    __m128 v = _mm_mul_ps(finite(x), _mm_set1_ps(32768.0f));
    v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    return _mm_cvttps_epi32(_mm_sub_ps(_mm_add_ps(v, bias), bias));
}

VE_KERNEL_INLINE int16_t toPcm16(float x) {
    float v = finite(x) * 32768.0f;
    v = v < -32768.0f ? -32768.0f : v;
    v = v > 32767.0f ? 32767.0f : v;
    return int16_t((v + 12582912.0f) - 12582912.0f);
}

void joinPcm16(const float* left, const float* right, int16_t* frames, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i l = toPcm16(_mm_loadu_ps(left + i));
        const __m128i r = toPcm16(_mm_loadu_ps(right + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(frames + 2 * i),
                         _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r)));
    }
    for (; i < n; ++i) {
        frames[2 * i] = toPcm16(left[i]);
        frames[2 * i + 1] = toPcm16(right[i]);
    }
}

void widenPcm16(const int16_t* in, float* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        _mm_storeu_ps(out + i,
                      fromPcm16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i))));
    }
    for (; i < n; ++i) out[i] = float(in[i]) * (1.0f / 32768.0f);
}

}  // namespace sse2

#undef VE_KERNEL_INLINE
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool processorHasSse2() {
    return ve32::cpuHasSse2() != 0;
}

}  // namespace

const FloatKernels* sse2FloatKernels() {
    static const FloatKernels kernels{"sse2",
                                      sse2::expanderPathFor,
                                      sse2::fir,
                                      sse2::scaleToFloat,
                                      sse2::widenFinite,
                                      sse2::interleaveFinite,
                                      sse2::split,
                                      sse2::join,
                                      sse2::splitPcm16,
                                      sse2::joinPcm16,
                                      sse2::widenPcm16};
    static const bool available = processorHasSse2();
    return available ? &kernels : nullptr;
}

}  // namespace ve

#else

namespace ve {
const FloatKernels* sse2FloatKernels() {
    return nullptr;
}
}  // namespace ve

#endif
