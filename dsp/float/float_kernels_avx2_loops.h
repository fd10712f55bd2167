// The AVX2 and FMA loops of the float engines (see float_kernels_avx2.cpp for what they compute and
// how they differ from the reference). Two sources compile them: float_kernels_avx2.cpp for AVX2
// alone, and float_kernels_avx512.cpp with the 512-bit extensions enabled as well. The loops stay
// on 128- and 256-bit registers either way; what the second build gains is the extensions' 32
// vector registers instead of 16, so that the wavefront's states and carries stay in registers
// instead of being spilled to the stack and reloaded on every step. The operations, and so the
// results, are the same in both.
//
// This file has no include guard and no includes: each source includes it inside its own namespace
// and target region, after <immintrin.h>, <cstring>, <utility> and the float kernel and sample
// check headers, and after defining VE_KERNEL_INLINE.

// Doubles held within the float range before they are converted, as toFiniteFloat does: a finite
// value beyond it must not become an infinity. NaN is passed on, as there.
VE_KERNEL_INLINE __m128 toFloats(__m128d v) {
    return _mm_cvtpd_ps(
        _mm_min_pd(_mm_set1_pd(kLargestFloat), _mm_max_pd(_mm_set1_pd(-kLargestFloat), v)));
}
VE_KERNEL_INLINE __m128 toFloats(__m256d v) {
    return _mm256_cvtpd_ps(_mm256_min_pd(_mm256_set1_pd(kLargestFloat),
                                         _mm256_max_pd(_mm256_set1_pd(-kLargestFloat), v)));
}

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
        return _mm_permute_pd(_mm_loadu_pd(p), 1);
    }
    static VE_KERNEL_INLINE V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static VE_KERNEL_INLINE V add(V a, V b) { return _mm_add_pd(a, b); }
    static VE_KERNEL_INLINE V mulAdd(V a, V b, V c) { return _mm_fmadd_pd(a, b, c); }
    static VE_KERNEL_INLINE V subMul(V x, V a, V b) { return _mm_fnmadd_pd(a, b, x); }
    // A section's output from its internal signal w, as two fused steps: w + b2 w2, then + b1 w1.
    static VE_KERNEL_INLINE V zeroPart(V b1, V b2, V w1, V w2, V w) {
        return _mm_fmadd_pd(b1, w1, _mm_fmadd_pd(b2, w2, w));
    }
    // The same for a section with one zero (b2 = 0): w + b1 w1 in one fused step.
    static VE_KERNEL_INLINE V firstOrderPart(V b1, V w1, V w) { return _mm_fmadd_pd(b1, w1, w); }
    static VE_KERNEL_INLINE double low(V v) { return _mm_cvtsd_f64(v); }
    static VE_KERNEL_INLINE double high(V v) { return _mm_cvtsd_f64(_mm_permute_pd(v, 1)); }
    // Two frames: lo[0], lo[1] from the low halves, hi[0], hi[1] from the high ones.
    // Both frames are held and converted in one register of four.
    static VE_KERNEL_INLINE void storeFloats2(float* lo, float* hi, V first, V second) {
        const __m128 both =
            toFloats(_mm256_insertf128_pd(_mm256_castpd128_pd256(first), second, 1));
        const __m128 f = _mm_permute_ps(both, _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storel_pi(reinterpret_cast<__m64*>(lo), f);
        _mm_storeh_pi(reinterpret_cast<__m64*>(hi), f);
    }
    static VE_KERNEL_INLINE void storeFloats(float* lo, float* hi, V v) {
        const __m128 f = toFloats(v);
        _mm_store_ss(lo, f);
        const int bits = _mm_extract_ps(f, 1);
        std::memcpy(hi, &bits, sizeof bits);
    }
};

#include "dsp/float/expander_wavefront.h"
#include "dsp/float/expander_wavefront_pairs.h"

ExpanderPathFunction expanderPathFor(const ExpanderPathSetup& setup) {
    // Two stages per register where the form is provided, else one.
    if (ExpanderPathFunction paired = pairedWavefrontFor(setup)) return paired;
    return expanderWavefrontFor<Ops>(setup);
}

VE_KERNEL_INLINE __m256 finite(__m256 x) {
    const __m256i exponent = _mm256_set1_epi32(0x7f800000);
    const __m256i bits = _mm256_castps_si256(x);
    const __m256i nonFinite = _mm256_cmpeq_epi32(_mm256_and_si256(bits, exponent), exponent);
    return _mm256_castsi256_ps(_mm256_andnot_si256(nonFinite, bits));
}

VE_KERNEL_INLINE float finite(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : x;
}

// One output alone, with the same fused steps as each lane of the vector loops.
VE_KERNEL_INLINE float firOne(const double* taps, int32_t tapCount, const double* x) {
    __m128d sum = _mm_mul_sd(_mm_set_sd(taps[0]), _mm_set_sd(x[0]));
    for (int32_t k = 1; k < tapCount; ++k) {
        sum = _mm_fmadd_sd(_mm_set_sd(taps[k]), _mm_set_sd(x[-k]), sum);
    }
    return toFiniteFloat(_mm_cvtsd_f64(sum));
}

// Four outputs per register, sixteen per pass over the taps; each lane adds its products in tap
// order, starting from the first product.
void fir(const double* taps, int32_t tapCount, const double* x, float* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const double* p = x + i;
        __m256d t = _mm256_broadcast_sd(taps);
        __m256d s0 = _mm256_mul_pd(t, _mm256_loadu_pd(p));
        __m256d s1 = _mm256_mul_pd(t, _mm256_loadu_pd(p + 4));
        __m256d s2 = _mm256_mul_pd(t, _mm256_loadu_pd(p + 8));
        __m256d s3 = _mm256_mul_pd(t, _mm256_loadu_pd(p + 12));
        const auto tap = [&](int32_t k) {
            const __m256d c = _mm256_broadcast_sd(taps + k);
            const double* q = x + i - k;
            s0 = _mm256_fmadd_pd(c, _mm256_loadu_pd(q), s0);
            s1 = _mm256_fmadd_pd(c, _mm256_loadu_pd(q + 4), s1);
            s2 = _mm256_fmadd_pd(c, _mm256_loadu_pd(q + 8), s2);
            s3 = _mm256_fmadd_pd(c, _mm256_loadu_pd(q + 12), s3);
        };
        // Three taps per pass, one after the other into the same sums.
        int32_t k = 1;
        for (; k + 2 < tapCount; k += 3) {
            tap(k);
            tap(k + 1);
            tap(k + 2);
        }
        for (; k < tapCount; ++k) tap(k);
        _mm256_storeu_ps(out + i, _mm256_set_m128(toFloats(s1), toFloats(s0)));
        _mm256_storeu_ps(out + i + 8, _mm256_set_m128(toFloats(s3), toFloats(s2)));
    }
    for (; i + 4 <= n; i += 4) {
        const double* p = x + i;
        __m256d s = _mm256_mul_pd(_mm256_broadcast_sd(taps), _mm256_loadu_pd(p));
        for (int32_t k = 1; k < tapCount; ++k) {
            s = _mm256_fmadd_pd(_mm256_broadcast_sd(taps + k), _mm256_loadu_pd(p - k), s);
        }
        _mm_storeu_ps(out + i, toFloats(s));
    }
    for (; i < n; ++i) out[i] = firOne(taps, tapCount, x + i);
}

void scaleToFloat(const double* x, double gain, float* out, std::size_t n) {
    const __m256d g = _mm256_set1_pd(gain);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128 lo = toFloats(_mm256_mul_pd(g, _mm256_loadu_pd(x + i)));
        const __m128 hi = toFloats(_mm256_mul_pd(g, _mm256_loadu_pd(x + i + 4)));
        _mm256_storeu_ps(out + i, _mm256_set_m128(hi, lo));
    }
    for (; i < n; ++i) out[i] = toFiniteFloat(gain * x[i]);
}

void widenFinite(const float* in, double* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 x = finite(_mm256_loadu_ps(in + i));
        _mm256_storeu_pd(out + i, _mm256_cvtps_pd(_mm256_castps256_ps128(x)));
        _mm256_storeu_pd(out + i + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)));
    }
    for (; i < n; ++i) out[i] = finite(in[i]);
}

void interleaveFinite(const float* left, const float* right, double* pairs, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 l = finite(_mm256_loadu_ps(left + i));
        const __m256 r = finite(_mm256_loadu_ps(right + i));
        const __m256 first = _mm256_unpacklo_ps(l, r);   // frames 0 1 | 4 5
        const __m256 second = _mm256_unpackhi_ps(l, r);  // frames 2 3 | 6 7
        double* p = pairs + 2 * i;
        _mm256_storeu_pd(p, _mm256_cvtps_pd(_mm256_castps256_ps128(first)));
        _mm256_storeu_pd(p + 4, _mm256_cvtps_pd(_mm256_castps256_ps128(second)));
        _mm256_storeu_pd(p + 8, _mm256_cvtps_pd(_mm256_extractf128_ps(first, 1)));
        _mm256_storeu_pd(p + 12, _mm256_cvtps_pd(_mm256_extractf128_ps(second, 1)));
    }
    for (; i < n; ++i) {
        pairs[2 * i] = finite(left[i]);
        pairs[2 * i + 1] = finite(right[i]);
    }
}

// The edge of the interleaved and 16-bit interfaces, eight frames at a time.
void split(const float* frames, float* left, float* right, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 a = _mm256_loadu_ps(frames + 2 * i);
        const __m256 b = _mm256_loadu_ps(frames + 2 * i + 8);
        const __m256 lo = _mm256_permute2f128_ps(a, b, 0x20);  // frames 0-1, 4-5
        const __m256 hi = _mm256_permute2f128_ps(a, b, 0x31);  // frames 2-3, 6-7
        _mm256_storeu_ps(left + i, _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm256_storeu_ps(right + i, _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    for (; i < n; ++i) {
        left[i] = frames[2 * i];
        right[i] = frames[2 * i + 1];
    }
}

void join(const float* left, const float* right, float* frames, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 l = _mm256_loadu_ps(left + i), r = _mm256_loadu_ps(right + i);
        const __m256 lo = _mm256_unpacklo_ps(l, r);  // frames 0 1 | 4 5
        const __m256 hi = _mm256_unpackhi_ps(l, r);  // frames 2 3 | 6 7
        _mm256_storeu_ps(frames + 2 * i, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(frames + 2 * i + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
    for (; i < n; ++i) {
        frames[2 * i] = left[i];
        frames[2 * i + 1] = right[i];
    }
}

void splitPcm16(const int16_t* frames, float* left, float* right, std::size_t n) {
    const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames + 2 * i));
        const __m256i l = _mm256_srai_epi32(_mm256_slli_epi32(f, 16), 16);
        const __m256i r = _mm256_srai_epi32(f, 16);
        _mm256_storeu_ps(left + i, _mm256_mul_ps(_mm256_cvtepi32_ps(l), scale));
        _mm256_storeu_ps(right + i, _mm256_mul_ps(_mm256_cvtepi32_ps(r), scale));
    }
    for (; i < n; ++i) {
        left[i] = float(frames[2 * i]) * (1.0f / 32768.0f);
        right[i] = float(frames[2 * i + 1]) * (1.0f / 32768.0f);
    }
}

VE_KERNEL_INLINE __m256i toPcm16(__m256 x) {
    const __m256 bias = _mm256_set1_ps(12582912.0f);
    __m256 v = _mm256_mul_ps(finite(x), _mm256_set1_ps(32768.0f));
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-32768.0f)), _mm256_set1_ps(32767.0f));
    return _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_add_ps(v, bias), bias));
}

VE_KERNEL_INLINE int16_t toPcm16(float x) {
    float v = finite(x) * 32768.0f;
    v = v < -32768.0f ? -32768.0f : v;
    v = v > 32767.0f ? 32767.0f : v;
    return int16_t((v + 12582912.0f) - 12582912.0f);
}

void joinPcm16(const float* left, const float* right, int16_t* frames, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i l = toPcm16(_mm256_loadu_ps(left + i));
        const __m256i r = toPcm16(_mm256_loadu_ps(right + i));
        // In-lane unpacks and packs keep frames 0-3 in the low half and 4-7 in the high one.
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(frames + 2 * i),
            _mm256_packs_epi32(_mm256_unpacklo_epi32(l, r), _mm256_unpackhi_epi32(l, r)));
    }
    for (; i < n; ++i) {
        frames[2 * i] = toPcm16(left[i]);
        frames[2 * i + 1] = toPcm16(right[i]);
    }
}

void widenPcm16(const int16_t* in, float* out, std::size_t n) {
    const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i wide =
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
        _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_cvtepi32_ps(wide), scale));
    }
    for (; i < n; ++i) out[i] = float(in[i]) * (1.0f / 32768.0f);
}

// The table of the loops above, under `name`. Evaluated while compiling (each source's table is
// constexpr), so no code of the target region runs to build it.
constexpr FloatKernels table(const char* name) {
    return {name, expanderPathFor, fir,       scaleToFloat, widenFinite, interleaveFinite, split,
            join, splitPcm16,      joinPcm16, widenPcm16};
}
